/*
 * Walks a PATH value entry by entry, builds one candidate path for each absolute directory and
 * returns the first that is an executable regular file. The one-argument form fetches PATH from
 * the environment and hands it on.
 */
#include "common/path_lookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace norvel {

namespace {

bool is_executable_file(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> find_executable(std::string_view name) {
    const char* path_variable = std::getenv("PATH");
    if (path_variable == nullptr) return std::nullopt;
    return find_executable(name, path_variable);
}

std::optional<std::string> find_executable(std::string_view name, std::string_view path_variable) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t start = 0;
    // The last entry has no ':' after it, so `end` becomes the size and `start` one more, which
    // ends the loop: for "/bin:/usr/bin" (13 characters) `start` goes 0, 5, 14.
    while (start <= path_variable.size()) {
        std::size_t end = path_variable.find(':', start);
        if (end == std::string_view::npos) end = path_variable.size();
        std::string_view directory = path_variable.substr(start, end - start);
        start = end + 1;
        // An empty or relative entry would search the working directory: never do that.
        if (directory.empty() || directory.front() != '/') continue;
        while (directory.size() > 1 && directory.back() == '/') directory.remove_suffix(1);
        std::string candidate(directory);
        if (candidate != "/") candidate += '/';
        candidate += name;
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace norvel
