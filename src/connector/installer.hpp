#pragma once

// Installing, upgrading or repairing the connector: our own PowerShell installer script, carried
// in the program and run in a hidden powershell.exe child, then the daemon's log-on launch check.
// Progress reaches the pages as "connector-install-status" events.

#include "app/app.hpp"
#include "app/settings.hpp"
#include "common/process.hpp"
#include "platform/program_events.hpp"

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

inline constexpr std::string_view connector_installing_message = "Installing the Nor Vel connector\u2026";

// The connector release this program installs.
inline constexpr std::string_view connector_release_version = "26.47.2";
inline constexpr std::string_view connector_contract_version_text = "1";
inline constexpr std::string_view connector_archive_path =
    "/dalmore/norvel-connectors/releases/download/v26.47.2/norvel-connectors-v26.47.2.zip";
inline constexpr std::string_view connector_bootstrap_path = "/dalmore/norvel-connectors/v26.47.2/install.ps1";
inline constexpr std::string_view embedded_python_version = "3.13.16";

// The reply when the build carries no connector release digests: nothing downloaded could be
// checked, so no installer runs.
inline constexpr std::string_view connector_digests_missing_message =
    "connector release digests are not configured in this build";

// Whether every digest the installer checks against is set.
[[nodiscard]] bool release_digests_configured(const ConnectorReleaseSettings& release);

inline constexpr std::string_view connector_installer_program = "powershell.exe";
inline constexpr std::string_view connector_installer_missing_message = "powershell.exe is not on PATH";

// Any thread. Why no installer can run on this system with this build: the release digests are
// missing (connector_digests_missing_message) or the installer's program is not on PATH
// (connector_installer_missing_message); none when it can run.
[[nodiscard]] std::optional<std::string> connector_installer_unavailable(const ConnectorReleaseSettings& release);

// The single -Command argument: the child takes the script out of its environment (so that the
// programs it starts do not inherit it) and runs it.
inline constexpr std::string_view installer_command_text =
    "$body = $env:NV_CONNECTOR_INSTALL_SCRIPT; Remove-Item Env:NV_CONNECTOR_INSTALL_SCRIPT; & "
    "([scriptblock]::Create($body))";

// Time limit of the whole installer child. The script bounds its own downloads and children well
// within it; this only ends an installer that hangs regardless.
inline constexpr std::chrono::milliseconds connector_installer_timeout{30 * 60 * 1000};

// The longest environment value Windows passes to a child, in UTF-16 units; the script travels in one.
inline constexpr std::size_t max_environment_value = 32767;

// The installer script for these release settings: the hosts and embedded-Python digests filled in.
[[nodiscard]] std::string connector_installer_script(const ConnectorReleaseSettings& release);

// The powershell.exe child: -NoProfile -ExecutionPolicy Bypass -Command <installer_command_text>,
// PSModulePath removed, and the installer's variables set in order (version, contract version,
// archive URL and digest, bootstrap URL and digest, the script).
[[nodiscard]] ProcessCommand connector_installer_command(const ConnectorReleaseSettings& release);

struct InstallStatus {
    std::string state;  // "running", "failed" or "success"
    std::string message;

    friend bool operator==(const InstallStatus&, const InstallStatus&) = default;
};

// {"state": ..., "message": ...}
[[nodiscard]] std::string write_install_status(const InstallStatus& status);

// What the installer's run says: the blocking task's failure, the child's start failure or time-out,
// its exit code and output.
using InstallerOutcome = std::expected<std::expected<ProcessOutput, ProcessError>, std::string>;
[[nodiscard]] InstallStatus installer_status(const InstallerOutcome& outcome);
// Whether the installer child started at all (it may have failed or timed out since).
[[nodiscard]] bool installer_started(const InstallerOutcome& outcome);

// The asynchronous command: emits "running", runs the installer (unless the release digests are
// missing: then it fails with connector_digests_missing_message) and then the log-on launch check
// on the blocking pool, turns a failure of an installer that ran into success when a healthy
// connector answers anyway, emits the final status and replies null, or the failure's message.
[[nodiscard]] asio::awaitable<std::expected<void, std::string>> install_connector(App& app);

}  // namespace norvel
