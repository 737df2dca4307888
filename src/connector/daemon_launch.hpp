#pragma once

// The connector daemon and its launch at log-on. The daemon is the connector shim run with the
// word "daemon"; two mechanisms start it after log-on: the scheduled task "NorvelD" and, as a
// fallback, the per-user Run value "NorvelD". Each comes in a console form (cmd.exe runs the shim)
// and a hidden form (Windows Script Host runs the launcher NorvelD.vbs, which starts the shim in a
// hidden window). The hidden form is wanted whenever Windows Script Host is usable.
//
// Tasks and registry values are read and written only through schtasks.exe, reg.exe and
// powershell.exe children. A tool that is missing (as on Linux) or exits non-zero reads as "not
// there", and nothing is reported. Everything here blocks: run it on the blocking pool.

#include "app/settings.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

inline constexpr std::string_view daemon_task_name = "NorvelD";
inline constexpr std::string_view daemon_run_value_name = "NorvelD";
inline constexpr std::string_view daemon_launcher_name = "NorvelD.vbs";

// The settings script applied to the task after it was created: restart three times a minute
// apart, no execution time limit, new instances ignored.
inline constexpr std::string_view daemon_task_settings_script =
    "$ErrorActionPreference='Stop'; $settings=New-ScheduledTaskSettingsSet -RestartCount 3 -RestartInterval "
    "(New-TimeSpan -Minutes 1) -ExecutionTimeLimit ([TimeSpan]::Zero) -MultipleInstances IgnoreNew; "
    "Set-ScheduledTask -TaskName 'NorvelD' -Settings $settings | Out-Null";

enum class LaunchForm { console, hidden };

// ---- Texts ---------------------------------------------------------------------------------------

// Whether `path` may be written into a launcher or a launch command: no double quote, no control
// character and none of the command interpreter's metacharacters & | < > ^ % !.
[[nodiscard]] bool is_safe_launch_path(std::string_view path);

// The launcher's bytes: UTF-16 little-endian with a byte-order mark, two lines ended by CR LF:
//   Set shell = CreateObject("WScript.Shell")
//   WScript.Quit shell.Run("""<shim>"" daemon", 0, True)
[[nodiscard]] std::string daemon_launcher_bytes(std::string_view shim_path);

// `cmd.exe /d /c ""<path>" daemon"`
[[nodiscard]] std::string console_launch_text(std::string_view shim_path);
// `wscript.exe //B //NoLogo "<path>"`
[[nodiscard]] std::string hidden_launch_text(std::string_view launcher_path);

// The Run value's forms, with the unexpanded %USERPROFILE%.
inline constexpr std::string_view console_run_value = "cmd.exe /d /c \"\"%USERPROFILE%\\.local\\bin\\norvel.cmd\" daemon\"";
inline constexpr std::string_view hidden_run_value = "wscript.exe //B //NoLogo \"%USERPROFILE%\\.norvel\\NorvelD.vbs\"";

// A path's text as it goes into a launcher or command: invalid UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// ---- Reading what exists -------------------------------------------------------------------------

// What the task definition (schtasks /XML output) or the Run value's data says about its form.
enum class LaunchFound { console, hidden, other };

// The form of a task definition: console when its ASCII-lowered text holds "norvel", "daemon" and
// "<command>cmd.exe</command>" or "<command>cmd</command>"; hidden when it holds
// ".norvel\norveld.vbs" (either path separator); other otherwise.
[[nodiscard]] LaunchFound classify_daemon_task(std::string_view task_xml);

// The form of the Run value's data: console when its ASCII-lowered text holds "norvel" and "daemon"
// and, after any leading double quotes, starts with "cmd " or "cmd.exe" or holds "\cmd.exe";
// hidden when it holds ".norvel\norveld.vbs" (either separator); other otherwise.
[[nodiscard]] LaunchFound classify_daemon_run_value(std::string_view data);

// The shim a console task runs, as its definition names it: between the first <Arguments> and the
// next </Arguments>, the text after the first two adjacent double quotes up to the next double
// quote, trimmed. None when there is no such text.
[[nodiscard]] std::optional<std::string> task_shim_candidate(std::string_view task_xml);

// Whether reg.exe's `Enabled` value switches Windows Script Host off: a REG_DWORD or REG_QWORD
// whose data is "0x", an optional "+" and hexadecimal digits equal to zero; any other type whose
// data is exactly "0".
[[nodiscard]] bool script_host_switched_off(std::string_view type, std::string_view data);

// ---- Operations (blocking) -----------------------------------------------------------------------

// Whether Windows Script Host is usable: wscript.exe in <windows folder>/System32 or on PATH, and
// no `Enabled` value under HKLM or HKCU that switches it off.
[[nodiscard]] bool script_host_enabled(std::string_view windows_folder);

// Writes NorvelD.vbs in `.norvel` under the profile folder (made private as needed, never through
// a link), replacing it whole; its path, or none when the shim path is not safe or the file
// cannot be written.
[[nodiscard]] std::optional<std::filesystem::path> write_daemon_launcher(const std::filesystem::path& profile_folder,
                                                                         const std::filesystem::path& shim);

// Writes the launcher when it is missing and the shim exists.
void ensure_daemon_launcher_file(const std::filesystem::path& profile_folder);

// The task command for `form`: hidden writes the launcher and names its absolute path; console
// names the shim's. None when the launcher cannot be written or the path is not safe.
[[nodiscard]] std::optional<std::string> daemon_task_command(const std::filesystem::path& profile_folder,
                                                             const std::filesystem::path& shim, LaunchForm form);

// The Run value for `form` (with %USERPROFILE%); hidden writes the launcher first and is none
// when that fails.
[[nodiscard]] std::optional<std::string> daemon_run_value(const std::filesystem::path& profile_folder,
                                                          const std::filesystem::path& shim, LaunchForm form);

// schtasks /Create of the log-on task with `command`, then its restart settings through
// powershell.exe. True when the task was created (also when the settings could not be applied).
[[nodiscard]] bool create_daemon_task(std::string_view command);

// reg.exe add of the Run value (REG_EXPAND_SZ); the outcome is ignored.
void set_daemon_run_value(std::string_view value);

// Moves an existing task or Run value to the wanted form and puts back a missing launcher. It
// never creates a task or a Run value that does not exist.
void ensure_daemon_logon_launch(const Settings& settings);

// When neither a task nor a Run value exists, creates the task (hidden form when Windows Script
// Host is usable), falling back to the Run value; otherwise as ensure_daemon_logon_launch.
void repair_daemon_logon_launch(const Settings& settings);

// Main thread; blocks for at most 300 ms. Starts the daemon (cmd.exe /D /S /C <shim> daemon,
// detached, no standard streams). False when the shim is missing or something already accepts
// connections at the connector's address; "could not start the connector daemon: <reason>" when
// the child cannot be started.
[[nodiscard]] std::expected<bool, std::string> start_connector_daemon(const Settings& settings);

// The address and port the connector's base URL names: the host when it is an IP literal
// ("localhost" reads as 127.0.0.1), else 127.0.0.1; the port when given, else 80.
struct ConnectorEndpoint {
    std::string address;
    std::uint16_t port = 0;

    friend bool operator==(const ConnectorEndpoint&, const ConnectorEndpoint&) = default;
};
[[nodiscard]] ConnectorEndpoint connector_endpoint(std::string_view base_url);

}  // namespace norvel
