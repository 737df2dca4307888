/*
 * Masks secrets in log lines and hands each line to a rotating file, an in-memory capture, or
 * both. log_line copies the current destinations out of one shared, mutex-guarded Destinations,
 * passes the message through redact_secrets and writes with that lock released. redact_secrets
 * chains four scanners, each of which returns a new string for the next. open_log_file and
 * LogCapture install a destination, close_log and ~LogCapture take it away; with none installed, a
 * line is dropped before any redaction work.
 */
#include "common/log.hpp"

#include "common/private_file.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>

namespace norvel {
namespace {

// ---- redaction ------------------------------------------------------------------------------

constexpr std::string_view redacted = "[redacted]";

// ASCII only and independent of the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether a member or parameter name says that its value is a secret: it holds "token", "secret",
// "password", "passwd", "authorization" or "verifier", or ends in "key" (api_key, ingestKey, key),
// ignoring letter case and the separators '_', '-' and '.'.
bool is_secret_name(std::string_view name) {
    // Folding lets one spelling cover many: "X-Api-Key" becomes "xapikey", which ends in "key",
    // and "access_token" becomes "accesstoken", which holds "token". New entries in `parts` must
    // be lower case and free of separators, or they can never match.
    std::string folded;
    folded.reserve(name.size());
    for (char c : name) {
        if (c != '_' && c != '-' && c != '.') folded += lower(c);
    }
    static constexpr std::array<std::string_view, 6> parts{"token", "secret", "password", "passwd", "authorization",
                                                           "verifier"};
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view part) { return folded.find(part) != std::string::npos; }) ||
           folded.ends_with("key");
}

// "Bearer <credential>": the credential goes.
std::string redact_bearer(std::string_view text) {
    constexpr std::string_view word = "bearer";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // The strict < asks for at least one character after the word and, being tested first,
        // keeps std::equal inside the text. A letter or digit just before rules a match out, so
        // "forbearer x" is left alone.
        const bool starts_word = (i == 0 || !is_alnum(text[i - 1])) && i + word.size() < text.size() &&
                                 std::equal(word.begin(), word.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                                            [](char w, char c) { return w == lower(c); });
        if (!starts_word) {
            out += text[i++];
            continue;
        }
        std::size_t j = i + word.size();
        std::size_t blanks = j;
        while (blanks < text.size() && (text[blanks] == ' ' || text[blanks] == '\t')) ++blanks;
        std::size_t end = blanks;
        constexpr std::string_view credential_marks = "-._~+/=";
        while (end < text.size() && (is_alnum(text[end]) || credential_marks.find(text[end]) != std::string_view::npos))
            ++end;
        // Without a blank after the word, or without a credential after the blanks, only the word
        // is copied; later passes copy the rest from j on.
        if (blanks == j || end == blanks) {
            out.append(text.substr(i, j - i));
            i = j;
            continue;
        }
        // "Bearer abc.def, ok" gives j = 6, blanks = 7 and end = 14, so the result is "Bearer
        // [redacted], ok" with the original spacing kept.
        out.append(text.substr(i, blanks - i));
        out += redacted;
        i = end;
    }
    return out;
}

// The end (one past the closing quote) of the JSON string that opens at `open`, or npos.
std::size_t json_string_end(std::string_view text, std::size_t open) {
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        // Skips the escaped character, so \" does not close the string. A backslash at the very
        // end pushes i past the text and the result is npos.
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

std::size_t skip_blanks(std::string_view text, std::size_t i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    return i;
}

// "name": "value" where the name says secret: the value becomes "[redacted]". Only string values
// are masked; numbers (token counts) stay.
std::string redact_json_members(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        const std::size_t name_end = json_string_end(text, i);
        // A quote that never closes cannot open a member name, so the rest is copied as it stands.
        if (name_end == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        // json_string_end returns at least i + 2 here, so the length cannot underflow; "" gives an
        // empty name.
        const std::string_view name = text.substr(i + 1, name_end - i - 2);
        out.append(text.substr(i, name_end - i));
        i = name_end;
        const std::size_t colon = skip_blanks(text, i);
        // On this and the next `continue`, i still stands just after the name, so the blanks, the
        // colon and any value are copied by later passes.
        if (colon >= text.size() || text[colon] != ':' || !is_secret_name(name)) continue;
        const std::size_t value = skip_blanks(text, colon + 1);
        if (value >= text.size() || text[value] != '"') continue;
        const std::size_t value_end = json_string_end(text, value);
        // For "token": "abc", name_end = 7, value = 9 and value_end = 14; this copies the colon
        // and blank between them, and the quotes are written anew around the mask.
        out.append(text.substr(i, value - i));
        out += '"';
        out += redacted;
        out += '"';
        // A secret value cut off before its closing quote counts as running to the end of the
        // text, so its visible part is dropped too.
        i = value_end == std::string_view::npos ? text.size() : value_end;
    }
    return out;
}

bool is_parameter_name_char(char c) { return is_alnum(c) || c == '_' || c == '-' || c == '.'; }
bool ends_parameter_value(char c) {
    return c == '&' || c == ' ' || c == '\t' || c == '\n' || c == '"' || c == '\'' || c == '#' || c == ',' || c == ';';
}

// name=value after '?', '&', ';', a blank or the start, where the name says secret.
std::string redact_parameters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const bool at_name = is_parameter_name_char(text[i]) &&
                             (i == 0 || std::string_view("?&; \t\"").find(text[i - 1]) != std::string_view::npos);
        if (!at_name) {
            out += text[i++];
            continue;
        }
        // text[i] is a name character, so equals ends up beyond i and each pass makes progress.
        std::size_t equals = i;
        while (equals < text.size() && is_parameter_name_char(text[equals])) ++equals;
        out.append(text.substr(i, equals - i));
        if (equals >= text.size() || text[equals] != '=' || !is_secret_name(text.substr(i, equals - i))) {
            i = equals;
            continue;
        }
        // In "?api_key=abc&page=2", equals = 8 and end = 12, giving "?api_key=[redacted]&page=2".
        // The '&' is left for the next pass, where it marks the start of the next name. Numbers
        // are masked here as well, unlike in JSON members.
        std::size_t end = equals + 1;
        while (end < text.size() && !ends_parameter_value(text[end])) ++end;
        out += '=';
        // An empty value stays visibly empty.
        if (end > equals + 1) out += redacted;
        i = end;
    }
    return out;
}

bool is_local_part_char(char c) { return is_alnum(c) || std::string_view("._%+-").find(c) != std::string_view::npos; }
bool is_domain_char(char c) { return is_alnum(c) || c == '-' || c == '.'; }

// local@domain.tld becomes "[email]".
std::string redact_emails(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Everything before `copied` is already in `out`. The walk to the left stops there, so two
    // matches can't overlap.
    std::size_t copied = 0;
    for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
        std::size_t start = at;
        while (start > copied && is_local_part_char(text[start - 1])) --start;
        std::size_t end = at + 1;
        while (end < text.size() && is_domain_char(text[end])) ++end;
        while (end > at + 1 && (text[end - 1] == '.' || text[end - 1] == '-')) --end;
        const std::string_view domain = text.substr(at + 1, end - at - 1);
        const std::size_t dot = domain.rfind('.');
        const bool valid = start < at && dot != std::string_view::npos && dot > 0 && domain.size() - dot > 2 &&
                           std::all_of(domain.begin() + static_cast<std::ptrdiff_t>(dot) + 1, domain.end(),
                                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
        // Nothing is lost by skipping: the text from `copied` on goes out with the next match or
        // with the final append.
        if (!valid) continue;
        out.append(text.substr(copied, start - copied));
        out += "[email]";
        copied = end;
        at = end - 1;
    }
    out.append(text.substr(copied));
    return out;
}

// ---- destinations ---------------------------------------------------------------------------

spdlog::level::level_enum to_spdlog(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return spdlog::level::debug;
        case LogLevel::info: return spdlog::level::info;
        case LogLevel::warning: return spdlog::level::warn;
        case LogLevel::error: return spdlog::level::err;
    }
    // Reached only by a value outside the enumerators; info still passes the file logger's
    // threshold.
    return spdlog::level::info;
}

std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return "debug";
        case LogLevel::info: return "info";
        case LogLevel::warning: return "warning";
        case LogLevel::error: return "error";
    }
    return "info";
}

// The destinations in use: a file, a capture, both or neither. Swapped under the lock; a line
// takes a copy of the pointers and writes outside it.
struct Destinations {
    std::mutex mutex;
    std::shared_ptr<spdlog::logger> file;
    std::shared_ptr<LogCapture::Sink> capture;
};

Destinations& destinations() {
    // Built on the first call, which the language makes thread-safe, so logging doesn't depend on
    // the order of static initialisation.
    static Destinations instance;
    return instance;
}

}  // namespace

struct LogCapture::Sink {
    // Guards `lines` alone. It is never held together with Destinations::mutex, so the two need no
    // lock order.
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

void log_line(LogLevel level, std::string_view message) {
    std::shared_ptr<spdlog::logger> file;
    std::shared_ptr<LogCapture::Sink> capture;
    {
        auto& d = destinations();
        // The copied pointers keep the logger and the sink alive, even if close_log or ~LogCapture
        // drops them while this line is being written.
        std::lock_guard lock(d.mutex);
        file = d.file;
        capture = d.capture;
    }
    if (!file && !capture) return;
    const std::string line = redact_secrets(message);
    if (capture) {
        std::lock_guard lock(capture->mutex);
        // Captures take every level, debug included, whereas the file logger drops debug.
        capture->lines.push_back(std::string(level_name(level)) + ": " + line);
    }
    if (file) {
        try {
            file->log(to_spdlog(level), line);
        } catch (...) {
            // A full disk must not take the program down with it.
        }
    }
}

std::expected<void, std::string> open_log_file(const std::filesystem::path& folder) {
    const auto failure = [&](const std::string& reason) {
        return std::unexpected("cannot open the log in " + folder.string() + ": " + reason);
    };
    if (auto ready = ensure_private_folder(folder); !ready) return failure(ready.error());
    // Each file the sink opens (at start and after every rotation) is the user's alone; something
    // other than a plain file in its place, a link say, goes first, so nothing is written through it.
    spdlog::file_event_handlers events;
    // lstat looks at the link itself, where stat would report the plain file behind it. When
    // nothing exists yet, lstat fails and there is nothing to remove.
    events.before_open = [](const spdlog::filename_t& name) {
        struct stat info {};
        if (::lstat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) ::unlink(name.c_str());
    };
    // Works on the open descriptor, so the mode lands on the file actually opened, whatever its
    // name refers to by then.
    events.after_open = [](const spdlog::filename_t&, std::FILE* file) { ::fchmod(::fileno(file), 0600); };
    try {
        // The `false` means no rotation on opening, so a restart appends to the existing file.
        // With three rotated files beside the current one, the log takes about 4 MiB at most. A
        // failed open throws and becomes the returned error.
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            (folder / log_file_name).string(), log_file_bytes, log_rotated_files, false, events);
        auto logger = std::make_shared<spdlog::logger>("norvel", std::move(sink));
        logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %l %v");
        logger->set_level(spdlog::level::info);
        // Every line goes out as it is written: lines are few, and a program ended by a signal or
        // killed outright must not take the last of them along.
        logger->flush_on(spdlog::level::trace);
        // Installed last, once fully configured, so no other thread sees a half-built logger and a
        // failure above leaves the previous destination in place.
        auto& d = destinations();
        std::lock_guard lock(d.mutex);
        d.file = std::move(logger);
    } catch (const std::exception& e) {
        return failure(e.what());
    }
    return {};
}

void close_log() {
    std::shared_ptr<spdlog::logger> file;
    {
        auto& d = destinations();
        std::lock_guard lock(d.mutex);
        // Moving empties the shared pointer, so later lines skip the file and a second close_log
        // does nothing. The flush then runs without holding up other threads.
        file = std::move(d.file);
    }
    if (file) file->flush();
}

LogCapture::LogCapture() : m_sink(std::make_shared<Sink>()) {
    auto& d = destinations();
    std::lock_guard lock(d.mutex);
    // Replaces an earlier capture but leaves the file alone: with a log file open, lines go to
    // both.
    d.capture = m_sink;
}

LogCapture::~LogCapture() {
    auto& d = destinations();
    std::lock_guard lock(d.mutex);
    // If a later capture has taken over, it stays installed. Destroying the later one does not
    // bring this one back.
    if (d.capture == m_sink) d.capture.reset();
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(m_sink->mutex);
    // A copy made under the lock, so lines written afterwards don't change it.
    return m_sink->lines;
}

bool LogCapture::contains(std::string_view text) const {
    // Searches the stored form, with the level prefix and the masks, one line at a time; text
    // spanning two lines is not found.
    std::lock_guard lock(m_sink->mutex);
    return std::any_of(m_sink->lines.begin(), m_sink->lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

std::string redact_secrets(std::string_view text) {
    // Bearer credentials must go first. "token=Bearer abc" becomes "token=Bearer [redacted]" and
    // then "token=[redacted] [redacted]"; with parameters first, the value would end at the blank,
    // the word "Bearer" would be masked away, and "abc" would remain.
    return redact_emails(redact_parameters(redact_json_members(redact_bearer(text))));
}

}  // namespace norvel
