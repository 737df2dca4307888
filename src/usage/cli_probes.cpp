/*
 * Looks up command-line programs, runs each one found with `--version` and writes the results as
 * JSON rows. A failed lookup or run is recorded in that row's error, and the remaining programs
 * are still probed. The probes run one after another, so their time limits can add up;
 * get_cli_versions therefore does the work on the blocking pool.
 */
#include "usage/cli_probes.hpp"

#include "common/json.hpp"
#include "common/path_lookup.hpp"
#include "common/text.hpp"
#include "usage/snapshot_limits.hpp"

namespace norvel {

namespace {

// What the program printed, trimmed and cut to the length the pages keep of a text.
std::optional<std::string> non_empty_trimmed(const std::string& bytes) {
    std::string text = decode_utf8_lossy(bytes);
    std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(utf8_byte_prefix(trimmed, SnapshotLimits{}.text_chars));
}

CliVersionInfo probe_one(std::string_view provider, std::string_view name, std::chrono::milliseconds timeout) {
    CliVersionInfo info{std::string(provider), std::string(name), false, std::nullopt, std::nullopt, std::nullopt};
    auto path = find_executable(name);
    if (!path) {
        info.error = "not found on PATH";
        return info;
    }
    // Stays true whatever happens next: a program that times out or fails is still installed, and
    // `error` tells the rest.
    info.installed = true;
    info.path = *path;

    // Run what the lookup found, so the row's path and the program that answered are the same.
    ProcessCommand command = strip_ps_module_path(*path);
    command.args = {"--version"};
    auto output = run_process(command, timeout);
    if (!output) {
        const ProcessError& failure = output.error();
        if (failure.kind == ProcessErrorKind::timeout) {
            // "{program} timed out after {N} s": keep the limit, name the step instead of the path.
            std::string_view message = failure.message;
            // Searches from the end because the path before the phrase could contain the same
            // words. "foo timed out after 5 s" becomes "version command timed out after 5 s". This
            // depends on run_process keeping that wording.
            info.error = "version command " + std::string(message.substr(message.rfind("timed out after ")));
        } else {
            info.error = failure.message;
        }
        return info;
    }
    info.version = non_empty_trimmed(output->stdout_bytes);
    // Standard error is used only when standard output is blank, for programs that print their
    // version there.
    if (!info.version) info.version = non_empty_trimmed(output->stderr_bytes);
    // A failed exit does not discard the text, so a row can carry both a version and an error.
    if (!output->success()) info.error = "version command failed";
    return info;
}

}  // namespace

void write_cli_version_info(const CliVersionInfo& info, std::string& out) {
    JsonObjectWriter object(out);
    object.field("provider", info.provider);
    object.field("command", info.command);
    object.field("installed", info.installed);
    object.field("version", info.version);
    object.field("path", info.path);
    object.field("error", info.error);
    object.close();
}

void write_json_value(std::string& out, const CliVersionInfo& info) { write_cli_version_info(info, out); }

std::vector<CliVersionInfo> probe_cli_versions(std::span<const std::pair<std::string_view, std::string_view>> clis,
                                               std::chrono::milliseconds timeout) {
    std::vector<CliVersionInfo> rows;
    rows.reserve(clis.size());
    for (const auto& [provider, name] : clis) rows.push_back(probe_one(provider, name, timeout));
    return rows;
}

asio::awaitable<std::string> get_cli_versions(Runtime& runtime) {
    auto rows = co_await runtime.run_blocking([] { return probe_cli_versions(provider_cli_names); });
    // When the pool returns no result, the caller still receives a valid, empty JSON array.
    if (!rows) co_return "[]";
    std::string out;
    write_json_value(out, *rows);
    co_return out;
}

}  // namespace norvel
