#pragma once

#include <expected>
#include <string>

namespace norvel {

// Creates `path` as a directory only we can use (mode 0700) or checks an existing one: it must be
// a real directory (not a symlink), owned by our user; wider permissions are narrowed to 0700.
// Fails with the reason, e.g. "/tmp/norvel-1000 is not owned by this user".
[[nodiscard]] std::expected<void, std::string> ensure_private_dir(const std::string& path);

// Our per-user runtime folder: $XDG_RUNTIME_DIR/norvel, else /tmp/norvel-<uid>, made private with
// ensure_private_dir.
[[nodiscard]] std::expected<std::string, std::string> user_runtime_dir();

}  // namespace norvel
