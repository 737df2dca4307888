#pragma once

// Where the connector's files sit in the user's profile folder.

#include "app/settings.hpp"

#include <filesystem>
#include <optional>

namespace norvel {

// The connector's command shim: `.local/bin/norvel.cmd` in the profile folder; none without a
// profile folder (it is never looked for in the working directory).
[[nodiscard]] std::optional<std::filesystem::path> connector_cli_shim_path(
    const std::optional<std::filesystem::path>& profile_folder);
[[nodiscard]] std::optional<std::filesystem::path> connector_cli_shim_path(const Settings& settings);

// Whether a file or folder exists at `path` (a missing path, or one that cannot be checked, is no).
[[nodiscard]] bool path_exists(const std::filesystem::path& path);

}  // namespace norvel
