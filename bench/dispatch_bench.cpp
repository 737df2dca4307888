// Page-command dispatch of get_snapshot with the large fixture stored as the latest snapshot:
// matching, the state handle, the copy under the lock, the JSON text and the reply. Prints
// figures only.

#include "large_snapshot.hpp"

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/router.hpp"
#include "assembly/assembly.hpp"
#include "common/json.hpp"
#include "common/runtime.hpp"
#include "platform/fake/fake_services.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/fake/fake_tray.hpp"
#include "shell/app_context.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The application on the recording fakes, with the snapshot stored.
struct Bench {
    norvel::FakeShell shell;
    norvel::FakeTray tray;
    norvel::FakeNotifier notifier;
    norvel::FakeAppearanceSource appearance;
    norvel::FakeUrlOpener url_opener;
    norvel::FakeCredentialStore credentials;
    norvel::FakeFileDialog file_dialog;
    norvel::Runtime runtime{1, 1};
    norvel::App app{{shell, tray, notifier, appearance, url_opener, credentials, file_dialog}, runtime};
    norvel::CommandTable table = norvel::build_command_table();

    Bench() {
        auto state = norvel::build_initial_shared_state();
        state.latest_snapshot->set(norvel::bench::large_snapshot());
        app.register_state(state);
    }
};

void dispatch_get_snapshot(benchmark::State& state) {
    Bench bench;
    std::size_t reply_bytes = 0;
    for (auto _ : state) {
        norvel::Reply reply([&](bool, std::string value) { reply_bytes = value.size(); });
        const bool known = norvel::dispatch_ipc_command(
            bench.app, bench.table, norvel::Invocation{"get_snapshot", nlohmann::json::object(), "main", reply});
        benchmark::DoNotOptimize(known);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply_bytes));
    state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
}
BENCHMARK(dispatch_get_snapshot);

// The same through the bridge's entry: the page's request, the name check and the not-found path.
void route_get_snapshot(benchmark::State& state) {
    Bench bench;
    const norvel::CommandRouter router(norvel::build_command_table(), norvel::build_permission_table());
    std::size_t reply_bytes = 0;
    for (auto _ : state) {
        norvel::Reply reply([&](bool, std::string value) { reply_bytes = value.size(); });
        router.handle(bench.app, norvel::InvokeRequest{"main", 1, "get_snapshot", nlohmann::json::object()}, reply);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply_bytes));
}
BENCHMARK(route_get_snapshot);

// An empty state: the fixed cost of one synchronous command.
void dispatch_get_snapshot_empty(benchmark::State& state) {
    Bench bench;
    bench.app.state()->latest_snapshot->set(std::nullopt);
    for (auto _ : state) {
        norvel::Reply reply([](bool, std::string value) { benchmark::DoNotOptimize(value); });
        norvel::dispatch_ipc_command(bench.app, bench.table,
                                     norvel::Invocation{"get_snapshot", nlohmann::json::object(), "main", reply});
    }
}
BENCHMARK(dispatch_get_snapshot_empty);

}  // namespace
