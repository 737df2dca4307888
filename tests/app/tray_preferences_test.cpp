/*
 * Pins the default tray preferences and how a JSON payload is turned into preferences. The result
 * equals the defaults except where a known key gives another value, and the menu labels are
 * collected in a map next to the preferences. A value of the wrong kind makes the whole parse fail
 * with a message instead of falling back to the default.
 */
#include "app/tray_preferences.hpp"

#include <gtest/gtest.h>

namespace norvel {
namespace {

TEST(tray_preferences, defaults) {
    const TrayPreferences defaults = default_tray_preferences();
    EXPECT_TRUE(defaults.hidden_providers.empty());
    EXPECT_TRUE(defaults.animate);
    EXPECT_EQ(defaults.idle, "idle");
    EXPECT_EQ(defaults.active, "{n} active");
    EXPECT_EQ(defaults.unavailable, "connector unavailable");
    EXPECT_EQ(defaults.cached, "connector unavailable (cached usage)");
    EXPECT_EQ(defaults.checking, "checking");
}

TEST(parse_tray_preferences_arg, reads_the_payload) {
    struct Row {
        const char* json;
        TrayPreferencesPayload expected;
        const char* why;
    };
    // Each expected value is a copy of the defaults with just the named fields changed, so a row
    // also proves that keys left out of the JSON keep their defaults.
    const TrayPreferences defaults = default_tray_preferences();
    TrayPreferences still = defaults;
    still.animate = false;
    TrayPreferences hidden = defaults;
    hidden.hidden_providers = {"codex", "grok"};
    TrayPreferences quiet = defaults;
    // An empty text is a choice of its own: it must replace "idle" and not count as a missing key.
    quiet.idle = "";
    TrayPreferences localized = defaults;
    localized.active = " {n} aktiv ";
    localized.unavailable = "weg";
    localized.cached = "alt";
    localized.checking = "prüfe";

    const Row rows[] = {
        {R"({})", {defaults, {}}, "an empty object gives the defaults and no labels"},
        {R"({"animate":false})", {still, {}}, "only animation off"},
        {R"({"hiddenProviders":["codex","grok"],"menu":{"quit":"Beenden"}})",
         {hidden, {{"quit", "Beenden"}}},
         "hidden providers and one label"},
        {R"({"idle":""})", {quiet, {}}, "an empty text stays empty"},
        {R"({"active":" {n} aktiv ","unavailable":"weg","cached":"alt","checking":"prüfe"})",
         {localized, {}},
         "texts are taken untrimmed"},
        {R"({"theme":"dark","Animate":false,"menu":{"nothing":"x"}})",
         {defaults, {{"nothing", "x"}}},
         "unknown keys are ignored and case matters; unknown menu ids are kept as given"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto payload = parse_tray_preferences_arg(nlohmann::json::parse(row.json));
        // The streamed text is evaluated only when the assertion fails, so error() is not called
        // on a payload that parsed.
        ASSERT_TRUE(payload.has_value()) << payload.error();
        EXPECT_EQ(*payload, row.expected);
    }
}

TEST(parse_tray_preferences_arg, refuses_wrong_kinds) {
    struct Row {
        const char* json;
        const char* error;
    };
    // An explicit null is refused, although a missing key is fine. The last row has two wrong
    // values and expects the message about menu, which fixes the order: menu is reported before
    // animate, even though animate comes first in the text.
    const Row rows[] = {
        {R"([])", "invalid type: sequence, expected struct TrayPreferencesPayload"},
        {R"(null)", "invalid type: null, expected struct TrayPreferencesPayload"},
        {R"({"animate":"no"})", "invalid type: string \"no\", expected a boolean"},
        {R"({"menu":null})", "invalid type: null, expected a map"},
        {R"({"menu":{"quit":5}})", "invalid type: integer `5`, expected a string"},
        {R"({"hiddenProviders":"codex"})", "invalid type: string \"codex\", expected a sequence"},
        {R"({"hiddenProviders":["codex",1]})", "invalid type: integer `1`, expected a string"},
        {R"({"idle":null})", "invalid type: null, expected a string"},
        {R"({"animate":1,"menu":[]})", "invalid type: sequence, expected a map"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        auto payload = parse_tray_preferences_arg(nlohmann::json::parse(row.json));
        ASSERT_FALSE(payload.has_value());
        EXPECT_EQ(payload.error(), row.error);
    }
}

}  // namespace
}  // namespace norvel
