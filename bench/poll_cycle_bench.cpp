// One full poll cycle of the snapshot poller against a fake connector on the loopback address
// serving the large fixture (78 KB): request, JSON parse, decode, completion, store and the
// written "snapshot-updated" payload. Prints figures only.

#include "common/guarded.hpp"
#include "common/runtime.hpp"
#include "platform/event_sink.hpp"
#include "usage/poller.hpp"

#include "support/fake_connector.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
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
    connector.set_snapshot(norvel::test::read_text_file(std::string(NORVEL_SOURCE_DIR) + "/tests/fixtures/snapshot-large.json"));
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

    for (auto _ : state) run_one_cycle(runtime, poller);

    state.counters["payload_bytes"] = static_cast<double>(events.last_size.load());
    state.SetItemsProcessed(state.iterations());
    runtime.stop();
}
BENCHMARK(poll_cycle_large_snapshot)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
