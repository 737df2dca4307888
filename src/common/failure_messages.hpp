#pragma once

// The error texts for a failed HTTP status and for a child that ended badly, shared by every
// feature that reports one.

#include "common/process.hpp"

#include <string>
#include <string_view>

namespace norvel {

// Longest part of an answer body that an HTTP error text quotes, in code points.
inline constexpr std::size_t http_error_body_limit = 240;

// "<label>: http <status>", then ": " and the first 240 code points of the body trimmed of white
// space when that is not empty; nothing marks a cut. The body is read as UTF-8, invalid sequences
// replaced by U+FFFD.
[[nodiscard]] std::string http_error_message(std::string_view label, long status, std::string_view body);

// "<label>: <standard error>" when standard error is not empty, else "<label>: <standard output>"
// when that is not empty, else "<label> failed". Each stream is read as UTF-8 (invalid sequences
// replaced by U+FFFD) and trimmed of white space before the test.
[[nodiscard]] std::string child_failure_message(std::string_view label, const ProcessOutput& output);

}  // namespace norvel
