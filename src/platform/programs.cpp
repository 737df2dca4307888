#include "platform/programs.hpp"

#include "common/files.hpp"
#include "common/path_lookup.hpp"
#include "common/text.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>

namespace norvel {
namespace {

constexpr std::string_view exit_code_file = "exit-code";

// Runs the program, then writes its exit code and a line feed where try_wait() looks for it, with
// shell built-ins only. The console's hang-up reaches the program, which ends by it; the step
// itself only notes the signal and goes on to write the code.
constexpr std::string_view console_step =
    "status=$1; shift; trap : HUP INT TERM; \"$@\"; printf '%s\\n' \"$?\" > \"$status\"";

}  // namespace

std::string executable_file_name(std::string_view stem) { return std::string(stem); }

ConsoleProgram::~ConsoleProgram() {
    // While the program runs, its step still has to write into the folder; afterwards nothing does.
    if (!m_exit || m_folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::expected<std::optional<int>, std::string> ConsoleProgram::try_wait() {
    if (m_exit) return m_exit;
    const auto file = m_folder / exit_code_file;
    std::error_code error;
    if (std::filesystem::exists(file, error)) {
        auto content = read_regular_file(file, 64);
        if (!content) return std::unexpected(std::move(content.error()));
        // Created but not yet written: the code comes in a moment.
        if (!content->ends_with('\n')) return m_exit;
        const std::string_view text = trim_white_space(*content);
        int code = 0;
        const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), code);
        if (failure != std::errc() || end != text.data() + text.size() || text.empty())
            return std::unexpected(file.string() + ": not an exit code");
        m_exit = code;
        return m_exit;
    }
    // A console that ended badly before its step wrote anything never ran the program. One that
    // ended well may have handed the window to a server process of its own: keep watching the file.
    auto console = m_console.try_wait();
    if (!console) return std::unexpected(std::move(console.error()));
    if (*console && **console != 0 && !std::filesystem::exists(file, error)) m_exit = **console;
    return m_exit;
}

std::expected<ConsoleProgram, std::string> start_in_own_console(const ProcessCommand& command) {
    auto terminal = find_executable(terminal_emulator_program);
    if (!terminal)
        return std::unexpected("no terminal emulator is installed (" + std::string(terminal_emulator_program) + ")");
    std::string program = command.program;
    if (program.find('/') == std::string::npos) {
        auto found = find_executable(program);
        if (!found) return std::unexpected(os_error_text(ENOENT));
        program = std::move(*found);
    }
    // The console only reports a program it cannot run after it has opened; say it now.
    if (::access(program.c_str(), X_OK) != 0) return std::unexpected(os_error_text(errno));

    std::string pattern = (std::filesystem::temp_directory_path() / "norvel-console-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(os_error_text(errno));
    const std::filesystem::path folder = pattern;

    // The terminal takes everything after "-e" as the program and its arguments, unsplit.
    ProcessCommand console;
    console.program = std::move(*terminal);
    console.args = {"-e", "/bin/sh", "-c", std::string(console_step), "norvel-console", (folder / exit_code_file).string(),
                    std::move(program)};
    console.args.insert(console.args.end(), command.args.begin(), command.args.end());
    console.env_remove = command.env_remove;
    console.env_set = command.env_set;
    auto started = start_child(console);
    if (!started) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return std::unexpected(std::move(started.error().message));
    }
    return ConsoleProgram(std::move(*started), folder);
}

std::expected<std::string, std::string> program_file_from_link(std::string_view link_target) {
    constexpr std::string_view deleted_mark = " (deleted)";
    std::error_code error;
    const std::string target(link_target);
    if (std::filesystem::is_regular_file(target, error) || !target.ends_with(deleted_mark)) return target;
    std::string original = target.substr(0, target.size() - deleted_mark.size());
    if (!std::filesystem::is_regular_file(original, error))
        return std::unexpected("the program's file " + original + " was removed");
    return original;
}

std::expected<std::string, std::string> program_file_of(const std::filesystem::path& exe_link) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(exe_link, error);
    if (error) return std::unexpected(os_error_text(error.value()));
    return program_file_from_link(target.string());
}

std::expected<std::string, std::string> current_executable_path() { return program_file_of("/proc/self/exe"); }

}  // namespace norvel
