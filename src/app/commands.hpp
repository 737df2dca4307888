#pragma once

// The command layer: the one road from the pages to native code. A page call is matched by name
// against a table of handlers; each handler's arguments are obtained one after the other, in its
// parameter order, by key from the call's JSON object (or as a handle the application supplies);
// the handler runs at once (synchronous) or as a task on the runtime (asynchronous); and the call
// gets exactly one reply: the result as JSON, or an error message.
//
// Registering a command:
//
//     table.add_sync("show_window", [](App& app, std::string view) { show_window(app, view); },
//                    "app", "view");
//     table.add_async("get_live_usage", [](App& app) -> asio::awaitable<std::expected<nlohmann::json,
//                     std::string>> {
//                         ConnectorClient client;  // named: see the co_await note in common/runtime.hpp
//                         auto usage = co_await client.get_live_usage(app.runtime());
//                         co_return usage;
//                     }, "app");
//
// One key per handler parameter, in order. A parameter's type decides how it is obtained:
//   App&               the application handle (key "app")
//   SharedState        the registered shared state (key "state"); fails before it is registered
//   CallingWindow      the window whose page made the call (key "window")
//   std::string, bool, double, std::uint32_t, nlohmann::json, std::map<std::string, bool>
//                      a required member of the argument object
//   std::optional<T>   a member that may be missing or null (T: std::string, bool, double,
//                      std::int32_t, nlohmann::json)
//   anything else      a required member read by ArgumentReader<T>, which records specialise
// The result becomes the reply: void gives null; std::expected<T, std::string> gives T or the
// error; JsonText is sent as it is; anything else is written with write_json_value.

#include "app/app.hpp"
#include "app/state.hpp"
#include "common/json.hpp"
#include "common/runtime.hpp"
#include "platform/shell.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace norvel {

// The window whose page made the call.
struct CallingWindow {
    std::string label;
};

// A reply value that is already JSON text (e.g. a record written by its own writer).
struct JsonText {
    std::string text;
};

// A call's payload: the JSON value the page sent, or raw bytes.
using RawBytes = std::vector<std::uint8_t>;
using Payload = std::variant<nlohmann::json, RawBytes>;

// One page call. The command layer owns it from dispatch until it has replied.
struct Invocation {
    std::string command;
    Payload payload = nlohmann::json::object();
    std::string window_label;
    Reply reply;
};

// The reply before it is sent: JSON text on success, the message on failure.
using ReplyResult = std::expected<std::string, std::string>;

enum class CommandMode { sync, async };

// ---- Error texts ------------------------------------------------------------------------------------

// "invalid args `{key}` for command `{command}`: {reason}"
[[nodiscard]] std::string invalid_args_error(std::string_view key, std::string_view command, std::string_view reason);
// "command {command} missing required key {key}"
[[nodiscard]] std::string missing_key_error(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
[[nodiscard]] std::string bytes_payload_error(std::string_view command, std::string_view key);
// The text for a command that takes the shared state before it is registered.
[[nodiscard]] std::string state_not_registered_error(std::string_view key, std::string_view command);
// "Command {command} not found"
[[nodiscard]] std::string command_not_found_error(std::string_view command);

// ---- Reading arguments ------------------------------------------------------------------------------

// Reads a required argument of type T from its JSON member. Records specialise it:
//     template <> struct ArgumentReader<MyRecord> {
//         static ReadStatus read(nlohmann::json& value, MyRecord& out);
//     };
template <typename T>
struct ArgumentReader {
    static ReadStatus read(nlohmann::json& value, T& out) { return read_field(value, out); }
};

// The member `key` of the call's argument object: null when it is missing (a JSON payload that is
// not an object has no members); the wrapped bytes-payload error for a raw-bytes payload.
[[nodiscard]] std::expected<nlohmann::json*, std::string> find_argument(Invocation& invocation, std::string_view key);

namespace command_detail {

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

template <typename T>
struct is_expected : std::false_type {};
template <typename T, typename E>
struct is_expected<std::expected<T, E>> : std::true_type {};

template <typename T>
struct awaitable_result {
    static constexpr bool is_awaitable = false;
};
template <typename T>
struct awaitable_result<asio::awaitable<T>> {
    static constexpr bool is_awaitable = true;
    using type = T;
};

// Parameter list and result of a handler: a function, a function pointer or a lambda.
template <typename F>
struct callable : callable<decltype(&F::operator())> {};
template <typename R, typename... A>
struct callable<R (*)(A...)> {
    using result = R;
    using args = std::tuple<A...>;
};
template <typename R, typename... A>
struct callable<R(A...)> : callable<R (*)(A...)> {};
template <typename R, typename C, typename... A>
struct callable<R (C::*)(A...) const> : callable<R (*)(A...)> {};
template <typename R, typename C, typename... A>
struct callable<R (C::*)(A...)> : callable<R (*)(A...)> {};

// How an obtained argument is kept until the handler is called.
template <typename A>
using stored_t = std::conditional_t<std::is_same_v<std::remove_cvref_t<A>, App>, App*, std::remove_cvref_t<A>>;

template <typename T>
std::expected<T, std::string> read_keyed(Invocation& invocation, std::string_view key) {
    auto member = find_argument(invocation, key);
    if (!member) return std::unexpected(std::move(member.error()));
    nlohmann::json* value = *member;
    if constexpr (is_optional<T>::value) {
        if (value == nullptr || value->is_null()) return T{};
        typename T::value_type converted{};
        if (auto status = ArgumentReader<typename T::value_type>::read(*value, converted); !status)
            return std::unexpected(invalid_args_error(key, invocation.command, status.error()));
        return T{std::move(converted)};
    } else {
        if (value == nullptr)
            return std::unexpected(
                invalid_args_error(key, invocation.command, missing_key_error(invocation.command, key)));
        T converted{};
        if (auto status = ArgumentReader<T>::read(*value, converted); !status)
            return std::unexpected(invalid_args_error(key, invocation.command, status.error()));
        return converted;
    }
}

// Obtains one argument into `slot`; on failure stores the reply text in `failure`.
template <typename A>
bool obtain(App& app, Invocation& invocation, std::string_view key, std::optional<stored_t<A>>& slot,
            std::string& failure) {
    using T = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<T, App>) {
        slot = &app;
        return true;
    } else if constexpr (std::is_same_v<T, SharedState>) {
        auto state = app.state();
        if (!state) {
            failure = state_not_registered_error(key, invocation.command);
            return false;
        }
        slot = std::move(*state);
        return true;
    } else if constexpr (std::is_same_v<T, CallingWindow>) {
        slot = CallingWindow{invocation.window_label};
        return true;
    } else {
        auto value = read_keyed<T>(invocation, key);
        if (!value) {
            failure = std::move(value.error());
            return false;
        }
        slot = std::move(*value);
        return true;
    }
}

template <typename A, typename S>
decltype(auto) unwrap(S& stored) {
    if constexpr (std::is_same_v<std::remove_cvref_t<A>, App>) {
        return *stored;
    } else {
        return std::move(stored);
    }
}

template <typename R>
ReplyResult to_reply(R&& value) {
    using V = std::remove_cvref_t<R>;
    if constexpr (is_expected<V>::value) {
        if (!value) return std::unexpected(std::string(value.error()));
        if constexpr (std::is_void_v<typename V::value_type>) {
            return std::string("null");
        } else {
            return to_reply(std::move(*value));
        }
    } else if constexpr (std::is_same_v<V, JsonText>) {
        return std::move(value.text);
    } else {
        std::string out;
        write_json_value(out, value);
        return out;
    }
}

template <typename Args>
using Keys = std::array<std::string_view, std::tuple_size_v<Args>>;

template <typename F, typename Args, std::size_t... I>
ReplyResult run_sync(F& handler, App& app, Invocation& invocation, const Keys<Args>& keys, std::index_sequence<I...>) {
    std::tuple<std::optional<stored_t<std::tuple_element_t<I, Args>>>...> values;
    std::string failure;
    // Left to right, stopping at the first argument that cannot be obtained.
    const bool obtained =
        (obtain<std::tuple_element_t<I, Args>>(app, invocation, keys[I], std::get<I>(values), failure) && ...);
    if (!obtained) return std::unexpected(std::move(failure));
    using R = typename callable<F>::result;
    if constexpr (std::is_void_v<R>) {
        std::invoke(handler, unwrap<std::tuple_element_t<I, Args>>(*std::get<I>(values))...);
        return std::string("null");
    } else {
        return to_reply(std::invoke(handler, unwrap<std::tuple_element_t<I, Args>>(*std::get<I>(values))...));
    }
}

template <typename F, typename Args, std::size_t... I>
asio::awaitable<ReplyResult> run_async(F& handler, App& app, Invocation& invocation, Keys<Args> keys,
                                       std::index_sequence<I...>) {
    std::tuple<std::optional<stored_t<std::tuple_element_t<I, Args>>>...> values;
    std::string failure;
    const bool obtained =
        (obtain<std::tuple_element_t<I, Args>>(app, invocation, keys[I], std::get<I>(values), failure) && ...);
    if (!obtained) co_return std::unexpected(std::move(failure));
    using R = typename awaitable_result<typename callable<F>::result>::type;
    if constexpr (std::is_void_v<R>) {
        co_await std::invoke(handler, unwrap<std::tuple_element_t<I, Args>>(*std::get<I>(values))...);
        co_return std::string("null");
    } else {
        // Awaited into a local first: GCC 12 mishandles temporaries of a co_await nested in a call.
        R result = co_await std::invoke(handler, unwrap<std::tuple_element_t<I, Args>>(*std::get<I>(values))...);
        co_return to_reply(std::move(result));
    }
}

}  // namespace command_detail

// ---- The table --------------------------------------------------------------------------------------

class CommandTable {
public:
    using SyncRunner = std::function<ReplyResult(App&, Invocation&)>;
    using AsyncRunner = std::function<asio::awaitable<ReplyResult>(App&, Invocation&)>;

    struct Entry {
        CommandMode mode = CommandMode::sync;
        SyncRunner sync;
        AsyncRunner async;
        // A synchronous command whose work waits (D-Bus, a file): it runs on the blocking pool,
        // never on the main thread, and replies from there.
        bool off_main_thread = false;
    };

    // Registers a command that runs inside the call and replies before dispatch returns.
    // Throws std::logic_error when the name is taken.
    template <typename F, typename... Keys>
    void add_sync(std::string name, F handler, Keys... keys) {
        using Args = typename command_detail::callable<F>::args;
        static_assert(sizeof...(Keys) == std::tuple_size_v<Args>, "one key per handler parameter");
        static_assert(!command_detail::awaitable_result<typename command_detail::callable<F>::result>::is_awaitable,
                      "a coroutine handler is registered with add_async");
        command_detail::Keys<Args> key_list{std::string_view(keys)...};
        add(std::move(name),
            Entry{CommandMode::sync,
                  [handler = std::move(handler), key_list](App& app, Invocation& invocation) mutable {
                      return command_detail::run_sync<F, Args>(handler, app, invocation, key_list,
                                                               std::make_index_sequence<std::tuple_size_v<Args>>{});
                  },
                  {}});
    }

    // Registers a synchronous command whose handler may wait on D-Bus or a file: it runs, with its
    // arguments obtained, on the runtime's blocking pool and replies from there, so the main
    // thread never waits on it. Throws std::logic_error when the name is taken.
    template <typename F, typename... Keys>
    void add_sync_off_main_thread(std::string name, F handler, Keys... keys) {
        add_sync(name, std::move(handler), keys...);
        m_entries.find(name)->second.off_main_thread = true;
    }

    // Registers a command that runs as a task on the runtime; its arguments are obtained in the
    // task. The handler returns asio::awaitable<R>. Throws std::logic_error when the name is taken.
    template <typename F, typename... Keys>
    void add_async(std::string name, F handler, Keys... keys) {
        using Args = typename command_detail::callable<F>::args;
        static_assert(sizeof...(Keys) == std::tuple_size_v<Args>, "one key per handler parameter");
        static_assert(command_detail::awaitable_result<typename command_detail::callable<F>::result>::is_awaitable,
                      "an asynchronous handler returns asio::awaitable");
        command_detail::Keys<Args> key_list{std::string_view(keys)...};
        add(std::move(name),
            Entry{CommandMode::async,
                  {},
                  [handler = std::move(handler), key_list](App& app, Invocation& invocation) mutable {
                      return command_detail::run_async<F, Args>(handler, app, invocation, key_list,
                                                                std::make_index_sequence<std::tuple_size_v<Args>>{});
                  }});
    }

    // The entry registered under exactly this name (bytes compared; nothing trimmed), or null.
    [[nodiscard]] const Entry* find(std::string_view name) const;

    [[nodiscard]] std::vector<std::string> names() const;
    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    [[nodiscard]] std::size_t count(CommandMode mode) const;

private:
    void add(std::string name, Entry entry);

    std::map<std::string, Entry, std::less<>> m_entries;
};

// ---- Dispatch ---------------------------------------------------------------------------------------

// Main thread (the shell delivers calls there). Answers a call whose name is in `table` and
// returns true: a synchronous command has replied before this returns (one registered to run off
// the main thread replies from the blocking pool), an asynchronous one replies from its task.
// Returns false, without replying, for any other name. A handler that throws is answered with the
// exception's message.
bool dispatch_ipc_command(App& app, const CommandTable& table, Invocation invocation);

// Sends a finished result through the call's reply.
void send_reply(const Reply& reply, const ReplyResult& result);

}  // namespace norvel
