#pragma once

// Which provider CLIs are installed, where, and which version each reports.

#include "common/process.hpp"
#include "common/runtime.hpp"

#include <asio/awaitable.hpp>

#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvel {

// One probed CLI; written as a JSON object with all six keys, in this order.
struct CliVersionInfo {
    std::string provider;                // the provider id
    std::string command;                 // the CLI name probed
    bool installed = false;              // found on PATH
    std::optional<std::string> version;  // what `--version` printed, trimmed
    std::optional<std::string> path;     // where it was found
    std::optional<std::string> error;    // why the row is incomplete

    bool operator==(const CliVersionInfo&) const = default;
};

// Appends the row's compact JSON object to `out`.
void write_cli_version_info(const CliVersionInfo& info, std::string& out);
void write_json_value(std::string& out, const CliVersionInfo& info);

// (provider id, CLI name) of every provider's CLI, in the providers' order: the CLIs that
// get_cli_versions probes, in the order of its reply.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 8> provider_cli_names{{
    {"codex", "codex"},
    {"claude", "claude"},
    {"gemini", "gemini"},
    {"antigravity", "agy"},
    {"opencode", "opencode"},
    {"copilot", "copilot"},
    {"grok", "grok"},
    {"kimi", "kimi"},
}};

// Blocking: run it on the blocking pool. One row per pair, in order, one probe after the other:
// the CLI is looked up on PATH ("not found on PATH" when absent) and the path found is run with
// "--version" for at most `timeout` per CLI. A non-zero exit gives "version command failed"
// (its text is still kept); a CLI that cannot be started gives the OS reason; one that runs
// past the limit is killed and gives "version command timed out after {N} s".
[[nodiscard]] std::vector<CliVersionInfo> probe_cli_versions(
    std::span<const std::pair<std::string_view, std::string_view>> clis,
    std::chrono::milliseconds timeout = k_probe_timeout);

// The body of the page command `get_cli_versions`: probes `provider_cli_names` on the blocking pool
// and answers the JSON text of the rows, or "[]" when the probing task failed. Never fails.
asio::awaitable<std::string> get_cli_versions(Runtime& runtime);

}  // namespace norvel
