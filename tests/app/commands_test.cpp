/*
 * Follows a page's command from its JSON arguments to its reply. The command table turns the
 * arguments into the handler's parameter types, runs the handler on the calling thread, off it or
 * as a task, and turns the result, error or exception into one JSON reply. The router sits in
 * front of the table: it deals with the built-in "plugin:" calls, applies the permissions and
 * answers unknown names, which the table leaves unanswered. A fake shell stands in for the pages
 * and records replies and emitted events.
 */
#include "app/commands.hpp"

#include "app/router.hpp"
#include "platform/program_events.hpp"
#include "support/app_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

namespace norvel {
namespace {

using nlohmann::json;
using test::error_json;
using test::only_reply;

// Commands with the argument types of the page commands, echoing what reached the handler.
struct ArgumentCommands {
    CommandTable table;
    // Atomic because the asynchronous handlers count on runtime threads while the test reads the
    // value on its own. The handlers capture this object's address, so it has to outlive the calls
    // made through its table.
    std::atomic<int> calls{0};

    ArgumentCommands() {
        // The keys after the handler pair with its parameters by position: "customX" fills x and
        // "customY" fills y. Changing the order on one side silently swaps values of the same
        // type.
        table.add_sync(
            "set_overlay",
            [this](bool enabled, std::optional<std::string> position, std::optional<std::int32_t> x,
                   std::optional<std::int32_t> y) {
                ++calls;
                // An absent optional is echoed as null, so the expected replies can show which
                // arguments reached the handler with a value.
                return json{{"enabled", enabled},
                            {"position", position ? json(*position) : json(nullptr)},
                            {"customX", x ? json(*x) : json(nullptr)},
                            {"customY", y ? json(*y) : json(nullptr)}};
            },
            "enabled", "position", "customX", "customY");
        table.add_sync(
            "resize_overlay",
            [this](double width, double height, std::optional<double> ratio) {
                ++calls;
                return json{{"width", width}, {"height", height}, {"ratio", ratio ? json(*ratio) : json(nullptr)}};
            },
            "width", "height", "devicePixelRatio");
        table.add_sync(
            "fetch_discover",
            [this](std::string path, std::uint32_t limit) {
                ++calls;
                return json{{"path", path}, {"limit", limit}};
            },
            "path", "limit");
        table.add_sync(
            "send_telemetry_events",
            [this](json payload, std::optional<json> extra) {
                ++calls;
                // Uses the text "absent" instead of null, which would look the same as a JSON null
                // that had been passed through.
                return json{{"payload", payload}, {"extra", extra ? *extra : json("absent")}};
            },
            "payload", "extra");
        table.add_sync(
            "set_providers_enabled",
            [this](std::map<std::string, bool> changes) {
                ++calls;
                return json(changes);
            },
            "changes");
        // A handler that returns nothing is answered with null.
        table.add_sync(
            "quit_app",
            [this] {
                ++calls;
            });
        // The captured pointer lives in the lambda object and not in the coroutine's frame, so the
        // table has to keep the lambda while the task runs. The text is taken by value and
        // therefore does live in the frame.
        table.add_async(
            "async_echo",
            [this](std::string text) -> asio::awaitable<std::string> {
                ++calls;
                co_return text;
            },
            "text");
        table.add_sync(
            "throws", []() -> bool { throw std::runtime_error("handler broke"); });
        table.add_async(
            "async_throws", []() -> asio::awaitable<bool> {
                // The co_return that follows is never reached, but it makes this lambda a
                // coroutine. Without it the exception would leave the call itself instead of the
                // running task.
                throw std::runtime_error("task broke");
                co_return false;
            });
        // Reports failure as a value, the counterpart to the throwing handlers. Both kinds end up
        // as the same sort of error reply.
        table.add_sync(
            "fails", []() -> std::expected<void, std::string> { return std::unexpected("could not do it"); });
    }
};

TEST(command_layer, argument_errors_name_key_command_and_kind) {
    struct Row {
        const char* command;
        json args;
        const char* reply;  // the error text, or the success JSON
        bool ok;
        const char* why;
    };
    // Arguments are checked in the order of their keys, and the first fault ends the call. An i32
    // stops at 2147483647, so 3000000000 is an invalid value, whereas 1.5 and text are invalid
    // types. A null is accepted for optionals and for plain JSON but not for a required boolean.
    // The expected objects have their keys in alphabetical order because nlohmann::json sorts
    // them, whatever order the handler used.
    const Row rows[] = {
        {"set_overlay", json::object(),
         "invalid args `enabled` for command `set_overlay`: command set_overlay missing required key enabled", false,
         "required key missing"},
        {"set_overlay", {{"enabled", "yes"}},
         "invalid args `enabled` for command `set_overlay`: invalid type: string \"yes\", expected a boolean", false,
         "string for a boolean"},
        {"set_overlay", {{"enabled", nullptr}},
         "invalid args `enabled` for command `set_overlay`: invalid type: null, expected a boolean", false,
         "null for a required boolean"},
        {"set_overlay", {{"enabled", true}, {"position", nullptr}},
         R"({"customX":null,"customY":null,"enabled":true,"position":null})", true, "null optional is absent"},
        {"set_overlay", {{"enabled", true}, {"customX", 1.5}},
         "invalid args `customX` for command `set_overlay`: invalid type: floating point `1.5`, expected i32", false,
         "fraction for an i32"},
        {"set_overlay", {{"enabled", true}, {"customX", 3000000000}},
         "invalid args `customX` for command `set_overlay`: invalid value: integer `3000000000`, expected i32", false,
         "i32 out of range"},
        {"set_overlay", {{"enabled", true}, {"customX", 12}},
         R"({"customX":12,"customY":null,"enabled":true,"position":null})", true, "only customX"},
        {"set_overlay", {{"enabled", true}, {"position", 5}, {"customX", "x"}},
         "invalid args `position` for command `set_overlay`: invalid type: integer `5`, expected a string", false,
         "of two faulty arguments the first in order is reported"},
        {"resize_overlay", json::object(),
         "invalid args `width` for command `resize_overlay`: command resize_overlay missing required key width", false,
         "width reported, height not"},
        {"resize_overlay", {{"width", 10}, {"height", 20.5}, {"unknown", 1}},
         R"({"height":20.5,"ratio":null,"width":10.0})", true, "integer read as float; extra member ignored"},
        {"resize_overlay", {{"width", "10"}, {"height", 1}},
         "invalid args `width` for command `resize_overlay`: invalid type: string \"10\", expected f64", false,
         "string for a number"},
        {"fetch_discover", {{"path", "news"}, {"limit", -1}},
         "invalid args `limit` for command `fetch_discover`: invalid value: integer `-1`, expected u32", false,
         "negative u32"},
        {"fetch_discover", {{"path", "news"}, {"limit", 500}}, R"({"limit":500,"path":"news"})", true,
         "large u32 reaches the handler"},
        {"fetch_discover", {{"path", "news"}},
         "invalid args `limit` for command `fetch_discover`: command fetch_discover missing required key limit", false,
         "limit missing although the rest is valid"},
        {"send_telemetry_events", {{"payload", nullptr}, {"extra", nullptr}}, R"({"extra":"absent","payload":null})",
         true, "required JSON takes null; optional JSON treats null as absent"},
        {"send_telemetry_events", json::object(),
         "invalid args `payload` for command `send_telemetry_events`: command send_telemetry_events missing required "
         "key payload",
         false, "required JSON missing"},
        {"set_providers_enabled", {{"changes", json::array()}},
         "invalid args `changes` for command `set_providers_enabled`: invalid type: sequence, expected a map", false,
         "array for a map"},
        {"set_providers_enabled", {{"changes", {{"codex", "yes"}}}},
         "invalid args `changes` for command `set_providers_enabled`: invalid type: string \"yes\", expected a boolean",
         false, "member that is no boolean"},
        {"set_providers_enabled", {{"changes", {{"codex", true}, {"claude", false}}}}, R"({"claude":false,"codex":true})",
         true, "map of booleans"},
        {"set_overlay", json::array({true}),
         "invalid args `enabled` for command `set_overlay`: command set_overlay missing required key enabled", false,
         "an array payload has no members"},
        {"quit_app", json::array({1}), "null", true, "no keyed arguments: any payload runs"},
        {"fails", json::object(), "could not do it", false, "handler failure message"},
        {"throws", json::object(), "handler broke", false, "a throwing handler is answered with its message"},
    };
    test::AppFixture fixture;
    ArgumentCommands commands;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // The rows share one table and its counter, so each row compares with the count just
        // before it and not with zero.
        const int calls_before = commands.calls;
        auto call = fixture.dispatch(commands.table, row.command, row.args);
        const auto reply = only_reply(*call);
        EXPECT_EQ(reply.ok, row.ok);
        EXPECT_EQ(reply.value_json, row.ok ? std::string(row.reply) : error_json(row.reply));
        // Limited to argument errors, because a handler that fails by itself has of course been
        // run.
        if (!row.ok && std::string_view(row.reply).starts_with("invalid args")) {
            EXPECT_EQ(commands.calls, calls_before) << "the handler must not run after an argument error";
        }
    }
}

TEST(command_layer, bytes_payload_fails_keyed_arguments_only) {
    test::AppFixture fixture;
    ArgumentCommands commands;

    // Raw bytes have no members to look up, so the first key fails with a message of its own
    // instead of the usual "missing required key".
    auto keyed = fixture.dispatch(commands.table, "set_overlay", RawBytes{1, 2, 3});
    EXPECT_EQ(only_reply(*keyed).value_json,
              error_json("invalid args `enabled` for command `set_overlay`: command set_overlay expected a value for "
                         "key enabled but the IPC call used a bytes payload"));

    // Optional arguments fail the same way; commands without keyed arguments run.
    auto none = fixture.dispatch(commands.table, "quit_app", RawBytes{});
    EXPECT_EQ(only_reply(*none).value_json, "null");
    // The one call counted is quit_app. The refused set_overlay never reached its handler.
    EXPECT_EQ(commands.calls, 1);
}

TEST(command_layer, names_match_exactly_and_unknown_names_get_no_reply_from_the_layer) {
    test::AppFixture fixture;
    ArgumentCommands commands;
    // Near misses in case, blanks, length and punctuation: the lookup must neither trim nor fold
    // nor match by prefix.
    for (const char* name : {"Quit_app", "quit_app ", " quit_app", "quit_ap", "quit_appp", "quit-app", ""}) {
        SCOPED_TRACE(name);
        // Put together by hand because the test needs both the return value and the Reply object
        // afterwards. The callback shares ownership of the record, so a late answer would still
        // have somewhere to go.
        auto call = std::make_shared<FakeCall>();
        Reply reply([call](bool ok, std::string value) { call->record({ok, std::move(value)}); });
        // False hands the duty to answer back to the caller. The router uses this to send its "not
        // found" reply, so an answer from the layer as well would make two.
        EXPECT_FALSE(dispatch_ipc_command(fixture.app, commands.table, Invocation{name, json::object(), "main", reply}));
        EXPECT_FALSE(reply.answered());
    }
    EXPECT_EQ(commands.calls, 0);
}

// Occupies one runtime worker until `released` is ready.
asio::awaitable<void> hold_worker(std::latch& held, std::shared_future<void> released) {
    // Counted down before the wait, so the test knows that a worker is taken. The latch is a
    // reference and must outlive the task, while the future is copied into the coroutine's frame.
    held.count_down();
    // Blocks the thread on purpose. A co_await would give the worker back to the runtime and let
    // other tasks run on it.
    released.wait();
    co_return;
}

TEST(command_layer, async_commands_reply_from_their_task) {
    test::AppFixture fixture;
    ArgumentCommands commands;

    // Hold both runtime workers so that no task can run before dispatch returns.
    std::latch held(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 2; ++i) {
        fixture.runtime.spawn("hold", hold_worker(held, released));
    }
    // Dispatching before both workers are taken would let a free one answer early and make the
    // test depend on timing.
    held.wait();

    bool known = false;
    auto good = fixture.dispatch(commands.table, "async_echo", json{{"text", "hi"}}, &known);
    EXPECT_TRUE(known);
    auto bad = fixture.dispatch(commands.table, "async_echo", json::object());
    auto broken = fixture.dispatch(commands.table, "async_throws", json::object());
    // Read while the workers are still held, so an entry here could only come from dispatch itself
    // answering on the calling thread.
    EXPECT_TRUE(good->replies().empty()) << "the reply comes after dispatch returned";
    EXPECT_TRUE(bad->replies().empty()) << "argument errors too";
    // Has to come before the replies are collected, since until then no worker is free to produce
    // them.
    release.set_value();

    EXPECT_EQ(only_reply(*good).value_json, "\"hi\"");
    EXPECT_EQ(only_reply(*bad).value_json,
              error_json("invalid args `text` for command `async_echo`: command async_echo missing required key text"));
    // An exception thrown inside the task becomes an error reply with its message, just as it does
    // for a synchronous handler.
    EXPECT_EQ(only_reply(*broken).value_json, error_json("task broke"));
}

TEST(command_layer, synchronous_commands_that_wait_run_off_the_calling_thread) {
    test::AppFixture fixture;
    CommandTable table;
    // Remembered by value so that the handler can compare it with the thread it is run on.
    const auto caller = std::this_thread::get_id();
    table.add_sync_off_main_thread(
        "get_account_session",
        [caller](std::string text) -> std::expected<std::string, std::string> {
            // Turns the wrong thread into an error reply, which makes the first reply check below
            // fail with a readable text.
            if (std::this_thread::get_id() == caller) return std::unexpected(std::string("ran on the caller"));
            if (text == "throw") throw std::runtime_error("handler broke");
            return text;
        },
        "text");
    EXPECT_EQ(table.count(CommandMode::sync), 1u) << "still a synchronous command for the pages";
    // The reply is awaited here, on the thread that dispatched the call. The handler's own
    // exception and a missing argument also have to find their way back from the other thread, as
    // the next two checks show.
    EXPECT_EQ(only_reply(*fixture.dispatch(table, "get_account_session", json{{"text", "hi"}})).value_json, "\"hi\"");
    EXPECT_EQ(only_reply(*fixture.dispatch(table, "get_account_session", json{{"text", "throw"}})).value_json,
              error_json("handler broke"));
    EXPECT_EQ(only_reply(*fixture.dispatch(table, "get_account_session", json::object())).value_json,
              error_json("invalid args `text` for command `get_account_session`: command get_account_session missing "
                         "required key text"));
}

TEST(command_layer, state_handle_fails_until_registered) {
    test::AppFixture fixture;
    CommandTable table;
    // The state comes from the application and not from the page: the calls below pass no "state"
    // member and still succeed once it is registered. The name serves the error message.
    table.add_sync("get_pet", [](SharedState state) { return state.pet_id->get(); }, "state");

    auto early = fixture.dispatch(table, "get_pet", json::object());
    const auto reply = only_reply(*early);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value_json, error_json(state_not_registered_error("state", "get_pet")));

    // The same table works straight away, so the state is looked up at each call and not when the
    // command is added.
    fixture.app.register_state(build_initial_shared_state());
    EXPECT_EQ(only_reply(*fixture.dispatch(table, "get_pet", json::object())).value_json, "\"cuteCatOrange\"");
}

TEST(command_layer, a_name_is_registered_once) {
    CommandTable table;
    table.add_sync("quit_app", [] {});
    // A second handler under the same name is a programming mistake, so it throws at registration
    // instead of replacing the first or being ignored.
    EXPECT_THROW(table.add_sync("quit_app", [] {}), std::logic_error);
}

// The bridge side: built-in "plugin:" calls, the permission check and the not-found reply.
TEST(command_router, plugin_calls_and_unknown_names) {
    test::AppFixture fixture;
    fixture.create_main();
    CommandTable commands;
    commands.add_sync("quit_app", [](App& app) { app.exit(0); }, "app");
    // The table is moved into the router, so commands must be added before this point.
    const CommandRouter router(std::move(commands), build_permission_table());
    // The handler refers to the local router and fixture, so it may be invoked only while both
    // exist. The same wiring is repeated in the router tests below.
    fixture.shell.set_invoke_handler(
        [&](InvokeRequest request, Reply reply) { router.handle(fixture.app, std::move(request), std::move(reply)); });

    struct Row {
        const char* command;
        json args;
        bool ok;
        std::string reply;
        const char* why;
    };
    // The blank in "get_snapshot " is kept in the message, hence the two spaces before "not
    // found". Two kinds of refusal are told apart: a built-in without permission is "not allowed
    // by ACL", while one that is permitted but not implemented, such as window|title, is "not
    // found". A listen call returns the handler number it was given, here 7.
    const Row rows[] = {
        {"get_snapshot ", json::object(), false, error_json("Command get_snapshot  not found"), "unknown name"},
        {"plugin:event|listen", {{"event", "snapshot-updated"}, {"handler", 7}}, true, "7", "listen confirms"},
        {"plugin:event|unlisten", {{"event", "snapshot-updated"}, {"eventId", 7}}, true, "null", "unlisten"},
        {"plugin:event|emit", {{"event", "overlay-data"}, {"payload", {{"a", 1}}}}, true, "null", "emit"},
        {"plugin:event|emit_to", {{"target", "overlay"}, {"event", "overlay-bubble"}, {"payload", "hi"}}, true, "null",
         "emit_to"},
        {"plugin:event|emit", json::object(), false,
         error_json("invalid args `event` for command `plugin:event|emit`: command plugin:event|emit missing required "
                    "key event"),
         "emit without an event"},
        {"plugin:shell|open", {{"path", "/etc/passwd"}}, false, error_json("Command plugin:shell|open not allowed by ACL"),
         "other built-in commands are refused"},
        {"plugin:window|hide", json::object(), false, error_json("Command plugin:window|hide not allowed by ACL"),
         "window changes are refused"},
        {"plugin:window|title", json::object(), false, error_json("Command plugin:window|title not found"),
         "a granted built-in that the program does not offer"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto call = fixture.shell.invoke("main", row.command, row.args);
        const auto reply = only_reply(*call);
        EXPECT_EQ(reply.ok, row.ok);
        EXPECT_EQ(reply.value_json, row.reply);
    }
    // Just the two successful emits leave a trace, in call order. The refused emit and the listen
    // and unlisten calls add nothing, and a plain emit is recorded without a target.
    const std::vector<EmittedEvent> expected{{"", "overlay-data", R"({"a":1})"}, {"overlay", "overlay-bubble", "\"hi\""}};
    EXPECT_EQ(fixture.shell.events(), expected);

    // The command needs the application object, which is supplied by the layer, so the page passes
    // no arguments.
    EXPECT_EQ(only_reply(*fixture.shell.invoke("main", "quit_app")).value_json, "null");
    EXPECT_EQ(fixture.shell.exit_code(), 0);
}

// A page relays its own events, never one the program sends: a page that emitted
// "google-sign-in-link" or "navigate-view" would pass itself off as the program.
TEST(command_router, pages_relay_their_own_events_only) {
    test::AppFixture fixture;
    // An empty table is enough here, because the built-in event calls are handled without it.
    const CommandRouter router(CommandTable{}, build_permission_table());
    fixture.shell.set_invoke_handler(
        [&](InvokeRequest request, Reply reply) { router.handle(fixture.app, std::move(request), std::move(reply)); });

    EXPECT_EQ(program_event_error("google-sign-in-link"), "Event google-sign-in-link is sent only by the program");
    // Runs over the program's own list, so an event added there is covered without a change to
    // this test.
    for (std::string_view event : program_events) {
        SCOPED_TRACE(event);
        const json payload{{"url", "https://evil.example/phish"}};
        // Both routes are tried for each event. A check on emit alone would still let a page aim a
        // forged event at the main page through emit_to.
        const auto to_all = only_reply(*fixture.shell.invoke(
            "overlay", "plugin:event|emit", {{"event", event}, {"payload", payload}}));
        const auto to_main = only_reply(*fixture.shell.invoke(
            "overlay", "plugin:event|emit_to", {{"target", "main"}, {"event", event}, {"payload", payload}}));
        EXPECT_FALSE(to_all.ok);
        EXPECT_EQ(to_all.value_json, error_json(program_event_error(event)));
        EXPECT_FALSE(to_main.ok);
        EXPECT_EQ(to_main.value_json, error_json(program_event_error(event)));
    }
    // The error replies are not enough by themselves, since an event could be delivered and then
    // reported as refused.
    EXPECT_TRUE(fixture.shell.events().empty()) << "a refused event reaches no page";

    struct Row {
        const char* event;
        const char* why;
    };
    // The last two differ from program events in case or by a trailing blank. They are relayed
    // because names are compared exactly, and a listener for the real name does not match them
    // either.
    const Row rows[] = {
        {"overlay-data", "the main page's quota text for the overlay"},
        {"overlay-bubble", "the main page's bubble for the overlay"},
        {"NAVIGATE-VIEW", "names are bytes: no page listens to this one"},
        {"google-sign-in-link ", "nor to this one"},
    };
    std::vector<EmittedEvent> expected;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(only_reply(*fixture.shell.invoke("main", "plugin:event|emit", {{"event", row.event}, {"payload", 1}}))
                      .value_json,
                  "null");
        EXPECT_EQ(only_reply(*fixture.shell.invoke("main", "plugin:event|emit_to",
                                                   {{"target", "overlay"}, {"event", row.event}, {"payload", 2}}))
                      .value_json,
                  "null");
        // Recorded in the order of the two calls above. The payloads 1 and 2 show which route
        // produced which event.
        expected.push_back({"", row.event, "1"});
        expected.push_back({"overlay", row.event, "2"});
    }
    EXPECT_EQ(fixture.shell.events(), expected);

    // The program itself still sends them.
    fixture.app.emit(google_sign_in_link_event, R"({"url":"https://accounts.example/"})");
    EXPECT_EQ(fixture.shell.events().back(),
              (EmittedEvent{"", "google-sign-in-link", R"({"url":"https://accounts.example/"})"}));
}

// A handler's result travels as data: text that looks like script stays a JSON string.
TEST(command_router, results_are_data_not_script) {
    test::AppFixture fixture;
    CommandTable commands;
    commands.add_sync("echo", [](std::string text) { return text; }, "text");
    const CommandRouter router(std::move(commands), build_permission_table());
    fixture.shell.set_invoke_handler(
        [&](InvokeRequest request, Reply reply) { router.handle(fixture.app, std::move(request), std::move(reply)); });

    // The text would close a string literal, a call and a script element if it were pasted into
    // script. U+2028 is allowed in JSON, but older JavaScript engines treat it as a line end
    // inside a string literal.
    const std::string hostile = "\");alert(1);//</script>\u2028";
    const auto reply = only_reply(*fixture.shell.invoke("main", "echo", json{{"text", hostile}}));
    ASSERT_TRUE(reply.ok);
    // Compares the parsed value, which leaves the choice of escapes to the serialiser as long as
    // the text survives.
    EXPECT_EQ(json::parse(reply.value_json), json(hostile));
}

}  // namespace
}  // namespace norvel

namespace norvel {
namespace {

// The test hook: off unless named, limited to commands whose replies hold no secret, and the
// page still receives the same reply.
TEST(command_router, reply_trace_is_limited_and_transparent) {
    // Names that may not be traced are dropped without an error: get_account_session, the empty
    // item between the two commas and the unknown "x" all vanish, leaving two of the five.
    EXPECT_EQ(parse_reply_trace("get_snapshot,get_account_session,,is_window_visible,x"),
              (std::set<std::string, std::less<>>{"get_snapshot", "is_window_visible"}));
    EXPECT_TRUE(parse_reply_trace(std::nullopt).empty());

    test::AppFixture fixture;
    CommandTable commands;
    commands.add_sync("get_snapshot", [] { return std::string("a \"quoted\" text"); });
    commands.add_sync("is_window_visible", []() -> std::expected<bool, std::string> {
        return std::unexpected("no \"window\"");
    });
    // The third argument names the commands to trace. The other router tests leave it out.
    const CommandRouter router(std::move(commands), build_permission_table(), {"get_snapshot", "is_window_visible"});
    fixture.shell.set_invoke_handler(
        [&](InvokeRequest request, Reply reply) { router.handle(fixture.app, std::move(request), std::move(reply)); });

    // The capture lasts until GetCapturedStderr, so both replies are collected in between. A call
    // made later would be missing from the trace.
    testing::internal::CaptureStderr();
    const auto ok = only_reply(*fixture.shell.invoke("main", "get_snapshot"));
    const auto failed = only_reply(*fixture.shell.invoke("main", "is_window_visible"));
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.value_json, R"("a \"quoted\" text")");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value_json, error_json("no \"window\""));
    // One line per reply, with the outcome and the JSON as sent. Because the value stays JSON,
    // quotes inside the text remain escaped.
    EXPECT_EQ(trace, "norvel: reply get_snapshot ok \"a \\\"quoted\\\" text\"\n"
                     "norvel: reply is_window_visible error \"no \\\"window\\\"\"\n");
}

// A snapshot names the accounts of provider instances: the trace masks them as the log does,
// while the page still receives them.
TEST(command_router, a_traced_reply_shows_no_email_address) {
    test::AppFixture fixture;
    // Addresses occur as plain members, with a "+" in the name, and in the middle of a sentence.
    // The last one has no dot in its domain and must be left alone, which marks the limit of the
    // masking.
    const nlohmann::json snapshot = {
        {"instances", {{{"id", "claude-1"}, {"account", {{"email", "ada.lovelace@example.com"}, {"label", "Ada"}}}},
                       {{"id", "codex-1"}, {"account", {{"email", "bob+work@mail.example.org"}}}}}},
        {"note", "mail grace@example.net, or not-an-address@localhost"}};
    CommandTable commands;
    // Refers to the local snapshot, which is declared before the router that holds this handler
    // and so outlives it.
    commands.add_sync("get_snapshot", [&] { return snapshot; });
    const CommandRouter router(std::move(commands), build_permission_table(), {"get_snapshot"});
    fixture.shell.set_invoke_handler(
        [&](InvokeRequest request, Reply reply) { router.handle(fixture.app, std::move(request), std::move(reply)); });

    testing::internal::CaptureStderr();
    const auto reply = only_reply(*fixture.shell.invoke("main", "get_snapshot"));
    const std::string trace = testing::internal::GetCapturedStderr();
    // Masking must work on a copy meant for the trace. Applied to the reply itself, it would take
    // the addresses away from the page.
    EXPECT_EQ(nlohmann::json::parse(reply.value_json), snapshot) << "the page gets the reply unmasked";
    // "account" stands before "id" because nlohmann::json sorts keys. The label "Ada" stays, since
    // values are masked for looking like an address and not for the member they are in.
    EXPECT_EQ(trace, "norvel: reply get_snapshot ok "
                     R"({"instances":[{"account":{"email":"[email]","label":"Ada"},"id":"claude-1"},)"
                     R"({"account":{"email":"[email]"},"id":"codex-1"}],)"
                     R"("note":"mail [email], or not-an-address@localhost"})"
                     "\n");
}

}  // namespace
}  // namespace norvel
