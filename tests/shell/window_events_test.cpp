#include "shell/window_events.hpp"

#include "shell/windows_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace norvel {
namespace {

using nlohmann::json;
using test::WindowsFixture;

constexpr Point docked_bottom{780, 1040 - 36 - 8};
constexpr Point toast_corner{1920 - 380 - 12, 1040 - 460 - 12};

WindowEvent event_of(std::string label, WindowEventKind kind) { return {std::move(label), kind, {}, {}, 1.0}; }

TEST(on_window_event, a_close_request_hides_main_and_takes_the_overlay_as_its_own_hide_does) {
    WindowsFixture f;
    f.create_main();
    ASSERT_TRUE(f.shell.show("main").has_value());
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"position", "bottom"}}).ok);
    f.shell.clear_events();

    f.shell.user_close("main");
    ASSERT_TRUE(f.shell.window("main").has_value());
    EXPECT_FALSE(f.shell.window("main")->visible);
    auto visibility = f.events_named("main-window-visibility");
    ASSERT_EQ(visibility.size(), 1u);
    EXPECT_EQ(visibility[0].payload_json, "false");

    // The window manager's close (Alt+F4) of the bar: the pages hear "overlay-hidden" and switch
    // its setting off, as after "Hide overlay"; the bar and its setting never disagree.
    f.shell.user_close("overlay");
    EXPECT_FALSE(f.shell.window_exists("overlay"));
    EXPECT_EQ(f.events_named("overlay-hidden").size(), 1u);
    // Enabling again builds and shows it anew.
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"position", "bottom"}}).ok);
    EXPECT_TRUE(f.shell.window("overlay")->visible);
    EXPECT_EQ(f.count_calls("create_window", "overlay"), 2u);
}

TEST(on_window_event, main_resize_and_focus_report_its_visibility) {
    WindowsFixture f;
    f.create_main();
    ASSERT_TRUE(f.shell.show("main").has_value());
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}}).ok);
    f.shell.clear_events();
    f.shell.clear_calls();

    const EmittedEvent visible{"", "main-window-visibility", "true"};
    const EmittedEvent focus{"main", "window-focus", "null"};
    const EmittedEvent blur{"main", "window-blur", "null"};
    struct Row {
        std::string label;
        WindowEventKind kind;
        std::vector<EmittedEvent> emitted;
    };
    const Row rows[] = {
        {"main", WindowEventKind::resized, {visible}},       {"main", WindowEventKind::focused, {visible, focus}},
        {"main", WindowEventKind::unfocused, {visible, blur}}, {"main", WindowEventKind::moved, {}},
        {"main", WindowEventKind::destroyed, {}},            {"overlay", WindowEventKind::resized, {}},
        {"overlay", WindowEventKind::focused, {}},           {"overlay", WindowEventKind::unfocused, {}},
        {"overlay", WindowEventKind::moved, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label + " " + to_string(row.kind));
        f.shell.clear_events();
        f.shell.fire_window_event(event_of(row.label, row.kind));
        EXPECT_EQ(f.shell.events(), row.emitted);
    }
    // None of them touched the overlay.
    EXPECT_EQ(f.count_calls("set_position", "overlay"), 0u);
}

// The main page hears its window's focus changes by name, and only its own window's.
TEST(on_window_event, focus_changes_of_main_reach_the_main_page_only) {
    WindowsFixture f;
    f.create_main();
    ASSERT_TRUE(f.shell.show("main").has_value());
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}}).ok);
    f.shell.clear_events();

    f.shell.user_focus("main", false);
    f.shell.user_focus("overlay", true);
    f.shell.user_focus("overlay", false);
    f.shell.user_focus("main", true);
    std::vector<EmittedEvent> to_pages;
    for (const auto& event : f.shell.events()) {
        if (event.event != "main-window-visibility") to_pages.push_back(event);
    }
    EXPECT_EQ(to_pages, (std::vector<EmittedEvent>{{"main", "window-blur", "null"}, {"main", "window-focus", "null"}}));
    EXPECT_TRUE(f.shell.window("main")->focused);
}

TEST(on_window_event, a_scale_change_puts_a_shown_window_back_in_place) {
    WindowsFixture f;
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"position", "bottom"}}).ok);
    ASSERT_TRUE(f.call("show_news_toast", {{"title", "t"}, {"body", "b"}}).ok);
    ASSERT_TRUE(f.shell.set_position("overlay", {5, 5}).has_value());
    ASSERT_TRUE(f.shell.set_position("newstoast", {6, 6}).has_value());

    f.shell.fire_window_event(event_of("newstoast", WindowEventKind::scale_changed));
    EXPECT_EQ(f.shell.window("newstoast")->position, toast_corner);
    EXPECT_EQ(f.shell.window("overlay")->position, (Point{5, 5}));

    f.shell.fire_window_event(event_of("overlay", WindowEventKind::scale_changed));
    EXPECT_EQ(f.shell.window("overlay")->position, docked_bottom);

    // A hidden window is left hidden and where it is.
    ASSERT_TRUE(f.shell.hide("overlay").has_value());
    ASSERT_TRUE(f.shell.set_position("overlay", {5, 5}).has_value());
    f.shell.fire_window_event(event_of("overlay", WindowEventKind::scale_changed));
    EXPECT_FALSE(f.shell.window("overlay")->visible);
    EXPECT_EQ(f.shell.window("overlay")->position, (Point{5, 5}));
}

TEST(window_placement_pass, restores_shown_windows_and_skips_the_rest) {
    WindowsFixture f;
    // No windows: the pass asks nothing of any window.
    window_placement_pass(f.app, f.state);
    EXPECT_TRUE(f.shell.calls_for("overlay").size() <= 1u);  // at most the existence check
    EXPECT_FALSE(f.shell.window_exists("overlay"));
    EXPECT_FALSE(f.shell.window_exists("newstoast"));

    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"position", "bottom"}}).ok);
    ASSERT_TRUE(f.call("show_news_toast", {{"title", "t"}, {"body", "b"}}).ok);
    // A drag that never reported its end, and a toast moved by someone else.
    f.shell.user_move("overlay", {300, 300});
    ASSERT_TRUE(f.shell.set_position("newstoast", {0, 0}).has_value());
    ASSERT_TRUE(f.shell.set_always_on_top("overlay", false).has_value());

    window_placement_pass(f.app, f.state);
    auto overlay = f.shell.window("overlay");
    EXPECT_EQ(overlay->position, docked_bottom);
    EXPECT_TRUE(overlay->always_on_top);
    EXPECT_EQ(overlay->floating_interactive, true);
    EXPECT_EQ(f.shell.window("newstoast")->position, toast_corner);
    EXPECT_EQ(f.shell.window("newstoast")->floating_interactive, false);

    // Hidden by the system: skipped and not shown again.
    ASSERT_TRUE(f.shell.hide("overlay").has_value());
    f.shell.clear_calls();
    window_placement_pass(f.app, f.state);
    EXPECT_FALSE(f.shell.window("overlay")->visible);
    EXPECT_EQ(f.count_calls("set_position", "overlay"), 0u);
    EXPECT_EQ(f.count_calls("set_floating_style", "overlay"), 0u);
}

TEST(window_placement_pass, uses_the_stored_custom_position_and_size) {
    WindowsFixture f;
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"customX", 40}, {"customY", 50}}).ok);
    f.state.overlay_size->set({400, 60});
    f.shell.user_move("overlay", {900, 900});
    window_placement_pass(f.app, f.state);
    EXPECT_EQ(f.shell.window("overlay")->position, (Point{40, 50}));
    EXPECT_EQ(f.shell.window("overlay")->size, (LogicalSize{400, 60}));
}

// The pass runs on a worker, the page's resizes and hides on the main thread. In one run there,
// nothing of the page's lands between the pass's size and its position, or between its look at a
// window and its styling (which would show a window hidden meanwhile), and the pass wakes the main
// thread once.
TEST(window_placement_pass, from_a_worker_is_one_run_of_the_main_thread) {
    WindowsFixture f;
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"position", "bottom"}}).ok);
    ASSERT_TRUE(f.call("show_news_toast", {{"title", "t"}, {"body", "b"}}).ok);
    f.shell.user_move("overlay", {300, 300});
    ASSERT_TRUE(f.shell.set_position("newstoast", {0, 0}).has_value());

    std::mutex seen_mutex;
    std::vector<std::string> off_main;
    f.shell.set_call_observer([&](const ShellCall& call) {
        if (f.shell.on_main_thread()) return;
        std::lock_guard lock(seen_mutex);
        off_main.push_back(call.op + " " + call.label);
    });
    std::atomic<bool> done = false;
    std::thread worker([&] {
        window_placement_pass(f.app, f.state);
        done = true;
    });
    std::size_t runs = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        runs += f.shell.run_pending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    runs += f.shell.run_pending();
    f.shell.set_call_observer(nullptr);

    EXPECT_EQ(runs, 1u);
    EXPECT_EQ(off_main, std::vector<std::string>{}) << "window calls made off the main thread";
    EXPECT_EQ(f.shell.window("overlay")->position, docked_bottom);
    EXPECT_EQ(f.shell.window("newstoast")->position, toast_corner);
}

TEST(window_placement_loop, runs_a_pass_after_its_period) {
    WindowsFixture f;
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"position", "bottom"}}).ok);
    f.shell.user_move("overlay", {300, 300});
    f.runtime.spawn("window placement", window_placement_loop(f.app, f.state));
    // The first pass comes one period after the start.
    EXPECT_TRUE(f.shell.pump_until([&] { return f.shell.window("overlay")->position == docked_bottom; },
                                   window_placement_period + std::chrono::seconds(5)));
}

}  // namespace
}  // namespace norvel
