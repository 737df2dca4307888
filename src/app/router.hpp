#pragma once

// The page side of the command layer: every call a page makes arrives here. Built-in calls
// ("plugin:" names) pass the permission check and run from the event table (listen, unlisten,
// emit, emit_to); the program's own commands go through dispatch_ipc_command; any other name is
// answered "Command {name} not found". Every call gets exactly one reply.

#include "app/commands.hpp"
#include "app/permissions.hpp"
#include "platform/shell.hpp"

#include <set>
#include <string>
#include <string_view>

namespace norvel {

// "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to":
// pages subscribe locally, so listen and unlisten only confirm (listen also notes which window's
// page subscribed to which event, see App::page_listens);
// emit relays to every page, emit_to to the page of one window. An event the program sends
// (program_events) is the program's alone: a page's emit of one is refused with
// program_event_error and reaches no page.
[[nodiscard]] CommandTable build_event_plugin_table();

// The refusal of a page's emit of an event only the program sends.
[[nodiscard]] inline std::string program_event_error(std::string_view event) {
    return "Event " + std::string(event) + " is sent only by the program";
}

class CommandRouter {
public:
    // `traced`: commands whose replies are written to standard error (a diagnostic for tests,
    // empty unless the settings ask for it).
    CommandRouter(CommandTable commands, PermissionTable permissions, std::set<std::string, std::less<>> traced = {});

    // Main thread. Answers one page call.
    void handle(App& app, InvokeRequest request, Reply reply) const;

    [[nodiscard]] const CommandTable& commands() const { return m_commands; }

private:
    CommandTable m_commands;
    CommandTable m_plugins;
    PermissionTable m_permissions;
    std::set<std::string, std::less<>> m_traced;
};

}  // namespace norvel
