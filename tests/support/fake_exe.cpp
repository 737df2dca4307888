/*
 * Writes shell scripts that stand in for real programs and changes environment variables for the
 * length of a scope. A test writes scripts into a folder and then puts that folder on PATH, which
 * is itself a scoped variable whose new value is computed from the PATH in force at that moment.
 * The environment belongs to the whole process, so nested scopes must end in reverse order for
 * each to put back what it found.
 */
#include "support/fake_exe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace norvel::test {

namespace {

std::optional<std::string> current_value(const std::string& name) {
    // Unset and empty stay distinct here, so that restoring removes a variable that was absent
    // instead of leaving it empty.
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void set_variable(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

std::string path_value(const std::filesystem::path& directory, bool only) {
    if (only) return directory.string();
    auto previous = current_value("PATH");
    // With PATH=/usr/bin and directory /tmp/a this gives /tmp/a:/usr/bin. An unset PATH gives the
    // directory alone, because an empty entry after a colon would mean the working directory.
    return previous ? directory.string() + ":" + *previous : directory.string();
}

}  // namespace

std::filesystem::path write_fake_executable(const std::filesystem::path& directory, std::string_view name,
                                            std::string_view body) {
    std::filesystem::create_directories(directory);
    auto path = directory / std::string(name);
    std::string script = "#!/bin/sh\n";
    script.append(body);
    script += '\n';
    // Written through a close-on-exec descriptor and closed before anyone runs it, so that a
    // child started meanwhile cannot hold it open for writing (exec would fail with ETXTBSY).
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path.string());
    std::size_t written = 0;
    while (written < script.size()) {
        ssize_t count = ::write(fd, script.data() + written, script.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno.
            int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "write " + path.string());
        }
        written += static_cast<std::size_t>(count);
    }
    ::close(fd);
    ::chmod(path.c_str(), 0755);
    return path;
}

// The old value is looked up through m_name, since the parameter has been moved from by then; this
// needs m_name declared before m_previous.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : m_name(std::move(name)), m_previous(current_value(m_name)) {
    set_variable(m_name, value);
}

ScopedEnv::~ScopedEnv() { set_variable(m_name, m_previous); }

PathOverride::PathOverride(const std::filesystem::path& directory, bool only)
    : m_path("PATH", path_value(directory, only)) {}

}  // namespace norvel::test
