#pragma once

#include "platform/shell.hpp"

#include <condition_variable>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace norvel {

// The hand-over behind run_on_main_and_wait: wrap() gives the task to queue, wait() blocks until
// that task has run (its exception becomes the error) or was dropped unrun (the loop ended).
class TaskWaiter {
public:
    TaskWaiter() : m_state(std::make_shared<State>()) {}

    [[nodiscard]] std::function<void()> wrap(std::function<void()> task) {
        auto guard = std::make_shared<Guard>(m_state);
        return [guard, task = std::move(task)] {
            std::string failure;
            try {
                task();
            } catch (const std::exception& e) {
                failure = e.what();
                if (failure.empty()) failure = "main-thread task failed";
            } catch (...) {
                failure = "main-thread task failed";
            }
            guard->finish(true, std::move(failure));
        };
    }

    // For the caller that already is on the main thread: runs `task` here; an exception derived
    // from std::exception becomes the error with its text.
    static std::expected<void, std::string> run_here(const std::function<void()>& task) {
        try {
            task();
        } catch (const std::exception& e) {
            return std::unexpected(std::string(e.what()));
        }
        return {};
    }

    std::expected<void, std::string> wait() {
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [&] { return m_state->done; });
        if (!m_state->ran) return std::unexpected(std::string(event_loop_ended_error));
        if (!m_state->failure.empty()) return std::unexpected(m_state->failure);
        return {};
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        bool ran = false;
        std::string failure;
    };
    struct Guard {
        explicit Guard(std::shared_ptr<State> s) : state(std::move(s)) {}
        ~Guard() { finish(false, {}); }
        void finish(bool ran, std::string failure) {
            std::lock_guard lock(state->mutex);
            if (state->done) return;
            state->done = true;
            state->ran = ran;
            state->failure = std::move(failure);
            state->changed.notify_all();
        }
        std::shared_ptr<State> state;
    };
    std::shared_ptr<State> m_state;
};

}  // namespace norvel
