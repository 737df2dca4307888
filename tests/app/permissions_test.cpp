#include "app/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace norvel {
namespace {

// The grant: 108 built-in commands by group, each for the three windows and local pages only.
TEST(permissions, table_grants_108_commands_to_the_three_windows) {
    const auto table = build_permission_table();
    EXPECT_EQ(table.allowed.size(), 108U);
    std::map<std::string, int> per_group;
    std::set<std::string> names;
    for (const auto& command : table.allowed) {
        SCOPED_TRACE(command.name);
        ASSERT_TRUE(command.name.starts_with("plugin:"));
        const auto bar = command.name.find('|');
        ASSERT_NE(bar, std::string::npos);
        ++per_group[command.name.substr(7, bar - 7)];
        EXPECT_TRUE(names.insert(command.name).second) << "listed once";
        ASSERT_EQ(command.grants.size(), 1U);
        EXPECT_TRUE(command.grants[0].local_pages_only);
        EXPECT_EQ(command.grants[0].window_patterns, (std::vector<std::string>{"main", "newstoast", "overlay"}));
    }
    const std::map<std::string, int> expected{{"app", 8},      {"event", 4}, {"image", 5},     {"menu", 22},
                                              {"notification", 16}, {"path", 8},  {"resources", 1}, {"tray", 12},
                                              {"webview", 4},  {"window", 28}};
    EXPECT_EQ(per_group, expected);
    EXPECT_TRUE(std::is_sorted(table.allowed.begin(), table.allowed.end(),
                               [](const auto& a, const auto& b) { return a.name < b.name; }));
}

TEST(permissions, granted_commands_are_allowed_from_every_local_page) {
    const auto table = build_permission_table();
    for (const auto* window : {"main", "overlay", "newstoast"}) {
        for (const auto* command :
             {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
              "plugin:window|title", "plugin:window|is_visible", "plugin:window|toggle_maximize", "plugin:tray|new",
              "plugin:notification|notify", "plugin:path|join", "plugin:app|version", "plugin:resources|close"}) {
            SCOPED_TRACE(std::string(window) + " " + command);
            EXPECT_TRUE(check_command_permission(table, command, window, true).has_value());
        }
    }
}

TEST(permissions, everything_else_built_in_is_refused_with_the_acl_text) {
    struct Case {
        const char* command;
        const char* window;
        bool local;
        const char* why;
    };
    const Case cases[] = {
        {"plugin:window|set_size", "main", true, "window changes are never granted"},
        {"plugin:window|hide", "overlay", true, "hiding through the shell is refused"},
        {"plugin:window|set_position", "overlay", true, "moving through the shell is refused"},
        {"plugin:window|start_dragging", "overlay", true, "dragging through the shell is refused"},
        {"plugin:window|close", "newstoast", true, "closing"},
        {"plugin:window|set_always_on_top", "overlay", true, "always on top"},
        {"plugin:webview|create_webview_window", "main", true, "webview changes"},
        {"plugin:webview|set_zoom", "main", true, "zoom"},
        {"plugin:app|hide", "main", true, "the application's hide"},
        {"plugin:app|default_window_icon", "main", true, "the default window icon"},
        {"plugin:shell|open", "main", true, "a group outside the grant"},
        {"plugin:window|title", "newstoast", false, "a granted query from a page not served locally"},
        {"plugin:event|listen", "settings", true, "a window label outside the grant"},
        {"plugin:event|listen", "Main", true, "labels match exactly"},
        {"plugin:event|listen", "main2", true, "no prefix match"},
        {"plugin:event|listen", "", true, "no label"},
        {"plugin:event|emit", "main", false, "a page not served from the embedded assets"},
        {"plugin:event|listen2", "main", true, "near-miss command name"},
        {"plugin:event|Listen", "main", true, "command names are case-sensitive"},
        {"plugin:", "main", true, "bare prefix"},
    };
    const auto table = build_permission_table();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto result = check_command_permission(table, c.command, c.window, c.local);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
    const auto nul = check_command_permission(table, "plugin:event|listen", std::string_view("main\0x", 6), true);
    EXPECT_FALSE(nul.has_value()) << "a label with a NUL is not the label before it";
}

TEST(permissions, own_commands_are_never_checked) {
    const auto table = build_permission_table();
    for (const auto* command : {"get_snapshot", "install_connector", "hide_window", "set_overlay", "no_such_command"}) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(check_command_permission(table, command, "overlay", true).has_value());
        EXPECT_TRUE(check_command_permission(table, command, "anything", false).has_value());
    }
}

}  // namespace
}  // namespace norvel
