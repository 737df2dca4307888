#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

// Failure injection for the fakes: makes chosen calls fail with a chosen message.
class FailurePlan {
public:
    // The next `times` calls of `op` fail with `message`; an empty `label` matches every window or
    // target, otherwise only that one.
    void fail_next(std::string op, std::string message, int times = 1, std::string label = {});
    // Every call of `op` fails with `message` until clear().
    void fail_always(std::string op, std::string message, std::string label = {});
    void clear();

    // Consumes one planned failure for this call, if any: its message.
    [[nodiscard]] std::optional<std::string> take(std::string_view op, std::string_view label = {});

private:
    struct Entry {
        std::string op;
        std::string label;
        std::string message;
        int remaining = 1;  // < 0: always
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

}  // namespace norvel
