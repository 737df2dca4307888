#pragma once

// An EventSink that keeps every event, for tests to assert on and to wait for.

#include "platform/event_sink.hpp"
#include "support/wait.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace norvel::test {

struct RecordedEvent {
    std::string name;
    std::string payload;  // JSON text as emitted
};

class RecordingEventSink : public EventSink {
public:
    void emit(std::string_view event, std::string payload_json) override {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back({std::string(event), std::move(payload_json)});
        }
        m_changed.notify_all();
    }

    [[nodiscard]] std::vector<RecordedEvent> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    // The payloads of the events of that name, parsed, oldest first.
    [[nodiscard]] std::vector<nlohmann::json> payloads(std::string_view name) const {
        std::vector<nlohmann::json> found;
        for (const auto& event : events()) {
            if (event.name == name) found.push_back(nlohmann::json::parse(event.payload));
        }
        return found;
    }

    [[nodiscard]] std::size_t count(std::string_view name) const {
        std::lock_guard lock(m_mutex);
        return count_locked(name);
    }

    // Waits until `wanted` events of that name have arrived; false when the deadline (half a
    // minute, times the tests' time scale, unless given) passes first.
    [[nodiscard]] bool wait_for(std::string_view name, std::size_t wanted,
                                std::chrono::milliseconds deadline = std::chrono::seconds(30) * test_time_scale()) const {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, deadline, [&] { return count_locked(name) >= wanted; });
    }

    void clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    [[nodiscard]] std::size_t count_locked(std::string_view name) const {
        return static_cast<std::size_t>(
            std::count_if(m_events.begin(), m_events.end(), [&](const RecordedEvent& e) { return e.name == name; }));
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<RecordedEvent> m_events;
};

}  // namespace norvel::test
