/*
 * Writing goes through a fresh temporary file that is renamed over the target, so a reader sees
 * the old content or the new; reading opens the folder and then the file inside it, and checks
 * what the handle holds rather than what the path names. ensure_private_folder also checks through
 * an open handle, and write_private_file runs it first whenever the file has a parent path. Errors
 * travel as text in std::expected.
 */
#include "common/private_file.hpp"

#include "common/crypto.hpp"
#include "common/fd.hpp"
#include "common/process.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace norvel {
namespace {

// A name beside `file` that no other writer picks: ".<name>.<16 hex digits>.tmp".
std::filesystem::path temporary_name(const std::filesystem::path& file) {
    std::string suffix;
    // Without random bytes the process id keeps two processes apart; a name already in use then
    // fails at the O_EXCL open in write_private_file instead of being shared.
    if (auto random = random_bytes(8)) {
        push_hex(suffix, *random);
    } else {
        suffix = std::to_string(::getpid());
    }
    return file.parent_path() / ("." + file.filename().string() + "." + suffix + ".tmp");
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than asked; what it took is cut off the front and the rest
        // goes out next round.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// mkdir -p with mode 0700 for every folder it creates; existing folders are left as they are.
bool make_private_folders(const std::string& path) {
    // Tries the whole path first and climbs only on ENOENT. With just /home/u present, /home/u/a/b
    // fails, the recursion makes /home/u/a, and the second mkdir makes b. EEXIST counts as success
    // there too, as another process may have been quicker.
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return false;
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    if (!make_private_folders(path.substr(0, slash))) return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& folder) {
    const std::string path = folder.string();
    if (path.empty()) return std::unexpected(std::string("no folder given"));
    if (!make_private_folders(path)) return std::unexpected("cannot create " + path + ": " + os_error_text(errno));
    // Opened without following a link, then checked and narrowed through the open handle, so a
    // link planted under our name leads nowhere.
    const Fd handle(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle.valid()) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR) return std::unexpected(path + " is not a directory");
        return std::unexpected("cannot open " + path + ": " + os_error_text(error));
    }
    struct stat info {};
    if (::fstat(handle.get(), &info) != 0) return std::unexpected("cannot inspect " + path + ": " + os_error_text(errno));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(path + " is not a directory");
    if (info.st_uid != ::geteuid()) return std::unexpected(path + " is not owned by this user");
    // Only the bits for group and others matter: 0755 & 077 is 055, so the mode becomes 0700,
    // while 0500 passes unchanged.
    if ((info.st_mode & 077) != 0 && ::fchmod(handle.get(), 0700) != 0)
        return std::unexpected("cannot restrict " + path + ": " + os_error_text(errno));
    return {};
}

std::expected<void, std::string> write_private_file(const std::filesystem::path& file, std::string_view bytes) {
    if (file.has_parent_path()) {
        if (auto folder = ensure_private_folder(file.parent_path()); !folder) return folder;
    }
    const std::filesystem::path temporary = temporary_name(file);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    auto written = write_all(fd, bytes);
    // Flushed before the rename: otherwise a crash could leave the new name on disk without its
    // bytes. The first error is kept, a later one ignored.
    if (written && ::fsync(fd) != 0) written = std::unexpected(os_error_text(errno));
    // close() reports a failed delayed write on some file systems; it closes the descriptor anyway.
    if (::close(fd) != 0 && written) written = std::unexpected(os_error_text(errno));
    if (!written) {
        ::unlink(temporary.c_str());
        return written;
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int rename_error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(os_error_text(rename_error));
    }
    return {};
}

std::expected<std::optional<std::string>, std::string> read_small_file(const std::filesystem::path& file,
                                                                        std::size_t max_bytes) {
    // The folder and the file are each opened without following a link, the file without waiting
    // (a named pipe or a device would otherwise hold the caller), and only a regular file is read.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const Fd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_fd.valid()) {
        const int error = errno;
        struct stat link {};
        // ENOTDIR comes from a link as well as from a plain file in the folder's place or above
        // it. lstat tells them apart: a link is refused, and anything else with ENOTDIR counts as
        // nothing there.
        if ((error == ELOOP || error == ENOTDIR) && ::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return std::unexpected(folder.string() + " is not a directory");
        if (error == ENOENT || error == ENOTDIR) return std::optional<std::string>();
        return std::unexpected(os_error_text(error));
    }
    // Looked up from the open folder handle, so a folder swapped in under the same path meanwhile
    // is not the one read.
    const Fd fd(::openat(folder_fd.get(), file.filename().c_str(),
                         O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return std::optional<std::string>();
        if (errno == ELOOP) return std::unexpected(file.string() + " is not a regular file");
        return std::unexpected(os_error_text(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(os_error_text(errno));
    if (!S_ISREG(info.st_mode)) return std::unexpected(file.string() + " is not a regular file");
    const auto too_large = [&] {
        return std::unexpected(file.string() + " is larger than " + std::to_string(max_bytes) + " bytes");
    };
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return too_large();

    std::string content;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        if (count == 0) break;
        // Checked again because the file may grow after fstat. With a limit of 10,000, a first
        // read of 8,192 fits and a further 3,000 would make 11,192, which is refused; exactly
        // 10,000 is accepted.
        if (content.size() + static_cast<std::size_t>(count) > max_bytes) return too_large();
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return std::optional<std::string>(std::move(content));
}

}  // namespace norvel
