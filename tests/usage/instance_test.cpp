/*
 * Checks the readers that turn parsed JSON into provider instances, accounts, limits and quotas.
 * Each test parses a literal, hands it to a reader and looks at the value or at the exact error
 * text, so the wording of the errors is pinned here too. Instances and accounts are read from an
 * object or from an array by position, while limits and quotas take an object alone. Unknown keys
 * are dropped from instances and accounts but kept in the extra map of limits and quotas.
 */
#include "usage/instance.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvel {
namespace {

using nlohmann::json;

// Gives the reader's error text, or an empty string when the input reads well, so accepted and
// refused inputs can share one table. The input must be valid JSON, since json::parse throws on
// anything else.
std::string instance_error(const char* input) {
    auto instance = read_provider_instance(json::parse(input));
    return instance ? std::string() : instance.error();
}

TEST(provider_instance_reader, reads_empty_forms_as_defaults) {
    for (const char* input : {"{}", "[]"}) {
        SCOPED_TRACE(input);
        auto instance = read_provider_instance(json::parse(input));
        // An ASSERT, because dereferencing a std::expected that holds an error is undefined
        // behaviour. It leaves the whole test, so later inputs of the loop are not tried after a
        // failure.
        ASSERT_TRUE(instance.has_value()) << instance.error();
        EXPECT_EQ(*instance, ProviderInstance{});
        EXPECT_FALSE(instance->active);
        EXPECT_FALSE(instance->account.has_value());
        EXPECT_FALSE(instance->limits.has_value());
    }
}

TEST(provider_instance_reader, reads_provider_under_each_spelling) {
    // The three spellings all land in provider_id. Giving two of them at once is an error, checked
    // further down.
    for (const char* input : {R"({"provider":"codex"})", R"({"providerID":"codex"})", R"({"providerId":"codex"})"}) {
        SCOPED_TRACE(input);
        auto instance = read_provider_instance(json::parse(input));
        ASSERT_TRUE(instance.has_value()) << instance.error();
        EXPECT_EQ(instance->provider_id, "codex");
    }
}

TEST(provider_instance_reader, reads_a_full_object_and_array) {
    auto instance = read_provider_instance(json::parse(
        R"({"id":"codex:a","provider":"codex","label":"me","active":true,"ignored":1,)"
        R"("account":{"email":"a@b","plan":"pro"},)"
        R"("limits":{"status":"ok","reason":"r","stale":false,"weeklyUsedPercent":50,"shortUsedPercent":1.5,)"
        R"("other":null,"quotas":[{"window":"w","usedPercent":40,"stale":true},{"id":"q","label":"Q","remainingPercent":3}]}})"));
    ASSERT_TRUE(instance.has_value()) << instance.error();
    EXPECT_EQ(instance->id, "codex:a");
    EXPECT_EQ(instance->label, "me");
    EXPECT_TRUE(instance->active);
    ASSERT_TRUE(instance->account.has_value());
    EXPECT_EQ(instance->account->email, "a@b");
    ASSERT_TRUE(instance->limits.has_value());
    const InstanceLimits& limits = *instance->limits;
    EXPECT_EQ(limits.status, "ok");
    EXPECT_EQ(limits.reason, "r");
    EXPECT_EQ(limits.stale, false);
    // The JSON holds the integer 50, which the reader takes as a double just like the 1.5 next to
    // it.
    EXPECT_EQ(limits.weekly_used_percent, 50.0);
    EXPECT_EQ(limits.short_used_percent, 1.5);
    ASSERT_EQ(limits.extra.size(), 1u);
    EXPECT_TRUE(limits.extra.at("other").is_null()) << "unknown keys of limits are kept, null included";
    ASSERT_TRUE(limits.quotas.has_value());
    ASSERT_EQ(limits.quotas->size(), 2u);
    EXPECT_EQ((*limits.quotas)[0].id, "") << "a quota without id and label reads empty texts";
    EXPECT_EQ((*limits.quotas)[0].window, "w");
    // "stale" is a field of limits but not of a quota, so inside a quota it goes to extra like any
    // unknown key.
    EXPECT_EQ((*limits.quotas)[0].extra.at("stale"), true);
    EXPECT_EQ((*limits.quotas)[1].remaining_percent, 3.0);

    // The array form goes by position: id, provider, label, active, account, limits. Positions
    // past the end of a short array keep their defaults, so two elements set the id and provider
    // only.
    auto pair = read_provider_instance(json::parse(R"(["id1","claude"])"));
    ASSERT_TRUE(pair.has_value()) << pair.error();
    EXPECT_EQ(pair->id, "id1");
    EXPECT_EQ(pair->provider_id, "claude");
    EXPECT_EQ(pair->label, "");
    EXPECT_FALSE(pair->active);

    // All six positions are filled here. The nested account is itself in array form, and the null
    // in last place reads as no limits.
    auto six = read_provider_instance(json::parse(R"(["i","p","l",true,["e@x"],null])"));
    ASSERT_TRUE(six.has_value()) << six.error();
    EXPECT_EQ(six->account, InstanceAccount{"e@x"});
    EXPECT_FALSE(six->limits.has_value());
}

TEST(provider_instance_reader, rejects_bad_values_with_exact_texts) {
    struct Case {
        const char* input;
        const char* expected;
        const char* why;
    };
    // The rows with two spellings fix the order of the checks. nlohmann::json keeps object keys
    // sorted, so "provider" is met before "providerID" or "providerId". Its value is converted at
    // once, which is why a 5 there gives a type error, while a 5 under the second spelling is
    // never converted because the duplicate is found first. The duplicate error names providerID
    // whichever spellings were used.
    const Case cases[] = {
        {R"({"provider":"codex","providerID":"codex"})", "duplicate field `providerID`", "two spellings"},
        {R"({"provider":"codex","providerID":5})", "duplicate field `providerID`",
         "duplicate found before the second value converts"},
        {R"({"provider":"a","providerId":"b"})", "duplicate field `providerID`", "other pair of spellings"},
        {R"({"provider":5,"providerID":"codex"})", "invalid type: integer `5`, expected a string",
         "the first spelling's value fails first"},
        {R"({"id":null})", "invalid type: null, expected a string", "id null"},
        {R"({"label":null})", "invalid type: null, expected a string", "label null"},
        {R"({"active":null})", "invalid type: null, expected a boolean", "active null"},
        {R"({"account":null,"limits":null})", "", "account and limits null give none"},
        {R"(["a","b","c",false,null,null,7])", "invalid length 7, expected fewer elements in array", "seven elements"},
        {R"([null])", "invalid type: null, expected a string", "null id in the array form"},
        {R"({"limits":[]})", "invalid type: sequence, expected struct InstanceLimits", "limits as an array"},
        {R"({"limits":{"quotas":{}}})", "invalid type: map, expected a sequence", "quotas as an object"},
        {R"({"limits":{"quotas":null}})", "", "quotas null"},
        {R"({"limits":{"quotas":[[]]}})", "invalid type: sequence, expected struct InstanceQuota",
         "quota in array form"},
        {R"({"limits":{"weeklyUsedPercent":"50"}})", "invalid type: string \"50\", expected f64",
         "percent as text"},
        {R"({"limits":{"stale":"yes"}})", "invalid type: string \"yes\", expected a boolean", "stale as text"},
        {R"({"account":["a","b"]})", "invalid length 2, expected fewer elements in array", "two-element account"},
        {R"({"account":5})", "invalid type: integer `5`, expected struct InstanceAccount", "account as number"},
        {R"({"account":{"email":5}})", "invalid type: integer `5`, expected a string", "email as number"},
        {R"("x")", "invalid type: string \"x\", expected struct ProviderInstance", "a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(instance_error(c.input), c.expected);
    }
}

TEST(instance_account_reader, reads_object_and_short_arrays) {
    // value() throws if the reader returned an error, which fails the test without a separate
    // check.
    EXPECT_EQ(read_instance_account(json::parse("[]")).value(), InstanceAccount{});
    // A null email reads as no email, unlike a null id or label of an instance, which is refused.
    EXPECT_EQ(read_instance_account(json::parse("[null]")).value(), InstanceAccount{});
    EXPECT_EQ(read_instance_account(json::parse(R"(["a@b"])")).value(), InstanceAccount{"a@b"});
    EXPECT_EQ(read_instance_account(json::parse(R"({"email":"a@b","x":1})")).value(), InstanceAccount{"a@b"});
}

TEST(instance_limits_reader, keeps_unknown_keys_the_instance_drops) {
    auto limits = read_instance_limits(json::parse(R"({"note":null})"));
    ASSERT_TRUE(limits.has_value());
    EXPECT_TRUE(limits->extra.contains("note"));
    EXPECT_EQ(read_instance_limits(json::parse("[]")).error(), "invalid type: sequence, expected struct InstanceLimits");
    EXPECT_EQ(read_instance_quota(json::parse("null")).error(), "invalid type: null, expected struct InstanceQuota");
    auto quota = read_instance_quota(json::parse(R"({"usedPercent":50})"));
    ASSERT_TRUE(quota.has_value());
    EXPECT_EQ(quota->used_percent, 50.0);
}

}  // namespace
}  // namespace norvel
