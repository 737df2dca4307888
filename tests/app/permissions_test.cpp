#include "app/permissions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvel {
namespace {

TEST(permissions, table_grants_the_event_commands_to_the_three_windows) {
    const auto table = build_permission_table();
    std::vector<std::string> names;
    for (const auto& command : table.allowed) {
        names.push_back(command.name);
        ASSERT_EQ(command.grants.size(), 1U);
        EXPECT_TRUE(command.grants[0].local_pages_only);
        EXPECT_EQ(command.grants[0].window_patterns, (std::vector<std::string>{"main", "newstoast", "overlay"}));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen",
                                               "plugin:event|unlisten"}));
}

TEST(permissions, event_commands_are_allowed_from_every_local_page) {
    const auto table = build_permission_table();
    for (const auto* window : {"main", "overlay", "newstoast"}) {
        for (const auto* command :
             {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to"}) {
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
        {"plugin:window|title", "main", true, "window queries are not offered"},
        {"plugin:webview|create_webview_window", "main", true, "webview changes"},
        {"plugin:notification|notify", "newstoast", true, "notifications go through the program's command"},
        {"plugin:tray|new", "main", true, "tray is built natively"},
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
