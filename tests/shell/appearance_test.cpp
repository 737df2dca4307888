/*
 * Checks how system colours become the appearance record that pages receive, and how a page sets
 * the theme of the main window. The pure conversions are tested directly, while the commands and
 * notices run through WindowsFixture, whose fake appearance source and shell can be given colours
 * or told to fail. The command reads the colours when it is called, whereas init_native_appearance
 * subscribes to changes and sends the record as an event. A failing colour source or subscription
 * must leave the command working.
 */
#include "shell/appearance.hpp"

#include "shell/windows_fixture.hpp"

#include <gtest/gtest.h>

namespace norvel {
namespace {

using nlohmann::json;
using test::WindowsFixture;

// The full record when no colour is known. It is compared as text, so the order of the members
// matters as well as their values.
constexpr const char* default_appearance_json =
    R"({"backdrop":"none","accent":"#0078d4","accentLight1":"#429ce3","accentLight2":"#76b9ed",)"
    R"("accentDark1":"#005a9e","accentDark2":"#004275","systemDark":false})";

// The luma figures in the rows equal 299 * red + 587 * green + 114 * blue, with 128000 as the
// limit. For {127, 128, 128} that is 37973 + 75136 + 14592 = 127701, just dark. The row {10, 11,
// 171} shows that each channel keeps two digits, so 10 is written 0a.
TEST(native_appearance, colours_are_small_hexadecimal_and_dark_means_luma_below_128) {
    struct Row {
        Rgb colour;
        const char* text;
        bool dark;
    };
    const Row rows[] = {
        {{0, 120, 212}, "#0078d4", true},    // the default accent
        {{32, 32, 32}, "#202020", true},     // a dark background
        {{255, 255, 255}, "#ffffff", false}, // a light background
        {{0, 0, 0}, "#000000", true},
        {{10, 11, 171}, "#0a0bab", true},
        {{128, 128, 128}, "#808080", false}, // luma exactly 128000 is not below it
        {{127, 128, 128}, "#7f8080", true},  // 127701
        {{0, 218, 0}, "#00da00", true},      // 127966
        {{0, 219, 0}, "#00db00", false},     // 128553
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(colour_text(row.colour), row.text);
        EXPECT_EQ(is_dark_background(row.colour), row.dark);
    }
}

TEST(native_appearance, record_keeps_defaults_for_what_the_system_does_not_deliver) {
    std::string out;
    write_json_value(out, native_appearance_from(BackdropKind::none, std::nullopt));
    EXPECT_EQ(out, default_appearance_json);

    // Three colours are set and the others stay empty, so the result must mix delivered values
    // with defaults field by field.
    SystemColors colours;
    colours.accent = Rgb{255, 0, 0};
    colours.accent_dark2 = Rgb{1, 2, 3};
    colours.background = Rgb{32, 32, 32};
    // The text still holds the first record and is emptied so the next comparison sees the second
    // alone.
    out.clear();
    write_json_value(out, native_appearance_from(BackdropKind::acrylic, colours));
    EXPECT_EQ(out, R"({"backdrop":"acrylic","accent":"#ff0000","accentLight1":"#429ce3","accentLight2":"#76b9ed",)"
                   R"("accentDark1":"#005a9e","accentDark2":"#010203","systemDark":true})");
}

TEST(native_appearance, command_reads_the_system_colours_on_every_call) {
    WindowsFixture f;
    EXPECT_EQ(f.call("native_appearance").value_json, default_appearance_json);

    // The light and dark shades differ from the defaults by one in the last digit, such as e4
    // against e3, so a default slipping in for any of them shows up.
    SystemColors colours;
    colours.accent = Rgb{0, 99, 177};
    colours.accent_light1 = Rgb{0x42, 0x9c, 0xe4};
    colours.accent_light2 = Rgb{0x76, 0xb9, 0xee};
    colours.accent_dark1 = Rgb{0, 0x5a, 0x9f};
    colours.accent_dark2 = Rgb{0, 0x42, 0x76};
    colours.background = Rgb{255, 255, 255};
    f.appearance.set_colors(colours);
    // Parsed before comparing, so here the values count and the order of the members does not.
    EXPECT_EQ(json::parse(f.call("native_appearance").value_json),
              (json{{"backdrop", "none"},
                    {"accent", "#0063b1"},
                    {"accentLight1", "#429ce4"},
                    {"accentLight2", "#76b9ee"},
                    {"accentDark1", "#005a9f"},
                    {"accentDark2", "#004276"},
                    {"systemDark", false}}));

    // The system cannot be asked: the defaults, and still no failure.
    f.appearance.failures().fail_next("read", "no settings service");
    auto reply = f.call("native_appearance");
    EXPECT_TRUE(reply.ok);
    // The defaults come back, not the colours set above, so a failed read does not fall back on an
    // earlier result.
    EXPECT_EQ(reply.value_json, default_appearance_json);
}

TEST(native_appearance, a_colour_change_reaches_every_page) {
    WindowsFixture f;
    f.create_main();
    init_native_appearance(f.app);
    // Runs the work queued in the shell before the subscription is counted.
    f.shell.run_pending();
    EXPECT_EQ(f.appearance.subscribers(), 1u);
    // Setting up and placing `main` change no backdrop here, so nothing is announced.
    apply_appearance_to_main_window(f.app, true);
    f.shell.run_pending();
    EXPECT_TRUE(f.events_named("native-appearance").empty());

    SystemColors colours;
    colours.accent = Rgb{16, 124, 16};
    colours.background = Rgb{0, 0, 0};
    f.appearance.set_colors(colours);
    // The event is looked up directly afterwards, without run_pending, so it must have been sent
    // by the time this call returns.
    f.appearance.fire_change();
    auto events = f.events_named("native-appearance");
    ASSERT_EQ(events.size(), 1u);
    // An empty target addresses all pages instead of a single window.
    EXPECT_EQ(events[0].target, "");
    auto payload = json::parse(events[0].payload_json);
    EXPECT_EQ(payload["accent"], "#107c10");
    EXPECT_EQ(payload["systemDark"], true);
    EXPECT_EQ(payload["backdrop"], "none");
}

TEST(native_appearance, setup_survives_a_source_without_change_notices) {
    WindowsFixture f;
    // Has to be armed before the setup, which is where the subscription is attempted.
    f.appearance.failures().fail_next("subscribe", "no settings service");
    init_native_appearance(f.app);
    f.shell.run_pending();
    EXPECT_EQ(f.appearance.subscribers(), 0u);
    // The command needs no subscription because it reads the colours itself.
    EXPECT_TRUE(f.call("native_appearance").ok);
}

TEST(set_native_theme, accepts_three_exact_words_for_the_main_frame) {
    struct Row {
        const char* theme;
        const char* error;  // null: success
        const char* applied;
    };
    const Row rows[] = {
        {"light", nullptr, "light"},
        {"dark", nullptr, "dark"},
        {"system", nullptr, "system"},
        {"Dark", "theme must be light, dark, or system", nullptr},
        {"", "theme must be light, dark, or system", nullptr},
        {" dark", "theme must be light, dark, or system", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.theme);
        // A new fixture for each row keeps recorded calls and events from leaking into the next
        // one.
        WindowsFixture f;
        f.create_main();
        auto reply = f.call("set_native_theme", {{"theme", row.theme}});
        if (row.error) {
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.value_json, test::error_json(row.error));
            // A refused word must be stopped before the shell is asked to do anything.
            EXPECT_EQ(f.count_calls("set_theme", "main"), 0u);
        } else {
            EXPECT_TRUE(reply.ok);
            EXPECT_EQ(reply.value_json, "null");
            auto calls = f.shell.calls_for("main");
            // Creating the window may have recorded calls of its own, so just the last one is
            // compared.
            EXPECT_EQ(calls.back(), (ShellCall{"set_theme", "main", row.applied}));
        }
        EXPECT_TRUE(f.events_named("native-appearance").empty());
    }
}

TEST(set_native_theme, fails_without_main_or_with_the_shells_error) {
    WindowsFixture f;
    // The word is valid, so the failure can come only from the window that has not been created
    // yet.
    auto reply = f.call("set_native_theme", {{"theme", "dark"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value_json, test::error_json("main window is unavailable"));

    f.create_main();
    // Now the window exists and the shell itself refuses; its text must reach the page unchanged.
    f.shell.failures().fail_next("set_theme", "theme refused");
    reply = f.call("set_native_theme", {{"theme", "dark"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value_json, test::error_json("theme refused"));
}

}  // namespace
}  // namespace norvel
