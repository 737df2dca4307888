#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

// An opener started by UrlOpener::open_watched(), looked at while the caller waits on what the
// link leads to.
class OpenerWatch {
public:
    virtual ~OpenerWatch() = default;

    // Any thread; does not wait. None while the opener runs; once it has ended, success, or
    // "no browser could be opened: <opener> exited with status N" when it ended in failure. An
    // opener whose state cannot be read counts as ended well: it did start.
    [[nodiscard]] virtual std::optional<std::expected<void, std::string>> outcome() = 0;
};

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

    // Not on the main thread: waits a few seconds. As open(), then watches the opener for that
    // long: one that ends in failure (no browser at all, or none that starts) fails with "no
    // browser could be opened: <opener> exited with status N"; one that succeeds, or is still
    // running then (a browser it runs in the foreground), counts as opened.
    virtual std::expected<void, std::string> open_and_confirm(std::string_view url) = 0;

    // Any thread; returns once the opener has started. As open(), and hands back the running
    // opener, for a caller that waits on the link anyway (a sign-in's redirect) to learn the
    // moment it fails, however late that is.
    virtual std::expected<std::unique_ptr<OpenerWatch>, std::string> open_watched(std::string_view url) = 0;
};

// Whether `text` holds a control character (U+0000..U+001F, U+007F).
[[nodiscard]] bool has_control_character(std::string_view text);

// The start of the failure of an opener that found no browser to open a link.
inline constexpr std::string_view no_browser_error = "no browser could be opened";

// The refusal of a URL that holds a control character.
inline constexpr std::string_view control_character_error = "url contains a control character";

}  // namespace norvel
