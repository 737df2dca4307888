/*
 * Matches settings and provider names to the fixed provider table and looks for a provider's CLI
 * on disk. The lookup asks PATH first and tries the usual install folders only when that finds
 * nothing.
 */
#include "provider_connect/provider_cli.hpp"

#include "common/path_lookup.hpp"
#include "common/text.hpp"
#include "platform/programs.hpp"

#include <system_error>
#include <vector>

namespace norvel {

ProviderEnvironment provider_environment(const Settings& settings) {
    // Filled by position: the four fields share one type, so a swapped pair could compile
    // unnoticed.
    return {settings.profile_folder, settings.claude_config_dir, settings.codex_home, settings.folders.roaming_app_data};
}

const ProviderLoginSpec* provider_login_spec_by_name(std::string_view name) {
    const std::string_view trimmed = trim_white_space(name);
    for (const auto& row : provider_login_specs) {
        // The row lives in a constant table, so the pointer stays valid for the whole run.
        if (equals_ignore_ascii_case(trimmed, row.id)) return &row;
    }
    return nullptr;
}

std::optional<std::string> find_provider_cli(const ProviderLoginSpec& row, const ProviderEnvironment& environment) {
    if (auto found = find_executable(row.program)) return found;

    std::vector<std::filesystem::path> candidates;
    if (row.id == "grok" && environment.home) {
        candidates.push_back(*environment.home / ".grok" / "bin" / executable_file_name("grok"));
    } else if (row.id == "claude" && environment.home) {
        candidates.push_back(*environment.home / ".local" / "bin" / executable_file_name("claude"));
    } else if (row.id == "codex" && environment.appdata) {
        candidates.push_back(*environment.appdata / "npm" / "codex.cmd");
        candidates.push_back(*environment.appdata / "npm" / executable_file_name("codex"));
    }
    for (const auto& candidate : candidates) {
        std::error_code error;
        // With the error code, a candidate that can't be examined is passed over instead of
        // throwing.
        if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
    }
    return std::nullopt;
}

}  // namespace norvel
