#pragma once

#include <expected>
#include <string>

namespace norvel {

// Creates `path` as a directory only we can use (mode 0700) or checks an existing one: it must be
// a real directory (not a symlink), owned by our user; wider permissions are narrowed to 0700.
// Missing parent folders are created with mode 0700 as well. Fails with the reason, e.g.
// "/srv/shared/norvel is not owned by this user".
[[nodiscard]] std::expected<void, std::string> ensure_private_dir(const std::string& path);

}  // namespace norvel
