// One tick of the tray animation end to end through the Linux tray: the tick on a runtime thread
// (shared values read, next frame from the warm cache, the icon handed to the StatusNotifierItem,
// which writes NewIcon to the bus itself), the signal over a private session bus, and a tray host
// that reads IconPixmap back as a panel does, answered on the item's bus thread. Real time is the
// latency of one tick until the host holds the new pixels; CPU time is the whole process's (both
// ends of the bus: the host's own thread is also given apart as host_cpu), and `switches` counts
// the voluntary context switches of all threads per tick (each one a wait, so a wake-up), which
// the machine's load does not change. The host runs on GDBus in this process, so its own worker's
// wake-ups are in the count too. Needs an X display (GTK): run it under xvfb-run.
// A dbus-daemon of its own is started for the run, so nothing reaches the user's session bus.

#include "app/state.hpp"
#include "common/runtime.hpp"
#include "platform/linux/linux_shell.hpp"
#include "platform/linux/status_notifier_tray.hpp"
#include "tray/pet_icon.hpp"
#include "tray/tray_animation.hpp"
#include "tray_host.hpp"

#include <benchmark/benchmark.h>
#include <glib.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A session bus of our own for the run, starting no service of the machine's
// (tests/support/session-bus.conf), its address in DBUS_SESSION_BUS_ADDRESS before anything
// connects.
class PrivateBus {
public:
    PrivateBus() {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        const std::string print_address = "--print-address=" + std::to_string(pipe_ends[1]);
        const std::string config = "--config-file=" NORVEL_SOURCE_DIR "/tests/support/session-bus.conf";
        char* arguments[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config.c_str()),
                             const_cast<char*>("--nofork"), const_cast<char*>(print_address.c_str()), nullptr};
        const int spawned = posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_ends[1]);
        if (spawned != 0) throw std::runtime_error("cannot start dbus-daemon");
        std::string address;
        char c = 0;
        while (read(pipe_ends[0], &c, 1) == 1 && c != '\n') address += c;
        close(pipe_ends[0]);
        if (address.empty()) throw std::runtime_error("dbus-daemon gave no address");
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~PrivateBus() {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid = 0;
};

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Voluntary context switches of the whole process so far (every thread): each is a thread that
// went to wait, so their count per tick counts the wake-ups it causes; unlike CPU time and the
// preemptions, other work on the machine does not change it.
double process_switches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_nvcsw);
}

double thread_cpu_seconds(pthread_t thread) {
    clockid_t clock = 0;
    timespec ts{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0.0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void tray_tick_end_to_end(benchmark::State& state) {
    static PrivateBus bus;  // before the first connection of the process; lives to the end
    auto shell = norvel::LinuxShell::create();
    if (!shell) {
        state.SkipWithError(("needs an X display (run under xvfb-run): " + shell.error()).c_str());
        return;
    }

    std::atomic<std::uint64_t> icons_read{0};
    norvel::tools::TrayHost host([&](int, int, const std::vector<std::uint8_t>&) {
        ++icons_read;
        g_main_context_wakeup(nullptr);  // the benchmark's thread waits in the main context
    });
    if (!host.ready()) {
        state.SkipWithError(host.error().c_str());
        return;
    }

    norvel::PetIconRenderer renderer([](std::string_view stem) -> std::optional<std::vector<std::uint8_t>> {
        return read_bytes(std::string(NORVEL_SOURCE_DIR) + "/ui/assets/sprites/" + std::string(stem) + "-sprite.png");
    });
    (void)renderer.render("cuteCatOrange", "sprinting", 0);  // the pet's frames, made once beforehand

    norvel::StatusNotifierTray tray;
    if (auto created = tray.create({"norvel-tray", renderer.render("cuteCatOrange", "sleeping", 0), "Nor Vel", {}});
        !created) {
        state.SkipWithError(created.error().c_str());
        return;
    }
    const auto pump_until = [&](std::uint64_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (icons_read.load() < count && std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(nullptr, TRUE);
        return icons_read.load() >= count;
    };
    if (!pump_until(1)) {
        state.SkipWithError("the tray host did not read the first icon");
        return;
    }

    norvel::SharedState shared = norvel::build_initial_shared_state();
    norvel::ConnectorSnapshot snapshot;
    snapshot.activity = norvel::ConnectorActivity{};
    snapshot.activity->status = "ok";
    snapshot.activity->process_count = 3;
    snapshot.activity->motion_stage = "sprinting";
    shared.latest_snapshot->set(snapshot);
    norvel::TrayAnimator animator([&renderer](std::string_view pet, std::string_view stage, std::uint64_t frame) {
        return renderer.render(pet, stage, frame);
    });
    norvel::TrayLoopInputs inputs(shared.latest_snapshot, shared.pet_id, shared.tray_preferences);
    norvel::Runtime runtime(1, 1);
    const bool via_main = state.range(0) != 0;
    // One tick as the loop runs it; with `via_main` the icon goes through the main thread first,
    // as it did before the tray took changes from any thread.
    const auto tick = [&] {
        norvel::TrayTick next = inputs.plan(animator);
        if (next.tooltip) (void)tray.set_tooltip(*next.tooltip);
        if (!next.draw) return;
        auto icon = renderer.cached(next.key.pet_id, next.key.stage, next.key.frame);
        if (!icon) return;
        if (via_main)
            (void)(*shell)->post([&tray, frame = std::move(*icon)] { (void)tray.set_icon(frame); });
        else
            (void)tray.set_icon(*icon);
    };

    asio::post(runtime.executor(), tick);  // the tooltip and the first frame
    if (!pump_until(icons_read.load() + 1)) state.SkipWithError("no icon after the first tick");
    const double host_before = thread_cpu_seconds(host.native_thread());
    const double switches_before = process_switches();
    for (auto _ : state) {
        const std::uint64_t target = icons_read.load() + 1;
        asio::post(runtime.executor(), tick);
        if (!pump_until(target)) {
            state.SkipWithError("the tray host stopped reading icons");
            break;
        }
    }
    state.counters["switches"] =
        benchmark::Counter(process_switches() - switches_before, benchmark::Counter::kAvgIterations);
    state.counters["host_cpu"] = benchmark::Counter(thread_cpu_seconds(host.native_thread()) - host_before,
                                                    benchmark::Counter::kAvgIterations);
    runtime.stop();
}
BENCHMARK(tray_tick_end_to_end)->Arg(0)->Arg(1)->ArgName("via_main")->MeasureProcessCPUTime()->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
