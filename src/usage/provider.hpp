#pragma once

// One provider's usage and limits as the connector reports them under the snapshot's `providers`
// map. Field names are the JSON keys in snake_case (`weeklyUsedPercent` -> `weekly_used_percent`);
// std::nullopt is "none". Keys a record does not name are kept in `extra` and written back after
// the named keys.

#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvel {

// Token counts keyed by the connector's names for them.
using TokenMap = std::map<std::string, double>;

// One quota window.
struct ConnectorQuota {
    std::string id;                              // `id`; empty when absent, null fails
    std::string label;                           // `label`; as `id`
    std::optional<std::string> window;           // `window`
    std::optional<std::string> unit;             // `unit`
    std::optional<double> used;                  // `used`
    std::optional<double> remaining;             // `remaining`
    std::optional<double> limit;                 // `limit`
    std::optional<double> used_percent;          // `usedPercent`
    std::optional<double> remaining_percent;     // `remainingPercent`
    std::optional<nlohmann::json> reset_at;      // `resetAt`, kept as it came (never null inside)
    std::optional<std::string> model;            // `model`
    std::optional<std::string> source;           // `source`
    JsonMap extra;

    bool operator==(const ConnectorQuota&) const = default;
};

// A provider's plan and limits. `stale` and `reason` arrive in `extra`.
struct ConnectorLimits {
    std::optional<std::string> status;                  // `status`
    std::optional<std::string> plan_type;               // `planType`
    std::optional<double> weekly_tokens;                // `weeklyTokens`
    std::optional<double> monthly_tokens;               // `monthlyTokens`
    std::optional<double> session_tokens;               // `sessionTokens`
    std::optional<double> weekly_used_percent;          // `weeklyUsedPercent`
    std::optional<nlohmann::json> weekly_reset_at;      // `weeklyResetAt`, kept as it came
    std::optional<double> short_used_percent;           // `shortUsedPercent`
    std::optional<double> short_window_minutes;         // `shortWindowMinutes`
    std::optional<nlohmann::json> short_reset_at;       // `shortResetAt`, kept as it came
    std::optional<std::vector<ConnectorQuota>> quotas;  // `quotas`
    JsonMap extra;

    bool operator==(const ConnectorLimits&) const = default;
};

// One provider's status, token counts and limits.
struct ConnectorProvider {
    std::optional<std::string> status;                       // `status`
    std::optional<TokenMap> tokens;                          // `tokens`
    std::optional<TokenMap> daily_tokens;                    // `dailyTokens`
    std::optional<std::map<std::string, TokenMap>> models;   // `models`; left out when none
    std::optional<ConnectorLimits> limits;                   // `limits`
    JsonMap extra;

    bool operator==(const ConnectorProvider&) const = default;
};

// Readers: the value is taken over; the result is the record or the first error text.
[[nodiscard]] std::expected<ConnectorProvider, std::string> read_connector_provider(nlohmann::json value);
[[nodiscard]] std::expected<ConnectorLimits, std::string> read_connector_limits(nlohmann::json value);
[[nodiscard]] std::expected<ConnectorQuota, std::string> read_connector_quota(nlohmann::json value);

// Writers: append the record's compact JSON text to `out`; they cannot fail.
void write_connector_provider(const ConnectorProvider& provider, std::string& out);
void write_connector_limits(const ConnectorLimits& limits, std::string& out);
void write_connector_quota(const ConnectorQuota& quota, std::string& out);

// Conversions used when these records sit inside other records (see common/json.hpp).
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, ConnectorProvider& out);
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, ConnectorLimits& out);
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, ConnectorQuota& out);
void write_json_value(std::string& out, const ConnectorProvider& provider);
void write_json_value(std::string& out, const ConnectorLimits& limits);
void write_json_value(std::string& out, const ConnectorQuota& quota);

}  // namespace norvel
