/*
 * Reads provider instances and their nested records from JSON by means of constant tables instead
 * of code for each field. A field table ties members to JSON keys, and a rules object adds the
 * record's name, the place for unknown keys and whether an array is accepted. The read_* functions
 * and the read_field overloads share these tables, so a record is read by the same rules alone or
 * inside another.
 */
#include "usage/instance.hpp"

namespace norvel {
namespace {

// A new member needs a line here; without one its key counts as unknown and ends up in `extra`.
constexpr FieldRule<InstanceQuota> quota_fields[] = {
    field<&InstanceQuota::id>("id"),
    field<&InstanceQuota::label>("label"),
    field<&InstanceQuota::window>("window"),
    field<&InstanceQuota::used_percent>("usedPercent"),
    field<&InstanceQuota::remaining_percent>("remainingPercent"),
};
constexpr RecordRules<InstanceQuota> quota_rules{"struct InstanceQuota", quota_fields, &InstanceQuota::extra};

constexpr FieldRule<InstanceLimits> limits_fields[] = {
    field<&InstanceLimits::status>("status"),
    field<&InstanceLimits::reason>("reason"),
    field<&InstanceLimits::stale>("stale"),
    field<&InstanceLimits::weekly_used_percent>("weeklyUsedPercent"),
    field<&InstanceLimits::short_used_percent>("shortUsedPercent"),
    field<&InstanceLimits::quotas>("quotas"),
};
constexpr RecordRules<InstanceLimits> limits_rules{"struct InstanceLimits", limits_fields, &InstanceLimits::extra};

constexpr FieldRule<InstanceAccount> account_fields[] = {
    field<&InstanceAccount::email>("email"),
};
// nullptr stands where the other rules name an `extra` member, so unknown keys are dropped. With
// `leading_fields`, an array gives its elements to the fields by position.
constexpr RecordRules<InstanceAccount> account_rules{"struct InstanceAccount", account_fields, nullptr,
                                                     ArrayForm::leading_fields};

// The order matters, because the array form is matched against it: element 0 is `id`, element 1
// `providerID`, and so on to element 5, `limits`. Moving a line changes what such an array means.
constexpr FieldRule<ProviderInstance> instance_fields[] = {
    field<&ProviderInstance::id>("id"),
    field<&ProviderInstance::provider_id>("providerID", Presence::may_be_absent, {"provider", "providerId"}),
    field<&ProviderInstance::label>("label"),
    field<&ProviderInstance::active>("active"),
    field<&ProviderInstance::account>("account"),
    field<&ProviderInstance::limits>("limits"),
};
constexpr RecordRules<ProviderInstance> instance_rules{"struct ProviderInstance", instance_fields, nullptr,
                                                       ArrayForm::leading_fields};

}  // namespace

// `value` is the function's own copy, so reading may take it apart; a caller done with its JSON
// can move it in.
std::expected<ProviderInstance, std::string> read_provider_instance(nlohmann::json value) {
    return read_record(value, instance_rules);
}

std::expected<InstanceAccount, std::string> read_instance_account(nlohmann::json value) {
    return read_record(value, account_rules);
}

std::expected<InstanceLimits, std::string> read_instance_limits(nlohmann::json value) {
    return read_record(value, limits_rules);
}

std::expected<InstanceQuota, std::string> read_instance_quota(nlohmann::json value) {
    return read_record(value, quota_rules);
}

// The overloads fill a record that already sits inside its parent and answer with a status.
ReadStatus read_field(nlohmann::json& value, InstanceAccount& out) {
    return read_record_into(value, account_rules, out);
}

ReadStatus read_field(nlohmann::json& value, InstanceLimits& out) {
    return read_record_into(value, limits_rules, out);
}

ReadStatus read_field(nlohmann::json& value, InstanceQuota& out) {
    return read_record_into(value, quota_rules, out);
}

}  // namespace norvel
