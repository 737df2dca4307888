/*
 * Runs coroutines on named worker threads and blocking work on a separate pool, and turns escaped
 * exceptions into log lines. Worker threads live in `run()` until `stop()`, which the destructor
 * also calls. Serial work goes through one lazily made strand of the pool.
 */
#include "common/runtime.hpp"

#include <asio/this_coro.hpp>

#include <pthread.h>

namespace norvel {

std::string describe_exception(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Threads carry names, so a profile or /proc tells the runtime's workers from the blocking pool.
Runtime::Runtime(std::size_t workers, std::size_t blocking_threads)
    : m_guard(asio::make_work_guard(m_io)), m_blocking(blocking_threads) {
    for (std::size_t i = 0; i < workers; ++i) {
        m_workers.emplace_back([this] {
            pthread_setname_np(pthread_self(), "norvel-runtime");
            // The work guard keeps this from returning while the queue is empty.
            m_io.run();
        });
    }
}

void Runtime::name_blocking_thread() {
    thread_local bool named = false;
    if (named) return;
    named = true;
    // Linux allows 15 characters plus the terminator; this name uses all 15.
    pthread_setname_np(pthread_self(), "norvel-blocking");
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
    m_guard.reset();
    m_io.stop();
    for (auto& worker : m_workers) {
        if (worker.joinable()) worker.join();
    }
    // Emptying the list leaves a repeated `stop()` no worker to join.
    m_workers.clear();
    m_blocking.stop();
    m_blocking.join();
}

void Runtime::log_task_end(std::string_view name, std::exception_ptr error) {
    log_error("task " + std::string(name) + " ended: " + describe_exception(error));
}

SerialBlockingWork::Strand SerialBlockingWork::strand(Runtime& runtime) {
    std::lock_guard lock(m_mutex);
    // The first call fixes the strand; the mutex keeps concurrent first calls from making two.
    if (!m_strand) m_strand.emplace(asio::make_strand(runtime.blocking_executor()));
    return *m_strand;
}

void LoopFailures::failed(std::exception_ptr error) {
    std::string text = describe_exception(error);
    // Only a change of text is logged: failures A, A, B give two lines.
    if (m_last == text) return;
    log_error(m_name + ": " + text);
    m_last = std::move(text);
}

void LoopFailures::succeeded() {
    if (!m_last) return;
    m_last.reset();
    log_info(m_name + ": recovered");
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace norvel
