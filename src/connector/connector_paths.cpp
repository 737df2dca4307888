/*
 * Builds the shim path by joining names onto the profile folder without touching the disk, and
 * leaves the existence test to callers.
 */
#include "connector/connector_paths.hpp"

#include <system_error>

namespace norvel {

std::optional<std::filesystem::path> connector_cli_shim_path(const std::optional<std::filesystem::path>& profile_folder) {
    if (!profile_folder) return std::nullopt;
    return *profile_folder / ".local" / "bin" / "norvel.cmd";
}

std::optional<std::filesystem::path> connector_cli_shim_path(const Settings& settings) {
    return connector_cli_shim_path(settings.profile_folder);
}

bool path_exists(const std::filesystem::path& path) {
    // The overload taking an error code returns false when the check fails.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace norvel
