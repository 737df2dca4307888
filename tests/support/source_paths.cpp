/*
 * Locates the source checkout and resolves or copies test files relative to it. The root is looked
 * up anew on each call, so it follows changes to the environment variable or the working
 * directory.
 */
#include "support/source_paths.hpp"

#include <cstdlib>
#include <stdexcept>

namespace norvel::test {

namespace {

std::filesystem::path source_root() {
    // An empty variable counts as unset; any other value is taken as it is, without looking for
    // tests/CMakeLists.txt.
    if (const char* root = std::getenv("NORVEL_SOURCE_DIR"); root != nullptr && *root != '\0') return root;
    for (auto folder = std::filesystem::current_path(); !folder.empty(); folder = folder.parent_path()) {
        if (std::filesystem::exists(folder / "tests" / "CMakeLists.txt")) return folder;
        // The parent of the root folder is the root itself, so without this check the loop would
        // never end.
        if (folder == folder.root_path()) break;
    }
    throw std::runtime_error("source folder not found: set NORVEL_SOURCE_DIR");
}

}  // namespace

std::filesystem::path source_path(const std::filesystem::path& relative) { return source_root() / relative; }

void copy_fixture(const std::filesystem::path& relative, const std::filesystem::path& destination) {
    std::filesystem::create_directories(destination);
    // Symbolic links are copied as links, not as the files they point to. Files already in the
    // destination under other names stay.
    std::filesystem::copy(source_path(relative), destination,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks |
                              std::filesystem::copy_options::overwrite_existing);
}

}  // namespace norvel::test
