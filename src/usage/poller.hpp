#pragma once

// The live feed: every two seconds the connector's snapshot is fetched, completed, stored as the
// latest snapshot and announced to every page as "snapshot-updated". When the connector cannot
// deliver, the last connector snapshot is re-published as stale for two more cycles; after that a
// process scan supplies the snapshot, and when that fails too an error snapshot carries the text.

#include "common/guarded.hpp"
#include "common/http.hpp"
#include "common/runtime.hpp"
#include "platform/event_sink.hpp"
#include "platform/program_events.hpp"
#include "usage/connector_client.hpp"
#include "usage/snapshot.hpp"
#include "usage/snapshot_limits.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

// The key the poller adds to what it publishes in a cycle whose connector answer it refused for
// its size: {"reason": "answer_too_large", "answerBytes": <announced length, or null>,
// "limitBytes": <the cap>}. The pages show the connector as failing rather than absent.
inline constexpr std::string_view connector_failure_key = "connectorFailure";

struct SnapshotPollerOptions {
    // The connector's base URL; the poller requests <base_url>/v1/snapshot.
    std::string base_url = std::string(default_connector_base_url);
    // Total time of one snapshot request.
    std::chrono::milliseconds request_timeout{8'000};
    // Pause after each cycle.
    std::chrono::milliseconds period{2'000};
    // How much of one snapshot is taken in; the rest is left out with one logged warning.
    SnapshotLimits limits;
    // Blocking; run on the blocking pool and awaited. Empty: the machine's process_scan.
    std::function<std::expected<ConnectorSnapshot, std::string>()> process_scan;
    // Blocking; started on the blocking pool and never awaited. Empty: nothing is started.
    std::function<void()> ensure_daemon_logon_launch;
    std::function<void()> repair_daemon_logon_launch;
};

// The poller's state for one run. One task drives it; cycles never overlap.
class SnapshotPoller {
public:
    // A failure count below this value still allows a stale re-publish.
    static constexpr std::uint32_t failure_limit = 3;

    // Builds the HTTP client at once; a client that cannot be built makes run() and run_cycle()
    // fail with "http client: ...".
    SnapshotPoller(Runtime& runtime, EventSink& events, Guarded<std::optional<ConnectorSnapshot>>& latest,
                   SnapshotPollerOptions options = {});

    // From a task. One cycle: fetch (or fall back), then store and emit exactly one snapshot.
    // Throws std::runtime_error("http client: ...") only when the client could not be built.
    asio::awaitable<void> run_cycle();

    // From a task. Cycles forever, the period apart; the first one at once. Ends only by
    // throwing the client error above, or when the runtime stops.
    asio::awaitable<void> run();

    // Failed cycles since the last fresh snapshot (saturating).
    [[nodiscard]] std::uint32_t failure_count() const { return m_failure_count; }

private:
    using Outcome = std::expected<ConnectorSnapshot, std::string>;

    // One request's outcome, with what the poller logs and marks about it.
    struct Fetched {
        Outcome outcome;
        // Set when the connector's answer was refused for its size.
        std::optional<BodyRefusal> refusal;
        // The limits the snapshot went past.
        SnapshotOverflow overflow = 0;
    };

    asio::awaitable<Fetched> fetch_snapshot();
    void complete_snapshot(ConnectorSnapshot& snapshot);
    void publish(ConnectorSnapshot snapshot, const std::optional<BodyRefusal>& refusal);
    void count_failure();
    void publish_result(Outcome result, bool stale_mode, const std::optional<BodyRefusal>& refusal);
    void note_refusal(const std::optional<BodyRefusal>& refusal);
    void note_overflow(SnapshotOverflow overflow);

    Runtime& m_runtime;
    EventSink& m_events;
    Guarded<std::optional<ConnectorSnapshot>>& m_latest;
    SnapshotPollerOptions m_options;
    std::string m_snapshot_url;
    // Shared with the blocking task that uses it, so a request in flight never outlives it.
    std::shared_ptr<HttpClient> m_client;
    std::string m_client_error;
    std::uint32_t m_failure_count = 0;
    std::optional<std::string> m_last_connector_version;
    bool m_repair_attempted = false;
    // What was logged of the current streak of refused answers and of snapshots past their
    // limits, so a flood leaves one line, not one every cycle.
    bool m_refusal_logged = false;
    SnapshotOverflow m_overflow_logged = 0;
};

// The live feed task: builds a SnapshotPoller and runs it. Never returns; throws
// std::runtime_error("http client: ...") at once when the HTTP client cannot be built.
asio::awaitable<void> snapshot_poller(Runtime& runtime, EventSink& events,
                                      Guarded<std::optional<ConnectorSnapshot>>& latest,
                                      SnapshotPollerOptions options = {});

}  // namespace norvel
