/*
 * Builds, reads, writes and deletes the desktop entry that starts a program at log-on. On the way
 * out each argument is checked and quoted, the joined line is escaped as a whole, and the finished
 * text reaches its place through a temporary file. On the way in the file is read up to a size
 * limit and scanned line by line for the two keys that switch it off. Nothing is kept between
 * calls.
 */
#include "platform/xdg_autostart.hpp"

#include "common/files.hpp"
#include "common/process.hpp"
#include "common/text.hpp"

#include <unistd.h>

#include <fstream>
#include <system_error>

namespace norvel {
namespace {

std::string error_text(const std::error_code& error) { return os_error_text(error.value()); }

// Characters that make an Exec argument need quotes.
bool needs_quotes(std::string_view argument) {
    // An empty argument left bare would vanish between two spaces, so it needs quotes as well.
    return argument.empty() || argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos;
}

// The quoting rule of Exec, then '%' doubled (a lone '%' starts a field code).
std::string quote_argument(std::string_view argument) {
    std::string quoted;
    const bool quotes = needs_quotes(argument);
    if (quotes) quoted += '"';
    for (const char c : argument) {
        // All four characters also force quoting, so none is left without its backslash. The
        // argument `a$b%` becomes `"a\$b%%"`.
        if (quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    if (quotes) quoted += '"';
    return quoted;
}

// The escapes of a desktop-entry string value, applied over the quoting.
std::string escape_string_value(std::string_view value) {
    std::string escaped;
    for (const char c : value) {
        // A reader undoes this layer first, so the backslashes added by the quoting are doubled
        // too: `\$` is written as `\\$`.
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

bool writable_argument(std::string_view argument) {
    for (const char c : argument) {
        const auto byte = static_cast<unsigned char>(c);
        // The unsigned byte matters: where `char` is signed, UTF-8 bytes from 0x80 up would
        // compare as negative and be taken for control characters.
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7f) return false;
    }
    return decode_utf8_lossy(argument) == argument;
}

// "Key = value" of one line, white space around '=' dropped.
bool key_value(std::string_view line, std::string_view& key, std::string_view& value) {
    // Splits at the first '=', so the value may hold more of them: `Exec=a --x=1` gives `Exec` and
    // `a --x=1`. Both results are views into `line`.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    key = line.substr(0, equals);
    value = line.substr(equals + 1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.remove_suffix(1);
    return true;
}

}  // namespace

std::expected<std::string, std::string> desktop_entry_exec(std::span<const std::string> argv) {
    std::string exec;
    for (const auto& argument : argv) {
        if (!writable_argument(argument))
            return std::unexpected("cannot write " + decode_utf8_lossy(argument) + " in a desktop entry");
        // An empty argument was quoted to `""`, so `exec` is empty only before the first argument.
        if (!exec.empty()) exec += ' ';
        exec += quote_argument(argument);
    }
    return escape_string_value(exec);
}

AutostartEntryState autostart_entry_state(std::string_view content) {
    bool in_main_group = false;
    AutostartEntryState state = AutostartEntryState::enabled;
    std::string_view rest = content;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a line feed takes all that is left, which empties `rest` and ends
        // the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.starts_with('[')) {
            // Any other group header clears the flag, so the same keys in a later group don't
            // count. The prefix test lets a trailing carriage return pass.
            in_main_group = line.starts_with("[Desktop Entry]");
            continue;
        }
        std::string_view key;
        std::string_view value;
        if (!in_main_group || !key_value(line, key, value)) continue;
        // Once set, turned_off stays, even if `Hidden=false` follows. Comment lines need no test
        // of their own, as `#Hidden=true` gives the key `#Hidden`.
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            state = AutostartEntryState::turned_off;
    }
    return state;
}

std::expected<std::string, std::string> autostart_entry_text(std::string_view name, std::span<const std::string> argv) {
    auto exec = desktop_entry_exec(argv);
    if (!exec) return std::unexpected(std::move(exec.error()));
    return "[Desktop Entry]\nType=Application\nName=" + escape_string_value(name) + "\nExec=" + *exec +
           "\nTerminal=false\n";
}

std::expected<AutostartEntryState, std::string> read_autostart_entry(const std::filesystem::path& file) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    // Tested before `error`, because a missing file may set that too and would then be reported as
    // a failure.
    if (status.type() == std::filesystem::file_type::not_found) return AutostartEntryState::absent;
    if (error) return std::unexpected(file.string() + ": " + error_text(error));
    auto content = read_regular_file(file, max_desktop_entry_bytes);
    if (!content) return std::unexpected(std::move(content.error()));
    return autostart_entry_state(*content);
}

std::expected<void, std::string> write_autostart_entry(const std::filesystem::path& file, std::string_view name,
                                                       std::span<const std::string> argv) {
    auto content = autostart_entry_text(name, argv);
    if (!content) return std::unexpected(std::move(content.error()));

    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return std::unexpected(file.parent_path().string() + ": " + error_text(error));
    // Written beside the entry and renamed over it, so the desktop never reads half an entry.
    auto temporary = file;
    // The process id keeps two processes that write the same entry from sharing one temporary
    // file.
    temporary += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << *content;
        // Buffered bytes are pushed out here, so a full disk shows in the test below. A failed
        // open leaves the stream bad and ends there too.
        out.flush();
        if (!out) {
            std::filesystem::remove(temporary, error);
            return std::unexpected(temporary.string() + ": could not write the entry");
        }
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
        // A second error code, so that the clean-up can't overwrite the reason the rename failed.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return std::unexpected(file.string() + ": " + error_text(error));
    }
    return {};
}

std::expected<void, std::string> remove_autostart_entry(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::remove(file, error);
    if (error) return std::unexpected(file.string() + ": " + error_text(error));
    return {};
}

}  // namespace norvel
