#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvel {

// Any thread. The absolute path of the first executable regular file called `name` in the
// directories of the PATH variable, in order; none when there is none. `name` must be a bare
// file name: an empty name or one holding '/' finds nothing. Empty and relative PATH entries
// are skipped, so the working directory is never searched.
[[nodiscard]] std::optional<std::string> find_executable(std::string_view name);

// As above, searching the directories of `path_variable` (a PATH value, ':'-separated).
[[nodiscard]] std::optional<std::string> find_executable(std::string_view name,
                                                         std::string_view path_variable);

}  // namespace norvel
