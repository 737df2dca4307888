/*
 * Checks the table that connects page commands to their handlers, first as a list and then by
 * calling through it. The list tests compare build_command_table with a map kept here and with the
 * JSON file of the browser tests, so adding or renaming a command means changing all three. The
 * call tests use TableFixture, which dispatches a name and JSON arguments through the table and
 * returns the single reply, holding either a value or an error as JSON text. Effects are then read
 * from the shared state, the fake shell or further commands.
 */
#include "assembly/assembly.hpp"

#include "app/router.hpp"
#include "platform/program_events.hpp"
#include "support/app_fixture.hpp"
#include "support/source_paths.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace norvel {
namespace {

using nlohmann::json;
using test::error_json;
using test::only_reply;

// Every page command of the finished program with its mode: 30 synchronous, 29 asynchronous.
const std::map<std::string, CommandMode, std::less<>>& all_commands() {
    using enum CommandMode;
    // Built once on the first call and kept for the whole run, so iterators from separate calls to
    // all_commands() belong to the same map and can be compared.
    static const std::map<std::string, CommandMode, std::less<>> commands{
        {"get_live_usage", async}, {"get_connector_health", async}, {"get_cli_versions", async},
        {"get_connector_endpoint", sync},
        {"quit_app", sync}, {"get_snapshot", sync}, {"get_system_metrics", sync}, {"take_pending_news_toast", sync},
        {"start_window_drag", sync}, {"set_window_mode", sync}, {"hide_window", sync}, {"set_mascot_style", sync},
        {"show_window", sync}, {"start_window_resize", sync}, {"open_overlay_provider", sync},
        {"is_window_visible", sync}, {"open_overlay_notification", sync}, {"set_popover_content_height", sync},
        {"place_page_sprites", sync},
        {"set_overlay", async}, {"hide_overlay", sync}, {"resize_overlay", sync}, {"place_overlay_cat", sync},
        {"finish_overlay_drag", sync},
        {"show_news_toast", async}, {"hide_news_toast", sync}, {"native_appearance", sync},
        {"set_native_theme", sync}, {"open_external_url", sync}, {"show_notification", sync},
        {"set_tray_preferences", sync},
        {"install_connector", async}, {"start_connector_daemon", sync}, {"reveal_connector_support_bundle", sync},
        {"run_connector_doctor", async}, {"create_connector_support_bundle", async},
        {"prepare_pro_connector_channel", async}, {"get_provider_config", async}, {"set_provider_enabled", async},
        {"set_providers_enabled", async}, {"choose_desktop_app", async}, {"set_desktop_app_path", async},
        {"start_provider_connect", async}, {"get_provider_connect_status", async},
        {"consume_codex_reset_credit", async}, {"get_launch_at_login", async}, {"set_launch_at_login", async},
        {"telemetry_config", sync}, {"get_account_session", sync}, {"sponsor_api", async}, {"fetch_discover", async},
        {"get_device_identity", async}, {"send_telemetry_events", async}, {"pro_api_request", async},
        {"sign_in_with_google", async}, {"refresh_auth_session", async}, {"sign_out_account", async},
        {"install_update", async}, {"fetch_update_manifest", async},
    };
    return commands;
}

TEST(command_table, registers_commands_by_their_names_and_modes) {
    // A map drops a repeated key silently, so a name entered twice above would go unnoticed
    // without this count. When a command is added, this number goes up by one, and so does the 30
    // below if the command is synchronous.
    ASSERT_EQ(all_commands().size(), 59u);
    std::size_t sync_count = 0;
    for (const auto& [name, mode] : all_commands()) sync_count += mode == CommandMode::sync ? 1 : 0;
    ASSERT_EQ(sync_count, 30u);

    // The program registers every one of them, each with its mode, and nothing else.
    const CommandTable table = build_command_table();
    EXPECT_EQ(table.names().size(), all_commands().size());
    for (const auto& name : table.names()) {
        SCOPED_TRACE(name);
        const auto known = all_commands().find(name);
        // Has to stop the test here, since the next check dereferences known.
        ASSERT_NE(known, all_commands().end()) << "not a page command";
        EXPECT_EQ(table.find(name)->mode, known->second);
    }
    // The loop above finds names that should not be there; this one names those that are absent,
    // which the size check alone would show only as a number.
    for (const auto& [name, mode] : all_commands()) EXPECT_NE(table.find(name), nullptr) << name << " is missing";
}

// The browser tests' stub bridge answers exactly the commands listed in
// ui/tests/browser/support/native-commands.json and rejects the rest as the real bridge does, a
// page's emit of the program's own events included. The list must name what the program
// registers and sends, no more and no less: a command or event added here without the list (or
// the other way round) fails this test.
TEST(command_table, matches_the_command_list_of_the_browser_tests) {
    const auto list_path = test::source_path("ui/tests/browser/support/native-commands.json");
    std::ifstream file(list_path);
    ASSERT_TRUE(file) << "cannot read " << list_path;
    const json list = json::parse(file);
    // Both sides of the comparisons below become sets, so order and repeats in the JSON file make
    // no difference.
    const auto names_of = [](const json& array) {
        std::set<std::string> names;
        for (const auto& name : array) names.insert(name.get<std::string>());
        return names;
    };
    const auto registered = [](const CommandTable& table) {
        const auto names = table.names();
        return std::set<std::string>(names.begin(), names.end());
    };
    // at() throws when a key is absent, so a list dropped from the file fails the test instead of
    // comparing as empty.
    EXPECT_EQ(names_of(list.at("commands")), registered(build_command_table()));
    EXPECT_EQ(names_of(list.at("eventPlugin")), registered(build_event_plugin_table()));
    EXPECT_EQ(names_of(list.at("programEvents")), std::set<std::string>(program_events.begin(), program_events.end()));
    std::set<std::string> granted;
    for (const auto& command : build_permission_table().allowed) granted.insert(command.name);
    EXPECT_EQ(names_of(list.at("granted")), granted);
}

// A fake app with its main window created and the shared state registered, ready for commands.
// Tests keep writing through state after it has been registered, and the commands see those writes
// because copies of SharedState share their cells.
struct TableFixture : test::AppFixture {
    const CommandTable table = build_command_table();
    SharedState state = build_initial_shared_state();

    explicit TableFixture(Settings settings = {}) : AppFixture(std::move(settings)) {
        create_main();
        app.register_state(state);
    }

    PageReply call(std::string command, json args = json::object()) {
        return only_reply(*dispatch(table, std::move(command), std::move(args)));
    }
};

TEST(command_table, shared_state_reads) {
    TableFixture fixture;
    EXPECT_EQ(fixture.call("get_snapshot").value_json, "null");
    EXPECT_EQ(fixture.call("get_system_metrics").value_json, "null");

    ConnectorSnapshot snapshot;
    snapshot.connector_version = "1.2.3";
    snapshot.source = "connector";
    snapshot.extra["stale"] = true;
    fixture.state.latest_snapshot->set(snapshot);
    // The expected text comes from write_connector_snapshot, so this checks that the command
    // returns the stored snapshot in that form, not the form itself. The metrics below are checked
    // the same way.
    std::string expected;
    write_connector_snapshot(snapshot, expected);
    EXPECT_EQ(fixture.call("get_snapshot").value_json, expected);

    SystemMetrics metrics;
    metrics.cpu_percent = 12.5;
    fixture.state.latest_metrics->set(metrics);
    std::string expected_metrics;
    write_system_metrics(metrics, expected_metrics);
    EXPECT_EQ(fixture.call("get_system_metrics").value_json, expected_metrics);

    // The id is stored as given: one that names no pet still gets the reply null and ends up in
    // pet_id.
    EXPECT_EQ(fixture.call("set_mascot_style", {{"style", "no-such-pet"}}).value_json, "null");
    EXPECT_EQ(fixture.state.pet_id->get(), "no-such-pet");
}

TEST(command_table, window_commands_read_their_arguments) {
    struct Row {
        const char* command;
        json args;
        bool ok;
        // The JSON value when ok is true; otherwise the bare error text, which the loop wraps with
        // error_json before comparing.
        const char* reply;
        const char* why;
    };
    const Row rows[] = {
        {"is_window_visible", json::object(), true, "false", "main starts hidden"},
        {"show_window", json::object(), false,
         "invalid args `view` for command `show_window`: command show_window missing required key view",
         "view is required"},
        {"set_window_mode", {{"view", "dashboard"}}, true, "null", "cssScale is optional"},
        {"open_overlay_notification", {{"destination", "dashboard"}}, true, "null", "provider is optional"},
        {"open_overlay_notification", {{"destination", "dashboard"}, {"provider", nullptr}}, true, "null",
         "provider null"},
        {"set_popover_content_height", {{"height", 500}}, true, "null", "an integer height is a number"},
        {"set_popover_content_height", {{"height", "500"}}, false,
         "invalid args `height` for command `set_popover_content_height`: invalid type: string \"500\", expected f64",
         "text height"},
        {"start_window_resize", json::object(), false,
         "invalid args `direction` for command `start_window_resize`: command start_window_resize missing required "
         "key direction",
         "direction is required"},
        {"hide_window", json::object(), true, "null", "hide"},
    };
    // One fixture serves all rows, so they run in order on the same window. The first needs main
    // still hidden from its creation, and hide_window comes last so that the visibility checked
    // after the loop is due to show_window.
    TableFixture fixture;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto reply = fixture.call(row.command, row.args);
        EXPECT_EQ(reply.ok, row.ok);
        EXPECT_EQ(reply.value_json, row.ok ? std::string(row.reply) : error_json(row.reply));
    }
    EXPECT_EQ(fixture.call("show_window", {{"view", "popover"}}).value_json, "null");
    EXPECT_EQ(fixture.call("is_window_visible").value_json, "true");
}

TEST(command_table, quit_app_replies_null_and_exits_with_zero) {
    TableFixture fixture;
    EXPECT_EQ(fixture.call("quit_app").value_json, "null");
    EXPECT_EQ(fixture.shell.exit_code(), 0);
}

TEST(command_table, start_window_drag_reports_the_shell_error) {
    TableFixture fixture;
    // The failure covers one call only: the first drag is refused with this text, and the same
    // command succeeds at the end of the test.
    fixture.shell.failures().fail_next("start_move_drag", "no mouse button is held on window main");
    const auto reply = fixture.call("start_window_drag");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value_json, error_json("no mouse button is held on window main"));
    EXPECT_TRUE(fixture.call("start_window_drag").ok);
}

// The usage commands reach the connector named by the settings.
TEST(command_table, usage_commands_ask_the_connector) {
    httplib::Server connector;
    connector.Get("/healthz", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok\n", "text/plain");
    });
    connector.Get("/v1/usage", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"providers":{"codex":{"tokens":5}}})", "application/json");
    });
    // The system picks a free port, so parallel runs do not collide. Binding comes before the
    // thread starts because the settings need the port number, and a failed bind then ends the
    // test while there is no thread to join.
    const int port = connector.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // listen_after_bind blocks until the server is stopped, so it needs a thread of its own.
    std::thread serving([&] { connector.listen_after_bind(); });
    Settings settings;
    settings.connector_url = "http://127.0.0.1:" + std::to_string(port);

    TableFixture fixture(settings);
    EXPECT_EQ(fixture.call("get_connector_health").value_json, "\"healthy\"");
    // This build carries no connector release digests, so no installer can run from it.
    EXPECT_EQ(fixture.call("get_connector_endpoint").value_json,
              R"({"endpoint":"127.0.0.1:)" + std::to_string(port) + R"(","installerAvailable":false})");
    EXPECT_EQ(fixture.call("get_live_usage").value_json, R"({"providers":{"codex":{"tokens":5}}})");

    // stop() makes the listening call return, which lets join() finish. The fixture keeps the same
    // URL, so the last health request finds no server there and must come back as an error.
    connector.stop();
    serving.join();
    const auto down = fixture.call("get_connector_health");
    EXPECT_FALSE(down.ok);
}

TEST(command_table, get_cli_versions_answers_one_row_per_cli) {
    TableFixture fixture;
    const auto reply = fixture.call("get_cli_versions");
    ASSERT_TRUE(reply.ok);
    const auto rows = json::parse(reply.value_json);
    ASSERT_TRUE(rows.is_array());
    EXPECT_EQ(rows.size(), 8u);
    // The order of the rows counts too: codex has to be the first.
    EXPECT_EQ(rows[0]["provider"], "codex");
}

}  // namespace
}  // namespace norvel
