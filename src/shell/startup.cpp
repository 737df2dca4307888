/*
 * Carries a run from the single-instance claim to the exit code. `run_app` builds the app and the
 * command router, claims the single-instance role, installs the handlers, creates the configured
 * windows, runs `setup_app` and then blocks in the shell's event loop. `setup_app` registers the
 * shared state first, because the background loops it starts later take their handles from it.
 * Those loops run detached on the runtime and meet only through the shared values, such as the GPU
 * sample handed to both the sampler and the metrics loop. `build_context_on_large_stack` stands
 * apart and makes the context that `run_app` is given.
 */
#include "shell/startup.hpp"

#include "app/app.hpp"
#include "app/router.hpp"
#include "common/memory.hpp"
#include "shell/app_context.hpp"
#include "shell/appearance.hpp"
#include "shell/main_window.hpp"
#include "shell/placement.hpp"
#include "shell/window_events.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace norvel {
namespace {

// The failure text in `build_context_on_large_stack` spells this size out as 8MiB, so the two must
// change together.
constexpr std::size_t context_stack_bytes = 8u * 1024u * 1024u;

// A string_view need not end in a null byte, so the length goes in as the precision of `%.*s`. The
// flush comes before `finish`, whose `end_process` may end the process.
void write_fatal(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
}

// The loops keep their own handles to the values they use, so each value lives as long as they do.
asio::awaitable<void> run_snapshot_poller(Runtime& runtime, EventSink& events,
                                          SharedValue<std::optional<ConnectorSnapshot>> latest,
                                          SnapshotPollerOptions options) {
    co_await snapshot_poller(runtime, events, *latest, std::move(options));
}

// The machine's figures go to the pages only while a window of ours is shown: nobody sees them
// otherwise, and a page that comes into view asks for the latest sample itself. The sample is
// still taken and stored every period.
class WhileShown final : public EventSink {
public:
    explicit WhileShown(Shell& shell) : m_shell(shell) {}
    void emit(std::string_view event, std::string payload_json) override {
        // A sample that arrives while no window is shown is dropped, not queued; the loop gets no
        // sign of it.
        if (m_shell.any_window_shown()) m_shell.emit(event, std::move(payload_json));
    }

private:
    Shell& m_shell;
};

asio::awaitable<void> run_system_metrics_loop(Shell& shell, SharedValue<std::optional<SystemMetrics>> metrics,
                                              SharedValue<std::optional<double>> gpu, MetricsSources sources) {
    // Lives in this coroutine's frame, so the sink that the loop refers to lasts until the loop
    // ends.
    WhileShown events(shell);
    co_await system_metrics_loop(events, *metrics, *gpu, std::move(sources));
}

asio::awaitable<void> run_gpu_sampler_loop(Runtime& runtime, SharedValue<std::optional<double>> gpu,
                                           std::function<std::optional<double>()> read_gpu) {
    co_await gpu_sampler_loop(runtime, *gpu, std::move(read_gpu));
}

// Start-up leaves freed memory behind (the pages' assets decoded for serving, the first tray
// frames drawn); once it has settled the heap gives those pages back.
constexpr std::chrono::seconds start_up_settled{10};

asio::awaitable<void> release_memory_after_start_up() {
    co_await sleep_for(start_up_settled);
    release_free_heap();
}

// Passed by pointer to the building thread: `build` goes in, and either `context` or `failure`
// comes out. Success is judged by `context`, since an exception's description could be empty.
struct ContextThread {
    std::function<AppContext()> build;
    std::optional<AppContext> context;
    std::string failure;
};

void* build_context_thread(void* argument) {
    auto& job = *static_cast<ContextThread*>(argument);
    // An exception that left a thread's start function would terminate the process, so it is
    // turned into text here for the waiting thread to report.
    try {
        job.context.emplace(job.build());
    } catch (...) {
        job.failure = describe_exception(std::current_exception());
    }
    return nullptr;
}

}  // namespace

bool has_autostart_argument(std::span<const std::string> args) {
    for (const auto& arg : args)
        if (arg == autostart_argument) return true;
    return false;
}

void on_second_instance(App& app, const SecondStart&) {
    Shell& shell = app.shell();
    shell.reload_waiting_pages();  // started again by the user, who wants a window that works
    if (shell.window_exists(main_window_label)) {
        // A failed visibility query counts as not visible, so the user still gets a window, as the
        // popover.
        auto visible = shell.is_visible(main_window_label);
        if (visible && *visible) {
            show_window(app, std::nullopt);
            return;
        }
    }
    show_window(app, "popover");
}

std::expected<void, std::string> setup_app(App& app, const StartupOptions& options, const StartupHooks& hooks) {
    app.register_state(build_initial_shared_state());
    // A copy taken right after registration, which is what makes the unchecked dereference valid.
    // The loops started below receive it.
    const SharedState state = *app.state();
    app.on_kept_payload_resent([&app](std::string_view label, std::string_view event) {
        if (label == main_window_label && event == navigate_view_event) main_page_loaded_again(app);
    });

    init_native_appearance(app);

    Shell& shell = app.shell();
    // Nothing here is fatal: without a `main` window the block is skipped, and a failed call is
    // ignored. `main` stays hidden until the start-up navigation or a later request shows it.
    if (shell.window_exists(main_window_label)) {
        (void)shell.center(main_window_label);
        (void)shell.set_skip_taskbar(main_window_label, false);
        (void)shell.hide(main_window_label);
    }

    if (hooks.ensure_daemon_logon_launch)
        app.runtime().spawn_blocking("connector daemon log-on check", hooks.ensure_daemon_logon_launch);

    for (const auto& step : hooks.setup_steps) {
        // The first failure skips the remaining steps, the background loops and the navigation;
        // the daemon check above has already been started by then.
        if (auto done = step(app); !done) return done;
    }

    start_background_tasks(app, state, options, hooks);

    const bool by_startup_task = hooks.launched_by_startup_task && hooks.launched_by_startup_task();
    if (has_autostart_argument(options.args) || by_startup_task) return {};
    // Spawned, not waited for, because `run_app` enters the event loop only after this function
    // returns. With the default times a view is sent at the latest about 900 + 10000 ms = 10.9 s
    // after the start.
    app.runtime().spawn("start-up navigation",
                        delayed_startup_navigation(app, app.settings().start_view, options.navigation_delay,
                                                   options.navigation_listen_limit));
    return {};
}

void start_background_tasks(App& app, const SharedState& state, const StartupOptions& options,
                            const StartupHooks& hooks) {
    Runtime& runtime = app.runtime();
    SnapshotPollerOptions poller = options.poller;
    poller.base_url = app.settings().connector_url;
    // Hooks fill only what the options left empty, so a function set in the poller options wins.
    // The base URL above is replaced in every case.
    if (!poller.ensure_daemon_logon_launch) poller.ensure_daemon_logon_launch = hooks.ensure_daemon_logon_launch;
    if (!poller.repair_daemon_logon_launch) poller.repair_daemon_logon_launch = hooks.repair_daemon_logon_launch;

    runtime.spawn("snapshot poller",
                  run_snapshot_poller(runtime, app.shell(), state.latest_snapshot, std::move(poller)));
    runtime.spawn("system metrics",
                  run_system_metrics_loop(app.shell(), state.latest_metrics, state.gpu_sample, options.metrics));
    runtime.spawn("GPU sampler", run_gpu_sampler_loop(runtime, state.gpu_sample, options.read_gpu));
    runtime.spawn("window placement", window_placement_loop(app, state));
    for (const auto& start : hooks.background_loops) start(app, state);
    runtime.spawn("memory release", release_memory_after_start_up());
}

asio::awaitable<void> delayed_startup_navigation(App& app, std::optional<std::string> view,
                                                 std::chrono::milliseconds delay,
                                                 std::chrono::milliseconds listen_limit) {
    co_await sleep_for(delay);
    if (!view) {
        show_window(app, std::nullopt);
        co_return;
    }
    // The page learns its start view only from the event; on a slow start its script may not
    // have subscribed yet, and the view would be lost.
    const auto deadline = std::chrono::steady_clock::now() + listen_limit;
    // Looks again every 25 ms, about 400 times within the default limit of 10000 ms. Reaching the
    // deadline is no error: the window is shown with its view either way.
    while (!app.page_listens(main_window_label, navigate_view_event) && std::chrono::steady_clock::now() < deadline) {
        co_await sleep_for(std::chrono::milliseconds(25));
    }
    show_window(app, std::string_view(*view));
}

void quit_app(App& app) { app.exit(0); }

std::expected<AppContext, FatalError> build_context_on_large_stack(std::function<AppContext()> build) {
    ContextThread job{std::move(build), std::nullopt, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_bytes);
    pthread_t thread;
    // The thread works on `job` in this stack frame, so no path may return between a successful
    // create and the join.
    const int error = pthread_create(&thread, &attributes, &build_context_thread, &job);
    pthread_attr_destroy(&attributes);
    // pthread_create returns its error number and does not set errno, hence `strerror(error)`.
    if (error != 0) {
        return std::unexpected(FatalError{"unable to create thread with 8MiB stack: " + std::string(std::strerror(error)) +
                                          " (os error " + std::to_string(error) + ")"});
    }
    // Besides keeping `job` alive, the join makes the thread's writes to it visible here, so no
    // lock is needed.
    pthread_join(thread, nullptr);
    if (!job.context)
        return std::unexpected(
            FatalError{"the generated application context failed during creation: " + job.failure});
    return std::move(*job.context);
}

int run_app(StartupPlatform platform, Runtime& runtime, const AppContext& context, StartupOptions options,
            CommandTable commands, StartupHooks hooks) {
    Shell& shell = platform.shell;
    App app({shell, platform.tray, platform.notifier, platform.appearance, platform.url_opener, platform.credentials,
             platform.file_dialog},
            runtime, options.settings);
    const CommandRouter router(std::move(commands), context.permissions, app.settings().traced_replies);

    // `end_process` goes first, while the app, the router and the runtime still exist; the runtime
    // is stopped only if that call returns or is empty.
    const auto finish = [&](int code) {
        if (options.end_process) options.end_process(code);
        runtime.stop();
        return code;
    };
    const auto fatal = [&](std::string_view message) {
        write_fatal(message);
        return finish(fatal_exit_code);
    };

    // The single-instance guard comes first: a second start hands over before any window exists.
    platform.single_instance.set_handler([&app](const SecondStart& start) { on_second_instance(app, start); });
    // The handler is already set at this point, so a second start that reaches us as soon as we
    // hold the role finds it in place.
    auto role = platform.single_instance.acquire(SecondStart{options.args, options.cwd});
    if (!role) return fatal("failed to run Nor Vel: " + role.error());
    if (*role == SingleInstance::Role::secondary) return finish(0);

    // The handlers are installed before any window is created, so its first events, page requests
    // and asset loads can be answered. They refer to `app`, `router` and `context` without owning
    // them, so they may run only while this function does.
    shell.set_window_event_handler([&app](const WindowEvent& event) { on_window_event(app, event); });
    shell.set_invoke_handler(
        [&app, &router](InvokeRequest request, Reply reply) { router.handle(app, std::move(request), std::move(reply)); });
    shell.set_asset_handler([&context](const AssetRequest& request) { return serve_app_asset(context, request.path); });

    // A missing icon only leaves the window system's own in place.
    if (context.default_window_icon) (void)shell.set_default_window_icon(*context.default_window_icon);
    for (const WindowConfig& window : context.windows) {
        if (!window.create_at_start) continue;
        // One window that cannot be created ends the whole start with code 101, before any setup
        // step or background loop has begun.
        if (auto created = shell.create_window(window_options(window)); !created)
            return fatal("failed to run Nor Vel: " + created.error());
    }

    if (auto setup = setup_app(app, options, hooks); !setup)
        return fatal("Failed to setup app: error encountered during setup hook: " + setup.error());

    return finish(shell.run());
}

}  // namespace norvel
