/*
 * Checks the overlay commands against a fake shell: a test sends a command by name with JSON
 * arguments, then compares the reply, the fake window, the stored state and the emitted events.
 * The stored size, dock side and custom position outlive the window, and placement is worked out
 * from them, so several tests issue a row of commands and check what carries over. Simulated user
 * moves and drops play the part of the mouse, and injected failures show which values stay
 * untouched when a window call fails. Window positions are in physical pixels, while the sizes are
 * logical ones.
 */
#include "shell/overlay_window.hpp"

#include "shell/main_window.hpp"
#include "shell/windows_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

namespace norvel {
namespace {

using nlohmann::json;
using test::WindowsFixture;

// Default fake monitor: 1920 x 1080 at 0,0, work area 1920 x 1040, scale 1. A docked overlay of
// 360 x 36 sits at x = (1920 - 360) / 2 = 780, 8 pixels from the bottom or top of the work area.
constexpr Point docked_bottom{780, 1040 - 36 - 8};
// The bottom variant works out to (780, 996). The top one needs no height, because the work area
// starts at y 0 and only the margin is added.
constexpr Point docked_top{780, 8};

// The request is clamped to 180..1200 by 30..280, multiplied by a zoom of ratio / scale that is
// itself held between 0.75 and 2, then clamped to the same limits again.
TEST(overlay_size_for_request, clamps_before_and_after_the_zoom) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double width, height;
        std::optional<double> ratio;
        double scale;
        LogicalSize expected;
        const char* why;
    };
    // The 2000 x 10 row pins the order of the steps: 1200 x 30 times 1.5 is 1800 x 45, which ends
    // as 1200 x 45. Without the inner clamp it would be 3000 x 15 and end as 1200 x 30. The row
    // with zoom 0.75 needs the outer clamp for its height, since 36 * 0.75 = 27.
    const Row rows[] = {
        {360, 36, std::nullopt, 1.0, {360, 36}, "no ratio: zoom 1"},
        {100, 500, std::nullopt, 1.0, {180, 280}, "raised to the minimum width, lowered to the maximum height"},
        {700, 36, 3.0, 1.0, {1200, 72}, "ratio 3 on scale 1 zooms by 2: 1400 is clamped to 1200"},
        {360, 36, 1.5, 1.5, {360, 36}, "ratio equal to the scale: zoom 1"},
        {360, 36, 1.0, 2.0, {270, 30}, "zoom 0.5 is raised to 0.75; 27 is raised to 30"},
        {2000, 10, 1.5, 1.0, {1200, 45}, "inner clamp first (1200 x 30), then the zoom, then the outer clamp"},
        {360, 36, 0.0, 1.0, {360, 36}, "ratio 0 counts as absent"},
        {360, 36, -2.0, 1.0, {360, 36}, "a negative ratio counts as absent"},
        {360, 36, nan, 1.0, {360, 36}, "a NaN ratio counts as absent"},
        {360, 36, inf, 1.0, {360, 36}, "an infinite ratio counts as absent"},
        {360, 36, 2.0, 0.0, {720, 72}, "scale 0 counts as 1"},
        {360, 36, 2.0, nan, {720, 72}, "a NaN scale counts as 1"},
        {360, 36, std::nullopt, -1.0, {360, 36}, "a negative scale counts as 1"},
    };
    for (const auto& row : rows) {
        // The trace adds the row's text to a failure message; without it a failed row could not be
        // told from the others, as they share one EXPECT line.
        SCOPED_TRACE(row.why);
        EXPECT_EQ(overlay_size_for_request(row.width, row.height, row.ratio, row.scale), row.expected);
    }
}

TEST(overlay_window, options_are_those_of_a_hidden_floating_bar) {
    const WindowOptions options = overlay_window_options();
    EXPECT_EQ(options.label, "overlay");
    EXPECT_EQ(options.page, "overlay.html");
    EXPECT_EQ(options.title, "Nor Vel Overlay");
    EXPECT_EQ(options.size, (LogicalSize{360, 36}));
    // This minimum lies below the 180 x 30 that a resize request is raised to, so the window's own
    // limit does not get in the way of a clamped size.
    EXPECT_EQ(options.min_size, (LogicalSize{80, 14}));
    EXPECT_FALSE(options.decorations);
    EXPECT_FALSE(options.resizable);
    EXPECT_TRUE(options.always_on_top);
    EXPECT_TRUE(options.skip_taskbar);
    EXPECT_TRUE(options.transparent);
    // Together with the taskbar and topmost flags this describes a bar that floats over other
    // windows without asking for the focus when it is created.
    EXPECT_FALSE(options.focused);
    EXPECT_FALSE(options.shadow);
}

TEST(set_overlay, enabled_creates_shows_docks_and_styles_the_overlay) {
    WindowsFixture f;
    auto reply = f.call("set_overlay", {{"enabled", true}, {"position", "bottom"}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value_json, "null");

    auto window = f.shell.window("overlay");
    // An ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->options.page, "overlay.html");
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->size, (LogicalSize{360, 36}));
    EXPECT_EQ(window->position, docked_bottom);
    EXPECT_FALSE(window->ignore_cursor_events);
    EXPECT_TRUE(window->always_on_top);
    EXPECT_EQ(window->floating_interactive, true);
    EXPECT_TRUE(f.state.overlay_at_bottom->get());
    EXPECT_EQ(f.state.overlay_custom_position->get(), std::nullopt);
    // Enabling is silent: the caller learns the result from the reply alone.
    EXPECT_TRUE(f.shell.events().empty());
}

// The text is compared exactly, and anything else, a missing or null position included, docks at
// the top instead of being refused.
TEST(set_overlay, only_the_exact_text_bottom_docks_at_the_bottom) {
    struct Row {
        json args;
        bool at_bottom;
        Point position;
        const char* why;
    };
    const Row rows[] = {
        {{{"enabled", true}, {"position", "bottom"}}, true, docked_bottom, "exact text"},
        {{{"enabled", true}, {"position", "Bottom"}}, false, docked_top, "capital letter"},
        {{{"enabled", true}, {"position", "top"}}, false, docked_top, "top"},
        {{{"enabled", true}}, false, docked_top, "no position"},
        {{{"enabled", true}, {"position", nullptr}}, false, docked_top, "null position"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // A fresh fixture for each row starts with overlay_at_bottom set to true. The rows that
        // expect false therefore prove that the command stored the value, and no row inherits the
        // window or side of the row before.
        WindowsFixture f;
        ASSERT_TRUE(f.call("set_overlay", row.args).ok);
        EXPECT_EQ(f.state.overlay_at_bottom->get(), row.at_bottom);
        EXPECT_EQ(f.shell.window("overlay")->position, row.position);
    }
}

TEST(set_overlay, custom_position_needs_both_coordinates_and_is_kept_inside_the_work_area) {
    WindowsFixture f;
    // No position is given here, so the side becomes top, yet the window goes to the given point:
    // a complete custom position takes precedence over docking.
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"customX", 100}, {"customY", 200}}).ok);
    EXPECT_EQ(f.state.overlay_custom_position->get(), (Point{100, 200}));
    EXPECT_EQ(f.shell.window("overlay")->position, (Point{100, 200}));

    // Far off the screen: stored as given, placed 8 pixels inside the work area.
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"customX", -5000}, {"customY", 99999}}).ok);
    // State and window differ on purpose: the request is stored unclamped, and the clamping is
    // done when the window is placed. Here x is raised to the margin of 8 and y lowered to 996.
    EXPECT_EQ(f.state.overlay_custom_position->get(), (Point{-5000, 99999}));
    EXPECT_EQ(f.shell.window("overlay")->position, (Point{8, 1040 - 36 - 8}));

    // Only one coordinate clears the custom position: the overlay docks again.
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"position", "bottom"}, {"customX", 12}}).ok);
    EXPECT_EQ(f.state.overlay_custom_position->get(), std::nullopt);
    EXPECT_EQ(f.shell.window("overlay")->position, docked_bottom);
}

TEST(set_overlay, placement_uses_the_stored_size_and_the_primary_monitors_scale) {
    WindowsFixture f;
    // The monitor is replaced before the overlay is created, so its scale of 2 applies from the
    // first placement. Its work area ends 80 pixels above its bottom edge.
    f.shell.set_monitors({Monitor{"big", {0, 0, 3840, 2160}, {0, 0, 3840, 2080}, 2.0, true}});
    f.state.overlay_size->set({500, 40});
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"position", "bottom"}}).ok);
    auto window = f.shell.window("overlay");
    // The window keeps the logical size; only the placement multiplies it by the scale. The
    // expected point below works out to (1420, 1984).
    EXPECT_EQ(window->size, (LogicalSize{500, 40}));
    // W = 1000, H = 80, margin 16 physical pixels.
    EXPECT_EQ(window->position, (Point{(3840 - 1000) / 2, 2080 - 80 - 16}));
}

TEST(set_overlay, a_second_enable_reuses_the_window) {
    WindowsFixture f;
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}}).ok);
    // Hiding the window behind the command's back shows that the second enable makes an existing
    // window visible again, besides moving it from the top to the bottom.
    ASSERT_TRUE(f.shell.hide("overlay").has_value());
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"position", "bottom"}}).ok);
    EXPECT_EQ(f.count_calls("create_window", "overlay"), 1u);
    EXPECT_TRUE(f.shell.window("overlay")->visible);
    EXPECT_EQ(f.shell.window("overlay")->position, docked_bottom);
}

TEST(set_overlay, overlapping_enables_build_one_window) {
    WindowsFixture f;
    // Both commands are dispatched before the shell is pumped, so the second arrives while the
    // first has not been answered yet. A check for an existing window made only on arrival would
    // let both create one.
    auto first = f.dispatch(f.table, "set_overlay", json{{"enabled", true}});
    auto second = f.dispatch(f.table, "set_overlay", json{{"enabled", true}});
    // Pumping ends only when both commands have a reply; the assertion keeps the test from reading
    // a reply that did not come.
    ASSERT_TRUE(f.shell.pump_until([&] { return !first->replies().empty() && !second->replies().empty(); }));
    EXPECT_TRUE(test::only_reply(*first).ok);
    EXPECT_TRUE(test::only_reply(*second).ok);
    EXPECT_EQ(f.count_calls("create_window", "overlay"), 1u);
}

TEST(set_overlay, a_creation_failure_is_the_reply_and_changes_nothing) {
    WindowsFixture f;
    // The values in place before the call differ from the requested ones: (5, 6) against (1, 2),
    // and bottom against top. A write made before the window exists would thus show up in the last
    // two checks.
    f.state.overlay_custom_position->set(Point{5, 6});
    f.shell.failures().fail_next("create_window", "the window system refused");
    auto reply = f.call("set_overlay", {{"enabled", true}, {"position", "top"}, {"customX", 1}, {"customY", 2}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value_json, test::error_json("the window system refused"));
    EXPECT_FALSE(f.shell.window_exists("overlay"));
    EXPECT_TRUE(f.state.overlay_at_bottom->get());
    EXPECT_EQ(f.state.overlay_custom_position->get(), (Point{5, 6}));
}

TEST(set_overlay, disabled_destroys_the_window_and_keeps_the_values) {
    WindowsFixture f;
    // Without a window: nothing at all happens.
    auto reply = f.call("set_overlay", {{"enabled", false}, {"position", "top"}, {"customX", 1}, {"customY", 2}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value_json, "null");
    EXPECT_TRUE(f.state.overlay_at_bottom->get());
    EXPECT_EQ(f.state.overlay_custom_position->get(), std::nullopt);

    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"customX", 10}, {"customY", 20}}).ok);
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", false}}).ok);
    EXPECT_FALSE(f.shell.window_exists("overlay"));
    // False comes from the enable above, which named no position and so chose the top; the disable
    // did not touch it.
    EXPECT_FALSE(f.state.overlay_at_bottom->get());
    EXPECT_EQ(f.state.overlay_custom_position->get(), (Point{10, 20}));
    // Turning the overlay off through set_overlay is not announced, unlike hide_overlay, which
    // emits this event.
    EXPECT_TRUE(f.events_named("overlay-hidden").empty());

    // A later enable builds a new window.
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}}).ok);
    // The count runs over the whole test: one creation before the disable and one after it.
    EXPECT_EQ(f.count_calls("create_window", "overlay"), 2u);
}

TEST(set_overlay, an_argument_error_creates_no_window) {
    WindowsFixture f;
    // A fractional coordinate fails the whole command instead of being rounded or treated as
    // absent. The next call fails because enabled has no default.
    EXPECT_FALSE(f.call("set_overlay", {{"enabled", true}, {"customX", 1.5}, {"customY", 2}}).ok);
    EXPECT_FALSE(f.call("set_overlay", {{"position", "bottom"}}).ok);
    EXPECT_EQ(f.count_calls("create_window", "overlay"), 0u);
}

TEST(hide_overlay, destroys_the_window_and_always_announces_it) {
    WindowsFixture f;
    // No overlay was created yet, and the event is still sent, so a listener hears about the
    // request whether or not there was something to destroy.
    auto reply = f.call("hide_overlay");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value_json, "null");
    ASSERT_EQ(f.events_named("overlay-hidden").size(), 1u);
    EXPECT_EQ(f.events_named("overlay-hidden")[0].payload_json, "null");

    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}}).ok);
    EXPECT_TRUE(f.call("hide_overlay").ok);
    EXPECT_FALSE(f.shell.window_exists("overlay"));
    // The list of events accumulates: one from the call without a window and one from the call
    // that destroyed it.
    EXPECT_EQ(f.events_named("overlay-hidden").size(), 2u);
}

TEST(resize_overlay, without_a_window_stores_nothing) {
    WindowsFixture f;
    auto reply = f.call("resize_overlay", {{"width", 100}, {"height", 500}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value_json, "null");
    // The request would have given 180 x 280. The initial size staying in place shows that the
    // command gives up before it stores anything.
    EXPECT_EQ(f.state.overlay_size->get(), (LogicalSize{360, 36}));
}

TEST(resize_overlay, stores_the_clamped_zoomed_size_and_replaces_the_overlay) {
    WindowsFixture f;
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"position", "bottom"}}).ok);

    // No ratio means zoom 1, so only the clamps act. The window is then docked anew with its new
    // size, at (870, 752); keeping the old corner would leave it off centre and reaching below the
    // work area.
    ASSERT_TRUE(f.call("resize_overlay", {{"width", 100}, {"height", 500}}).ok);
    EXPECT_EQ(f.state.overlay_size->get(), (LogicalSize{180, 280}));
    auto window = f.shell.window("overlay");
    EXPECT_EQ(window->size, (LogicalSize{180, 280}));
    EXPECT_EQ(window->position, (Point{(1920 - 180) / 2, 1040 - 280 - 8}));

    // Ratio 3 on scale 1 is limited to zoom 2: 700 becomes 1400 and is clamped to 1200, while 40
    // becomes 80.
    ASSERT_TRUE(f.call("resize_overlay", {{"width", 700}, {"height", 40}, {"devicePixelRatio", 3}}).ok);
    EXPECT_EQ(f.state.overlay_size->get(), (LogicalSize{1200, 80}));

    // The stored size is used by the next enable.
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", false}}).ok);
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"position", "top"}}).ok);
    EXPECT_EQ(f.shell.window("overlay")->size, (LogicalSize{1200, 80}));
    EXPECT_EQ(f.shell.window("overlay")->position, (Point{(1920 - 1200) / 2, 8}));
}

// The bar keeps its place on the screen while the window grows upwards for what shows over it;
// the stored custom position stays the bar's place at rest.
TEST(resize_overlay, grows_upwards_by_the_height_over_the_bar) {
    WindowsFixture f;
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"position", "top"}, {"customX", 700}, {"customY", 600}}).ok);
    // This is the bar at rest, with no height reported above it; the rows below are measured from
    // its place at y 600.
    ASSERT_TRUE(f.call("resize_overlay", {{"width", 260}, {"height", 46}}).ok);
    EXPECT_EQ(f.shell.window("overlay")->position, (Point{700, 600}));

    struct Row {
        json args;
        Point expected;
        double stored;
        const char* why;
    };
    // The rows run in order on one window, and each expected y is 600 less the stored height. With
    // 74 over the bar that is 526; 500 is cut to the window's 120, giving 480; and with ratio 2
    // both heights double, to 200 and 80, giving 520. The last row shows that the bar returns to
    // its start with nothing left over from the earlier rows.
    const Row rows[] = {
        {{{"width", 260}, {"height", 120}, {"heightAboveBar", 74}}, {700, 526}, 74, "the menu over the bar"},
        {{{"width", 430}, {"height", 102}, {"heightAboveBar", 56}}, {700, 544}, 56, "a bubble over the bar"},
        {{{"width", 260}, {"height", 120}, {"heightAboveBar", 0}}, {700, 600}, 0, "the menu under the bar"},
        {{{"width", 260}, {"height", 120}}, {700, 600}, 0, "not reported: nothing over the bar"},
        {{{"width", 260}, {"height", 120}, {"heightAboveBar", 500}}, {700, 480}, 120, "never more than the window's height"},
        {{{"width", 260}, {"height", 100}, {"heightAboveBar", 40}, {"devicePixelRatio", 2}}, {700, 520}, 80,
         "zoomed as the size is"},
        {{{"width", 260}, {"height", 46}, {"heightAboveBar", 0}}, {700, 600}, 0, "back at rest"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_TRUE(f.call("resize_overlay", row.args).ok);
        EXPECT_EQ(f.shell.window("overlay")->position, row.expected);
        EXPECT_EQ(f.state.overlay_height_above_bar->get(), row.stored);
        // The custom position must not follow the window. If 526 were stored after the first row,
        // the next growth would start from there and the bar would creep upwards with every
        // resize.
        EXPECT_EQ(f.state.overlay_custom_position->get(), (Point{700, 600}));
    }

    // The periodic pass keeps the grown window where the resize put it.
    ASSERT_TRUE(f.call("resize_overlay", {{"width", 260}, {"height", 120}, {"heightAboveBar", 74}}).ok);
    // Moving the window away first makes the next check meaningful: the pass has to bring it back
    // from the stored place and height, 600 - 74 = 526.
    f.shell.user_move("overlay", {0, 0});
    replace_overlay_window(f.app, f.state);
    EXPECT_EQ(f.shell.window("overlay")->position, (Point{700, 526}));

    // Docked at the bottom the window grows upwards anyway: its bottom stays.
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"position", "bottom"}}).ok);
    // Without coordinates the custom position is cleared and the full height of 120 is docked, at
    // (830, 912). The 74 over the bar is not subtracted a second time.
    EXPECT_EQ(f.shell.window("overlay")->position, (Point{(1920 - 260) / 2, 1040 - 120 - 8}));
}

TEST(place_overlay_cat, the_shell_draws_the_reported_cat_over_the_page_and_nothing_once_refused) {
    WindowsFixture f;
    const json sprinting = {{"shown", true}, {"x", 7.5},      {"y", 5},    {"width", 28}, {"height", 14},
                            {"row", 2},      {"columns", 6},  {"rows", 5}, {"frameMs", 42}};
    // With no overlay window the command succeeds and the shell's sprite call is not made at all,
    // so a page that reports early gets no error.
    EXPECT_TRUE(f.call("place_overlay_cat", sprinting, "overlay").ok) << "no overlay window: nothing to draw on";
    EXPECT_EQ(f.count_calls("set_window_sprites", "overlay"), 0u);

    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}}).ok);
    ASSERT_TRUE(f.call("place_overlay_cat", sprinting, "overlay").ok);
    // The page's row, sheet layout and frame time reach the sprite unchanged, and so does its box:
    // the corner keeps its fraction, 7.5, and is not rounded.
    EXPECT_EQ(f.shell.window("overlay")->sprites,
              (std::vector<WindowSprite>{{"/overlay-cat.png", {}, 6, 5, 2, 42, {7.5, 5}, {28, 14}, std::nullopt}}));

    json hidden = sprinting;
    hidden["shown"] = false;
    // A width of 0 goes along with shown being false to prove that hiding does not depend on a
    // valid box. Hiding sets an empty sprite list.
    hidden["width"] = 0;
    ASSERT_TRUE(f.call("place_overlay_cat", hidden, "overlay").ok) << "a hidden mascot's box is not looked at";
    EXPECT_TRUE(f.shell.window("overlay")->sprites.empty());

    // Refused, the cat is drawn by the page alone.
    json outside = sprinting;
    // Rows count from 0, so a sheet of 5 rows ends at row 4 and 5 is the first value outside it.
    outside["row"] = 5;
    // A valid sprite is put back first. After the hidden case the list is already empty, and the
    // check after the refusal would pass without anything having been removed.
    ASSERT_TRUE(f.call("place_overlay_cat", sprinting, "overlay").ok);
    auto reply = f.call("place_overlay_cat", outside, "overlay");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value_json, "\"invalid window sprite\"");
    EXPECT_TRUE(f.shell.window("overlay")->sprites.empty());

    ASSERT_TRUE(f.call("place_overlay_cat", sprinting, "overlay").ok);
    // The same rule holds when the shell itself refuses a valid sprite: the error becomes the
    // reply and the sprite shown before is taken away, so the page and the shell do not both draw
    // the cat.
    f.shell.failures().fail_next("set_window_sprites", "the sprite sheet cannot be read");
    reply = f.call("place_overlay_cat", sprinting, "overlay");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value_json, "\"the sprite sheet cannot be read\"");
    EXPECT_TRUE(f.shell.window("overlay")->sprites.empty());
}

TEST(finish_overlay_drag, keeps_the_dropped_position_and_reports_the_placed_one) {
    WindowsFixture f;
    // Without a window: null and no event.
    EXPECT_TRUE(f.call("finish_overlay_drag").ok);
    EXPECT_TRUE(f.events_named("overlay-position-changed").empty());

    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"position", "bottom"}}).ok);
    f.shell.user_move("overlay", {-300, 500});  // half off the screen
    auto reply = f.call("finish_overlay_drag", json::object(), "overlay");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value_json, "null");
    // The raw drop point is stored, while the window and the event carry the placed one: x -300 is
    // raised to the margin of 8, and y 500 is kept.
    EXPECT_EQ(f.state.overlay_custom_position->get(), (Point{-300, 500}));
    EXPECT_EQ(f.shell.window("overlay")->position, (Point{8, 500}));
    auto events = f.events_named("overlay-position-changed");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload_json, R"({"x":8,"y":500})");
}

// A bar dropped with its bubble over it keeps the bar's place: once the bubble goes, the window
// is not a bubble's height higher than where the user let the bar go.
TEST(finish_overlay_drag, dropped_with_a_bubble_over_the_bar_keeps_the_bars_place) {
    WindowsFixture f;
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"position", "bottom"}}).ok);
    ASSERT_TRUE(f.call("resize_overlay", {{"width", 430}, {"height", 102}, {"heightAboveBar", 56}}).ok);
    // The window's top is dropped at 400 with 56 over the bar, so the bar itself lies at 456. That
    // is the value to store; placing the window subtracts the 56 again and leaves it at 400.
    f.shell.user_move("overlay", {300, 400});
    ASSERT_TRUE(f.call("finish_overlay_drag", json::object(), "overlay").ok);
    EXPECT_EQ(f.state.overlay_custom_position->get(), (Point{300, 456}));
    EXPECT_EQ(f.shell.window("overlay")->position, (Point{300, 400}));
    auto events = f.events_named("overlay-position-changed");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload_json, R"({"x":300,"y":456})") << "the pages store the bar's place at rest";

    // Once the bubble is gone the window's top and the bar's place are the same. Had 400 been
    // stored, the bar would jump up by 56 here.
    ASSERT_TRUE(f.call("resize_overlay", {{"width", 260}, {"height", 46}, {"heightAboveBar", 0}}).ok);
    EXPECT_EQ(f.shell.window("overlay")->position, (Point{300, 456}));
}

TEST(finish_overlay_drag, nothing_places_the_overlay_between_the_press_and_the_drop) {
    WindowsFixture f;
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"position", "top"}}).ok);
    // A successful start marks the overlay as carried, and that mark is what holds back the
    // placements below.
    ASSERT_TRUE(start_window_drag(f.app, "overlay"));
    f.shell.user_move("overlay", {300, 400});

    // The periodic pass, a scale change's re-placement and a resize while carried leave it there.
    replace_overlay_window(f.app, f.state);
    // A resize during the carry still stores its size; only the move is left out. Docked as
    // before, the window would jump to the top of the screen under the user's hand.
    ASSERT_TRUE(f.call("resize_overlay", {{"width", 400}, {"height", 40}}, "overlay").ok);
    EXPECT_EQ(f.shell.window("overlay")->position, (Point{300, 400}));
    EXPECT_EQ(f.state.overlay_size->get(), (LogicalSize{400, 40}));

    f.shell.user_drop("overlay");
    ASSERT_TRUE(f.call("finish_overlay_drag", json::object(), "overlay").ok);
    EXPECT_EQ(f.state.overlay_custom_position->get(), (Point{300, 400}));
    // After the drop the passes place it again, at the dropped place.
    f.shell.user_move("overlay", {10, 10});
    replace_overlay_window(f.app, f.state);
    EXPECT_EQ(f.shell.window("overlay")->position, (Point{300, 400}));
}

// On a busy machine the page reports a drop late: after the user pressed the bar again and moved
// it on. That report is the first move's; the second keeps its carry, so that no pass puts the bar
// back where the second move began between its release and its own drop.
TEST(finish_overlay_drag, a_late_drop_of_the_move_before_leaves_the_move_going_on_carried) {
    WindowsFixture f;
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"position", "top"}}).ok);
    ASSERT_TRUE(start_window_drag(f.app, "overlay"));
    f.shell.user_move("overlay", {300, 400});
    f.shell.user_drop("overlay");
    // Pressed again before the first drop came.
    ASSERT_TRUE(start_window_drag(f.app, "overlay"));
    f.shell.user_move("overlay", {320, 420});
    // This report belongs to the first press, while the second is still held. It must neither end
    // the carry nor send a position taken in the middle of a move.
    ASSERT_TRUE(f.call("finish_overlay_drag", json::object(), "overlay").ok);
    EXPECT_TRUE(overlay_is_carried(f.state));
    EXPECT_TRUE(f.events_named("overlay-position-changed").empty());
    f.shell.user_move("overlay", {420, 550});
    f.shell.user_drop("overlay");

    // Let go: the passes before the second drop leave the bar where it was let go.
    replace_overlay_window(f.app, f.state);
    ASSERT_TRUE(f.call("resize_overlay", {{"width", 300}, {"height", 46}}, "overlay").ok);
    EXPECT_EQ(f.shell.window("overlay")->position, (Point{420, 550}));

    ASSERT_TRUE(f.call("finish_overlay_drag", json::object(), "overlay").ok);
    EXPECT_FALSE(overlay_is_carried(f.state));
    EXPECT_EQ(f.state.overlay_custom_position->get(), (Point{420, 550}));
    EXPECT_EQ(f.shell.window("overlay")->position, (Point{420, 550}));
    auto events = f.events_named("overlay-position-changed");
    // Two presses give one event, with the final position, because the late report sent none.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload_json, R"({"x":420,"y":550})");
}

TEST(finish_overlay_drag, a_carry_without_a_drop_or_a_drag_that_never_started_does_not_pin_the_overlay) {
    WindowsFixture f;
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}, {"position", "top"}}).ok);
    // The time is read before the drag starts, so the carry begins slightly later than this. The
    // extra second in the check past the limit makes up for that difference.
    const auto now = std::chrono::steady_clock::now();
    ASSERT_TRUE(start_window_drag(f.app, "overlay"));
    EXPECT_TRUE(overlay_is_carried(f.state, now));
    EXPECT_FALSE(overlay_is_carried(f.state, now + overlay_carry_limit + std::chrono::seconds(1)));

    // No drop was reported for the press above, so this also covers a refused start that follows
    // an earlier carry: the overlay has to be free for placement afterwards.
    f.shell.failures().fail_next("start_move_drag", "no button is down");
    EXPECT_FALSE(start_window_drag(f.app, "overlay"));
    EXPECT_FALSE(overlay_is_carried(f.state));

    // Dragging another window is not carrying the overlay.
    (void)start_window_drag(f.app, "main");
    EXPECT_FALSE(overlay_is_carried(f.state));
}

TEST(finish_overlay_drag, a_failed_position_query_is_the_reply) {
    WindowsFixture f;
    ASSERT_TRUE(f.call("set_overlay", {{"enabled", true}}).ok);
    // The position has to be read before anything is written or announced: when the query fails,
    // the custom position stays empty and no event goes out.
    f.shell.failures().fail_next("outer_position", "position unknown");
    auto reply = f.call("finish_overlay_drag");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value_json, test::error_json("position unknown"));
    EXPECT_EQ(f.state.overlay_custom_position->get(), std::nullopt);
    EXPECT_TRUE(f.events_named("overlay-position-changed").empty());
}

}  // namespace
}  // namespace norvel
