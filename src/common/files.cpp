/*
 * Reads a whole regular file into memory, opening it first and then checking type and size through
 * that same descriptor, so what is checked is what is read.
 */
#include "common/files.hpp"

#include "common/fd.hpp"
#include "common/process.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace norvel {

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    const auto failure = [&](std::string reason) { return std::unexpected(path.string() + ": " + reason); };
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) return failure(os_error_text(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return failure(os_error_text(errno));
    if (!S_ISREG(info.st_mode)) return failure("not a regular file");

    std::string content;
    std::array<char, 16384> buffer{};
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count < 0) {
            // A signal interrupted the read before any byte came, so it is tried again.
            if (errno == EINTR) continue;
            return failure(os_error_text(errno));
        }
        if (count == 0) break;
        // Counts the bytes read rather than trusting st_size, so a file that grows meanwhile still
        // stops at the cap; exactly max_bytes passes.
        if (content.size() + static_cast<std::size_t>(count) > max_bytes)
            return failure("larger than " + std::to_string(max_bytes) + " bytes");
        content.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return content;
}

}  // namespace norvel
