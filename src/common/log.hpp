#pragma once

// The program's log: short lines for what the user cannot see (a task that ended by an
// exception, a failing loop pass, a notification that did not go out). Every line passes
// redact_secrets() before it is written anywhere. Until open_log_file() or a LogCapture routes
// them, lines go nowhere, so tests and tools never write into the user's home.
//
// The logging library stays inside log.cpp; include this header wherever a line is written.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

enum class LogLevel { debug, info, warning, error };

// Any thread. Writes one line at `level`, redacted; a line for the file is in it on return.
void log_line(LogLevel level, std::string_view message);

inline void log_debug(std::string_view message) { log_line(LogLevel::debug, message); }
inline void log_info(std::string_view message) { log_line(LogLevel::info, message); }
inline void log_warning(std::string_view message) { log_line(LogLevel::warning, message); }
inline void log_error(std::string_view message) { log_line(LogLevel::error, message); }

// Size of one log file before it rotates, and how many rotated files are kept beside it.
inline constexpr std::size_t log_file_bytes = 1024 * 1024;
inline constexpr std::size_t log_rotated_files = 3;
inline constexpr std::string_view log_file_name = "norvel.log";

// Main thread, at start. Makes "<folder>/norvel.log" (rotated at log_file_bytes, keeping
// log_rotated_files older files) the destination of every line. The folder is made private with
// ensure_private_folder (a link there is refused), the files are mode 0600, and a link in a log
// file's place is removed rather than followed. Fails with "cannot open the log in <folder>:
// <reason>"; lines then keep going nowhere.
[[nodiscard]] std::expected<void, std::string> open_log_file(const std::filesystem::path& folder);

// Any thread. Writes out what is buffered and stops writing to the file.
void close_log();

// While it lives, every line goes to memory instead ("<level>: <message>", redacted), for
// tests. Captures do not nest across threads; one at a time.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Any thread. The lines written so far, oldest first.
    [[nodiscard]] std::vector<std::string> lines() const;

    // Any thread. Whether a line contains `text`.
    [[nodiscard]] bool contains(std::string_view text) const;

    struct Sink;

private:
    std::shared_ptr<Sink> m_sink;
};

// `text` with secrets masked: the credential after "Bearer ", the values of JSON members and of
// query or form parameters whose names say token, secret, password or key, and e-mail
// addresses. Masked parts read "[redacted]" (an e-mail address "[email]").
[[nodiscard]] std::string redact_secrets(std::string_view text);

}  // namespace norvel
