#pragma once

// The inside of the Linux shell, shared by its three parts: linux_shell.cpp (start, the event loop
// and the queue of work for the main thread), linux_windows.cpp (windows, their signals and the
// monitors), linux_bridge.cpp (pages: the command bridge, events, navigation and the asset
// scheme) and page_wait.cpp (what the windows show while their pages wait to load again). Only
// those files include it.

#include "common/log.hpp"
#include "platform/bridge_message.hpp"
#include "platform/linux/bridge_script.hpp"
#include "platform/linux/glib_handles.hpp"
#include "platform/linux/linux_shell.hpp"
#include "platform/linux/sprite_painter.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace norvel {

inline constexpr const char* asset_scheme_name = "norvel-app";
inline constexpr const char* asset_host_name = "localhost";

// GTK sizes are whole logical pixels.
[[nodiscard]] int whole(double logical);
[[nodiscard]] std::int32_t saturate(long long value);

// A URI taken apart by GLib.
struct ParsedUri {
    std::string scheme;
    std::string host;
    int port = -1;
    bool has_userinfo = false;
    std::string path;  // still percent-encoded
};
// None when `text` is null or does not parse.
[[nodiscard]] std::optional<ParsedUri> parse_uri(const char* text);

// The address of one of our pages ("index.html", "/overlay.html") on the asset scheme.
[[nodiscard]] std::string page_uri(std::string_view page);

// Whether two ASCII texts are equal ignoring letter case.
[[nodiscard]] bool same_ascii(std::string_view a, const char* b);

// Work for the main thread, queued from any thread and run by one idle source at a time.
class MainQueue : public std::enable_shared_from_this<MainQueue> {
public:
    // False once closed: the loop has ended or is ending.
    bool push(std::function<void()> task) {
        std::lock_guard lock(m_mutex);
        if (m_closed) return false;
        m_tasks.push_back(std::move(task));
        if (!m_scheduled) {
            m_scheduled = true;
            // The source holds only a weak reference: a queue that is gone is never touched.
            g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::dispatch,
                            new std::weak_ptr<MainQueue>(weak_from_this()),
                            [](gpointer data) { delete static_cast<std::weak_ptr<MainQueue>*>(data); });
        }
        return true;
    }

    void close() {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            dropped.swap(m_tasks);
        }
        // Destroyed outside the lock: dropping a waited task releases its waiter.
    }

    [[nodiscard]] bool closed() {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

private:
    static gboolean dispatch(gpointer data) {
        auto queue = static_cast<std::weak_ptr<MainQueue>*>(data)->lock();
        if (!queue) return G_SOURCE_REMOVE;
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(queue->m_mutex);
            batch.swap(queue->m_tasks);
            queue->m_scheduled = false;
        }
        for (auto& task : batch) {
            try {
                task();
            } catch (const std::exception& e) {
                log_error(std::string("main-thread task failed: ") + e.what());
            } catch (...) {
                log_error("main-thread task failed");
            }
        }
        return G_SOURCE_REMOVE;
    }

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    bool m_scheduled = false;
    bool m_closed = false;
};

// What a window whose page waits to load again tells the user. Plain English: the shell has no
// texts of its own in the user's language, and the page that has them is not running.
struct PageWaitTexts {
    std::string title;       // "This window stopped responding"
    std::string detail;      // "It reloads in 12 s. Click to reload now."
    std::string short_line;  // for a window too small for both: "Reloads in 12 s · click to reload"
};
[[nodiscard]] PageWaitTexts page_wait_texts(std::int64_t seconds_left);

// Draws that notice centred over a window of `width` x `height` logical pixels.
void draw_page_wait_notice(cairo_t* cr, double width, double height, std::int64_t seconds_left);

// The mouse button held on a page, for a drag the page starts.
struct Press {
    guint button = 0;
    gint x_root = 0;
    gint y_root = 0;
    guint32 time = 0;
};


// ---- the implementation, main thread unless stated ----

struct LinuxShell::Impl {
    struct Window {
        Impl* shell = nullptr;
        std::string label;
        WindowOptions options;
        GtkWidget* widget = nullptr;  // our reference; destroyed with the Window
        WebKitWebView* view = nullptr;
        gtk::ObjectPtr<WebKitUserContentManager> content;
        std::vector<gtk::SignalConnection> signals;

        std::optional<LogicalSize> min_size;
        bool resizable = true;
        bool ignore_cursor = false;
        WindowTheme theme = WindowTheme::system;
        std::optional<Press> press;
        // Between the start of a move drag and the release of its button: the window follows the
        // pointer, and the program's own placement waits. `move_watch` polls for that release.
        bool moving = false;
        // From the start of a move drag to the first move reported after its release: a tooltip
        // GTK placed meanwhile stands where the window was, and goes when the move is reported.
        bool tooltip_follows_move = false;
        guint move_button = 0;
        guint move_watch = 0;
        std::optional<Point> pending_position;  // asked for, not yet confirmed by the window system
        std::optional<LogicalSize> pending_size;
        Point last_position;
        Size last_size;
        int last_scale = 1;
        bool configured = false;
        bool has_focus = false;  // as last reported: GTK may repeat a focus change
        std::uint64_t generation = 0;  // page loads committed so far
        // The events the current page has subscribed to: an event reaches only a page that hears
        // it, so a page is not sent (and does not parse) payloads it would drop.
        std::set<std::string, std::less<>> heard_events;
        std::unique_ptr<SpritePainter> sprite;  // paints the window's sprites; made by its first
        // As the window system last told: minimised, or covered whole by other windows.
        bool iconified = false;
        bool obscured = false;
        // From a load the program starts until its page comes in: one that takes `load_patience`
        // starts again (see start_load).
        guint load_watch = 0;
        std::chrono::milliseconds load_patience{0};

        [[nodiscard]] GtkWindow* gtk_window() const { return GTK_WINDOW(widget); }

        ~Window() {
            // Handlers go first so that nothing calls back into a half-destroyed window.
            signals.clear();
            sprite.reset();
            if (move_watch) g_source_remove(move_watch);
            if (load_watch) g_source_remove(load_watch);
            if (content) webkit_user_content_manager_unregister_script_message_handler_in_world(
                             content.get(), gtk::bridge_handler, gtk::bridge_world);
            if (widget) {
                gtk_widget_destroy(widget);
                g_object_unref(widget);
            }
        }
    };

    LinuxShellOptions options;
    std::thread::id main_thread;
    GMainLoop* loop = nullptr;
    gtk::ObjectPtr<WebKitWebContext> context;
    std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;

    std::mutex state_mutex;
    bool exit_requested = false;
    std::optional<int> exit_code;
    // The labels of `windows`, under state_mutex: whether a window exists is answered on any thread
    // without a round trip through the main loop (the placement loop asks every 3 s).
    std::set<std::string, std::less<>> labels;
    // The labels of the windows mapped on screen now, under state_mutex (kept by map and unmap).
    std::set<std::string, std::less<>> shown;

    InvokeHandler invoke_handler;
    WindowEventHandler window_event_handler;
    AssetHandler asset_handler;
    gtk::SignalConnection download_started;
    // The GLib sources that turn SIGINT and SIGTERM into exit(0), when asked for.
    std::vector<guint> stop_signal_sources;

    // The pages' web process went away (all windows share it): every page loads again, at once the
    // first time, later ones after a delay that doubles while the process keeps ending soon after.
    struct PageRecovery {
        guint reload_source = 0;  // pending reload of every page
        std::optional<std::chrono::steady_clock::time_point> last_reload;
        std::chrono::seconds delay{0};
        std::chrono::steady_clock::time_point reload_at;  // when the pending reload runs
        guint notice_tick = 0;  // redraws the shown windows' notices when their seconds change
    };
    PageRecovery recovery;
    // The loads the program started: the one whose page has not come in yet, and those waiting
    // for it (with their reload flag).
    struct Loads {
        Window* current = nullptr;
        std::deque<std::pair<Window*, bool>> waiting;
    };
    Loads loads;

    // GTK's tooltip window in use, watched so that a tooltip is kept inside the window it belongs to.
    gtk::ObjectPtr<GtkWidget> watched_tooltip;
    gtk::SignalConnection tooltip_realize;
    gtk::SignalConnection tooltip_placement;
    gtk::SignalConnection tooltip_configured;
    // While a page's tooltip is up, the page under the resting pointer is asked again now and then,
    // so that a title it changes shows in the tooltip (or takes the tooltip away): WebKit looks for
    // a tooltip only when the pointer moves.
    std::string tooltip_owner;  // the label of the window whose page the tooltip belongs to
    guint tooltip_refresh = 0;

    ~Impl();

    [[nodiscard]] bool on_main() const { return std::this_thread::get_id() == main_thread; }

    std::expected<void, std::string> wait_on_main(std::function<void()> task);

    // Runs `work` (returning std::expected<R, std::string>) on the main thread and hands back its result.
    template <typename R, typename F>
    std::expected<R, std::string> on_main_thread(F&& work) {
        if (on_main()) return work();
        std::optional<std::expected<R, std::string>> result;
        auto ran = wait_on_main([&] { result.emplace(work()); });
        if (!ran) return std::unexpected(ran.error());
        if (!result) return std::unexpected(std::string("main-thread task gave no result"));
        return std::move(*result);
    }

    template <typename R, typename F>
    std::expected<R, std::string> with_window(std::string_view label, F&& work) {
        return on_main_thread<R>([&]() -> std::expected<R, std::string> {
            Window* window = find(label);
            if (!window) return std::unexpected(no_window_error(label));
            return work(*window);
        });
    }

    Window* find(std::string_view label);

    // Window events reach the handler from the queue, never from inside a GTK signal, so a handler
    // may destroy the very window the event is about.
    void queue_event(WindowEvent event);

    // ---- geometry ----

    static int scale_of(const Window& w) { return std::max(1, gtk_widget_get_scale_factor(w.widget)); }

    static bool mapped(const Window& w);

    static Point outer_position_of(const Window& w);

    static Size outer_size_of(const Window& w);

    std::vector<Monitor> read_monitors();

    std::expected<Monitor, std::string> monitor_of(const Window& w);

    void move_to(Window& w, Point position);

    static void apply_input_shape(Window& w);

    static void apply_theme(Window& w);

    // The window's least (and, when the user may not resize it, most) size as hints to GTK and the
    // window manager; `size` is the size a window the user may not resize is held at.
    static void apply_size_hints(Window& w, std::optional<LogicalSize> size);

    // The logical size the window was last asked for, else the size it has.
    [[nodiscard]] static LogicalSize held_size_of(const Window& w);

    // ---- pages ----

    void open_external(const char* uri);

    static void call_page(Window& w, const char* body, GVariant* arguments);

    void deliver_reply(std::string_view label, std::uint64_t generation, std::int64_t id, bool ok, std::string json);

    void deliver_event(Window& w, std::string_view event, const std::string& payload_json);

    // Answers a page's call: dispatches it, or answers its error; a message without an id is
    // dropped.
    void handle_message(Window& w, std::optional<BridgeCall> parsed);

    // ---- asset scheme ----

    static void serve_asset(WebKitURISchemeRequest* request, gpointer data);

    // ---- signal handlers (main thread) ----

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);

    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data);

    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data);

    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data);

    static void on_scale(GObject*, GParamSpec*, gpointer data);

    static void on_realize(GtkWidget*, gpointer data);

    static void on_map(GtkWidget*, gpointer data);

    static void on_unmap(GtkWidget*, gpointer data);

    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data);

    static gboolean on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer data);

    // Tells the window's sprite whether anyone can see it: mapped, not minimised, not covered whole.
    static void show_sprite(Window& w);

    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data);

    static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data);

    // The move drag's timer: once the button is up, the move is over and the page hears the release.
    static gboolean on_move_watch(gpointer data);

    // Whether mouse button `button` (1 to 5) is down now, whoever holds the pointer.
    static bool button_held(const Window& w, guint button);

    static void end_move(Window& w);

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);

    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);

    // Loads every window's page again after its web process ended.
    void reload_pages();
    // Whether the pages wait to load again (their web process ended, the reload is pending).
    [[nodiscard]] bool pages_wait() const { return recovery.reload_source != 0; }
    // The whole seconds until they do, at least 1.
    [[nodiscard]] std::int64_t seconds_until_reload() const;
    // The user asked for a window while the pages wait: they load now; `why` goes to the log.
    void reload_waiting_now(const std::string& why);
    // Redraws the shown windows (their notices while the pages wait, none after) and keeps the
    // seconds ticking while the pages wait and a window is shown.
    void refresh_wait_notices();
    static gboolean on_wait_notice_tick(gpointer data);
    // Drawn after the window's own draw: the notice over its page while the pages wait.
    static gboolean on_draw_wait_notice(GtkWidget* widget, cairo_t* cr, gpointer data);
    // A press on a waiting window (on its view or, before it has one, on the window) loads the
    // pages now.
    static gboolean on_window_press(GtkWidget*, GdkEventButton* event, gpointer data);
    // Loads the window's page (reloads it when `again` and its page is our own), after the load
    // in flight, and watches that its page comes in.
    void start_load(Window& w, bool again);
    void load_heard(Window& w);  // its page came in
    void forget_load(Window& w);  // a window that goes
    void forget_loads();          // every page loads again
    static gboolean on_load_unheard(gpointer data);
    // Makes the window's web view, which starts a web process unless one runs, and loads its page.
    void make_view(Window& w);
    // The address of the window's page; "" before it has a view or a page.
    static const char* page_address(const Window& w) {
        const char* address = w.view ? webkit_web_view_get_uri(w.view) : nullptr;
        return address ? address : "";
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data);

    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);

    // ---- downloads ----

    // The folder downloads are saved in: the option, else the desktop's download folder.
    [[nodiscard]] std::string download_folder() const;

    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data);

    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data);

    static void on_download_failed(WebKitDownload* download, GError* error, gpointer data);

    static void on_download_finished(WebKitDownload* download, gpointer data);

    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer data);

    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data);

    static gboolean on_query_tooltip(GtkWidget*, gint, gint, gboolean, GtkTooltip*, gpointer data);

    static void on_tooltip_realized(GtkWidget* tooltip, gpointer data);

    static void on_tooltip_placed(GdkWindow* tooltip, gpointer, gpointer final_rect, gboolean, gboolean, gpointer data);

    static gboolean on_tooltip_configured(GtkWidget* tooltip, GdkEventConfigure* event, gpointer data);

    // Moves the tooltip window placed at `placed` inside the window of ours it belongs to.
    void keep_tooltip_inside(GdkWindow* tooltip, const GdkRectangle& placed);

    // Starts watching GTK's tooltip window once it exists.
    void watch_tooltip_window();

    // Hides the tooltip on screen when it belongs to window `w`.
    void hide_tooltip_of(const Window& w);

    static gboolean on_tooltip_refresh(gpointer data);

    // Hands the window's page a motion to where the pointer rests, when it rests over the page.
    static void repeat_pointer_motion(Window& w);

    // Hands the window's web view a pointer event of `type` (a motion, or the release of
    // `button`) where the pointer is now, as if the window system had sent it.
    static void hand_view_pointer_event(Window& w, GdkEventType type, guint button);

    static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer);

    static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer);

    static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer);

    // ---- building a window ----

    std::expected<void, std::string> create(const WindowOptions& o);
};

}  // namespace norvel
