/*
 * Turns a usage snapshot into the tooltip's text under the title. build_tray_tooltip first answers
 * for stale or unavailable data; otherwise it gathers providers from three sources, makes a row
 * for each one that has limit figures, sorts the rows, drops the hidden ones and joins as many as
 * fit. Instance limits and a provider's own limits are read by separate functions with different
 * rules, and the provider's own figure is used only when it has no instances. An absent percentage
 * is kept apart from 0: it shows as a dash.
 */
#include "tray/tray_tooltip.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace norvel {
namespace {

constexpr std::array<std::string_view, 6> error_statuses{"error",         "unavailable",   "unsupported",
                                                         "auth_required", "token_expired", "not_configured"};
// connector_limits_remaining_percent tests only "not_applicable" from this list, so
// build_tooltip_row asks is_error_status first to cover the others.
constexpr std::array<std::string_view, 5> error_reasons{"unauthorized", "token_missing", "not_applicable",
                                                        "not_subscribed", "cli_login_expired"};

// Searched for as substrings of quota_descriptor_text, so ASCII entries must be in lower case to
// match.
constexpr std::array<std::string_view, 9> weekly_words{"week", "weekly", "7d", "seven_day", "seven day",
                                                       "168h", "168 h",  "주", "7일"};
constexpr std::array<std::string_view, 8> session_words{"hour", "session", "5h", "1h", "3h", "6h", "12h", "시간"};

// Only the presence of a number under these keys is used, as a sign that the provider has usage
// data; the number itself is not shown.
constexpr std::array<std::string_view, 4> kept_remaining_keys{"weeklyRemainingPercent", "weekly_remaining_percent",
                                                              "shortRemainingPercent", "short_remaining_percent"};

// Large free e-mail services, compared in lower case.
constexpr std::array<std::string_view, 14> public_webmail_domains{
    "gmail.com", "googlemail.com", "outlook.com", "hotmail.com", "live.com",  "yahoo.com",      "icloud.com",
    "me.com",    "naver.com",      "daum.net",    "hanmail.net", "kakao.com", "protonmail.com", "proton.me",
};

struct ProviderCode {
    std::string_view provider;
    std::string_view code;
};
constexpr ProviderCode provider_codes[] = {
    {"codex", "co"},   {"claude", "cl"}, {"gemini", "ge"}, {"antigravity", "ag"}, {"opencode", "oc"},
    {"copilot", "cp"}, {"grok", "gr"},   {"kimi", "ki"},   {"cursor", "cu"},      {"hermes", "he"},
};

constexpr std::string_view middle_dot = "\u00b7";

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// UTF-8 bytes after the first of a character have the form 10xxxxxx.
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}


// The last `count` Unicode scalar values of UTF-8 text.
std::string_view last_characters(std::string_view text, std::size_t count) {
    std::size_t begin = text.size();
    for (std::size_t seen = 0; begin > 0 && seen < count;) {
        --begin;
        // Only a character's first byte counts, so the cut never lands inside one: for "a주b" and
        // 2, "b" counts one, two continuation bytes pass, and the first byte of "주" ends the loop.
        if (!is_continuation(text[begin])) ++seen;
    }
    return text.substr(begin);
}

bool is_finite(const std::optional<double>& value) {
    return value && std::isfinite(*value);
}

// 100 - used, both clamped to 0..100.
double remaining_from_used(double used) {
    return std::clamp(100.0 - std::clamp(used, 0.0, 100.0), 0.0, 100.0);
}

// The pointer leads into `extra` and is good only while that map is unchanged; null means the key
// is absent.
const nlohmann::json* kept(const JsonMap& extra, std::string_view key) {
    auto found = extra.find(std::string(key));
    return found == extra.end() ? nullptr : &found->second;
}

std::optional<bool> kept_bool(const JsonMap& extra, std::string_view key) {
    const nlohmann::json* value = kept(extra, key);
    // A value of another type, such as the string "true", counts as absent rather than as false.
    if (value == nullptr || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<std::string_view> kept_string(const JsonMap& extra, std::string_view key) {
    const nlohmann::json* value = kept(extra, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    // The view points at the string inside `extra`, so it must not outlive the snapshot.
    return std::string_view(value->get_ref<const std::string&>());
}

// A "snapshotFreshness" object whose "status" is the string "stale".
bool freshness_is_stale(const nlohmann::json* freshness) {
    if (freshness == nullptr || !freshness->is_object()) return false;
    auto status = freshness->find("status");
    return status != freshness->end() && status->is_string() && status->get_ref<const std::string&>() == "stale";
}

bool has_kept_remaining_number(const JsonMap& extra) {
    return std::any_of(kept_remaining_keys.begin(), kept_remaining_keys.end(), [&](std::string_view key) {
        const nlohmann::json* value = kept(extra, key);
        return value != nullptr && value->is_number();
    });
}

template <typename Quota>
bool quotas_have_data(const std::optional<std::vector<Quota>>& quotas) {
    return quotas && std::any_of(quotas->begin(), quotas->end(), [](const Quota& quota) {
               return is_finite(quota.used_percent) || is_finite(quota.remaining_percent);
           });
}

// Whether limits carry usage figures: a quota percentage, a used percentage or a kept remaining key.
template <typename Limits>
bool has_limit_data(const Limits& limits) {
    return quotas_have_data(limits.quotas) || is_finite(limits.weekly_used_percent) ||
           is_finite(limits.short_used_percent) || has_kept_remaining_number(limits.extra);
}

// A missing value is unknown, not zero: it loses to a present one, and two missing values give
// none.
std::optional<double> smaller(std::optional<double> a, std::optional<double> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// The tightest of the window's quota values and its base from a used percentage.
std::optional<double> window_remaining(const std::vector<InstanceQuota>& quotas,
                                       bool (*in_window)(const InstanceQuota&), const std::optional<double>& used) {
    std::optional<double> base;
    // A used percentage that is NaN or infinite is skipped here, since clamping NaN would still
    // give NaN and spoil the comparison.
    if (is_finite(used)) base = remaining_from_used(*used);
    std::optional<double> tightest;
    for (const InstanceQuota& quota : quotas)
        if (in_window(quota)) tightest = smaller(tightest, instance_quota_remaining_percent(quota));
    // With 30 used the base is 70, so quotas with 55 and 80 left give 55; with 60 used the base is
    // 40 and wins over both.
    if (tightest) return smaller(tightest, base);
    return base;
}

std::string percent_text(const std::optional<double>& percent) {
    if (!is_finite(percent)) return "\u2014";
    // Clamping comes before the cast so the value fits, and std::round takes halves away from
    // zero: 62.5 gives "63%", 120 gives "100%".
    return std::to_string(static_cast<long long>(std::round(std::clamp(*percent, 0.0, 100.0)))) + "%";
}

std::string provider_code(std::string_view provider) {
    for (const auto& entry : provider_codes)
        if (entry.provider == provider) return std::string(entry.code);
    // A provider without an entry in the table is shortened to its start, so "Foo" becomes "fo".
    return ascii_lower(utf8_prefix(provider, 2));
}

// group_instances creates a group only when it has an instance to put in, so an empty instance
// list always means a provider without a group.
struct InstanceGroup {
    std::string provider;
    std::vector<ProviderInstance> instances;
};

// The snapshot's provider instances, grouped by provider in order of first appearance.
std::vector<InstanceGroup> group_instances(const ConnectorSnapshot& snapshot) {
    std::vector<InstanceGroup> groups;
    const nlohmann::json* list = kept(snapshot.extra, "providerInstances");
    if (list == nullptr || !list->is_array()) return groups;
    std::set<std::string, std::less<>> seen_ids;
    for (const nlohmann::json& element : *list) {
        auto instance = read_provider_instance(element);
        if (!instance || instance->provider_id.empty()) continue;
        // The first instance with a given id wins and later ones are dropped. Instances with an
        // empty id cannot be told apart this way, so they are all kept.
        if (!instance->id.empty() && !seen_ids.insert(instance->id).second) continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const InstanceGroup& g) { return g.provider == instance->provider_id; });
        // Inserting may move the vector's storage, so the iterator is taken anew from insert. The
        // provider id is copied here, before the instance is moved away below.
        if (group == groups.end()) group = groups.insert(groups.end(), InstanceGroup{instance->provider_id, {}});
        group->instances.push_back(std::move(*instance));
    }
    return groups;
}

std::uint32_t running_count(const ConnectorSnapshot& snapshot, const std::string& provider) {
    if (!snapshot.activity) return 0;
    const auto& counts = snapshot.activity->counts_by_provider;
    auto found = counts.find(provider);
    return found == counts.end() ? 0 : found->second;
}

// Returns no row when neither the instances nor the provider's own limits carry figures, so a
// provider that merely has agents running does not appear.
std::optional<TrayTooltipRow> build_tooltip_row(const std::string& provider, const std::vector<ProviderInstance>& group,
                                                const ConnectorSnapshot& snapshot) {
    TrayTooltipRow row;
    row.provider = provider;
    row.active = running_count(snapshot, provider) != 0 ||
                 std::any_of(group.begin(), group.end(), [](const ProviderInstance& i) { return i.active; });

    // Kept apart from the percentages shown: an instance in an error state with 40 percent used
    // has no remaining value, yet its figures still earn the provider a row with a dash.
    bool limit_data = false;
    for (const ProviderInstance& instance : group) {
        row.instances.push_back({instance_remaining_percent(instance.limits), instance_account_label(instance)});
        if (instance.limits && has_limit_data(*instance.limits)) limit_data = true;
        if (row.instances.back().percent) limit_data = true;
    }

    auto own = snapshot.providers.find(provider);
    if (own != snapshot.providers.end() && own->second.limits) {
        const ConnectorLimits& limits = *own->second.limits;
        if (has_limit_data(limits)) limit_data = true;
        // Instances take precedence over the provider's own figure. The error check here is wider
        // than the one inside connector_limits_remaining_percent: a reason such as "unauthorized"
        // suppresses the figure too.
        if (group.empty() &&
            !is_error_status(limits.status, kept_string(limits.extra, "reason"), kept_bool(limits.extra, "stale")))
            row.remaining = connector_limits_remaining_percent(own->second);
    }
    if (row.remaining) limit_data = true;
    if (!limit_data) return std::nullopt;
    return row;
}

std::string state_text(std::string_view text) {
    std::string out(tray_title);
    out += " - ";
    out += text;
    return out;
}

std::string replace_count(std::string_view text, std::uint32_t count) {
    const std::string number = std::to_string(count);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // substr shortens itself at the end of the text, so the last bytes compare unequal without
        // a bounds check. With count 3, "{n} running" becomes "3 running"; inserted digits are not
        // scanned again.
        if (text.substr(i, 3) == "{n}") {
            out += number;
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Tries all the texts, then drops them from the end until the result fits. The caller handles the
// empty list beforehand, as it would give "+0" here.
std::string assemble(const std::vector<std::string>& texts) {
    const std::string header = std::string(tray_title) + "\n";
    const std::size_t n = texts.size();
    for (std::size_t k = n; k >= 1; --k) {
        std::string text = header;
        for (std::size_t i = 0; i < k; ++i) {
            if (i > 0) text += "  ";
            text += texts[i];
        }
        // The suffix is added before measuring because it uses up room too: when three of five
        // texts fit, the tooltip ends in " +2".
        if (k < n) text += " +" + std::to_string(n - k);
        if (utf16_length(text) <= tray_tooltip_limit) return text;
    }
    // Reached when even the first text with its suffix is too long; three rows then show just the
    // title and "+3".
    return header + "+" + std::to_string(n);
}

}  // namespace

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) continue;
        // Characters of four UTF-8 bytes need a surrogate pair in UTF-16 and shorter ones a single
        // unit, so "a주😀" has 8 bytes but length 4.
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

bool is_error_status(std::optional<std::string_view> status, std::optional<std::string_view> reason,
                     std::optional<bool> stale) {
    // The three signs are independent: `stale` being false does not excuse an error status, and
    // absent values count for nothing.
    return (stale && *stale) || (status && contains(error_statuses, *status)) ||
           (reason && contains(error_reasons, *reason));
}

std::string quota_descriptor_text(const InstanceQuota& quota) {
    std::string text;
    // The window is optional; without it the text starts with the id, leaving no leading blank.
    if (quota.window) text += *quota.window + " ";
    text += quota.id + " " + quota.label;
    return ascii_lower(text);
}

bool is_weekly_window(const InstanceQuota& quota) {
    const std::string text = quota_descriptor_text(quota);
    return std::any_of(weekly_words.begin(), weekly_words.end(),
                       [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

bool is_session_window(const InstanceQuota& quota) {
    // Weekly must be ruled out first because the word lists overlap: "168 hour" contains the
    // session word "hour" but is a weekly window.
    if (is_weekly_window(quota)) return false;
    const std::string text = quota_descriptor_text(quota);
    return std::any_of(session_words.begin(), session_words.end(),
                       [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

std::optional<double> instance_remaining_percent(const std::optional<InstanceLimits>& limits) {
    if (!limits) return std::nullopt;
    if (is_error_status(limits->status, limits->reason, limits->stale)) return std::nullopt;
    // Static so that the reference below can bind to it without copying and stays valid after the
    // expression.
    static const std::vector<InstanceQuota> no_quotas;
    const auto& quotas = limits->quotas ? *limits->quotas : no_quotas;

    // The weekly window wins even when the session is tighter: with 60 percent left for the week
    // and 10 for the session, the result is 60.
    if (auto weekly = window_remaining(quotas, &is_weekly_window, limits->weekly_used_percent)) return weekly;
    if (auto session = window_remaining(quotas, &is_session_window, limits->short_used_percent)) return session;
    // Without a value from either window, quotas whose texts match neither word list still count.
    std::optional<double> tightest;
    for (const InstanceQuota& quota : quotas) tightest = smaller(tightest, instance_quota_remaining_percent(quota));
    return tightest;
}

std::optional<double> connector_limits_remaining_percent(const ConnectorProvider& provider) {
    if (!provider.limits) return std::nullopt;
    const ConnectorLimits& limits = *provider.limits;
    // Comparing the optional with true keeps an absent or mistyped "stale" from counting as stale.
    if (kept_bool(limits.extra, "stale") == true) return std::nullopt;
    if (limits.status && contains(error_statuses, *limits.status)) return std::nullopt;
    if (kept_string(limits.extra, "reason") == "not_applicable") return std::nullopt;

    std::optional<double> tightest;
    if (limits.quotas) {
        for (const ConnectorQuota& quota : *limits.quotas) {
            std::optional<double> value;
            // The used figure has priority when both are present: 40 used and 50 remaining give
            // 60.
            if (quota.used_percent)
                value = remaining_from_used(*quota.used_percent);
            else if (quota.remaining_percent)
                value = std::clamp(*quota.remaining_percent, 0.0, 100.0);
            tightest = smaller(tightest, value);
        }
    }
    // The weekly figure is only a fallback here and does not tighten the quotas as it does in
    // window_remaining: a quota with 80 left gives 80 even if 90 percent of the week is used.
    if (tightest) return tightest;
    if (limits.weekly_used_percent) return remaining_from_used(*limits.weekly_used_percent);
    return std::nullopt;
}

std::optional<std::string> email_identity_key(std::string_view address) {
    const std::size_t at = address.find('@');
    // Splits at the first "@"; "@corp.com" and "me@" both give none, which also covers text with
    // no address in it.
    if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return std::nullopt;
    const std::string user = ascii_lower(address.substr(0, at));
    const std::string domain = ascii_lower(address.substr(at + 1));
    if (contains(public_webmail_domains, domain)) return user;
    return user + "@" + domain;
}

std::string instance_account_label(const ProviderInstance& instance) {
    if (instance.account && instance.account->email) {
        if (auto key = email_identity_key(*instance.account->email)) return *key;
    }
    std::string_view tail;
    // The dot takes more than one byte in UTF-8, so its whole size is skipped: "Team · Ops" gives
    // "Ops". A label without a dot leaves `tail` empty and falls through to the id.
    if (const std::size_t dot = instance.label.rfind(middle_dot); dot != std::string::npos)
        tail = trim_white_space(std::string_view(instance.label).substr(dot + middle_dot.size()));
    if (auto key = email_identity_key(tail)) return *key;
    if (!tail.empty()) return std::string(tail);

    std::string_view id = instance.id;
    if (const std::size_t colon = id.rfind(':'); colon != std::string_view::npos) id = id.substr(colon + 1);
    // For the id "x:y:AB12CD" the part after the last colon is "AB12CD", which gives "12cd"; an id
    // without a colon is used whole.
    return ascii_lower(last_characters(id, 4));
}

std::vector<TrayTooltipRow> drop_hidden_provider_rows(std::vector<TrayTooltipRow> rows,
                                                      const std::vector<std::string>& hidden) {
    const auto is_hidden = [&](const std::string& provider) {
        return std::find(hidden.begin(), hidden.end(), provider) != hidden.end();
    };
    const bool gemini_hidden = is_hidden("gemini");
    std::erase_if(rows, [&](const TrayTooltipRow& row) {
        // This works one way only: hiding antigravity alone leaves gemini in place.
        return is_hidden(row.provider) || (gemini_hidden && row.provider == "antigravity");
    });
    return rows;
}

std::string tooltip_row_text(const TrayTooltipRow& row) {
    std::string text = provider_code(row.provider) + " ";
    // A single instance shows just its percentage, since there is no other account to tell it
    // from.
    if (row.instances.size() == 1) {
        text += percent_text(row.instances.front().percent);
    } else if (row.instances.size() > 1) {
        const auto entries = format_instance_entries(row.instances);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i > 0) text += " / ";
            text += entries[i];
        }
    } else {
        text += percent_text(row.remaining);
    }
    return text;
}

std::string build_tray_tooltip(const ConnectorSnapshot& snapshot, const TrayPreferences& preferences) {
    const JsonMap& extra = snapshot.extra;
    // Checked before the activity, so stale data shows the cached text even when the activity is
    // missing. One of the three signs is enough.
    const bool cached = kept_bool(extra, "stale") == true || freshness_is_stale(kept(extra, "snapshotFreshness")) ||
                        (snapshot.activity && snapshot.activity->status == "stale");
    if (cached) return state_text(preferences.cached);
    // Past this point `activity` is known to be present, which the dereferences below depend on.
    if (!snapshot.activity || snapshot.activity->status != "ok") return state_text(preferences.unavailable);

    const auto groups = group_instances(snapshot);
    std::vector<std::string> candidates;
    // Providers can occur in more than one source; the first appearance sets the position and
    // repeats are ignored.
    const auto add_candidate = [&](const std::string& provider) {
        if (std::find(candidates.begin(), candidates.end(), provider) == candidates.end())
            candidates.push_back(provider);
    };
    for (const auto& group : groups) add_candidate(group.provider);
    for (const auto& [provider, unused] : snapshot.providers) add_candidate(provider);
    for (const auto& [provider, count] : snapshot.activity->counts_by_provider)
        if (count != 0) add_candidate(provider);

    static const std::vector<ProviderInstance> no_instances;
    std::vector<TrayTooltipRow> rows;
    for (const std::string& provider : candidates) {
        auto group =
            std::find_if(groups.begin(), groups.end(), [&](const InstanceGroup& g) { return g.provider == provider; });
        if (auto row = build_tooltip_row(provider, group == groups.end() ? no_instances : group->instances, snapshot))
            rows.push_back(std::move(*row));
    }
    sort_provider_rows(rows);
    rows = drop_hidden_provider_rows(std::move(rows), preferences.hidden_providers);

    // Also reached when hiding removed the last row. The process count is taken as it stands,
    // without regard to the hidden providers.
    if (rows.empty()) {
        const std::uint32_t running = snapshot.activity->process_count;
        if (running != 0) return state_text(replace_count(preferences.active, running));
        return state_text(preferences.idle);
    }
    std::vector<std::string> texts;
    texts.reserve(rows.size());
    for (const auto& row : rows) texts.push_back(tooltip_row_text(row));
    return assemble(texts);
}

}  // namespace norvel
