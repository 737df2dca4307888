#pragma once

#include <filesystem>

namespace norvel::test {

// A path inside the source checkout, e.g. source_path("tests/usage/fixtures/proc"). The root is
// NORVEL_SOURCE_DIR (set by CTest); without it, the nearest folder above the working directory
// that holds tests/CMakeLists.txt.
[[nodiscard]] std::filesystem::path source_path(const std::filesystem::path& relative);

// Copies a fixture folder into `destination` (created when missing), so a test can change it.
void copy_fixture(const std::filesystem::path& relative, const std::filesystem::path& destination);

}  // namespace norvel::test
