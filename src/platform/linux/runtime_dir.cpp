#include "platform/linux/runtime_dir.hpp"

#include "common/process.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvel {

std::expected<void, std::string> ensure_private_dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected("cannot create " + path + ": " + os_error_text(errno));
    }
    // Opened without following a symlink, then checked and narrowed through the open handle.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error == ELOOP || error == ENOTDIR) return std::unexpected(path + " is not a directory");
        return std::unexpected("cannot open " + path + ": " + os_error_text(error));
    }
    struct stat info {};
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

std::expected<std::string, std::string> user_runtime_dir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path = runtime && *runtime && runtime[0] == '/'
                           ? std::string(runtime) + "/norvel"
                           : "/tmp/norvel-" + std::to_string(::geteuid());
    if (auto ok = ensure_private_dir(path); !ok) return std::unexpected(ok.error());
    return path;
}

}  // namespace norvel
