#pragma once

// Small files of the user's own (a session record, an identity value): read with a size limit,
// written whole so that a reader never meets half a file.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

// Any thread; blocking. Replaces `file` with `bytes`: the parent folders are created as needed,
// the bytes go to a new temporary file beside it (mode 0600), are flushed to the disk and the
// temporary file is renamed over `file`. A failure leaves the old file as it was and no temporary
// file behind. Errors read "<message> (os error N)".
[[nodiscard]] std::expected<void, std::string> write_private_file(const std::filesystem::path& file,
                                                                  std::string_view bytes);

// Any thread; blocking. The whole content of `file`; none when nothing is there (or a link leads
// nowhere). Fails with "<message> (os error N)" when it cannot be read, and with
// "<file> is larger than <max_bytes> bytes" past the limit.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_small_file(const std::filesystem::path& file,
                                                                                     std::size_t max_bytes);

}  // namespace norvel
