/*
 * Moves a provider's usage, its limits and their quota windows between JSON and structs. For
 * reading, each record has one table pairing JSON keys with members; the read_connector_ functions
 * return a fresh record from it, while the read_field overloads fill a record that sits inside
 * another, using the same table. Writing does not use the tables: each writer spells out its keys
 * again, in the same order. A new member therefore needs an entry in the table and a line in the
 * writer, or it is lost in one direction.
 */
#include "usage/provider.hpp"

namespace norvel {
namespace {

// The id and label members are plain strings, so they have no none state, while the other members
// are optional. An object such as {"id": "w", "usedPercent": 40} sets those two members and leaves
// the optional rest none.
constexpr FieldRule<ConnectorQuota> quota_fields[] = {
    field<&ConnectorQuota::id>("id"),
    field<&ConnectorQuota::label>("label"),
    field<&ConnectorQuota::window>("window"),
    field<&ConnectorQuota::unit>("unit"),
    field<&ConnectorQuota::used>("used"),
    field<&ConnectorQuota::remaining>("remaining"),
    field<&ConnectorQuota::limit>("limit"),
    field<&ConnectorQuota::used_percent>("usedPercent"),
    field<&ConnectorQuota::remaining_percent>("remainingPercent"),
    field<&ConnectorQuota::reset_at>("resetAt"),
    field<&ConnectorQuota::model>("model"),
    field<&ConnectorQuota::source>("source"),
};
// The member pointer names where keys without an entry above are kept, so that they survive being
// read and written again.
constexpr RecordRules<ConnectorQuota> quota_rules{"struct ConnectorQuota", quota_fields, &ConnectorQuota::extra};

constexpr FieldRule<ConnectorLimits> limits_fields[] = {
    field<&ConnectorLimits::status>("status"),
    field<&ConnectorLimits::plan_type>("planType"),
    field<&ConnectorLimits::weekly_tokens>("weeklyTokens"),
    field<&ConnectorLimits::monthly_tokens>("monthlyTokens"),
    field<&ConnectorLimits::session_tokens>("sessionTokens"),
    field<&ConnectorLimits::weekly_used_percent>("weeklyUsedPercent"),
    field<&ConnectorLimits::weekly_reset_at>("weeklyResetAt"),
    field<&ConnectorLimits::short_used_percent>("shortUsedPercent"),
    field<&ConnectorLimits::short_window_minutes>("shortWindowMinutes"),
    field<&ConnectorLimits::short_reset_at>("shortResetAt"),
    field<&ConnectorLimits::quotas>("quotas"),
};
// The keys stale and reason have no entry and so land in extra. Giving either an entry would move
// it out of there, away from code that looks it up in extra.
constexpr RecordRules<ConnectorLimits> limits_rules{"struct ConnectorLimits", limits_fields, &ConnectorLimits::extra};

constexpr FieldRule<ConnectorProvider> provider_fields[] = {
    field<&ConnectorProvider::status>("status"),
    field<&ConnectorProvider::tokens>("tokens"),
    field<&ConnectorProvider::daily_tokens>("dailyTokens"),
    field<&ConnectorProvider::models>("models"),
    field<&ConnectorProvider::limits>("limits"),
};
constexpr RecordRules<ConnectorProvider> provider_rules{"struct ConnectorProvider", provider_fields,
                                                        &ConnectorProvider::extra};

}  // namespace

// The value is a parameter of its own, which read_record may use up; a caller that still needs its
// JSON passes a copy, and others can move it in.
std::expected<ConnectorProvider, std::string> read_connector_provider(nlohmann::json value) {
    return read_record(value, provider_rules);
}

std::expected<ConnectorLimits, std::string> read_connector_limits(nlohmann::json value) {
    return read_record(value, limits_rules);
}

std::expected<ConnectorQuota, std::string> read_connector_quota(nlohmann::json value) {
    return read_record(value, quota_rules);
}

ReadStatus read_field(nlohmann::json& value, ConnectorProvider& out) {
    return read_record_into(value, provider_rules, out);
}

ReadStatus read_field(nlohmann::json& value, ConnectorLimits& out) {
    return read_record_into(value, limits_rules, out);
}

ReadStatus read_field(nlohmann::json& value, ConnectorQuota& out) {
    return read_record_into(value, quota_rules, out);
}

// The extra keys come after the named ones and before close, which ends the object.
void write_connector_quota(const ConnectorQuota& quota, std::string& out) {
    JsonObjectWriter object(out);
    object.field("id", quota.id);
    object.field("label", quota.label);
    object.field("window", quota.window);
    object.field("unit", quota.unit);
    object.field("used", quota.used);
    object.field("remaining", quota.remaining);
    object.field("limit", quota.limit);
    object.field("usedPercent", quota.used_percent);
    object.field("remainingPercent", quota.remaining_percent);
    object.field("resetAt", quota.reset_at);
    object.field("model", quota.model);
    object.field("source", quota.source);
    object.extra(quota.extra);
    object.close();
}

// Absent members are not skipped here, as no key goes through field_if_present. The quotas member
// is a list of records, each written in turn by the quota overload of write_json_value.
void write_connector_limits(const ConnectorLimits& limits, std::string& out) {
    JsonObjectWriter object(out);
    object.field("status", limits.status);
    object.field("planType", limits.plan_type);
    object.field("weeklyTokens", limits.weekly_tokens);
    object.field("monthlyTokens", limits.monthly_tokens);
    object.field("sessionTokens", limits.session_tokens);
    object.field("weeklyUsedPercent", limits.weekly_used_percent);
    object.field("weeklyResetAt", limits.weekly_reset_at);
    object.field("shortUsedPercent", limits.short_used_percent);
    object.field("shortWindowMinutes", limits.short_window_minutes);
    object.field("shortResetAt", limits.short_reset_at);
    object.field("quotas", limits.quotas);
    object.extra(limits.extra);
    object.close();
}

// Only models is left out when it is none; the other named keys are passed to the writer whether
// or not they hold a value.
void write_connector_provider(const ConnectorProvider& provider, std::string& out) {
    JsonObjectWriter object(out);
    object.field("status", provider.status);
    object.field("tokens", provider.tokens);
    object.field("dailyTokens", provider.daily_tokens);
    object.field_if_present("models", provider.models);
    object.field("limits", provider.limits);
    object.extra(provider.extra);
    object.close();
}

// These overloads take the output first, the reverse of the write_connector_ functions they
// forward to.
void write_json_value(std::string& out, const ConnectorProvider& provider) { write_connector_provider(provider, out); }
void write_json_value(std::string& out, const ConnectorLimits& limits) { write_connector_limits(limits, out); }
void write_json_value(std::string& out, const ConnectorQuota& quota) { write_connector_quota(quota, out); }

}  // namespace norvel
