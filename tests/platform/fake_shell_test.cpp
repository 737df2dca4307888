/*
 * Exercises the in-memory shell and tray that stand in for a desktop, and the parser for messages
 * a page sends. The shell tests cover three things: work handed to the main thread and its loop,
 * window calls that are recorded and applied to window state, and page calls that must be answered
 * once. Failures come back as error values, some provoked through the shell's failure injection.
 * The parser test feeds raw text through a table and separates messages that are dropped from
 * those answered with an error. The tray test runs without a host to show which calls still
 * succeed.
 */
#include "platform/bridge_message.hpp"
#include "platform/fake/fake_services.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/fake/fake_tray.hpp"
#include "support/shell_failure_cases.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace norvel {
namespace {

// Gives the shell tests one common window, so their assertions can rely on the label "overlay" and
// a size of 360 by 36.
WindowOptions overlay_options() {
    WindowOptions options;
    options.label = "overlay";
    options.page = "overlay.html";
    options.size = {360, 36};
    return options;
}

TEST(fake_shell, run_on_main_and_wait_calls_directly_on_the_main_thread) {
    FakeShell shell;
    bool ran = false;
    // No loop is running: a queued task would never run, so this only passes as a direct call.
    ASSERT_TRUE(shell.run_on_main_and_wait([&] { ran = true; }));
    EXPECT_TRUE(ran);
    // The returned value comes wrapped in a result, because the call can also fail when the loop
    // has ended.
    auto value = shell.call_on_main([] { return 42; });
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 42);
}

TEST(fake_shell, run_on_main_and_wait_from_another_thread_runs_on_the_loop) {
    FakeShell shell;
    std::thread::id ran_on;
    std::expected<void, std::string> result;
    // The worker blocks until the loop has run its task, and only then asks for exit. Calling exit
    // first could end the loop with the task still waiting.
    std::thread worker([&] {
        result = shell.run_on_main_and_wait([&] { ran_on = std::this_thread::get_id(); });
        shell.exit(3);
    });
    EXPECT_EQ(shell.run(), 3);
    // The join has to come before the checks below, since the worker writes the result they read.
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(fake_shell, waiting_callers_are_released_when_the_loop_ends) {
    FakeShell shell;
    // The exit is requested before any loop runs. A later waiting call from another thread must
    // fail at once, or the join below would hang. The code is kept too: the run at the end returns
    // 0 immediately.
    shell.exit(0);
    std::expected<void, std::string> result;
    std::thread worker([&] { result = shell.run_on_main_and_wait([] {}); });
    worker.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the event loop has ended");
    EXPECT_EQ(shell.run(), 0);
}

TEST(fake_shell, refusals_read_as_the_real_backends) {
    FakeShell shell;
    WindowOptions taken = overlay_options();
    taken.label = "taken";
    // The rows share this one shell, so the window has to exist before the first of them runs.
    ASSERT_TRUE(shell.create_window(taken));
    for (const auto& row : test::shell_failure_cases()) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(row.request(shell), std::unexpected(row.error));
    }
}

TEST(fake_shell, records_calls_in_order_and_applies_them) {
    FakeShell shell;
    ASSERT_TRUE(shell.create_window(overlay_options()));
    // The fraction is kept in the recorded call as "517.5x40", while the outer size read back at
    // the end is in whole pixels: 517.5 becomes 518.
    ASSERT_TRUE(shell.set_size("overlay", {517.5, 40}));
    ASSERT_TRUE(shell.set_position("overlay", {10, -20}));
    ASSERT_TRUE(shell.show("overlay"));
    ASSERT_TRUE(shell.set_floating_style("overlay", false));
    std::vector<ShellCall> expected{
        {"create_window", "overlay", "overlay.html"}, {"set_size", "overlay", "517.5x40"},
        {"set_position", "overlay", "10,-20"},        {"show", "overlay", ""},
        {"set_floating_style", "overlay", "false"},
    };
    EXPECT_EQ(shell.calls(), expected);
    auto window = shell.window("overlay");
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(window->ignore_cursor_events);
    EXPECT_EQ(window->position, (Point{10, -20}));
    EXPECT_EQ(*shell.outer_size("overlay"), (Size{518, 40}));
}

TEST(fake_shell, failure_injection_and_missing_windows) {
    FakeShell shell;
    ASSERT_TRUE(shell.create_window(overlay_options()));
    // The failure is limited to one "show" on the window "overlay". The refused call must leave
    // the window hidden, and the call after it goes through normally.
    shell.failures().fail_next("show", "refused", 1, "overlay");
    auto refused = shell.show("overlay");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "refused");
    EXPECT_FALSE(shell.window("overlay")->visible);
    EXPECT_TRUE(shell.show("overlay"));  // one-shot

    auto missing = shell.hide("main");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "no window labelled main");
    auto twice = shell.create_window(overlay_options());
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "a window labelled overlay already exists");

    // Unlike the one-shot failure above, this one stays in force, which is why the same question
    // is asked twice.
    shell.failures().fail_always("primary_monitor", "no screen");
    EXPECT_FALSE(shell.primary_monitor());
    EXPECT_FALSE(shell.primary_monitor());
}

TEST(fake_shell, moving_onto_a_monitor_of_another_scale_reports_the_change) {
    FakeShell shell;
    // Rectangles are given by their edges, not by width and height: B reaches from x = 1920 to x =
    // 4480. The point at x = 2000 is therefore on B, and x = 5000 lies 520 beyond its right edge.
    Monitor left{"A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true};
    Monitor right{"B", {1920, 0, 4480, 1440}, {1920, 0, 4480, 1400}, 2.0, false};
    shell.set_monitors({left, right});
    ASSERT_TRUE(shell.create_window(overlay_options()));
    std::vector<WindowEventKind> seen;
    // Set after the window is created, so the list holds only what the move causes. The order
    // matters: the move is reported first, then the new scale.
    shell.set_window_event_handler([&](const WindowEvent& e) { seen.push_back(e.kind); });
    shell.user_move("overlay", {2000, 100});
    EXPECT_EQ(seen, (std::vector{WindowEventKind::moved, WindowEventKind::scale_changed}));
    EXPECT_EQ(*shell.scale_factor("overlay"), 2.0);
    EXPECT_EQ(shell.monitor_from_point({5000, 50})->name, "B");  // nearest when outside all
}

TEST(fake_shell, a_page_call_gets_exactly_one_reply) {
    FakeShell shell;
    // The first answer wins and later ones are discarded. An unanswered request gets an error once
    // its reply is let go, so a page is not left waiting. Returning from the handler cannot be
    // what triggers that error, because the next test answers from a thread that may outlive the
    // handler.
    shell.set_invoke_handler([](InvokeRequest request, Reply reply) {
        if (request.cmd == "echo") {
            reply.ok(request.args.dump());
            reply.ok("\"second\"");  // ignored
        }
        // any other command: dropped unanswered
    });
    auto echo = shell.invoke("main", "echo", {{"a", 1}});
    EXPECT_EQ(echo->replies().size(), 1u);
    EXPECT_EQ(echo->replies()[0].value_json, R"({"a":1})");

    auto dropped = shell.invoke("main", "other");
    ASSERT_EQ(dropped->replies().size(), 1u);
    EXPECT_FALSE(dropped->replies()[0].ok);
    EXPECT_EQ(dropped->replies()[0].value_json, R"("command ended without a reply")");
}

TEST(fake_shell, replies_from_other_threads_arrive_once) {
    FakeShell shell;
    shell.set_invoke_handler([](InvokeRequest, Reply reply) {
        // The thread holds its own copy of the reply, which keeps the request open after the
        // handler has returned.
        std::thread([reply] { reply.error("late \xff"); }).detach();
    });
    auto call = shell.invoke("main", "slow");
    // Blocks until the detached thread has answered; reading the list of replies directly would
    // race with it.
    auto reply = call->wait();
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value_json, "\"late \xEF\xBF\xBD\"");  // invalid UTF-8 replaced, still JSON
}

TEST(bridge_message, reads_the_page_envelope) {
    // One column serves two outcomes: the command name when the message is good, the full error
    // text when it is not.
    struct Row {
        std::string text;
        std::optional<std::int64_t> id;  // none: dropped
        std::string cmd_or_error;
        bool ok;
        const char* why;
    };
    const std::string cap = std::to_string(max_bridge_message_bytes);
    // A message of exactly `size` bytes with one text argument.
    const auto sized = [](std::int64_t id, std::size_t size) {
        std::string head = R"({"id":)" + std::to_string(id) + R"(,"cmd":"x","args":{"t":")";
        return head + std::string(size - head.size() - 3, 'x') + "\"}}";
    };
    // An error can be answered only if an id can be found, so broken messages with a readable id
    // in front still carry it. Error columns count bytes from 1: the message cut short is 26 bytes
    // long and fails at column 27, and the byte \xff is the 32nd of its message. The two sized
    // rows sit on both sides of the limit. In the last row the id comes after the oversized text,
    // so it is not found and the message is dropped.
    const Row rows[] = {
        {R"({"id":7,"cmd":"get_snapshot","args":{"a":1}})", 7, "get_snapshot", true, "full message"},
        {R"({"id":1,"cmd":"x"})", 1, "x", true, "args default to {}"},
        {R"({"id":1,"cmd":"x","args":null})", 1, "x", true, "null args are {}"},
        {R"({"id":2,"cmd":5})", 2, "invalid message: \"cmd\" must be a string", false, "bad cmd answered"},
        {R"({"id":3,"cmd":"x","args":[1]})", 3, "invalid message: \"args\" must be an object", false,
         "array args answered"},
        {R"({"cmd":"x"})", std::nullopt, "", false, "no id: nobody to answer"},
        {R"({"id":1.5,"cmd":"x"})", std::nullopt, "", false, "fractional id"},
        {R"({"id":"1","cmd":"x"})", std::nullopt, "", false, "string id"},
        {"not json", std::nullopt, "", false, "not JSON"},
        {"[1,2]", std::nullopt, "", false, "not an object"},
        {R"({"id":4,"cmd":"x","args":{"t":"\ud800"}})", 4,
         "invalid message: parse error at line 1, column 38: syntax error while parsing value - invalid string: "
         "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF",
         false, "a lone surrogate is answered"},
        {R"({"id":5,"cmd":"x","args":{"a":)" + std::string(200, '[') + std::string(200, ']') + "}}", 5,
         "invalid message: JSON nesting deeper than 128 levels", false, "nesting past the limit is answered"},
        {"{\"id\":8,\"cmd\":\"x\",\"args\":{\"t\":\"\xff\"}}", 8,
         "invalid message: parse error at line 1, column 32: syntax error while parsing value - invalid string: "
         "ill-formed UTF-8 byte",
         false, "bytes that are not UTF-8"},
        {R"({"id":9,"cmd":"x","args":{)", 9,
         "invalid message: parse error at line 1, column 27: syntax error while parsing object key - unexpected end "
         "of input; expected string literal",
         false, "cut short"},
        {sized(10, max_bridge_message_bytes), 10, "x", true, "as large as allowed"},
        {sized(11, max_bridge_message_bytes + 1), 11, "invalid message: larger than " + cap + " bytes", false,
         "one byte over the cap is answered unread"},
        {R"({"cmd":"x","args":{"t":")" + std::string(max_bridge_message_bytes, 'x') + R"("},"id":12})", std::nullopt,
         "", false, "over the cap with no id in front: nobody to answer"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto parsed = parse_bridge_message(row.text);
        // There are two layers of result: the outer one is empty when there is no usable id, the
        // inner one holds either the call or its error.
        ASSERT_EQ(parsed.has_value(), row.id.has_value());
        // A dropped message has no id or call to look at, and dereferencing it would be undefined.
        if (!parsed) continue;
        EXPECT_EQ(parsed->id, *row.id);
        ASSERT_EQ(parsed->call.has_value(), row.ok) << (parsed->call ? "" : parsed->call.error());
        if (row.ok) {
            EXPECT_EQ(parsed->call->first, row.cmd_or_error);
            // Holds for the rows with missing or null arguments too, so a handler can look up keys
            // without checking the type first.
            EXPECT_TRUE(parsed->call->second.is_object());
        } else {
            EXPECT_EQ(parsed->call.error(), row.cmd_or_error);
        }
    }
}

TEST(fake_tray, without_a_host_calls_succeed_and_no_clicks_arrive) {
    FakeTray tray;
    tray.set_host_available(false);
    int clicks = 0;
    tray.set_icon_event_handler([&](const TrayIconEvent&) { ++clicks; });
    EXPECT_FALSE(tray.set_tooltip("x")) << "nothing works before create";
    // The icon needs width * height * 4 bytes, here 32 * 32 * 4 = 4096. The empty buffer tried
    // further down is refused for that reason, even though no host would draw it.
    TrayOptions options{"norvel-tray", IconImage{32, 32, std::vector<std::uint8_t>(32 * 32 * 4)}, "Nor Vel",
                        {{"quit", "Quit"}}};
    ASSERT_TRUE(tray.create(options));
    EXPECT_TRUE(tray.set_tooltip("Nor Vel - checking"));
    EXPECT_FALSE(tray.set_icon(IconImage{32, 32, {}})) << "size must match the bytes";
    // The click is simulated after a successful create with a handler set, so the missing host is
    // what keeps it from arriving.
    tray.mouse({});
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(tray.host_available());
}

}  // namespace
}  // namespace norvel
