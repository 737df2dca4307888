/*
 * Checks reading and changing launch at login through three mechanisms: a Windows startup task, a
 * registry Run value and a desktop autostart entry. Each mechanism has a fixture that builds a
 * LaunchAtLogin over a fake or a temporary folder, and its tests go through the same two calls,
 * read_autostart_status for the state and set_autostart for a change. A read answers with a status
 * in which failures appear as "error", while a change answers with success or an error text. The
 * smaller tests cover detecting a launch by the startup task and quoting an Exec line, and the
 * last one drives the page commands from end to end.
 */
#include "connector/launch_at_login.hpp"

#include "common/reg_exe.hpp"
#include "connector/connector_settings_commands.hpp"
#include "platform/fake/fake_startup_tasks.hpp"
#include "platform/xdg_autostart.hpp"
#include "support/app_fixture.hpp"
#include "support/fake_connector.hpp"
#include "support/fake_exe.hpp"
#include "support/recording_tools.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace norvel {

// GoogleTest finds this by argument-dependent lookup, so it stands in norvel and outside the
// unnamed namespace. A missing message prints as "null", and `enabled` as 1 or 0.
void PrintTo(const LaunchAtLoginStatus& status, std::ostream* out) {
    *out << "{" << status.enabled << ", " << status.status << ", " << status.message.value_or("null") << "}";
}

namespace {

using Strings = std::vector<std::string>;
using test::read_text_file;

// Plain integers rather than an enum, so that a test can also hand the fake a number outside this
// list.
constexpr std::uint32_t disabled = 0, disabled_by_user = 1, enabled = 2, disabled_by_policy = 3, enabled_by_policy = 4;

// The expected statuses are shared between the tests. The messages of the three off states are
// also the error texts that set_autostart gives when enabling ends in that state.
const LaunchAtLoginStatus task_enabled{true, "enabled", "Enabled in Windows Settings > Apps > Startup"};
const LaunchAtLoginStatus task_disabled{false, "disabled", "Not enabled in Windows Settings > Apps > Startup"};
const LaunchAtLoginStatus task_off_by_user{false, "disabledByUser",
                                           "Turned off in Windows Settings > Apps > Startup; turn it on there"};
const LaunchAtLoginStatus task_off_by_policy{false, "disabledByPolicy", "Startup is disabled by an administrator policy"};

// `launch` keeps a pointer to `tasks` and its callback appends to `opened`, so both are declared
// before it and outlive it.
struct StartupTaskFixture : ::testing::Test {
    FakeStartupTasks tasks;
    // The URLs handed to the callback are collected here instead of being opened.
    Strings opened;
    LaunchAtLogin launch{LaunchMechanism::startup_task, &tasks,
                         [this](std::string_view url) { opened.emplace_back(url); }};
};

// Both enabled states give one status, so a task enabled by policy can't be told from one the user
// enabled. The number 7 is in no list and must read as disabled, not as an error.
TEST_F(StartupTaskFixture, each_state_reads_as_its_row) {
    struct Case {
        std::uint32_t state;
        LaunchAtLoginStatus status;
    } cases[] = {{enabled, task_enabled},       {enabled_by_policy, task_enabled},    {disabled, task_disabled},
                 {7, task_disabled},            {disabled_by_user, task_off_by_user}, {disabled_by_policy, task_off_by_policy}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        tasks.set_state(c.state);
        EXPECT_EQ(read_autostart_status(launch), c.status);
    }
    // The first call recorded shows the name under which the task is looked up.
    EXPECT_EQ(tasks.calls().front(), "get NorvelStartup");

    // A failed lookup is reported with the task's name in front of the system's text. The failure
    // has to be used up by this read, since the next one must get as far as the state.
    tasks.failures().fail_next("get", "Element not found. (os error 1168)");
    EXPECT_EQ(read_autostart_status(launch),
              (LaunchAtLoginStatus{false, "error", "StartupTask NorvelStartup unavailable: Element not found. (os error 1168)"}));
    // Here the lookup works and reading the state fails; that text comes through without a prefix.
    tasks.failures().fail_next("state", "Access is denied. (os error 5)");
    EXPECT_EQ(read_autostart_status(launch), (LaunchAtLoginStatus{false, "error", "Access is denied. (os error 5)"}));
    EXPECT_EQ(read_autostart_status(LaunchAtLogin{LaunchMechanism::startup_task}).status, "error") << "no tasks at all";
}

TEST_F(StartupTaskFixture, enabling_a_task_the_system_leaves_off_opens_its_settings) {
    // The plain case: a disabled task goes to enabled, and no settings page opens because the user
    // has nothing left to do.
    tasks.set_state(disabled);
    EXPECT_TRUE(set_autostart(launch, true).has_value());
    EXPECT_EQ(tasks.state(), enabled);
    EXPECT_TRUE(opened.empty());

    struct Case {
        std::uint32_t state;
        const char* error;
    } refused[] = {{disabled_by_user, "Turned off in Windows Settings > Apps > Startup; turn it on there"},
                   {disabled_by_policy, "Startup is disabled by an administrator policy"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.error);
        // `opened` grows over the whole test, so it is emptied for each case; the comparison below
        // then proves exactly one page per refusal.
        opened.clear();
        tasks.set_state(c.state);
        EXPECT_EQ(set_autostart(launch, true), std::unexpected(std::string(c.error)));
        EXPECT_EQ(opened, (Strings{"ms-settings:startupapps"}));
    }
    tasks.set_state(disabled);
    // The enable request itself goes through, but the task stays disabled. Success is judged by
    // the state that results, not by the call having returned.
    tasks.set_enable_result(disabled);
    EXPECT_EQ(set_autostart(launch, true), std::unexpected(std::string("Not enabled in Windows Settings > Apps > Startup")));
}

TEST_F(StartupTaskFixture, disabling_succeeds_whatever_state_follows) {
    // The system keeps the last word here: the task goes from one policy state to the other.
    // Turning it off still counts as done, although the same final state is an error when
    // enabling.
    tasks.set_state(enabled_by_policy);
    tasks.set_disable_result(disabled_by_policy);
    EXPECT_TRUE(set_autostart(launch, false).has_value());
    EXPECT_EQ(read_autostart_status(launch), task_off_by_policy);
    // Only a failure of the disable call itself makes turning off fail, and even then no settings
    // page opens.
    tasks.failures().fail_next("disable", "Access is denied. (os error 5)");
    EXPECT_EQ(set_autostart(launch, false), std::unexpected(std::string("Access is denied. (os error 5)")));
    EXPECT_TRUE(opened.empty());
}

// Three things must hold together: running from a package, having tasks to ask, and an activation
// kind that matches. Each check that expects false breaks one of them.
TEST(startup_task_launch, only_the_start_up_task_activation_of_a_package_counts) {
    FakeStartupTasks tasks;
    tasks.set_activation_kind(startup_task_activation_kind);
    EXPECT_TRUE(launched_by_startup_task(true, &tasks));
    EXPECT_FALSE(launched_by_startup_task(false, &tasks)) << "outside a package";
    EXPECT_FALSE(launched_by_startup_task(true, nullptr));
    tasks.set_activation_kind(0);
    EXPECT_FALSE(launched_by_startup_task(true, &tasks)) << "a normal launch";
    // The matching kind is put back first, so that the failing call is the only reason left for a
    // false answer.
    tasks.set_activation_kind(startup_task_activation_kind);
    tasks.failures().fail_next("activation_kind", "Catastrophic failure");
    EXPECT_FALSE(launched_by_startup_task(true, &tasks));
}

// The Run value through a fake reg.exe that records its calls; `present` says whether the value
// is there.
struct RunValueFixture : ::testing::Test {
    // The order of these members matters: the tools live in a folder inside `dir`, and PATH is
    // then pointed at that folder.
    test::TempDir dir;
    test::RecordingTools tools{dir.path() / "bin"};
    test::PathOverride path{tools.folder(), true};
    LaunchAtLogin launch{LaunchMechanism::run_value};
    const std::string key{hkcu_run_key};

    RunValueFixture() {
        // A fixed path makes the written data predictable, and the blank in it shows whether the
        // path gets quoted.
        launch.executable_path = []() -> std::expected<std::string, std::string> { return "/opt/Nor Vel/norvel"; };
        set_present(false);
    }

    // Replaces the script, so a test can change the answer halfway. Only "query" is answered
    // specially: for "add" or "delete" the condition is false and the script ends with 0, which
    // makes those calls succeed in both variants.
    void set_present(bool present) {
        tools.add("reg.exe", present ? R"(if [ "$1" = query ]; then echo '    Norvel    REG_SZ    "/elsewhere" --x'; fi)"
                                     : R"(if [ "$1" = query ]; then echo 'ERROR: unable to find the value.' >&2; exit 1; fi)");
    }
};

TEST_F(RunValueFixture, reads_the_value_by_its_presence) {
    EXPECT_EQ(read_autostart_status(launch), (LaunchAtLoginStatus{false, "disabled", "Not registered in HKCU startup apps"}));
    set_present(true);
    EXPECT_EQ(read_autostart_status(launch), (LaunchAtLoginStatus{true, "enabled", "Registered in HKCU startup apps"}))
        << "any data counts, even a path elsewhere";
    // The last call is looked at because both reads above have run a query.
    EXPECT_EQ(tools.calls_of("reg.exe").back(), (Strings{"query", key, "/v", "Norvel"}));

    // With the tool gone nothing can be started. That must read as an error, unlike a query that
    // runs and exits with 1, which means the value is absent.
    std::filesystem::remove(tools.folder() / "reg.exe");
    EXPECT_EQ(read_autostart_status(launch),
              (LaunchAtLoginStatus{false, "error", "No such file or directory (os error 2)"}));
}

TEST_F(RunValueFixture, enabling_writes_the_quoted_path_with_autostart) {
    ASSERT_TRUE(set_autostart(launch, true).has_value());
    // Comparing the whole list also proves that no query comes before the add. The data is a
    // single argument with its quotes inside it: they enclose the path only, and the flag follows
    // outside them. With /f, reg.exe overwrites an existing value without asking.
    EXPECT_EQ(tools.calls_of("reg.exe"),
              (std::vector<Strings>{{"add", key, "/v", "Norvel", "/t", "REG_SZ", "/d", "\"/opt/Nor Vel/norvel\" --autostart", "/f"}}));

    // What the tool prints to stderr becomes the error text, after the name of the step. When it
    // prints nothing, as in the next script, a fixed phrase takes its place.
    tools.add("reg.exe", "echo 'ERROR: Access is denied.' >&2; exit 1");
    EXPECT_EQ(set_autostart(launch, true), std::unexpected(std::string("reg add: ERROR: Access is denied.")));
    tools.add("reg.exe", "exit 1");
    EXPECT_EQ(set_autostart(launch, true), std::unexpected(std::string("reg add failed")));

    // When the program's own path can't be found, that error is handed on unchanged.
    launch.executable_path = []() -> std::expected<std::string, std::string> {
        return std::unexpected(std::string("No such file or directory (os error 2)"));
    };
    EXPECT_EQ(set_autostart(launch, true), std::unexpected(std::string("No such file or directory (os error 2)")));
}

TEST_F(RunValueFixture, disabling_deletes_only_a_value_that_is_there) {
    // The fixture starts without the value, so the query alone settles it and turning off is
    // already done.
    ASSERT_TRUE(set_autostart(launch, false).has_value());
    EXPECT_EQ(tools.calls_of("reg.exe"), (std::vector<Strings>{{"query", key, "/v", "Norvel"}})) << "no delete";

    // Drops the query recorded above, so that the comparison below sees the calls of one run only.
    tools.clear();
    set_present(true);
    ASSERT_TRUE(set_autostart(launch, false).has_value());
    EXPECT_EQ(tools.calls_of("reg.exe"),
              (std::vector<Strings>{{"query", key, "/v", "Norvel"}, {"delete", key, "/v", "Norvel", "/f"}}));

    // The query prints nothing under this script but exits with 0, and the delete is still
    // expected to follow: the exit status decides whether the value is there, not the output.
    tools.add("reg.exe", R"(if [ "$1" = delete ]; then echo 'ERROR: denied' >&2; exit 1; fi)");
    EXPECT_EQ(set_autostart(launch, false), std::unexpected(std::string("reg delete: ERROR: denied")));
}

TEST(desktop_entry_exec, quotes_by_the_desktop_entry_rules) {
    struct Case {
        Strings argv;
        std::string exec;
        const char* why;
    };
    // The expected texts are raw strings and show the bytes as they stand in the file. Two layers
    // of escaping apply: inside quotes a dollar sign becomes \$, and the string escape then
    // doubles the backslash to \\$. A single backslash goes to two and then four. A percent sign
    // is doubled but does not call for quotes by itself.
    const Case cases[] = {
        {{"/usr/bin/norvel", "--autostart"}, "/usr/bin/norvel --autostart", "nothing to quote"},
        {{"/opt/Nor Vel/norvel", "--autostart"}, R"("/opt/Nor Vel/norvel" --autostart)", "a blank"},
        {{"/opt/a\"b$c`d/norvel"}, R"("/opt/a\\"b\\$c\\`d/norvel")", "quote, dollar and backtick escaped, then the string escape"},
        {{"/opt/a\\b/norvel"}, R"("/opt/a\\\\b/norvel")", "a backslash takes four"},
        {{"/opt/100%/norvel"}, "/opt/100%%/norvel", "a percent sign doubled"},
        {{"/opt/it's/norvel"}, R"("/opt/it's/norvel")", "a single quote is reserved"},
        {{"/opt/a\nb"}, R"("/opt/a\nb")", "a line feed"},
        {{""}, R"("")", "an empty argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(desktop_entry_exec(c.argv), c.exec);
    }
    // A control character such as 0x01 is refused with the argument named in the error, whereas
    // the line feed above has an escape and is accepted.
    EXPECT_EQ(desktop_entry_exec(Strings{"/opt/a\x01"}), std::unexpected(std::string("cannot write /opt/a\x01 in a desktop entry")));
    EXPECT_FALSE(desktop_entry_exec(Strings{"/opt/\xFF"}).has_value()) << "not UTF-8";
}

// The desktop's autostart entry in a folder of the test's own.
struct AutostartFixture : ::testing::Test {
    test::TempDir dir;
    LaunchAtLogin launch;
    std::filesystem::path entry;

    // The folder is only named here, not created, so the first read meets a missing folder and
    // enabling has to create it.
    AutostartFixture() {
        launch.mechanism = LaunchMechanism::autostart_entry;
        launch.autostart_folder = dir.path() / "config" / "autostart";
        launch.executable_path = []() -> std::expected<std::string, std::string> { return "/opt/Nor Vel/norvel"; };
        entry = launch.autostart_folder / "norvel.desktop";
    }
};

// As with the startup task, the message of the switched-off status is also the error text when
// enabling is refused.
const LaunchAtLoginStatus entry_enabled{true, "enabled", "Registered in the desktop's startup applications"};
const LaunchAtLoginStatus entry_disabled{false, "disabled", "Not registered in the desktop's startup applications"};
const LaunchAtLoginStatus entry_off{false, "disabledByUser",
                                   "Turned off in the desktop's startup applications; turn it on there"};

TEST_F(AutostartFixture, enabling_writes_an_entry_that_starts_hidden) {
    EXPECT_EQ(read_autostart_status(launch), entry_disabled);
    ASSERT_TRUE(set_autostart(launch, true).has_value());
    // The whole file is compared, so a change to any key, to their order or to the final line feed
    // shows up here.
    EXPECT_EQ(read_text_file(entry), "[Desktop Entry]\nType=Application\nName=Nor Vel\nExec=\"/opt/Nor Vel/norvel\" "
                                     "--autostart\nTerminal=false\n");
    EXPECT_EQ(read_autostart_status(launch), entry_enabled);
    ASSERT_TRUE(set_autostart(launch, true).has_value()) << "again: the entry is written anew";

    ASSERT_TRUE(set_autostart(launch, false).has_value());
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_TRUE(set_autostart(launch, false).has_value()) << "nothing to remove";
    // The folder itself stays, and counting its items would also reveal a temporary file left
    // behind by writing.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(launch.autostart_folder), {}), 0) << "no leftovers";
}

TEST_F(AutostartFixture, an_entry_the_user_switched_off_stays_off) {
    struct Case {
        const char* content;
        LaunchAtLoginStatus status;
        const char* why;
    } cases[] = {
        {"[Desktop Entry]\nExec=norvel\nHidden=true\n", entry_off, "hidden"},
        {"[Desktop Entry]\r\nExec=norvel\r\nX-GNOME-Autostart-enabled = false\r\n", entry_off, "GNOME's switch, CR LF"},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\nHidden=false\n", entry_enabled, "switched on"},
        {"[Desktop Entry]\nExec=norvel\n[Desktop Action x]\nHidden=true\n", entry_enabled, "another group's key"},
        {"[Desktop Entry]\n#Hidden=true\n", entry_enabled, "a comment"},
        {"", entry_enabled, "any entry of that name counts"},
    };
    // The cases fix how the switches are read: only keys in the [Desktop Entry] group count, a
    // line starting with # does not, and blanks around the equals sign and CR LF line ends are
    // tolerated. Without a switch that says off, the entry counts as enabled, even when it is
    // empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        dir.write_file("config/autostart/norvel.desktop", c.content);
        EXPECT_EQ(read_autostart_status(launch), c.status);
        // A switched-off entry is kept when turning off as well. If it were deleted, the state
        // would read as plain disabled, and the next enabling would undo the user's choice.
        if (!c.status.enabled) {
            EXPECT_EQ(set_autostart(launch, true), std::unexpected(*entry_off.message));
            EXPECT_TRUE(set_autostart(launch, false).has_value());
            EXPECT_EQ(read_text_file(entry), c.content) << "the user's entry is left as it is";
        }
    }
}

TEST_F(AutostartFixture, an_unreadable_entry_is_an_error) {
    // A folder in place of the file makes reading fail without relying on permissions, which would
    // not stop a test run as root.
    std::filesystem::create_directories(entry);
    EXPECT_EQ(read_autostart_status(launch).status, "error");
    EXPECT_FALSE(set_autostart(launch, true).has_value());
    EXPECT_TRUE(std::filesystem::is_directory(entry));

    // An empty folder path means that no place for the entry is known. This is reported as an
    // error and not as disabled.
    launch.autostart_folder.clear();
    EXPECT_EQ(read_autostart_status(launch),
              (LaunchAtLoginStatus{false, "error", "no autostart folder: neither XDG_CONFIG_HOME nor HOME is set"}));
}

TEST(launch_at_login_commands, answer_the_page) {
    test::TempDir dir;
    Settings settings;
    // Keeps the commands away from the autostart folder of whoever runs the test.
    settings.autostart_folder = dir.path() / "autostart";
    test::AppFixture fixture(settings);
    CommandTable table;
    add_launch_at_login_commands(table);

    const auto before = test::only_reply(*fixture.dispatch(table, "get_launch_at_login", nlohmann::json::object()));
    // The reply is compared as text, so the order of its members counts too. The set command
    // answers with the new status in this same shape, which saves the page a second request.
    EXPECT_EQ(before.value_json,
              R"({"enabled":false,"status":"disabled","message":"Not registered in the desktop's startup applications"})");
    const auto set = test::only_reply(*fixture.dispatch(table, "set_launch_at_login", nlohmann::json{{"enabled", true}}));
    ASSERT_TRUE(set.ok) << set.value_json;
    EXPECT_EQ(set.value_json,
              R"({"enabled":true,"status":"enabled","message":"Registered in the desktop's startup applications"})");
    const std::string content = read_text_file(dir.path() / "autostart" / "norvel.desktop");
    // The program path is not replaced in this test, so only the flag at the end of the Exec line
    // is checked.
    EXPECT_NE(content.find(" --autostart\n"), std::string::npos) << content;
    const auto off = test::only_reply(*fixture.dispatch(table, "set_launch_at_login", nlohmann::json{{"enabled", false}}));
    EXPECT_EQ(nlohmann::json::parse(off.value_json)["status"], "disabled");
}

}  // namespace
}  // namespace norvel
