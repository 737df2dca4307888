// Snapshot read and write over the large fixture (8 providers, 60 processes, 200 quotas,
// 16 instances). Prints figures only.

#include "allocation_counter.hpp"
#include "large_snapshot.hpp"
#include "common/json.hpp"
#include "usage/snapshot.hpp"
#include "usage/snapshot_decode.hpp"
#include "usage/snapshot_stream.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void snapshot_parse_json(benchmark::State& state) {
    const std::string& text = norvel::bench::large_snapshot_text();
    const auto before = norvel::bench::allocation_totals();
    for (auto _ : state) {
        auto value = norvel::parse_json(text);
        benchmark::DoNotOptimize(value);
    }
    norvel::bench::report_allocations(state, before);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(snapshot_parse_json);

void snapshot_parse_and_read(benchmark::State& state) {
    const std::string& text = norvel::bench::large_snapshot_text();
    const auto before = norvel::bench::allocation_totals();
    for (auto _ : state) {
        auto snapshot = norvel::read_connector_snapshot(norvel::parse_json(text).value());
        benchmark::DoNotOptimize(snapshot);
    }
    norvel::bench::report_allocations(state, before);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(snapshot_parse_and_read);

// The poller's decode path: activity and providers read apart, then the activity normalised.
void snapshot_parse_and_decode(benchmark::State& state) {
    const std::string& text = norvel::bench::large_snapshot_text();
    const auto before = norvel::bench::allocation_totals();
    for (auto _ : state) {
        auto snapshot = norvel::parse_connector_snapshot(norvel::parse_json(text).value());
        if (snapshot && snapshot->activity) norvel::normalize_connector_activity(*snapshot->activity);
        benchmark::DoNotOptimize(snapshot);
    }
    norvel::bench::report_allocations(state, before);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(snapshot_parse_and_decode);

// The poller's decode path today: the body read straight into the records, then the activity
// normalised (the same result as the tree path above).
void snapshot_decode_body(benchmark::State& state) {
    const std::string& text = norvel::bench::large_snapshot_text();
    const auto before = norvel::bench::allocation_totals();
    for (auto _ : state) {
        auto snapshot = norvel::decode_snapshot_body(text);
        if (snapshot && snapshot->activity) norvel::normalize_connector_activity(*snapshot->activity);
        benchmark::DoNotOptimize(snapshot);
    }
    norvel::bench::report_allocations(state, before);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(snapshot_decode_body);

// Writing into a buffer that keeps its capacity, so the figure is the writer's own work.
void snapshot_write(benchmark::State& state) {
    const norvel::ConnectorSnapshot snapshot = norvel::bench::large_snapshot();
    std::string out;
    const auto before = norvel::bench::allocation_totals();
    for (auto _ : state) {
        out.clear();
        norvel::write_connector_snapshot(snapshot, out);
        benchmark::DoNotOptimize(out.data());
    }
    norvel::bench::report_allocations(state, before);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(snapshot_write);

// Writing into a new string each time, as one publish does (growth and allocation included).
void snapshot_write_fresh_buffer(benchmark::State& state) {
    const norvel::ConnectorSnapshot snapshot = norvel::bench::large_snapshot();
    std::size_t bytes = 0;
    const auto before = norvel::bench::allocation_totals();
    for (auto _ : state) {
        std::string out;
        norvel::write_connector_snapshot(snapshot, out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    norvel::bench::report_allocations(state, before);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(snapshot_write_fresh_buffer);

void snapshot_copy(benchmark::State& state) {
    const norvel::ConnectorSnapshot snapshot = norvel::bench::large_snapshot();
    const auto before = norvel::bench::allocation_totals();
    for (auto _ : state) {
        norvel::ConnectorSnapshot copy = snapshot;
        benchmark::DoNotOptimize(copy);
    }
    norvel::bench::report_allocations(state, before);
}
BENCHMARK(snapshot_copy);

}  // namespace
