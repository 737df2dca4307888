#pragma once

// Provider instances (one per provider connection), read from the elements of the snapshot's
// `providerInstances` array. Read only, never written. Field names are the JSON keys in
// snake_case (`providerID` -> `provider_id`); std::nullopt is "none". No key is required.

#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace norvel {

// One quota window of an instance. Unknown keys are kept in `extra` (e.g. `stale`).
struct InstanceQuota {
    std::string id;                           // `id`; empty when absent, null fails
    std::string label;                        // `label`; as `id`
    std::optional<std::string> window;        // `window`
    std::optional<double> used_percent;       // `usedPercent`
    std::optional<double> remaining_percent;  // `remainingPercent`
    JsonMap extra;

    bool operator==(const InstanceQuota&) const = default;
};

// The limits of an instance. Unknown keys are kept in `extra`.
struct InstanceLimits {
    std::optional<std::string> status;                 // `status`
    std::optional<std::string> reason;                 // `reason`
    std::optional<bool> stale;                         // `stale`
    std::optional<double> weekly_used_percent;         // `weeklyUsedPercent`
    std::optional<double> short_used_percent;          // `shortUsedPercent`
    std::optional<std::vector<InstanceQuota>> quotas;  // `quotas`
    JsonMap extra;

    bool operator==(const InstanceLimits&) const = default;
};

// The account of an instance. Unknown keys are dropped. Also read from an array of at most one.
struct InstanceAccount {
    std::optional<std::string> email;  // `email`

    bool operator==(const InstanceAccount&) const = default;
};

// One provider connection. Unknown keys are dropped. Also read from an array of at most six.
struct ProviderInstance {
    std::string id;                         // `id`
    std::string provider_id;                // `providerID`, also read as `provider` and `providerId`
    std::string label;                      // `label`
    bool active = false;                    // `active`
    std::optional<InstanceAccount> account; // `account`
    std::optional<InstanceLimits> limits;   // `limits`

    bool operator==(const ProviderInstance&) const = default;
};

// Readers: the value is taken over; the result is the record or the first error text.
[[nodiscard]] std::expected<ProviderInstance, std::string> read_provider_instance(nlohmann::json value);
[[nodiscard]] std::expected<InstanceAccount, std::string> read_instance_account(nlohmann::json value);
[[nodiscard]] std::expected<InstanceLimits, std::string> read_instance_limits(nlohmann::json value);
[[nodiscard]] std::expected<InstanceQuota, std::string> read_instance_quota(nlohmann::json value);

// Conversions used when these records sit inside other records (see common/json.hpp).
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, InstanceAccount& out);
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, InstanceLimits& out);
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, InstanceQuota& out);

}  // namespace norvel
