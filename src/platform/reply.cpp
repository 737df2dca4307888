/*
 * Funnels the answers from all copies of a handle into one shared slot, which calls the sender at
 * most once.
 */
#include "platform/shell.hpp"

#include <atomic>

namespace norvel {

struct Reply::Slot {
    Sender sender;
    std::atomic<bool> answered{false};

    bool answer(bool ok, std::string value_json) {
        // exchange returns the old value, so of two racing threads just one sees false and sends.
        if (answered.exchange(true)) return false;
        if (sender) sender(ok, std::move(value_json));
        return true;
    }

    // The sender then runs on whichever thread drops the last copy.
    ~Slot() {
        if (!answered.load()) {
            answer(false, nlohmann::json("command ended without a reply").dump());
        }
    }
};

Reply::Reply(Sender sender) : m_slot(std::make_shared<Slot>()) { m_slot->sender = std::move(sender); }

bool Reply::ok(std::string value_json) const {
    return m_slot && m_slot->answer(true, std::move(value_json));
}

bool Reply::error(std::string_view message) const {
    if (!m_slot) return false;
    // Error texts may carry bytes from outside (paths, OS messages); never let them break the JSON.
    auto text = nlohmann::json(std::string(message)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return m_slot->answer(false, std::move(text));
}

// A handle without a slot reads as unanswered.
bool Reply::answered() const { return m_slot && m_slot->answered.load(); }

}  // namespace norvel
