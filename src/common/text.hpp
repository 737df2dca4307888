#pragma once

// Text helpers for UTF-8 strings.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

// True for the 25 code points with Unicode's White_Space property.
[[nodiscard]] bool is_unicode_white_space(char32_t code_point);

// `text` without White_Space code points at either end. Bytes that are not valid UTF-8 are
// never trimmed.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// `text` as valid UTF-8: each maximal invalid subsequence becomes U+FFFD.
[[nodiscard]] std::string decode_utf8_lossy(std::string_view text);

// Whether `text` is well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// The code points of `text`, each maximal invalid subsequence as U+FFFD.
[[nodiscard]] std::u32string utf8_code_points(std::string_view text);

// The first `count` code points of `text` (invalid subsequences count as one each).
[[nodiscard]] std::string_view utf8_prefix(std::string_view text, std::size_t count);

// The longest start of `text` of at most `max_bytes` bytes that does not end inside a UTF-8
// sequence: `text` itself when it is no longer.
[[nodiscard]] std::string_view utf8_byte_prefix(std::string_view text, std::size_t max_bytes);

// The pieces of `text` between runs of White_Space code points (none empty), in order.
[[nodiscard]] std::vector<std::string_view> split_white_space(std::string_view text);

// `text` with ASCII letters lowered; other bytes unchanged.
[[nodiscard]] std::string ascii_lower(std::string_view text);

// Whether `a` and `b` are equal when ASCII letters are compared without regard to case.
[[nodiscard]] bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// `text` with every "%XX" (two hexadecimal digits) replaced by its byte; a "%" not followed by two
// hexadecimal digits stays as it is.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace norvel
