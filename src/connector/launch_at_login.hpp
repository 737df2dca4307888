#pragma once

// Starting the program itself when the user logs on. Three ways, one status record:
//   - the store package's start-up task "NorvelStartup", which the user or an administrator may
//     switch off in the system's settings;
//   - outside a package on Windows, the value "Norvel" of the per-user Run key, read and written
//     only through reg.exe;
//   - on this desktop, an autostart entry in ~/.config/autostart.
// The registration starts the program with "--autostart", so it starts hidden in the tray. The
// program stores nothing itself: every read asks the system again.

#include "common/runtime.hpp"
#include "platform/startup_task.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

// What the page shows; written as a JSON object with the keys enabled, status and message.
struct LaunchAtLoginStatus {
    bool enabled = false;
    // "enabled", "disabled", "disabledByUser", "disabledByPolicy" or "error"
    std::string status;
    std::optional<std::string> message{};

    bool operator==(const LaunchAtLoginStatus&) const = default;
};

void write_json_value(std::string& out, const LaunchAtLoginStatus& status);

inline constexpr std::string_view startup_task_id = "NorvelStartup";
inline constexpr std::string_view startup_settings_url = "ms-settings:startupapps";
inline constexpr std::string_view run_value_name = "Norvel";
inline constexpr std::string_view autostart_entry_name = "norvel.desktop";

enum class LaunchMechanism {
    startup_task,     // the store package's start-up task
    run_value,        // the per-user Run value, through reg.exe
    autostart_entry,  // the desktop's autostart entry
};

// How the program registers itself, and what each way needs.
struct LaunchAtLogin {
    LaunchMechanism mechanism = LaunchMechanism::autostart_entry;
    // startup_task: the package's tasks (none: unavailable), and how the system's start-up settings
    // are opened when the system leaves the task off.
    StartupTasks* startup_tasks = nullptr;
    std::function<void(std::string_view url)> open_url{};
    // autostart_entry: the folder of the user's autostart entries (empty: unknown).
    std::filesystem::path autostart_folder{};
    // The program's own executable.
    std::function<std::expected<std::string, std::string>()> executable_path{};
};

// The way of this build: the start-up task for the store package, else the desktop's autostart
// entry.
[[nodiscard]] LaunchMechanism launch_mechanism(bool packaged);

// The status row of a start-up task state: 0 enabled (Enabled, EnabledByPolicy), 1 disabled
// (Disabled and any unknown state), 2 disabledByUser, 3 disabledByPolicy.
[[nodiscard]] int startup_task_row(std::uint32_t state);
[[nodiscard]] LaunchAtLoginStatus startup_task_row_status(int row);

// The Run value's data for the executable: the quoted path, a blank and "--autostart".
[[nodiscard]] std::string run_value_data(std::string_view executable);

// Blocking. The current status; it never fails ("error" carries the reason).
[[nodiscard]] LaunchAtLoginStatus read_autostart_status(const LaunchAtLogin& launch);

// Blocking. Registers or unregisters the program; the reason when that failed. Enabling never
// overrides the user's own "off": a task or entry the user switched off stays off and the call
// fails with the status's message.
[[nodiscard]] std::expected<void, std::string> set_autostart(const LaunchAtLogin& launch, bool enabled);

// Whether the system started this process through the package's start-up task. False outside a
// package and on every failure.
[[nodiscard]] bool launched_by_startup_task(bool packaged, StartupTasks* startup_tasks);

// From a task: get_launch_at_login. Reads on the blocking pool, directly when that task failed.
[[nodiscard]] asio::awaitable<LaunchAtLoginStatus> get_launch_at_login(Runtime& runtime, LaunchAtLogin launch);

// From a task: set_launch_at_login. Sets, then reads, on the blocking pool.
[[nodiscard]] asio::awaitable<std::expected<LaunchAtLoginStatus, std::string>> set_launch_at_login(
    Runtime& runtime, LaunchAtLogin launch, bool enabled);

}  // namespace norvel
