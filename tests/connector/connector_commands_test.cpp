/*
 * Drives the connector commands and startup hooks with shell scripts standing in for Windows tools
 * such as cmd.exe and schtasks.exe. Commands go through a CommandTable and the app fixture, as
 * page calls with JSON arguments, and return a success flag with JSON text. The tests then compare
 * those replies with the argument lists the scripts received. The last test joins the hooks to a
 * snapshot poller and a fake connector to follow a repair from snapshot to tool call.
 */
#include "connector/connector_commands.hpp"

#include "connector/daemon_launch.hpp"
#include "connector/doctor.hpp"
#include "shell/startup.hpp"
#include "support/app_fixture.hpp"
#include "support/fake_connector.hpp"
#include "support/recording_event_sink.hpp"
#include "usage/poller.hpp"
#include "windows_tools_fixture.hpp"

#include <gtest/gtest.h>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::Strings;
using test::WindowsToolsFixture;

// Adds an app and a filled command table to the Windows tools. The settings must be complete
// before the app is built from them, which is why the app is held by pointer and created in the
// constructor body.
struct CommandsFixture : WindowsToolsFixture {
    std::unique_ptr<test::AppFixture> app;
    CommandTable table;

    CommandsFixture() {
        create_shim();
        // This default doctor prints a small JSON report and succeeds; a test may replace it by
        // adding cmd.exe again.
        tools.add("cmd.exe", "printf '{\"ok\":true}'; exit 0");
        // Nothing listens on port 1, so the daemon is never found running.
        settings.connector_url = "http://127.0.0.1:1";
        app = std::make_unique<test::AppFixture>(settings);
        add_connector_commands(table);
    }

    std::pair<bool, std::string> call(std::string command, json args = json::object()) {
        // Waits for the reply, so calls within a test run strictly one after another and the
        // recorded tool calls keep that order.
        auto reply = app->dispatch(table, std::move(command), std::move(args))->wait(30s);
        EXPECT_TRUE(reply.has_value());
        // A missing reply has already been reported above; the placeholder pair lets the test go
        // on without reading an empty optional.
        return reply ? std::pair{reply->ok, reply->value_json} : std::pair{false, std::string("<none>")};
    }
};

TEST(connector_commands, registers_the_six_commands_in_their_modes) {
    CommandTable table;
    add_connector_commands(table);
    // The names are expected in alphabetical order, so a new command goes in at its sorted place.
    EXPECT_EQ(table.names(), (Strings{"create_connector_support_bundle", "get_connector_endpoint", "install_connector",
                                      "reveal_connector_support_bundle", "run_connector_doctor",
                                      "start_connector_daemon"}));
    EXPECT_EQ(table.find("get_connector_endpoint")->mode, CommandMode::sync);
    EXPECT_EQ(table.find("start_connector_daemon")->mode, CommandMode::sync);
    EXPECT_EQ(table.find("reveal_connector_support_bundle")->mode, CommandMode::sync);
    EXPECT_EQ(table.find("install_connector")->mode, CommandMode::async);
    EXPECT_EQ(table.find("run_connector_doctor")->mode, CommandMode::async);
    EXPECT_EQ(table.find("create_connector_support_bundle")->mode, CommandMode::async);
}

TEST(connector_commands, doctor_network_flag_defaults_to_true) {
    CommandsFixture fixture;
    // The doctor's report has to reach the page exactly as the script printed it.
    const auto ok = std::pair{true, std::string("{\"ok\":true}")};
    EXPECT_EQ(fixture.call("run_connector_doctor"), ok);
    EXPECT_EQ(fixture.call("run_connector_doctor", {{"network", nullptr}}), ok);
    EXPECT_EQ(fixture.call("run_connector_doctor", {{"network", false}}), ok);
    EXPECT_EQ(fixture.call("run_connector_doctor", {{"network", true}}), ok);
    const std::string shim = fixture.shim().string();
    // A missing flag, null and true all add --network; only an explicit false leaves it out.
    const Strings with{"/D", "/S", "/C", shim, "doctor", "--json", "--network"};
    const Strings without{"/D", "/S", "/C", shim, "doctor", "--json"};
    EXPECT_EQ(fixture.tools.calls_of("cmd.exe"), (std::vector<Strings>{with, with, without, with}));

    // A string is not accepted as a flag. The reply names the argument and the command, and the
    // call count stays at four because arguments are checked before the process starts.
    const auto wrong = fixture.call("run_connector_doctor", {{"network", "yes"}});
    EXPECT_FALSE(wrong.first);
    EXPECT_NE(wrong.second.find("invalid args `network` for command `run_connector_doctor`"), std::string::npos)
        << wrong.second;
    EXPECT_EQ(fixture.tools.calls_of("cmd.exe").size(), 4u) << "the doctor does not run";
}

TEST(connector_commands, bundle_reveal_and_daemon_answer_the_pages) {
    CommandsFixture fixture;
    // The script remembers the argument before the current one, so it can pick the path that
    // follows --bundle. It writes an empty JSON object there and prints the report, which must
    // reach the page as parsed JSON.
    fixture.tools.add("cmd.exe",
                      "bundle=''; previous=''\n"
                      "for argument in \"$@\"; do [ \"$previous\" = --bundle ] && bundle=\"$argument\"; "
                      "previous=\"$argument\"; done\n"
                      "printf '{}' > \"$bundle\"; printf '[\"report\"]'");
    fixture.tools.add("explorer.exe");

    const auto [created, bundle_json] = fixture.call("create_connector_support_bundle");
    ASSERT_TRUE(created) << bundle_json;
    const json bundle = json::parse(bundle_json);
    // Checked on the raw text, because a parsed object no longer shows the order in which the
    // members were sent.
    EXPECT_EQ(bundle_json.find("{\"path\":"), 0u) << "path first, then report";
    EXPECT_EQ(bundle["report"], json::parse("[\"report\"]"));
    const std::string path = bundle["path"];
    EXPECT_TRUE(path.starts_with(support_bundle_folder(fixture.settings).string()));

    // A path the bundle command returned is accepted and answers null. A file outside the support
    // bundle folder is refused, and dump() adds the quotes the error has as JSON text.
    EXPECT_EQ(fixture.call("reveal_connector_support_bundle", {{"path", path}}), (std::pair{true, std::string("null")}));
    EXPECT_EQ(fixture.call("reveal_connector_support_bundle", {{"path", "/etc/hostname"}}),
              (std::pair{false, json("unsupported support bundle path").dump()}));

    EXPECT_EQ(fixture.call("start_connector_daemon"), (std::pair{true, std::string("true")}));
    // Without the shim there is nothing to start. That is a normal answer of false, not a failed
    // command.
    std::filesystem::remove(fixture.shim());
    EXPECT_EQ(fixture.call("start_connector_daemon"), (std::pair{true, std::string("false")}));
}

TEST(connector_commands, startup_hooks_run_the_check_and_the_repair) {
    WindowsToolsFixture fixture;
    fixture.create_shim();
    StartupHooks hooks;
    add_connector_startup(hooks, fixture.settings);
    ASSERT_TRUE(hooks.ensure_daemon_logon_launch);
    ASSERT_TRUE(hooks.repair_daemon_logon_launch);

    hooks.ensure_daemon_logon_launch();
    EXPECT_TRUE(fixture.changes().empty()) << "the check creates nothing";
    hooks.repair_daemon_logon_launch();
    // Only the first change is compared here; the poller test below covers the full list.
    EXPECT_EQ(fixture.changes().front(),
              (Strings{"schtasks.exe", "/Create", "/TN", "NorvelD", "/SC", "ONLOGON", "/TR",
                       hidden_launch_text(fixture.launcher().string()), "/F"}));
}

TEST(connector_startup, the_poller_repairs_a_daemon_that_is_not_persistent) {
    WindowsToolsFixture fixture;
    fixture.create_shim();
    test::FakeConnector connector;
    // The false in persistent is what makes the poller call the repair hook.
    connector.set_snapshot(R"({"connectorVersion": "26.47.2", "daemon": {"platform": "windows", "persistent": false}})");
    StartupHooks hooks;
    add_connector_startup(hooks, fixture.settings);

    Runtime runtime{2, 2};
    test::RecordingEventSink events;
    Guarded<std::optional<ConnectorSnapshot>> latest;
    SnapshotPollerOptions options;
    options.base_url = connector.base_url();
    // A short period brings several snapshots, and so several reasons to repair, within moments.
    options.period = 20ms;
    options.ensure_daemon_logon_launch = hooks.ensure_daemon_logon_launch;
    options.repair_daemon_logon_launch = hooks.repair_daemon_logon_launch;
    SnapshotPoller poller(runtime, events, latest, options);
    runtime.spawn("snapshot poller", poller.run());

    // Two changes make up one complete repair: creating the task and then applying its settings.
    EXPECT_TRUE(test::wait_until([&] { return fixture.changes().size() >= 2; })) << "the log-on launch was checked and re-created";
    // Three updates prove that the poller went on after the repair, giving a second one the chance
    // to appear.
    ASSERT_TRUE(events.wait_for(snapshot_updated_event, 3));
    // Stopped before the list is compared, so that no further poll can add to it meanwhile.
    runtime.stop();
    EXPECT_EQ(fixture.changes(),
              (std::vector<Strings>{{"schtasks.exe", "/Create", "/TN", "NorvelD", "/SC", "ONLOGON", "/TR",
                                     hidden_launch_text(fixture.launcher().string()), "/F"},
                                    {"powershell.exe", "-NoProfile", "-NonInteractive", "-Command",
                                     std::string(daemon_task_settings_script)}}))
        << "one repair per run, however many snapshots ask for it";
}

}  // namespace
}  // namespace norvel
