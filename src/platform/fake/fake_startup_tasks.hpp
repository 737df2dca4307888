#pragma once

#include "platform/fake/failure_plan.hpp"
#include "platform/startup_task.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace norvel {

// One start-up task whose state the test sets, and what the system does with an enable request:
// by default it enables a Disabled task and leaves every other state as it is (as the system does
// for a task the user or a policy switched off). Calls are recorded as "get <id>", "state",
// "request_enable", "disable". Failure ops: "get", "state", "request_enable", "disable",
// "activation_kind".
class FakeStartupTasks final : public StartupTasks {
public:
    std::expected<std::unique_ptr<StartupTask>, std::string> get(std::string_view id) override;
    std::expected<std::uint32_t, std::string> activation_kind() override;

    void set_state(std::uint32_t state);
    [[nodiscard]] std::uint32_t state() const;
    // The state a request to enable leaves; none: the default rule above.
    void set_enable_result(std::optional<std::uint32_t> state);
    // The state a disable leaves (Disabled when none is set).
    void set_disable_result(std::optional<std::uint32_t> state);
    void set_activation_kind(std::uint32_t kind);

    [[nodiscard]] std::vector<std::string> calls() const;
    [[nodiscard]] FailurePlan& failures() { return m_failures; }

private:
    class Task;

    mutable std::mutex m_mutex;
    std::uint32_t m_state = 0;
    std::optional<std::uint32_t> m_enable_result;
    std::optional<std::uint32_t> m_disable_result;
    std::uint32_t m_activation_kind = 0;
    std::vector<std::string> m_calls;
    FailurePlan m_failures;
};

}  // namespace norvel
