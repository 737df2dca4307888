/*
 * Pins down the JSON form of the provider, limits and quota records by reading text into a record,
 * writing it back and comparing the result as exact text. A failed read comes back as text
 * starting with "error: ", so good and bad input fit the same table form. Because whole strings
 * are compared, key order, nulls for absent values and number format are all part of what is
 * checked. The last test fills a record by hand instead, since JSON text has no way to spell
 * infinity or NaN.
 */
#include "usage/provider.hpp"

#include "usage/round_trip.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace norvel {
namespace {

using nlohmann::json;
using test::read_then_write;
using Case = test::RoundTripCase;

// A plain function that fixes the reader and writer, so that a table row can hold it as a function
// pointer. The input must be well-formed JSON: a syntax error throws from the parser and does not
// turn into "error: " text.
std::string provider_round(const std::string& input) {
    return read_then_write(read_connector_provider, write_connector_provider, input);
}
// Drives the limits record by itself, so expected texts need no enclosing provider.
std::string limits_round(const std::string& input) {
    return read_then_write(read_connector_limits, write_connector_limits, input);
}
// Drives a single quota, outside the quotas array where limits would hold it.
std::string quota_round(const std::string& input) {
    return read_then_write(read_connector_quota, write_connector_quota, input);
}

// What the writer gives for limits with nothing set: eleven named keys in writing order, all null.
// It must end with the closing brace, because limits_with cuts off exactly one character before
// adding its tail.
const std::string empty_limits =
    R"({"status":null,"planType":null,"weeklyTokens":null,"monthlyTokens":null,"sessionTokens":null,)"
    R"("weeklyUsedPercent":null,"weeklyResetAt":null,"shortUsedPercent":null,"shortWindowMinutes":null,)"
    R"("shortResetAt":null,"quotas":null})";
// Unlike the other keys, id and label come out as empty text when absent. They are plain strings,
// and the reader refuses null for them.
const std::string empty_quota =
    R"({"id":"","label":"","window":null,"unit":null,"used":null,"remaining":null,"limit":null,)"
    R"("usedPercent":null,"remainingPercent":null,"resetAt":null,"model":null,"source":null})";

// `empty_limits` with its closing brace replaced by `tail`.
std::string limits_with(const std::string& tail) { return empty_limits.substr(0, empty_limits.size() - 1) + tail; }

// Absent values are written as null except models, which is left out altogether. An empty models
// object still counts as present and is written, so absent and empty stay distinct after a round
// trip.
TEST(provider_reader, writes_named_keys_in_declared_order) {
    // Unknown keys follow the named ones in sorted order, so stale before reason in the input
    // comes out as reason before stale. Numeric fields are held as floating point, which turns 300
    // into 300.0, while reset times stay raw JSON, so 1765700000 remains an integer and objects or
    // arrays pass through. Percentages are not clamped at this stage: 150 and -5 survive.
    const Case cases[] = {
        {provider_round, "{}", R"({"status":null,"tokens":null,"dailyTokens":null,"limits":null})",
         "empty object: four entries, no models"},
        {provider_round, R"({"models":null})", R"({"status":null,"tokens":null,"dailyTokens":null,"limits":null})",
         "models null left out"},
        {provider_round, R"({"models":{}})",
         R"({"status":null,"tokens":null,"dailyTokens":null,"models":{},"limits":null})",
         "empty models written between dailyTokens and limits"},
        {provider_round, R"({"limits":{}})",
         R"({"status":null,"tokens":null,"dailyTokens":null,"limits":)" + empty_limits + "}",
         "empty limits: eleven nulls"},
        {provider_round,
         R"({"status":"ok","tokens":{"output":2,"input":1200},"dailyTokens":{"d":0.5},"models":{"m":{"input":3}},)"
         R"("sourceAttribution":{"b":1,"a":2}})",
         R"({"status":"ok","tokens":{"input":1200.0,"output":2.0},"dailyTokens":{"d":0.5},"models":{"m":{"input":3.0}},)"
         R"("limits":null,"sourceAttribution":{"a":2,"b":1}})",
         "token counts written as floats; unknown key kept"},
        {provider_round, R"({"Status":"x"})",
         R"({"status":null,"tokens":null,"dailyTokens":null,"limits":null,"Status":"x"})",
         "a key differing in case goes to extra"},
        {limits_round, R"({"stale":true,"reason":"backoff"})", limits_with(R"(,"reason":"backoff","stale":true})"),
         "stale and reason kept in extra after quotas"},
        {limits_round, R"({"quotas":[]})",
         R"({"status":null,"planType":null,"weeklyTokens":null,"monthlyTokens":null,"sessionTokens":null,)"
         R"("weeklyUsedPercent":null,"weeklyResetAt":null,"shortUsedPercent":null,"shortWindowMinutes":null,)"
         R"("shortResetAt":null,"quotas":[]})",
         "empty quotas written as an empty array"},
        {limits_round, R"({"weeklyResetAt":"2026-01-01","shortResetAt":1765700000,"shortWindowMinutes":300})",
         R"({"status":null,"planType":null,"weeklyTokens":null,"monthlyTokens":null,"sessionTokens":null,)"
         R"("weeklyUsedPercent":null,"weeklyResetAt":"2026-01-01","shortUsedPercent":null,"shortWindowMinutes":300.0,)"
         R"("shortResetAt":1765700000,"quotas":null})",
         "reset times kept as they came; minutes as a float"},
        {limits_round, R"({"weeklyResetAt":{"b":1,"a":[true]}})",
         R"({"status":null,"planType":null,"weeklyTokens":null,"monthlyTokens":null,"sessionTokens":null,)"
         R"("weeklyUsedPercent":null,"weeklyResetAt":{"a":[true],"b":1},"shortUsedPercent":null,"shortWindowMinutes":null,)"
         R"("shortResetAt":null,"quotas":null})",
         "an object reset time written with sorted keys"},
        {quota_round, "{}", empty_quota, "empty quota: id and label as empty text"},
        {quota_round, R"({"usedPercent":150,"remainingPercent":-5})",
         R"({"id":"","label":"","window":null,"unit":null,"used":null,"remaining":null,"limit":null,)"
         R"("usedPercent":150.0,"remainingPercent":-5.0,"resetAt":null,"model":null,"source":null})",
         "percentages kept out of range"},
        {quota_round,
         R"({"id":"q","label":"Q","window":"w","unit":"u","used":1,"remaining":2,"limit":3,"usedPercent":4,)"
         R"("remainingPercent":5,"resetAt":[1],"model":"m","source":"s","zzz":null})",
         R"({"id":"q","label":"Q","window":"w","unit":"u","used":1.0,"remaining":2.0,"limit":3.0,"usedPercent":4.0,)"
         R"("remainingPercent":5.0,"resetAt":[1],"model":"m","source":"s","zzz":null})",
         "every field, extra null kept"},
    };
    // A mismatch in one row does not end the run, and the row's why text is attached to its
    // failure message.
    test::run_round_trips(cases);
}

// Only one problem is reported, and it is the first in sorted key order, not in text order. With
// label 1 and id 2 both wrong, the message names integer 2 because id sorts before label.
TEST(provider_reader, rejects_bad_values_with_exact_texts) {
    // Messages give the type found and the type wanted, but no key or path. Null is accepted for
    // models as a whole, yet not for an entry inside it or for a single token count. A fault deep
    // inside, such as a null quota id, fails the entire provider; it is the snapshot decoder that
    // limits the loss to that one provider.
    const Case cases[] = {
        {provider_round, "5", "error: invalid type: integer `5`, expected struct ConnectorProvider", "a number"},
        {provider_round, "[]", "error: invalid type: sequence, expected struct ConnectorProvider", "no array form"},
        {provider_round, R"({"tokens":{"input":null}})", "error: invalid type: null, expected f64",
         "null token count"},
        {provider_round, R"({"tokens":{"input":true}})", "error: invalid type: boolean `true`, expected f64",
         "bool token count"},
        {provider_round, R"({"tokens":[]})", "error: invalid type: sequence, expected a map", "tokens as array"},
        {provider_round, R"({"dailyTokens":"x"})", "error: invalid type: string \"x\", expected a map",
         "dailyTokens as text"},
        {provider_round, R"({"models":{"m":null}})", "error: invalid type: null, expected a map",
         "null model entry"},
        {provider_round, R"({"models":{"m":{"input":"1"}}})", "error: invalid type: string \"1\", expected f64",
         "inner value not a number"},
        {provider_round, R"({"limits":[]})", "error: invalid type: sequence, expected struct ConnectorLimits",
         "limits as array"},
        {provider_round, R"({"limits":{"quotas":[{"id":null}]}})", "error: invalid type: null, expected a string",
         "a bad quota fails the provider, without a path"},
        {provider_round, R"({"status":5,"limits":7})", "error: invalid type: integer `7`, expected struct ConnectorLimits",
         "limits sorts before status"},
        {limits_round, R"({"quotas":{}})", "error: invalid type: map, expected a sequence", "quotas as object"},
        {limits_round, R"({"quotas":[null]})", "error: invalid type: null, expected struct ConnectorQuota",
         "null quota"},
        {limits_round, R"({"quotas":[{},{"label":1}]})", "error: invalid type: integer `1`, expected a string",
         "second quota bad"},
        {limits_round, R"({"weeklyTokens":"1"})", "error: invalid type: string \"1\", expected f64",
         "weeklyTokens as text"},
        {limits_round, R"({"planType":false})", "error: invalid type: boolean `false`, expected a string",
         "planType as bool"},
        {quota_round, R"({"id":null})", "error: invalid type: null, expected a string", "id null"},
        {quota_round, R"({"label":null})", "error: invalid type: null, expected a string", "label null"},
        {quota_round, R"({"label":1,"id":2})", "error: invalid type: integer `2`, expected a string",
         "id reported before label"},
        {quota_round, R"({"used":"1"})", "error: invalid type: string \"1\", expected f64", "used as text"},
    };
    test::run_round_trips(cases);
}

// The output stays valid JSON even when a number has no JSON form, at the price of losing the
// value.
TEST(provider_writer, writes_non_finite_numbers_as_null) {
    ConnectorProvider provider;
    // The key is kept and only its value turns into null. Such text does not survive another read,
    // because the reader rejects a null token count.
    provider.tokens = TokenMap{{"input", std::numeric_limits<double>::infinity()}};
    // The optional has to hold a value before the next line reaches through it.
    provider.limits = ConnectorLimits{};
    // Once written, NaN cannot be told from an unset percentage, which is why the expected text
    // can reuse empty_limits unchanged.
    provider.limits->weekly_used_percent = std::numeric_limits<double>::quiet_NaN();
    std::string out;
    write_connector_provider(provider, out);
    // The NaN percentage comes out as null, like an absent one.
    EXPECT_EQ(out, R"({"status":null,"tokens":{"input":null},"dailyTokens":null,"limits":)" + empty_limits + "}");
}

}  // namespace
}  // namespace norvel
