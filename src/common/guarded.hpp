#pragma once

#include <mutex>
#include <utility>

namespace norvel {

// One value behind its own mutex. Readers copy out under the lock; writers replace or edit in
// place. Never hold two of these at once, nor one across a wait, a request or a shell call.
template <typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : m_value(std::move(value)) {}

    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Any thread. A copy of the current value.
    [[nodiscard]] T get() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    // Any thread. Replaces the value.
    void set(T value) {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

    // Any thread. Runs `edit` on the value under the lock and returns what it returns; `edit`
    // must not block or call out.
    template <typename F>
    decltype(auto) with(F&& edit) {
        std::lock_guard lock(m_mutex);
        return std::forward<F>(edit)(m_value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

}  // namespace norvel
