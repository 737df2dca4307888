#include "app/permissions.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <array>

namespace norvel {
namespace {

// The shell's event bus is the only group of built-in commands the pages use.
constexpr std::array<std::string_view, 4> event_commands = {
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten"};
constexpr std::array<std::string_view, 3> granted_windows = {"main", "newstoast", "overlay"};

bool window_matches(const std::string& pattern, std::string_view label) {
    if (label.find('\0') != std::string_view::npos) return false;  // fnmatch would stop at it
    const std::string text(label);
    return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

}  // namespace

PermissionTable build_permission_table() {
    PermissionTable table;
    for (const auto command : event_commands) {
        CommandGrant grant;
        grant.window_patterns.assign(granted_windows.begin(), granted_windows.end());
        table.allowed.push_back(AllowedCommand{std::string(command), {std::move(grant)}});
    }
    std::sort(table.allowed.begin(), table.allowed.end(),
              [](const AllowedCommand& a, const AllowedCommand& b) { return a.name < b.name; });
    return table;
}

std::expected<void, std::string> check_command_permission(const PermissionTable& table, std::string_view command,
                                                          std::string_view window_label, bool local_page) {
    if (!command.starts_with(builtin_command_prefix)) {
        return {};
    }
    const auto found = std::lower_bound(table.allowed.begin(), table.allowed.end(), command,
                                        [](const AllowedCommand& entry, std::string_view name) { return entry.name < name; });
    if (found != table.allowed.end() && found->name == command) {
        for (const auto& grant : found->grants) {
            if (grant.local_pages_only && !local_page) continue;
            for (const auto& pattern : grant.window_patterns) {
                if (window_matches(pattern, window_label)) return {};
            }
        }
    }
    return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
}

}  // namespace norvel
