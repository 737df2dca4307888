#include "platform/linux/linux_shell.hpp"

#include "common/main_thread.hpp"
#include "common/private_file.hpp"
#include "common/process.hpp"
#include "platform/linux/linux_shell_impl.hpp"
#include "platform/task_waiter.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdlib>
#include <utility>

namespace norvel {
namespace {

// The program's name (and so the windows' X class) and its title on this desktop.
constexpr const char* program_name = "norvel";
constexpr const char* program_title = "Nor Vel";

std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

std::string home_dir() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) : std::string(g_get_home_dir());
}

}  // namespace

LinuxShell::Impl::~Impl() {
    for (guint source : stop_signal_sources) g_source_remove(source);
    if (recovery.reload_source != 0) g_source_remove(recovery.reload_source);
    if (recovery.notice_tick != 0) g_source_remove(recovery.notice_tick);
    if (tooltip_refresh != 0) g_source_remove(tooltip_refresh);
    download_started.reset();
    queue->close();
    windows.clear();
    context.reset();
    if (loop) g_main_loop_unref(loop);
}

std::expected<void, std::string> LinuxShell::Impl::wait_on_main(std::function<void()> task) {
    if (on_main()) return TaskWaiter::run_here(task);
    {
        std::lock_guard lock(state_mutex);
        if (exit_requested) return std::unexpected(std::string(event_loop_ended_error));
    }
    TaskWaiter waiter;
    if (!queue->push(waiter.wrap(std::move(task)))) return std::unexpected(std::string(event_loop_ended_error));
    return waiter.wait();
}

// Window events reach the handler from the queue, never from inside a GTK signal, so a handler
// may destroy the very window the event is about.
void LinuxShell::Impl::queue_event(WindowEvent event) {
    queue->push([this, event = std::move(event)] {
        if (!window_event_handler) return;
        try {
            window_event_handler(event);
        } catch (const std::exception& e) {
            log_error(std::string("window event handler failed: ") + e.what());
        }
    });
}

// ---- LinuxShell: start, loop and threads ----

std::expected<std::unique_ptr<LinuxShell>, std::string> LinuxShell::create(LinuxShellOptions options) {
    // These settings are for this program and its web processes: the children it starts (the
    // browser it opens, the CLIs) get the user's own values.
    // Window placement (absolute positions, keep-above, input shapes) needs X11; under Wayland this
    // runs through XWayland.
    set_own_environment("GDK_BACKEND", "x11", true);
    // Where GL is Mesa's software renderer (llvmpipe: no GPU, a virtual machine), every frame the
    // web process composites wakes one llvmpipe thread per core, some ten times each; the windows
    // that composite (the overlay bar, the news toast) are small enough for the compositor's own
    // thread to draw alone, for a third of the web process's wake-ups. A value the user set holds,
    // here and below.
    set_own_environment("LP_NUM_THREADS", "0", false);
    // The same windows' tiles are painted by the CPU on the web process's own thread: painting a
    // bar of a few hundred pixels with Skia on GL kept a GL context and its caches, some 15 MB of
    // the web process, for no saving of time. The compositor still composites with GL, so the
    // windows stay clean.
    set_own_environment("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", false);
    set_own_environment("WEBKIT_SKIA_CPU_PAINTING_THREADS", "0", false);
    // The pages do a few milliseconds of work every second or two. JavaScriptCore's optimizing
    // tier compiled the same functions again and again for as long as the program ran (some two
    // a second after six minutes: the code it made kept being thrown away), which cost the web
    // process more CPU and memory than its code saved. The baseline JIT stays.
    set_own_environment("JSC_useDFGJIT", "0", false);
    // GTK names the windows' X class after the program's name ("norvel" -> "Norvel"), which it
    // would otherwise take from however the program was called (a link, a renamed copy). The
    // installed launcher's StartupWMClass names this class, so the desktop groups the windows
    // under the launcher.
    g_set_prgname(program_name);
    g_set_application_name(program_title);
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return std::unexpected(display && *display ? "cannot open display " + std::string(display)
                                                   : std::string("cannot open display: DISPLAY is not set"));
    }
    auto impl = std::make_unique<Impl>();
    impl->main_thread = std::this_thread::get_id();
    mark_main_thread();
    impl->loop = g_main_loop_new(nullptr, FALSE);
    if (options.data_dir.empty()) {
        options.data_dir = env_or("XDG_DATA_HOME", home_dir() + "/.local/share") + "/norvel/webview";
    }
    if (options.cache_dir.empty()) {
        options.cache_dir = env_or("XDG_CACHE_HOME", home_dir() + "/.cache") + "/norvel/webview";
    }
    impl->options = std::move(options);
    // Local storage and cache hold what the pages keep about the user: for the user's eyes only.
    // Where a folder is not private (a link planted in its place, say), nothing goes to the disk.
    bool private_folders = true;
    for (const std::string* folder : {&impl->options.data_dir, &impl->options.cache_dir}) {
        if (auto made = ensure_private_folder(*folder); !made) {
            log_warning("webview folder: " + made.error() + "; the pages' storage is kept in memory for this run");
            private_folders = false;
        }
    }

    gtk::ObjectPtr<WebKitWebsiteDataManager> data(
        private_folders ? webkit_website_data_manager_new("base-data-directory", impl->options.data_dir.c_str(),
                                                          "base-cache-directory", impl->options.cache_dir.c_str(),
                                                          nullptr)
                        : webkit_website_data_manager_new_ephemeral());
    impl->context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context.get());
    // Secure and CORS-enabled, so that module scripts and fetches of our own origin load.
    webkit_security_manager_register_uri_scheme_as_secure(security, asset_scheme_name);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, asset_scheme_name);
    webkit_web_context_register_uri_scheme(impl->context.get(), asset_scheme_name, &Impl::serve_asset, impl.get(), nullptr);
    impl->download_started = gtk::connect(impl->context.get(), "download-started", &Impl::on_download_started, impl.get());
    auto shell = std::unique_ptr<LinuxShell>(new LinuxShell(std::move(impl)));
    if (shell->m_impl->options.exit_on_stop_signals) {
        // GLib's handler only marks the signal; the loop runs this callback. Children start with the
        // default handling again, as exec resets caught signals.
        struct Stop {
            LinuxShell* shell;
            const char* name;
        };
        for (auto [signal, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"}}) {
            shell->m_impl->stop_signal_sources.push_back(g_unix_signal_add_full(
                G_PRIORITY_HIGH, signal,
                [](gpointer data) -> gboolean {
                    const auto* stop = static_cast<const Stop*>(data);
                    log_info(std::string("quitting on ") + stop->name);
                    stop->shell->exit(0);
                    return G_SOURCE_CONTINUE;
                },
                new Stop{shell.get(), name}, [](gpointer data) { delete static_cast<Stop*>(data); }));
        }
    }
    return shell;
}

LinuxShell::LinuxShell(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

LinuxShell::~LinuxShell() = default;

int LinuxShell::run() {
    bool skip = false;
    {
        std::lock_guard lock(m_impl->state_mutex);
        skip = m_impl->exit_requested;
    }
    if (!skip) g_main_loop_run(m_impl->loop);
    m_impl->queue->close();
    std::lock_guard lock(m_impl->state_mutex);
    return m_impl->exit_code.value_or(0);
}

void LinuxShell::exit(int code) {
    {
        std::lock_guard lock(m_impl->state_mutex);
        if (!m_impl->exit_code) m_impl->exit_code = code;
        m_impl->exit_requested = true;
    }
    // Through an idle source as well: a quit before the loop runs would otherwise be lost.
    g_main_loop_quit(m_impl->loop);
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        g_main_loop_ref(m_impl->loop), [](gpointer loop) { g_main_loop_unref(static_cast<GMainLoop*>(loop)); });
}

bool LinuxShell::on_main_thread() const { return m_impl->on_main(); }

std::expected<void, std::string> LinuxShell::post(Task task) {
    {
        std::lock_guard lock(m_impl->state_mutex);
        if (m_impl->exit_requested) return std::unexpected(std::string(event_loop_ended_error));
    }
    if (m_impl->on_main()) {
        task();
        return {};
    }
    if (!m_impl->queue->push(std::move(task))) return std::unexpected(std::string(event_loop_ended_error));
    return {};
}

std::expected<void, std::string> LinuxShell::run_on_main_and_wait(Task task) {
    return m_impl->wait_on_main(std::move(task));
}

void LinuxShell::set_invoke_handler(InvokeHandler handler) { m_impl->invoke_handler = std::move(handler); }
void LinuxShell::set_window_event_handler(WindowEventHandler handler) {
    m_impl->window_event_handler = std::move(handler);
}
void LinuxShell::set_asset_handler(AssetHandler handler) { m_impl->asset_handler = std::move(handler); }

std::expected<void, std::string> LinuxShell::copy_text(std::string text) {
    // GTK keeps serving both selections from this process until another program takes them.
    return post([text = std::move(text)] {
        for (GdkAtom selection : {GDK_SELECTION_CLIPBOARD, GDK_SELECTION_PRIMARY})
            gtk_clipboard_set_text(gtk_clipboard_get(selection), text.data(), static_cast<gint>(text.size()));
    });
}

}  // namespace norvel
