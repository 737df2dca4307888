/*
 * Runs whole poll cycles against a fake HTTP connector, with a scripted process scan and daemon
 * actions that only count their calls. When the connector fails, a cycle can publish the previous
 * snapshot again marked stale, fall back to the process scan, or end in an error snapshot if the
 * scan fails too. Which of these happens depends on the failure count and the last snapshot, so
 * the order of cycles within a test matters. Rig::cycle runs one cycle and returns the published
 * JSON; Rig::drain waits for the work cycles leave on the blocking pool.
 */
#include "usage/poller.hpp"

#include "common/log.hpp"
#include "usage/fallback_snapshot.hpp"

#include "support/fake_connector.hpp"
#include "support/recording_event_sink.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using test::FakeConnector;
using test::RecordingEventSink;
using nlohmann::json;

using ScanResult = std::expected<ConnectorSnapshot, std::string>;

// The runtime's pool size and the number of tasks that drain posts have to be the same, so both
// use this constant. With fewer tasks than threads, drain could return while one thread is still
// busy.
constexpr std::size_t blocking_threads = 2;

// A poller against a fake connector, with a scripted process scan and counted daemon actions.
struct Rig {
    FakeConnector connector;
    RecordingEventSink events;
    // Shared with the poller, which stores here what it publishes. Tests may clear it so that
    // there is nothing to publish again.
    Guarded<std::optional<ConnectorSnapshot>> latest;
    // Guards scan, which runtime threads call and the test thread replaces through set_scan.
    std::mutex scan_mutex;
    // Succeeds by default, with a snapshot built from no processes.
    std::function<ScanResult()> scan = [] { return ScanResult(build_scan_snapshot({})); };
    // The counters are atomic because runtime threads raise them while the test thread reads them.
    std::atomic<int> scans{0};
    std::atomic<int> ensures{0};
    std::atomic<int> repairs{0};
    // Declared after everything its tasks use and before the poller. Members are destroyed in
    // reverse order, so the poller would go first; the destructor therefore stops the runtime
    // before any member is gone.
    Runtime runtime{2, blocking_threads};
    std::unique_ptr<SnapshotPoller> poller;

    explicit Rig(std::chrono::milliseconds request_timeout = 10s, SnapshotLimits limits = {}) {
        SnapshotPollerOptions options;
        options.base_url = connector.base_url();
        options.request_timeout = request_timeout;
        options.limits = limits;
        options.process_scan = [this] {
            // Counted before the scripted scan runs, so a scan that returns an error or throws is
            // counted as well.
            ++scans;
            std::lock_guard lock(scan_mutex);
            return scan();
        };
        options.ensure_daemon_logon_launch = [this] { ++ensures; };
        options.repair_daemon_logon_launch = [this] { ++repairs; };
        poller = std::make_unique<SnapshotPoller>(runtime, events, latest, std::move(options));
    }

    // Joins the runtime before the poller and the counters go away.
    ~Rig() { runtime.stop(); }

    void set_scan(std::function<ScanResult()> next) {
        std::lock_guard lock(scan_mutex);
        scan = std::move(next);
    }

    // Runs one cycle to its end and returns what it published: exactly one "snapshot-updated",
    // whose payload is also the stored latest snapshot.
    json cycle() {
        // Earlier cycles of the same test have left events in the sink, so only the difference
        // shows what this cycle published.
        const auto before = events.count(snapshot_updated_event);
        // Held by shared pointer because the completion handler may still run after the wait below
        // has timed out and this function has thrown.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        asio::co_spawn(runtime.executor(), poller->run_cycle(), [done](std::exception_ptr error) {
            if (error) {
                // Hands an exception of the coroutine over to the test thread, where
                // finished.get() throws it again.
                done->set_exception(error);
            } else {
                done->set_value();
            }
        });
        // A hung cycle becomes an exception here instead of blocking the test run. The scale
        // factor stretches the limit.
        if (finished.wait_for(60s * test::test_time_scale()) != std::future_status::ready) throw std::runtime_error("poll cycle did not finish");
        finished.get();
        const auto all = events.events();
        EXPECT_EQ(events.count(snapshot_updated_event), before + 1);
        EXPECT_EQ(all.back().name, snapshot_updated_event);
        auto stored = latest.get();
        EXPECT_TRUE(stored.has_value());
        if (stored) {
            std::string written;
            // The stored snapshot is written out again and compared as text with the event, so
            // state and event cannot differ even in the order of keys.
            write_connector_snapshot(*stored, written);
            EXPECT_EQ(written, all.back().payload);
        }
        return json::parse(all.back().payload);
    }

    // Waits until every piece of blocking work started so far has finished: once all pool threads
    // run one of these at the same time, everything queued before them is done.
    void drain() {
        // arrived counts the tasks that hold a pool thread, left those that have passed the
        // meeting point. The shared pointer below keeps the struct alive for tasks that outlast a
        // caller that timed out.
        struct Barrier {
            std::mutex mutex;
            std::condition_variable changed;
            std::size_t arrived = 0;
            std::size_t left = 0;
        };
        auto barrier = std::make_shared<Barrier>();
        for (std::size_t i = 0; i < blocking_threads; ++i) {
            // With two threads, the first task keeps one of them blocked, so the second can only
            // start on the other, and that one is free only after its earlier work has ended.
            asio::post(runtime.blocking_executor(), [barrier] {
                std::unique_lock lock(barrier->mutex);
                ++barrier->arrived;
                barrier->changed.notify_all();
                // The wait gives up the lock, which lets the other task in to raise arrived. The
                // time limit keeps a pool thread from being blocked for good if the other task
                // never starts.
                barrier->changed.wait_for(lock, 60s * test::test_time_scale(), [&] { return barrier->arrived >= blocking_threads; });
                ++barrier->left;
                barrier->changed.notify_all();
            });
        }
        std::unique_lock lock(barrier->mutex);
        // Waits for left rather than arrived, so both tasks are past their own wait when the
        // caller goes on.
        if (!barrier->changed.wait_for(lock, 60s * test::test_time_scale(), [&] { return barrier->left >= blocking_threads; })) {
            throw std::runtime_error("blocking pool did not drain");
        }
    }

    [[nodiscard]] std::string snapshot_url() const { return connector.base_url() + "/v1/snapshot"; }
};

std::string fixture(std::string_view name) { return test::read_text_file(test::fixture_path(name)); }

TEST(snapshot_poller, publishes_the_completed_connector_snapshot) {
    Rig rig;
    rig.connector.set_snapshot(fixture("connector-snapshot.json"));

    const json published = rig.cycle();

    EXPECT_EQ(published["source"], "connector");
    EXPECT_EQ(published["connectorVersion"], "26.47.2");
    EXPECT_EQ(published["requiresConnectorUpdate"], false) << "the fixture announces every required capability";
    EXPECT_EQ(published["activity"]["source"], "connector");
    // The score of 30.25 is past 22, the lower bound for sprinting.
    EXPECT_EQ(published["activity"]["motionStage"], "sprinting") << "18.25 + 4 x 3 runnable = 30.25";
    EXPECT_EQ(published["activity"]["scanSource"], "connector");
    for (const char* provider : {"codex", "claude", "gemini", "grok"}) EXPECT_TRUE(published["providers"].contains(provider));
    EXPECT_EQ(published["providerInstances"].size(), 3u);
    EXPECT_FALSE(published.contains("stale"));
    // A usable connector answer makes the scan unnecessary, so it must not have run at all.
    EXPECT_EQ(rig.scans, 0);
    EXPECT_EQ(rig.poller->failure_count(), 0u);
    EXPECT_EQ(rig.connector.request_count("/v1/snapshot"), 1u);
}

TEST(snapshot_poller, overwrites_source_and_update_flag_and_forgives_bad_parts) {
    Rig rig;
    // The connector names another source and denies needing an update, and the published snapshot
    // must carry the poller's own values for both. claude has a null where a quota object belongs,
    // which costs that one provider and not the whole snapshot.
    rig.connector.set_snapshot(R"({
        "schemaVersion": 4, "contractVersion": 1, "connectorVersion": "26.47.2",
        "capabilities": ["snapshot.metadata"],
        "source": "windows-process-scan", "requiresConnectorUpdate": false,
        "activity": null,
        "providers": {"codex": {"status": "ok"}, "claude": {"limits": {"quotas": [null]}}}
    })");

    const json published = rig.cycle();

    EXPECT_EQ(published["source"], "connector");
    EXPECT_EQ(published["requiresConnectorUpdate"], true) << "capabilities lack most required ids";
    EXPECT_TRUE(published["activity"].is_null());
    EXPECT_TRUE(published["providers"].contains("codex"));
    EXPECT_FALSE(published["providers"].contains("claude")) << "a provider that does not read is left out";
}

TEST(snapshot_poller, connector_away_goes_stale_then_scans_then_recovers) {
    Rig rig;
    rig.connector.set_snapshot(fixture("connector-snapshot.json"));
    // The reference the stale copies are compared with.
    const json fresh = rig.cycle();

    rig.connector.stop_listening();
    // While the last snapshot is the connector's, the first two failures in a row publish it again
    // and leave the scan alone.
    for (std::uint32_t failure = 1; failure <= 2; ++failure) {
        SCOPED_TRACE(failure);
        json stale = rig.cycle();
        EXPECT_EQ(stale["stale"], true);
        EXPECT_EQ(stale["source"], "connector");
        stale.erase("stale");
        EXPECT_EQ(stale, fresh) << "re-published unchanged apart from the flag";
        EXPECT_EQ(rig.poller->failure_count(), failure);
        EXPECT_EQ(rig.scans, 0);
    }

    // The third failure in a row goes to the scan, and its success sets the count back to 0.
    const json scanned = rig.cycle();
    EXPECT_EQ(scanned["source"], "process-scan");
    EXPECT_FALSE(scanned.contains("stale"));
    EXPECT_EQ(rig.scans, 1);
    EXPECT_EQ(rig.poller->failure_count(), 0u);

    // The count is 0 again, yet this cycle scans at once: only a last snapshot from the connector
    // puts the scan off.
    EXPECT_EQ(rig.cycle()["source"], "process-scan") << "the previous snapshot is no longer the connector's";
    EXPECT_EQ(rig.scans, 2);

    rig.connector.start_listening();
    const json back = rig.cycle();
    EXPECT_EQ(back["source"], "connector");
    EXPECT_FALSE(back.contains("stale"));
    EXPECT_EQ(rig.poller->failure_count(), 0u);
    EXPECT_EQ(rig.scans, 2);
}

TEST(snapshot_poller, connector_and_scan_failing_from_start_publish_the_error_snapshot) {
    Rig rig;
    rig.connector.stop_listening();
    rig.set_scan([] { return ScanResult(std::unexpected("process table unreadable")); });
    // Both causes end up in one text, the connector's first and the scan's second, each in
    // parentheses.
    const std::string expected = "connector unavailable (error sending request for url (" + rig.snapshot_url() +
                                 "): connection refused); process scan failed (process table unreadable)";

    for (std::uint32_t cycle = 1; cycle <= 4; ++cycle) {
        SCOPED_TRACE(cycle);
        const json published = rig.cycle();
        EXPECT_EQ(published["source"], "process-scan");
        EXPECT_EQ(published["requiresConnectorUpdate"], true);
        EXPECT_EQ(published["activity"]["status"], "error");
        EXPECT_EQ(published["activity"]["error"], expected);
        // Neither source ever answers, so nothing resets the count and it rises by one a cycle.
        EXPECT_EQ(rig.poller->failure_count(), cycle);
    }
    // With no connector snapshot to hold on to, the scan is tried in each of the four cycles.
    EXPECT_EQ(rig.scans, 4);
}

TEST(snapshot_poller, failing_scan_republishes_the_previous_snapshot_of_any_source) {
    Rig rig;
    rig.connector.stop_listening();
    // The default scan succeeds here, so the count starts from 0 when the scan begins to fail
    // below.
    const json scanned = rig.cycle();
    ASSERT_EQ(scanned["source"], "process-scan");

    rig.set_scan([] { return ScanResult(std::unexpected("scan broke")); });
    // A failing scan gets two stale cycles as well: counts 1 and 2 publish the scan's last
    // snapshot again, and the third failure gives the error snapshot.
    for (int failure = 1; failure <= 2; ++failure) {
        SCOPED_TRACE(failure);
        json stale = rig.cycle();
        EXPECT_EQ(stale["stale"], true);
        EXPECT_EQ(stale["source"], "process-scan");
        EXPECT_EQ(stale["activity"]["status"], "ok");
    }
    const json error = rig.cycle();
    EXPECT_EQ(error["activity"]["status"], "error");
    EXPECT_FALSE(error.contains("stale"));
}

TEST(snapshot_poller, scan_failing_after_connector_snapshot_ends_in_error_snapshot) {
    Rig rig;
    rig.connector.set_snapshot(fixture("connector-snapshot.json"));
    rig.cycle();
    // The connector now answers, but with a server error, which counts as a failure just like a
    // refused connection.
    rig.connector.fail_with_status(503);
    rig.set_scan([] { return ScanResult(std::unexpected("scan broke")); });

    EXPECT_EQ(rig.cycle()["stale"], true);
    EXPECT_EQ(rig.cycle()["stale"], true);
    EXPECT_EQ(rig.scans, 0);
    const json error = rig.cycle();
    EXPECT_EQ(rig.scans, 1);
    EXPECT_EQ(error["activity"]["error"], "connector unavailable (HTTP status server error (503 Service Unavailable) "
                                          "for url (" + rig.snapshot_url() + ")); process scan failed (scan broke)");
    // Three failing cycles leave a count of 4. The two stale cycles add one each, and the third
    // adds two, because the connector fails while its snapshot is still the last one and then the
    // scan fails as well.
    EXPECT_EQ(rig.poller->failure_count(), 4u);
}

TEST(snapshot_poller, a_scan_task_that_throws_is_reported) {
    Rig rig;
    rig.connector.stop_listening();
    // The return type has to be written out: a lambda that only throws would otherwise return void
    // and not fit std::function<ScanResult()>.
    rig.set_scan([]() -> ScanResult { throw std::runtime_error("scan crashed"); });

    const json published = rig.cycle();

    // A thrown exception gives a text of its own, without the connector's part that a returned
    // error has in front.
    EXPECT_EQ(published["activity"]["error"], "process scan task failed: scan crashed");
}

TEST(snapshot_poller, bad_replies_fail_the_cycle_with_their_text) {
    // One case is a 32 MiB answer, which on a busy machine can take longer than the usual time
    // limit to make up and send; a cycle that runs out of time fails with another text.
    Rig rig(60s);
    // The scan fails in each case, so the cycle ends in an error snapshot and the connector's
    // failure can be read from its text.
    rig.set_scan([] { return ScanResult(std::unexpected("down")); });
    const std::string url = rig.snapshot_url();
    // Each case puts the fake connector into one bad state. prefix_only is set where more text
    // follows after the given failure, so only the beginning is compared. The last case is one
    // byte over the limit, 33554433 against 33554432, and fails while the body is read, before any
    // decoding.
    struct Case {
        std::function<void(FakeConnector&)> setup;
        std::string failure;  // the connector's part of the error text
        bool prefix_only;
    } cases[] = {
        {[](FakeConnector& c) { c.fail_with_status(500); },
         "HTTP status server error (500 Internal Server Error) for url (" + url + ")", false},
        {[](FakeConnector& c) { c.fail_with_status(404); }, "HTTP status client error (404 Not Found) for url (" + url + ")",
         false},
        {[](FakeConnector& c) { c.json_array(); }, "snapshot is not a JSON object", false},
        {[](FakeConnector& c) { c.malformed(); }, "error decoding response body: ", true},
        {[](FakeConnector& c) { c.truncated(); },
         "error reading response body for url (" + url + "): connection closed before the whole body was received", false},
        {[](FakeConnector& c) { c.set_snapshot(""); }, "error decoding response body: ", true},
        {[](FakeConnector& c) { c.set_snapshot(R"({"generatedAt": 5})"); },
         "snapshot decode: invalid type: integer `5`, expected a string", false},
        {[](FakeConnector& c) { c.set_reply("/v1/snapshot", {302, "", "text/plain", {{"Location", "/v1/elsewhere"}}}); },
         "error decoding response body: ", true},
        {[](FakeConnector& c) { c.set_snapshot(std::string(connector_snapshot_max_bytes + 1, ' ')); },
         "error reading response body for url (" + url + "): response body larger than 33554432 bytes", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.failure);
        // Back to a good answer first, so that what the previous case set up does not carry over
        // into this one.
        rig.connector.set_snapshot(fixture("connector-snapshot.json"));
        rig.connector.serve();
        c.setup(rig.connector);
        rig.latest.set(std::nullopt);  // nothing to re-publish: the text reaches the error snapshot

        const json published = rig.cycle();

        const std::string text = published["activity"].value("error", "");
        // The closing parenthesis is left off because in the prefix cases further text stands
        // between c.failure and it.
        const std::string head = "connector unavailable (" + c.failure;
        if (c.prefix_only) {
            EXPECT_TRUE(text.starts_with(head)) << text;
        } else {
            EXPECT_EQ(text, head + "); process scan failed (down)");
        }
    }
    EXPECT_EQ(rig.connector.request_count("/v1/elsewhere"), 0u) << "redirects are never followed";
}

TEST(snapshot_poller, a_request_past_its_time_limit_fails_the_cycle) {
    // A short limit, so the hanging connector costs the test a fraction of a second instead of the
    // Rig's usual ten.
    Rig rig(300ms);
    rig.set_scan([] { return ScanResult(std::unexpected("down")); });
    rig.connector.hang();

    const json published = rig.cycle();

    EXPECT_EQ(published["activity"]["error"], "connector unavailable (error sending request for url (" + rig.snapshot_url() +
                                                  "): operation timed out); process scan failed (down)");
}

TEST(snapshot_poller, a_new_connector_version_starts_the_daemon_check) {
    Rig rig;
    // ensures is the running total after the step, not what the step adds. The steps share one Rig
    // because each version is compared with the one remembered from before; the snapshot without a
    // version leaves 1.0.0 remembered, so the step after it is no change.
    struct Step {
        const char* snapshot;
        int ensures;
        const char* why;
    } steps[] = {
        {R"({"connectorVersion": "1.0.0"})", 0, "the first version is only remembered"},
        {R"({})", 0, "no version changes nothing"},
        {R"({"connectorVersion": "1.0.0"})", 0, "same version"},
        {R"({"connectorVersion": "1.1.0"})", 1, "a new version"},
        {R"({"connectorVersion": "1.0.0"})", 2, "going back is a change too"},
        {R"({"connectorVersion": "1.0.0"})", 2, "same again"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.why);
        rig.connector.set_snapshot(step.snapshot);
        rig.cycle();
        // The check is started on the blocking pool and may still be running when the cycle ends,
        // so the counter is only settled after draining.
        rig.drain();
        EXPECT_EQ(rig.ensures, step.ensures);
    }
    EXPECT_EQ(rig.repairs, 0);
}

TEST(snapshot_poller, daemon_repair_starts_at_most_once_per_run) {
    Rig rig;
    rig.connector.set_snapshot(R"({"daemon": {"platform": "windows", "persistent": true}})");
    rig.cycle();
    rig.cycle();
    rig.drain();
    // A daemon that is already persistent needs no repair, however many cycles report it.
    EXPECT_EQ(rig.repairs, 0);

    rig.connector.set_snapshot(R"({"daemon": {"platform": "windows", "persistent": false}})");
    // Ten cycles report the same non-persistent daemon, and still only one repair may start.
    for (int i = 0; i < 10; ++i) rig.cycle();
    rig.drain();
    EXPECT_EQ(rig.repairs, 1);
    EXPECT_EQ(rig.ensures, 0);
}

// Counts log lines that contain the text; a line that holds it twice still counts once.
std::size_t lines_with(const LogCapture& log, std::string_view text) {
    std::size_t count = 0;
    for (const auto& line : log.lines()) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

TEST(snapshot_poller, a_refused_answer_is_named_once_per_streak) {
    // Declared before the Rig so that it is destroyed after it, when no runtime thread is left to
    // write a log line.
    LogCapture log;
    // The fake connector makes up a 32 MiB answer for each request, which on a busy machine can
    // take longer than the usual time limit; a cycle that runs out of time is no refusal.
    Rig rig(60s);
    // One byte over the limit is the smallest answer that is refused: 33554432 + 1 = 33554433, the
    // number the log line must show.
    const std::string oversized(connector_snapshot_max_bytes + 1, ' ');
    const json failure = {{"reason", "answer_too_large"}, {"answerBytes", connector_snapshot_max_bytes + 1},
                          {"limitBytes", connector_snapshot_max_bytes}};
    const std::string refused_line = "warning: connector answer refused: 33554433 bytes, past the limit of 33554432 bytes";
    // The connector's own use of the key is not the poller's mark.
    rig.connector.set_snapshot(R"({"connectorVersion":"1.0","connectorFailure":{"reason":"answer_too_large"}})");
    EXPECT_FALSE(rig.cycle().contains("connectorFailure"));

    rig.connector.set_snapshot(oversized);
    const json first = rig.cycle();   // the last connector snapshot again, marked stale
    const json second = rig.cycle();
    const json third = rig.cycle();   // the process scan's
    EXPECT_EQ(first["stale"], true);
    EXPECT_EQ(first["source"], "connector");
    EXPECT_EQ(third["source"], "process-scan");
    // The mark belongs to the refusal and not to the source, so the scan's snapshot in the third
    // cycle carries it like the two stale ones.
    for (const json* published : {&first, &second, &third}) EXPECT_EQ((*published)["connectorFailure"], failure);
    EXPECT_EQ(lines_with(log, refused_line), 1u) << "one line for the streak, not one a cycle";

    // An accepted answer ends the streak and clears the mark, so the next refusal is logged again.
    rig.connector.set_snapshot(R"({"connectorVersion":"1.0"})");
    EXPECT_FALSE(rig.cycle().contains("connectorFailure"));
    rig.connector.set_snapshot(oversized);
    EXPECT_EQ(rig.cycle()["connectorFailure"], failure);
    EXPECT_EQ(lines_with(log, refused_line), 2u) << "a new streak is named again";

    rig.connector.stop_listening();
    // The last stored snapshot still carries the mark from the cycle before. Publishing it again
    // after a plain connection failure has to drop the mark.
    EXPECT_FALSE(rig.cycle().contains("connectorFailure")) << "another failure is not a refusal";
}

TEST(snapshot_poller, a_snapshot_past_its_limits_is_logged_once_per_streak) {
    LogCapture log;
    SnapshotLimits limits;
    // Lowered to 2 so that a snapshot with three providers is already past it.
    limits.providers = 2;
    Rig rig(10s, limits);
    const std::string line = "warning: connector snapshot past its limits, the rest left out: 2 providers";
    rig.connector.set_snapshot(R"({"providers":{"a":{},"b":{},"c":{}}})");
    for (int i = 0; i < 3; ++i) {
        const json published = rig.cycle();
        // Too many providers do not fail the snapshot: a and b stay, c is left out, and the cycle
        // still counts as a connector answer.
        EXPECT_EQ(published["providers"].size(), 2u);
        EXPECT_TRUE(published["providers"].contains("a") && published["providers"].contains("b"));
    }
    EXPECT_EQ(lines_with(log, line), 1u);

    rig.connector.set_snapshot(R"({"providers":{"a":{}}})");
    rig.cycle();
    rig.connector.set_snapshot(R"({"providers":{"a":{},"b":{},"c":{}}})");
    rig.cycle();
    EXPECT_EQ(lines_with(log, line), 2u) << "a snapshot within the limits ends the streak";
}

TEST(snapshot_poller, run_polls_at_once_and_keeps_polling) {
    FakeConnector connector;
    RecordingEventSink events;
    Guarded<std::optional<ConnectorSnapshot>> latest;
    connector.set_snapshot(fixture("connector-snapshot.json"));
    // Built by hand instead of through Rig, because this test starts the endless polling coroutine
    // and not single cycles. The runtime comes after the state it uses, so it is destroyed before
    // it.
    Runtime runtime;
    SnapshotPollerOptions options;
    options.base_url = connector.base_url();
    options.period = 10ms;
    // Should the connector ever fail here, this error would lead to a snapshot from another
    // source, and the last loop would notice.
    options.process_scan = [] { return ScanResult(std::unexpected("unused")); };
    runtime.spawn("snapshot poller", snapshot_poller(runtime, events, latest, std::move(options)));

    // The first event can come from the poll made at once; the other two need the loop to go round
    // again.
    ASSERT_TRUE(events.wait_for(snapshot_updated_event, 3));
    // Stopped before the payloads are read, so that no further event arrives during the loop.
    runtime.stop();
    for (const auto& payload : events.payloads(snapshot_updated_event)) EXPECT_EQ(payload["source"], "connector");
}

}  // namespace
}  // namespace norvel
