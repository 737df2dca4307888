/*
 * Takes a page call from its name to its reply: the table finds the entry, its runner obtains the
 * arguments and calls the handler, and send_reply delivers the outcome. An asynchronous entry runs
 * as a runtime task, a synchronous one either inside dispatch or on the blocking pool. On each of
 * these paths an exception from the runner becomes an error reply. The text builders word the
 * failures that the argument templates report.
 */
#include "app/commands.hpp"

#include <exception>
#include <initializer_list>

namespace norvel {
namespace {

// Runs one asynchronous command to its single reply. The runner is held by value so that the
// handler it wraps lives as long as the task.
asio::awaitable<void> run_async_command(App& app, CommandTable::AsyncRunner runner, Invocation invocation) {
    ReplyResult result;
    try {
        // The runner gets a reference to the invocation, which stays valid across suspensions
        // because it is a by-value parameter kept in this coroutine's frame.
        result = co_await runner(app, invocation);
    } catch (...) {
        result = std::unexpected(describe_exception(std::current_exception()));
    }
    // Sent outside the try block, so an exception thrown while replying is not answered with a
    // second reply.
    send_reply(invocation.reply, result);
}

// The pieces of an error text, one after the other.
std::string join_text(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (const auto piece : pieces) text += piece;
    return text;
}

}  // namespace

std::string invalid_args_error(std::string_view key, std::string_view command, std::string_view reason) {
    return join_text({"invalid args `", key, "` for command `", command, "`: ", reason});
}

std::string missing_key_error(std::string_view command, std::string_view key) {
    return join_text({"command ", command, " missing required key ", key});
}

std::string bytes_payload_error(std::string_view command, std::string_view key) {
    return join_text(
        {"command ", command, " expected a value for key ", key, " but the IPC call used a bytes payload"});
}

std::string state_not_registered_error(std::string_view key, std::string_view command) {
    return join_text({"state not registered for key `", key, "` of command `", command,
                      "`: the shared state is registered at setup"});
}

std::string command_not_found_error(std::string_view command) { return join_text({"Command ", command, " not found"}); }

// The result has three outcomes: an error for a bytes payload, even when the parameter is
// optional; null for a missing member; otherwise a pointer into the invocation's own payload,
// valid only while that payload is neither moved nor changed.
std::expected<nlohmann::json*, std::string> find_argument(Invocation& invocation, std::string_view key) {
    auto* json = std::get_if<nlohmann::json>(&invocation.payload);
    if (json == nullptr)
        return std::unexpected(invalid_args_error(key, invocation.command, bytes_payload_error(invocation.command, key)));
    // A payload such as [1] counts as having no members, so an optional parameter becomes empty
    // and a required "view" of show_window fails with "invalid args `view` for command
    // `show_window`: command show_window missing required key view".
    if (!json->is_object()) return nullptr;
    auto& object = *json->get_ptr<nlohmann::json::object_t*>();
    auto member = object.find(key);
    if (member == object.end()) return nullptr;
    return &member->second;
}

void CommandTable::add(std::string name, Entry entry) {
    auto [position, inserted] = m_entries.try_emplace(std::move(name), std::move(entry));
    // The entry registered first stays in the table when this throws.
    if (!inserted) throw std::logic_error("command registered twice: " + position->first);
}

// The pointer refers to the map's own node, so later registrations do not invalidate it.
const CommandTable::Entry* CommandTable::find(std::string_view name) const {
    auto entry = m_entries.find(name);
    return entry == m_entries.end() ? nullptr : &entry->second;
}

// The names come out in the map's sorted order, not in order of registration.
std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> names;
    names.reserve(m_entries.size());
    for (const auto& [name, entry] : m_entries) names.push_back(name);
    return names;
}

std::size_t CommandTable::count(CommandMode mode) const {
    std::size_t n = 0;
    for (const auto& [name, entry] : m_entries) n += entry.mode == mode ? 1 : 0;
    return n;
}

void send_reply(const Reply& reply, const ReplyResult& result) {
    if (result)
        reply.ok(*result);
    else
        reply.error(result.error());
}

bool dispatch_ipc_command(App& app, const CommandTable& table, Invocation invocation) {
    const CommandTable::Entry* entry = table.find(invocation.command);
    if (entry == nullptr) return false;

    if (entry->mode == CommandMode::async) {
        // The name is built before the invocation is moved into the task.
        const std::string name = "command " + invocation.command;
        // The runner is copied from the table, while the App is passed by reference and has to
        // outlive the task.
        app.runtime().spawn(name, run_async_command(app, entry->async, std::move(invocation)));
        return true;
    }

    // Captures only the App, so the copy taken by the pool task below holds no reference to this
    // function's locals.
    auto run = [&app](const CommandTable::SyncRunner& runner, Invocation& call) {
        ReplyResult result;
        try {
            result = runner(app, call);
        } catch (...) {
            result = std::unexpected(describe_exception(std::current_exception()));
        }
        send_reply(call.reply, result);
    };
    if (entry->off_main_thread) {
        const std::string name = "command " + invocation.command;
        // The runner and the call are owned by the task, since dispatch returns before it has run.
        // The lambda is mutable because the runner takes the invocation by non-const reference.
        app.runtime().spawn_blocking(name, [run, runner = entry->sync, call = std::move(invocation)]() mutable {
            run(runner, call);
        });
        return true;
    }
    run(entry->sync, invocation);
    return true;
}

}  // namespace norvel
