#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace norvel {

// Hands links to the desktop's default handler (the browser, a settings page). The one way the
// program opens a URL: page commands, other features and links the user follows in a page all go
// through it.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // Any thread; returns once the opener has started, without waiting for it or for what it
    // opens. The URL is passed on as one argument and is not examined, except that one holding a
    // control character (U+0000..U+001F, U+007F) is refused with "url contains a control
    // character", since openers hand it on to further programs. Fails with the OS error when no
    // opener can be started.
    virtual std::expected<void, std::string> open(std::string_view url) = 0;
};

// Whether `text` holds a control character (U+0000..U+001F, U+007F).
[[nodiscard]] bool has_control_character(std::string_view text);

// The refusal of a URL that holds a control character.
inline constexpr std::string_view control_character_error = "url contains a control character";

}  // namespace norvel
