#pragma once

// Text helpers for UTF-8 strings.

#include <string>
#include <string_view>

namespace norvel {

// True for the 25 code points with Unicode's White_Space property.
[[nodiscard]] bool is_unicode_white_space(char32_t code_point);

// `text` without White_Space code points at either end. Bytes that are not valid UTF-8 are
// never trimmed.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// `text` as valid UTF-8: each maximal invalid subsequence becomes U+FFFD.
[[nodiscard]] std::string decode_utf8_lossy(std::string_view text);

// The first `code_points` code points of `text` (valid UTF-8), or all of it when it is shorter.
[[nodiscard]] std::string_view utf8_prefix(std::string_view text, std::size_t code_points);

// `text` with every "%XX" (two hexadecimal digits) replaced by its byte; a "%" not followed by two
// hexadecimal digits stays as it is.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace norvel
