#include "app/settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
    EXPECT_EQ(empty.instance_folder, std::filesystem::path());
    EXPECT_FALSE(empty.developer_tools);
    EXPECT_EQ(empty.page_probe, std::filesystem::path());

    const Settings set = read_settings(environment({
        {"NORVEL_CONNECTOR_URL", "http://127.0.0.1:40123/"},
        {"NORVEL_START_VIEW", "Dashboard"},
        {"NORVEL_TRACE_REPLIES", "get_snapshot"},
        {"HOME", "/home/ada"},
        {"NORVEL_DEVTOOLS", "1"},
        {"NORVEL_PAGE_PROBE", "/tmp/probe.js"},
    }));
    EXPECT_EQ(set.connector_url, "http://127.0.0.1:40123");
    EXPECT_EQ(set.start_view, "dashboard");
    EXPECT_EQ(set.traced_replies, (std::set<std::string, std::less<>>{"get_snapshot"}));
    EXPECT_EQ(set.log_folder, std::filesystem::path("/home/ada/.local/state/norvel"));
    EXPECT_EQ(set.instance_folder, std::filesystem::path("/home/ada/.local/state/norvel/run"));
    EXPECT_TRUE(set.developer_tools);
    EXPECT_EQ(set.page_probe, std::filesystem::path("/tmp/probe.js"));
    // A relative probe path would depend on the working directory: it is not taken.
    EXPECT_EQ(read_settings(environment({{"NORVEL_PAGE_PROBE", "probe.js"}})).page_probe, std::filesystem::path());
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

TEST(settings, windows_and_temporary_folders) {
    EXPECT_EQ(windows_folder_for("D:\\Win", "E:\\Other"), "D:\\Win");
    EXPECT_EQ(windows_folder_for("", "E:\\Other"), "E:\\Other");
    EXPECT_EQ(windows_folder_for(std::nullopt, std::nullopt), "C:\\Windows");
    EXPECT_EQ(temp_folder_for("/var/tmp/ada"), std::filesystem::path("/var/tmp/ada"));
    EXPECT_EQ(temp_folder_for("relative"), std::filesystem::path("/tmp"));
    EXPECT_EQ(temp_folder_for(std::nullopt), std::filesystem::path("/tmp"));
}

TEST(settings, connector_release_hosts_and_digests) {
    const Settings defaults = read_settings(environment({}));
    EXPECT_EQ(defaults.connector_release.release_download_host, "github.com");
    EXPECT_EQ(defaults.connector_release.raw_file_host, "raw.githubusercontent.com");
    EXPECT_EQ(defaults.connector_release.python_download_host, "www.python.org");
    // The build's own digests: the CMake cache variables of this build (empty unless set).
    EXPECT_EQ(defaults.connector_release.archive_sha256, NORVEL_TEST_CONNECTORS_ARCHIVE_SHA256);
    EXPECT_EQ(defaults.connector_release.bootstrap_sha256, NORVEL_TEST_CONNECTOR_BOOTSTRAP_SHA256);
    EXPECT_EQ(defaults.connector_release.python_amd64_sha256, NORVEL_TEST_EMBEDDED_PYTHON_AMD64_SHA256);
    EXPECT_EQ(defaults.connector_release.python_arm64_sha256, NORVEL_TEST_EMBEDDED_PYTHON_ARM64_SHA256);

    const std::string digest(64, 'e');
    const Settings set = read_settings(environment({
        {"NORVEL_RAW_FILE_HOST", "127.0.0.1:8443"},
        {"NORVEL_PYTHON_DOWNLOAD_HOST", "bad host\"; calc"},
        {"NORVEL_CONNECTOR_BOOTSTRAP_DIGEST", digest},
        {"NORVEL_CONNECTORS_ARCHIVE_DIGEST", std::string(64, 'E')},
        {"NORVEL_EMBEDDED_PYTHON_AMD64_DIGEST", digest + "0"},
    }));
    EXPECT_EQ(set.connector_release.raw_file_host, "127.0.0.1:8443");
    EXPECT_EQ(set.connector_release.python_download_host, "www.python.org") << "a malformed host is not taken";
    EXPECT_EQ(set.connector_release.bootstrap_sha256, digest);
    EXPECT_EQ(set.connector_release.archive_sha256, "") << "upper case is not a digest here";
    EXPECT_EQ(set.connector_release.python_amd64_sha256, "") << "65 digits";
    EXPECT_EQ(set.connector_release.python_arm64_sha256, NORVEL_TEST_EMBEDDED_PYTHON_ARM64_SHA256)
        << "an unset variable keeps the build's digest";
    EXPECT_EQ(parse_download_host("example.org:", "x"), "x");
    EXPECT_EQ(parse_download_host("", "x"), "x");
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

TEST(settings, connector_endpoint_is_the_address_in_use) {
    EXPECT_EQ(connector_endpoint_text(parse_connector_url(std::nullopt)), "127.0.0.1:8765");
    EXPECT_EQ(connector_endpoint_text(parse_connector_url("http://127.0.0.1:40123/")), "127.0.0.1:40123");
    EXPECT_EQ(connector_endpoint_text("localhost:9000"), "localhost:9000") << "no scheme to take away";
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

// Replies that carry an account's e-mail, label or session never reach standard error.
TEST(settings, account_replies_are_never_traced) {
    for (const char* name : {"get_account_session", "sign_in_with_google", "refresh_auth_session", "sign_out_account",
                             "pro_api_request", "get_provider_connect_status", "start_provider_connect",
                             "get_device_identity", "telemetry_config", "send_telemetry_events", "sponsor_api"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(parse_reply_trace(name).empty());
        EXPECT_EQ(std::find(std::begin(traceable_commands), std::end(traceable_commands), name),
                  std::end(traceable_commands));
    }
}

TEST(settings, developer_switch_is_off_unless_asked_for) {
    struct Row {
        std::optional<std::string_view> value;
        bool on;
    };
    const Row rows[] = {
        {std::nullopt, false}, {"", false},   {"0", false},    {"false", false}, {"off", false}, {"2", false},
        {" 1", false},         {"1", true},   {"true", true},  {"TRUE", true},   {"yes", true},  {"On", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.value_or("<unset>"));
        EXPECT_EQ(parse_switch(row.value), row.on);
    }
}

TEST(settings, instance_folder_is_private_to_the_user) {
    struct Row {
        std::optional<std::string_view> runtime_dir;
        std::optional<std::string_view> state_home;
        std::optional<std::string_view> home;
        std::filesystem::path expected;
        const char* why;
    };
    const Row rows[] = {
        {"/run/user/1000", "/var/state", "/home/ada", "/run/user/1000/norvel", "the runtime folder first"},
        {std::nullopt, std::nullopt, "/home/ada", "/home/ada/.local/state/norvel/run", "else the home state folder"},
        {"", "/var/state", "/home/ada", "/var/state/norvel/run", "an empty runtime folder counts as unset"},
        {"run", std::nullopt, "/home/ada", "/home/ada/.local/state/norvel/run", "a relative one is ignored"},
        {std::nullopt, std::nullopt, std::nullopt, "", "nothing known: no folder, never /tmp"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(instance_folder_for(row.runtime_dir, row.state_home, row.home), row.expected);
    }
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

TEST(settings, user_folders_follow_the_environment) {
    using Path = std::optional<std::filesystem::path>;
    struct Row {
        std::map<std::string, std::string, std::less<>> variables;
        Path profile, local, roaming, downloads;
        const char* why;
    } rows[] = {
        {{{"HOME", "/home/ada"}}, "/home/ada", "/home/ada/.local/share", "/home/ada/.config", "/home/ada/.cache/norvel",
         "HOME alone"},
        {{{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", "/config"}, {"XDG_CACHE_HOME", "/cache"}},
         "/home/ada", "/data", "/config", "/cache/norvel", "the base directories"},
        {{{"HOME", "/home/ada"}, {"USERPROFILE", "/profile"}, {"LOCALAPPDATA", "/local"}, {"APPDATA", "/roaming"}},
         "/profile", "/local", "/roaming", "/home/ada/.cache/norvel", "the Windows names first"},
        {{{"LOCALAPPDATA", ""}, {"APPDATA", "relative"}, {"XDG_DATA_HOME", "data"}}, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, "empty and relative values count as unset"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const UserFolders folders = user_folders_for(environment(row.variables));
        EXPECT_EQ(read_settings(environment(row.variables)).profile_folder, row.profile);
        EXPECT_EQ(folders.local_app_data, row.local);
        EXPECT_EQ(folders.roaming_app_data, row.roaming);
        EXPECT_EQ(folders.private_downloads, row.downloads);
    }
}

TEST(settings, names_and_secrets_as_set) {
    const Settings unset = read_settings(environment({}));
    EXPECT_EQ(unset.google_client_secret, std::nullopt) << "no built-in secret";
    EXPECT_EQ(unset.telemetry_ingest_key, std::nullopt) << "no built-in key";
    EXPECT_EQ(unset.computer_name, std::nullopt);
    EXPECT_EQ(unset.services.account_api_host, "api.norvel.app");

    const Settings set = read_settings(environment({
        {"NORVEL_GOOGLE_OAUTH_CLIENT_SECRET", " \"s\" # note"},
        {"NORVEL_TELEMETRY_INGEST_KEY", "key"},
        {"HOSTNAME", "box"},
        {"USER", "ada"},
    }));
    EXPECT_EQ(set.google_client_secret, " \"s\" # note") << "kept as set; the feature cleans it";
    EXPECT_EQ(set.telemetry_ingest_key, "key");
    EXPECT_EQ(set.computer_name, "box");
    EXPECT_EQ(set.user_name, "ada");
    EXPECT_EQ(read_settings(environment({{"COMPUTERNAME", "PC"}, {"HOSTNAME", "box"}})).computer_name, "PC");
}

}  // namespace
}  // namespace norvel
