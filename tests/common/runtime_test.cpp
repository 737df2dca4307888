/*
 * Exercises the runtime that carries coroutines and blocking work: results and exceptions handed
 * back to the caller, serial execution, stopping, and logging of failed tasks. Tests start work
 * with spawn and learn of its progress through promises, atomics or captured log lines. The
 * coroutines refer to locals of the test, so each test waits for a result or stops the runtime
 * before it reads what they left behind.
 */
#include "common/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>
#include <stdexcept>

namespace norvel {
namespace {

TEST(runtime, run_blocking_returns_value_or_failure_text) {
    Runtime runtime;
    std::promise<std::pair<std::expected<int, std::string>, std::expected<int, std::string>>> done;
    runtime.spawn("test", [&]() -> asio::awaitable<void> {
        auto good = co_await runtime.run_blocking([] { return 42; });
        // The exception must come back as the error text, not escape into the awaiting coroutine.
        auto bad = co_await runtime.run_blocking([]() -> int { throw std::runtime_error("boom"); });
        done.set_value({good, bad});
    });
    auto [good, bad] = done.get_future().get();
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(*good, 42);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "boom");
}

// Six items are queued from separate coroutines, so only SerialBlockingWork can keep them apart.
TEST(runtime, serial_blocking_work_runs_one_item_at_a_time) {
    Runtime runtime(2, 4);
    SerialBlockingWork serial;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::future<void>> done;
    for (int i = 0; i < 6; ++i) {
        auto finished = std::make_shared<std::promise<void>>();
        done.push_back(finished->get_future());
        runtime.spawn("serial", [&, i, finished]() -> asio::awaitable<void> {
            auto item = [&, i] {
                const int now = ++running;
                most = std::max(most.load(), now);
                // The pause holds the item open long enough for an overlapping one to raise the
                // counter to 2.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                {
                    std::lock_guard lock(mutex);
                    order.push_back(i);
                }
                // Counted down before the throw; otherwise item 3 would leave the counter raised
                // and item 4 would look like an overlap.
                --running;
                if (i == 3) throw std::runtime_error("item 3 failed");
                return i;
            };
            auto result = co_await serial.run(runtime, std::move(item));
            EXPECT_EQ(result.has_value(), i != 3);
            finished->set_value();
        });
    }
    for (auto& f : done) f.get();
    EXPECT_EQ(most.load(), 1) << "never two at once";
    // Sorted because the coroutines may reach the queue in any order; the test asks only that all
    // six ran.
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5})) << "a failing item does not stop the queue";
}

TEST(runtime, stop_ends_a_sleeping_loop) {
    Runtime runtime;
    std::promise<void> started;
    runtime.spawn("test", [&]() -> asio::awaitable<void> {
        started.set_value();
        for (;;) co_await sleep_for(std::chrono::hours(1));
    });
    // Waits until the coroutine runs, so that stop() meets a started loop and not a task still
    // queued.
    started.get_future().get();
    runtime.stop();
    // Getting here is the result: a stop() that waited for the timer would block for an hour.
    SUCCEED();
}

// Waits for a condition with a deadline.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        // The condition is tried before the clock is read, so it gets at least one chance.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(runtime, a_task_that_throws_leaves_a_line_with_its_name) {
    // Declared before the runtime and therefore destroyed after it.
    LogCapture log;
    Runtime runtime;
    runtime.spawn("connector install", []() -> asio::awaitable<void> {
        throw std::runtime_error("disk full");
        // Never reached, but it makes the lambda a coroutine, so the exception arises inside the
        // task and not in the call that creates it.
        co_return;
    });
    runtime.spawn_blocking("daemon log-on check", [] { throw std::runtime_error("schtasks missing"); });
    runtime.spawn("quiet task", []() -> asio::awaitable<void> { co_return; });
    EXPECT_TRUE(eventually([&] { return log.lines().size() >= 2; }));
    runtime.stop();
    auto lines = log.lines();
    // The two tasks run independently, so their lines may come in either order.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"error: task connector install ended: disk full",
                                               "error: task daemon log-on check ended: schtasks missing"}));
}

TEST(runtime, a_loop_goes_on_after_a_failing_pass) {
    LogCapture log;
    Runtime runtime;
    std::atomic<int> passes{0};
    std::vector<std::chrono::milliseconds> pauses;
    std::mutex pauses_mutex;
    runtime.spawn("loop", [&]() -> asio::awaitable<void> {
        auto pass = [&]() -> asio::awaitable<LoopPause> {
            const int n = ++passes;
            // Two failures with the same text, one with another, then good passes.
            if (n <= 2) throw std::runtime_error("no display");
            if (n == 3) throw std::runtime_error("no memory");
            // Pass 4 asks for 7 ms; later passes return nullopt and leave the pause to the loop's
            // period.
            co_return n == 4 ? LoopPause(std::chrono::milliseconds(7)) : std::nullopt;
        };
        auto pause = [&](std::chrono::milliseconds duration) -> asio::awaitable<void> {
            {
                std::lock_guard lock(pauses_mutex);
                pauses.push_back(duration);
            }
            // The requested duration is only recorded; the real wait is short to keep the test
            // quick.
            co_await sleep_for(std::chrono::milliseconds(1));
        };
        co_await run_forever("metrics loop", std::chrono::milliseconds(50), std::move(pass), std::move(pause));
    });
    // A pass starts after the pause of the one before, so six started passes mean at least five
    // recorded pauses.
    EXPECT_TRUE(eventually([&] { return passes.load() >= 6; })) << "the loop keeps running";
    runtime.stop();
    // Passes 1 and 2 fail with the same text and share one line, pass 3 brings a new text, and
    // pass 4 logs the recovery once.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"error: metrics loop: no display", "error: metrics loop: no memory",
                                                      "info: metrics loop: recovered"}));
    std::lock_guard lock(pauses_mutex);
    ASSERT_GE(pauses.size(), 5u);
    using std::chrono::milliseconds;
    EXPECT_EQ(std::vector<milliseconds>(pauses.begin(), pauses.begin() + 5),
              (std::vector<milliseconds>{milliseconds(50), milliseconds(50), milliseconds(50), milliseconds(7),
                                         milliseconds(50)}))
        << "a failed pass waits the period; a pass may ask for its own pause";
}

}  // namespace
}  // namespace norvel
