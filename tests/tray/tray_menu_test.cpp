/*
 * Checks the tray menu from its labels through to what its items and icon clicks do to the
 * application. The table test calls the menu builder directly, while the fixture tests drive a
 * fake tray whose handlers forward to the application and then read the events, calls and window
 * state recorded by a fake shell. The command tests send JSON through a command table and look at
 * the reply, the stored preferences and the labels on the tray. All fixture tests share one
 * recorded history per test, so it is cleared before a step whose effects are compared exactly.
 */
#include "tray/tray_menu.hpp"

#include "app/app.hpp"
#include "support/app_fixture.hpp"
#include "tray/pet_icon.hpp"
#include "tray/tray_commands.hpp"

#include <gtest/gtest.h>

namespace norvel {
namespace {

// Payloads are JSON text, not plain values: a string argument carries its own quotes, as in
// "\"dashboard\"", while true and null stand bare. The first field of each expected event stays
// empty, so an event recorded with anything else there would not compare equal.
std::vector<EmittedEvent> events(std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<EmittedEvent> result;
    for (auto [event, payload] : list) result.push_back({"", event, payload});
    return result;
}

std::vector<std::string> labels(const std::vector<TrayMenuItem>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.label);
    return result;
}

// The order is part of the expectation, since whole label lists are compared. Quit has to stay
// last: with_quit and the relabel test reach it through back().
const std::vector<std::string> default_labels{"Dashboard", "Overlay settings",          "Settings",
                                              "Refresh",   "Connector status & repair", "Quit"};

TEST(build_tray_menu, labels_items_from_the_map_or_their_defaults) {
    struct Row {
        std::map<std::string, std::string> map;
        std::vector<std::string> labels;
        const char* why;
    };
    // Copies the defaults and changes only the last label, so a row also proves that the other
    // five labels stayed as they were.
    auto with_quit = [](const char* quit) {
        auto result = default_labels;
        result.back() = quit;
        return result;
    };
    const Row rows[] = {
        {{}, default_labels, "no labels: the defaults"},
        {{{"quit", " \tBeenden\u3000"}}, with_quit("Beenden"), "white space (Unicode too) is trimmed"},
        {{{"quit", " \t "}}, default_labels, "a blank label keeps the default"},
        {{{"Quit", "Beenden"}, {"exit", "Beenden"}}, default_labels, "ids match exactly; unknown ids change nothing"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto items = build_tray_menu(row.map);
        EXPECT_EQ(labels(items), row.labels);
        // A fatal check, because the loop below indexes both lists with the same counter and would
        // run past the shorter one.
        ASSERT_EQ(items.size(), tray_menu_entries.size());
        // Ids come from the fixed table in its order whatever the label map says, so a translated
        // label cannot change which action an item triggers.
        for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].id, tray_menu_entries[i].id);
    }
}

// Wires the fake tray to the real handlers, so that tray.choose and tray.mouse take the same path
// into the application as a user's action. The references point into fixture, which must stay the
// first member: members are initialised in declaration order.
struct TrayMenuTest : ::testing::Test {
    test::AppFixture fixture;
    FakeShell& shell = fixture.shell;
    FakeTray& tray = fixture.tray;
    App& app = fixture.app;

    // The window and the shared state are put in place before the handlers that work on them are
    // attached, and the tray is created with default labels. A failed creation is fatal, and
    // GoogleTest then skips the test body.
    void SetUp() override {
        fixture.create_main();
        app.register_state(build_initial_shared_state());
        tray.set_menu_handler([this](const std::string& id) { handle_tray_menu_event(app, id); });
        tray.set_icon_event_handler([this](const TrayIconEvent& event) { handle_tray_icon_click(app, event); });
        ASSERT_TRUE(tray.create({std::string(tray_icon_id), PetIconRenderer({}).render("cuteCatOrange", "sleeping", 0), "Nor Vel",
                                 build_tray_menu({})})
                        .has_value());
        // Drops what the setup itself recorded, so each test begins with an empty history.
        shell.clear_calls();
        shell.clear_events();
        tray.clear_calls();
    }

    // Dereferences the window directly, which relies on SetUp having created "main".
    [[nodiscard]] bool main_visible() const { return shell.window("main")->visible; }
};

// Each row starts from a hidden window and compares the complete event list, order included, so an
// extra or swapped event fails the row.
TEST_F(TrayMenuTest, menu_items_open_views_refresh_or_quit) {
    struct Row {
        const char* item;
        std::vector<EmittedEvent> events;
        const char* why;
    };
    const Row rows[] = {
        {"dashboard", events({{"navigate-view", "\"dashboard\""}, {"main-window-visibility", "true"}}), "dashboard"},
        {"settings", events({{"navigate-view", "\"settings\""}, {"main-window-visibility", "true"}}), "settings"},
        {"connector", events({{"navigate-view", "\"setup\""}, {"main-window-visibility", "true"}}),
         "the connector item opens the setup view"},
        {"overlay",
         events({{"navigate-view", "\"settings\""},
                 {"main-window-visibility", "true"},
                 {"open-overlay-destination", "\"settings-overlay\""}}),
         "the settings view first, then the place in it"},
        {"refresh", events({{"refresh-requested", "null"}}), "refresh only asks the pages"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        (void)shell.hide("main");
        // Cleared after the hide, so that the list holds only what the chosen item emits.
        shell.clear_events();
        ASSERT_TRUE(tray.choose(row.item));
        EXPECT_EQ(shell.events(), row.events);
        // Refresh must leave the hidden window hidden; every other row has to bring it up.
        EXPECT_EQ(main_visible(), std::string_view(row.item) != "refresh");
    }
    // Checked before quit is chosen, so that the exit code seen below can only come from quit.
    EXPECT_FALSE(shell.exit_code().has_value());

    shell.clear_events();
    // Calls the handler directly, without going through the fake tray's menu. "Dashboard" differs
    // from the real id only in its capital, which shows that ids are case-sensitive.
    handle_tray_menu_event(app, "Dashboard");
    handle_tray_menu_event(app, "");
    EXPECT_TRUE(shell.events().empty()) << "ids that match no item are ignored";

    ASSERT_TRUE(tray.choose("quit"));
    EXPECT_EQ(shell.exit_code(), 0);
}

TEST_F(TrayMenuTest, left_release_toggles_the_popover_at_the_rounded_click) {
    // Each of these four events misses the accepted one, a single click of the left button on
    // release, in one respect: button state, button, or event kind. None may emit an event or
    // record a position.
    tray.mouse({TrayIconEventKind::click, MouseButton::left, ButtonState::down, PointF{5, 5}});
    tray.mouse({TrayIconEventKind::click, MouseButton::right, ButtonState::up, PointF{5, 5}});
    tray.mouse({TrayIconEventKind::double_click, MouseButton::left, ButtonState::up, PointF{5, 5}});
    tray.mouse({TrayIconEventKind::enter, MouseButton::left, ButtonState::up, PointF{5, 5}});
    EXPECT_TRUE(shell.events().empty());
    EXPECT_EQ(app.main_window().last_tray_click.get(), std::nullopt);

    // Each coordinate is rounded on its own: 1919.5 becomes 1920 and 1079.4 becomes 1079.
    tray.mouse({TrayIconEventKind::click, MouseButton::left, ButtonState::up, PointF{1919.5, 1079.4}});
    EXPECT_EQ(app.main_window().last_tray_click.get(), (Point{1920, 1079}));
    EXPECT_TRUE(main_visible());
    EXPECT_TRUE(app.main_window().popover_mode.load());

    // The position is recorded even when the click hides the popover. Here -2.5 becomes -3, and
    // 1e12 does not fit a 32-bit integer, so it stops at 2147483647.
    tray.mouse({TrayIconEventKind::click, MouseButton::left, ButtonState::up, PointF{-2.5, 1e12}});
    EXPECT_EQ(app.main_window().last_tray_click.get(), (Point{-3, 2147483647})) << "halves away from zero, saturated";
    EXPECT_FALSE(main_visible()) << "the second release hides the popover";
}

// A user's click or menu choice is no crash loop: pages waiting to load again after their web
// process kept ending load before the window shows. Quit leaves them.
TEST_F(TrayMenuTest, the_users_tray_actions_load_waiting_pages_first) {
    // Keeps just the two operations whose relative order matters, so other shell calls may come
    // and go without breaking the test.
    const auto ops = [this] {
        std::vector<std::string> names;
        for (const auto& call : shell.calls())
            if (call.op == "reload_waiting_pages" || call.op == "show") names.push_back(call.op);
        return names;
    };
    tray.mouse({TrayIconEventKind::click, MouseButton::left, ButtonState::up, PointF{5, 5}});
    EXPECT_EQ(ops(), (std::vector<std::string>{"reload_waiting_pages", "show"})) << "a left click";
    // The window is already visible from the click above, yet each of these items must still ask
    // for show, with the reload before it.
    for (const char* item : {"dashboard", "settings", "connector", "overlay"}) {
        SCOPED_TRACE(item);
        shell.clear_calls();
        ASSERT_TRUE(tray.choose(item));
        EXPECT_EQ(ops(), (std::vector<std::string>{"reload_waiting_pages", "show"}));
    }
    shell.clear_calls();
    // Refresh reloads waiting pages too, but without showing the window.
    ASSERT_TRUE(tray.choose("refresh"));
    EXPECT_EQ(ops(), (std::vector<std::string>{"reload_waiting_pages"}));
    shell.clear_calls();
    ASSERT_TRUE(tray.choose("quit"));
    EXPECT_EQ(ops(), (std::vector<std::string>{}));
}

// The tray's own commands.
CommandTable tray_commands() {
    CommandTable table;
    add_tray_commands(table);
    return table;
}

// Follows the command from JSON to both of its effects: the stored preferences and the menu on the
// tray, where the label arrives trimmed.
TEST_F(TrayMenuTest, set_tray_preferences_stores_and_relabels) {
    const CommandTable table = tray_commands();
    auto reply = test::only_reply(
        *fixture.dispatch(table, "set_tray_preferences",
                          nlohmann::json::parse(R"({"preferences":{"animate":false,"menu":{"quit":" Beenden "}}})")));
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value_json, "null");
    EXPECT_FALSE(app.state()->tray_preferences->get().animate);
    EXPECT_EQ(tray.menu().back().label, "Beenden");

    // An empty label map brings the default labels back.
    reply = test::only_reply(
        *fixture.dispatch(table, "set_tray_preferences", nlohmann::json::parse(R"({"preferences":{}})")));
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(labels(tray.menu()), default_labels);
    // The payload replaces the stored preferences instead of merging into them: animate, set to
    // false by the first command, is back at its default.
    EXPECT_EQ(app.state()->tray_preferences->get(), default_tray_preferences());
}

TEST_F(TrayMenuTest, a_wrong_argument_stores_nothing) {
    const CommandTable table = tray_commands();
    TrayPreferences before = default_tray_preferences();
    // A value unlike the default, so that a reset to defaults would be noticed as well as a stored
    // payload.
    before.idle = "still";
    app.state()->tray_preferences->set(before);
    struct Row {
        nlohmann::json arguments;
        std::string error;
    };
    // The first row pairs a bad animate with a usable quit label: one wrong field must reject the
    // whole payload, with neither part applied.
    const Row rows[] = {
        {nlohmann::json::parse(R"({"preferences":{"animate":"yes","menu":{"quit":"X"}}})"),
         "invalid args `preferences` for command `set_tray_preferences`: invalid type: string \"yes\", expected a "
         "boolean"},
        {nlohmann::json::parse(R"({"preferences":{"menu":null}})"),
         "invalid args `preferences` for command `set_tray_preferences`: invalid type: null, expected a map"},
        {nlohmann::json::object(),
         "invalid args `preferences` for command `set_tray_preferences`: command set_tray_preferences missing "
         "required key preferences"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.dump());
        // Forgets earlier tray calls, so that the empty list below speaks for this row alone.
        tray.clear_calls();
        auto reply = test::only_reply(*fixture.dispatch(table, "set_tray_preferences", row.arguments));
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value_json, test::error_json(row.error));
        EXPECT_EQ(app.state()->tray_preferences->get(), before);
        EXPECT_TRUE(tray.calls().empty()) << "the menu is not rebuilt";
    }
}

// Uses a bare AppFixture because TrayMenuTest would already have created a tray. Storing must not
// depend on there being an icon to relabel.
TEST(set_tray_preferences, without_a_tray_icon_still_stores) {
    test::AppFixture fixture;
    fixture.app.register_state(build_initial_shared_state());
    TrayPreferencesPayload payload;
    payload.preferences.hidden_providers = {"codex"};
    payload.menu = {{"quit", "Beenden"}};
    set_tray_preferences(fixture.app, *fixture.app.state(), payload);
    EXPECT_EQ(fixture.app.state()->tray_preferences->get().hidden_providers, (std::vector<std::string>{"codex"}));
    EXPECT_FALSE(fixture.tray.created());

    // A tray that refuses the new menu keeps the old one, silently.
    ASSERT_TRUE(
        fixture.tray.create({"norvel-tray", PetIconRenderer({}).render("cat", "sleeping", 0), "Nor Vel", build_tray_menu({})})
            .has_value());
    // The payload still asks for "Beenden", so finding the default labels afterwards shows that
    // the refused menu was not taken over in part.
    fixture.tray.failures().fail_next("set_menu", "menu refused");
    set_tray_preferences(fixture.app, *fixture.app.state(), payload);
    EXPECT_EQ(labels(fixture.tray.menu()), default_labels);
}

}  // namespace
}  // namespace norvel
