#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

// One grant of a built-in shell command: which windows may call it, from local pages only.
struct CommandGrant {
    bool local_pages_only = true;
    std::vector<std::string> window_patterns;  // glob patterns of window labels
};

// A built-in command allowed to pages, keyed by its full name, e.g. "plugin:event|listen".
struct AllowedCommand {
    std::string name;
    std::vector<CommandGrant> grants;
};

// The fixed table of built-in shell commands that pages may call. Built once at start, read-only.
struct PermissionTable {
    std::vector<AllowedCommand> allowed;  // sorted by name
};

// Built-in commands begin with this prefix; the program's own commands never do.
inline constexpr std::string_view builtin_command_prefix = "plugin:";

// The table the program grants to the windows main, newstoast and overlay, for pages served from
// the embedded assets: 108 built-in commands (application info, events, images, menus,
// notifications, paths, resources, tray, webview queries and read-only window queries). Nothing
// that changes a window or a webview is granted; the program's own commands do that.
[[nodiscard]] PermissionTable build_permission_table();

// Any thread. Whether the page in window `window_label` may call `command`. The program's own
// commands (no "plugin:" prefix) are always allowed; a built-in command must be in the table
// with a grant matching the window and the page's origin. A refusal carries the text
// "Command <command> not allowed by ACL".
[[nodiscard]] std::expected<void, std::string> check_command_permission(const PermissionTable& table,
                                                                        std::string_view command,
                                                                        std::string_view window_label,
                                                                        bool local_page);

}  // namespace norvel
