/*
 * Runs real child processes, mostly small shell scripts written into a temporary folder, and
 * checks what three ways of starting one report back. run_process waits and returns the exit
 * status with both captured streams, or a start or timeout error; start_child hands back a handle
 * to poll; spawn_detached reports whether the program started. Around them the tests cover name
 * lookup, environment edits, output limits and what is left behind after a timeout or a dropped
 * handle. Part of the evidence comes from outside these calls: pid and marker files written by the
 * scripts, /proc, and signal 0.
 */
#include "common/process.hpp"

#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using test::PathOverride;
using test::ScopedEnv;
using test::TempDir;
using test::wait_until;
using test::write_fake_executable;

// For runs that are expected to finish by themselves, so that reaching it points to a hang.
constexpr std::chrono::milliseconds k_generous = 10s;

// Gone, or a zombie waiting for its new parent to reap it.
bool process_ended(pid_t pid) {
    // Signal 0 delivers nothing and just checks the pid. A failure other than ESRCH, such as
    // EPERM, means the process exists, so it counts as not ended.
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text(std::istreambuf_iterator<char>(stat), {});
    // The line reads "pid (name) state ...", and the name may itself hold spaces or parentheses,
    // so the search starts from the last ')'; the state letter is two characters after it. If the
    // process vanished since the kill above, the text is empty and the answer is false, which a
    // polling caller corrects on its next try.
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST(process, reports_exit_status_and_both_streams) {
    TempDir dir;
    struct Case {
        const char* body;
        std::optional<int> exit_code;
        int signal;
        const char* out;
        const char* err;
        const char* why;
    } cases[] = {
        {"echo hello", 0, 0, "hello\n", "", "success with output"},
        {"echo out; echo err >&2; exit 3", 3, 0, "out\n", "err\n", "a failure keeps both streams"},
        {"printf 'no newline'", 0, 0, "no newline", "", "output without a final line feed"},
        {"kill -9 $$", std::nullopt, SIGKILL, "", "", "ended by a signal: no exit code"},
        {"read line; echo \"read=$?\"", 0, 0, "read=1\n", "", "stdin is at end of file at once"},
        {"echo \"$#:$1:$2\"", 0, 0, "2:a b:\"c\"\n", "", "arguments arrive unsplit and unquoted"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The index gives each case a script of its own: case0, case1 and so on.
        auto program = write_fake_executable(dir.path(), "case" + std::to_string(index++), c.body);
        ProcessCommand command{program.string(), {"a b", "\"c\""}, {}, {}};
        auto output = run_process(command, k_generous);
        ASSERT_TRUE(output.has_value()) << output.error().message;
        EXPECT_EQ(output->exit_code, c.exit_code);
        EXPECT_EQ(output->signal, c.signal);
        // In the signal case exit_code is empty, and an empty optional does not equal 0, so
        // success() is expected to be false there as well.
        EXPECT_EQ(output->success(), c.exit_code == 0);
        EXPECT_EQ(output->stdout_bytes, c.out);
        EXPECT_EQ(output->stderr_bytes, c.err);
    }
}

TEST(process, reads_large_output_on_both_pipes_without_deadlock) {
    TempDir dir;
    // Each stream far beyond a pipe's buffer, written alternately: a reader that drains one pipe
    // at a time would wait for ever.
    auto program = write_fake_executable(dir.path(), "chatty",
                                         "i=0\n"
                                         "while [ $i -lt 400 ]; do\n"
                                         "  printf '%01000d\\n' 0\n"
                                         "  printf '%01000d\\n' 1 >&2\n"
                                         "  i=$((i+1))\n"
                                         "done");
    auto output = run_process(ProcessCommand{program.string(), {}, {}, {}}, k_generous);
    ASSERT_TRUE(output.has_value()) << output.error().message;
    // The format pads each number to 1000 digits and the line feed makes 1001 bytes, so 400 rounds
    // give 400400 bytes on each stream, all of which must arrive.
    EXPECT_EQ(output->stdout_bytes.size(), 400u * 1001u);
    EXPECT_EQ(output->stderr_bytes.size(), 400u * 1001u);
}

TEST(process, missing_or_unrunnable_programs_fail_to_start) {
    TempDir dir;
    dir.write_file("not-executable", "#!/bin/sh\necho hi\n");
    write_fake_executable(dir.path(), "placeholder", "exit 0");
    PathOverride path(dir.path(), true);
    struct Case {
        std::string program;
        const char* message;
        const char* why;
    } cases[] = {
        {(dir.path() / "missing").string(), "No such file or directory (os error 2)", "absent path"},
        {"norvel-no-such-program", "No such file or directory (os error 2)", "bare name not on PATH"},
        {(dir.path() / "not-executable").string(), "Permission denied (os error 13)", "no execute bit"},
        {dir.path().string(), "Permission denied (os error 13)", "a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto output = run_process(ProcessCommand{c.program, {}, {}, {}}, k_generous);
        ASSERT_FALSE(output.has_value());
        EXPECT_EQ(output.error().kind, ProcessErrorKind::start);
        EXPECT_EQ(output.error().message, c.message);

        // The detached start goes through an intermediate child, yet the failure has to travel
        // back to the caller with the same kind and text.
        auto detached = spawn_detached(ProcessCommand{c.program, {}, {}, {}});
        ASSERT_FALSE(detached.has_value());
        EXPECT_EQ(detached.error().kind, ProcessErrorKind::start);
        EXPECT_EQ(detached.error().message, c.message);
    }
}

TEST(process, bare_names_run_what_path_lookup_finds) {
    TempDir dir;
    write_fake_executable(dir.path(), "norvel-fake-tool", "echo \"$0\"");
    PathOverride path(dir.path());
    auto output = run_process(ProcessCommand{"norvel-fake-tool", {}, {}, {}}, k_generous);
    ASSERT_TRUE(output.has_value()) << output.error().message;
    // $0 is the path the script was started by, so the output shows which file the lookup chose.
    EXPECT_EQ(output->stdout_bytes, (dir.path() / "norvel-fake-tool").string() + "\n");
}

// The peak resident set of this process so far, in KiB (VmHWM).
std::uint64_t peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The label is six characters long; stoull then skips the blanks before the number and
        // stops at the unit after it. A result of 0 means the line was not found.
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
    }
    return 0;
}

TEST(process, captured_output_keeps_the_first_mebibyte_of_each_stream) {
    TempDir dir;
    auto program = write_fake_executable(dir.path(), "floods",
                                         "/usr/bin/yes out | /usr/bin/head -c 5000000\n"
                                         "/usr/bin/yes err | /usr/bin/head -c 3000000 >&2\n"
                                         "exit 3");
    auto output = run_process(ProcessCommand{program.string(), {}, {}, {}}, k_generous);
    ASSERT_TRUE(output.has_value()) << output.error().message;
    EXPECT_EQ(output->exit_code, 3) << "read to its end: the child was never stuck on a full pipe";
    ASSERT_EQ(output->stdout_bytes.size(), k_max_captured_output);
    ASSERT_EQ(output->stderr_bytes.size(), k_max_captured_output);
    // Rebuilds the expected text from whole lines until the limit is reached, and substr cuts off
    // what goes past it. The comparison therefore holds even if the limit is not a multiple of the
    // four-byte line.
    std::string out_lines;
    std::string err_lines;
    while (out_lines.size() < k_max_captured_output) out_lines += "out\n";
    while (err_lines.size() < k_max_captured_output) err_lines += "err\n";
    EXPECT_EQ(output->stdout_bytes, out_lines.substr(0, k_max_captured_output)) << "the first bytes are kept";
    EXPECT_EQ(output->stderr_bytes, err_lines.substr(0, k_max_captured_output));
}

TEST(process, a_child_printing_without_end_keeps_memory_bounded_and_times_out) {
    TempDir dir;
    // exec replaces the shell, so yes is itself the direct child and there is no shell left in
    // between.
    auto program = write_fake_executable(dir.path(), "endless", "exec /usr/bin/yes 0123456789abcdef");
    // The peak never falls, so it is the growth during the call that counts, not what earlier
    // tests used. The bound below is 32 * 1024 KiB, which is 32 MiB.
    const std::uint64_t before = peak_resident_kib();
    auto output = run_process(ProcessCommand{program.string(), {}, {}, {}}, 1500ms);
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error().kind, ProcessErrorKind::timeout);
    // Unbounded, this much `yes` is over a hundred megabytes here, and gigabytes on a fast machine.
    EXPECT_LT(peak_resident_kib() - before, 32u * 1024u);
}

TEST(process, timeout_kills_the_whole_process_group) {
    TempDir dir;
    const auto pid_file = dir.path() / "sleeper.pid";
    // The script starts a sleep in the background, records its pid from $! and then waits, so two
    // processes are alive when the timeout comes. The file is how the test learns the grandchild's
    // pid. "partial" is printed but not returned, since a timeout is an error without output.
    auto program = write_fake_executable(dir.path(), "hangs",
                                         "/bin/sleep 60 &\n"
                                         "echo $! > '" + pid_file.string() + "'\n"
                                         "echo partial\n"
                                         "wait");
    auto output = run_process(ProcessCommand{program.string(), {}, {}, {}}, 300ms);
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error().kind, ProcessErrorKind::timeout);
    // 300 ms is written as a fraction of a second, after the program's path as it was given.
    EXPECT_EQ(output.error().message, program.string() + " timed out after 0.3 s");

    // Once the shell is killed the sleeper has a new parent, and it may stay a zombie until that
    // parent reaps it. process_ended accepts that state, and polling allows for the delay.
    const pid_t sleeper = std::stoi(test::file_text(pid_file));
    EXPECT_TRUE(wait_until([&] { return process_ended(sleeper); })) << "the grandchild survived";
}

TEST(process, timeout_text_names_whole_seconds) {
    TempDir dir;
    auto program = write_fake_executable(dir.path(), "hangs", "exec /bin/sleep 60");
    // The counterpart of the 0.3 s text above: a whole number of seconds carries no decimal part.
    auto output = run_process(ProcessCommand{program.string(), {}, {}, {}}, 1s);
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error().message, program.string() + " timed out after 1 s");
}

TEST(process, a_child_that_leaves_a_descendant_holding_its_pipes_is_done) {
    TempDir dir;
    const auto pid_file = dir.path() / "daemon.pid";
    auto program = write_fake_executable(dir.path(), "forks",
                                         "/bin/sleep 60 &\n"
                                         "echo $! > '" + pid_file.string() + "'\n"
                                         "echo started");
    // The background sleep inherits both pipes and holds them open for 60 seconds, so a run that
    // waited for end of file would hit the ten-second limit. The shell's own exit has to finish
    // the run, with the text it printed before that still delivered.
    auto output = run_process(ProcessCommand{program.string(), {}, {}, {}}, k_generous);
    ASSERT_TRUE(output.has_value()) << output.error().message;
    EXPECT_EQ(output->exit_code, 0);
    EXPECT_EQ(output->stdout_bytes, "started\n");
    ::kill(std::stoi(test::file_text(pid_file)), SIGKILL);
}

TEST(process, environment_edits_apply_to_the_child_only) {
    TempDir dir;
    auto program = write_fake_executable(dir.path(), "env",
                                         "echo \"${NORVEL_KEEP-unset} ${NORVEL_DROP-unset} ${NORVEL_NEW-unset}\"");
    // One variable for each fate: left alone, removed and replaced. The script's ${NAME-unset}
    // prints "unset" for a variable that does not exist, but not for one that is empty, so a
    // removal cannot be confused with an empty value.
    ScopedEnv keep("NORVEL_KEEP", "kept");
    ScopedEnv drop("NORVEL_DROP", "dropped");
    ScopedEnv fresh("NORVEL_NEW", "old");
    ProcessCommand command{program.string(), {}, {"NORVEL_DROP"}, {{"NORVEL_NEW", "new value"}}};
    auto output = run_process(command, k_generous);
    ASSERT_TRUE(output.has_value()) << output.error().message;
    EXPECT_EQ(output->stdout_bytes, "kept unset new value\n");
    EXPECT_STREQ(std::getenv("NORVEL_DROP"), "dropped");
}

TEST(process, settings_for_this_process_are_kept_from_its_children) {
    struct Case {
        const char* name;
        const char* before;  // nullptr: not set
        bool replace;
        const char* ours;    // what this process reads after
        const char* child;   // what a child reads
    };
    const Case cases[] = {
        {"NORVEL_OWN_UNSET", nullptr, false, "ours", "unset"},
        {"NORVEL_OWN_REPLACED", "users", true, "ours", "users"},
        {"NORVEL_OWN_KEPT", "users", false, "users", "users"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        auto program = write_fake_executable(dir.path(), c.name, "echo \"${" + name + "-unset}\"");
        // Puts the variable into its starting state, set or explicitly unset, before
        // set_own_environment looks at it.
        ScopedEnv env(c.name, c.before ? std::optional<std::string>(c.before) : std::nullopt);
        // Changes what this process reads while its children keep what was there before: for
        // NORVEL_OWN_REPLACED getenv gives "ours" and the child still prints "users". With replace
        // false an existing value stays, so both read "users".
        set_own_environment(name, "ours", c.replace);
        EXPECT_STREQ(std::getenv(c.name), c.ours);
        auto output = run_process(ProcessCommand{program.string(), {}, {}, {}}, k_generous);
        ASSERT_TRUE(output.has_value()) << output.error().message;
        EXPECT_EQ(output->stdout_bytes, std::string(c.child) + "\n");
        // A command's own edits still apply over the user's value.
        output = run_process(ProcessCommand{program.string(), {}, {}, {{name, "edited"}}}, k_generous);
        ASSERT_TRUE(output.has_value()) << output.error().message;
        EXPECT_EQ(output->stdout_bytes, "edited\n");
        // Removal has to win too: the earlier value must not reappear for a command that drops the
        // name.
        output = run_process(ProcessCommand{program.string(), {}, {name}, {}}, k_generous);
        ASSERT_TRUE(output.has_value()) << output.error().message;
        EXPECT_EQ(output->stdout_bytes, "unset\n");
    }
}

TEST(process, strip_ps_module_path_only_for_powershell) {
    struct Case {
        const char* program;
        bool strips;
        const char* why;
    } cases[] = {
        {"powershell.exe", true, "the name itself"},
        {"PowerShell.EXE", true, "ASCII case is ignored"},
        {"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", true, "a Windows path"},
        {"/opt/tools/POWERSHELL.exe", true, "a path found by lookup"},
        {"powershell", false, "no extension"},
        {"pwsh.exe", false, "another shell"},
        {"powershell.exe.old", false, "longer name"},
        {"/usr/bin/codex", false, "any other program"},
    };
    // This loop inspects the command that is built and starts nothing, so the listed paths need
    // not exist. The match is on the last path component, after either kind of slash, and on the
    // whole of it: "powershell.exe.old" is left alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ProcessCommand command = strip_ps_module_path(c.program);
        EXPECT_EQ(command.program, c.program);
        EXPECT_TRUE(command.args.empty());
        EXPECT_TRUE(command.env_set.empty());
        EXPECT_EQ(command.env_remove, c.strips ? std::vector<std::string>{"PSModulePath"} : std::vector<std::string>{});
    }

    // From here the commands are really run. Both programs have the same script body, so a
    // difference in output comes from the name alone.
    TempDir dir;
    const char* body = "echo \"${PSModulePath-absent}\"";
    auto powershell = write_fake_executable(dir.path(), "powershell.exe", body);
    auto other = write_fake_executable(dir.path(), "other", body);
    ScopedEnv modules("PSModulePath", "C:\\modules");
    auto stripped = run_process(strip_ps_module_path(powershell.string()), k_generous);
    auto kept = run_process(strip_ps_module_path(other.string()), k_generous);
    ASSERT_TRUE(stripped.has_value() && kept.has_value());
    EXPECT_EQ(stripped->stdout_bytes, "absent\n");
    EXPECT_EQ(kept->stdout_bytes, "C:\\modules\n");
}

TEST(process, spawn_detached_leaves_the_child_running_and_no_zombie) {
    TempDir dir;
    const auto marker = dir.path() / "marker";
    // The script writes a .tmp file and renames it, so the marker appears complete and the poll
    // below cannot read half a line. Its fields are the first argument, the variable set by the
    // command and what descriptor 0 points at.
    auto program = write_fake_executable(dir.path(), "daemon",
                                         "echo \"$1 $NORVEL_SET $(/usr/bin/readlink /proc/$$/fd/0)\" > '" +
                                             marker.string() + ".tmp'\n/bin/mv '" + marker.string() + ".tmp' '" +
                                             marker.string() + "'");
    ProcessCommand command{program.string(), {"first arg"}, {}, {{"NORVEL_SET", "yes"}}};
    auto started = spawn_detached(command);
    ASSERT_TRUE(started.has_value()) << started.error().message;
    ASSERT_TRUE(wait_until([&] { return test::file_text(marker) == "first arg yes /dev/null\n"; }));

    // The intermediate child was reaped and the daemon is not ours to wait for.
    int status = 0;
    // Cleared so that the ECHILD below comes from this waitpid. With -1 it asks about every child
    // of this process: 0 would mean one still running, and a pid one that had ended unreaped. A
    // child left over from an earlier test would show up here as well.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(process, started_child_is_watched_without_waiting) {
    TempDir dir;
    struct Case {
        const char* body;
        int code;
        const char* why;
    } cases[] = {
        {"exit 0", 0, "success"},
        {"exit 7", 7, "an exit code"},
        {"kill -TERM $$", 128 + SIGTERM, "a signal reads as 128 plus its number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto program = write_fake_executable(dir.path(), "child", c.body);
        auto child = start_child({program.string(), {}, {}, {}});
        ASSERT_TRUE(child.has_value()) << child.error().message;
        std::optional<int> code;
        // try_wait returns at once, with an empty optional while the child runs. value_or turns a
        // failed call into the same empty answer, so an error shows up as this wait running out.
        ASSERT_TRUE(wait_until([&] {
            code = child->try_wait().value_or(std::nullopt);
            return code.has_value();
        }));
        // In the signal row this is 128 + 15 = 143. There is a single number here, where
        // run_process keeps the signal in a field of its own.
        EXPECT_EQ(code, c.code);
        // Once a child is reaped the system no longer holds its status, yet the handle has to go
        // on giving the same code.
        EXPECT_EQ(child->try_wait().value_or(std::nullopt), c.code) << "asked again";
    }

    auto missing = start_child({(dir.path() / "absent").string(), {}, {}, {}});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, ProcessErrorKind::start);
}

TEST(process, a_started_child_let_go_while_running_leaves_no_zombie) {
    TempDir dir;
    const auto stop = dir.path() / "stop";
    // The child loops until the stop file exists, so the test decides when it ends.
    auto program = write_fake_executable(dir.path(), "child", "while [ ! -e " + stop.string() + " ]; do /bin/sleep 0.01; done");
    // Kept outside the block because the pid is still needed after the handle is destroyed.
    pid_t pid = 0;
    {
        auto child = start_child({program.string(), {}, {}, {}});
        ASSERT_TRUE(child.has_value());
        pid = child->pid();
        // A failed call turns into -1 here, so an error cannot pass for a child that is still
        // running.
        EXPECT_EQ(child->try_wait().value_or(std::optional<int>(-1)), std::nullopt) << "still running";
        // A session leader's session id is its own pid, so equality shows that the child does not
        // share the test's session.
        EXPECT_EQ(::getsid(pid), pid) << "in a session of its own";
    }
    // The stop file has not been written yet, so the child has no reason to have ended. Destroying
    // the handle must neither kill it nor wait for it.
    EXPECT_EQ(::kill(pid, 0), 0) << "left running";
    std::ofstream(stop) << "x";
    // Stricter than process_ended: signal 0 still succeeds on a zombie, so ESRCH comes only after
    // the child has been reaped.
    EXPECT_TRUE(wait_until([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; })) << "reaped once it ended";
}

TEST(process, os_error_text_names_the_error_number) {
    // ENOENT is 2 and EACCES is 13 on Linux. The failed-start table above expects these same two
    // texts.
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace norvel
