/*
 * Generates shell scripts that log their own calls, and parses that log back into lists of
 * arguments. Scripts and parser share one format: fields are joined by byte 0x1f and each call
 * ends with byte 0x1e, so spaces and newlines in arguments survive. The log file is the only state
 * shared between the tools and the test process.
 */
#include "support/recording_tools.hpp"

#include "support/fake_exe.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace norvel::test {
namespace {

// Separators that no argument of ours holds: one between fields, one after each call.
constexpr char field_separator = '\x1f';
constexpr char call_separator = '\x1e';

std::string single_quoted(const std::string& text) {
    // Single quotes keep everything literal for the shell except a single quote itself, so such
    // text is refused instead of escaped.
    if (text.find('\'') != std::string::npos) throw std::invalid_argument("quote in " + text);
    return "'" + text + "'";
}

}  // namespace

RecordingTools::RecordingTools(std::filesystem::path folder)
    : m_folder(std::move(folder)), m_log(m_folder / "calls.log") {
    std::filesystem::create_directories(m_folder);
}

std::filesystem::path RecordingTools::add(std::string_view name, std::string_view body) const {
    // The octal \037 and \036 in the script are the separators 0x1f and 0x1e. Calling git with the
    // argument "a b" appends git, 0x1f, a b, 0x1e. The braces group all the printf calls under one
    // appending redirect.
    std::string script = "{ printf '%s' " + single_quoted(std::string(name)) +
                         "; for argument in \"$@\"; do printf '\\037%s' \"$argument\"; done; printf '\\036'; } >> " +
                         single_quoted(m_log.string()) + "\n";
    script.append(body);
    return write_fake_executable(m_folder, name, script);
}

std::vector<ToolCall> RecordingTools::calls() const {
    std::ifstream file(m_log, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(file), {});
    std::vector<ToolCall> result;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find(call_separator, start);
        // A record without its end mark may still be being written by a running tool, so it is
        // left out until a later read.
        if (end == std::string::npos) break;
        ToolCall call;
        std::string_view record(text.data() + start, end - start);
        for (;;) {
            const auto split = record.find(field_separator);
            // Without a further separator, substr takes the rest as the last field. Empty
            // arguments are kept: git, 0x1f gives {"git", ""}. Each call therefore has at least
            // one field, which calls_of relies on for front().
            call.emplace_back(record.substr(0, split));
            if (split == std::string_view::npos) break;
            record.remove_prefix(split + 1);
        }
        result.push_back(std::move(call));
        start = end + 1;
    }
    return result;
}

std::vector<std::vector<std::string>> RecordingTools::calls_of(std::string_view name) const {
    std::vector<std::vector<std::string>> result;
    for (auto& call : calls()) {
        if (call.front() == name) result.emplace_back(call.begin() + 1, call.end());
    }
    return result;
}

// Removing the log is enough to reset it, as the next tool call creates it again through >>.
void RecordingTools::clear() const {
    std::error_code ignored;
    std::filesystem::remove(m_log, ignored);
}

}  // namespace norvel::test
