/*
 * Decides whether a page in a given window may call a built-in shell command, from grants fixed at
 * compile time. The constant lists are flattened into a PermissionTable with one entry per full
 * command name, sorted by that name. Each check is then a binary search in that table, followed by
 * a walk over the entry's grants. Names without the built-in prefix pass without a lookup, so
 * whether such a command exists is left to the caller.
 */
#include "app/permissions.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <span>

namespace norvel {
namespace {

// One group of built-in shell commands and the commands of it that the grant allows: the
// shell's default sets of its core parts (application info, events, images, menus, paths,
// resources, tray, webviews, windows) and of the notification plugin. Window changes, webview
// changes and the data store are in no default set, so they are refused.
struct GrantedGroup {
    std::string_view group;
    // A view, not a copy: lists of different lengths can share one type, and it stays valid
    // because the lists are constants with static storage.
    std::span<const std::string_view> commands;
};

constexpr std::array<std::string_view, 8> app_commands = {
    "bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
    "supports_multiple_windows", "version"};

constexpr std::array<std::string_view, 4> event_commands = {"emit", "emit_to", "listen", "unlisten"};

constexpr std::array<std::string_view, 5> image_commands = {"from_bytes", "from_path", "new", "rgba", "size"};

constexpr std::array<std::string_view, 22> menu_commands = {
    "append",     "create_default", "get",        "insert",        "is_checked",       "is_enabled",
    "item_count", "items",          "new",        "popup",         "prepend",          "remove",
    "remove_at",  "set_accelerator", "set_as_app_menu", "set_as_window_menu", "set_checked", "set_enabled",
    "set_icon",   "set_native_icon", "set_text",  "text"};

constexpr std::array<std::string_view, 16> notification_commands = {
    "batch",           "cancel",          "cancel_all",         "create_channel",   "delete_channel",
    "get_active",      "get_pending",     "is_permission_granted", "list_channels", "notify",
    "permission_state", "register_action_types", "register_listener", "remove_active", "request_permission",
    "show"};

constexpr std::array<std::string_view, 8> path_commands = {"basename", "dirname",   "extname",           "is_absolute",
                                                           "join",     "normalize", "resolve", "resolve_directory"};

constexpr std::array<std::string_view, 1> resources_commands = {"close"};

constexpr std::array<std::string_view, 12> tray_commands = {
    "get_by_id", "new",       "remove_by_id", "set_icon",    "set_icon_as_template",       "set_menu",
    "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible", "list"};

constexpr std::array<std::string_view, 4> webview_commands = {"list", "position", "size", "toggle_devtools"};

constexpr std::array<std::string_view, 28> window_commands = {
    "activity_name",      "available_monitors", "current_monitor", "cursor_position", "inner_position",
    "inner_size",         "is_always_on_top",   "is_closable",     "is_decorated",    "is_enabled",
    "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",    "is_minimizable",
    "is_minimized",       "is_resizable",       "is_visible",      "list",            "monitor_from_point",
    "outer_position",     "outer_size",         "primary_monitor", "scale_factor",    "scene_identifier",
    "theme",              "title",              "toggle_maximize"};

// A list above grants nothing until it has a row here. The first string becomes the middle part of
// the full command name. The order of rows is free because the table is sorted afterwards.
constexpr std::array<GrantedGroup, 10> granted_groups = {{
    {"app", app_commands},
    {"event", event_commands},
    {"image", image_commands},
    {"menu", menu_commands},
    {"notification", notification_commands},
    {"path", path_commands},
    {"resources", resources_commands},
    {"tray", tray_commands},
    {"webview", webview_commands},
    {"window", window_commands},
}};

// These serve as glob patterns, but without wildcards each matches just the window with that exact
// label. Every built-in command gets all three, so a label added here gains the whole set.
constexpr std::array<std::string_view, 3> granted_windows = {"main", "newstoast", "overlay"};

bool window_matches(const std::string& pattern, std::string_view label) {
    if (label.find('\0') != std::string_view::npos) return false;  // fnmatch would stop at it
    // fnmatch needs null-terminated text, which a string_view does not promise. A result other
    // than 0, be it a mismatch or an error, counts as no match.
    const std::string text(label);
    return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

}  // namespace

PermissionTable build_permission_table() {
    PermissionTable table;
    for (const auto& [group, commands] : granted_groups) {
        for (const auto command : commands) {
            CommandGrant grant;
            grant.window_patterns.assign(granted_windows.begin(), granted_windows.end());
            std::string name(builtin_command_prefix);
            name.append(group).append("|").append(command);
            table.allowed.push_back(AllowedCommand{std::move(name), {std::move(grant)}});
        }
    }
    // The binary search in check_command_permission relies on this order, so both must compare
    // names the same way.
    std::sort(table.allowed.begin(), table.allowed.end(),
              [](const AllowedCommand& a, const AllowedCommand& b) { return a.name < b.name; });
    return table;
}

std::expected<void, std::string> check_command_permission(const PermissionTable& table, std::string_view command,
                                                          std::string_view window_label, bool local_page) {
    if (!command.starts_with(builtin_command_prefix)) {
        return {};
    }
    // This gives the first entry not less than the command, which need not be equal:
    // "plugin:event|emi" lands on "plugin:event|emit". The equality test below turns that into a
    // refusal.
    const auto found = std::lower_bound(table.allowed.begin(), table.allowed.end(), command,
                                        [](const AllowedCommand& entry, std::string_view name) { return entry.name < name; });
    if (found != table.allowed.end() && found->name == command) {
        for (const auto& grant : found->grants) {
            // Grants are alternatives: one that does not fit the page's origin is skipped, and one
            // matching pattern in another is enough.
            if (grant.local_pages_only && !local_page) continue;
            for (const auto& pattern : grant.window_patterns) {
                if (window_matches(pattern, window_label)) return {};
            }
        }
    }
    // An unlisted command, a window without a grant and a page that is not local all get this same
    // text.
    return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
}

}  // namespace norvel
