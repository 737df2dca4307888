#include "shell/links.hpp"

#include "app/app.hpp"
#include "app/commands.hpp"
#include "platform/notifier.hpp"

#include <algorithm>
#include <array>

namespace norvel {

namespace {

// The host of a URL that begins with `scheme` ("https://", "http://"): what lies between the
// "//" and the first "/", "?" or "#", less any user information before an "@" and any port after
// the last ":".
std::string_view web_host(std::string_view url, std::string_view scheme) {
    std::string_view authority = url.substr(scheme.size());
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) return authority;  // an IPv6 literal
    return authority.substr(0, authority.find(':'));
}

}  // namespace

bool is_openable_url(std::string_view url) {
    static constexpr std::array<std::string_view, 3> prefixes{"https://", "http://", "ms-settings:"};
    const bool allowed =
        std::any_of(prefixes.begin(), prefixes.end(), [url](std::string_view prefix) { return url.starts_with(prefix); });
    // A web link names the site it goes to; without one the desktop's opener may take the rest as
    // a local path ("http:///etc/passwd").
    for (std::string_view scheme : {"https://", "http://"})
        if (url.starts_with(scheme) && web_host(url, scheme).empty()) return false;
    return allowed && !has_control_character(url);
}

std::expected<void, std::string> shell_open_url(App& app, std::string_view url) {
    return app.url_opener().open(url);
}

void offer_unopened_link(App& app, const std::string& url) {
    (void)app.shell().copy_text(url);
}

std::expected<void, std::string> open_external_url(App& app, std::string_view url) {
    if (!is_openable_url(url)) return std::unexpected(std::string("unsupported url"));
    auto opened = app.url_opener().open_and_confirm(url);
    if (!opened) offer_unopened_link(app, std::string(url));
    return opened;
}

std::expected<void, std::string> show_notification(App& app, const std::string& title, const std::string& body,
                                                   const std::optional<std::string>& tag) {
    return app.notifier().show(title, body, tag.value_or(""));
}

void add_link_commands(CommandTable& table) {
    // Both wait (on the opener, on the notification service over D-Bus), so they answer from the
    // blocking pool: the page learns whether a browser opened or a notification was shown.
    table.add_sync_off_main_thread(
        "open_external_url", [](App& app, std::string url) { return open_external_url(app, url); }, "app", "url");
    table.add_sync_off_main_thread(
        "show_notification",
        [](App& app, std::string title, std::string body, std::optional<std::string> tag) {
            return show_notification(app, title, body, tag);
        },
        "app", "title", "body", "tag");
}

}  // namespace norvel
