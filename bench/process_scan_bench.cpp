// Classifying a machine's process table: 1,000 processes with realistic command lines, a few
// of them agent CLIs, as the fallback scan sees them on each poll while the connector is away.

#include "usage/process_scan.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using norvel::ProcessSample;

// Builds one synthetic process. CPU and memory follow from the pid alone, so the table is the same
// on every run and figures stay comparable.
ProcessSample make_sample(std::uint32_t pid, std::optional<std::string> path, std::vector<std::string> args,
                          std::string name) {
    ProcessSample sample;
    sample.pid = pid;
    sample.parent_pid = 1;
    sample.exe_path = std::move(path);
    sample.args = std::move(args);
    sample.name = std::move(name);
    // Ranges from 0 to 24 in steps of 1.5: pid 1000 leaves remainder 14 and gets 21.0, pid 1003
    // leaves 0 and gets 0.0.
    sample.cpu_percent = (pid % 17) * 1.5;
    // Between 1 and 300 MiB: pid 1000 leaves remainder 100 and gets 101 MiB.
    sample.memory_bytes = 1'048'576ull * (pid % 300 + 1);
    return sample;
}

// Repeats a pattern of 20 slots until `count` rows exist: slots 0 to 9 each have their own kind of
// process and slots 10 to 19 share one. With 1,000 rows that is 50 rounds, so 50 rows of each
// special kind and 500 of the default, with pids 1000 to 1999. A count that is not a multiple of
// 20 cuts the last round short.
std::vector<ProcessSample> machine_table(std::size_t count) {
    std::vector<ProcessSample> table;
    table.reserve(count);
    // The loop ends on the table's size, not on `i`, so every case has to push a row; one row per
    // case keeps pids consecutive and the mix in proportion.
    for (std::uint32_t i = 0; table.size() < count; ++i) {
        const std::uint32_t pid = 1000 + i;
        switch (i % 20) {
            // The executable and the name say just "node"; what tells this row apart is the script
            // path in its arguments.
            case 0:
                table.push_back(make_sample(pid, "/usr/bin/node",
                                            {"node", "/home/dev/.npm-global/lib/node_modules/@openai/codex/bin/codex.js",
                                             "--full-auto"},
                                            "node"));
                break;
            // Here the file name of the executable is a version number, so the tool's name has to
            // come from a parent folder, the first argument or the process name.
            case 1:
                table.push_back(make_sample(pid, "/home/dev/.local/share/claude/versions/2.0.14",
                                            {"claude", "--resume", "--model", "sonnet"}, "claude"));
                break;
            case 2:
                table.push_back(make_sample(pid, "/opt/google/chrome/chrome",
                                            {"/opt/google/chrome/chrome", "--type=renderer", "--crashpad-handler-pid=2211",
                                             "--enable-crash-reporter=,", "--lang=en-US", "--num-raster-threads=4",
                                             "--enable-main-frame-before-activation", "--renderer-client-id=" +
                                                                                          std::to_string(pid),
                                             "--shared-files=v8_context_snapshot_data:100"},
                                            "chrome"));
                break;
            case 3:
                // A row with neither path nor arguments, which leaves the name as the sole text to
                // go by. As `i` is 3, 23, 43 and so on, `i % 8` alternates between 3 and 7.
                table.push_back(make_sample(pid, std::nullopt, {}, "kworker/" + std::to_string(i % 8) + ":1-events"));
                break;
            case 4:
                table.push_back(make_sample(pid, "/usr/bin/python3.11",
                                            {"/usr/bin/python3", "-m", "uvicorn", "app.main:app", "--reload", "--port",
                                             "8000"},
                                            "python3"));
                break;
            case 5:
                // The executable is the editor's own, and "copilot" appears solely within the
                // extension path in the last argument.
                table.push_back(make_sample(pid, "/usr/share/code/code",
                                            {"/usr/share/code/code", "--type=utility", "--utility-sub-type=node.mojom.NodeService",
                                             "--lang=en-US", "--service-sandbox-type=none",
                                             "/home/dev/.vscode/extensions/github.copilot-chat-0.22.0/dist/extension.js"},
                                            "code"));
                break;
            case 6:
                table.push_back(make_sample(pid, "/usr/bin/bash", {"-bash"}, "bash"));
                break;
            case 7:
                table.push_back(make_sample(pid, "/usr/lib/systemd/systemd-journald", {"/lib/systemd/systemd-journald"},
                                            "systemd-journal"));
                break;
            case 8:
                // Same executable and name as slot 0, with a different script, so the two can be
                // told apart by their arguments alone.
                table.push_back(make_sample(pid, "/usr/bin/node",
                                            {"node", "/home/dev/project/node_modules/.bin/vite", "--host", "127.0.0.1"},
                                            "node"));
                break;
            case 9:
                table.push_back(make_sample(pid, "/usr/bin/dockerd",
                                            {"/usr/bin/dockerd", "-H", "fd://", "--containerd=/run/containerd/containerd.sock"},
                                            "dockerd"));
                break;
            // Slots 10 to 19, half of the table. The pid in the last argument makes each of these
            // command lines distinct.
            default:
                table.push_back(make_sample(pid, "/usr/libexec/gnome-session-binary",
                                            {"/usr/libexec/gnome-session-binary", "--systemd-service", "--session=gnome",
                                             "--instance-id=" + std::to_string(pid)},
                                            "gnome-session-b"));
                break;
        }
    }
    return table;
}

// The table is built before the loop, so the time covers the 1,000 agent_process_record calls of
// each pass and not the making of the samples.
void classify_1000_processes(benchmark::State& state) {
    const auto table = machine_table(1000);
    std::size_t matched = 0;
    for (auto _ : state) {
        // Reset on each pass, so `agent_processes` reports the matches in one table rather than a
        // sum that grows with the iteration count.
        matched = 0;
        for (const auto& sample : table) {
            auto record = norvel::agent_process_record(sample, 8.0);
            if (record) ++matched;
            benchmark::DoNotOptimize(record);
        }
    }
    // Counts samples, not passes, so the reported rate is processes per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * table.size()));
    state.counters["agent_processes"] = static_cast<double>(matched);
}
BENCHMARK(classify_1000_processes);

void classify_haystack_without_match(benchmark::State& state) {
    // Handed straight to classify_agent_process, with no ProcessSample involved, so this times the
    // text matching apart from the rest. The text is already in lower case and each doubled
    // backslash is one character in the string.
    const std::string haystack =
        "\\opt\\google\\chrome\\chrome \\opt\\google\\chrome\\chrome --type=renderer --crashpad-handler-pid=2211 "
        "--enable-crash-reporter=, --lang=en-us --num-raster-threads=4 chrome";
    for (auto _ : state) benchmark::DoNotOptimize(norvel::classify_agent_process(haystack));
}
BENCHMARK(classify_haystack_without_match);

}  // namespace
