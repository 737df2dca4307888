#include "common/runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace norvel {
namespace {

TEST(runtime, run_blocking_returns_value_or_failure_text) {
    Runtime runtime;
    std::promise<std::pair<std::expected<int, std::string>, std::expected<int, std::string>>> done;
    runtime.spawn([&]() -> asio::awaitable<void> {
        auto good = co_await runtime.run_blocking([] { return 42; });
        auto bad = co_await runtime.run_blocking([]() -> int { throw std::runtime_error("boom"); });
        done.set_value({good, bad});
    });
    auto [good, bad] = done.get_future().get();
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(*good, 42);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "boom");
}

TEST(runtime, stop_ends_a_sleeping_loop) {
    Runtime runtime;
    std::promise<void> started;
    runtime.spawn([&]() -> asio::awaitable<void> {
        started.set_value();
        for (;;) co_await sleep_for(std::chrono::hours(1));
    });
    started.get_future().get();
    runtime.stop();
    SUCCEED();
}

}  // namespace
}  // namespace norvel
