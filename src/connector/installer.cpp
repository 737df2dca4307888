/*
 * Runs the connector installer as a PowerShell child and turns its outcome into a status for the
 * pages and a reply for the caller. install_connector drives it: the command is built from the
 * release settings, run on the blocking pool, and its nested result is read by installer_started
 * and installer_status. Those two answers together decide whether a health probe may still turn a
 * failure into success. A final status is emitted on both the success and the failure path.
 */
#include "connector/installer.hpp"

#include "common/failure_messages.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "common/path_lookup.hpp"
#include "connector/daemon_launch.hpp"
#include "usage/connector_client.hpp"

namespace norvel {
namespace {

// The path must bring its own leading slash, as the two release path constants do.
std::string https_url(std::string_view host, std::string_view path) {
    return "https://" + std::string(host) + std::string(path);
}

void emit_status(App& app, const InstallStatus& status) {
    // A page that cannot be reached changes nothing about the installation.
    try {
        app.emit(connector_install_status_event, write_install_status(status));
    } catch (const std::exception&) {
    }
}

}  // namespace

bool release_digests_configured(const ConnectorReleaseSettings& release) {
    return !release.archive_sha256.empty() && !release.bootstrap_sha256.empty() &&
           !release.python_amd64_sha256.empty() && !release.python_arm64_sha256.empty();
}

std::optional<std::string> connector_installer_unavailable(const ConnectorReleaseSettings& release) {
    // Checked before the program lookup, so missing digests are the reason given even when
    // PowerShell is absent too.
    if (!release_digests_configured(release)) return std::string(connector_digests_missing_message);
    if (!find_executable(connector_installer_program)) return std::string(connector_installer_missing_message);
    return std::nullopt;
}

ProcessCommand connector_installer_command(const ConnectorReleaseSettings& release) {
    ProcessCommand command = strip_ps_module_path(std::string(connector_installer_program));
    command.args = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", std::string(installer_command_text)};
    command.env_set = {
        {"NORVEL_CONNECTORS_VERSION", std::string(connector_release_version)},
        {"NORVEL_CONNECTORS_CONTRACT_VERSION", std::string(connector_contract_version_text)},
        {"NORVEL_CONNECTORS_ARCHIVE_URL", https_url(release.release_download_host, connector_archive_path)},
        {"NORVEL_CONNECTORS_SHA256", release.archive_sha256},
        {"NORVEL_CONNECTOR_BOOTSTRAP_URL", https_url(release.raw_file_host, connector_bootstrap_path)},
        {"NORVEL_CONNECTOR_BOOTSTRAP_SHA256", release.bootstrap_sha256},
        {"NV_CONNECTOR_INSTALL_SCRIPT", connector_installer_script(release)},
    };
    return command;
}

std::string write_install_status(const InstallStatus& status) {
    std::string out;
    JsonObjectWriter object(out);
    object.field("state", status.state);
    object.field("message", status.message);
    object.close();
    return out;
}

bool installer_started(const InstallerOutcome& outcome) {
    // A non-zero exit code or a time-out still counts as started; a failed blocking task or a
    // start error does not.
    return outcome && (outcome->has_value() || outcome->error().kind != ProcessErrorKind::start);
}

InstallStatus installer_status(const InstallerOutcome& outcome) {
    // The outer error means the blocking task itself failed, so there is no process result to look
    // at; it must be ruled out before the inner one is read.
    if (!outcome) return {"failed", "connector installer task failed: " + outcome.error()};
    const auto& run = *outcome;
    if (!run) {
        if (run.error().kind == ProcessErrorKind::start)
            return {"failed", "could not start connector installer: " + run.error().message};
        return {"failed", "connector install: " + run.error().message};
    }
    if (!run->success()) return {"failed", child_failure_message("connector install", *run)};
    return {"success", "Connector installed."};
}

asio::awaitable<std::expected<void, std::string>> install_connector(App& app) {
    emit_status(app, {"running", std::string(connector_installing_message)});

    const Settings& settings = app.settings();
    // This initial value is the final answer when the digests are missing, since nothing below
    // replaces it in that case.
    InstallStatus status{"failed", std::string(connector_digests_missing_message)};
    bool installer_ran = false;
    if (release_digests_configured(settings.connector_release)) {
        ProcessCommand command = connector_installer_command(settings.connector_release);
        // The command is moved into the closure, so the blocking job owns what it runs.
        auto run_installer = [command = std::move(command)] { return run_process(command, connector_installer_timeout); };
        const InstallerOutcome outcome = co_await app.runtime().run_blocking(std::move(run_installer));
        installer_ran = installer_started(outcome);
        status = installer_status(outcome);
    }

    // Whatever the installer did, the daemon's log-on launch gets its check.
    auto check_launch = [&settings] { ensure_daemon_logon_launch(settings); };
    // The result is dropped on purpose: a failed launch check changes neither the status nor the
    // reply.
    [[maybe_unused]] auto checked = co_await app.runtime().run_blocking(std::move(check_launch));

    // Only an installer that ran and met a connector already serving counts as a success; when
    // nothing could be run, the reason it could not is the answer, whatever answers on the port.
    if (status.state == "failed" && installer_ran) {
        const ConnectorClient client(settings.connector_url);
        auto health = co_await client.probe_connector_health(app.runtime());
        // No health answer, or one other than healthy, leaves the installer's own failure in
        // place.
        if (health && *health == connector_healthy) status = {"success", "Connector is already running."};
    }
    emit_status(app, status);
    // The pages show the user what to do instead; the reason itself stays here.
    if (status.state == "failed") log_warning("connector install failed: " + status.message);
    // An empty message is replaced, so the caller gets a reason with every failure.
    if (status.state == "failed")
        co_return std::unexpected(status.message.empty() ? std::string("connector install failed") : status.message);
    co_return std::expected<void, std::string>{};
}

}  // namespace norvel
