#pragma once

// Facts about the machine that the program reports to its peers, from the running system.

#include <filesystem>
#include <optional>
#include <string>

namespace norvel {

// Where the system keeps its stable machine identifier.
inline constexpr std::string_view machine_id_file = "/etc/machine-id";

// Any thread; blocking. The machine identifier in `file` (trimmed), or none when it is missing,
// unreadable or blank.
[[nodiscard]] std::optional<std::string> read_machine_id(const std::filesystem::path& file);

// Any thread. The computer's host name, or none.
[[nodiscard]] std::optional<std::string> system_host_name();

// Any thread. The kernel's name and release, e.g. "Linux 6.1.0-18-amd64", or none.
[[nodiscard]] std::optional<std::string> system_version_line();

// The operating system this build runs on, as peers are told: "linux" here.
[[nodiscard]] std::string_view system_platform_name();

// The processor architecture of this build: "x86_64", "aarch64", ...
[[nodiscard]] std::string_view build_architecture();

}  // namespace norvel
