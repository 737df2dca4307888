#pragma once

// The start-up task of a store-packaged program: the system's own switch, shown in the system's
// settings, that starts the program at log-on. Only a packaged program has one; this system has no
// store packages, so the program holds no backend of it and tests use the fake.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace norvel {

// The system's states of a start-up task.
enum class StartupTaskState : std::uint32_t {
    disabled = 0,
    disabled_by_user = 1,
    enabled = 2,
    disabled_by_policy = 3,
    enabled_by_policy = 4,
};

// The activation kind of a launch made by the start-up task.
inline constexpr std::uint32_t startup_task_activation_kind = 1020;

// One start-up task. Every call blocks until the system answers: call it on the blocking pool.
class StartupTask {
public:
    virtual ~StartupTask() = default;

    // The task's state as the system numbers it (a value above 4 is possible). Fails with the
    // system's text.
    virtual std::expected<std::uint32_t, std::string> state() = 0;
    // Asks the system to enable the task (it may ask the user, or refuse); the state afterwards.
    // Fails with the system's text.
    virtual std::expected<std::uint32_t, std::string> request_enable() = 0;
    // Disables the task. Fails with the system's text.
    virtual std::expected<void, std::string> disable() = 0;
};

// The package's start-up tasks and how the system started this process.
class StartupTasks {
public:
    virtual ~StartupTasks() = default;

    // Blocking. The task called `id`; fails with the system's text when it cannot be got.
    virtual std::expected<std::unique_ptr<StartupTask>, std::string> get(std::string_view id) = 0;
    // Any thread. The kind of activation that started this process; fails with the system's text.
    virtual std::expected<std::uint32_t, std::string> activation_kind() = 0;
};

}  // namespace norvel
