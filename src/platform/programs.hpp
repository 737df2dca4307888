#pragma once

// How programs are named and started on this system, where that differs from one desktop system
// to another: executable file names, the console window of an interactive child, the path of the
// running program.

#include "common/process.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace norvel {

// The terminal emulator an interactive child is shown in.
inline constexpr std::string_view terminal_emulator_program = "x-terminal-emulator";

// Any thread. The file name of the executable called `stem`: the name itself here (executables
// carry no extension on this system).
[[nodiscard]] std::string executable_file_name(std::string_view stem);

// Any thread. The command that runs `command` in a console window of its own, where the user can
// read and type: the terminal emulator found on PATH, with "-e", the program and its arguments.
// Environment edits stay with the command. Fails with "no terminal emulator is installed
// (x-terminal-emulator)" when there is none.
[[nodiscard]] std::expected<ProcessCommand, std::string> in_own_console(ProcessCommand command);

// Any thread. The absolute path of the running program's executable, or the OS reason.
[[nodiscard]] std::expected<std::string, std::string> current_executable_path();

}  // namespace norvel
