/*
 * Checks how a connector snapshot becomes the short text shown on the tray icon. The tooltip tests
 * build JSON, have it read into a snapshot and pass that with the preferences to the builder,
 * comparing the full text. The text is either one status line or a heading followed by a line of
 * provider rows, cut to a limit counted in UTF-16 units. The later tests call the pieces beneath
 * it directly: sorting quotas into weekly and session windows, choosing the remaining percentage,
 * and shortening e-mail addresses into account labels.
 */
#include "tray/tray_tooltip.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvel {
namespace {

using nlohmann::json;

// A snapshot from its JSON form; `activity` null leaves the record out.
ConnectorSnapshot snapshot_of(json body) {
    auto snapshot = read_connector_snapshot(std::move(body));
    // Not fatal, so a body that cannot be read is reported with its error and the test goes on
    // with an empty snapshot. The error is read only when the check fails.
    EXPECT_TRUE(snapshot.has_value()) << snapshot.error();
    return snapshot.value_or(ConnectorSnapshot{});
}

// The defaults describe a healthy connector with nothing running, so a test names only what it
// changes.
json activity(std::uint32_t processes = 0, json counts = json::object(), const char* status = "ok") {
    return {{"status", status},
            {"processCount", processes},
            {"totalCPUPercent", 0.0},
            {"motionStage", "walking"},
            {"countsByProvider", counts}};
}

// An instance of `provider` with the given limits (null: none) and optional e-mail.
json instance(const char* id, const char* provider, json limits, const char* email = nullptr, bool active = false) {
    // The label is left empty, so an instance built here is told apart by its e-mail.
    json value{{"id", id}, {"provider", provider}, {"label", ""}, {"active", active}};
    // Null leaves the key out altogether, which is a different input from limits that are present
    // but empty.
    if (!limits.is_null()) value["limits"] = std::move(limits);
    if (email) value["account"] = {{"email", email}};
    return value;
}

// The id "q" names neither a weekly nor a session window, so the percentage comes from the
// fallback over any quota: 30 used shows as 70%.
json used_quota(double used) {
    return {{"quotas", json::array({{{"id", "q"}, {"usedPercent", used}}})}};
}

std::string tooltip(json body, const TrayPreferences& preferences = default_tray_preferences()) {
    return build_tray_tooltip(snapshot_of(std::move(body)), preferences);
}

TEST(build_tray_tooltip, connector_states_and_rowless_texts) {
    TrayPreferences twice = default_tray_preferences();
    // Only the part after the heading comes from the preference. With 3 processes this gives "Nor
    // Vel - 3 of 3 busy".
    twice.active = "{n} of {n} busy";
    struct Row {
        json snapshot;
        TrayPreferences preferences;
        std::string expected;
        const char* why;
    };
    const TrayPreferences defaults = default_tray_preferences();
    // None of these snapshots has limit data, so each falls through to a status line. Staleness is
    // looked for in three places (the top-level flag, the freshness record and the activity
    // status), and a value of the wrong JSON type in the first two counts as not stale.
    const Row rows[] = {
        {{{"stale", true}, {"activity", activity()}},
         defaults,
         "Nor Vel - connector unavailable (cached usage)",
         "a stale snapshot is cached usage even with status ok"},
        {{{"stale", "yes"}, {"activity", activity()}}, defaults, "Nor Vel - idle", "stale must be a boolean"},
        {{{"snapshotFreshness", {{"status", "stale"}}}, {"activity", activity()}},
         defaults,
         "Nor Vel - connector unavailable (cached usage)",
         "freshness stale"},
        {{{"snapshotFreshness", {{"status", "fresh"}}}, {"activity", activity()}},
         defaults,
         "Nor Vel - idle",
         "any other freshness"},
        {{{"snapshotFreshness", "stale"}, {"activity", activity()}},
         defaults,
         "Nor Vel - idle",
         "freshness must be an object"},
        {{{"activity", activity(0, json::object(), "stale")}},
         defaults,
         "Nor Vel - connector unavailable (cached usage)",
         "activity stale"},
        {{{"activity", activity(0, json::object(), "error")}},
         defaults,
         "Nor Vel - connector unavailable",
         "activity neither ok nor stale"},
        {json::object(), defaults, "Nor Vel - connector unavailable", "no activity record"},
        {{{"activity", activity(3, {{"codex", 3}})}},
         defaults,
         "Nor Vel - 3 active",
         "running agents without limit data give no row"},
        {{{"activity", activity(3)}}, twice, "Nor Vel - 3 of 3 busy", "every {n} is replaced"},
        {{{"activity", activity(0)}}, defaults, "Nor Vel - idle", "nothing running"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(tooltip(row.snapshot, row.preferences), row.expected);
    }
}

TEST(build_tray_tooltip, provider_rows) {
    struct Row {
        json snapshot;
        std::string expected;
        const char* why;
    };
    // Zero processes and no provider counts, so activity plays no part in the order of rows that
    // use it.
    const json ok = activity();
    // The key is enough to keep a row, but the 40 is not displayed: the percentage is worked out
    // from used values, and without one the row ends in a dash.
    const json weekly_key_only{{"weeklyRemainingPercent", 40}};
    // Two spaces separate providers and " / " separates instances of one provider. Account labels
    // appear only where a provider has more than one instance left: the two codex entries with the
    // same id collapse into a plain "co 90%", while the two grok entries with empty ids both stay
    // and are labelled. Entries with an empty provider, or that are not objects, are dropped.
    // Remaining values are rounded after the subtraction, so 99.5 used leaves 0.5 and shows as 1%.
    const Row rows[] = {
        {{{"activity", ok}, {"providers", {{"codex", {{"limits", used_quota(37.5)}}}}}},
         "Nor Vel\nco 63%",
         "100 - 37.5 rounds half away from zero"},
        {{{"activity", ok}, {"providerInstances", json::array({instance("c1", "claude", weekly_key_only)})}},
         "Nor Vel\ncl \u2014",
         "a kept remaining key shows the row without a value"},
        {{{"activity", ok},
          {"providerInstances", json::array({instance("c1", "claude", {{"weeklyUsedPercent", 20}}, "Dev@Corp.Example"),
                                             instance("c2", "claude", weekly_key_only, "Someone@GMail.com")})}},
         "Nor Vel\ncl dev@corp.example 80% / someone \u2014",
         "two instances with their account labels"},
        {{{"activity", ok},
          {"providerInstances", json::array({{{"id", "claude:AbC123"},
                                              {"provider", "claude"},
                                              {"label", "Jane Doe \u00b7 work "},
                                              {"limits", {{"weeklyUsedPercent", 50}}}},
                                             {{"id", "claude:Q1W2E3"},
                                              {"providerId", "claude"},
                                              {"label", "no dot"},
                                              {"limits", {{"weeklyUsedPercent", 50}}}},
                                             {{"id", "claude:XyZ789"},
                                              {"providerID", "claude"},
                                              {"label", "Team \u00b7 ops@Corp.io"},
                                              {"limits", {{"weeklyUsedPercent", 50}}}}})}},
         "Nor Vel\ncl work 50% / w2e3 50% / ops@corp.io 50%",
         "label tail, last four of the id, an address in the label"},
        {{{"activity", activity(1, {{"codex", 1}})},
          {"providers",
           {{"grok", {{"limits", used_quota(50)}}},
            {"codex", {{"limits", weekly_key_only}}},
            {"claude", {{"limits", weekly_key_only}}}}}},
         "Nor Vel\ngr 50%  co \u2014  cl \u2014",
         "percentage first, then active, then the fixed order"},
        {{{"activity", ok},
          {"providers",
           {{"kimi", {{"limits", used_quota(90)}}},
            {"zed", {{"limits", used_quota(90)}}},
            {"codex", {{"limits", used_quota(90)}}}}}},
         "Nor Vel\nco 10%  ki 10%  ze 10%",
         "fixed order, other ids after kimi"},
        {{{"activity", ok},
          {"providers",
           {{"claude",
             {{"limits", {{"status", "token_expired"}, {"quotas", json::array({{{"usedPercent", 10}}})}}}}}}}},
         "Nor Vel\ncl \u2014",
         "an error status keeps the row without a value"},
        {{{"activity", ok},
          {"providers", {{"codex", {{"limits", {{"reason", "not_applicable"}, {"weeklyUsedPercent", 10}}}}}}}},
         "Nor Vel\nco \u2014",
         "not applicable"},
        {{{"activity", ok},
          {"providerInstances", json::array({instance("same", "codex", {{"weeklyUsedPercent", 10}}),
                                             instance("same", "codex", {{"weeklyUsedPercent", 20}}),
                                             instance("", "grok", {{"weeklyUsedPercent", 30}}, "sx@gmail.com"),
                                             instance("", "grok", {{"weeklyUsedPercent", 40}}, "sx@gmail.com"),
                                             instance("x", "", {{"weeklyUsedPercent", 40}}), json("broken")})}},
         "Nor Vel\nco 90%  gr sx 70% / sx 60%",
         "duplicate ids keep the first; empty ids are never duplicates"},
        {{{"activity", ok},
          {"providers", {{"opencode", {{"limits", used_quota(0)}}}}},
          {"providerInstances", "not a list"}},
         "Nor Vel\noc 100%",
         "providerInstances that is not an array is ignored"},
        {{{"activity", ok},
          {"providers", {{"Ωmega", {{"limits", used_quota(99.5)}}}, {"Cursor", {{"limits", used_quota(1)}}}}}},
         "Nor Vel\ncu 99%  \u03a9m 1%",
         "other ids: their first two characters with ASCII letters lowered"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(tooltip(row.snapshot), row.expected);
    }
}

// Hiding is not symmetric between the two related ids: gemini takes antigravity with it, while
// antigravity leaves gemini in place.
TEST(build_tray_tooltip, hidden_providers) {
    const json snapshot{{"activity", activity(2)},
                        {"providers",
                         {{"gemini", {{"limits", used_quota(10)}}},
                          {"antigravity", {{"limits", used_quota(20)}}},
                          {"codex", {{"limits", used_quota(30)}}}}}};
    TrayPreferences preferences = default_tray_preferences();
    preferences.hidden_providers = {"gemini"};
    // The antigravity row is gone as well, though only gemini is listed as hidden.
    EXPECT_EQ(tooltip(snapshot, preferences), "Nor Vel\nco 70%");
    preferences.hidden_providers = {"antigravity"};
    // The remaining 90% is gemini's own, from 10 used. It also shows that rows with a percentage
    // are not sorted by its size: codex with 70% stays ahead.
    EXPECT_EQ(tooltip(snapshot, preferences), "Nor Vel\nco 70%  ge 90%");
    // With gemini hidden antigravity goes too, and codex was the last row. The text then falls
    // back to the status line, which still counts all 2 processes.
    preferences.hidden_providers = {"gemini", "codex"};
    EXPECT_EQ(tooltip(snapshot, preferences), "Nor Vel - 2 active") << "no row left: the running count";
}

TEST(build_tray_tooltip, cuts_rows_to_127_utf16_units) {
    // Twelve rows of 34 characters: three fit with " +9".
    json providers = json::object();
    // Each provider gets two instances, because a lone instance would show no account label and
    // the rows would be too short. The suffixes a and b keep the ids distinct, so neither is
    // dropped as a duplicate.
    json instances = json::array();
    for (int i = 0; i < 12; ++i) {
        const std::string id = (i < 10 ? "p0" : "p1") + std::to_string(i % 10);
        instances.push_back(
            instance((id + "a").c_str(), id.c_str(), {{"weeklyUsedPercent", 50}}, "aaaaaaaaaa@gmail.com"));
        instances.push_back(
            instance((id + "b").c_str(), id.c_str(), {{"weeklyUsedPercent", 50}}, "bbbbbbbbbb@gmail.com"));
    }
    // The ids run from p00 to p11 but only two characters are shown, so the first three rows all
    // begin with "p0".
    const std::string row = " aaaaaaaaaa 50% / bbbbbbbbbb 50%";
    const std::string text = tooltip({{"activity", activity()}, {"providerInstances", instances}});
    // The heading and line break take 8 units, three rows 102, the two gaps 4 and " +9" 3, which
    // makes 117. A fourth row would need 36 more and pass 127, so nine rows are only counted. Rows
    // are dropped whole, not cut in the middle.
    EXPECT_EQ(text, "Nor Vel\np0" + row + "  p0" + row + "  p0" + row + " +9");
    EXPECT_LE(utf16_length(text), tray_tooltip_limit);

    // One row too long on its own. Ten characters outside the Basic Multilingual Plane count 20
    // units: with 85 x it fits exactly, with 86 it does not.
    const auto one_row = [](std::size_t xs) {
        std::string emoji;
        for (int i = 0; i < 10; ++i) emoji += "\U0001F600";
        const std::string first = std::string(xs, 'x') + "@gmail.com";
        const std::string second = emoji + "@gmail.com";
        return tooltip({{"activity", activity()},
                        {"providerInstances",
                         json::array({instance("a", "claude", {{"weeklyUsedPercent", 50}}, first.c_str()),
                                      instance("b", "claude", {{"weeklyUsedPercent", 50}}, second.c_str())})}});
    };
    const std::string fits = one_row(85);
    EXPECT_EQ(utf16_length(fits), 127u);
    EXPECT_TRUE(fits.starts_with("Nor Vel\ncl xxx"));
    // At 128 units the only row is dropped and just the count remains, without the leading space
    // it has after a row.
    EXPECT_EQ(one_row(86), "Nor Vel\n+1");
}

// A missing window is kept apart from an empty one by the optional. No usage is set here, so
// callers that need a percentage add it themselves.
InstanceQuota quota_of(const char* id, const char* label, std::optional<std::string> window = std::nullopt) {
    InstanceQuota quota;
    quota.id = id;
    quota.label = label;
    quota.window = std::move(window);
    return quota;
}

TEST(quota_windows, weekly_before_session) {
    struct Row {
        InstanceQuota quota;
        bool weekly;
        bool session;
        const char* why;
    };
    // Both predicates are checked for each row, because a quota must not count as weekly and
    // session at once. "168 hours" is the case to watch: it speaks of hours like a session window,
    // but is weekly and therefore not a session.
    const Row rows[] = {
        {quota_of("q", "Weekly limit"), true, false, "the descriptor is lowered"},
        {quota_of("q", "", "5h"), false, true, "a five-hour window"},
        {quota_of("seven_day", "Anything"), true, false, "the id counts"},
        {quota_of("q", "168 hours"), true, false, "weekly is tested first"},
        {quota_of("q", "\uC8FC\uAC04"), true, false, "Korean week"},
        {quota_of("q", "5\uC2DC\uAC04"), false, true, "Korean hours"},
        {quota_of("monthly", "Monthly"), false, false, "neither"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(is_weekly_window(row.quota), row.weekly);
        EXPECT_EQ(is_session_window(row.quota), row.session);
    }
    // The text joins window, id and label in that order, lowered. Without a window its separator
    // goes too, so an empty id and label leave just the one space between them.
    EXPECT_EQ(quota_descriptor_text(quota_of("Id", "Label", "5H")), "5h id label");
    EXPECT_EQ(quota_descriptor_text(quota_of("", "")), " ");
}

TEST(instance_remaining_percent, picks_the_tightest_window) {
    // Only the id can classify these quotas, since label and window are left empty.
    const auto quota = [](const char* id, double used) {
        InstanceQuota q = quota_of(id, "");
        q.used_percent = used;
        return q;
    };
    const auto limits = [](std::optional<double> weekly, std::optional<double> session,
                           std::vector<InstanceQuota> quotas = {}) {
        InstanceLimits l;
        l.weekly_used_percent = weekly;
        l.short_used_percent = session;
        // An empty list leaves quotas unset, so those rows describe limits that carry no quota
        // list at all.
        if (!quotas.empty()) l.quotas = std::move(quotas);
        return l;
    };
    InstanceQuota stale_weekly = quota("weekly", 10);
    stale_weekly.extra["stale"] = true;
    // This and the two limits after it would give 90 if they were healthy, so a missing result can
    // only come from the field set on each.
    InstanceLimits failed = limits(10, std::nullopt);
    failed.status = "error";
    InstanceLimits expired = limits(10, std::nullopt);
    expired.reason = "cli_login_expired";
    InstanceLimits stale = limits(10, std::nullopt);
    stale.stale = true;
    struct Row {
        InstanceLimits limits;
        std::optional<double> expected;
        const char* why;
    };
    // Windows are tried in tiers, and the smallest remaining value wins only within a tier. In the
    // first row the weekly values are 70 from the base and 90 and 50 from the quotas, so 50 is
    // taken. In the third the session has just 1 left, yet the weekly 20 is returned. Any other
    // quota counts only when neither tier has a value: 30 and 90 used leave 70 and 10, hence 10. A
    // used value of 150 would leave -50 and is raised to 0.
    const Row rows[] = {
        {limits(30, std::nullopt, {quota("weekly", 10), quota("weekly-b", 50)}), 50.0,
         "smallest weekly quota, and the weekly base 70"},
        {limits(80, std::nullopt, {quota("weekly", 10)}), 20.0, "the weekly base is tighter"},
        {limits(80, 99), 20.0, "weekly wins over session"},
        {limits(std::nullopt, 60, {quota("5h", 30)}), 40.0, "session quotas and base"},
        {limits(std::nullopt, std::nullopt, {quota("monthly", 30), quota("other", 90)}), 10.0,
         "the smallest of any quota"},
        {limits(std::nullopt, std::nullopt, {stale_weekly}), std::nullopt, "a stale quota gives nothing"},
        {failed, std::nullopt, "error status"},
        {expired, std::nullopt, "error reason"},
        {stale, std::nullopt, "stale limits"},
        {limits(150, std::nullopt), 0.0, "clamped"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(instance_remaining_percent(row.limits), row.expected);
    }
    // Absent limits are accepted and give no value, so callers need not test for them first.
    EXPECT_EQ(instance_remaining_percent(std::nullopt), std::nullopt);
}

TEST(email_identity_key, shortens_public_webmail) {
    // For webmail the part before the @ is enough to tell accounts apart. Other domains are kept,
    // as in the next case, and both forms are lowered.
    EXPECT_EQ(email_identity_key("Some.One@GMAIL.com"), "some.one");
    EXPECT_EQ(email_identity_key("Dev@Corp.Example"), "dev@corp.example");
    EXPECT_EQ(email_identity_key("a@b@c"), "a@b@c") << "split at the first @";
    // Both sides of the @ must be non-empty; otherwise there is no key, rather than an empty or
    // partial one.
    EXPECT_EQ(email_identity_key("@corp.example"), std::nullopt);
    EXPECT_EQ(email_identity_key("dev@"), std::nullopt);
    EXPECT_EQ(email_identity_key("dev"), std::nullopt);
}

}  // namespace
}  // namespace norvel
