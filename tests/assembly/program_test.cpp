#include "assembly/assembly.hpp"

#include "shell/app_context.hpp"
#include "shell/main_window.hpp"
#include "support/app_fixture.hpp"
#include "support/fake_platform.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

// The whole program on the fakes: run_program with every feature joined.

namespace norvel {
namespace {

using namespace std::chrono_literals;

bool has_event(const FakeShell& shell, std::string_view name) {
    const auto events = shell.events();
    return std::any_of(events.begin(), events.end(), [&](const EmittedEvent& e) { return e.event == name; });
}

std::vector<EmittedEvent> events_named(const FakeShell& shell, std::string_view name) {
    std::vector<EmittedEvent> result;
    for (auto& event : shell.events())
        if (event.event == name) result.push_back(event);
    return result;
}

// The events other than the background loops' own, which may come at any moment.
std::vector<EmittedEvent> non_loop_events(const FakeShell& shell) {
    std::vector<EmittedEvent> result;
    for (auto& event : shell.events())
        if (event.event != "snapshot-updated" && event.event != "system-metrics") result.push_back(event);
    return result;
}

// One run of the program on the fakes. The watcher runs on its own thread while the event loop
// runs on the test's thread; it must end the loop.
struct ProgramRun : test::FakePlatform {
    std::string stderr_text;

    int run(const std::function<void(ProgramRun&)>& watcher = {}) {
        std::thread watching;
        if (watcher) watching = std::thread([&] { watcher(*this); });
        testing::internal::CaptureStderr();
        const int code = run_program(platform(), runtime, context, options);
        stderr_text = testing::internal::GetCapturedStderr();
        if (watching.joinable()) watching.join();
        return code;
    }
};

TEST(program, start_view_opens_main_after_setup) {
    ProgramRun program;
    program.options.settings.start_view = "dashboard";
    PageReply snapshot_reply;
    const int code = program.run([&](ProgramRun& p) {
        EXPECT_TRUE(test::wait_until([&] { return p.main_visible(); }));
        EXPECT_TRUE(test::wait_until([&] { return has_event(p.shell, "snapshot-updated"); }));
        EXPECT_TRUE(test::wait_until([&] { return has_event(p.shell, "system-metrics"); }));
        snapshot_reply = test::only_reply(*p.shell.invoke("main", "get_snapshot"));
        EXPECT_EQ(test::only_reply(*p.shell.invoke("main", "quit_app")).value_json, "null");
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(program.stderr_text, "");

    // Set-up: main created on its page, then centred, given a taskbar button and hidden.
    const auto calls = test::changes(program.shell, "main");
    const std::vector<ShellCall> first_changes{{"create_window", "main", "index.html"},
                                               {"center", "main", ""},
                                               {"set_skip_taskbar", "main", "false"},
                                               {"hide", "main", ""}};
    ASSERT_GE(calls.size(), first_changes.size());
    EXPECT_EQ(std::vector<ShellCall>(calls.begin(), calls.begin() + first_changes.size()), first_changes);

    // Tray: the icon with the default menu; the tray animation has replaced the first tooltip.
    EXPECT_TRUE(program.tray.created());
    EXPECT_EQ(program.tray.id(), "norvel-tray");
    EXPECT_TRUE(program.tray.tooltip().starts_with("Nor Vel")) << program.tray.tooltip();
    EXPECT_TRUE(program.tray.visible());
    std::vector<std::string> ids;
    for (const auto& item : program.tray.menu()) ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"dashboard", "overlay", "settings", "refresh", "connector", "quit"}));
    ASSERT_TRUE(program.tray.icon().has_value());
    EXPECT_EQ(program.tray.icon()->width, 32u);

    // The view was announced before main was shown with it.
    const auto navigation = events_named(program.shell, "navigate-view");
    ASSERT_EQ(navigation.size(), 1u);
    EXPECT_EQ(navigation[0].payload_json, "\"dashboard\"");
    EXPECT_EQ(program.shell.window("main")->size, (LogicalSize{1080, 760}));

    // The page's get_snapshot answers what the poller published.
    ASSERT_TRUE(snapshot_reply.ok);
    EXPECT_NE(snapshot_reply.value_json, "null");
    EXPECT_TRUE(nlohmann::json::parse(snapshot_reply.value_json).is_object());
}

// A page that loads slowly subscribes after the delay: the start view waits for main's page to
// listen for it (a listener in another window does not count), then goes out once.
TEST(program, start_view_waits_for_the_main_page_to_listen) {
    ProgramRun program;
    program.options.settings.start_view = "dashboard";
    program.options.navigation_listen_limit = 10s;
    const auto listen = [](FakeShell& shell, std::string_view label) {
        return test::only_reply(*shell.invoke(label, "plugin:event|listen",
                                              nlohmann::json{{"event", "navigate-view"}, {"handler", 1}}));
    };
    const int code = program.run([&](ProgramRun& p) {
        EXPECT_TRUE(test::wait_until([&] { return has_event(p.shell, "snapshot-updated"); }));
        EXPECT_TRUE(listen(p.shell, "overlay").ok);
        std::this_thread::sleep_for(200ms);  // ten times the delay
        EXPECT_FALSE(has_event(p.shell, "navigate-view")) << "main's page has not subscribed yet";
        EXPECT_FALSE(p.main_visible());
        EXPECT_EQ(listen(p.shell, "main").value_json, "1");
        EXPECT_TRUE(test::wait_until([&] { return p.main_visible(); }));
        p.shell.exit(0);
    });
    EXPECT_EQ(code, 0);
    const auto navigation = events_named(program.shell, "navigate-view");
    ASSERT_EQ(navigation.size(), 1u);
    EXPECT_EQ(navigation[0].payload_json, "\"dashboard\"");
}

// On a start slower still, main shows once the wait is over, and its page hears of the start view
// as it subscribes: the view is not lost (a page that missed it would open on another view than
// its window was sized for).
TEST(program, start_view_reaches_a_page_that_subscribes_after_main_showed) {
    ProgramRun program;
    program.options.settings.start_view = "dashboard";
    program.options.navigation_listen_limit = 50ms;
    std::vector<EmittedEvent> before_listening;
    const int code = program.run([&](ProgramRun& p) {
        EXPECT_TRUE(test::wait_until([&] { return p.main_visible(); })) << "main shows without its page";
        before_listening = events_named(p.shell, "navigate-view");
        EXPECT_EQ(test::only_reply(*p.shell.invoke("main", "plugin:event|listen",
                                                    nlohmann::json{{"event", "navigate-view"}, {"handler", 1}}))
                      .value_json,
                  "1");
        p.shell.exit(0);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(before_listening, (std::vector<EmittedEvent>{{"", "navigate-view", "\"dashboard\""}}))
        << "sent to every page when main shows";
    EXPECT_EQ(events_named(program.shell, "navigate-view"),
              (std::vector<EmittedEvent>{{"", "navigate-view", "\"dashboard\""}, {"main", "navigate-view", "\"dashboard\""}}))
        << "and again to main's page as it subscribes";
}

// A page of main that loads again (its web process ended) subscribes anew and is sent the view it
// showed: the one main was sent, then the one the page switched to itself. Other pages and a page
// still on its first load hear nothing more.
TEST(program, a_reloaded_main_page_hears_the_view_it_showed) {
    ProgramRun program;
    program.options.settings.start_view = "settings";
    program.options.navigation_listen_limit = 10s;
    const auto listen = [](FakeShell& shell, std::string_view label) {
        return test::only_reply(*shell.invoke(label, "plugin:event|listen",
                                              nlohmann::json{{"event", "navigate-view"}, {"handler", 1}}));
    };
    const auto sent_to_main = [](const FakeShell& shell) {
        std::vector<std::string> views;
        for (auto& event : events_named(shell, "navigate-view"))
            if (event.target == "main") views.push_back(event.payload_json);
        return views;
    };
    std::vector<std::vector<std::string>> seen;
    const int code = program.run([&](ProgramRun& p) {
        EXPECT_TRUE(test::wait_until([&] { return has_event(p.shell, "snapshot-updated"); }));
        EXPECT_TRUE(listen(p.shell, "main").ok);
        EXPECT_TRUE(test::wait_until([&] { return p.main_visible(); }));
        EXPECT_TRUE(listen(p.shell, "overlay").ok);
        seen.push_back(sent_to_main(p.shell));  // heard with the start view's broadcast
        EXPECT_TRUE(listen(p.shell, "main").ok);  // loaded again
        seen.push_back(sent_to_main(p.shell));
        const auto report = [](FakeShell& shell, const char* mode) {
            return test::only_reply(*shell.invoke("main", "set_window_mode", nlohmann::json{{"view", mode}})).ok;
        };
        // The page moves on by itself once it shows the view it heard (until then a report of its
        // own is stale): an app view keeps "settings", the popover replaces it.
        EXPECT_TRUE(report(p.shell, "app"));
        EXPECT_TRUE(listen(p.shell, "main").ok);
        seen.push_back(sent_to_main(p.shell));
        EXPECT_TRUE(report(p.shell, "app"));
        EXPECT_TRUE(report(p.shell, "popover"));
        EXPECT_TRUE(listen(p.shell, "main").ok);
        seen.push_back(sent_to_main(p.shell));
        EXPECT_TRUE(report(p.shell, "popover"));
        EXPECT_TRUE(report(p.shell, "app"));
        EXPECT_TRUE(listen(p.shell, "main").ok);
        seen.push_back(sent_to_main(p.shell));
        p.shell.exit(0);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{
                        {},
                        {"\"settings\""},
                        {"\"settings\"", "\"settings\""},
                        {"\"settings\"", "\"settings\"", "\"popover\""},
                        {"\"settings\"", "\"settings\"", "\"popover\"", "\"dashboard\""},
                    }));
    const auto broadcast = events_named(program.shell, "navigate-view");
    EXPECT_EQ(std::count_if(broadcast.begin(), broadcast.end(), [](const EmittedEvent& e) { return e.target.empty(); }), 1)
        << "the start view went to every page once";
}

TEST(program, default_window_icon_is_set_before_main_is_built) {
    ProgramRun program;
    const IconImage icon{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 7)};
    program.context.default_window_icon = icon;
    const int code = program.run([](ProgramRun& p) {
        EXPECT_TRUE(test::wait_until([&] { return p.shell.window("main").has_value(); }));
        (void)p.shell.invoke("main", "quit_app");
    });
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(program.shell.default_window_icon().has_value());
    EXPECT_EQ(program.shell.default_window_icon()->rgba, icon.rgba);
    const auto calls = program.shell.calls();
    const auto op_at = [&](std::string_view op) {
        return std::find_if(calls.begin(), calls.end(), [&](const ShellCall& c) { return c.op == op; });
    };
    EXPECT_LT(op_at("set_default_window_icon"), op_at("create_window"));
}

// The start-up's show has run to its end: the window shows, and the start-up has reported that
// after showing it. On a busy machine the report can come well after the window shows, and would
// then land among the events a test looks at next.
bool main_shown_and_reported(const ProgramRun& p) {
    return p.main_visible() && has_event(p.shell, "main-window-visibility");
}

TEST(program, without_a_view_main_opens_unchanged) {
    ProgramRun program;
    const int code = program.run([](ProgramRun& p) {
        EXPECT_TRUE(test::wait_until([&] { return main_shown_and_reported(p); }));
        p.shell.exit(0);
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(events_named(program.shell, "navigate-view").empty());
    EXPECT_EQ(events_named(program.shell, "main-window-visibility"),
              (std::vector<EmittedEvent>{{"", "main-window-visibility", "true"}}));
}

TEST(program, autostart_stays_in_the_tray) {
    for (const char* argument : {"--autostart", "--AUTOSTART"}) {
        SCOPED_TRACE(argument);
        ProgramRun program;
        program.options.args.push_back(argument);
        program.options.settings.start_view = "dashboard";
        const bool recognised = std::string_view(argument) == "--autostart";
        program.run([&](ProgramRun& p) {
            EXPECT_TRUE(test::wait_until([&] { return has_event(p.shell, "snapshot-updated"); })) << "the loops run";
            // Unrecognised, main shows; recognised, it has not shown after ten times the navigation
            // delay, long enough for a navigation that was started.
            const auto main_visible = [&] { return p.main_visible(); };
            const bool shown = recognised ? test::holds_within(main_visible, 200ms) : test::wait_until(main_visible);
            EXPECT_EQ(shown, !recognised);
            p.shell.exit(0);
        });
        EXPECT_TRUE(program.tray.created());
        EXPECT_EQ(has_event(program.shell, "navigate-view"), !recognised);
    }
}

// The machine's figures are sampled and stored all the time, but reach the pages only while a
// window shows (a page coming into view asks for the latest sample).
TEST(program, system_figures_reach_the_pages_only_while_a_window_shows) {
    ProgramRun program;
    program.options.args.push_back("--autostart");
    program.run([](ProgramRun& p) {
        const auto sampled = [&] {
            auto reply = p.shell.invoke("main", "get_system_metrics");
            if (!reply) return false;
            const auto answer = test::only_reply(*reply);
            return answer.ok && answer.value_json != "null";
        };
        ASSERT_TRUE(test::wait_until(sampled)) << "a sample is taken and stored";
        // Longer than a period, so a sample after the first has been taken too.
        EXPECT_FALSE(test::holds_within([&] { return has_event(p.shell, "system-metrics"); }, 2s))
            << "no window shows: nobody is sent the figures";
        EXPECT_TRUE(p.tray.choose("dashboard"));
        EXPECT_TRUE(test::wait_until([&] { return has_event(p.shell, "system-metrics"); }))
            << "a window shows: the figures reach the pages";
        p.shell.exit(0);
    });
}

TEST(program, second_start_brings_main_forward) {
    ProgramRun program;
    program.options.settings.start_view = "dashboard";
    program.run([](ProgramRun& p) {
        ASSERT_TRUE(test::wait_until([&] { return main_shown_and_reported(p); }));
        p.shell.clear_events();
        // Visible in the dashboard: it stays there and comes to the front.
        p.instance.deliver({{"/usr/bin/norvel", "--autostart"}, "/tmp"});
        EXPECT_EQ(non_loop_events(p.shell), (std::vector<EmittedEvent>{{"", "main-window-visibility", "true"}}));
        EXPECT_EQ(p.shell.window("main")->size, (LogicalSize{1080, 760}));

        // Hidden: it opens as the popover, also for a start with "--autostart".
        ASSERT_TRUE(p.shell.hide("main").has_value());
        p.shell.clear_events();
        p.instance.deliver({{"/usr/bin/norvel", "--autostart"}, "/tmp"});
        EXPECT_EQ(non_loop_events(p.shell), (std::vector<EmittedEvent>{{"", "navigate-view", "\"popover\""},
                                                               {"", "main-window-visibility", "true"}}));
        EXPECT_EQ(p.shell.window("main")->size, (LogicalSize{460, 680}));
        p.shell.exit(0);
    });
}

TEST(program, a_second_instance_hands_over_and_exits_with_zero) {
    ProgramRun program;
    program.instance.set_role(SingleInstance::Role::secondary);
    program.options.args = {"/usr/bin/norvel", "--autostart"};
    program.options.cwd = "/home/user";
    EXPECT_EQ(program.run(), 0);
    EXPECT_TRUE(program.shell.calls().empty()) << "no window is created";
    EXPECT_FALSE(program.tray.created());
    ASSERT_TRUE(program.instance.acquired_with().has_value());
    EXPECT_EQ(program.instance.acquired_with()->args, program.options.args);
    EXPECT_EQ(program.instance.acquired_with()->cwd, "/home/user");
}

TEST(program, fatal_failures_exit_with_101) {
    struct Row {
        std::function<void(ProgramRun&)> arrange;
        const char* message;
    };
    const Row rows[] = {
        {[](ProgramRun& p) { p.instance.failures().fail_next("acquire", "runtime folder is not private"); },
         "failed to run Nor Vel: runtime folder is not private\n"},
        {[](ProgramRun& p) { p.shell.failures().fail_next("create_window", "cannot build the webview"); },
         "failed to run Nor Vel: cannot build the webview\n"},
        {[](ProgramRun& p) { p.tray.failures().fail_next("create", "tray library refused"); },
         "Failed to setup app: error encountered during setup hook: tray library refused\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        ProgramRun program;
        row.arrange(program);
        EXPECT_EQ(program.run(), 101);
        EXPECT_EQ(program.stderr_text, row.message);
        EXPECT_FALSE(program.main_visible());
    }
}

TEST(program, tray_menu_items) {
    ProgramRun program;
    program.options.args.push_back("--autostart");
    program.run([](ProgramRun& p) {
        ASSERT_TRUE(test::wait_until([&] { return p.tray.created(); }));
        p.shell.clear_events();
        EXPECT_TRUE(p.tray.choose("refresh"));
        EXPECT_TRUE(p.tray.choose("overlay"));
        EXPECT_EQ(non_loop_events(p.shell),
                  (std::vector<EmittedEvent>{{"", "refresh-requested", "null"},
                                             {"", "navigate-view", "\"settings\""},
                                             {"", "main-window-visibility", "true"},
                                             {"", "open-overlay-destination", "\"settings-overlay\""}}));
        p.shell.clear_events();
        EXPECT_TRUE(p.tray.choose("connector"));
        EXPECT_EQ(events_named(p.shell, "navigate-view"),
                  (std::vector<EmittedEvent>{{"", "navigate-view", "\"setup\""}}));
        EXPECT_TRUE(p.tray.choose("quit"));
    });
    EXPECT_EQ(program.shell.exit_code(), 0);
}

}  // namespace
}  // namespace norvel
