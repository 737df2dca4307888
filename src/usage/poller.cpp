/*
 * Keeps the latest usage snapshot current and announces each new one. A cycle fetches and decodes
 * the connector's answer on the blocking pool, then either completes the fresh snapshot or falls
 * back to a stale copy of the stored one, a process scan or an error snapshot. Whichever it is
 * goes through publish, which stores it before emitting the event. The failure count and the marks
 * of what was logged carry over from cycle to cycle, so cycles must run one after another.
 */
#include "usage/poller.hpp"

#include "common/log.hpp"
#include "usage/connector_checks.hpp"
#include "usage/fallback_snapshot.hpp"
#include "usage/process_scan.hpp"
#include "usage/snapshot_decode.hpp"
#include "usage/snapshot_stream.hpp"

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
    // Trailing slashes were stripped above, so a base URL written with or without them gives the
    // same request URL.
    m_snapshot_url = m_options.base_url + std::string(connector_snapshot_path);
    // std::function needs a copyable callable, so the scan state sits behind a shared pointer and
    // copies of the function work on one table.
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
    // Checked here as well as in run_cycle, so the error leaves run() before run_forever is
    // entered.
    if (!m_client) throw std::runtime_error("http client: " + m_client_error);
    auto cycle = [this] { return run_cycle(); };
    co_await run_forever("snapshot poller", m_options.period, std::move(cycle));
}

asio::awaitable<SnapshotPoller::Fetched> SnapshotPoller::fetch_snapshot() {
    // Captures copies and the shared client but not this, so the pool thread touches no member of
    // the poller.
    auto request = [client = m_client, url = m_snapshot_url, limits = m_options.limits]() -> Fetched {
        Fetched fetched{std::unexpected(std::string()), std::nullopt, 0};
        HttpRequest get;
        get.url = url;
        get.max_body_bytes = connector_snapshot_max_bytes;
        // Points into the local result, which lives until this lambda returns and so outlasts the
        // send.
        get.refusal = &fetched.refusal;
        auto response = client->send(get);
        if (!response) {
            fetched.outcome = std::unexpected(std::move(response.error()));
        } else if (auto error = status_error(*response)) {
            fetched.outcome = std::unexpected(std::move(*error));
        } else {
            // Straight from the text into the records: no JSON tree of the whole answer.
            fetched.outcome = decode_snapshot_body(response->body, limits, &fetched.overflow);
        }
        return fetched;
    };
    // Moved in as a named value: GCC 12 destroys a temporary in a co_await expression twice.
    auto fetched = co_await m_runtime.run_blocking(std::move(request));
    // An outer error means the blocking task itself failed. It becomes an ordinary failed outcome,
    // so the cycle falls back as it does for a connector error.
    if (!fetched) co_return Fetched{std::unexpected(std::move(fetched.error())), std::nullopt, 0};
    co_return std::move(*fetched);
}

// Logs the first refusal of a streak. A fetch without a refusal ends the streak, even if it failed
// for another reason.
void SnapshotPoller::note_refusal(const std::optional<BodyRefusal>& refusal) {
    if (!refusal) {
        m_refusal_logged = false;
        return;
    }
    if (m_refusal_logged) return;
    m_refusal_logged = true;
    const std::string limit = std::to_string(connector_snapshot_max_bytes);
    log_warning(refusal->announced_bytes
                    ? "connector answer refused: " + std::to_string(*refusal->announced_bytes) +
                          " bytes, past the limit of " + limit + " bytes"
                    : "connector answer refused: more than the limit of " + limit + " bytes");
}

void SnapshotPoller::note_overflow(SnapshotOverflow overflow) {
    // A new limit met within a streak is told too; a snapshot within every limit ends the streak.
    if ((overflow & ~m_overflow_logged) != 0)
        log_warning("connector snapshot past its limits, the rest left out: " +
                    describe_snapshot_overflow(overflow, m_options.limits));
    // Replaced, not merged: after 0b11 and then 0b01 the mask is 0b01, so meeting 0b10 again logs
    // again. Failed fetches do not come here and leave the mask alone.
    m_overflow_logged = overflow;
}

void SnapshotPoller::complete_snapshot(ConnectorSnapshot& snapshot) {
    // The first version seen is only remembered; a later, different one starts the check. A
    // snapshot without a version keeps the remembered one, so the sequence 1.0, none, 1.1 still
    // counts as a change.
    if (snapshot.connector_version) {
        if (m_last_connector_version && *m_last_connector_version != *snapshot.connector_version &&
            m_options.ensure_daemon_logon_launch) {
            m_runtime.spawn_blocking("connector daemon log-on check", m_options.ensure_daemon_logon_launch);
        }
        m_last_connector_version = snapshot.connector_version;
    }
    // At most one attempt per poller: the flag is set even when no repair callback was given, and
    // it is never cleared.
    if (!m_repair_attempted && daemon_needs_repair(snapshot)) {
        m_repair_attempted = true;
        if (m_options.repair_daemon_logon_launch)
            m_runtime.spawn_blocking("connector daemon repair", m_options.repair_daemon_logon_launch);
    }
    // run_cycle compares this text to decide whether the stored snapshot may be re-published as
    // stale, so it replaces whatever the answer carried.
    snapshot.source = std::string(connector_source);
    snapshot.extra.erase(std::string(connector_failure_key));  // the poller's own mark, never the connector's
    if (snapshot.activity) {
        snapshot.activity->source = std::string(connector_source);
        normalize_connector_activity(*snapshot.activity);
    }
    snapshot.requires_connector_update =
        snapshot_needs_connector_update(snapshot.contract_version, snapshot.capabilities);
}

// Saturates, because a wrap to 0 in a long outage would allow stale re-publishing again.
void SnapshotPoller::count_failure() {
    if (m_failure_count < std::numeric_limits<std::uint32_t>::max()) ++m_failure_count;
}

void SnapshotPoller::publish(ConnectorSnapshot snapshot, const std::optional<BodyRefusal>& refusal) {
    if (refusal) {
        nlohmann::json failure = {{"reason", "answer_too_large"},
                                  {"answerBytes", nullptr},
                                  {"limitBytes", connector_snapshot_max_bytes}};
        if (refusal->announced_bytes) failure["answerBytes"] = *refusal->announced_bytes;
        snapshot.extra.insert_or_assign(std::string(connector_failure_key), std::move(failure));
    } else {
        // A re-published copy can still carry the mark of an earlier cycle, so it is removed when
        // this cycle had no refusal.
        snapshot.extra.erase(std::string(connector_failure_key));
    }
    std::string payload;
    // Must come before the move into the store below. Storing before emitting lets a listener that
    // reads the latest snapshot on the event find this one.
    write_connector_snapshot(snapshot, payload);
    m_latest.set(std::move(snapshot));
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
    Fetched fetched = co_await fetch_snapshot();
    note_refusal(fetched.refusal);
    Outcome result = std::move(fetched.outcome);
    if (result) {
        note_overflow(fetched.overflow);
        complete_snapshot(*result);
    } else {
        const std::string connector_error = std::move(result.error());
        const auto previous = m_latest.get();
        // Only a stored connector snapshot is held over. With a limit of 3, the first and second
        // failures re-publish it and the third goes on to the scan within the same cycle.
        if (previous && previous->source == connector_source) {
            count_failure();
            if (m_failure_count < failure_limit) {
                stale_mode = true;
                result = std::unexpected("connector unavailable (" + connector_error + ")");
            }
        }
        if (!stale_mode) {
            // The outer result tells whether the blocking task finished, the inner one whether the
            // scan worked, hence two different error texts.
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
    publish_result(std::move(result), stale_mode, fetched.refusal);
}
#pragma GCC diagnostic pop

// Publishes exactly one snapshot: the result, a stale copy of the previous one, or the error
// snapshot.
void SnapshotPoller::publish_result(Outcome result, bool stale_mode, const std::optional<BodyRefusal>& refusal) {
    if (result) {
        // A successful process scan resets the count too, not only a connector answer.
        m_failure_count = 0;
        publish(std::move(*result), refusal);
        return;
    }
    auto previous = m_latest.get();
    bool republish = false;
    if (stale_mode) {
        republish = previous.has_value();
    } else {
        // Here both the connector and the scan failed. The stored snapshot is re-published
        // whatever its source while the count stays below the limit; from then on the error
        // snapshot goes out until some result succeeds.
        count_failure();
        republish = previous.has_value() && m_failure_count < failure_limit;
    }
    if (republish) {
        previous->extra["stale"] = true;
        publish(std::move(*previous), refusal);
    } else {
        publish(process_scan_snapshot(std::move(result.error())), refusal);
    }
}

asio::awaitable<void> snapshot_poller(Runtime& runtime, EventSink& events,
                                      Guarded<std::optional<ConnectorSnapshot>>& latest, SnapshotPollerOptions options) {
    // The poller lives in this coroutine's frame, which keeps the pointer captured by run()'s
    // cycle valid while run() is awaited. The three referenced objects must outlive the task.
    SnapshotPoller poller(runtime, events, latest, std::move(options));
    co_await poller.run();
}

}  // namespace norvel
