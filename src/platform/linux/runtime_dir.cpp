/*
 * Makes sure a folder exists that only the current user can use, and says in words why when that
 * fails. The path is created first, with its missing parents, and then opened. The checks on type
 * and owner and the narrowing of the mode go through that one descriptor, so they concern the same
 * folder even if the path is replaced meanwhile.
 */
#include "platform/linux/runtime_dir.hpp"

#include "common/process.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvel {

namespace {

// mkdir -p with mode 0700 for every folder it creates; existing folders are left as they are.
bool make_folders(const std::string& path) {
    // EEXIST is also given for a plain file or a symlink of that name; the open in
    // ensure_private_dir() sorts those out.
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return false;
    const auto slash = path.find_last_of('/');
    // Ends the recursion: a bare name or a child of the root has no parent left to create.
    if (slash == std::string::npos || slash == 0) return false;
    if (!make_folders(path.substr(0, slash))) return false;
    // With only /x present, /x/a/b fails first, /x/a is made by the recursion, and b is made here.
    // EEXIST covers another process making it in between.
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::expected<void, std::string> ensure_private_dir(const std::string& path) {
    if (path.empty()) return std::unexpected(std::string("no folder given"));
    if (!make_folders(path)) return std::unexpected("cannot create " + path + ": " + os_error_text(errno));
    // Opened without following a symlink, then checked and narrowed through the open handle.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because the string work below may change errno.
        int error = errno;
        if (error == ELOOP || error == ENOTDIR) return std::unexpected(path + " is not a directory");
        return std::unexpected("cannot open " + path + ": " + os_error_text(error));
    }
    struct stat info {};
    // Starts out as success; the branches below replace it on failure, so the descriptor is closed
    // on one path for all outcomes.
    std::expected<void, std::string> result;
    if (::fstat(fd, &info) != 0) {
        result = std::unexpected("cannot inspect " + path + ": " + os_error_text(errno));
    } else if (!S_ISDIR(info.st_mode)) {
        result = std::unexpected(path + " is not a directory");
    } else if (info.st_uid != ::geteuid()) {
        result = std::unexpected(path + " is not owned by this user");
    } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        result = std::unexpected("cannot restrict " + path + ": " + os_error_text(errno));
    }
    ::close(fd);
    return result;
}

}  // namespace norvel
