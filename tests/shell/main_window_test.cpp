/*
 * Drives the functions that place, show and hide the main and floating windows against a fake
 * shell, then checks what the shell recorded. Each test starts with a hidden main window and an
 * empty log, calls the functions under test, and compares three things: the window calls in order,
 * the events sent to the pages in order, and the resulting window state. The state kept in
 * app.main_window() (popover mode, current view, zoom, last tray click) carries over from call to
 * call, so the order of steps inside a test matters. Where a second thread makes the call, the
 * test's own thread acts as the main thread and has to pump it.
 */
#include "shell/main_window.hpp"

#include "common/crypto.hpp"
#include "shell/floating_window.hpp"
#include "shell/placement.hpp"
#include "support/app_fixture.hpp"
#include "tray/pet_icon.hpp"
#include "tray/tray_menu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>


namespace norvel {
namespace {

using test::changes;

WindowOptions floating(const char* label, const char* page) {
    WindowOptions options;
    options.label = label;
    options.page = page;
    return options;
}

// Builds the expected event list for events sent with an empty target. The payload is JSON text,
// so a string payload needs its own quotes ("\"popover\"") while a boolean is plain true or false.
std::vector<EmittedEvent> events(std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<EmittedEvent> result;
    for (auto [event, payload] : list) result.push_back({"", event, payload});
    return result;
}

struct MainWindowTest : ::testing::Test {
    // The two references below are bound to members of the fixture, so it has to be declared
    // before them: members are initialised in declaration order.
    test::AppFixture fixture;
    FakeShell& shell = fixture.shell;
    App& app = fixture.app;

    void SetUp() override {
        fixture.create_main();
        // Creating main leaves its own traces in the log; dropping them lets a test compare whole
        // lists that hold nothing but its own steps.
        reset_log();
    }

    void reset_log() {
        shell.clear_calls();
        shell.clear_events();
    }

    // Returns a snapshot by value: a copy taken earlier keeps the old size and position for
    // comparison, and main() must be called again to see a later change. value() throws if there
    // is no main window.
    [[nodiscard]] FakeWindow main() const { return shell.window("main").value(); }
};

TEST_F(MainWindowTest, show_with_a_view_announces_places_and_shows) {
    show_window(app, "dashboard");
    // The whole order is pinned: geometry and window flags are set while main is still hidden, and
    // show comes after the position, so the window does not appear in its old place. The position
    // is centred in the 1920 x 1040 work area: (1920 - 1080) / 2 = 420 and (1040 - 760) / 2 = 140.
    const std::vector<ShellCall> expected{
        {"set_min_size", "main", "920x620"},     {"set_size", "main", "1080x760"},
        {"set_resizable", "main", "true"},       {"set_skip_taskbar", "main", "false"},
        {"set_decorations", "main", "true"},     {"set_always_on_top", "main", "false"},
        {"set_position", "main", "420,140"},     {"show", "main", ""},
        {"unminimize", "main", ""},              {"focus", "main", ""},
    };
    EXPECT_EQ(changes(shell, "main"), expected);
    EXPECT_EQ(shell.events(),
              events({{"navigate-view", "\"dashboard\""}, {"main-window-visibility", "true"}}));
    EXPECT_FALSE(app.main_window().popover_mode.load());
}

TEST_F(MainWindowTest, show_without_a_view_keeps_geometry_and_mode) {
    show_window(app, "popover");
    ASSERT_TRUE(app.main_window().popover_mode.load());
    // Hiding keeps popover mode, so the show below has a mode to preserve. With no view given it
    // must neither send navigate-view nor place the window.
    hide_window(app);
    reset_log();

    show_window(app, std::nullopt);
    const std::vector<ShellCall> expected{{"show", "main", ""}, {"unminimize", "main", ""}, {"focus", "main", ""}};
    EXPECT_EQ(changes(shell, "main"), expected);
    EXPECT_EQ(shell.events(), events({{"main-window-visibility", "true"}}));
    EXPECT_TRUE(app.main_window().popover_mode.load());
}

// The page's calls run on the main thread; a show from elsewhere (the start-up navigation, a
// tray click) must place and show there too, in one run, or a page call could land between its
// size and its place.
TEST_F(MainWindowTest, a_show_from_another_thread_places_and_shows_on_the_main_thread) {
    std::vector<std::pair<std::string, bool>> seen;
    shell.set_call_observer([&](const ShellCall& call) {
        if (call.label == "main") seen.emplace_back(call.op, shell.on_main_thread());
    });
    std::atomic<bool> done = false;
    std::thread worker([&] {
        show_window(app, "popover");
        done = true;
    });
    // Pump before joining: show_window hands its work to the main thread, which is this one, so a
    // join made first could wait on a worker that is itself waiting for this thread.
    const bool finished = shell.pump_until([&] { return done.load(); });
    worker.join();
    // The observer refers to the local vector, so it is removed before the assertion below can
    // leave the test early.
    shell.set_call_observer(nullptr);
    ASSERT_TRUE(finished);
    EXPECT_EQ(main().size, (LogicalSize{460, 680}));
    EXPECT_TRUE(main().visible);
    std::vector<std::string> off_main;
    for (const auto& [op, on_main] : seen) {
        // Asking whether main exists is the one call let through from the worker; everything that
        // reads or changes the window further must be on the main thread.
        if (!on_main && op != "window_exists") off_main.push_back(op);
    }
    EXPECT_EQ(off_main, std::vector<std::string>{}) << "window calls made off the main thread";
}

// A tray click comes from the tray's thread. What it sees, what it does and the visibility it
// reports are one run of the main thread, so the page's own show or hide cannot come between
// them, and the last report the pages get is the window's state.
TEST_F(MainWindowTest, tray_clicks_from_another_thread_see_act_and_report_on_the_main_thread) {
    std::mutex seen_mutex;
    std::vector<std::string> off_main;
    shell.set_call_observer([&](const ShellCall& call) {
        if (call.label != "main" || shell.on_main_thread()) return;
        std::lock_guard lock(seen_mutex);
        off_main.push_back(call.op);
    });
    // Main starts hidden, so the first click must show the popover and the second, finding it
    // open, must hide it.
    for (const bool shown : {true, false}) {
        std::atomic<bool> done = false;
        std::thread tray([&] {
            toggle_popover(app);
            done = true;
        });
        const bool finished = shell.pump_until([&] { return done.load(); }, std::chrono::seconds(30));
        tray.join();
        ASSERT_TRUE(finished);
        EXPECT_EQ(main().visible, shown);
        ASSERT_FALSE(shell.events().empty());
        // Checks the last event and not the whole list, because the showing click sends a
        // navigation event as well.
        EXPECT_EQ(shell.events().back(), (EmittedEvent{"", "main-window-visibility", shown ? "true" : "false"}));
    }
    shell.set_call_observer(nullptr);
    EXPECT_EQ(off_main, std::vector<std::string>{}) << "window calls made off the main thread";
}

// At start-up the page reports its own first view ("app") right after it subscribes; on a busy
// machine that report arrives after the start view was shown. Until the page reports the mode of
// the view it was sent, a report of another mode places nothing and changes no view.
TEST_F(MainWindowTest, a_report_made_before_the_page_heard_its_view_is_stale) {
    show_window(app, "popover");
    const auto popover = main();
    shell.clear_calls();
    // The popover was sent but not yet confirmed, so "app" does not match the awaited mode and is
    // dropped. Were it obeyed, the popover would turn into a 1080 x 760 window just after opening.
    set_window_mode(app, "app", 1.0);
    EXPECT_TRUE(changes(shell, "main").empty());
    EXPECT_EQ(main().position, popover.position);
    EXPECT_TRUE(app.main_window().popover_mode.load());
    EXPECT_EQ(app.main_window().view.get(), "popover");

    set_window_mode(app, "popover", 1.0);  // heard
    // The confirmation above ended the wait, so the same report now counts as a real change.
    // Coming from the popover, mode "app" also sets the stored view to "dashboard".
    set_window_mode(app, "app", 1.0);      // the user opens the dashboard from the popover
    EXPECT_EQ(main().size, (LogicalSize{1080, 760}));
    EXPECT_FALSE(app.main_window().popover_mode.load());
    EXPECT_EQ(app.main_window().view.get(), "dashboard");

    // An app view's mode is "app", whichever view it is; set-up has its own.
    show_window(app, "settings");
    // Showing settings starts a new wait, this time for "app". The "setup" report is dropped, the
    // "app" report ends the wait, and the second "setup" is then obeyed.
    set_window_mode(app, "setup", 1.0);
    EXPECT_EQ(main().size, (LogicalSize{1080, 760})) << "stale";
    set_window_mode(app, "app", 1.0);
    set_window_mode(app, "setup", 1.0);
    EXPECT_EQ(main().size, (LogicalSize{760, 780}));
}

// A window manager answered the popover's size after the dashboard's request: the app window came
// up 920 wide (its least width) and as high as the popover, and stayed so.
TEST_F(MainWindowTest, a_size_reported_unlike_the_placed_view_places_main_again) {
    show_window(app, "popover");
    check_main_window_size(app, {460, 680}, 1.0);  // the popover settles
    show_window(app, "dashboard");
    shell.clear_calls();
    struct Case {
        Size reported;
        bool placed_again;
        const char* why;
    };
    // The rows share state and depend on their order. Showing the dashboard starts a wait for 1080
    // x 760: the first two sizes differ and trigger a new placement, the third matches and ends
    // the wait, and so the fourth, though different, is left alone. Moved before the third row, it
    // would be corrected too.
    const Case cases[] = {
        {{460, 680}, true, "the popover's late answer"},
        {{920, 680}, true, "the popover's size held to the dashboard's least size"},
        {{1080, 760}, false, "the dashboard's size ends the wait"},
        {{1200, 800}, false, "then the user's own resize is left alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        shell.clear_calls();
        check_main_window_size(app, c.reported, 1.0);
        const auto calls = changes(shell, "main");
        const bool resized = std::any_of(calls.begin(), calls.end(), [](const ShellCall& call) {
            // Looks for the dashboard's own size request, since a placement also makes other calls
            // that would not prove the size was asked for again.
            return call.op == "set_size" && call.args == "1080x760";
        });
        EXPECT_EQ(resized, c.placed_again);
    }
    // A window manager that keeps another size is asked a few times only.
    show_window(app, "popover");
    // Counts the reports that led to at least one window call. The reported size never matches the
    // popover's 460 x 680, so without a limit each of the ten would cause another placement and
    // the window would keep fighting the window manager.
    int placements = 0;
    for (int i = 0; i < 10; ++i) {
        shell.clear_calls();
        check_main_window_size(app, {1080, 1020}, 1.0);
        placements += changes(shell, "main").empty() ? 0 : 1;
    }
    EXPECT_EQ(placements, main_placement_tries);
    // At scale 2 the window system reports physical pixels.
    show_window(app, "dashboard");
    shell.clear_calls();
    // 2160 / 2 = 1080 and 1520 / 2 = 760, the size asked for. Compared without dividing by the
    // scale, a correct window would be placed again.
    check_main_window_size(app, {2160, 1520}, 2.0);
    EXPECT_TRUE(changes(shell, "main").empty());
}

// After the web process ended, main's page loads again and reports its own first view (the
// dashboard) before it hears the popover it is sent again: the popover jumped to the dashboard's
// place and size.
TEST_F(MainWindowTest, a_page_that_loads_again_reports_stale_views_until_it_hears_its_own) {
    show_window(app, "popover");
    set_window_mode(app, "popover", 1.0);  // heard
    const auto popover = main();
    // Starts the wait for the popover's mode afresh. The earlier confirmation came from the page
    // before it reloaded; if it still counted, the "app" report below would be taken for the
    // user's own change.
    main_page_loaded_again(app);
    shell.clear_calls();
    set_window_mode(app, "app", 1.0);
    EXPECT_TRUE(changes(shell, "main").empty());
    EXPECT_EQ(main().size, popover.size);
    set_window_mode(app, "popover", 1.0);
    set_window_mode(app, "app", 1.0);  // then its own changes count again
    EXPECT_EQ(main().size, (LogicalSize{1080, 760}));
}

TEST_F(MainWindowTest, popover_and_setup_geometry) {
    show_window(app, "popover");
    auto window = main();
    EXPECT_EQ(window.size, (LogicalSize{460, 680}));
    EXPECT_EQ(window.min_size, (LogicalSize{460, 420}));
    EXPECT_FALSE(window.resizable);
    EXPECT_FALSE(window.decorations);
    EXPECT_TRUE(window.always_on_top);
    EXPECT_TRUE(window.skip_taskbar);
    // The corner follows from the work area: 1920 - 460 - 10 = 1450 and 1040 - 680 - 10 = 350.
    EXPECT_EQ(window.position, (Point{1450, 350})) << "no tray click: bottom-right corner, 10 px inside";

    show_window(app, "setup");
    window = main();
    EXPECT_EQ(window.size, (LogicalSize{760, 780}));
    EXPECT_EQ(window.min_size, (LogicalSize{760, 620}));
    EXPECT_TRUE(window.resizable);
    EXPECT_TRUE(window.decorations);
    EXPECT_FALSE(window.always_on_top);
    EXPECT_FALSE(window.skip_taskbar);
    // Centred like the dashboard: (1920 - 760) / 2 = 580 and (1040 - 780) / 2 = 130. The window
    // flags set for the popover just before must all be undone here.
    EXPECT_EQ(window.position, (Point{580, 130}));

    // A name that matches neither "popover" nor "setup" gets the app view's geometry, not an
    // error.
    show_window(app, "Setup");
    EXPECT_EQ(main().size, (LogicalSize{1080, 760})) << "view names are compared exactly";
}

// With main destroyed the calls must still return normally. Showing sends the navigation but
// claims no visibility, hiding still reports false, and the toggle makes no change to a window.
TEST_F(MainWindowTest, operations_without_main) {
    ASSERT_TRUE(shell.destroy("main").has_value());
    reset_log();

    show_window(app, "settings");
    EXPECT_EQ(shell.events(), events({{"navigate-view", "\"settings\""}}));
    hide_window(app);
    EXPECT_EQ(shell.events(), events({{"navigate-view", "\"settings\""}, {"main-window-visibility", "false"}}));
    EXPECT_FALSE(is_window_visible(app));
    toggle_popover(app);
    EXPECT_EQ(changes(shell, "main"), std::vector<ShellCall>{});
}

TEST_F(MainWindowTest, hide_reports_false_and_keeps_the_mode) {
    show_window(app, "popover");
    reset_log();
    hide_window(app);
    EXPECT_EQ(changes(shell, "main"), (std::vector<ShellCall>{{"hide", "main", ""}}));
    EXPECT_EQ(shell.events(), events({{"main-window-visibility", "false"}}));
    EXPECT_TRUE(app.main_window().popover_mode.load());
}

TEST_F(MainWindowTest, visibility_counts_minimized_and_failures_as_hidden) {
    EXPECT_FALSE(is_window_visible(app));
    show_window(app, "dashboard");
    EXPECT_TRUE(is_window_visible(app));
    shell.user_minimize("main");
    EXPECT_FALSE(is_window_visible(app));
    // Restores the real state first, so that the next check depends on the failed query alone.
    // fail_next affects a single call.
    ASSERT_TRUE(shell.unminimize("main").has_value());
    shell.failures().fail_next("is_minimized", "cannot tell");
    EXPECT_TRUE(is_window_visible(app)) << "an unreadable minimized state counts as not minimized";
    // The two queries fail in different directions: an unreadable visible state means hidden,
    // while an unreadable minimized state does not hide a window known to be visible.
    shell.failures().fail_next("is_visible", "cannot tell");
    EXPECT_FALSE(is_window_visible(app));
}

// A tray click opens the popover at the click, switches a larger view to the popover, and hides
// the popover.
TEST_F(MainWindowTest, tray_clicks_toggle_the_popover) {
    FakeTray& tray = fixture.tray;
    tray.set_icon_event_handler([this](const TrayIconEvent& event) { handle_tray_icon_click(app, event); });
    ASSERT_TRUE(
        tray.create({"norvel-tray", PetIconRenderer({}).render("cuteCatOrange", "sleeping", 0), "Nor Vel", build_tray_menu({})})
            .has_value());
    // The fractional position is rounded to the nearest pixel before it is stored, here to 960,
    // 1060; the check on last_tray_click further down relies on that.
    const TrayIconEvent left_release{TrayIconEventKind::click, MouseButton::left, ButtonState::up, PointF{960.4, 1059.5}};

    // Main is visible but not in popover mode, so the first click must switch the view and leave
    // the window shown; visibility alone does not decide between showing and hiding.
    show_window(app, "dashboard");
    reset_log();
    tray.mouse(left_release);
    EXPECT_TRUE(main().visible);
    EXPECT_TRUE(app.main_window().popover_mode.load());
    // Horizontally the popover is centred on the click, 960 - 460 / 2 = 730; vertically it ends 10
    // px above the work area's lower edge, 1040 - 680 - 10 = 350.
    EXPECT_EQ(main().position, (Point{730, 350})) << "centred on the click above a bottom taskbar";
    EXPECT_EQ(shell.events(), events({{"navigate-view", "\"popover\""}, {"main-window-visibility", "true"}}));

    reset_log();
    tray.mouse(left_release);
    EXPECT_FALSE(main().visible);
    EXPECT_EQ(shell.events(), events({{"main-window-visibility", "false"}}));

    // Other buttons, presses and moves do nothing.
    reset_log();
    tray.mouse({TrayIconEventKind::click, MouseButton::right, ButtonState::up, PointF{1, 1}});
    tray.mouse({TrayIconEventKind::click, MouseButton::left, ButtonState::down, PointF{1, 1}});
    tray.mouse({TrayIconEventKind::move, MouseButton::left, ButtonState::up, PointF{1, 1}});
    EXPECT_TRUE(shell.events().empty());
    // The ignored events all carried the position 1, 1, so an unchanged anchor shows that they are
    // dropped before the position is stored.
    EXPECT_EQ(app.main_window().last_tray_click.get(), (Point{960, 1060}));

    // A host that reports no position leaves the anchor as it was.
    tray.mouse({TrayIconEventKind::click, MouseButton::left, ButtonState::up, std::nullopt});
    EXPECT_TRUE(main().visible);
    EXPECT_EQ(main().position, (Point{730, 350}));
}

TEST_F(MainWindowTest, a_minimized_popover_is_hidden_by_the_next_click) {
    show_window(app, "popover");
    shell.user_minimize("main");
    reset_log();
    // is_window_visible counts a minimized window as hidden, but the toggle must still treat it as
    // an open popover and hide it.
    toggle_popover(app);
    EXPECT_FALSE(main().visible);
    EXPECT_EQ(shell.events(), events({{"main-window-visibility", "false"}}));
}

TEST_F(MainWindowTest, overlay_clicks_open_the_main_page) {
    struct Row {
        const char* destination;
        std::optional<std::string_view> provider;
        std::vector<EmittedEvent> events;
        const char* why;
    };
    // The event order is part of the contract and differs by case. Without a provider, main is
    // navigated and shown before the destination is sent; with one, the detail goes first and the
    // destination is not sent at all. The destination also picks the view: exactly
    // "settings-overlay" gives settings, while "Settings" gives the dashboard.
    const Row rows[] = {
        {"settings-overlay", std::nullopt,
         events({{"navigate-view", "\"settings\""},
                 {"main-window-visibility", "true"},
                 {"open-overlay-destination", "\"settings-overlay\""}}),
         "settings destination: show first, then the destination"},
        {"Settings", std::nullopt,
         events({{"navigate-view", "\"dashboard\""},
                 {"main-window-visibility", "true"},
                 {"open-overlay-destination", "\"Settings\""}}),
         "capital S is another destination"},
        {"settings-overlay", std::string_view(""),
         events({{"navigate-view", "\"settings\""},
                 {"main-window-visibility", "true"},
                 {"open-overlay-destination", "\"settings-overlay\""}}),
         "an empty provider counts as none"},
        {"settings-overlay", std::string_view("codex"),
         events({{"open-provider-detail", "\"codex\""},
                 {"navigate-view", "\"dashboard\""},
                 {"main-window-visibility", "true"}}),
         "provider: the detail first, then the dashboard"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        reset_log();
        open_overlay_notification(app, row.destination, row.provider);
        EXPECT_EQ(shell.events(), row.events);
    }
    reset_log();
    open_overlay_provider(app, "claude");
    EXPECT_EQ(shell.events(), events({{"open-provider-detail", "\"claude\""},
                                      {"navigate-view", "\"dashboard\""},
                                      {"main-window-visibility", "true"}}));
}

TEST_F(MainWindowTest, drags_act_on_the_calling_window) {
    ASSERT_TRUE(shell.create_window(floating("overlay", "overlay.html")).has_value());
    reset_log();
    struct Row {
        const char* direction;
        const char* edge;
    };
    // The eight known directions pass through unchanged. Anything else, including the empty string
    // and a different letter case, falls back to the south-east corner and still succeeds.
    const Row rows[] = {{"east", "east"},           {"west", "west"},
                        {"north", "north"},         {"south", "south"},
                        {"north-east", "north-east"}, {"north-west", "north-west"},
                        {"south-east", "south-east"}, {"south-west", "south-west"},
                        {"up", "south-east"},       {"", "south-east"},
                        {"East", "south-east"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.direction);
        shell.clear_calls();
        EXPECT_TRUE(start_window_resize(app, "overlay", row.direction).has_value());
        EXPECT_EQ(changes(shell, "overlay"), (std::vector<ShellCall>{{"start_resize_drag", "overlay", row.edge}}));
    }
    shell.clear_calls();
    EXPECT_TRUE(start_window_drag(app, "overlay").has_value());
    EXPECT_EQ(changes(shell, "overlay"), (std::vector<ShellCall>{{"start_move_drag", "overlay", ""}}));
    // The label passed in decides which window moves, so a drag begun in the overlay must not
    // reach main.
    EXPECT_TRUE(changes(shell, "main").empty());
}

TEST_F(MainWindowTest, the_shell_draws_the_main_pages_pets_and_nothing_once_refused) {
    ASSERT_TRUE(shell.create_window(floating("overlay", "overlay.html")).has_value());
    // The 8 bytes of the PNG signature plus three letters to tell the two apart, 11 bytes in all.
    const std::string cat("\x89PNG\r\n\x1a\ncat", 11);
    const std::string fox("\x89PNG\r\n\x1a\nfox", 11);
    const PageSprite brand{"cat 24", base64_encode(cat), 6, 30, {12.5, 8}, {24, 24}, {0, 0}, {1080, 720}};
    const PageSprite preview{"fox 104", base64_encode(fox), 6, 30, {300, 690}, {104, 52}, {200, 100}, {700, 620}};
    ASSERT_TRUE(place_page_sprites(app, "main", {brand, preview}).has_value());
    // The Base64 text arrives as the raw bytes, and the clip's corner and size are joined into one
    // SpriteClip. The list replaces whatever was drawn before, so its order and length must match
    // the call exactly.
    EXPECT_EQ(main().sprites, (std::vector<WindowSprite>{
                                  {"", cat, 6, 1, 0, 30, {12.5, 8}, {24, 24}, SpriteClip{{0, 0}, {1080, 720}}},
                                  {"", fox, 6, 1, 0, 30, {300, 690}, {104, 52}, SpriteClip{{200, 100}, {700, 620}}},
                              }));

    // A row given once is named alone after that, here as the preview scrolls up.
    PageSprite scrolled = preview;
    // An empty image with a known key stands for the bytes given earlier under that key, which
    // saves the page from sending them at each scroll step.
    scrolled.png_base64.clear();
    scrolled.origin.y = 600;
    ASSERT_TRUE(place_page_sprites(app, "main", {scrolled}).has_value());
    EXPECT_EQ(main().sprites, (std::vector<WindowSprite>{
                                  {"", fox, 6, 1, 0, 30, {300, 600}, {104, 52}, SpriteClip{{200, 100}, {700, 620}}}}));
    PageSprite brand_named = brand;
    brand_named.png_base64.clear();
    // Only the rows of the latest successful call are remembered. That call named the preview
    // alone, so the brand's key no longer has an image, and the failed call also clears what was
    // drawn.
    auto forgotten = place_page_sprites(app, "main", {brand_named});
    ASSERT_FALSE(forgotten.has_value()) << "a row the last call left out is forgotten";
    EXPECT_EQ(forgotten.error(), "invalid window sprite");
    EXPECT_TRUE(main().sprites.empty());

    ASSERT_TRUE(place_page_sprites(app, "main", {brand}).has_value());
    ASSERT_TRUE(place_page_sprites(app, "main", {}).has_value()) << "no pets: nothing drawn";
    EXPECT_TRUE(main().sprites.empty());

    // Refused, the pets are the page's alone, and the rows given before are forgotten.
    const auto with = [](PageSprite sprite, auto change) {
        change(sprite);
        return sprite;
    };
    struct Row {
        const char* name;
        std::vector<PageSprite> sprites;
        const char* label;
        const char* error;
    };
    const Row rows[] = {
        {"not Base64", {with(brand, [](PageSprite& s) { s.png_base64 = "not base64!"; })}, "main", "invalid window sprite"},
        {"a row never given", {with(preview, [](PageSprite& s) { s.key = "dog 104"; s.png_base64.clear(); })}, "main", "invalid window sprite"},
        {"no frames", {with(brand, [](PageSprite& s) { s.columns = 0; })}, "main", "invalid window sprite"},
        {"an empty box", {with(brand, [](PageSprite& s) { s.size.width = 0; })}, "main", "invalid window sprite"},
        {"a clip of negative size", {with(brand, [](PageSprite& s) { s.clip_size.height = -1; })}, "main", "invalid window sprite"},
        {"too many pets", std::vector<PageSprite>(window_sprite_max_count + 1, brand), "main", "invalid window sprite"},
        {"another window", {brand}, "overlay", "only the main window's page has a pet"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from two accepted pets; otherwise a refusal would have nothing to clear
        // and the checks below would pass without proving anything.
        ASSERT_TRUE(place_page_sprites(app, "main", {brand, preview}).has_value());
        auto placed = place_page_sprites(app, row.label, row.sprites);
        ASSERT_FALSE(placed.has_value());
        EXPECT_EQ(placed.error(), row.error);
        EXPECT_TRUE(shell.window("overlay")->sprites.empty());
        // The refusal for the overlay is about the caller and not about main's pets, so the checks
        // that main was cleared do not apply to that row.
        if (std::string_view(row.label) != "main") continue;
        EXPECT_TRUE(main().sprites.empty());
        // The scrolled sprite has a key but no image, so it can succeed only if the earlier rows
        // are still remembered.
        EXPECT_FALSE(place_page_sprites(app, "main", {scrolled}).has_value()) << "the rows given before are forgotten";
    }
}

TEST_F(MainWindowTest, set_window_mode_places_without_showing) {
    set_window_mode(app, "dashboard", 2.0);
    EXPECT_EQ(app.main_window().content_zoom.load(), 2.0);
    // The content zoom multiplies the view's size: 1080 x 2 = 2160 and 760 x 2 = 1520. The popover
    // below gives no zoom, so the stored 2.0 still applies: 460 x 2 = 920 and 680 x 2 = 1360.
    EXPECT_EQ(main().size, (LogicalSize{2160, 1520}));
    EXPECT_FALSE(main().visible);
    set_window_mode(app, "popover", std::nullopt);
    EXPECT_EQ(main().size, (LogicalSize{920, 1360}));
    EXPECT_TRUE(app.main_window().popover_mode.load());
    set_window_mode(app, "popover", 0.0);
    EXPECT_EQ(app.main_window().content_zoom.load(), 2.0) << "cssScale 0 keeps the zoom";
}

TEST_F(MainWindowTest, popover_content_height) {
    set_window_mode(app, "popover", std::nullopt);
    set_popover_content_height(app, 100, std::nullopt);
    // 100 is below the popover's least height, so it is raised to 420.
    EXPECT_EQ(main().size, (LogicalSize{460, 420}));
    set_popover_content_height(app, 5000, std::nullopt);
    // The height is capped 60 px below the work area's, 1040 - 60 = 980. The popover keeps its 10
    // px margin at the bottom, so its top moves to 1040 - 980 - 10 = 50.
    EXPECT_EQ(main().size, (LogicalSize{460, 980})) << "work area 1040 high at scale 1";
    EXPECT_EQ(main().position, (Point{1450, 50}));
    EXPECT_TRUE(app.main_window().popover_mode.load()) << "the popover flag is not touched";
}

// Popover -> AI News -> Back -> What's new in quick succession: the popover's last height report
// reaches the native side after the page asked for the app view. The app view keeps its size and
// place; the popover opens at that height next time.
TEST_F(MainWindowTest, a_late_popover_height_leaves_an_app_view_alone) {
    show_window(app, "popover");
    set_window_mode(app, "popover", std::nullopt);  // the page heard it
    set_window_mode(app, "whats-new", std::nullopt);
    const auto placed = main();
    shell.clear_calls();
    // The height has to be remembered without touching the window, because main is in an app view
    // by now. The popover placement at the end shows that it was kept.
    set_popover_content_height(app, 876, std::nullopt);
    EXPECT_EQ(main().size, (LogicalSize{1080, 760}));
    EXPECT_EQ(main().position, placed.position);
    EXPECT_TRUE(changes(shell, "main").empty());
    set_window_mode(app, "popover", std::nullopt);
    EXPECT_EQ(main().size, (LogicalSize{460, 876}));
}

TEST_F(MainWindowTest, a_reopened_popover_takes_the_height_its_page_last_asked_for) {
    show_window(app, "popover");
    EXPECT_EQ(main().size, (LogicalSize{460, 680})) << "the default before the page has asked";
    set_popover_content_height(app, 450.4, std::nullopt);
    // The height is rounded up, from 450.4 to 451, so the last line of the content is not cut off.
    EXPECT_EQ(main().size, (LogicalSize{460, 451}));
    show_window(app, "dashboard");
    EXPECT_EQ(main().size, (LogicalSize{1080, 760}));
    show_window(app, "popover");
    EXPECT_EQ(main().size, (LogicalSize{460, 451})) << "no jump from 680 when it opens again";
    set_window_mode(app, "popover", 2.0);
    // The rounding comes before the zoom: 451 x 2 = 902, whereas zooming 450.4 first would give
    // 901.
    EXPECT_EQ(main().size, (LogicalSize{920, 902})) << "zoomed like the page";
    set_popover_content_height(app, std::nan(""), std::nullopt);
    set_window_mode(app, "popover", 1.0);
    EXPECT_EQ(main().size, (LogicalSize{460, 451})) << "a height that is no number is not remembered";
}

TEST_F(MainWindowTest, placement_falls_back_when_monitors_are_unknown) {
    // Both lookups must fail to reach the last resort, which is the shell's own centring; main is
    // shown all the same.
    shell.failures().fail_always("window_monitor", "no monitor");
    shell.failures().fail_always("primary_monitor", "no monitor");
    show_window(app, "dashboard");
    const auto calls = changes(shell, "main");
    EXPECT_NE(std::find(calls.begin(), calls.end(), ShellCall{"center", "main", ""}), calls.end());
    EXPECT_TRUE(main().visible);
}

TEST_F(MainWindowTest, popover_size_follows_the_monitor_main_is_on) {
    Monitor left{"L", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true};
    // A rectangle is left, top, right, bottom: this monitor spans x from 1920 to 4480, so it is
    // 2560 wide.
    Monitor right{"R", {1920, 0, 4480, 1440}, {1920, 0, 4480, 1392}, 2.0, false};
    shell.set_monitors({left, right});
    remember_tray_click_position(app, {4400, 1420});
    show_window(app, "popover");
    // Scale 1 (main is on the left monitor): 460 x 680 with a 10 px margin on the right monitor's work area.
    EXPECT_EQ(main().position, (Point{4010, 702}));
}

TEST_F(MainWindowTest, mascot_style_is_stored_unchecked) {
    const SharedState state = build_initial_shared_state();
    for (const char* style : {"cuteCatBlack", "", "no such pet"}) {
        set_mascot_style(state, style);
        EXPECT_EQ(state.pet_id->get(), style);
    }
}

TEST_F(MainWindowTest, floating_windows) {
    ASSERT_TRUE(shell.create_window(floating("overlay", "overlay.html")).has_value());
    place_overlay_window(app, "overlay", true, std::nullopt, {50, 500});
    // The requested 50 x 500 is brought into the overlay's limits, wider and lower. With no
    // position given it goes to the bottom centre: (1920 - 180) / 2 = 870 and 1040 - 280 - 8 =
    // 752.
    EXPECT_EQ(shell.window("overlay")->size, (LogicalSize{180, 280}));
    EXPECT_EQ(shell.window("overlay")->position, (Point{870, 752}));

    place_overlay_window(app, "overlay", true, Point{-5000, 99999}, {360, 36});
    // A position far outside the screens is pulled back into view: x becomes 8, and y becomes 1040
    // - 36 - 8 = 996.
    EXPECT_EQ(shell.window("overlay")->position, (Point{8, 996})) << "8 px inside the nearest work area";

    apply_floating_window_style(app, "overlay", true);
    EXPECT_EQ(shell.window("overlay")->floating_interactive, true);

    ASSERT_TRUE(shell.create_window(floating("newstoast", "newstoast.html")).has_value());
    place_news_toast_window(app, "newstoast", {380, 460});
    // The toast sits 12 px inside the bottom-right corner: 1920 - 380 - 12 = 1528 and 1040 - 460 -
    // 12 = 568.
    EXPECT_EQ(shell.window("newstoast")->position, (Point{1528, 568}));
    // An empty work area must not be used as a real one. The full monitor height serves instead,
    // with 56 px kept free at the bottom: 1080 - 56 - 460 - 12 = 552.
    Monitor bare{"B", {0, 0, 1920, 1080}, {}, 1.0, true};
    shell.set_monitors({bare});
    place_news_toast_window(app, "newstoast", {380, 460});
    EXPECT_EQ(shell.window("newstoast")->position, (Point{1528, 552})) << "no work area: 56 + 12 above the bottom";
}

}  // namespace
}  // namespace norvel
