#include "platform/programs.hpp"

#include "support/fake_connector.hpp"
#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>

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
    write_fake_executable(dir.path() / "bin", "tool", "printf '%s|' \"$@\" \"$GREETING\" > " + out.string());
    ProcessCommand command{"tool", {"a b", "\"c\"", "$HOME"}, {}, {{"GREETING", "hi"}}};
    auto console = start_in_own_console(command);
    ASSERT_TRUE(console.has_value()) << console.error();
    EXPECT_EQ(ended(*console), 0);
    EXPECT_EQ(test::read_text_file(out), "a b|\"c\"|$HOME|hi|");

    EXPECT_EQ(start_in_own_console({"no-such-tool", {}, {}, {}}).error(), "No such file or directory (os error 2)");
    std::filesystem::remove(dir.path() / "bin" / "x-terminal-emulator");
    EXPECT_EQ(start_in_own_console(command).error(), "no terminal emulator is installed (x-terminal-emulator)");
}

}  // namespace
}  // namespace norvel
