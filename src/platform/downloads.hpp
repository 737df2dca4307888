#pragma once

// Files a page hands over for saving (an exported CSV, a share card): the name they are saved
// under and a place in the download folder that never overwrites an earlier file.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace norvel {

// Any thread. A file name made from the name a page suggests: only its last path segment (after
// "/" or "\"), without control characters, surrounding blanks or leading dots, at most 200 bytes
// (the extension kept, never cut inside a UTF-8 sequence); "download" when nothing is left.
[[nodiscard]] std::string download_file_name(std::string_view suggested);

// Any thread; blocking. Creates `folder` when it is missing and reserves a new, empty file in it
// named `name`, else "<stem> (1)<ext>", "<stem> (2)<ext>" and so on: the first name not taken,
// created exclusively so that nothing existing is replaced (a link is never followed). Fails with
// "cannot save a download in <folder>: <message> (os error N)".
[[nodiscard]] std::expected<std::filesystem::path, std::string> reserve_download_file(const std::filesystem::path& folder,
                                                                                      std::string_view name);

}  // namespace norvel
