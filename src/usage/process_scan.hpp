#pragma once

// The fallback when the connector is away: find the coding-agent CLIs among the running
// processes and turn them into a snapshot of the same shape as the connector's.

#include "usage/snapshot.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norvel {

// One row of the process table. Texts are UTF-8 (invalid bytes replaced by U+FFFD); what could
// not be read is empty, none or 0.
struct ProcessSample {
    std::uint32_t pid = 0;
    std::optional<std::uint32_t> parent_pid;  // none for a parent id of 0
    std::string name;                         // the kernel's short command name
    std::vector<std::string> args;            // the command line, program first
    // For each absolute-path argument reached through a symbolic link: where it leads inside
    // the process's own root. A launcher such as `node /usr/bin/gemini` names the package only
    // there.
    std::vector<std::string> link_targets;
    std::optional<std::string> exe_path;      // the executable's path
    double cpu_percent = 0.0;                 // of one logical processor, since the refresh before
    std::uint64_t memory_bytes = 0;           // resident set size
};

// The fields of /proc/<pid>/stat that the scan needs.
struct ProcStatFields {
    std::string name;  // the short command name, as the kernel keeps it (any bytes)
    std::uint32_t parent_pid = 0;
    std::uint64_t cpu_ticks = 0;    // user and system time
    std::uint64_t start_ticks = 0;  // tells a reused pid from the process seen before
};

// The fields of a /proc/<pid>/stat text; the name is what stands between the first '(' and the
// last ')', as a process may name itself with both. None when a field is missing or no number.
[[nodiscard]] std::optional<ProcStatFields> parse_proc_stat(std::string_view text);

// The NUL-separated words of a /proc/<pid>/cmdline text, as raw bytes (one trailing NUL ends the
// last word).
[[nodiscard]] std::vector<std::string_view> split_command_line(std::string_view raw);

// The resident set size in bytes from a /proc/<pid>/statm text (its second field, in pages); 0
// when it cannot be read.
[[nodiscard]] std::uint64_t resident_bytes(std::string_view statm, std::uint64_t page_size);

// The machine's process table read from a proc file system. Each refresh re-reads every
// process and measures its CPU usage against the counters of the refresh before; processes
// that exited are dropped, new ones start at 0 %.
class ProcessTable {
public:
    explicit ProcessTable(std::filesystem::path proc_root = "/proc");
    // For fixtures: the clock ticks per second of the stat counters and the page size of statm.
    ProcessTable(std::filesystem::path proc_root, long ticks_per_second, std::uint64_t page_size);

    // Blocking. Fails only when the root folder cannot be listed ("could not read {root}: {os}").
    [[nodiscard]] std::expected<void, std::string> refresh(
        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

    // The table of the latest refresh, by ascending pid.
    [[nodiscard]] const std::vector<ProcessSample>& processes() const { return m_processes; }

private:
    struct Counters {
        std::uint64_t start_ticks = 0;  // tells a reused pid from the process seen before
        std::uint64_t cpu_ticks = 0;
    };

    std::filesystem::path m_root;
    double m_ticks_per_second;
    std::uint64_t m_page_size;
    std::optional<std::chrono::steady_clock::time_point> m_last_refresh;
    std::unordered_map<std::uint32_t, Counters> m_counters;
    std::vector<ProcessSample> m_processes;
};

// The scan's state for the whole run: the table, kept between scans so that CPU counters carry
// over, behind a mutex that serialises scans. Its owner (the snapshot poller) keeps it as long as
// it scans.
class ProcessScanState {
public:
    explicit ProcessScanState(ProcessTable table = ProcessTable(), double processor_count = logical_processor_count());

    // Logical processors this program may run on; 1 when that cannot be read.
    [[nodiscard]] static double logical_processor_count();

private:
    friend std::expected<ConnectorSnapshot, std::string> process_scan(ProcessScanState& state);

    std::mutex m_mutex;
    ProcessTable m_table;
    double m_processor_count;
};

// Blocking (at least 200 ms): run it on the blocking pool. Refreshes the table, waits 200 ms, refreshes again and builds the snapshot from the
// agent processes. A failed scan answers its reason alone (the poller words the rest) and leaves
// the state usable for the next one.
[[nodiscard]] std::expected<ConnectorSnapshot, std::string> process_scan(ProcessScanState& state);

// Blocking (file system). Where the absolute `path` leads when it is resolved inside `root` (the
// process's root folder, e.g. /proc/<pid>/root): symbolic links are followed as the process would
// see them, with absolute targets taken from `root` and ".." never leaving it. Components that do
// not exist are kept as written. None when `path` is not absolute, no symbolic link lies on the
// way, a link cannot be read or the links loop.
[[nodiscard]] std::optional<std::string> resolve_in_root(const std::filesystem::path& root, std::string_view path);

// The record for one process, or none when it is no agent CLI. `processor_count` scales the CPU
// usage to the whole machine.
[[nodiscard]] std::optional<ConnectorProcess> agent_process_record(const ProcessSample& sample,
                                                                   double processor_count);

// The provider kind for a lower-cased haystack whose '/' became '\': "codex", "claude",
// "gemini" (Antigravity included), "opencode", "copilot", "grok" or "kimi"; none otherwise.
[[nodiscard]] std::optional<std::string_view> classify_agent_process(std::string_view haystack);

// True when `name` occurs in `haystack` as a whole command token: after a delimiter (tab, space,
// quote, apostrophe) or the start and before a delimiter, the end or an extension mark (".exe",
// ".cmd", ".bat", ".ps1", ".mjs", ".cjs", ".js"); or after '\' and before '\', the end or an
// extension mark.
[[nodiscard]] bool contains_cli_token(std::string_view haystack, std::string_view name);

}  // namespace norvel
