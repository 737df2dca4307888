#pragma once

// The maker's telemetry service: the pages' opt-in event batches forwarded with the ingest key,
// and the two sponsor endpoints on the same host. The key stays on the native side.

#include "app/settings.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

inline constexpr std::chrono::seconds telemetry_timeout{8};
inline constexpr std::chrono::seconds sponsor_timeout{10};
inline constexpr std::string_view telemetry_event_path = "/api/event";
inline constexpr std::string_view sponsor_banners_path = "/v1/sponsor/banners";
inline constexpr std::string_view sponsor_metrics_path = "/v1/sponsor/metrics";

// The text trimmed, quotes ('"' then '\'') stripped from both ends, trimmed again; none when
// that leaves nothing or holds "$(".
[[nodiscard]] std::optional<std::string> sanitize_env_value(std::string_view text);

// The ingest key from NORVEL_TELEMETRY_INGEST_KEY as set; none without a usable value (there is
// no built-in key).
[[nodiscard]] std::optional<std::string> telemetry_ingest_key(const std::optional<std::string>& variable);

// The page command's reply: whether a key is configured, never the key.
struct TelemetryConfig {
    bool configured = false;
};
void write_json_value(std::string& out, const TelemetryConfig& config);

// Blocking. Posts the batch, unchanged, to the telemetry service with the key as a bearer token.
// Fails with "telemetry not configured" (no key; nothing is sent), the transport error, or
// "telemetry http <code> <reason>".
[[nodiscard]] std::expected<void, std::string> send_telemetry_events(const nlohmann::json& payload,
                                                                     const std::optional<std::string>& key_variable,
                                                                     const RemoteServices& services,
                                                                     const PeerOverrides& peers);

// The sponsor endpoint's URL: the telemetry origin, the path, and the query (leading '?' removed)
// percent-encoded as a URL query is ('&' and '=' kept).
[[nodiscard]] std::string sponsor_url(std::string_view origin, std::string_view path,
                                      const std::optional<std::string>& query);

// Blocking. One request to an allowed sponsor endpoint; replies {"status", "body"} whatever the
// status (the body null when it is not JSON). Fails with "sponsor path not allowed" or the
// transport error.
[[nodiscard]] std::expected<nlohmann::json, std::string> sponsor_api(const std::string& path,
                                                                     const std::optional<std::string>& query,
                                                                     const std::optional<nlohmann::json>& body,
                                                                     const RemoteServices& services,
                                                                     const PeerOverrides& peers);

}  // namespace norvel
