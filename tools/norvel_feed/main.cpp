// norvel-feed: runs the snapshot poller without the desktop shell and prints what the pages
// would receive.

#include "app/settings.hpp"
#include "common/guarded.hpp"
#include "common/http.hpp"
#include "common/runtime.hpp"
#include "common/stop_signals.hpp"
#include "platform/event_sink.hpp"
#include "usage/poller.hpp"
#include "usage/system_metrics.hpp"

#include <asio/co_spawn.hpp>

#include <atomic>
#include <csignal>
#include <signal.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view usage_text = R"(Usage: norvel-feed [--metrics]

Polls the connector every two seconds and prints each "snapshot-updated" payload as one JSON
line on stdout, until interrupted. The connector is NORVEL_CONNECTOR_URL when set, else
http://127.0.0.1:8765.

Options:
  --metrics   also run the system-metrics and GPU loops; every line is then
              {"event":"<name>","payload":<payload>}
  --help      show this text
)";

// Prints events as JSON lines; several loops emit at once.
class PrintingEventSink : public norvel::EventSink {
public:
    explicit PrintingEventSink(bool with_names) : m_with_names(with_names) {}

    // The payload is spliced in unparsed, so it has to be valid JSON without line breaks for the
    // output to stay one line per event. Only the name is escaped, through dump(): with names on,
    // event "a" with payload {} prints {"event":"a","payload":{}}.
    void emit(std::string_view event, std::string payload_json) override {
        std::string line;
        if (m_with_names) {
            line = "{\"event\":" + nlohmann::json(std::string(event)).dump() + ",\"payload\":" + payload_json + "}\n";
        } else {
            line = std::move(payload_json) + "\n";
        }
        // The line is built before the lock and written whole, newline included, under it, so
        // lines from different loops cannot mix. The flush hands each line over at once even when
        // stdout is a pipe.
        std::lock_guard lock(m_mutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }

private:
    bool m_with_names;
    std::mutex m_mutex;
};

}  // namespace

// Exit codes are 0 for help or a normal stop, 1 when the poller failed and 2 for an unknown
// option. Arguments are taken in order and the first decisive one wins: "--metrics --help" prints
// the help, while "--bad --help" returns 2.
int main(int argc, char** argv) {
    bool metrics = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::cout << usage_text;
            return 0;
        }
        if (argument == "--metrics") {
            metrics = true;
            continue;
        }
        std::cerr << "norvel-feed: unknown option: " << argument << "\n\n" << usage_text;
        return 2;
    }

    // Before the runtime's threads start, so that only this thread takes the signals.
    const norvel::StopSignals stop_signals;

    // These objects are handed to the loops and declared before the runtime, so they are destroyed
    // after it.
    PrintingEventSink events(metrics);
    norvel::Guarded<std::optional<norvel::ConnectorSnapshot>> latest_snapshot;
    norvel::Guarded<std::optional<norvel::SystemMetrics>> latest_metrics;
    norvel::Guarded<std::optional<double>> gpu_sample;
    std::atomic<bool> failed{false};
    norvel::Runtime runtime;

    norvel::SnapshotPollerOptions options;
    options.base_url = norvel::read_settings([](std::string_view name) -> std::optional<std::string> {
                           // getenv() needs a terminated string, which a string_view does not
                           // promise, hence the copy. A variable set to nothing yields an empty
                           // string, not nullopt.
                           const char* value = std::getenv(std::string(name).c_str());
                           return value ? std::optional<std::string>(value) : std::nullopt;
                       }).connector_url;
    // The URL may carry a user and password; they stay out of the terminal and its logs.
    std::cerr << "norvel-feed: polling " << norvel::url_for_display(options.base_url) << "\n";
    asio::co_spawn(runtime.executor(), norvel::snapshot_poller(runtime, events, latest_snapshot, std::move(options)),
                   [&failed](std::exception_ptr error) {
                       if (!error) return;
                       std::cerr << "norvel-feed: " << norvel::describe_exception(error) << "\n";
                       // Set before the signal is sent, so the main thread finds it true once
                       // wait() returns.
                       failed = true;
                       kill(getpid(), SIGTERM);  // process-directed, so the main thread's wait sees it
                   });
    if (metrics) {
        runtime.spawn("GPU sampler", norvel::gpu_sampler_loop(runtime, gpu_sample));
        runtime.spawn("system metrics", norvel::system_metrics_loop(events, latest_metrics, gpu_sample));
    }

    stop_signals.wait();
    runtime.stop();
    // Read only after the runtime has been stopped.
    return failed ? 1 : 0;
}
