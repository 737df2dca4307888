#pragma once

namespace norvel {

// Any thread. True when the process runs with package identity, that is, as the store build.
// Builds for this system are never packaged, so it is always false here; callers keep their
// packaged branch for the builds that have one.
[[nodiscard]] bool is_packaged_app();

}  // namespace norvel
