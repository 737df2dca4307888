#pragma once

// Reading absolute URLs through libcurl's URL parser.

#include <optional>
#include <string>
#include <string_view>

namespace norvel {

// The parts of an absolute URL, as the parser normalised them.
struct ParsedUrl {
    std::string scheme;                // lower case
    std::string host;                  // never empty
    std::string path;                  // "/" when the URL has none
    std::optional<std::string> query;  // without the "?" and the fragment; none without a "?"
};

// Any thread. The parts of `text` when it is an absolute URL with a scheme the parser knows and a
// host; none otherwise (a relative reference, a missing host, blanks or control characters).
[[nodiscard]] std::optional<ParsedUrl> parse_absolute_url(std::string_view text);

}  // namespace norvel
