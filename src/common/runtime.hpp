#pragma once

#include "common/log.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/executor_work_guard.hpp>

#include <chrono>
#include <exception>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace norvel {

// A GCC 12 fault to keep in mind in every coroutine: a class-type temporary made with braces or a
// capturing lambda inside a `co_await` full-expression is destroyed twice. Build such a value in a
// named local first and pass it in (`co_await f(std::move(named))`).

// What a failed task reports: the text of the exception that ended it.
[[nodiscard]] std::string describe_exception(std::exception_ptr error);

// The asynchronous runtime: an io_context run by a few worker threads for tasks and loops, and a
// separate pool for work that blocks (HTTP, children, files, dialogs).
class Runtime {
    // The completion of a spawned task: logs the exception that ended it.
    struct TaskEnd {
        std::string name;
        void operator()(std::exception_ptr error) const {
            if (error) log_task_end(name, error);
        }
    };

public:
    explicit Runtime(std::size_t workers = 2, std::size_t blocking_threads = 4);
    ~Runtime();

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Any thread. The executor that runs tasks and loops.
    [[nodiscard]] asio::any_io_executor executor() { return m_io.get_executor(); }

    // Any thread. The executor of the blocking pool.
    [[nodiscard]] asio::thread_pool::executor_type blocking_executor() { return m_blocking.get_executor(); }

    // Any thread. Starts `task` detached under `name`. An exception that escapes it ends only
    // that task and leaves one log line: "task <name> ended: <error>". A lambda coroutine must go
    // through the overload below: called in place, its captures die with the temporary closure
    // before the coroutine first runs.
    void spawn(std::string_view name, asio::awaitable<void> task) {
        asio::co_spawn(m_io, std::move(task), TaskEnd{std::string(name)});
    }

    // Any thread. Starts the coroutine that `make_task()` returns, keeping the callable (and so
    // a lambda's captures) alive for as long as the coroutine runs. Logged as above.
    template <typename F>
        requires std::is_invocable_r_v<asio::awaitable<void>, F&>
    void spawn(std::string_view name, F make_task) {
        asio::co_spawn(m_io, std::move(make_task), TaskEnd{std::string(name)});
    }

    // Any thread. Starts blocking work on the pool under `name` without waiting for it; an
    // exception it throws leaves one log line, as for spawn().
    template <typename F>
    void spawn_blocking(std::string_view name, F work) {
        asio::post(m_blocking, [name = std::string(name), work = std::move(work)]() mutable {
            name_blocking_thread();
            try {
                work();
            } catch (...) {
                log_task_end(name, std::current_exception());
            }
        });
    }

    // From a task. Runs `work` on the blocking pool and resumes with its result, or with the
    // failure text when `work` threw.
    template <typename F, typename R = std::invoke_result_t<F&>>
    asio::awaitable<std::expected<R, std::string>> run_blocking(F work) {
        auto executor = m_blocking.get_executor();
        auto outcome = co_await run_blocking_on(std::move(executor), std::move(work));
        co_return outcome;
    }

    // From a task. As run_blocking, on `executor`: the blocking pool's, or a strand of it.
    template <typename Executor, typename F, typename R = std::invoke_result_t<F&>>
    static asio::awaitable<std::expected<R, std::string>> run_blocking_on(Executor executor, F work) {
        // A named local, not a temporary: GCC 12 destroys a class-type temporary inside a
        // co_await expression twice (here: a double free of whatever `work` owns). Callers must
        // not pass a temporary either; move a named value in.
        auto task = [work = std::move(work)]() mutable -> asio::awaitable<std::expected<R, std::string>> {
            name_blocking_thread();
            try {
                if constexpr (std::is_void_v<R>) {
                    work();
                    co_return std::expected<R, std::string>{};
                } else {
                    co_return work();
                }
            } catch (...) {
                co_return std::unexpected(describe_exception(std::current_exception()));
            }
        };
        auto outcome = co_await asio::co_spawn(executor, std::move(task), asio::use_awaitable);
        co_return outcome;
    }

    // Any thread but a runtime thread. Stops the loops and joins every thread; idempotent.
    void stop();

    // Writes the line of a task that ended by an exception.
    static void log_task_end(std::string_view name, std::exception_ptr error);

    // On a thread of the blocking pool: names it once, so a profile tells it from the workers.
    static void name_blocking_thread();

private:
    // A ready handler is run by the thread that found it (the hint of one thread) instead of being
    // handed to an idle worker: a timer tick wakes one thread, not two. The workers still share
    // the queue, and work posted from outside wakes an idle one.
    asio::io_context m_io{1};
    asio::executor_work_guard<asio::io_context::executor_type> m_guard;
    asio::thread_pool m_blocking;
    std::vector<std::thread> m_workers;
};

// Blocking work whose items must not overlap: they run on the blocking pool one at a time, in the
// order they were queued, and an item waiting for its turn holds no thread.
class SerialBlockingWork {
public:
    // From a task. Queues `work` behind the items queued before it and resumes with its result, or
    // with the failure text when it threw. One object serves one runtime.
    template <typename F, typename R = std::invoke_result_t<F&>>
    asio::awaitable<std::expected<R, std::string>> run(Runtime& runtime, F work) {
        Strand serial = strand(runtime);
        auto outcome = co_await Runtime::run_blocking_on(std::move(serial), std::move(work));
        co_return outcome;
    }

private:
    using Strand = asio::strand<asio::thread_pool::executor_type>;
    Strand strand(Runtime& runtime);

    std::mutex m_mutex;
    std::optional<Strand> m_strand;
};

// From a task. Suspends the task for `duration` on its own executor.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

// ---- Loops that never stop ----------------------------------------------------------------------

// What one pass of a loop may return: the pause before the next pass, or none for the loop's
// own period.
using LoopPause = std::optional<std::chrono::milliseconds>;

// Sleeps on the runtime's timer; the default pause of run_forever.
struct TimerPause {
    asio::awaitable<void> operator()(std::chrono::milliseconds duration) const { co_await sleep_for(duration); }
};

// Remembers a loop's last failure, so that a pass failing the same way again and again leaves
// one log line ("<name>: <error>") and a recovery leaves one more ("<name>: recovered").
class LoopFailures {
public:
    explicit LoopFailures(std::string_view name) : m_name(name) {}
    void failed(std::exception_ptr error);
    void succeeded();

private:
    std::string m_name;
    std::optional<std::string> m_last;
};

// From a task. Runs `pass` (returning asio::awaitable<void> or asio::awaitable<LoopPause>) again
// and again, pausing after each with `pause` for the pass's own pause, else `period`. A pass
// that throws is logged (see LoopFailures) and the loop pauses `period` and goes on; only the
// runtime's stop ends it. `name` must outlive the loop (a literal).
template <typename Pass, typename Pause = TimerPause>
asio::awaitable<void> run_forever(std::string_view name, std::chrono::milliseconds period, Pass pass,
                                  Pause pause = {}) {
    LoopFailures failures(name);
    for (;;) {
        std::chrono::milliseconds next = period;
        try {
            using Result = typename decltype(pass())::value_type;
            if constexpr (std::is_void_v<Result>) {
                co_await pass();
            } else {
                const LoopPause asked = co_await pass();
                if (asked) next = *asked;
            }
            failures.succeeded();
        } catch (...) {
            failures.failed(std::current_exception());
        }
        co_await pause(next);
    }
}

}  // namespace norvel
