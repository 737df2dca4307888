/*
 * Pins down how the connector daemon is launched at Windows logon: the command texts, how an
 * existing launch is recognised, and which tool calls move, create or start one. Text functions
 * run over tables of inputs. Tests that need the fake registry and task tools describe the machine
 * in a WindowsToolsFixture, call write_tools(), run the function, then compare the recorded calls
 * and the launcher file with what they expect. Expected calls are built from the same text
 * functions and constants that the first tests compare with literals, so a changed text shows up
 * there.
 */
#include "connector/daemon_launch.hpp"

#include "common/reg_exe.hpp"
#include "common/tcp_probe.hpp"
#include "connector/connector_paths.hpp"
#include "support/fake_connector.hpp"
#include "windows_tools_fixture.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using test::Strings;
using test::WindowsToolsFixture;
using test::wait_until;

// UTF-16LE of ASCII text, for expected launcher bytes.
std::string utf16(std::string_view ascii) {
    // Puts the low byte first: 'S' (0x53) becomes 53 00. The fixed zero high byte is right for
    // ASCII alone; a multi-byte UTF-8 character would be widened byte by byte into wrong code
    // units.
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The call expected right after a task was created successfully. The script is taken from the
// shared constant, so these tests check when it is run and not what it says.
const Strings settings_call{"powershell.exe", "-NoProfile", "-NonInteractive", "-Command",
                            std::string(daemon_task_settings_script)};

// The command is a single argument after /TR, with its inner quotes and spaces kept. /F replaces a
// task of the same name, so one call form covers both the first creation and the change of an
// existing task to another form.
Strings create_call(const std::string& command) {
    return {"schtasks.exe", "/Create", "/TN", "NorvelD", "/SC", "ONLOGON", "/TR", command, "/F"};
}

// REG_EXPAND_SZ matters because the Run values contain %USERPROFILE%; stored as plain REG_SZ the
// variable would not be expanded at logon. /f overwrites an existing value without asking.
Strings run_value_call(std::string_view value) {
    return {"reg.exe", "add", std::string(hkcu_run_key), "/v", "NorvelD", "/t", "REG_EXPAND_SZ", "/d", std::string(value),
            "/f"};
}

// ---- Texts ---------------------------------------------------------------------------------------

TEST(daemon_launcher, is_utf16_with_bom_and_crlf_lines) {
    const std::string bytes = daemon_launcher_bytes("C:\\Users\\Ada\\.local\\bin\\norvel.cmd");
    // VBScript writes a quote inside a string as two quotes, so the argument of Run is the quoted
    // shim path followed by daemon. The 0 hides the window; True waits for the command, and its
    // exit code is handed on through WScript.Quit.
    EXPECT_EQ(bytes, "\xFF\xFE" + utf16("Set shell = CreateObject(\"WScript.Shell\")\r\n"
                                        "WScript.Quit shell.Run(\"\"\"C:\\Users\\Ada\\.local\\bin\\norvel.cmd\"\" daemon\", "
                                        "0, True)\r\n"));
    // A name outside the basic plane takes a surrogate pair; invalid bytes become U+FFFD.
    const std::string other = daemon_launcher_bytes("C:\\\xF0\x9F\x90\xB1\xFF");
    // F0 9F 90 B1 is U+1F431. Less 0x10000 that is 0xF431: the upper ten bits 0x3D give D83D, the
    // lower ten 0x31 give DC31, each stored low byte first.
    EXPECT_NE(other.find(std::string("\x3D\xD8\x31\xDC", 4)), std::string::npos);
    // A lone FF byte cannot occur in valid UTF-8, so its replacement U+FFFD is expected as FD FF.
    EXPECT_NE(other.find(std::string("\xFD\xFF", 2)), std::string::npos);
}

// The tests further down build their expected calls from these functions and constants, so the
// literals here fix the real text. cmd.exe strips the outermost quotes after /c, which leaves the
// quoted shim path and daemon. The task forms hold absolute paths, while the Run values hold
// %USERPROFILE%.
TEST(daemon_launch, command_texts) {
    EXPECT_EQ(console_launch_text("C:\\Users\\Ada\\.local\\bin\\norvel.cmd"),
              "cmd.exe /d /c \"\"C:\\Users\\Ada\\.local\\bin\\norvel.cmd\" daemon\"");
    EXPECT_EQ(hidden_launch_text("C:\\Users\\Ada\\.norvel\\NorvelD.vbs"),
              "wscript.exe //B //NoLogo \"C:\\Users\\Ada\\.norvel\\NorvelD.vbs\"");
    EXPECT_EQ(console_run_value, "cmd.exe /d /c \"\"%USERPROFILE%\\.local\\bin\\norvel.cmd\" daemon\"");
    EXPECT_EQ(hidden_run_value, "wscript.exe //B //NoLogo \"%USERPROFILE%\\.norvel\\NorvelD.vbs\"");
}

TEST(daemon_launch, classifies_tasks_and_run_values) {
    struct Row {
        std::string text;
        LaunchFound task;
        LaunchFound run_value;
        const char* why;
    };
    // Each text goes through both classifiers, since they read different shapes. A console task is
    // recognised by its Command and Arguments elements, a console Run value by a plain text that
    // starts with cmd, so what is console for one is other for the other. The hidden launcher is
    // recognised by both, with either kind of slash and with no XML around it.
    const Row rows[] = {
        {WindowsToolsFixture::console_task("C:\\Users\\Ada\\.local\\bin\\norvel.cmd"), LaunchFound::console,
         LaunchFound::other, "the console task definition"},
        {"<Command>CMD</Command><Arguments>/d /c \"\"x\\NORVEL.cmd\" DAEMON\"</Arguments>", LaunchFound::console,
         LaunchFound::other, "letter case ignored, bare cmd"},
        {"<Command>powershell.exe</Command><Arguments>norvel daemon</Arguments>", LaunchFound::other,
         LaunchFound::other, "another command"},
        {WindowsToolsFixture::hidden_task("C:\\Users\\Ada\\.norvel\\NorvelD.vbs"), LaunchFound::hidden,
         LaunchFound::hidden, "the hidden launcher, backslashes"},
        {"wscript.exe //B //NoLogo \"/home/ada/.norvel/NorvelD.vbs\"", LaunchFound::hidden, LaunchFound::hidden,
         "the hidden launcher, slashes"},
        {std::string(console_run_value), LaunchFound::other, LaunchFound::console, "the console Run value"},
        {"\"C:\\Windows\\System32\\cmd.exe\" /d /c \"\"%USERPROFILE%\\.local\\bin\\norvel.cmd\" daemon\"",
         LaunchFound::other, LaunchFound::console, "cmd.exe by its full path in quotes"},
        {"\"\"cmd /c norvel daemon", LaunchFound::other, LaunchFound::console, "leading quotes skipped"},
        {"cmd.exe /c norvel", LaunchFound::other, LaunchFound::other, "no daemon"},
        {"start norvel daemon", LaunchFound::other, LaunchFound::other, "not cmd"},
        {"", LaunchFound::other, LaunchFound::other, "nothing"},
    };
    for (const auto& row : rows) {
        // Names the row in a failure message; without it a failed expectation in the loop would
        // not tell which case broke.
        SCOPED_TRACE(row.why);
        EXPECT_EQ(classify_daemon_task(row.text), row.task);
        EXPECT_EQ(classify_daemon_run_value(row.text), row.run_value);
    }
}

TEST(daemon_launch, finds_the_shim_a_console_task_names) {
    struct Row {
        std::string xml;
        std::optional<std::string> shim;
    };
    // The path is what stands between the doubled quote and the quote before daemon, inside the
    // Arguments element, with outer blanks trimmed but inner ones kept: `""  D:\x y\norvel.cmd  "
    // daemon"` gives `D:\x y\norvel.cmd`. A single opening quote, a path after the closing tag, an
    // empty path or a missing element give nothing. Whether the path can be used is decided later,
    // in ensure_daemon_logon_launch.
    const Row rows[] = {
        {WindowsToolsFixture::console_task("D:\\tools\\norvel.cmd"), "D:\\tools\\norvel.cmd"},
        {"<Arguments>/d /c \"\"  D:\\x y\\norvel.cmd  \" daemon\"</Arguments>", "D:\\x y\\norvel.cmd"},
        {"<Arguments>/d /c \"D:\\norvel.cmd\" daemon</Arguments>", std::nullopt},
        {"<Arguments>/d</Arguments> \"\"D:\\norvel.cmd\"", std::nullopt},
        {"<Arguments>/d /c \"\"\" daemon\"</Arguments>", std::nullopt},
        {"no arguments", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.xml);
        EXPECT_EQ(task_shim_candidate(row.xml), row.shim);
    }
}

TEST(daemon_launch, script_host_switch_values) {
    struct Row {
        const char* type;
        const char* data;
        bool off;
    };
    // The registry type decides how the data is read. A number must be 0x followed by hex digits
    // that come to zero, so 0x00000000 and even 0x+0 are off, while 0, 0x and 0x0g are not. A text
    // must be exactly 0, so 0x0 or a leading blank does not count. Data that cannot be read
    // therefore leaves the script host on.
    const Row rows[] = {
        {"REG_DWORD", "0x0", true},     {"REG_DWORD", "0x00000000", true}, {"REG_QWORD", "0x+0", true},
        {"REG_DWORD", "0x1", false},    {"REG_DWORD", "0", false},         {"REG_DWORD", "0x", false},
        {"REG_DWORD", "0x0g", false},   {"REG_SZ", "0", true},             {"REG_SZ", "1", false},
        {"REG_SZ", "0x0", false},       {"REG_SZ", " 0", false},           {"REG_EXPAND_SZ", "0", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " " + row.data);
        EXPECT_EQ(script_host_switched_off(row.type, row.data), row.off);
    }
}

TEST(daemon_launch, refuses_paths_that_could_leave_their_quotes) {
    // Blanks, parentheses, slashes and UTF-8 letters must pass, since ordinary install and profile
    // folders contain them and quotes are enough to hold them together.
    for (const char* safe : {"C:\\Users\\Ada\\.local\\bin\\norvel.cmd", "/home/ada/.local/bin/norvel.cmd",
                             "C:\\Program Files (x86)\\norvel.cmd", "C:\\Users\\J\xC3\xBCrgen\\norvel.cmd"}) {
        EXPECT_TRUE(is_safe_launch_path(safe)) << safe;
    }
    // A quote in the path would end the quoted part, and % is expanded by cmd.exe even between
    // quotes, so quoting alone cannot hold these. Control characters such as newline and 0x7F are
    // refused too, as is the empty path.
    for (const char* unsafe : {"C:\\a\" & calc & \"\\norvel.cmd", "C:\\a&b\\norvel.cmd", "C:\\a|b\\norvel.cmd",
                               "C:\\%TEMP%\\norvel.cmd", "C:\\a^b\\norvel.cmd", "C:\\a!b!\\norvel.cmd",
                               "C:\\a<b\\norvel.cmd", "C:\\a\nb\\norvel.cmd", "C:\\a\x7f\\norvel.cmd", ""}) {
        EXPECT_FALSE(is_safe_launch_path(unsafe)) << unsafe;
    }
}

TEST(daemon_launch, connector_endpoint_from_the_base_url) {
    struct Row {
        const char* url;
        ConnectorEndpoint endpoint;
    };
    const Row rows[] = {
        {"http://127.0.0.1:8765", {"127.0.0.1", 8765}},
        {"http://127.0.0.1:40123/", {"127.0.0.1", 40123}},
        {"http://localhost:9000", {"127.0.0.1", 9000}},
        {"http://[::1]:9001/v1", {"::1", 9001}},
        {"http://example.com:8765", {"127.0.0.1", 8765}},
        {"http://127.0.0.1", {"127.0.0.1", 80}},
        {"http://127.0.0.1:99999", {"127.0.0.1", 80}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        const auto endpoint = connector_endpoint(row.url);
        EXPECT_EQ(endpoint.address, row.endpoint.address);
        EXPECT_EQ(endpoint.port, row.endpoint.port);
    }
}

// ---- Windows Script Host ---------------------------------------------------------------------------

TEST(script_host_enabled, needs_wscript_and_no_switch_that_turns_it_off) {
    struct Row {
        bool wscript;
        // Holds the type and data of the Enabled value as the fake query reports them; none means
        // that this hive has no such value.
        std::optional<std::string> hklm;
        std::optional<std::string> hkcu;
        bool enabled;
        const char* why;
    };
    // The host counts as usable when wscript.exe is found and neither hive switches it off. An off
    // in one hive is not undone by an on in the other, and a missing switch is the same as on.
    const Row rows[] = {
        {true, std::nullopt, std::nullopt, true, "no switches"},
        {false, std::nullopt, std::nullopt, false, "no wscript.exe"},
        {true, "REG_DWORD    0x0", "REG_DWORD    0x1", false, "HKLM off wins over HKCU on"},
        {true, "REG_DWORD    0x1", "REG_DWORD    0x0", false, "HKCU off"},
        {true, "REG_DWORD    0x1", "REG_SZ    1", true, "both on"},
        {true, std::nullopt, "REG_SZ    0", false, "a text 0 is off"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        WindowsToolsFixture fixture;
        fixture.wscript_on_path = row.wscript;
        fixture.hklm_enabled = row.hklm;
        fixture.hkcu_enabled = row.hkcu;
        fixture.write_tools();
        EXPECT_EQ(script_host_enabled(fixture.settings.windows_folder), row.enabled);
        // The calls are checked just for the enabled rows, because a yes requires that both hives
        // were asked. A no may be settled earlier, so the number of queries is left open there.
        if (row.enabled) {
            const auto queries = fixture.tools.calls_of("reg.exe");
            ASSERT_EQ(queries.size(), 2u);
            EXPECT_EQ(queries[0], (Strings{"query", "HKLM\\Software\\Microsoft\\Windows Script Host\\Settings", "/v",
                                           "Enabled"}));
            EXPECT_EQ(queries[1], (Strings{"query", "HKCU\\Software\\Microsoft\\Windows Script Host\\Settings", "/v",
                                           "Enabled"}));
        }
    }
}

TEST(script_host_enabled, finds_wscript_in_the_system_folder) {
    WindowsToolsFixture fixture;
    // With wscript.exe absent from PATH, the System32 folder below the given Windows folder is
    // what remains. Adding the file is the one change between the first two checks, so it alone
    // turns the answer from false to true.
    fixture.wscript_on_path = false;
    fixture.write_tools();
    const auto windows = fixture.dir.path() / "Windows";
    EXPECT_FALSE(script_host_enabled(windows.string()));
    fixture.dir.write_file("Windows/System32/wscript.exe", "MZ");
    EXPECT_TRUE(script_host_enabled(windows.string()));
    EXPECT_FALSE(script_host_enabled("Windows")) << "a relative system folder is never read";
}

// ---- ensure_daemon_logon_launch ------------------------------------------------------------------

enum class Found { none, console_task, hidden_task, console_value, hidden_value };

// The wanted form is hidden when the script host is usable and console when it is not. A launch
// already in that form is left as it is, apart from a missing launcher file, and where no launch
// exists none is made; creating one is the job of repair_daemon_logon_launch.
TEST(ensure_daemon_logon_launch, moves_an_existing_launch_to_the_wanted_form) {
    struct Row {
        Found found;
        bool script_host;
        bool launcher_before;
        // What is expected, with {shim} and {launcher} standing for the absolute paths.
        std::vector<std::vector<std::string>> changes;
        bool launcher_after;
        const char* why;
    };
    // A change starts with its kind, followed by the command or value text where it has one:
    // create is a schtasks call, settings the PowerShell call after it, value a reg.exe call. Run
    // value rows have no settings step, since that step belongs to the scheduled task.
    const Row rows[] = {
        {Found::console_task, true, false,
         {{"create", "wscript.exe //B //NoLogo \"{launcher}\""}, {"settings"}}, true,
         "console task, host usable: launcher written, task re-created hidden"},
        {Found::console_task, false, false, {}, false, "console task, no host: nothing"},
        {Found::hidden_task, true, false, {}, true, "hidden task, host usable: missing launcher written"},
        {Found::hidden_task, true, true, {}, true, "hidden task, host usable: launcher kept"},
        {Found::hidden_task, false, false, {{"create", "cmd.exe /d /c \"\"{shim}\" daemon\""}, {"settings"}}, false,
         "hidden task, no host: task re-created in the console form"},
        {Found::console_value, true, false, {{"value", std::string(hidden_run_value)}}, true,
         "console value, host usable: launcher written, value rewritten hidden"},
        {Found::console_value, false, false, {}, false, "console value, no host: nothing"},
        {Found::hidden_value, true, false, {}, true, "hidden value, host usable: missing launcher written"},
        {Found::hidden_value, false, false, {{"value", std::string(console_run_value)}}, false,
         "hidden value, no host: value rewritten in the console form"},
        {Found::none, true, false, {}, false, "nothing there: nothing created"},
        {Found::none, false, false, {}, false, "nothing there, no host: nothing created"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        WindowsToolsFixture fixture;
        fixture.create_shim();
        const std::string shim = fixture.shim().string();
        const std::string launcher = fixture.launcher().string();
        // The odd content tells a launcher left alone from one written again; with the real bytes
        // both would look the same.
        if (row.launcher_before) fixture.dir.write_file("profile/.norvel/NorvelD.vbs", "kept");
        switch (row.found) {
            case Found::console_task: fixture.task_xml = WindowsToolsFixture::console_task(shim); break;
            case Found::hidden_task: fixture.task_xml = WindowsToolsFixture::hidden_task(launcher); break;
            case Found::console_value: fixture.run_value = std::string(console_run_value); break;
            case Found::hidden_value: fixture.run_value = std::string(hidden_run_value); break;
            case Found::none: break;
        }
        // Stands for the whole question of a usable host here, as these rows set no registry
        // switch.
        fixture.wscript_on_path = row.script_host;
        fixture.write_tools();

        ensure_daemon_logon_launch(fixture.settings);

        std::vector<Strings> expected;
        for (const auto& change : row.changes) {
            // Replaces the first occurrence of each placeholder, which is enough because a row's
            // text has at most one. The length cut out is the placeholder's, 6 for {shim}, and not
            // that of the path put in.
            auto fill = [&](std::string text) {
                for (const auto& [name, value] : {std::pair{"{shim}", shim}, std::pair{"{launcher}", launcher}})
                    if (auto at = text.find(name); at != std::string::npos) text.replace(at, std::strlen(name), value);
                return text;
            };
            if (change[0] == "create") expected.push_back(create_call(fill(change[1])));
            if (change[0] == "settings") expected.push_back(settings_call);
            // Passed on without fill, as Run values hold %USERPROFILE% and no absolute path.
            if (change[0] == "value") expected.push_back(run_value_call(change[1]));
        }
        // The whole list is compared, so an extra call, a missing one or a settings call before
        // its create fails the row.
        EXPECT_EQ(fixture.changes(), expected);
        EXPECT_EQ(path_exists(fixture.launcher()), row.launcher_after);
        // Also covers rows that start from a hidden launch, which names the launcher and not the
        // shim: the new launcher must then point to the default shim in the profile.
        if (row.launcher_after && !row.launcher_before) {
            EXPECT_EQ(test::read_bytes(fixture.launcher()), daemon_launcher_bytes(shim));
        }
        if (row.launcher_before) {
            EXPECT_EQ(test::read_bytes(fixture.launcher()), "kept");
        }
    }
}

TEST(ensure_daemon_logon_launch, takes_the_shim_a_console_task_names_when_it_is_sound) {
    struct Row {
        std::string task_shim;  // relative to the test folder, or absolute as given
        bool create_task_shim;
        bool default_shim;
        std::optional<std::string> launcher_names;  // "task" or "default"; none: nothing changes
        const char* why;
    };
    // The path in the task is used when it exists, has norvel in it and holds no refused
    // character; failing one of these, the default shim is used. The /bin/sh row needs a path that
    // exists on the test machine, so that the missing norvel is what rules it out. With no default
    // shim either, the console task stays untouched.
    const Row rows[] = {
        {"elsewhere/norvel.cmd", true, true, "task", "an existing norvel shim in another folder"},
        {"/bin/sh", false, true, "default", "an existing path without norvel"},
        {"elsewhere/norvel.cmd", false, true, "default", "a path that does not exist"},
        {"elsewhere/norvel.cmd", false, false, std::nullopt, "neither exists: nothing changes"},
        {"else&where/norvel.cmd", true, true, "default", "a metacharacter in the path"},
        {"else%x%where/norvel.cmd", true, true, "default", "a variable reference in the path"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        WindowsToolsFixture fixture;
        if (row.default_shim) fixture.create_shim();
        // Relative entries are placed in the fixture's own folder, so that the task names an
        // absolute path as a real one would.
        const auto task_shim = row.task_shim.starts_with('/') ? std::filesystem::path(row.task_shim)
                                                              : fixture.dir.path() / row.task_shim;
        if (row.create_task_shim) fixture.dir.write_file(row.task_shim, "@echo off\r\n");
        fixture.task_xml = WindowsToolsFixture::console_task(task_shim.string());
        fixture.write_tools();

        ensure_daemon_logon_launch(fixture.settings);

        // Rewriting the task without a shim to point to would replace a launch by one that starts
        // nothing, so both the tool calls and the launcher must be absent.
        if (!row.launcher_names) {
            EXPECT_TRUE(fixture.changes().empty());
            EXPECT_FALSE(path_exists(fixture.launcher()));
            continue;
        }
        const std::string named = *row.launcher_names == "task" ? task_shim.string() : fixture.shim().string();
        // The new task command names the launcher in every case, so the choice of shim can be seen
        // only in the launcher's bytes.
        EXPECT_EQ(test::read_bytes(fixture.launcher()), daemon_launcher_bytes(named));
        EXPECT_EQ(fixture.changes(), (std::vector<Strings>{
                                         create_call(hidden_launch_text(fixture.launcher().string())), settings_call}));
    }
    // A relative path would be looked up in the working directory: never taken.
    WindowsToolsFixture fixture;
    fixture.create_shim();
    fixture.task_xml = WindowsToolsFixture::console_task("norvel.cmd");
    fixture.write_tools();
    ensure_daemon_logon_launch(fixture.settings);
    EXPECT_EQ(test::read_bytes(fixture.launcher()), daemon_launcher_bytes(fixture.shim().string()));
}

// The hidden launcher lives in the profile's .norvel, a folder of the user's alone; a link planted
// in its place is never written through.
TEST(daemon_launcher, goes_into_a_private_folder_and_never_through_a_link) {
    {
        WindowsToolsFixture fixture;
        fixture.create_shim();
        ASSERT_TRUE(write_daemon_launcher(fixture.profile(), fixture.shim()).has_value());
        // The mask drops set-id and sticky bits before the comparison. What is left must be 0700,
        // that is, no access for group or others.
        EXPECT_EQ(std::filesystem::status(fixture.launcher().parent_path()).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        EXPECT_EQ(test::read_bytes(fixture.launcher()), daemon_launcher_bytes(fixture.shim().string()));
    }
    WindowsToolsFixture fixture;
    fixture.create_shim();
    const auto elsewhere = fixture.dir.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // The link takes the place of .norvel before the launcher is first written. The call must
    // return nothing, and the link's target must stay empty, which rules out a file written there
    // before the refusal.
    std::filesystem::create_directory_symlink(elsewhere, fixture.profile() / ".norvel");
    EXPECT_EQ(write_daemon_launcher(fixture.profile(), fixture.shim()), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST(ensure_daemon_logon_launch, does_nothing_without_a_profile_folder) {
    WindowsToolsFixture fixture;
    fixture.create_shim();
    // Task, Run value and shim are all present and would otherwise lead to changes, so the missing
    // profile folder is the one reason for doing nothing.
    fixture.task_xml = WindowsToolsFixture::console_task(fixture.shim().string());
    fixture.run_value = std::string(console_run_value);
    fixture.write_tools();
    fixture.settings.profile_folder.reset();
    ensure_daemon_logon_launch(fixture.settings);
    EXPECT_TRUE(fixture.changes().empty());
}

TEST(ensure_daemon_logon_launch, without_the_tools_nothing_happens) {
    WindowsToolsFixture fixture;
    fixture.create_shim();
    // The folder is emptied and made again, so the tool lookup meets an existing folder with no
    // programs in it. Both functions must then return without an exception, and since the shim
    // exists, its absence cannot be the reason.
    std::filesystem::remove_all(fixture.tools.folder());
    std::filesystem::create_directories(fixture.tools.folder());
    ensure_daemon_logon_launch(fixture.settings);
    repair_daemon_logon_launch(fixture.settings);
    EXPECT_FALSE(path_exists(fixture.launcher()));
    EXPECT_TRUE(fixture.tools.calls().empty());
}

// ---- repair_daemon_logon_launch ------------------------------------------------------------------

TEST(repair_daemon_logon_launch, creates_the_launch_when_none_exists) {
    struct Row {
        bool script_host;
        bool create_succeeds;
        bool settings_succeed;
        std::vector<std::string> changes;  // "hidden task", "console task", "settings", "hidden value", "console value"
        const char* why;
    };
    // The scheduled task is tried first and the Run value is the fallback, in the same hidden or
    // console form. A failed create still appears in the list, but no settings call follows it, as
    // there is no task to configure. A failed settings call does not lead to the Run value, which
    // would start the daemon a second time at logon.
    const Row rows[] = {
        {true, true, true, {"hidden task", "settings"}, "the hidden task"},
        {false, true, true, {"console task", "settings"}, "the console task without a script host"},
        {true, true, false, {"hidden task", "settings"}, "restart settings unavailable: the task still counts"},
        {true, false, true, {"hidden task", "hidden value"}, "no task: the hidden Run value"},
        {false, false, true, {"console task", "console value"}, "no task, no host: the console Run value"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        WindowsToolsFixture fixture;
        fixture.create_shim();
        fixture.wscript_on_path = row.script_host;
        fixture.task_create_succeeds = row.create_succeeds;
        fixture.task_settings_succeed = row.settings_succeed;
        fixture.write_tools();

        repair_daemon_logon_launch(fixture.settings);

        std::vector<Strings> expected;
        for (const auto& change : row.changes) {
            if (change == "hidden task") expected.push_back(create_call(hidden_launch_text(fixture.launcher().string())));
            if (change == "console task") expected.push_back(create_call(console_launch_text(fixture.shim().string())));
            if (change == "settings") expected.push_back(settings_call);
            if (change == "hidden value") expected.push_back(run_value_call(hidden_run_value));
            if (change == "console value") expected.push_back(run_value_call(console_run_value));
        }
        EXPECT_EQ(fixture.changes(), expected);
        // The launcher depends on the script host and not on whether the task was created: when
        // creation fails, the hidden Run value points to the same file.
        EXPECT_EQ(path_exists(fixture.launcher()), row.script_host);
        const auto queries = fixture.tools.calls_of("schtasks.exe");
        ASSERT_FALSE(queries.empty());
        // The first schtasks call has to be the lookup, because creating with /F before looking
        // would overwrite an existing task. calls_of() lists the arguments without the program
        // name, unlike the entries of changes().
        EXPECT_EQ(queries[0], (Strings{"/Query", "/TN", "NorvelD"}));
    }
}

TEST(repair_daemon_logon_launch, leaves_an_existing_launch_to_the_check) {
    WindowsToolsFixture fixture;
    fixture.create_shim();
    fixture.run_value = std::string(console_run_value);
    fixture.write_tools();
    // Once a launch exists, repair gives the same result as ensure_daemon_logon_launch: it moves
    // the launch to the wanted form and does not add a task beside the Run value, which would mean
    // two launches at logon.
    repair_daemon_logon_launch(fixture.settings);
    EXPECT_EQ(fixture.changes(), (std::vector<Strings>{run_value_call(hidden_run_value)}))
        << "an existing console value is moved to the hidden form, no task is created";

    WindowsToolsFixture hidden;
    hidden.create_shim();
    hidden.task_xml = WindowsToolsFixture::hidden_task(hidden.launcher().string());
    hidden.write_tools();
    repair_daemon_logon_launch(hidden.settings);
    // Writing the launcher file is no tool call, so the list of changes stays empty although the
    // file is put back.
    EXPECT_TRUE(hidden.changes().empty());
    EXPECT_TRUE(path_exists(hidden.launcher())) << "the missing launcher is put back";
}

TEST(repair_daemon_logon_launch, needs_the_shim) {
    // A new fixture has no shim until create_shim() is called. With nothing to launch, the repair
    // must return without a single recorded call.
    WindowsToolsFixture fixture;
    repair_daemon_logon_launch(fixture.settings);
    EXPECT_TRUE(fixture.tools.calls().empty());
}

// ---- start_connector_daemon ----------------------------------------------------------------------

// A loopback port that nothing listens on (bound once, then released).
std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which asks the system to choose a free one;
    // getsockname then reads back the number. The port is free on return but not reserved, so it
    // is meant to be used at once.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(start_connector_daemon, starts_the_shim_unless_missing_or_answering) {
    WindowsToolsFixture fixture;
    fixture.tools.add("cmd.exe");
    // A closed port keeps the result independent of a real daemon that may be running on the test
    // machine.
    fixture.settings.connector_url = "http://127.0.0.1:" + std::to_string(free_port());

    EXPECT_EQ(start_connector_daemon(fixture.settings), false) << "no shim";
    EXPECT_TRUE(fixture.tools.calls().empty());

    fixture.create_shim();
    {
        test::FakeConnector connector;
        // The running connector's URL goes into a copy, so fixture.settings still points to the
        // closed port for the start further down.
        Settings answering = fixture.settings;
        answering.connector_url = connector.base_url();
        EXPECT_EQ(start_connector_daemon(answering), false) << "a daemon already answers";
        EXPECT_TRUE(fixture.tools.calls().empty());
    }

    // The result has three cases: false when there is nothing to start or a daemon already
    // answers, true when the process was started, and an error when starting it failed.
    EXPECT_EQ(start_connector_daemon(fixture.settings), true);
    // The start does not wait for the daemon, so the fake cmd.exe may record its call after the
    // function has returned; checking at once would fail now and then.
    ASSERT_TRUE(wait_until([&] { return !fixture.tools.calls_of("cmd.exe").empty(); }));
    // Shim path and daemon are separate arguments here, unlike the single quoted text of the task.
    // Exactly one call is expected, which also shows that the two earlier attempts started nothing
    // late.
    EXPECT_EQ(fixture.tools.calls_of("cmd.exe"),
              (std::vector<Strings>{{"/D", "/S", "/C", fixture.shim().string(), "daemon"}}));

    // A missing cmd.exe is an error with the system's reason, error 2, whereas a missing shim
    // gives a plain false.
    std::filesystem::remove(fixture.tools.folder() / "cmd.exe");
    EXPECT_EQ(test::error_of(start_connector_daemon(fixture.settings)), "could not start the connector daemon: No such file or directory (os error 2)");
}

TEST(tcp_port_accepts, tells_a_listener_from_a_closed_port) {
    test::FakeConnector connector;
    EXPECT_TRUE(tcp_port_accepts("127.0.0.1", static_cast<std::uint16_t>(connector.port()), 300ms));
    EXPECT_FALSE(tcp_port_accepts("127.0.0.1", free_port(), 300ms));
    EXPECT_FALSE(tcp_port_accepts("localhost", static_cast<std::uint16_t>(connector.port()), 300ms))
        << "names are not resolved";
}

}  // namespace
}  // namespace norvel
