/*
 * Gathers machine facts from the running system on each call, and the platform and architecture
 * from the build itself; lookups that can fail return none.
 */
#include "platform/system_facts.hpp"

#include "common/files.hpp"
#include "common/text.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>

namespace norvel {

std::optional<std::string> read_machine_id(const std::filesystem::path& file) {
    // The system's file, which may be a link (to /var/lib/dbus/machine-id, say).
    auto content = read_regular_file(file, 4096);
    if (!content) return std::nullopt;
    // A view into content, so the return below must copy it.
    const std::string_view trimmed = trim_white_space(*content);
    if (trimmed.empty() || !is_valid_utf8(trimmed)) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> system_host_name() {
    // Zeroed and one byte longer than the size passed on, so the name stays terminated even if
    // gethostname cuts it off without a NUL.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name);
}

std::optional<std::string> system_version_line() {
    utsname names{};
    if (::uname(&names) != 0) return std::nullopt;
    return std::string(names.sysname) + " " + names.release;
}

std::string_view system_platform_name() { return "linux"; }

// Chosen by the compiler's target: a 32-bit x86 build answers "x86" even on a 64-bit kernel.
std::string_view build_architecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#else
    return "unknown";
#endif
}

}  // namespace norvel
