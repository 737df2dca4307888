#include "usage/poller.hpp"

#include "usage/connector_checks.hpp"
#include "usage/fallback_snapshot.hpp"
#include "usage/process_scan.hpp"
#include "usage/snapshot_decode.hpp"

#include <limits>
#include <stdexcept>

namespace norvel {
namespace {

constexpr std::string_view connector_source = "connector";

}  // namespace

SnapshotPoller::SnapshotPoller(Runtime& runtime, EventSink& events, Guarded<std::optional<ConnectorSnapshot>>& latest,
                               SnapshotPollerOptions options)
    : m_runtime(runtime), m_events(events), m_latest(latest), m_options(std::move(options)) {
    while (m_options.base_url.size() > 1 && m_options.base_url.back() == '/') m_options.base_url.pop_back();
    m_snapshot_url = m_options.base_url + std::string(connector_snapshot_path);
    if (!m_options.process_scan) {
        // The scan keeps its table between scans for the CPU counters; this poller owns it.
        m_options.process_scan = [scan = std::make_shared<ProcessScanState>()] { return process_scan(*scan); };
    }
    // The connector is on the loopback address: never through a proxy, never redirected.
    if (auto client = HttpClient::loopback(m_options.request_timeout)) {
        m_client = std::make_shared<HttpClient>(std::move(*client));
    } else {
        m_client_error = std::move(client.error());
    }
}

asio::awaitable<void> SnapshotPoller::run() {
    if (!m_client) throw std::runtime_error("http client: " + m_client_error);
    auto cycle = [this] { return run_cycle(); };
    co_await run_forever("snapshot poller", m_options.period, std::move(cycle));
}

asio::awaitable<SnapshotPoller::Outcome> SnapshotPoller::fetch_snapshot() {
    auto request = [client = m_client, url = m_snapshot_url]() -> Outcome {
        auto response = client->get(url, connector_snapshot_max_bytes);
        if (!response) return std::unexpected(std::move(response.error()));
        if (auto error = status_error(*response)) return std::unexpected(std::move(*error));
        auto body = json_body(*response);
        if (!body) return std::unexpected(std::move(body.error()));
        return parse_connector_snapshot(std::move(*body));
    };
    // Moved in as a named value: GCC 12 destroys a temporary in a co_await expression twice.
    auto fetched = co_await m_runtime.run_blocking(std::move(request));
    if (!fetched) co_return std::unexpected(std::move(fetched.error()));
    co_return std::move(*fetched);
}

void SnapshotPoller::complete_snapshot(ConnectorSnapshot& snapshot) {
    if (snapshot.connector_version) {
        if (m_last_connector_version && *m_last_connector_version != *snapshot.connector_version &&
            m_options.ensure_daemon_logon_launch) {
            m_runtime.spawn_blocking("connector daemon log-on check", m_options.ensure_daemon_logon_launch);
        }
        m_last_connector_version = snapshot.connector_version;
    }
    if (!m_repair_attempted && daemon_needs_repair(snapshot)) {
        m_repair_attempted = true;
        if (m_options.repair_daemon_logon_launch)
            m_runtime.spawn_blocking("connector daemon repair", m_options.repair_daemon_logon_launch);
    }
    snapshot.source = std::string(connector_source);
    if (snapshot.activity) {
        snapshot.activity->source = std::string(connector_source);
        normalize_connector_activity(*snapshot.activity);
    }
    snapshot.requires_connector_update =
        snapshot_needs_connector_update(snapshot.contract_version, snapshot.capabilities);
}

void SnapshotPoller::count_failure() {
    if (m_failure_count < std::numeric_limits<std::uint32_t>::max()) ++m_failure_count;
}

void SnapshotPoller::publish(const ConnectorSnapshot& snapshot) {
    m_latest.set(snapshot);
    std::string payload;
    write_connector_snapshot(snapshot, payload);
    m_events.emit(snapshot_updated_event, std::move(payload));
}

// GCC 12 pairs asio's frame allocation (aligned_alloc inside the frame's operator new) with the
// frame's operator delete and warns at -O2; asio frees that block with the matching call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> SnapshotPoller::run_cycle() {
    if (!m_client) throw std::runtime_error("http client: " + m_client_error);

    // Phase 1: a snapshot, or a failure text (with stale mode when the previous connector
    // snapshot may still be re-published).
    bool stale_mode = false;
    Outcome result = co_await fetch_snapshot();
    if (result) {
        complete_snapshot(*result);
    } else {
        const std::string connector_error = std::move(result.error());
        const auto previous = m_latest.get();
        if (previous && previous->source == connector_source) {
            count_failure();
            if (m_failure_count < failure_limit) {
                stale_mode = true;
                result = std::unexpected("connector unavailable (" + connector_error + ")");
            }
        }
        if (!stale_mode) {
            auto scanned = co_await m_runtime.run_blocking(m_options.process_scan);
            if (!scanned) {
                result = std::unexpected("process scan task failed: " + scanned.error());
            } else if (!*scanned) {
                result = std::unexpected("connector unavailable (" + connector_error + "); process scan failed (" +
                                         scanned->error() + ")");
            } else {
                result = std::move(**scanned);
            }
        }
    }

    // Phase 2.
    publish_result(std::move(result), stale_mode);
}
#pragma GCC diagnostic pop

// Publishes exactly one snapshot: the result, a stale copy of the previous one, or the error
// snapshot.
void SnapshotPoller::publish_result(Outcome result, bool stale_mode) {
    if (result) {
        m_failure_count = 0;
        publish(*result);
        return;
    }
    auto previous = m_latest.get();
    bool republish = false;
    if (stale_mode) {
        republish = previous.has_value();
    } else {
        count_failure();
        republish = previous.has_value() && m_failure_count < failure_limit;
    }
    if (republish) {
        previous->extra["stale"] = true;
        publish(*previous);
    } else {
        publish(process_scan_snapshot(std::move(result.error())));
    }
}

asio::awaitable<void> snapshot_poller(Runtime& runtime, EventSink& events,
                                      Guarded<std::optional<ConnectorSnapshot>>& latest, SnapshotPollerOptions options) {
    SnapshotPoller poller(runtime, events, latest, std::move(options));
    co_await poller.run();
}

}  // namespace norvel
