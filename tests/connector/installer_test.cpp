/*
 * Checks the connector installer in two layers. The first tests look at its parts without running
 * anything: the child's command and environment, the script text built from the release settings,
 * and the status made from each outcome. The others dispatch page commands through a command
 * table, with a fake powershell.exe and a local fake connector, and compare the reply with the
 * status events, tool calls and log lines. The app is built from the settings, so a test that
 * changes them after InstallFixture::start must build the app again before it dispatches.
 */
#include "connector/installer.hpp"

#include "common/log.hpp"
#include "connector/connector_commands.hpp"
#include "support/app_fixture.hpp"
#include "support/fake_connector.hpp"
#include "windows_tools_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::Strings;
using test::WindowsToolsFixture;

// Parentheses are needed: with braces, 64 and 'a' would become a string of two characters. The
// result has the 64 characters of a SHA-256 digest written in hex.
const std::string digest_a(64, 'a');
const std::string digest_b(64, 'b');

// Sets the four digests and leaves the rest at its defaults. Each digest uses its own letter, so a
// mix-up between archive, bootstrap and the two Python builds shows in a comparison.
ConnectorReleaseSettings release_settings() {
    ConnectorReleaseSettings release;
    release.archive_sha256 = digest_a;
    release.bootstrap_sha256 = digest_b;
    release.python_amd64_sha256 = std::string(64, 'c');
    release.python_arm64_sha256 = std::string(64, 'd');
    return release;
}

TEST(connector_installer, child_command_and_environment) {
    const ProcessCommand command = connector_installer_command(release_settings());
    EXPECT_EQ(command.program, "powershell.exe");
    // The script travels in an environment variable and the command line only carries this short
    // loader. The loader copies the text, removes the variable so that processes started by the
    // script do not inherit it, and then runs the copy.
    EXPECT_EQ(command.args, (Strings{"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                                     "$body = $env:NV_CONNECTOR_INSTALL_SCRIPT; Remove-Item "
                                     "Env:NV_CONNECTOR_INSTALL_SCRIPT; & ([scriptblock]::Create($body))"}));
    // A PSModulePath inherited from another PowerShell edition can make powershell.exe load
    // modules that do not suit it, so the child starts without the variable.
    EXPECT_EQ(command.env_remove, (Strings{"PSModulePath"}));
    // Six entries are compared as pairs, in this order, and the seventh is the script, checked on
    // its own below. Stopping here on a wrong count keeps the indexing that follows in range.
    ASSERT_EQ(command.env_set.size(), 7u);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"NORVEL_CONNECTORS_VERSION", "26.47.2"},
        {"NORVEL_CONNECTORS_CONTRACT_VERSION", "1"},
        {"NORVEL_CONNECTORS_ARCHIVE_URL",
         "https://github.com/dalmore/norvel-connectors/releases/download/v26.47.2/norvel-connectors-v26.47.2.zip"},
        {"NORVEL_CONNECTORS_SHA256", digest_a},
        {"NORVEL_CONNECTOR_BOOTSTRAP_URL",
         "https://raw.githubusercontent.com/dalmore/norvel-connectors/v26.47.2/install.ps1"},
        {"NORVEL_CONNECTOR_BOOTSTRAP_SHA256", digest_b},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(command.env_set[i], expected[i]);
    }
    EXPECT_EQ(command.env_set[6].first, "NV_CONNECTOR_INSTALL_SCRIPT");
    EXPECT_EQ(command.env_set[6].second, connector_installer_script(release_settings()));
}

TEST(connector_installer, script_carries_the_steps_and_fits_an_environment_value) {
    const std::string script = connector_installer_script(release_settings());
    EXPECT_LT(script.size(), max_environment_value) << "one environment value holds the whole script";
    EXPECT_EQ(script.find("@PYTHON"), std::string::npos) << "every placeholder is filled";
    // The letters tell the architectures apart: the c digest must land at amd64 and the d digest
    // at arm64.
    EXPECT_NE(script.find("amd64 = \"" + std::string(64, 'c') + "\""), std::string::npos);
    EXPECT_NE(script.find("arm64 = \"" + std::string(64, 'd') + "\""), std::string::npos);
    EXPECT_NE(script.find("$PythonDownloadHost = \"www.python.org\""), std::string::npos);
    // These texts are matched literally, so rewording a message or guard in the script means
    // changing this list too. They cover the user-facing messages as well as a few settings, such
    // as the digest comparison and the download timeout.
    for (const char* text : {
             "Unsupported Windows architecture.", "Embedded Python checksum mismatch.",
             "Embedded Python standard-library probe failed.", "EMBEDDED_PYTHON_FAILED: ",
             "Nor Vel connector installer failed with exit code ",
             "Connector launcher format changed; cannot pin embedded Python.",
             "Connector bootstrap checksum mismatch. Existing connector was not touched.",
             "Connector bootstrap failed with exit code ", " is current; repairing its installation.",
             "[norvel] Logon task was registered; restart policy configuration was unavailable.",
             "[norvel] Logon task repair skipped: ", "[norvel] Connector daemon is answering.",
             "[norvel] Starting the connector daemon through the NorvelD logon task.",
             "[norvel] Starting the connector daemon through norvel.cmd.", "[norvel] Connector daemon started.",
             "[norvel] Connector daemon did not answer /healthz within 30 seconds.", "-cne $BootstrapSha256",
             "-TimeoutSec $DownloadTimeoutSec", "UnicodeEncoding($false, $true)", "-MultipleInstances IgnoreNew"}) {
        EXPECT_NE(script.find(text), std::string::npos) << text;
    }
    // A bootstrap is only ever run after its digest matched: the check comes before the run.
    EXPECT_LT(script.find("-cne $BootstrapSha256"), script.find("\"-File\", $Bootstrap"));

    // The host tries to close its quoted string and append a command; the digest is a
    // subexpression that PowerShell would evaluate inside double quotes. Neither text may reach
    // the script.
    ConnectorReleaseSettings hostile = release_settings();
    hostile.python_download_host = "x\"; Remove-Item C:\\ -Recurse; \"";
    hostile.python_amd64_sha256 = "$(calc)";
    const std::string guarded = connector_installer_script(hostile);
    EXPECT_EQ(guarded.find("Remove-Item C:"), std::string::npos);
    EXPECT_EQ(guarded.find("$(calc)"), std::string::npos);
    EXPECT_NE(guarded.find("amd64 = \"\""), std::string::npos) << "a refused digest matches nothing";
}

TEST(connector_installer, status_for_each_outcome) {
    ProcessOutput ok;
    ok.exit_code = 0;
    ProcessOutput failed;
    // Both streams are filled here to show that standard error wins. Its leading spaces and
    // trailing line break are trimmed before the message is used.
    failed.exit_code = 1;
    failed.stdout_bytes = "[norvel] something\n";
    failed.stderr_bytes = "  Connector bootstrap checksum mismatch. Existing connector was not touched.\r\n";
    ProcessOutput silent;
    silent.exit_code = 2;
    // With standard error empty, standard output supplies the reason; the `silent` case above has
    // neither and gets the bare failure text.
    ProcessOutput output_only;
    output_only.exit_code = 1;
    output_only.stdout_bytes = "only output\n";
    struct Row {
        // Failures come at three depths: the outer error is a task that broke down, the inner one
        // a process that did not start or ran out of time, and the innermost value is a finished
        // process judged by its exit code.
        InstallerOutcome outcome;
        InstallStatus status;
    };
    // The wording follows the depth: a start error becomes "could not start connector installer:
    // ...", a timeout keeps the "connector install: " prefix of a failed run, and "boom" from the
    // task itself becomes "connector installer task failed: boom".
    const Row rows[] = {
        {ok, {"success", "Connector installed."}},
        {failed,
         {"failed", "connector install: Connector bootstrap checksum mismatch. Existing connector was not touched."}},
        {output_only, {"failed", "connector install: only output"}},
        {silent, {"failed", "connector install failed"}},
        {std::expected<ProcessOutput, ProcessError>(
             std::unexpected(ProcessError{ProcessErrorKind::start, "No such file or directory (os error 2)"})),
         {"failed", "could not start connector installer: No such file or directory (os error 2)"}},
        {std::expected<ProcessOutput, ProcessError>(
             std::unexpected(ProcessError{ProcessErrorKind::timeout, "powershell.exe timed out after 1800 s"})),
         {"failed", "connector install: powershell.exe timed out after 1800 s"}},
        {InstallerOutcome(std::unexpected(std::string("boom"))), {"failed", "connector installer task failed: boom"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status.message);
        EXPECT_EQ(installer_status(row.outcome), row.status);
    }
    EXPECT_EQ(write_install_status({"running", std::string(connector_installing_message)}),
              "{\"state\":\"running\",\"message\":\"Installing the Nor Vel connector\xE2\x80\xA6\"}");
}

// install_connector through the command table, with a fake powershell.exe and a fake connector.
struct InstallFixture : WindowsToolsFixture {
    // A pointer, because the app can only be built once `start` has completed the settings, and
    // because some tests replace it after changing them.
    std::unique_ptr<test::AppFixture> app;
    CommandTable table;

    // `installer_body`: what the installer child does (the restart-settings call always succeeds).
    void start(const std::string& installer_body, std::string connector_url) {
        // The second argument tells the two uses apart. The installer is started with -NoProfile
        // -ExecutionPolicy, so $2 matches and the body runs; any other call skips it and exits
        // with 0. A body that fails must exit by itself, or the final exit 0 would hide the
        // failure.
        tools.add("powershell.exe", "if [ \"$2\" = -ExecutionPolicy ]; then\n" + installer_body + "\nfi\nexit 0");
        settings.connector_url = std::move(connector_url);
        // Has to precede the construction of the app, which receives these settings.
        settings.connector_release = release_settings();
        app = std::make_unique<test::AppFixture>(settings);
        add_connector_commands(table);
    }

    PageReply install() {
        auto call = app->dispatch(table, "install_connector", json::object());
        auto reply = call->wait(60s);
        EXPECT_TRUE(reply.has_value());
        return reply.value_or(PageReply{false, "<none>"});
    }

    // Returns the install status events in the order they were sent and skips other events. The
    // payloads are parsed, so comparisons do not depend on the order of keys.
    [[nodiscard]] std::vector<json> statuses() const {
        std::vector<json> found;
        for (const auto& event : app->shell.events())
            if (event.event == "connector-install-status") found.push_back(json::parse(event.payload_json));
        return found;
    }
};

// Reduces a reply to a pair, which gtest can compare and print with both values when a check
// fails.
std::pair<bool, std::string> as_pair(const PageReply& reply) { return {reply.ok, reply.value_json}; }

json status(const char* state, const std::string& message) { return json{{"state", state}, {"message", message}}; }

TEST(install_connector, reports_running_then_the_outcome) {
    struct Row {
        std::string body;
        std::optional<std::string> health;  // the connector's /healthz body; none: no connector
        PageReply reply;
        json final_status;
        const char* why;
    };
    const std::string running = "Installing the Nor Vel connector\xE2\x80\xA6";
    // A failed run is forgiven only when the connector's health answer is right: with exit 1 and
    // "ok\n" the page gets success and "Connector is already running.", while the same exit with
    // "not ok" keeps "connector install: boom". The first row shows that a successful installer
    // needs no health answer.
    const Row rows[] = {
        {"exit 0", std::nullopt, {true, "null"}, status("success", "Connector installed."),
         "success, even when the daemon never answers"},
        {"printf 'boom\\n' >&2; exit 1", std::nullopt, {false, "\"connector install: boom\""},
         status("failed", "connector install: boom"), "a failing installer"},
        {"exit 1", std::nullopt, {false, "\"connector install failed\""}, status("failed", "connector install failed"),
         "nothing on either stream"},
        {"printf 'boom' >&2; exit 1", "ok\n", {true, "null"}, status("success", "Connector is already running."),
         "a failure while a healthy connector answers"},
        {"printf 'boom' >&2; exit 1", "not ok", {false, "\"connector install: boom\""},
         status("failed", "connector install: boom"), "a connector answering something else"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        InstallFixture fixture;
        test::FakeConnector connector;
        // Without a health body the connector stops listening, but its address is still the one
        // configured, so the health request finds nobody there.
        if (row.health)
            connector.set_health(200, *row.health);
        else
            connector.stop_listening();
        fixture.start(row.body, connector.base_url());

        EXPECT_EQ(as_pair(fixture.install()), as_pair(row.reply));
        // The whole list is compared, so an extra, missing or swapped event fails the row.
        EXPECT_EQ(fixture.statuses(), (std::vector<json>{status("running", running), row.final_status}));
        // The log-on launch check ran after the installer, whatever its outcome.
        const auto calls = fixture.tools.calls();
        // Guards the index below and requires at least one call besides the installer's.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0][0], "powershell.exe");
        // Counts the schtasks.exe queries with four arguments, five words with the program name.
        // Exactly one is expected, so a check that is skipped after a failure and one that runs
        // twice are both caught.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const test::ToolCall& call) {
                                    return call[0] == "schtasks.exe" && call.size() == 5 && call[1] == "/Query";
                                }),
                  1);
    }
}

TEST(install_connector, hands_the_installer_its_environment) {
    InstallFixture fixture;
    const auto seen = fixture.dir.path() / "seen.txt";
    // The fake installer writes down what it received. ${PSModulePath-unset} prints "unset" only
    // if the variable does not exist at all, since an empty one would print nothing, and ${#...}
    // prints the length of the script in place of its text.
    fixture.start("printf '%s|%s|%s|%s' \"$NORVEL_CONNECTORS_VERSION\" \"$NORVEL_CONNECTOR_BOOTSTRAP_SHA256\" "
                  "\"${PSModulePath-unset}\" \"${#NV_CONNECTOR_INSTALL_SCRIPT}\" > '" +
                      seen.string() + "'; exit 0",
                  "http://127.0.0.1:1");
    // Set before the install so that there is something to remove; without it "unset" could appear
    // merely because the test's own environment lacked the variable.
    test::ScopedEnv module_path("PSModulePath", "C:\\Modules");
    EXPECT_EQ(as_pair(fixture.install()), as_pair(PageReply{true, "null"}));
    // The length matches that of a freshly built script, which shows that the text was not cut on
    // its way through the environment.
    EXPECT_EQ(test::read_bytes(seen), "26.47.2|" + digest_b + "|unset|" +
                                          std::to_string(connector_installer_script(release_settings()).size()));
}

// A build that carries no release digests cannot check what it would download: it says so at
// once and runs no installer (the log-on launch check still runs). Nothing ran, so a connector
// that answers healthy on the port does not turn that into "Connector is already running.".
TEST(install_connector, a_build_without_release_digests_says_so) {
    const std::string message = "connector release digests are not configured in this build";
    test::FakeConnector healthy;
    healthy.set_health(200, "ok\n");
    // Pointers to members let one loop clear each digest in turn while the other three stay set.
    // With two addresses per digest this makes eight runs, and one missing digest is enough for
    // the refusal.
    for (auto cleared : {&ConnectorReleaseSettings::archive_sha256, &ConnectorReleaseSettings::bootstrap_sha256,
                         &ConnectorReleaseSettings::python_amd64_sha256, &ConnectorReleaseSettings::python_arm64_sha256}) {
        for (const std::string& url : {std::string("http://127.0.0.1:1"), healthy.base_url()}) {
            SCOPED_TRACE(url);
            InstallFixture fixture;
            fixture.start("exit 0", url);
            // `start` has put the full digests in place and built an app from them, so one is
            // cleared afterwards and the app is rebuilt on the next line.
            fixture.settings.connector_release.*cleared = "";
            fixture.app = std::make_unique<test::AppFixture>(fixture.settings);
            // The reply carries JSON text, so the expected message is dumped as a JSON string,
            // quotes included.
            EXPECT_EQ(as_pair(fixture.install()), as_pair(PageReply{false, json(message).dump()}));
            // Two events are expected even though nothing is installed; the last one carries the
            // refusal. The assertion also protects the index on the next line.
            ASSERT_EQ(fixture.statuses().size(), 2u);
            EXPECT_EQ(fixture.statuses()[1], status("failed", message));
            EXPECT_TRUE(fixture.tools.calls_of("powershell.exe").empty()) << "no installer ran";
        }
    }
}

// An installer that cannot start ran nothing either: its start failure is the answer, with or
// without a healthy connector on the port.
TEST(install_connector, without_powershell_reports_the_start_failure) {
    test::FakeConnector healthy;
    healthy.set_health(200, "ok\n");
    // The second address has a healthy connector behind it. An installer that ran and failed would
    // be reported there as already running, but a start failure must stay a failure.
    for (const std::string& url : {std::string("http://127.0.0.1:1"), healthy.base_url()}) {
        SCOPED_TRACE(url);
        InstallFixture fixture;
        fixture.start("exit 0", url);
        // Removed after `start` has created it, so everything else in the fixture is as in a
        // normal install.
        std::filesystem::remove(fixture.tools.folder() / "powershell.exe");
        const std::string message = "could not start connector installer: No such file or directory (os error 2)";
        EXPECT_EQ(as_pair(fixture.install()), as_pair(PageReply{false, json(message).dump()}));
        ASSERT_EQ(fixture.statuses().size(), 2u);
        EXPECT_EQ(fixture.statuses()[1], status("failed", message));
    }
}

// The pages learn from get_connector_endpoint whether an install can run here: only a build with
// every release digest, on a system whose PATH holds powershell.exe. Where it cannot, the reason
// is logged once a run, not on every page load.
TEST(get_connector_endpoint, says_whether_the_installer_can_run_here) {
    struct Row {
        bool digests;
        bool powershell;
        // Serves both as the text expected from connector_installer_unavailable and, by being
        // absent, as the sign that installing is possible.
        std::optional<std::string> reason;
        const char* why;
    };
    // When digests and PowerShell are both missing, the digest reason is the one given, as the
    // last row shows.
    const Row rows[] = {
        {true, true, std::nullopt, "a release build on a system with PowerShell"},
        {false, true, "connector release digests are not configured in this build", "no digests"},
        {true, false, "powershell.exe is not on PATH", "no PowerShell"},
        {false, false, "connector release digests are not configured in this build", "neither"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        InstallFixture fixture;
        fixture.start("exit 0", "http://127.0.0.1:4321");
        if (!row.digests) fixture.settings.connector_release.bootstrap_sha256 = "";
        fixture.app = std::make_unique<test::AppFixture>(fixture.settings);
        if (!row.powershell) std::filesystem::remove(fixture.tools.folder() / "powershell.exe");
        EXPECT_EQ(connector_installer_unavailable(fixture.settings.connector_release), row.reason);

        // Must exist before the first dispatch, or the single line logged there would be missed.
        LogCapture log;
        // The second call must give the same reply as the first while adding nothing to the log.
        for (int call = 0; call < 2; ++call) {
            auto reply = fixture.app->dispatch(fixture.table, "get_connector_endpoint", json::object())->wait(10s);
            ASSERT_TRUE(reply.has_value());
            // The endpoint is the configured address without its scheme, and installerAvailable is
            // true exactly when the row has no reason.
            EXPECT_EQ(as_pair(*reply), as_pair(PageReply{true, json{{"endpoint", "127.0.0.1:4321"},
                                                                     {"installerAvailable", !row.reason}}
                                                                   .dump()}));
        }
        const auto lines = log.lines();
        if (row.reason) {
            // One line for two calls. Three rows in this same process expect such a line, so the
            // memory of having logged cannot be process-wide: it starts afresh with each row's
            // fixture.
            ASSERT_EQ(lines.size(), 1u) << "once a run";
            EXPECT_EQ(lines[0], "info: the connector cannot be installed from here (" + *row.reason +
                                    "); the pages offer its install command instead");
        } else {
            EXPECT_TRUE(lines.empty());
        }
        EXPECT_TRUE(fixture.tools.calls_of("powershell.exe").empty()) << "asking runs nothing";
    }
}

// A failed install leaves its reason in the log; a successful one leaves nothing there.
TEST(install_connector, a_failed_install_is_logged) {
    struct Row {
        std::string body;
        bool digests;
        std::vector<std::string> lines;
    };
    // The logged text is a fixed prefix followed by the status message, which is why the first row
    // reads "connector install failed: connector install: boom". The second row would have
    // succeeded by its body, so its warning comes from the cleared digest alone.
    const Row rows[] = {
        {"printf 'boom\\n' >&2; exit 1", true, {"warning: connector install failed: connector install: boom"}},
        {"exit 0", false,
         {"warning: connector install failed: connector release digests are not configured in this build"}},
        {"exit 0", true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        InstallFixture fixture;
        test::FakeConnector connector;
        connector.stop_listening();
        fixture.start(row.body, connector.base_url());
        if (!row.digests) {
            fixture.settings.connector_release.archive_sha256 = "";
            fixture.app = std::make_unique<test::AppFixture>(fixture.settings);
        }
        LogCapture log;
        // The reply's content is covered by other tests; `install` itself already checks that one
        // arrived.
        [[maybe_unused]] auto reply = fixture.install();
        // Keeps only lines that mention the install, so lines from other work, such as the log-on
        // launch check, do not affect the comparison.
        std::vector<std::string> install_lines;
        for (const auto& line : log.lines())
            if (line.find("connector install") != std::string::npos) install_lines.push_back(line);
        EXPECT_EQ(install_lines, row.lines);
    }
}

}  // namespace
}  // namespace norvel
