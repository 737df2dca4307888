// What a page message over the bridge's size cap costs the program's main thread when it is sent
// straight to the relay, past the page's own check (as a page script that dispatches the bridge's
// event itself can). A page on the Linux backend builds the message first, then calls "start",
// dispatches it and calls "done"; the figure is the main thread's CPU time from the start to the
// done call (manual time: the refusal, its reply and the two small calls), and `stall_ms` the
// longest the main loop went without running a 1 ms timer meanwhile. `normal:1` is a small message
// that is answered, for comparison. Needs an X display (GTK): run it under xvfb-run.

#include "platform/linux/linux_shell.hpp"

#include <benchmark/benchmark.h>
#include <glib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace {

using namespace std::chrono_literals;

double main_thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

const char* const page = R"(<!doctype html><meta charset="utf-8"><script type="module" src="/bench.js"></script>)";

// The page: on "go" it builds the message, then times it between "start" and "done".
const char* const script = R"JS(
const bridge = window.__NORVEL__;
let next = 1e9;
await bridge.event.listen('go', async (e) => {
  const { bytes, normal } = e.payload;
  const id = next++;
  const text = JSON.stringify({ id, cmd: 'echo', args: { text: 'x'.repeat(bytes) } });
  await bridge.core.invoke('start');
  if (normal) {
    await bridge.core.invoke('echo', { text: 'x'.repeat(bytes) });
  } else {
    document.dispatchEvent(new CustomEvent('norvel:ipc', { detail: text }));
  }
  await bridge.core.invoke('done');
});
await bridge.core.invoke('ready');
)JS";

struct Page {
    std::unique_ptr<norvel::LinuxShell> shell;
    std::filesystem::path folder;
    bool ready = false;
    bool done = false;
    double started_cpu = 0.0;
    double spent_cpu = 0.0;
    // The main loop's heartbeat.
    std::chrono::steady_clock::time_point last_beat;
    std::chrono::steady_clock::duration longest_gap{};
    bool timing = false;

    ~Page() {
        shell.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Page* open_page(std::string& error) {
    static std::unique_ptr<Page> opened;
    if (opened) return opened.get();
    auto made = std::make_unique<Page>();
    char folder[] = "/tmp/norvel-bridge-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        error = "cannot make a temporary folder";
        return nullptr;
    }
    made->folder = folder;
    auto shell = norvel::LinuxShell::create({(made->folder / "data").string(), (made->folder / "cache").string(), nullptr});
    if (!shell) {
        error = "needs an X display (run under xvfb-run): " + shell.error();
        return nullptr;
    }
    made->shell = std::move(*shell);
    Page* p = made.get();
    p->shell->set_asset_handler([](const norvel::AssetRequest& request) {
        if (request.path == "/bench.html") return norvel::AssetResponse{200, "text/html", {}, page};
        if (request.path == "/bench.js") return norvel::AssetResponse{200, "text/javascript", {}, script};
        return norvel::AssetResponse{404, "text/plain", {}, "not found"};
    });
    p->shell->set_invoke_handler([p](norvel::InvokeRequest request, norvel::Reply reply) {
        if (request.cmd == "ready") {
            p->ready = true;
        } else if (request.cmd == "start") {
            p->started_cpu = main_thread_cpu_seconds();
            p->last_beat = std::chrono::steady_clock::now();
            p->longest_gap = {};
            p->timing = true;
        } else if (request.cmd == "done") {
            p->spent_cpu = main_thread_cpu_seconds() - p->started_cpu;
            p->timing = false;
            p->done = true;
        }
        reply.ok("null");
    });
    g_timeout_add(1, [](gpointer data) -> gboolean {
        auto* beat = static_cast<Page*>(data);
        const auto now = std::chrono::steady_clock::now();
        if (beat->timing) beat->longest_gap = std::max(beat->longest_gap, now - beat->last_beat);
        beat->last_beat = now;
        return G_SOURCE_CONTINUE;
    }, p);
    norvel::WindowOptions options;
    options.label = "main";
    options.page = "bench.html";
    options.title = "bridge bench";
    options.size = {200, 100};
    if (!p->shell->create_window(options) || !p->shell->show("main")) {
        error = "cannot open the window";
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!p->ready && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    if (!p->ready) {
        error = "the page did not load";
        return nullptr;
    }
    opened = std::move(made);
    return opened.get();
}

void bridge_message_refused(benchmark::State& state) {
    std::string error;
    Page* p = open_page(error);
    if (!p) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const bool normal = state.range(1) != 0;
    double longest_ms = 0.0;
    for (auto _ : state) {
        p->done = false;
        p->shell->emit("go", "{\"bytes\":" + std::to_string(bytes) + ",\"normal\":" + (normal ? "true" : "false") + "}");
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!p->done && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
        if (!p->done) {
            state.SkipWithError("the page did not finish");
            break;
        }
        state.SetIterationTime(p->spent_cpu);
        longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(p->longest_gap).count());
    }
    state.counters["stall_ms"] = longest_ms;
}

constexpr std::int64_t mib = 1024 * 1024;
BENCHMARK(bridge_message_refused)
    ->ArgNames({"bytes", "normal"})
    ->Args({1024, 1})
    ->Args({4 * mib + 1, 0})
    ->Args({8'000'000, 0})
    ->Args({30'000'000, 0})
    ->Args({100'000'000, 0})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
