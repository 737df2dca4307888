/*
 * Finds agent command-line tools among the running processes and turns them into a connector
 * snapshot. A scan refreshes the shared table twice with a pause between, because CPU use is known
 * only as the difference of two readings, and a mutex keeps scans from interleaving. Each refresh
 * reads the per-process files, resolves links named in the arguments and replaces the old samples.
 * Every sample is then folded into one search text, and the first classification rule that matches
 * gives its kind; samples without a match are dropped.
 */
#include "usage/process_scan.hpp"

#include "common/fd.hpp"
#include "common/process.hpp"
#include "common/text.hpp"
#include "usage/fallback_snapshot.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <exception>
#include <thread>

namespace norvel {

namespace {

// A whole small file (the /proc files are generated on read, so their size is not known).
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::string content;
    std::array<char, 4096> buffer{};
    for (;;) {
        ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count > 0) {
            content.append(buffer.data(), static_cast<std::size_t>(count));
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            // An interrupted read is retried. Any other error discards what was read so far, so
            // callers never get part of a file.
            return std::nullopt;
        }
    }
    return content;
}

// readlink cuts a long target without an error, so a result that fills the buffer may be
// incomplete: the buffer is doubled and the link read again.
std::optional<std::string> read_link(const std::filesystem::path& path) {
    std::string target(PATH_MAX, '\0');
    for (;;) {
        ssize_t count = ::readlink(path.c_str(), target.data(), target.size());
        if (count < 0) return std::nullopt;
        if (static_cast<std::size_t>(count) < target.size()) {
            target.resize(static_cast<std::size_t>(count));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// The whole text must be one number in range: an empty text, "12a", an overflowing value or, for
// unsigned types, "-1" gives nothing.
template <typename T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Symbolic links followed for one path before it counts as a loop (the kernel's own limit).
constexpr int k_max_links = 40;
// Absolute arguments of one process that are resolved: a launcher names its script among the
// first few, and a process with an enormous command line must not make the scan crawl.
constexpr std::size_t k_max_resolved_args = 32;

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

bool is_token_delimiter(char c) { return c == '\t' || c == ' ' || c == '"' || c == '\''; }

bool has_extension_mark(std::string_view rest) {
    for (std::string_view mark : {".exe", ".cmd", ".bat", ".ps1", ".mjs", ".cjs", ".js"}) {
        if (rest.starts_with(mark)) return true;
    }
    return false;
}

// contains accepts the pattern anywhere, while token goes through contains_cli_token, which keeps
// a short name from matching inside a longer word: "grok" is not found in "ngrok".
enum class Test { contains, token };

// A pattern must be lower case and use a backslash where a path has a slash, because
// agent_process_record folds the search text that way first. A pattern with a capital or a slash
// would never match it.
struct ClassifyRule {
    Test test;
    std::string_view pattern;
    std::string_view kind;
};

// First rule that holds decides; Antigravity counts under "gemini".
constexpr std::array<ClassifyRule, 21> k_classify_rules{{
    {Test::contains, "@openai\\codex", "codex"},
    {Test::token, "codex", "codex"},
    {Test::contains, "@anthropic-ai\\claude-code", "claude"},
    {Test::contains, "claude-code", "claude"},
    {Test::token, "claude", "claude"},
    {Test::contains, "@google\\gemini-cli", "gemini"},
    {Test::contains, "gemini-cli", "gemini"},
    {Test::token, "gemini", "gemini"},
    {Test::contains, "antigravity", "gemini"},
    {Test::contains, "\\agy\\", "gemini"},
    {Test::token, "agy", "gemini"},
    {Test::contains, "\\opencode\\", "opencode"},
    {Test::contains, "opencode-ai", "opencode"},
    {Test::token, "opencode", "opencode"},
    {Test::contains, "github-copilot", "copilot"},
    {Test::contains, "@github\\copilot", "copilot"},
    {Test::token, "copilot", "copilot"},
    {Test::token, "grok", "grok"},
    {Test::contains, "kimi-cli", "kimi"},
    {Test::contains, "\\kimi\\", "kimi"},
    {Test::token, "kimi", "kimi"},
}};

// Also sets how fine the CPU figure is: at 100 ticks per second the pause spans 20 ticks, so one
// tick shows as about 5 percent of one processor.
constexpr auto k_scan_interval = std::chrono::milliseconds(200);

}  // namespace

std::optional<ProcStatFields> parse_proc_stat(std::string_view text) {
    // The name sits in parentheses and may itself hold spaces and parentheses.
    auto open = text.find('(');
    // The last closing parenthesis ends the name: "7 (a) b) S 1" holds the name "a) b".
    auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    ProcStatFields fields;
    fields.name = std::string(text.substr(open + 1, close - open - 1));
    std::vector<std::string_view> rest;
    std::string_view tail = text.substr(close + 1);
    std::size_t start = 0;
    while (start < tail.size()) {
        auto end = tail.find_first_of(" \n", start);
        if (end == std::string_view::npos) end = tail.size();
        if (end > start) rest.push_back(tail.substr(start, end - start));
        start = end + 1;
    }
    // After the name: state, ppid, ... utime (12th), stime (13th), ... starttime (20th).
    if (rest.size() < 20) return std::nullopt;
    auto parent = parse_number<std::uint32_t>(rest[1]);
    auto user = parse_number<std::uint64_t>(rest[11]);
    auto system = parse_number<std::uint64_t>(rest[12]);
    auto started = parse_number<std::uint64_t>(rest[19]);
    if (!parent || !user || !system || !started) return std::nullopt;
    fields.parent_pid = *parent;
    // User and system time together, still in clock ticks; refresh turns the difference of two
    // such sums into a percentage.
    fields.cpu_ticks = *user + *system;
    fields.start_ticks = *started;
    return fields;
}

// The result holds views into raw, which must outlive it. Only one closing NUL is dropped, so
// empty arguments survive: "a\0\0" gives "a" and an empty one.
std::vector<std::string_view> split_command_line(std::string_view raw) {
    std::vector<std::string_view> args;
    if (raw.empty()) return args;
    if (raw.back() == '\0') raw.remove_suffix(1);
    std::size_t start = 0;
    for (;;) {
        auto end = raw.find('\0', start);
        args.push_back(raw.substr(start, end == std::string_view::npos ? raw.npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return args;
}

// Takes the second field, a page count: "500 20 5" with 4096-byte pages gives 81920. Text that
// does not parse gives 0, which agent_process_record treats as unknown.
std::uint64_t resident_bytes(std::string_view statm, std::uint64_t page_size) {
    auto first = statm.find(' ');
    if (first == std::string_view::npos) return 0;
    auto second = statm.find_first_of(" \n", first + 1);
    auto pages = parse_number<std::uint64_t>(statm.substr(first + 1, second == statm.npos ? statm.npos : second - first - 1));
    return pages ? *pages * page_size : 0;
}

ProcessTable::ProcessTable(std::filesystem::path proc_root)
    : ProcessTable(std::move(proc_root), ::sysconf(_SC_CLK_TCK), static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE))) {}

// A tick rate of zero or below, such as the -1 sysconf gives on failure, becomes 100, so refresh
// never divides by zero.
ProcessTable::ProcessTable(std::filesystem::path proc_root, long ticks_per_second, std::uint64_t page_size)
    : m_root(std::move(proc_root)),
      m_ticks_per_second(ticks_per_second > 0 ? static_cast<double>(ticks_per_second) : 100.0),
      m_page_size(page_size > 0 ? page_size : 4096) {}

std::expected<void, std::string> ProcessTable::refresh(std::chrono::steady_clock::time_point now) {
    DIR* directory = ::opendir(m_root.c_str());
    if (directory == nullptr) {
        return std::unexpected("could not read " + m_root.string() + ": " + os_error_text(errno));
    }
    std::vector<std::uint32_t> pids;
    while (dirent* entry = ::readdir(directory)) {
        // Process folders are the ones named by a number; entries such as "self" fail the parse
        // and are passed over.
        if (auto pid = parse_number<std::uint32_t>(entry->d_name)) pids.push_back(*pid);
    }
    ::closedir(directory);
    std::sort(pids.begin(), pids.end());

    double elapsed = 0.0;
    // On the first refresh there is no earlier reading, so elapsed stays 0 and the CPU step below
    // is skipped.
    if (m_last_refresh) elapsed = std::chrono::duration<double>(now - *m_last_refresh).count();

    // Built aside and moved into the members at the end, so an exception midway leaves the old
    // table whole. Starting empty also forgets the counters of processes that are gone.
    std::unordered_map<std::uint32_t, Counters> counters;
    std::vector<ProcessSample> processes;
    processes.reserve(pids.size());
    for (std::uint32_t pid : pids) {
        auto folder = m_root / std::to_string(pid);
        auto stat_text = read_small_file(folder / "stat");
        if (!stat_text) continue;  // it exited meanwhile
        auto stat = parse_proc_stat(*stat_text);
        if (!stat) continue;

        ProcessSample sample;
        sample.pid = pid;
        if (stat->parent_pid != 0) sample.parent_pid = stat->parent_pid;
        sample.name = decode_utf8_lossy(stat->name);
        if (auto raw = read_small_file(folder / "cmdline")) {
            std::size_t resolved = 0;
            for (std::string_view arg : split_command_line(*raw)) {
                sample.args.push_back(decode_utf8_lossy(arg));
                // Arguments past the limit are still kept as text; only their links stay
                // unresolved. Attempts count towards the limit, whether or not they find a link.
                if (!arg.starts_with('/') || resolved == k_max_resolved_args) continue;
                ++resolved;
                // The process's absolute paths are relative to its own root, which in a container
                // is not ours, so links are resolved below its root folder.
                if (auto target = resolve_in_root(folder / "root", arg)) {
                    sample.link_targets.push_back(decode_utf8_lossy(*target));
                }
            }
        }
        // The executable link and the memory figure are optional: the link is often unreadable for
        // another user's process, which must still be listed.
        if (auto target = read_link(folder / "exe")) sample.exe_path = decode_utf8_lossy(*target);
        if (auto statm = read_small_file(folder / "statm")) sample.memory_bytes = resident_bytes(*statm, m_page_size);

        auto previous = m_counters.find(pid);
        // The same pid with another start time is a new process that reuses the number, so the old
        // counter must not be subtracted from it.
        if (previous != m_counters.end() && previous->second.start_ticks == stat->start_ticks && elapsed > 0.0) {
            // The counters are unsigned: without this test a reading lower than the last would
            // wrap to a huge difference.
            std::uint64_t ticks = stat->cpu_ticks >= previous->second.cpu_ticks ? stat->cpu_ticks - previous->second.cpu_ticks : 0;
            // Percent of one processor, so it can pass 100: 30 ticks at 100 per second over 0.2 s
            // gives 150.
            sample.cpu_percent = static_cast<double>(ticks) / m_ticks_per_second / elapsed * 100.0;
        }
        counters[pid] = Counters{stat->start_ticks, stat->cpu_ticks};
        processes.push_back(std::move(sample));
    }
    m_counters = std::move(counters);
    m_processes = std::move(processes);
    m_last_refresh = now;
    return {};
}

ProcessScanState::ProcessScanState(ProcessTable table, double processor_count)
    : m_table(std::move(table)), m_processor_count(processor_count > 0.0 ? processor_count : 1.0) {}

// Counts the processors this process may run on, which can be fewer than the machine has. Falls
// back to 1 when the call fails, so it can serve as a divisor.
double ProcessScanState::logical_processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1.0;
    int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<double>(count) : 1.0;
}

std::expected<ConnectorSnapshot, std::string> process_scan(ProcessScanState& state) {
    std::vector<ConnectorProcess> records;
    {
        // Held through the pause as well: another scan refreshing in between would shorten the
        // measured interval and replace the samples read below.
        std::lock_guard lock(state.m_mutex);
        // Whatever goes wrong ends this scan only: the table stays as the last good refresh left
        // it and the next scan starts afresh.
        try {
            if (auto refreshed = state.m_table.refresh(); !refreshed) {
                return std::unexpected(refreshed.error());
            }
            // Blocks the calling thread. The second refresh measures against the first, so the CPU
            // figures cover this short pause, however long ago the previous scan ran.
            std::this_thread::sleep_for(k_scan_interval);
            if (auto refreshed = state.m_table.refresh(); !refreshed) {
                return std::unexpected(refreshed.error());
            }
            for (const auto& sample : state.m_table.processes()) {
                if (auto record = agent_process_record(sample, state.m_processor_count)) {
                    records.push_back(std::move(*record));
                }
            }
        } catch (const std::exception& error) {
            return std::unexpected(std::string(error.what()));
        }
    }
    return build_scan_snapshot(std::move(records));
}

// Walks the path one component at a time and returns the final path without the root prefix. If
// /bin links to "usr/bin", "/bin/x" gives "/usr/bin/x". Gives nothing for a relative path, an
// unreadable component or too many links.
std::optional<std::string> resolve_in_root(const std::filesystem::path& root, std::string_view path) {
    if (!path.starts_with('/')) return std::nullopt;

    // Components still to walk, the next one last.
    std::vector<std::string> pending;
    auto push_components = [&pending](std::string_view text) {
        std::vector<std::string> parts;
        for (std::size_t start = 0; start <= text.size();) {
            auto end = text.find('/', start);
            if (end == std::string_view::npos) end = text.size();
            if (end > start) parts.emplace_back(text.substr(start, end - start));
            start = end + 1;
        }
        // Stored in reverse so that pop_back yields the next component, and the parts of a link's
        // target come before what was left of the path.
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    };
    push_components(path);

    const std::string root_text = root.string();
    std::string resolved;  // below the root, "" or "/a/b"
    int links = 0;
    bool missing = false;  // a component did not exist: the rest is taken as written
    while (!pending.empty()) {
        std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            // Cuts the last component, "/a/b" to "/a". At the root there is nothing to cut, so the
            // walk cannot climb above it.
            resolved.erase(resolved.empty() ? 0 : resolved.rfind('/'));
            continue;
        }
        std::string next = resolved + "/" + part;
        if (missing) {
            resolved = std::move(next);
            continue;
        }
        // Every component before this one is a real folder, so the kernel follows no link of
        // ours here: each is read and resolved against the process's root below.
        const std::string candidate = root_text + next;
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) != 0) {
            // A name that does not exist is accepted, since a link's target still tells something
            // after it was deleted. Other errors, such as a denied permission, end the walk
            // without a result.
            if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
            missing = true;
            resolved = std::move(next);
            continue;
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved = std::move(next);
            continue;
        }
        auto target = read_link(candidate);
        // The count covers the whole walk, nested links included, so links that point at each
        // other end here instead of looping forever.
        if (!target || ++links > k_max_links) return std::nullopt;
        // An absolute target starts again from the root. A relative one goes on from the folder
        // holding the link, because the link's own name was never added to resolved.
        if (target->starts_with('/')) resolved.clear();
        push_components(*target);
    }
    // Without a link the result would add nothing to the argument, which the sample already holds.
    if (links == 0) return std::nullopt;
    return resolved.empty() ? std::string("/") : resolved;
}

std::optional<ConnectorProcess> agent_process_record(const ProcessSample& sample, double processor_count) {
    const std::string path_text = sample.exe_path.value_or(std::string());
    std::string argument_text;
    for (std::size_t i = 0; i < sample.args.size(); ++i) {
        if (i > 0) argument_text += ' ';
        argument_text += sample.args[i];
    }
    // The parts are joined with spaces, which count as token delimiters, so a name at the start of
    // any part can match as a token.
    std::string haystack = path_text + " " + argument_text + " " + sample.name;
    for (const auto& target : sample.link_targets) haystack += " " + target;
    for (char& c : haystack) {
        // Only this copy is folded; the command recorded below keeps its original spelling.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '/') c = '\\';
    }
    auto kind = classify_agent_process(haystack);
    if (!kind) return std::nullopt;

    ConnectorProcess record;
    record.pid = sample.pid;
    record.parent_id = sample.parent_pid;
    record.kind = std::string(*kind);
    // Turns percent of one processor into a share of them all: 150 on 4 processors becomes 37.5.
    double cpu = sample.cpu_percent / (processor_count > 0.0 ? processor_count : 1.0);
    record.cpu_percent = cpu < 0.0 ? 0.0 : cpu;
    if (sample.memory_bytes != 0) record.memory_bytes = sample.memory_bytes;
    // Tested after the division, so on 8 processors a process needs 8 percent of one to count as
    // running.
    if (record.cpu_percent >= 1.0) record.state = "running";
    // The first text that is not blank wins, so a process with an empty command line is shown by
    // its executable path or name.
    for (const std::string* text : std::array<const std::string*, 3>{&argument_text, &path_text, &sample.name}) {
        if (!is_blank(*text)) {
            record.command = *text;
            break;
        }
    }
    return record;
}

// Expects text already folded to lower case and backslashes. Order matters when several rules
// match: a text with both "codex" and "claude" as tokens is "codex". The result points into the
// static table, not into the haystack.
std::optional<std::string_view> classify_agent_process(std::string_view haystack) {
    for (const auto& rule : k_classify_rules) {
        bool matched = rule.test == Test::contains ? haystack.find(rule.pattern) != std::string_view::npos
                                                   : contains_cli_token(haystack, rule.pattern);
        if (matched) return rule.kind;
    }
    return std::nullopt;
}

// The name counts as a word between delimiters or text ends, or as a path component followed by a
// backslash or the end; an extension mark may also follow. "codex resume" and "\codex\bin" match,
// "mycodex" does not.
bool contains_cli_token(std::string_view haystack, std::string_view name) {
    if (name.empty()) return false;
    // Goes on after a rejected hit, since a later one may stand alone: in "mycodex codex" only the
    // second counts.
    for (auto at = haystack.find(name); at != std::string_view::npos; at = haystack.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        const bool ends = end == haystack.size();
        const bool mark = has_extension_mark(haystack.substr(end));
        const char before = at > 0 ? haystack[at - 1] : '\0';
        if ((at == 0 || is_token_delimiter(before)) && (ends || is_token_delimiter(haystack[end]) || mark)) return true;
        if (before == '\\' && (ends || haystack[end] == '\\' || mark)) return true;
    }
    return false;
}

}  // namespace norvel
