#pragma once

// Reading small files that other programs write.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace norvel {

// Any thread; blocking. The whole content of `path` when it is a regular file (a symbolic link
// counts by its target) of at most `max_bytes` bytes. It is opened without waiting, so a named pipe
// or a device never holds the caller up. Fails with "<path>: not a regular file", "<path>: larger
// than <max_bytes> bytes" or "<path>: <OS reason>".
[[nodiscard]] std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                                        std::size_t max_bytes);

}  // namespace norvel
