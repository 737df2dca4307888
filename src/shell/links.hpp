#pragma once

// Links opened in the user's default handler, and desktop notifications.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

class App;
class CommandTable;

// Whether a page may have `url` opened: it begins with "https://", "http://" or "ms-settings:"
// (bytes compared, case-sensitive), holds no control character (U+0000..U+001F, U+007F), and an
// "https://" URL names a host. Nothing else of the URL is examined.
[[nodiscard]] bool is_openable_url(std::string_view url);

// Any thread; returns once the opener has started, without waiting for it. Hands `url` to the
// program's UrlOpener (the desktop's opener). Callers check the URL; a URL holding a control
// character is still refused ("url contains a control character"). Fails with the OS error when
// no opener can be started.
[[nodiscard]] std::expected<void, std::string> shell_open_url(App& app, std::string_view url);

// Any thread. A link no browser opened, handed to the user: it goes on the clipboard and on the
// primary selection, so that a paste or a middle click in a browser's address bar opens it. The
// page that asked says so. A failure to copy is ignored.
void offer_unopened_link(App& app, const std::string& url);

// Not on the main thread. The page command: "unsupported url" unless is_openable_url(); else the
// URL goes to the UrlOpener, which waits a few seconds to see the opener fail (no browser could
// be opened) or keep going. A URL the opener fails on is offered (offer_unopened_link).
[[nodiscard]] std::expected<void, std::string> open_external_url(App& app, std::string_view url);

// Not on the main thread: waits for the notification service's answer. Shows a desktop
// notification with a plain-text title and body (no markup is interpreted); one with the `tag` of
// an earlier notification takes its place on the desktop. Fails with the notification service's
// error text.
[[nodiscard]] std::expected<void, std::string> show_notification(App& app, const std::string& title,
                                                                 const std::string& body,
                                                                 const std::optional<std::string>& tag);

// Registers `open_external_url` and `show_notification`.
void add_link_commands(CommandTable& table);

}  // namespace norvel
