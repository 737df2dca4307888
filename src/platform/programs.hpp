#pragma once

// How programs are named and started on this system, where that differs from one desktop system
// to another: executable file names, interactive programs in a console window of their own, the
// path of the running program.

#include "common/process.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace norvel {

// The terminal emulator an interactive program is shown in.
inline constexpr std::string_view terminal_emulator_program = "x-terminal-emulator";

// Any thread. The file name of the executable called `stem`: the name itself here (executables
// carry no extension on this system).
[[nodiscard]] std::string executable_file_name(std::string_view stem);

// A program running in a console window of its own. Terminal emulators differ in how long their
// own process lives and what it exits with, so the program's end is reported by a small shell
// step inside the console that runs it and writes its exit code to a file of ours.
class ConsoleProgram {
public:
    ConsoleProgram(ConsoleProgram&& other) noexcept
        : m_console(std::move(other.m_console)), m_folder(std::exchange(other.m_folder, {})), m_exit(other.m_exit) {}
    ConsoleProgram& operator=(ConsoleProgram&&) = delete;
    // A program still running is left running, its console open.
    ~ConsoleProgram();

    // Any thread. Whether the program has ended, without waiting: none while it runs; its exit code
    // (128 plus the signal's number when a signal ended it) once it has. A console that failed
    // before it could run the program gives the console's own exit code. Fails with the reason
    // when the state cannot be read.
    [[nodiscard]] std::expected<std::optional<int>, std::string> try_wait();

    // The console's process.
    [[nodiscard]] int console_pid() const { return m_console.pid(); }

private:
    friend std::expected<ConsoleProgram, std::string> start_in_own_console(const ProcessCommand& command);
    ConsoleProgram(StartedChild console, std::filesystem::path folder)
        : m_console(std::move(console)), m_folder(std::move(folder)) {}

    StartedChild m_console;
    std::filesystem::path m_folder;  // private to this user; holds the exit-code file
    std::optional<int> m_exit;
};

// Any thread; returns at once. Starts `command` (its program resolved on PATH first) in a
// console window of its own, where the user can read and type: the terminal emulator found on
// PATH, with "-e". Environment edits stay with the command. Fails with "no terminal emulator is
// installed (x-terminal-emulator)" when there is none, with the OS reason when the program or
// the console cannot be started.
[[nodiscard]] std::expected<ConsoleProgram, std::string> start_in_own_console(const ProcessCommand& command);

// Any thread. The program file that `link_target` names, as a process's executable link
// (/proc/<pid>/exe) reads: the target itself while that file exists. When the file was replaced or
// removed after the process started (a package upgrade, a rebuild), the link reads the old path
// followed by " (deleted)"; the program now at that path is the one to name. Fails with "the
// program's file <path> was removed" when nothing is there any more.
[[nodiscard]] std::expected<std::string, std::string> program_file_from_link(std::string_view link_target);

// Any thread. The program file of the process whose executable link is `exe_link`
// (/proc/<pid>/exe), as program_file_from_link() names it, or the OS reason.
[[nodiscard]] std::expected<std::string, std::string> program_file_of(const std::filesystem::path& exe_link);

// Any thread. The absolute path of the running program's executable: the installed program when
// it runs installed, the build folder's when it runs from there. Fails with the reason.
[[nodiscard]] std::expected<std::string, std::string> current_executable_path();

}  // namespace norvel
