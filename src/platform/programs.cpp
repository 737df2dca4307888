#include "platform/programs.hpp"

#include "common/path_lookup.hpp"

#include <filesystem>
#include <system_error>

namespace norvel {

std::string executable_file_name(std::string_view stem) { return std::string(stem); }

std::expected<ProcessCommand, std::string> in_own_console(ProcessCommand command) {
    auto terminal = find_executable(terminal_emulator_program);
    if (!terminal)
        return std::unexpected("no terminal emulator is installed (" + std::string(terminal_emulator_program) + ")");
    // The terminal takes everything after "-e" as the program and its arguments, unsplit.
    ProcessCommand console;
    console.program = std::move(*terminal);
    console.args.reserve(command.args.size() + 2);
    console.args.emplace_back("-e");
    console.args.push_back(std::move(command.program));
    for (auto& argument : command.args) console.args.push_back(std::move(argument));
    console.env_remove = std::move(command.env_remove);
    console.env_set = std::move(command.env_set);
    return console;
}

std::expected<std::string, std::string> current_executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected(error.message() + " (os error " + std::to_string(error.value()) + ")");
    return path.string();
}

}  // namespace norvel
