// One full poll cycle of the snapshot poller against a fake connector on the loopback address
// serving the large fixture (78 KB): request, JSON parse, decode, completion, store and the
// written "snapshot-updated" payload. Prints figures only: time, and the allocations of the
// program's side (the fake connector's server threads are left out of the count).

#include "allocation_counter.hpp"
#include "large_snapshot.hpp"
#include "common/guarded.hpp"
#include "common/runtime.hpp"
#include "platform/event_sink.hpp"
#include "usage/poller.hpp"

#include "support/fake_connector.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <future>
#include <memory>
#include <string>

namespace {

// Keeps only the size of the last payload, so the sink costs next to nothing.
class CountingSink : public norvel::EventSink {
public:
    void emit(std::string_view, std::string payload_json) override { last_size = payload_json.size(); }
    std::atomic<std::size_t> last_size{0};
};

std::int64_t process_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void run_one_cycle(norvel::Runtime& runtime, norvel::SnapshotPoller& poller) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    asio::co_spawn(runtime.executor(), poller.run_cycle(), [done](std::exception_ptr error) {
        if (error) {
            done->set_exception(error);
        } else {
            done->set_value();
        }
    });
    finished.get();
}

void poll_cycle_large_snapshot(benchmark::State& state) {
    norvel::test::FakeConnector connector;
    connector.set_snapshot(norvel::bench::large_snapshot_text());
    // Runs on the server thread that answers: the peer's own allocations are not the cycle's.
    connector.set_body_filter("/v1/snapshot", [](const std::string& body) {
        norvel::bench::exclude_this_thread();
        return body;
    });
    CountingSink events;
    norvel::Guarded<std::optional<norvel::ConnectorSnapshot>> latest;
    norvel::Runtime runtime;
    norvel::SnapshotPollerOptions options;
    options.base_url = connector.base_url();
    options.process_scan = [] { return std::expected<norvel::ConnectorSnapshot, std::string>(std::unexpected("unused")); };
    norvel::SnapshotPoller poller(runtime, events, latest, std::move(options));

    run_one_cycle(runtime, poller);  // warm: connection open, contract loaded
    auto first = latest.get();
    if (!first || first->source != "connector") {
        state.SkipWithError("the fake connector's snapshot was not published");
        runtime.stop();
        return;
    }

    const auto before = norvel::bench::allocation_totals();
    const auto cpu_before = process_cpu_ns();
    for (auto _ : state) run_one_cycle(runtime, poller);
    norvel::bench::report_allocations(state, before);
    // The process's CPU time (every thread, the fake connector's included) per cycle: on a busy
    // machine the wall time says little.
    state.counters["process_cpu_us"] =
        static_cast<double>(process_cpu_ns() - cpu_before) / 1000.0 / static_cast<double>(state.iterations());

    state.counters["payload_bytes"] = static_cast<double>(events.last_size.load());
    state.SetItemsProcessed(state.iterations());
    runtime.stop();
}
BENCHMARK(poll_cycle_large_snapshot)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
