/*
 * Runs real child processes to test two things: starting a program inside a terminal window, and
 * finding the file a running program was started from. For the first, a script plays the terminal
 * emulator, and the exit code reported must be that of the program rather than of the terminal.
 * For the second, link texts are checked from a table and then against /proc while a process's
 * file is replaced and removed. Both parts poll for process state, since children run on their own
 * time.
 */
#include "platform/programs.hpp"

#include "support/fake_connector.hpp"
#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <string>

namespace norvel {
namespace {

using test::write_fake_executable;

// The program's exit code, waited for.
std::optional<int> ended(ConsoleProgram& program) {
    std::optional<int> code;
    test::wait_until([&] {
        code = program.try_wait().value_or(std::nullopt);
        return code.has_value();
    });
    return code;
}

TEST(console_program, reports_the_programs_own_end_whatever_the_console_does) {
    test::TempDir dir;
    test::PathOverride path(dir.path() / "bin", true);
    // Each terminal script drops its first argument with shift and runs the rest as the command.
    // The first two cases exit with 0 while the program ends with 3 or 4, so the code cannot come
    // from the terminal. An end by SIGINT, signal 2, is reported as 128 + 2 = 130. In the last
    // case the program does not run at all, and the terminal's own 9 is what remains to report.
    struct Case {
        const char* terminal;
        const char* program;
        int code;
        const char* why;
    } cases[] = {
        {R"(shift; "$@"; exit 0)", "exit 3", 3, "a console that exits 0 after its program"},
        {R"(shift; "$@" & exit 0)", "/bin/sleep 0.2; exit 4", 4, "a console that hands the window over and returns at once"},
        {R"(shift; exec "$@")", "kill -INT $$", 128 + SIGINT, "a program ended by a signal"},
        {"exit 9", "exit 0", 9, "a console that fails before it runs the program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        write_fake_executable(dir.path() / "bin", "x-terminal-emulator", c.terminal);
        const auto program = write_fake_executable(dir.path(), "program", c.program);
        auto console = start_in_own_console({program.string(), {}, {}, {}});
        ASSERT_TRUE(console.has_value()) << console.error();
        EXPECT_EQ(ended(*console), c.code);
    }
}

TEST(console_program, runs_the_program_with_its_arguments_and_environment) {
    test::TempDir dir;
    test::PathOverride path(dir.path() / "bin", true);
    write_fake_executable(dir.path() / "bin", "x-terminal-emulator", R"(shift; exec "$@")");
    const auto out = dir.path() / "out";
    // The format is repeated for each argument, so every value ends in a bar. The expected text
    // shows that blanks, quotes and "$HOME" arrive untouched and that the extra variable is set.
    write_fake_executable(dir.path() / "bin", "tool", "printf '%s|' \"$@\" \"$GREETING\" > " + out.string());
    ProcessCommand command{"tool", {"a b", "\"c\"", "$HOME"}, {}, {{"GREETING", "hi"}}};
    auto console = start_in_own_console(command);
    ASSERT_TRUE(console.has_value()) << console.error();
    EXPECT_EQ(ended(*console), 0);
    EXPECT_EQ(test::read_text_file(out), "a b|\"c\"|$HOME|hi|");

    // The terminal is still installed here, so the error is about the program itself. Once the
    // terminal is removed, the same valid command gives a different message.
    EXPECT_EQ(start_in_own_console({"no-such-tool", {}, {}, {}}).error(), "No such file or directory (os error 2)");
    std::filesystem::remove(dir.path() / "bin" / "x-terminal-emulator");
    EXPECT_EQ(start_in_own_console(command).error(), "no terminal emulator is installed (x-terminal-emulator)");
}

// The named file, or "error: " and the reason, so a mismatch prints readably.
std::string named(const std::expected<std::string, std::string>& file) {
    return file ? *file : "error: " + file.error();
}

TEST(program_file, names_the_file_the_executable_link_points_to) {
    test::TempDir dir;
    const std::string program = dir.write_file("usr/bin/norvel", "x").string();
    const std::string odd = dir.write_file("odd (deleted)/norvel (deleted)", "x").string();
    const std::string gone = (dir.path() / "gone" / "norvel").string();
    struct Case {
        std::string link;
        std::string want;
        const char* why;
    } cases[] = {
        {program, program, "the program's file as it started"},
        {program + " (deleted)", program, "replaced by an upgrade: the new file at the same path"},
        {gone + " (deleted)", "error: the program's file " + gone + " was removed", "removed, nothing there"},
        {odd, odd, "a file whose own name ends with the removal mark"},
        {gone, gone, "a path this process cannot see is named as the link reads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(named(program_file_from_link(c.link)), c.want);
    }
}

// A real process under each of the two places the program runs from, its file then replaced and
// removed while it runs, as the kernel reports them.
TEST(program_file, follows_a_running_process_through_its_executable_link) {
    test::TempDir dir;
    for (const char* place : {"prefix/bin/norvel", "build/release/src/main/norvel"}) {
        SCOPED_TRACE(place);
        const auto program = dir.path() / place;
        std::filesystem::create_directories(program.parent_path());
        // A copy of sleep gives a real executable that stays alive for 30 seconds and can be
        // replaced without touching the system's file.
        std::filesystem::copy_file("/bin/sleep", program);
        auto child = start_child({program.string(), {"30"}, {}, {}});
        ASSERT_TRUE(child.has_value()) << child.error().message;
        const auto link = std::filesystem::path("/proc") / std::to_string(child->pid()) / "exe";
        // Polled, because until the child has executed its program the link names a different
        // file.
        ASSERT_TRUE(test::wait_until([&] { return named(program_file_of(link)) == program.string(); }));

        const auto replacement = program.string() + ".new";
        std::filesystem::copy_file("/bin/sleep", replacement);
        // Linux refuses to write into an executable that is running, so the new file is renamed
        // over it. The process keeps the old file, which now has no name, and its link gains the
        // mark.
        std::filesystem::rename(replacement, program);
        EXPECT_EQ(named(program_file_of(link)), program.string());

        std::filesystem::remove(program);
        EXPECT_EQ(named(program_file_of(link)), "error: the program's file " + program.string() + " was removed");

        // Ends the sleep early and waits until its exit has been collected, so no child is left
        // behind before the next round.
        kill(child->pid(), SIGKILL);
        EXPECT_TRUE(test::wait_until([&] { return child->try_wait().value_or(std::nullopt).has_value(); }));
    }
    EXPECT_EQ(named(program_file_of(dir.path() / "no-link")), "error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace norvel
