/*
 * Sends the connector's usage and health requests through a short-lived loopback HTTP client and
 * reduces each outcome to a value or an error text. The blocking methods do the work: build the
 * client, send the GET with a body limit, then judge the answer. The overloads that take a Runtime
 * run those same methods on the blocking pool, so the request rules are written once.
 */
#include "usage/connector_client.hpp"

#include "common/http.hpp"
#include "common/text.hpp"

namespace norvel {
namespace {

// Runs `work` on the blocking pool; a task that failed becomes the call's failure text. The
// callers hand over a copy of the client, so the awaitable does not depend on the caller's.
template <typename T, typename F>
asio::awaitable<std::expected<T, std::string>> on_blocking_pool(Runtime& runtime, F work) {
    // A failed task and a failed request both reach the awaiting caller as the error text of one
    // result.
    auto outcome = co_await runtime.run_blocking(std::move(work));
    if (!outcome) co_return std::unexpected(std::move(outcome.error()));
    co_return std::move(*outcome);
}

}  // namespace

ConnectorClient::ConnectorClient(std::string base_url, ConnectorTimeouts timeouts)
    : m_base_url(std::move(base_url)), m_timeouts(timeouts) {
    while (m_base_url.size() > 1 && m_base_url.back() == '/') m_base_url.pop_back();
}

std::expected<nlohmann::json, std::string> ConnectorClient::get_live_usage() const {
    auto client = HttpClient::loopback(m_timeouts.usage);
    if (!client) return std::unexpected(std::move(client.error()));
    auto response = client->get(m_base_url + std::string(connector_usage_path), connector_usage_max_bytes);
    if (!response) return std::unexpected(std::move(response.error()));
    // The status is judged before the body is parsed, so an HTML page sent with status 500 is
    // reported as a status error, not as bad JSON.
    if (auto error = status_error(*response)) return std::unexpected(std::move(*error));
    return json_body(*response);
}

std::expected<std::string, std::string> ConnectorClient::probe_connector_health() const {
    auto client = HttpClient::loopback(m_timeouts.health);
    if (!client) return std::unexpected(std::move(client.error()));
    auto response = client->get(m_base_url + std::string(connector_health_path), connector_health_max_bytes);
    if (!response) return std::unexpected(std::move(response.error()));
    // Lossy decoding cannot fail the probe: bytes that are not UTF-8 just make the text differ
    // from "ok". Status 200 with "ok\n" is healthy, 503 with "ok" is foreign.
    const std::string text = decode_utf8_lossy(response->body);
    const bool healthy = response->is_success() && trim_white_space(text) == "ok";
    return std::string(healthy ? connector_healthy : connector_foreign);
}

std::expected<nlohmann::json, std::string> ConnectorClient::get_connector_health() const {
    auto answer = probe_connector_health();
    if (!answer) return std::unexpected(std::move(answer.error()));
    return nlohmann::json(std::move(*answer));
}

// This is a plain function, so the client is copied at the call, before anything is awaited.
// `runtime` is passed on by reference and must outlive the awaitable.
asio::awaitable<std::expected<nlohmann::json, std::string>> ConnectorClient::get_live_usage(Runtime& runtime) const {
    return on_blocking_pool<nlohmann::json>(runtime, [client = *this] { return client.get_live_usage(); });
}

asio::awaitable<std::expected<std::string, std::string>> ConnectorClient::probe_connector_health(Runtime& runtime) const {
    return on_blocking_pool<std::string>(runtime,
                                                     [client = *this] { return client.probe_connector_health(); });
}

asio::awaitable<std::expected<nlohmann::json, std::string>> ConnectorClient::get_connector_health(Runtime& runtime) const {
    return on_blocking_pool<nlohmann::json>(runtime,
                                                        [client = *this] { return client.get_connector_health(); });
}

}  // namespace norvel
