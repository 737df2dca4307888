#include "app/settings.hpp"

#include <gtest/gtest.h>

#include <map>

namespace norvel {
namespace {

// An environment of the test's own; nothing reads the process's.
EnvironmentLookup environment(std::map<std::string, std::string, std::less<>> variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

TEST(settings, read_from_the_environment_once) {
    const Settings empty = read_settings(environment({}));
    EXPECT_EQ(empty.connector_url, "http://127.0.0.1:8765");
    EXPECT_EQ(empty.start_view, std::nullopt);
    EXPECT_TRUE(empty.traced_replies.empty());
    EXPECT_EQ(empty.log_folder, std::filesystem::path());

    const Settings set = read_settings(environment({
        {"NORVEL_CONNECTOR_URL", "http://127.0.0.1:40123/"},
        {"NORVEL_START_VIEW", "Dashboard"},
        {"NORVEL_TRACE_REPLIES", "get_snapshot"},
        {"HOME", "/home/ada"},
    }));
    EXPECT_EQ(set.connector_url, "http://127.0.0.1:40123");
    EXPECT_EQ(set.start_view, "dashboard");
    EXPECT_EQ(set.traced_replies, (std::set<std::string, std::less<>>{"get_snapshot"}));
    EXPECT_EQ(set.log_folder, std::filesystem::path("/home/ada/.local/state/norvel"));
}

TEST(settings, profile_folder_is_user_profile_else_home_never_relative) {
    struct Row {
        std::optional<std::string_view> user_profile;
        std::optional<std::string_view> home;
        std::optional<std::filesystem::path> expected;
    };
    const Row rows[] = {
        {"/home/ada", "/home/other", std::filesystem::path("/home/ada")},
        {std::nullopt, "/home/ada", std::filesystem::path("/home/ada")},
        {"", "/home/ada", std::filesystem::path("/home/ada")},
        {"relative", "/home/ada", std::filesystem::path("/home/ada")},
        {std::nullopt, "", std::nullopt},
        {std::nullopt, ".", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.user_profile.value_or("<unset>")) + " / " + std::string(row.home.value_or("<unset>")));
        EXPECT_EQ(profile_folder_for(row.user_profile, row.home), row.expected);
    }
    EXPECT_EQ(read_settings(environment({{"HOME", "/home/ada"}})).profile_folder, std::filesystem::path("/home/ada"));
}

TEST(settings, connector_url_defaults_to_loopback) {
    struct Row {
        std::optional<std::string_view> value;
        std::string expected;
    };
    const Row rows[] = {
        {std::nullopt, "http://127.0.0.1:8765"},
        {"", "http://127.0.0.1:8765"},
        {"http://127.0.0.1:40123", "http://127.0.0.1:40123"},
        {"http://127.0.0.1:40123/", "http://127.0.0.1:40123"},
        {"http://127.0.0.1:40123//", "http://127.0.0.1:40123"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.value_or("(unset)"));
        EXPECT_EQ(parse_connector_url(row.value), row.expected);
    }
}

TEST(settings, start_view_names) {
    struct Row {
        std::optional<std::string_view> value;
        std::optional<std::string> view;
    };
    const Row rows[] = {
        {std::nullopt, std::nullopt},  {"dashboard", "dashboard"}, {"Dashboard", "dashboard"},
        {"SETUP", "setup"},            {"popover", "popover"},     {"settings", "settings"},
        {" settings", std::nullopt},   {"settings ", std::nullopt}, {"", std::nullopt},
        {"overlay", std::nullopt},     {"whats-new", std::nullopt}, {"DASHBOARD\n", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.value_or("<unset>"));
        EXPECT_EQ(parse_start_view(row.value), row.view);
    }
}

TEST(settings, reply_trace_names_only_traceable_commands) {
    EXPECT_EQ(parse_reply_trace("get_snapshot,get_account_session,,is_window_visible,x"),
              (std::set<std::string, std::less<>>{"get_snapshot", "is_window_visible"}));
    EXPECT_TRUE(parse_reply_trace(std::nullopt).empty());
    EXPECT_TRUE(parse_reply_trace("").empty());
    EXPECT_TRUE(parse_reply_trace(" get_snapshot").empty()) << "names are compared whole";
}

TEST(settings, log_folder_follows_the_state_home) {
    struct Row {
        std::optional<std::string_view> state_home;
        std::optional<std::string_view> home;
        std::filesystem::path expected;
        const char* why;
    };
    const Row rows[] = {
        {"/var/state", "/home/ada", "/var/state/norvel", "XDG_STATE_HOME first"},
        {std::nullopt, "/home/ada", "/home/ada/.local/state/norvel", "else under HOME"},
        {"", "/home/ada", "/home/ada/.local/state/norvel", "an empty XDG_STATE_HOME counts as unset"},
        {"state", "/home/ada", "/home/ada/.local/state/norvel", "a relative XDG_STATE_HOME is ignored"},
        {std::nullopt, "relative", "", "a relative HOME gives no log folder"},
        {std::nullopt, std::nullopt, "", "nothing known: no log folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(log_folder_for(row.state_home, row.home), row.expected);
    }
}

TEST(settings, provider_folders_and_the_autostart_folder) {
    const Settings unset = read_settings(environment({}));
    EXPECT_EQ(unset.claude_config_dir, std::nullopt);
    EXPECT_EQ(unset.codex_home, std::nullopt);
    EXPECT_EQ(unset.program_files_folder, std::nullopt);
    EXPECT_EQ(unset.autostart_folder, std::filesystem::path());

    const Settings set = read_settings(environment({
        {"CLAUDE_CONFIG_DIR", "/cfg/claude"},
        {"CODEX_HOME", "relative/codex"},
        {"ProgramFiles", "C:\\Program Files"},
        {"HOME", "/home/ada"},
    }));
    EXPECT_EQ(set.claude_config_dir, std::filesystem::path("/cfg/claude"));
    EXPECT_EQ(set.codex_home, std::filesystem::path("relative/codex")) << "used as the CLI would use it";
    EXPECT_EQ(set.program_files_folder, "C:\\Program Files");
    EXPECT_EQ(set.autostart_folder, std::filesystem::path("/home/ada/.config/autostart"));

    struct Row {
        std::optional<std::string_view> config_home;
        std::optional<std::string_view> home;
        std::filesystem::path expected;
    };
    const Row rows[] = {
        {"/cfg", "/home/ada", "/cfg/autostart"},
        {"cfg", "/home/ada", "/home/ada/.config/autostart"},
        {std::nullopt, "home", ""},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.config_home.value_or("<unset>"));
        EXPECT_EQ(autostart_folder_for(row.config_home, row.home), row.expected);
    }
}

}  // namespace
}  // namespace norvel
