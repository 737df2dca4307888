#pragma once

// Requests to the local connector: live usage and health. The connector speaks plain HTTP on the
// loopback address; every request goes direct (no proxy), follows no redirect and sends no header,
// user agent, cookie or credential of ours.

#include "common/runtime.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace norvel {

// Where the connector listens.
inline constexpr std::string_view default_connector_base_url = "http://127.0.0.1:8765";

inline constexpr std::string_view connector_snapshot_path = "/v1/snapshot";
inline constexpr std::string_view connector_usage_path = "/v1/usage";
inline constexpr std::string_view connector_health_path = "/healthz";

// The most body bytes read for each request; a longer body fails the request.
inline constexpr std::size_t connector_snapshot_max_bytes = std::size_t{32} << 20;
inline constexpr std::size_t connector_usage_max_bytes = std::size_t{32} << 20;
inline constexpr std::size_t connector_health_max_bytes = std::size_t{64} << 10;

// Answers of the health probe.
inline constexpr std::string_view connector_healthy = "healthy";
inline constexpr std::string_view connector_foreign = "foreign";

// Total time of one request, from connecting until the whole body has been read.
struct ConnectorTimeouts {
    std::chrono::milliseconds usage{45'000};
    std::chrono::milliseconds health{3'500};
};

// The connector's live usage and health. Each call builds its own HTTP client and drops it at the
// end; calls share nothing and may run at the same time.
class ConnectorClient {
public:
    // `base_url`: the connector's address (the program's comes from its settings).
    explicit ConnectorClient(std::string base_url = std::string(default_connector_base_url),
                             ConnectorTimeouts timeouts = {});

    [[nodiscard]] const std::string& base_url() const { return m_base_url; }

    // Blocking. GET /v1/usage: the body's JSON value, whatever its shape. Fails with the HTTP
    // client's text for a connection, time-limit or protocol error, a body past 32 MiB, a status
    // from 400 to 599, or a body that is not JSON.
    [[nodiscard]] std::expected<nlohmann::json, std::string> get_live_usage() const;

    // Blocking. GET /healthz: "healthy" when the status is 2xx and the body, trimmed of white
    // space, is exactly "ok"; "foreign" for every other answer. Fails only when no answer came
    // or its body is past 64 KiB (the HTTP client's text).
    [[nodiscard]] std::expected<std::string, std::string> probe_connector_health() const;

    // Blocking. The probe's answer as a JSON string, or its failure text unchanged.
    [[nodiscard]] std::expected<nlohmann::json, std::string> get_connector_health() const;

    // From a task: the same three, run on the runtime's blocking pool. A failed blocking task
    // fails the call with its text.
    [[nodiscard]] asio::awaitable<std::expected<nlohmann::json, std::string>> get_live_usage(Runtime& runtime) const;
    [[nodiscard]] asio::awaitable<std::expected<std::string, std::string>> probe_connector_health(Runtime& runtime) const;
    [[nodiscard]] asio::awaitable<std::expected<nlohmann::json, std::string>> get_connector_health(Runtime& runtime) const;

private:
    std::string m_base_url;
    ConnectorTimeouts m_timeouts;
};

}  // namespace norvel
