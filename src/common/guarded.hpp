#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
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

    // Any thread. A copy of the value when it was set or edited after the revision in `seen`,
    // which then moves to the current revision; none when nothing changed. A `seen` of 0 always
    // gets a copy. Lets a frequent reader skip copying a large value that rarely changes.
    [[nodiscard]] std::optional<T> get_if_changed(std::uint64_t& seen) const {
        std::lock_guard lock(m_mutex);
        if (seen == m_revision) return std::nullopt;
        seen = m_revision;
        return m_value;
    }

    // Any thread. Replaces the value.
    void set(T value) {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
        ++m_revision;
    }

    // Any thread. Runs `edit` on the value under the lock and returns what it returns; `edit`
    // must not block or call out.
    template <typename F>
    decltype(auto) with(F&& edit) {
        std::lock_guard lock(m_mutex);
        ++m_revision;  // counted as a change, edited or not
        return std::forward<F>(edit)(m_value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
    std::uint64_t m_revision = 1;
};

}  // namespace norvel
