/*
 * Reads and changes whether the program starts at log-on, through one of three mechanisms picked
 * by the mechanism field of LaunchAtLogin. read_autostart_status and set_autostart each switch on
 * that field and hand over to the helpers for the start-up task, the Run value or the autostart
 * entry. Raw results become a LaunchAtLoginStatus on the way out, mostly by way of the fixed
 * RowText rows, and a failed read becomes the status "error". The two coroutines at the end run
 * this blocking work on the runtime's pool, and a successful set is followed by a fresh read.
 */
#include "connector/launch_at_login.hpp"

#include "common/failure_messages.hpp"
#include "common/json.hpp"
#include "common/reg_exe.hpp"
#include "common/text.hpp"
#include "platform/xdg_autostart.hpp"

#include <array>
#include <vector>

namespace norvel {
namespace {

// The views point at string literals, so the constexpr rows own nothing and stay valid for the
// whole run; from_row copies the text into owned strings.
struct RowText {
    bool enabled;
    std::string_view status;
    std::string_view message;
};

// The start-up task's rows, by row number.
constexpr std::array<RowText, 4> startup_task_rows{{
    {true, "enabled", "Enabled in Windows Settings > Apps > Startup"},
    {false, "disabled", "Not enabled in Windows Settings > Apps > Startup"},
    {false, "disabledByUser", "Turned off in Windows Settings > Apps > Startup; turn it on there"},
    {false, "disabledByPolicy", "Startup is disabled by an administrator policy"},
}};

// The autostart entry's statuses: present, absent, and switched off by the user.
constexpr RowText entry_enabled{true, "enabled", "Registered in the desktop's startup applications"};
constexpr RowText entry_disabled{false, "disabled", "Not registered in the desktop's startup applications"};
// The message has two uses: the status read shows it, and set_autostart returns it as the error
// when it refuses to enable.
constexpr RowText entry_turned_off{false, "disabledByUser",
                                   "Turned off in the desktop's startup applications; turn it on there"};

LaunchAtLoginStatus from_row(const RowText& row) {
    return {row.enabled, std::string(row.status), std::string(row.message)};
}

// A failed read also carries enabled = false, so only the status text tells it apart from a plain
// "disabled".
LaunchAtLoginStatus error_status(std::string message) { return {false, "error", std::move(message)}; }

// ---- The store package's start-up task ------------------------------------------------------------

std::expected<std::unique_ptr<StartupTask>, std::string> get_startup_task(StartupTasks* tasks) {
    // Both failures below share this prefix, for example "StartupTask NorvelStartup unavailable:
    // this system has no start-up tasks".
    const std::string unavailable = "StartupTask " + std::string(startup_task_id) + " unavailable: ";
    if (tasks == nullptr) return std::unexpected(unavailable + "this system has no start-up tasks");
    auto task = tasks->get(startup_task_id);
    if (!task) return std::unexpected(unavailable + task.error());
    // Ownership of the task passes to the caller, which holds it just for its one read or change.
    return std::move(*task);
}

std::expected<int, std::string> startup_task_state(StartupTasks* tasks) {
    auto task = get_startup_task(tasks);
    if (!task) return std::unexpected(std::move(task.error()));
    auto state = (*task)->state();
    if (!state) return std::unexpected(std::move(state.error()));
    return startup_task_row(*state);
}

// Gives the row the task is in after the change, not the row asked for: a request to enable can
// succeed as a call and still leave the task off. The caller has to compare the row with what it
// wanted.
std::expected<int, std::string> set_startup_task_enabled(StartupTasks* tasks, bool enabled) {
    auto task = get_startup_task(tasks);
    if (!task) return std::unexpected(std::move(task.error()));
    std::expected<std::uint32_t, std::string> state;
    if (enabled) {
        // The answer to the request is itself the new state, so no second read is needed here.
        // Disabling reports just success or failure, which is why that path asks for the state
        // afterwards.
        state = (*task)->request_enable();
    } else if (auto disabled = (*task)->disable(); !disabled) {
        return std::unexpected(std::move(disabled.error()));
    } else {
        state = (*task)->state();
    }
    // Catches a failed enable request as well as a failed state read after disabling.
    if (!state) return std::unexpected(std::move(state.error()));
    return startup_task_row(*state);
}

// ---- The Run value, through reg.exe ---------------------------------------------------------------

// The outcome of reg.exe "add" or "delete".
std::expected<void, std::string> run_value_changed(std::string_view label,
                                                   std::expected<ProcessOutput, ProcessError> output) {
    // Two layers can fail: here reg.exe gave no output to judge, below it ran but reported
    // failure, and the label then names the command in the message.
    if (!output) return std::unexpected(std::move(output.error().message));
    if (!output->success()) return std::unexpected(child_failure_message(label, *output));
    return {};
}

LaunchAtLoginStatus read_run_value_status() {
    auto output = reg_query(hkcu_run_key, run_value_name);
    // Only a reg.exe that could not be run gives "error"; one that ran and reported no success is
    // read as not registered.
    if (!output) return error_status(std::move(output.error().message));
    // Whatever the value holds, even a path elsewhere, counts as registered.
    if (output->success()) return {true, "enabled", "Registered in HKCU startup apps"};
    return {false, "disabled", "Not registered in HKCU startup apps"};
}

// ---- The desktop's autostart entry ----------------------------------------------------------------

std::expected<std::filesystem::path, std::string> autostart_entry_file(const LaunchAtLogin& launch) {
    // Joining an empty folder with the name would give a relative path, and the entry would then
    // be sought in the working directory.
    if (launch.autostart_folder.empty())
        return std::unexpected(std::string("no autostart folder: neither XDG_CONFIG_HOME nor HOME is set"));
    return launch.autostart_folder / autostart_entry_name;
}

LaunchAtLoginStatus read_autostart_entry_status(const LaunchAtLogin& launch) {
    auto file = autostart_entry_file(launch);
    if (!file) return error_status(std::move(file.error()));
    auto state = read_autostart_entry(*file);
    if (!state) return error_status(std::move(state.error()));
    switch (*state) {
    case AutostartEntryState::absent: return from_row(entry_disabled);
    case AutostartEntryState::enabled: return from_row(entry_enabled);
    case AutostartEntryState::turned_off: return from_row(entry_turned_off);
    }
    // Reached only by a value outside the three named states, which counts as not registered.
    return from_row(entry_disabled);
}

std::expected<std::string, std::string> own_executable(const LaunchAtLogin& launch) {
    // Calling an empty std::function throws std::bad_function_call, so a missing callback is
    // turned into an ordinary error first.
    if (!launch.executable_path) return std::unexpected(std::string("the program's own path is unknown"));
    return launch.executable_path();
}

}  // namespace

void write_json_value(std::string& out, const LaunchAtLoginStatus& status) {
    JsonObjectWriter object(out);
    object.field("enabled", status.enabled);
    object.field("status", status.status);
    object.field("message", status.message);
    object.close();
}

LaunchMechanism launch_mechanism(bool packaged) {
    return packaged ? LaunchMechanism::startup_task : LaunchMechanism::autostart_entry;
}

int startup_task_row(std::uint32_t state) {
    // The raw number is cast without a range check: a value that matches no case leaves the switch
    // and ends as row 1, disabled.
    switch (static_cast<StartupTaskState>(state)) {
    case StartupTaskState::enabled:
    case StartupTaskState::enabled_by_policy: return 0;
    case StartupTaskState::disabled_by_user: return 2;
    case StartupTaskState::disabled_by_policy: return 3;
    case StartupTaskState::disabled: break;
    }
    return 1;
}

// at() throws std::out_of_range for a row outside 0 to 3, and a negative row becomes a huge index
// and throws too. Rows made by startup_task_row are always in range.
LaunchAtLoginStatus startup_task_row_status(int row) { return from_row(startup_task_rows.at(static_cast<std::size_t>(row))); }

std::string run_value_data(std::string_view executable) {
    // The quotes keep a path with blanks in one piece: C:\My Apps\n.exe becomes "C:\My Apps\n.exe"
    // --autostart. Without them the command line would split at the first blank.
    return "\"" + decode_utf8_lossy(executable) + "\" --autostart";
}

LaunchAtLoginStatus read_autostart_status(const LaunchAtLogin& launch) {
    switch (launch.mechanism) {
    case LaunchMechanism::startup_task: {
        auto row = startup_task_state(launch.startup_tasks);
        if (!row) return error_status(std::move(row.error()));
        return startup_task_row_status(*row);
    }
    case LaunchMechanism::run_value: return read_run_value_status();
    case LaunchMechanism::autostart_entry: return read_autostart_entry_status(launch);
    }
    return error_status("unknown launch mechanism");
}

std::expected<void, std::string> set_autostart(const LaunchAtLogin& launch, bool enabled) {
    switch (launch.mechanism) {
    case LaunchMechanism::startup_task: {
        auto row = set_startup_task_enabled(launch.startup_tasks, enabled);
        if (!row) return std::unexpected(std::move(row.error()));
        // Row 0 is the only one that counts as enabled, and it includes enabled by policy. Rows 1,
        // 2 and 3 all open the settings and fail. When disabling, the row is not judged.
        if (enabled && *row != 0) {
            // Windows left the task off: the user can turn it on in the settings that open here.
            if (launch.open_url) launch.open_url(startup_settings_url);
            // The error is the row's own message, so row 3 gives "Startup is disabled by an
            // administrator policy".
            return std::unexpected(std::string(startup_task_rows.at(static_cast<std::size_t>(*row)).message));
        }
        return {};
    }
    case LaunchMechanism::run_value: {
        if (enabled) {
            auto executable = own_executable(launch);
            if (!executable) return std::unexpected(std::move(executable.error()));
            return run_value_changed("reg add", reg_add(hkcu_run_key, run_value_name, "REG_SZ", run_value_data(*executable)));
        }
        // With no value registered there is nothing to delete, so turning off a second time
        // succeeds without running reg delete.
        if (!read_run_value_status().enabled) return {};
        return run_value_changed("reg delete", reg_delete(hkcu_run_key, run_value_name));
    }
    case LaunchMechanism::autostart_entry: {
        auto file = autostart_entry_file(launch);
        if (!file) return std::unexpected(std::move(file.error()));
        if (!enabled) {
            // An entry the user switched off also reads as not enabled, so its file stays in
            // place. Removing it would lose the user's "off", and a later enable would find the
            // entry absent and write a new one.
            if (!read_autostart_entry_status(launch).enabled) return {};
            return remove_autostart_entry(*file);
        }
        // The state must be read before writing, because the check for the user's "off" depends on
        // what the existing file says.
        auto state = read_autostart_entry(*file);
        if (!state) return std::unexpected(std::move(state.error()));
        // The user switched the entry off in the desktop: only they turn it back on.
        if (*state == AutostartEntryState::turned_off) return std::unexpected(std::string(entry_turned_off.message));
        auto executable = own_executable(launch);
        if (!executable) return std::unexpected(std::move(executable.error()));
        // Path and switch are separate arguments here, so the path gets no quotes of its own,
        // unlike in run_value_data.
        const std::array<std::string, 2> argv{*executable, "--autostart"};
        return write_autostart_entry(*file, "Nor Vel", argv);
    }
    }
    return std::unexpected(std::string("unknown launch mechanism"));
}

bool launched_by_startup_task(bool packaged, StartupTasks* startup_tasks) {
    // Outside a package the activation kind is not asked for at all, and the null check guards the
    // call below.
    if (!packaged || startup_tasks == nullptr) return false;
    auto kind = startup_tasks->activation_kind();
    return kind && *kind == startup_task_activation_kind;
}

asio::awaitable<LaunchAtLoginStatus> get_launch_at_login(Runtime& runtime, LaunchAtLogin launch) {
    // The lambda takes a copy because launch is needed again below if the pool run fails.
    auto read = [launch] { return read_autostart_status(launch); };
    auto status = co_await runtime.run_blocking(std::move(read));
    // This fallback blocks the coroutine's own thread for the length of the read, in exchange for
    // always having a status to return.
    if (!status) co_return read_autostart_status(launch);
    co_return std::move(*status);
}

asio::awaitable<std::expected<LaunchAtLoginStatus, std::string>> set_launch_at_login(Runtime& runtime,
                                                                                   LaunchAtLogin launch, bool enabled) {
    // One job does both steps, so the status is read after the change has finished. launch can be
    // moved in because nothing uses it afterwards.
    auto set_then_read = [launch = std::move(launch), enabled]() -> std::expected<LaunchAtLoginStatus, std::string> {
        // A failed set skips the read, and the caller gets the reason instead of a status.
        if (auto set = set_autostart(launch, enabled); !set) return std::unexpected(std::move(set.error()));
        return read_autostart_status(launch);
    };
    auto status = co_await runtime.run_blocking(std::move(set_then_read));
    if (!status) co_return std::unexpected(std::move(status.error()));
    co_return std::move(*status);
}

}  // namespace norvel
