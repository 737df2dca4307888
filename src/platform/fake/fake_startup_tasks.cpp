/*
 * Keeps one start-up task's state in memory for tests to set and read back. The handles that get()
 * gives out hold no state of their own: they work on the owner's fields under the owner's mutex,
 * so a change made through one shows in the others. A call to get() or to a handle is recorded
 * first, then a planned failure may end it, and only after that is the state read or changed.
 */
#include "platform/fake/fake_startup_tasks.hpp"

namespace norvel {

// Holds only a reference, so the FakeStartupTasks must outlive the handles it gave out.
class FakeStartupTasks::Task final : public StartupTask {
public:
    explicit Task(FakeStartupTasks& owner) : m_owner(owner) {}

    std::expected<std::uint32_t, std::string> state() override {
        std::lock_guard lock(m_owner.m_mutex);
        m_owner.m_calls.emplace_back("state");
        if (auto failure = m_owner.m_failures.take("state")) return std::unexpected(*failure);
        return m_owner.m_state;
    }

    std::expected<std::uint32_t, std::string> request_enable() override {
        std::lock_guard lock(m_owner.m_mutex);
        m_owner.m_calls.emplace_back("request_enable");
        if (auto failure = m_owner.m_failures.take("request_enable")) return std::unexpected(*failure);
        // A set result wins whatever the current state is, and it stays set for later requests.
        // Without one, only Disabled turns into Enabled; other states come back unchanged as a
        // success, so the caller has to look at the returned value.
        if (m_owner.m_enable_result) {
            m_owner.m_state = *m_owner.m_enable_result;
        } else if (m_owner.m_state == static_cast<std::uint32_t>(StartupTaskState::disabled)) {
            m_owner.m_state = static_cast<std::uint32_t>(StartupTaskState::enabled);
        }
        return m_owner.m_state;
    }

    std::expected<void, std::string> disable() override {
        std::lock_guard lock(m_owner.m_mutex);
        m_owner.m_calls.emplace_back("disable");
        if (auto failure = m_owner.m_failures.take("disable")) return std::unexpected(*failure);
        // Unlike enabling, this does not look at the current state first.
        m_owner.m_state = m_owner.m_disable_result.value_or(static_cast<std::uint32_t>(StartupTaskState::disabled));
        return {};
    }

private:
    FakeStartupTasks& m_owner;
};

std::expected<std::unique_ptr<StartupTask>, std::string> FakeStartupTasks::get(std::string_view id) {
    std::lock_guard lock(m_mutex);
    // The id is only recorded: whatever id is asked for, the handle leads to the same single
    // state.
    m_calls.push_back("get " + std::string(id));
    if (auto failure = m_failures.take("get")) return std::unexpected(*failure);
    return std::make_unique<Task>(*this);
}

std::expected<std::uint32_t, std::string> FakeStartupTasks::activation_kind() {
    std::lock_guard lock(m_mutex);
    // This query can fail by plan but leaves no entry in calls().
    if (auto failure = m_failures.take("activation_kind")) return std::unexpected(*failure);
    return m_activation_kind;
}

void FakeStartupTasks::set_state(std::uint32_t state) {
    std::lock_guard lock(m_mutex);
    m_state = state;
}

std::uint32_t FakeStartupTasks::state() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

void FakeStartupTasks::set_enable_result(std::optional<std::uint32_t> state) {
    std::lock_guard lock(m_mutex);
    m_enable_result = state;
}

void FakeStartupTasks::set_disable_result(std::optional<std::uint32_t> state) {
    std::lock_guard lock(m_mutex);
    m_disable_result = state;
}

void FakeStartupTasks::set_activation_kind(std::uint32_t kind) {
    std::lock_guard lock(m_mutex);
    m_activation_kind = kind;
}

std::vector<std::string> FakeStartupTasks::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

}  // namespace norvel
