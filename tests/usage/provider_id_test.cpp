/*
 * Checks how provider ids are cleaned, ranked and sorted, and how quota percentages become display
 * text. Most tests walk a table of input and expected output, while the sorting tests build rows
 * through two small helpers and compare the resulting order of ids. The sort depends on the fixed
 * index of known ids, so the index test and the sorting tests have to change together. No state is
 * shared between the tests.
 */
#include "usage/provider_id.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace norvel {
namespace {

// The index given for an id outside the fixed list. It is greater than the known indexes 0 to 7,
// so unknown ids land after known ones when usage and activity tie.
constexpr auto unknown = std::numeric_limits<std::uint64_t>::max();

TEST(parse_provider_id, trims_and_validates) {
    struct Case {
        std::string input;
        std::string expected;  // "" for "invalid provider"
        const char* why;
    };
    // White space outside ASCII is spelled as UTF-8 bytes. The last literal is split because a hex
    // escape takes in as many hex digits as follow it, so \x8B joined to codex would swallow the
    // c.
    const Case cases[] = {
        {"  codex\t", "codex", "white space trimmed"},
        {"\xC2\xA0gemini\xE3\x80\x80", "gemini", "Unicode white space trimmed"},
        {"\xE2\x80\xA8kimi\xE2\x80\xA8", "kimi", "line separator trimmed"},
        {"Codex", "Codex", "case kept"},
        {"my-agent.v2_x", "my-agent.v2_x", "hyphen, full stop, digit, underscore"},
        {"", "", "empty"},
        {"   ", "", "only spaces"},
        {"co dex", "", "inner space"},
        {"caf\xC3\xA9", "", "non-ASCII letter"},
        {"a/b", "", "slash"},
        {std::string(80, 'a'), std::string(80, 'a'), "80 letters"},
        {std::string(81, 'a'), "", "81 letters"},
        {" " + std::string(80, 'z') + " ", std::string(80, 'z'), "length counted after trimming"},
        {"\xE2\x80\x8B" "codex", "", "zero width space is not white space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto id = parse_provider_id(c.input);
        // Empty text can mark a failure because an id that is empty after trimming is itself
        // rejected, so no valid case expects it.
        if (c.expected.empty()) {
            ASSERT_FALSE(id.has_value());
            EXPECT_EQ(id.error(), "invalid provider");
        } else {
            ASSERT_TRUE(id.has_value());
            EXPECT_EQ(*id, c.expected);
        }
    }
}

TEST(check_provider_id_list, parses_in_order_and_stops_at_the_first_failure) {
    // The third id has an inner space, so the whole list fails and the two good ids before it are
    // not returned.
    const std::vector<std::pair<std::string, bool>> bad = {{"claude", true}, {" grok ", false}, {"a b", true}};
    auto failed = check_provider_id_list(bad);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "invalid provider");

    const std::vector<std::pair<std::string, bool>> good(bad.begin(), bad.begin() + 2);
    auto checked = check_provider_id_list(good);
    ASSERT_TRUE(checked.has_value());
    // Spaces around grok are gone, and each flag stays paired with its id in input order.
    const std::vector<std::pair<ProviderId, bool>> expected = {{"claude", true}, {"grok", false}};
    EXPECT_EQ(*checked, expected);
}

TEST(provider_order_index, follows_the_fixed_order) {
    // The position here is the expected index, so moving an id changes how rows sort. The loop
    // bound of 8 must match the length of this array.
    const char* order[] = {"codex", "claude", "gemini", "antigravity", "opencode", "copilot", "grok", "kimi"};
    for (std::uint64_t i = 0; i < 8; ++i) EXPECT_EQ(provider_order_index(order[i]), i) << order[i];
    // Lookup is exact about case: Kimi would pass the id check but has no index.
    EXPECT_EQ(provider_order_index("Kimi"), unknown);
    EXPECT_EQ(provider_order_index("cursor"), unknown);
    EXPECT_EQ(provider_order_index(""), unknown);
}

ProviderRow row(std::string provider, bool usage, bool active) {
    ProviderRow r;
    r.provider = std::move(provider);
    if (usage) r.remaining = 50.0;
    r.active = active;
    return r;
}

// Takes the rows by value, so sorting in place leaves the caller's rows alone. The star marks rows
// that carry instance entries.
std::vector<std::string> sorted(std::vector<ProviderRow> rows) {
    sort_provider_rows(rows);
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r.provider + (r.instances.empty() ? "" : "*"));
    return ids;
}

TEST(sort_provider_rows, orders_by_usage_activity_index_then_id) {
    using Ids = std::vector<std::string>;
    // Usage outranks the other keys: codex is active and has index 0, yet comes last because it
    // has no remaining value.
    EXPECT_EQ(sorted({row("gemini", true, false), row("codex", false, true), row("claude", true, true)}),
              (Ids{"claude", "gemini", "codex"}));
    EXPECT_EQ(sorted({row("zed", true, false), row("alpha", true, false), row("kimi", true, false)}),
              (Ids{"kimi", "alpha", "zed"}))
        << "known ids before unknown ones, unknown ones by bytes";
    EXPECT_EQ(sorted({row("ab", false, false), row("a", false, false), row("B", false, false)}),
              (Ids{"B", "a", "ab"}))
        << "byte order: upper case first, a prefix before the longer id";

    // Usage data may come from an instance entry alone.
    ProviderRow with_instance = row("opencode", false, false);
    // The row's own percentage is unset, so the 42 here is what lifts opencode, index 4, above
    // codex, index 0.
    with_instance.instances.push_back({42.0, "me"});
    ProviderRow without_percent = row("codex", false, false);
    // An entry without a percentage does not count as usage data, although the list is not empty.
    without_percent.instances.push_back({std::nullopt, "me"});
    EXPECT_EQ(sorted({without_percent, with_instance}), (Ids{"opencode*", "codex*"}));

    // Ties keep their input order.
    ProviderRow first = row("same", true, false);
    first.instances.push_back({1.0, "first"});
    ProviderRow second = row("same", true, false);
    std::vector<ProviderRow> rows = {first, second};
    sort_provider_rows(rows);
    EXPECT_EQ(rows[0], first);
    // Rows with equal keys must compare false both ways, as a strict weak ordering requires. The
    // instance list does not break the tie.
    EXPECT_FALSE(compare_provider_rows(first, second));
    EXPECT_FALSE(compare_provider_rows(second, first));
}

TEST(instance_quota_remaining_percent, prefers_used_and_clamps) {
    struct Case {
        std::optional<double> used;
        std::optional<double> remaining;
        nlohmann::json stale;  // discarded: no `stale` key
        std::optional<double> expected;
        const char* why;
    };
    // A discarded value stands for a missing key, since JSON null is itself one of the values
    // tested.
    const auto none = nlohmann::json(nlohmann::json::value_t::discarded);
    const double inf = std::numeric_limits<double>::infinity();
    // The result is what remains, held within 0 to 100: used 40 gives 100 - 40 = 60, and used 130
    // gives -30, which becomes 0.
    const Case cases[] = {
        {130.0, std::nullopt, none, 0.0, "used above 100"},
        {-5.0, std::nullopt, none, 100.0, "used below 0"},
        {40.0, 10.0, none, 60.0, "used wins over remaining"},
        {std::nullopt, 140.0, none, 100.0, "remaining clamped"},
        {std::nullopt, -1.0, none, 0.0, "remaining clamped at 0"},
        {40.0, std::nullopt, true, std::nullopt, "stale true"},
        {40.0, std::nullopt, false, 60.0, "stale false does not count"},
        {40.0, std::nullopt, "true", 60.0, "stale as text does not count"},
        {40.0, std::nullopt, nullptr, 60.0, "stale null does not count"},
        {inf, 25.0, none, 25.0, "infinite used falls back to remaining"},
        {std::nullopt, std::nullopt, none, std::nullopt, "nothing known"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        InstanceQuota quota;
        quota.used_percent = c.used;
        quota.remaining_percent = c.remaining;
        // The flag has no field of its own and is looked up in extra, where only a JSON true
        // suppresses the percentage.
        if (!c.stale.is_discarded()) quota.extra["stale"] = c.stale;
        EXPECT_EQ(instance_quota_remaining_percent(quota), c.expected);
    }
}

TEST(format_instance_entries, writes_rounded_percent_or_dash) {
    const std::vector<InstanceEntry> entries = {
        {42.5, "work"}, {std::nullopt, "home"}, {-3.0, "a"}, {100.4, "b"}, {0.5, "c"},
        {std::numeric_limits<double>::infinity(), "d"}, {std::numeric_limits<double>::quiet_NaN(), "e"}, {2.4, ""},
    };
    // Halves round up, so 42.5 gives 43 and 0.5 gives 1, where rounding to even would give 42 and
    // 0. Missing, infinite and NaN values become a dash, and an empty label still leaves its
    // separating space.
    const std::vector<std::string> expected = {
        "work 43%", "home \xE2\x80\x94", "a 0%", "b 100%", "c 1%", "d \xE2\x80\x94", "e \xE2\x80\x94", " 2%",
    };
    EXPECT_EQ(format_instance_entries(entries), expected);
}

}  // namespace
}  // namespace norvel
