#pragma once

// Start-up: the single-instance guard, the handlers, window `main`, the one-time setup step, the
// background loops, the start mode, and the way the program ends. `run_app` is the program
// without its platform and without its features: the assembly (src/assembly) hands in the
// command table and the features' start-up hooks; src/main builds the Linux backend and tests
// hand in the fakes.

#include "app/commands.hpp"
#include "app/settings.hpp"
#include "app/state.hpp"
#include "common/runtime.hpp"
#include "platform/appearance_source.hpp"
#include "platform/credential_store.hpp"
#include "platform/notifier.hpp"
#include "platform/shell.hpp"
#include "platform/single_instance.hpp"
#include "platform/tray.hpp"
#include "platform/file_dialog.hpp"
#include "platform/url_opener.hpp"
#include "usage/poller.hpp"
#include "usage/system_metrics.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

class App;
struct AppContext;

inline constexpr std::string_view autostart_argument = "--autostart";
inline constexpr std::chrono::milliseconds startup_navigation_delay{900};
inline constexpr std::chrono::milliseconds startup_navigation_listen_limit{10000};

// Exit code of every fatal start-up failure.
inline constexpr int fatal_exit_code = 101;

// The platform services a run uses. All of them outlive the run.
struct StartupPlatform {
    Shell& shell;
    Tray& tray;
    Notifier& notifier;
    AppearanceSource& appearance;
    UrlOpener& url_opener;
    SingleInstance& single_instance;
    CredentialStore& credentials;
    FileDialog& file_dialog;
};

struct StartupOptions {
    // The process's arguments, program path first, and its working directory.
    std::vector<std::string> args;
    std::string cwd;
    // What the program read from its environment (the start view, the connector's address, ...).
    Settings settings;
    std::chrono::milliseconds navigation_delay = startup_navigation_delay;
    // How long the start view waits past the delay for main's page to subscribe to
    // "navigate-view" (a page still loading would miss it); it is sent anyway afterwards.
    std::chrono::milliseconds navigation_listen_limit = startup_navigation_listen_limit;
    // The background loops' settings; tests point them at fakes. The poller's base URL is the
    // settings' connector URL.
    SnapshotPollerOptions poller;
    MetricsSources metrics;
    std::function<std::optional<double>()> read_gpu;
    // Called with the exit code as soon as the event loop has ended, while everything is still
    // alive; the program ends the process there. When empty, run_app stops the runtime and
    // returns the code.
    std::function<void(int code)> end_process;
};

// What the features add to start-up. The assembly fills it; the shell calls each piece at its place
// in the setup step. Every member may stay empty.
struct StartupHooks {
    // Blocking. Makes sure the connector daemon is launched at log-on: started on the blocking pool
    // during setup, and by the snapshot poller when the connector's version changes.
    std::function<void()> ensure_daemon_logon_launch;
    // Blocking. Re-creates the daemon's log-on launch; started once by the snapshot poller when a
    // snapshot says the daemon needs it.
    std::function<void()> repair_daemon_logon_launch;
    // Whether the system started this process through its start-up task; the program then stays in
    // the tray, as with "--autostart". Empty: never.
    std::function<bool()> launched_by_startup_task;
    // Main thread, in order, after the daemon check was started and before the loops (the tray
    // icon). A failure ends start-up with exit code 101.
    std::vector<std::function<std::expected<void, std::string>(App& app)>> setup_steps;
    // Called after the shell's own loops have started, in order; each starts its loop with
    // app.runtime().spawn(name, ...) (the tray animation).
    std::vector<std::function<void(App& app, const SharedState& state)>> background_loops;
};

// The exact text of a fatal error, as written to standard error.
struct FatalError {
    std::string message;
};

// ---- Start mode -----------------------------------------------------------------------------------

// Whether an argument, the program path included, is exactly "--autostart".
[[nodiscard]] bool has_autostart_argument(std::span<const std::string> args);

// ---- Steps ----------------------------------------------------------------------------------------

// Main thread. A second start of the program reached us: has the pages that wait to load again
// load now, then brings `main` forward as it is when it is visible, otherwise as the popover. The
// second start's arguments are not looked at.
void on_second_instance(App& app, const SecondStart& start);

// Main thread, once, after window `main` exists: registers the shared state, applies the
// appearance, centres and hides `main`, starts the daemon check, runs the features' setup steps
// (the tray icon), starts the background loops and chooses the start mode. Fails only when a
// setup step fails.
std::expected<void, std::string> setup_app(App& app, const StartupOptions& options, const StartupHooks& hooks);

// Starts the background loops, detached: snapshot poller, system metrics, GPU sampler, window
// placement and, last, the features' loops (the tray animation).
void start_background_tasks(App& app, const SharedState& state, const StartupOptions& options,
                            const StartupHooks& hooks);

// Waits `delay`, then shows `main` with the view (unchanged without one). With a view it also
// waits, at most `listen_limit` more, until main's page listens for "navigate-view".
asio::awaitable<void> delayed_startup_navigation(
    App& app, std::optional<std::string> view, std::chrono::milliseconds delay = startup_navigation_delay,
    std::chrono::milliseconds listen_limit = startup_navigation_listen_limit);

// Any thread. Ends the program with exit code 0.
void quit_app(App& app);

// ---- The whole run --------------------------------------------------------------------------------

// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
// Fails with "unable to create thread with 8MiB stack: {reason}" or, when `build` throws, with a
// line saying that the generated application context failed during creation.
[[nodiscard]] std::expected<AppContext, FatalError> build_context_on_large_stack(std::function<AppContext()> build);

// Main thread. The program from the single-instance guard to the end of the event loop, answering
// the pages from `commands`. Returns the exit code: 0 for a second start that handed over, and
// after an exit request with code 0; 101 after a fatal failure, whose message has gone to standard
// error.
int run_app(StartupPlatform platform, Runtime& runtime, const AppContext& context, StartupOptions options,
            CommandTable commands, StartupHooks hooks);

}  // namespace norvel
