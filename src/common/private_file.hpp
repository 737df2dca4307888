#pragma once

// Small files of the user's own (a session record, an identity value): read with a size limit,
// written whole so that a reader never meets half a file; and folders only this user can use.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

// Any thread; blocking. Replaces `file` with `bytes`: its folder is made or checked with
// ensure_private_folder (a link there fails, with that function's texts), the bytes go to a new
// temporary file beside it (mode 0600), are flushed to the disk and the temporary file is renamed
// over `file` (a link in its place is replaced, never followed). A failure leaves the old file as
// it was and no temporary file behind. Other errors read "<message> (os error N)".
[[nodiscard]] std::expected<void, std::string> write_private_file(const std::filesystem::path& file,
                                                                  std::string_view bytes);

// Any thread; blocking, but never waiting on a pipe or a device. The whole content of `file`;
// none when nothing is there. Neither the file nor its folder is followed when it is a link:
// fails with "<folder> is not a directory" or "<file> is not a regular file" (also for a pipe, a
// device or a folder), with "<file> is larger than <max_bytes> bytes" past the limit, and with
// "<message> (os error N)" when it cannot be read.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_small_file(const std::filesystem::path& file,
                                                                                     std::size_t max_bytes);

// Any thread; blocking. Creates `folder` as a folder only this user can use (mode 0700) or checks
// an existing one: it must be a real folder (a link is never followed), owned by this user; a wider
// mode is narrowed to 0700. Missing parent folders are created with mode 0700 as well. Fails with
// the reason: "cannot create <folder>: <message> (os error N)", "<folder> is not a directory",
// "<folder> is not owned by this user", "cannot restrict <folder>: ...".
[[nodiscard]] std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& folder);

}  // namespace norvel
