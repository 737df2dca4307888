/*
 * Keeps planned failures in the order they were added; take() uses the first one that matches the
 * operation and label, so an earlier fail_always() hides later plans for the same calls.
 */
#include "platform/fake/failure_plan.hpp"

namespace norvel {

void FailurePlan::fail_next(std::string op, std::string message, int times, std::string label) {
    std::lock_guard lock(m_mutex);
    m_entries.push_back({std::move(op), std::move(label), std::move(message), times});
}

void FailurePlan::fail_always(std::string op, std::string message, std::string label) {
    std::lock_guard lock(m_mutex);
    m_entries.push_back({std::move(op), std::move(label), std::move(message), -1});
}

void FailurePlan::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

std::optional<std::string> FailurePlan::take(std::string_view op, std::string_view label) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->op != op || (!it->label.empty() && it->label != label)) continue;
        std::string message = it->message;
        // The message is copied first because erase() destroys the entry. The -1 of fail_always()
        // is never counted down, so that entry stays until clear().
        if (it->remaining > 0 && --it->remaining == 0) m_entries.erase(it);
        return message;
    }
    return std::nullopt;
}

}  // namespace norvel
