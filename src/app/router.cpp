/*
 * Takes one call from a page, picks the table that should run it and sees that it is answered.
 * Built-in names must pass the permission table before they are looked up in the event table,
 * while other names go straight to the program's own table. The dispatcher takes over the
 * invocation together with a copy of the reply, and the router answers by itself only for a
 * refusal or an unknown name.
 */
#include "app/router.hpp"

#include "app/app.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "platform/bridge_message.hpp"
#include "platform/program_events.hpp"

#include <cstdio>

namespace norvel {
namespace {

// An event sent without a payload still needs valid JSON text, so a missing one becomes null.
std::string payload_text(const std::optional<nlohmann::json>& payload) {
    std::string out;
    if (payload)
        append_json(out, *payload);
    else
        out = "null";
    return out;
}

// A reply that writes one line per answer to standard error before passing it on, masked as the
// log is (a snapshot names the accounts of the provider instances).
Reply traced_reply(std::string command, Reply reply) {
    // The callback owns both the command name and the original reply, since it may run after
    // handle has returned. Masking applies to the printed line alone; the page receives the value
    // unchanged.
    return Reply([command = std::move(command), reply = std::move(reply)](bool ok, std::string value_json) {
        std::fprintf(stderr, "norvel: reply %s %s %s\n", command.c_str(), ok ? "ok" : "error",
                     redact_secrets(value_json).c_str());
        std::fflush(stderr);
        if (ok) {
            reply.ok(std::move(value_json));
            return;
        }
        // A failure that parses as a JSON string is unwrapped, so that reply.error gets the plain
        // message without its quotes. Any other text is passed on as it stands.
        auto message = parse_json(value_json);
        reply.error(message && message->is_string() ? message->get<std::string>() : value_json);
    });
}

}  // namespace

CommandTable build_event_plugin_table() {
    // The names after each function pair with its parameters in order, so the two lists must
    // change together.
    CommandTable table;
    table.add_sync(
        std::string(event_listen_command),
        [](App& app, CallingWindow window, std::string event, nlohmann::json handler) {
            app.note_page_listener(window.label, event);
            return handler;
        },
        "app", "window", "event", "handler");
    table.add_sync("plugin:event|unlisten", [](std::string, nlohmann::json) {}, "event", "eventId");
    table.add_sync(
        "plugin:event|emit",
        [](App& app, std::string event, std::optional<nlohmann::json> payload) -> std::expected<void, std::string> {
            if (is_program_event(event)) return std::unexpected(program_event_error(event));
            app.emit(event, payload_text(payload));
            return {};
        },
        "app", "event", "payload");
    table.add_sync(
        "plugin:event|emit_to",
        [](App& app, std::string target, std::string event,
           std::optional<nlohmann::json> payload) -> std::expected<void, std::string> {
            if (is_program_event(event)) return std::unexpected(program_event_error(event));
            app.shell().emit_to(target, event, payload_text(payload));
            return {};
        },
        "app", "target", "event", "payload");
    return table;
}

CommandRouter::CommandRouter(CommandTable commands, PermissionTable permissions,
                             std::set<std::string, std::less<>> traced)
    : m_commands(std::move(commands)),
      m_plugins(build_event_plugin_table()),
      m_permissions(std::move(permissions)),
      m_traced(std::move(traced)) {}

void CommandRouter::handle(App& app, InvokeRequest request, Reply reply) const {
    // Wrapping has to come first: request.cmd is moved away below, and both copies of the reply
    // must be the traced one.
    if (m_traced.contains(request.cmd)) reply = traced_reply(request.cmd, std::move(reply));

    Invocation invocation{std::move(request.cmd), std::move(request.args), std::move(request.window_label), reply};
    if (invocation.command.starts_with(builtin_command_prefix)) {
        // The bridge only carries calls from the top frame of our own pages.
        auto allowed = check_command_permission(m_permissions, invocation.command, invocation.window_label, true);
        if (!allowed) {
            reply.error(allowed.error());
            return;
        }
        // The name is copied because the invocation is moved into the dispatcher before the error
        // text may need it. A granted command can still be unknown here: "plugin:app|version"
        // passes the check but has no entry in the event table.
        const std::string name = invocation.command;
        if (!dispatch_ipc_command(app, m_plugins, std::move(invocation))) reply.error(command_not_found_error(name));
        return;
    }
    const std::string name = invocation.command;
    if (!dispatch_ipc_command(app, m_commands, std::move(invocation))) reply.error(command_not_found_error(name));
}

}  // namespace norvel
