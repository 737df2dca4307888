#include "shell/links.hpp"

#include "app/app.hpp"
#include "app/commands.hpp"
#include "common/path_lookup.hpp"
#include "common/process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

namespace norvel {
namespace {

bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

}  // namespace

bool is_openable_url(std::string_view url) {
    static constexpr std::array<std::string_view, 3> prefixes{"https://", "http://", "ms-settings:"};
    const bool allowed =
        std::any_of(prefixes.begin(), prefixes.end(), [url](std::string_view prefix) { return url.starts_with(prefix); });
    return allowed && !has_control_character(url);
}

std::expected<void, std::string> shell_open_url(std::string_view url) {
    if (has_control_character(url)) return std::unexpected(std::string("url contains a control character"));
    ProcessCommand command;
    if (auto xdg_open = find_executable("xdg-open")) {
        command.program = std::move(*xdg_open);
        command.args = {std::string(url)};
    } else if (auto gio = find_executable("gio")) {
        command.program = std::move(*gio);
        command.args = {"open", std::string(url)};
    } else {
        return std::unexpected(os_error_text(ENOENT));
    }
    if (auto started = spawn_detached(command); !started) return std::unexpected(std::move(started.error().message));
    return {};
}

std::expected<void, std::string> open_external_url(std::string_view url) {
    if (!is_openable_url(url)) return std::unexpected(std::string("unsupported url"));
    return shell_open_url(url);
}

std::expected<void, std::string> show_notification(App& app, const std::string& title, const std::string& body) {
    return app.notifier().show(title, body);
}

void add_link_commands(CommandTable& table) {
    table.add_sync("open_external_url", [](std::string url) { return open_external_url(url); }, "url");
    table.add_sync(
        "show_notification",
        [](App& app, std::string title, std::string body) { return show_notification(app, title, body); }, "app",
        "title", "body");
}

}  // namespace norvel
