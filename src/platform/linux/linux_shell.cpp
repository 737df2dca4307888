#include "platform/linux/linux_shell.hpp"

#include "common/log.hpp"
#include "common/main_thread.hpp"
#include "platform/bridge_message.hpp"
#include "platform/linux/bridge_script.hpp"
#include "platform/linux/glib_handles.hpp"
#include "platform/task_waiter.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <strings.h>
#include <thread>

namespace norvel {

namespace {

constexpr const char* asset_scheme = "norvel-app";
constexpr const char* asset_host = "localhost";

// GTK sizes are whole logical pixels.
int whole(double logical) {
    double value = std::ceil(logical);
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    return value < 1.0 ? 1 : static_cast<int>(value);
}

std::int32_t saturate(long long value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

Rect scaled(const GdkRectangle& r, int scale) {
    return {saturate(static_cast<long long>(r.x) * scale), saturate(static_cast<long long>(r.y) * scale),
            saturate((static_cast<long long>(r.x) + r.width) * scale),
            saturate((static_cast<long long>(r.y) + r.height) * scale)};
}

struct ParsedUri {
    std::string scheme;
    std::string host;
    int port = -1;
    bool has_userinfo = false;
    std::string path;  // still percent-encoded
};

std::optional<ParsedUri> parse_uri(const char* text) {
    if (!text) return std::nullopt;
    GError* raw_error = nullptr;
    GUri* uri = g_uri_parse(text, G_URI_FLAGS_ENCODED, &raw_error);
    gtk::ErrorPtr error(raw_error);
    if (!uri) return std::nullopt;
    ParsedUri parsed;
    parsed.scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    parsed.host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    parsed.port = g_uri_get_port(uri);
    parsed.has_userinfo = g_uri_get_userinfo(uri) != nullptr;
    parsed.path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
    g_uri_unref(uri);
    return parsed;
}

bool same_ascii(std::string_view a, const char* b) {
    return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

bool is_web_link(const char* uri) {
    auto parsed = parse_uri(uri);
    return parsed && (same_ascii(parsed->scheme, "http") || same_ascii(parsed->scheme, "https")) &&
           !parsed->host.empty();
}

std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

std::string home_dir() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) : std::string(g_get_home_dir());
}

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

struct Press {
    guint button = 0;
    gint x_root = 0;
    gint y_root = 0;
    guint32 time = 0;
};

}  // namespace

bool is_asset_origin(std::string_view uri) {
    std::string text(uri);
    auto parsed = parse_uri(text.c_str());
    return parsed && same_ascii(parsed->scheme, asset_scheme) && same_ascii(parsed->host, asset_host) &&
           parsed->port == -1 && !parsed->has_userinfo;
}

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
        std::optional<Point> pending_position;  // asked for, not yet confirmed by the window system
        std::optional<LogicalSize> pending_size;
        Point last_position;
        Size last_size;
        int last_scale = 1;
        bool configured = false;
        std::uint64_t generation = 0;  // page loads committed so far

        [[nodiscard]] GtkWindow* gtk_window() const { return GTK_WINDOW(widget); }

        ~Window() {
            // Handlers go first so that nothing calls back into a half-destroyed window.
            signals.clear();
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

    InvokeHandler invoke_handler;
    WindowEventHandler window_event_handler;
    AssetHandler asset_handler;

    ~Impl() {
        queue->close();
        windows.clear();
        context.reset();
        if (loop) g_main_loop_unref(loop);
    }

    [[nodiscard]] bool on_main() const { return std::this_thread::get_id() == main_thread; }

    std::expected<void, std::string> wait_on_main(std::function<void()> task) {
        if (on_main()) return TaskWaiter::run_here(task);
        {
            std::lock_guard lock(state_mutex);
            if (exit_requested) return std::unexpected("the event loop has ended");
        }
        TaskWaiter waiter;
        if (!queue->push(waiter.wrap(std::move(task)))) return std::unexpected("the event loop has ended");
        return waiter.wait();
    }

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

    Window* find(std::string_view label) {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }

    // Window events reach the handler from the queue, never from inside a GTK signal, so a handler
    // may destroy the very window the event is about.
    void queue_event(WindowEvent event) {
        queue->push([this, event = std::move(event)] {
            if (!window_event_handler) return;
            try {
                window_event_handler(event);
            } catch (const std::exception& e) {
                log_error(std::string("window event handler failed: ") + e.what());
            }
        });
    }

    // ---- geometry ----

    static int scale_of(const Window& w) { return std::max(1, gtk_widget_get_scale_factor(w.widget)); }

    static bool mapped(const Window& w) {
        return gtk_widget_get_mapped(w.widget) && gtk_widget_get_window(w.widget) != nullptr;
    }

    static Point outer_position_of(const Window& w) {
        if (w.pending_position) return *w.pending_position;
        int scale = scale_of(w);
        if (mapped(w)) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gtk_widget_get_window(w.widget), &frame);
            return {saturate(static_cast<long long>(frame.x) * scale), saturate(static_cast<long long>(frame.y) * scale)};
        }
        int x = 0;
        int y = 0;
        gtk_window_get_position(w.gtk_window(), &x, &y);
        return {saturate(static_cast<long long>(x) * scale), saturate(static_cast<long long>(y) * scale)};
    }

    static Size outer_size_of(const Window& w) {
        int scale = scale_of(w);
        int inner_w = 0;
        int inner_h = 0;
        gtk_window_get_size(w.gtk_window(), &inner_w, &inner_h);
        int border_w = 0;
        int border_h = 0;
        if (mapped(w)) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gtk_widget_get_window(w.widget), &frame);
            border_w = std::max(0, frame.width - inner_w);
            border_h = std::max(0, frame.height - inner_h);
        }
        if (w.pending_size) {
            inner_w = whole(w.pending_size->width);
            inner_h = whole(w.pending_size->height);
        }
        return {saturate(static_cast<long long>(inner_w + border_w) * scale),
                saturate(static_cast<long long>(inner_h + border_h) * scale)};
    }

    std::vector<Monitor> read_monitors() {
        std::vector<Monitor> result;
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return result;
        GdkMonitor* primary = gdk_display_get_primary_monitor(display);
        int count = gdk_display_get_n_monitors(display);
        for (int i = 0; i < count; ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            if (!monitor) continue;
            GdkRectangle geometry;
            GdkRectangle workarea;
            gdk_monitor_get_geometry(monitor, &geometry);
            gdk_monitor_get_workarea(monitor, &workarea);
            int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
            Monitor entry;
            const char* model = gdk_monitor_get_model(monitor);
            entry.name = model ? model : "";
            entry.bounds = scaled(geometry, scale);
            entry.work_area = scaled(workarea, scale);
            entry.scale_factor = scale;
            entry.primary = monitor == primary;
            result.push_back(std::move(entry));
        }
        bool any_primary = false;
        for (const auto& m : result) any_primary = any_primary || m.primary;
        if (!any_primary && !result.empty()) {
            Monitor* chosen = &result.front();
            for (auto& m : result) {
                if (m.bounds.contains({0, 0})) {
                    chosen = &m;
                    break;
                }
            }
            chosen->primary = true;
        }
        return result;
    }

    std::expected<Monitor, std::string> monitor_of(const Window& w) {
        Point position = outer_position_of(w);
        Size size = outer_size_of(w);
        Point centre{saturate(static_cast<long long>(position.x) + size.width / 2),
                     saturate(static_cast<long long>(position.y) + size.height / 2)};
        auto monitor = nearest_monitor(read_monitors(), centre);
        if (!monitor) return std::unexpected("no monitor");
        return *monitor;
    }

    void move_to(Window& w, Point position) {
        int scale = scale_of(w);
        // floor division keeps negative positions (monitors left of or above the origin) right
        auto to_logical = [scale](std::int32_t v) {
            return static_cast<int>(std::floor(static_cast<double>(v) / scale));
        };
        gtk_window_move(w.gtk_window(), to_logical(position.x), to_logical(position.y));
        w.pending_position = position;
    }

    static void apply_input_shape(Window& w) {
        GdkWindow* gdk_window = gtk_widget_get_window(w.widget);
        if (!gdk_window) return;  // applied on realize
        if (w.ignore_cursor) {
            cairo_region_t* empty = cairo_region_create();
            gdk_window_input_shape_combine_region(gdk_window, empty, 0, 0);
            cairo_region_destroy(empty);
        } else {
            gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
        }
    }

    static void apply_theme(Window& w) {
        GdkWindow* gdk_window = gtk_widget_get_window(w.widget);
        if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;  // applied on realize
        static char dark[] = "dark";
        static char light[] = "light";
        char* variant = w.theme == WindowTheme::dark ? dark : (w.theme == WindowTheme::light ? light : nullptr);
        gdk_x11_window_set_theme_variant(gdk_window, variant);
    }

    static void apply_size_request(Window& w, std::optional<LogicalSize> size) {
        // A window the user may not resize keeps the size it asks for; GTK would otherwise shrink it
        // to its content's natural size.
        if (!w.resizable && size) {
            gtk_widget_set_size_request(w.widget, whole(size->width), whole(size->height));
        } else {
            gtk_widget_set_size_request(w.widget, -1, -1);
        }
    }

    static void apply_min_size(Window& w) {
        if (!w.min_size) return;
        GdkGeometry hints{};
        hints.min_width = whole(w.min_size->width);
        hints.min_height = whole(w.min_size->height);
        gtk_window_set_geometry_hints(w.gtk_window(), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }

    // ---- pages ----

    void open_external(const char* uri) {
        if (!options.url_opener) return;
        if (auto opened = options.url_opener->open(uri); !opened) {
            log_warning("cannot open a link in the browser: " + opened.error());
        }
    }

    static void call_page(Window& w, const char* body, GVariant* arguments) {
        webkit_web_view_call_async_javascript_function(
            w.view, body, -1, arguments, nullptr, "norvel-app://localhost/__bridge__", nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                GError* raw_error = nullptr;
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw_error);
                gtk::ErrorPtr error(raw_error);  // a page without the bridge (still loading) misses it
                if (value) g_object_unref(value);
            },
            nullptr);
    }

    void deliver_reply(std::string_view label, std::uint64_t generation, std::int64_t id, bool ok, std::string json) {
        Window* w = find(label);
        // A reply for a page that has since been replaced must not settle a call of the new page.
        if (!w || w->generation != generation || !is_asset_origin(webkit_web_view_get_uri(w->view) ?: "")) return;
        if (!g_utf8_validate(json.data(), static_cast<gssize>(json.size()), nullptr)) {
            ok = false;
            json = "\"invalid reply: not UTF-8\"";
        }
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        // Arguments may only be numbers, strings and dictionaries: the id and the flag go as numbers.
        g_variant_builder_add(&builder, "{sv}", "id", g_variant_new_double(static_cast<double>(id)));
        g_variant_builder_add(&builder, "{sv}", "ok", g_variant_new_double(ok ? 1.0 : 0.0));
        g_variant_builder_add(&builder, "{sv}", "json", g_variant_new_string(json.c_str()));
        call_page(*w, gtk::bridge_reply_call, g_variant_builder_end(&builder));
    }

    void deliver_event(Window& w, std::string_view event, const std::string& payload_json) {
        if (!is_asset_origin(webkit_web_view_get_uri(w.view) ?: "")) return;
        std::string name(event);
        if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr) ||
            !g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()), nullptr)) {
            return;
        }
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
        g_variant_builder_add(&builder, "{sv}", "json", g_variant_new_string(payload_json.c_str()));
        call_page(w, gtk::bridge_event_call, g_variant_builder_end(&builder));
    }

    void handle_message(Window& w, std::string_view text) {
        auto parsed = parse_bridge_message(text);
        if (!parsed) return;
        std::weak_ptr<MainQueue> weak_queue = queue;
        Reply reply([this, weak_queue, label = w.label, generation = w.generation, id = parsed->id](
                        bool ok, std::string json) {
            auto target = weak_queue.lock();
            if (!target) return;
            target->push([this, label, generation, id, ok, json = std::move(json)]() mutable {
                deliver_reply(label, generation, id, ok, std::move(json));
            });
        });
        if (!parsed->call) {
            reply.error(parsed->call.error());
            return;
        }
        InvokeRequest request{w.label, parsed->id, std::move(parsed->call->first), std::move(parsed->call->second)};
        if (!invoke_handler) return;  // the reply answers "command ended without a reply"
        try {
            invoke_handler(std::move(request), reply);
        } catch (const std::exception& e) {
            reply.error(e.what());
        } catch (...) {
            reply.error("command failed");
        }
    }

    // ---- asset scheme ----

    static void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        AssetResponse response{404, "text/plain", {}, "not found"};
        auto parsed = parse_uri(webkit_uri_scheme_request_get_uri(request));
        if (parsed && same_ascii(parsed->host, asset_host) && parsed->port == -1 && !parsed->has_userinfo &&
            self->asset_handler) {
            try {
                response = self->asset_handler(AssetRequest{parsed->path.empty() ? "/" : parsed->path});
            } catch (const std::exception& e) {
                response = {500, "text/plain", {}, e.what()};
            }
        }
        GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
        gtk::ObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
        g_bytes_unref(bytes);
        gtk::ObjectPtr<WebKitURISchemeResponse> reply(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
        webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
        if (!response.content_type.empty()) {
            webkit_uri_scheme_response_set_content_type(reply.get(), response.content_type.c_str());
        }
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response.headers) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes ownership
        webkit_uri_scheme_request_finish_with_response(request, reply.get());
    }

    // ---- signal handlers (main thread) ----

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<Window*>(data);
        w->shell->queue_event({w->label, WindowEventKind::close_requested, {}, {}, 1.0});
        return TRUE;  // the window stays; the handler decides
    }

    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<Window*>(data);
        w->shell->queue_event({w->label, WindowEventKind::focused, {}, {}, 1.0});
        return FALSE;
    }

    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<Window*>(data);
        w->shell->queue_event({w->label, WindowEventKind::unfocused, {}, {}, 1.0});
        return FALSE;
    }

    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
        auto* w = static_cast<Window*>(data);
        int scale = scale_of(*w);
        w->pending_position.reset();
        w->pending_size.reset();
        Point position = outer_position_of(*w);
        Size size{saturate(static_cast<long long>(event->width) * scale),
                  saturate(static_cast<long long>(event->height) * scale)};
        bool first = !w->configured;
        w->configured = true;
        if (first || position != w->last_position) {
            w->last_position = position;
            w->shell->queue_event({w->label, WindowEventKind::moved, position, size, static_cast<double>(scale)});
        }
        if (first || size != w->last_size) {
            w->last_size = size;
            w->shell->queue_event({w->label, WindowEventKind::resized, position, size, static_cast<double>(scale)});
        }
        return FALSE;
    }

    static void on_scale(GObject*, GParamSpec*, gpointer data) {
        auto* w = static_cast<Window*>(data);
        int scale = scale_of(*w);
        if (scale == w->last_scale) return;
        w->last_scale = scale;
        w->shell->queue_event({w->label, WindowEventKind::scale_changed, {}, {}, static_cast<double>(scale)});
    }

    static void on_realize(GtkWidget*, gpointer data) {
        auto* w = static_cast<Window*>(data);
        apply_input_shape(*w);
        apply_theme(*w);
    }

    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
        auto* w = static_cast<Window*>(data);
        if (event->type == GDK_BUTTON_PRESS) {
            w->press = Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                             event->time};
        }
        return FALSE;
    }

    static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
        static_cast<Window*>(data)->press.reset();
        return FALSE;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* w = static_cast<Window*>(data);
        if (event == WEBKIT_LOAD_COMMITTED) {
            ++w->generation;
            w->press.reset();
        }
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        auto* w = static_cast<Window*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            // Never turn a response into a download.
            if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_asset_origin(uri)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        webkit_policy_decision_ignore(decision);
        // A link the user followed opens in the browser; frames and scripts that load foreign pages
        // by themselves are simply refused.
        if (uri && is_web_link(uri) && webkit_navigation_action_is_user_gesture(action)) {
            w->shell->open_external(uri);
        }
        return TRUE;
    }

    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* w = static_cast<Window*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!value || !jsc_value_is_string(value)) return;
        // Only the relay in our pages' top frame can post here; check the page all the same.
        const char* page_uri = webkit_web_view_get_uri(w->view);
        if (!page_uri || !is_asset_origin(page_uri)) return;
        gtk::CharPtr text(jsc_value_to_string(value));
        if (!text) return;
        w->shell->handle_message(*w, text.get());
    }

    // ---- building a window ----

    std::expected<void, std::string> create(const WindowOptions& o) {
        if (o.label.empty()) return std::unexpected("a window needs a label");
        if (windows.contains(o.label)) return std::unexpected("a window labelled " + o.label + " already exists");
        if (!is_valid_window_size(o.size)) return std::unexpected("invalid window size");
        if (o.min_size && !is_valid_window_size(*o.min_size)) return std::unexpected("invalid minimum window size");

        auto w = std::make_unique<Window>();
        w->shell = this;
        w->label = o.label;
        w->options = o;
        w->resizable = o.resizable;
        w->min_size = o.min_size;
        w->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_object_ref_sink(w->widget);
        GtkWindow* window = w->gtk_window();
        gtk_window_set_title(window, o.title.c_str());
        gtk_window_set_default_size(window, whole(o.size.width), whole(o.size.height));
        gtk_window_set_decorated(window, o.decorations);
        gtk_window_set_resizable(window, o.resizable);
        apply_size_request(*w, o.size);
        apply_min_size(*w);
        gtk_window_set_keep_above(window, o.always_on_top);
        gtk_window_set_skip_taskbar_hint(window, o.skip_taskbar);
        gtk_window_set_skip_pager_hint(window, o.skip_taskbar);
        if (!o.focused) gtk_window_set_focus_on_map(window, FALSE);
        if (o.transparent) {
            GdkScreen* screen = gtk_widget_get_screen(w->widget);
            if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w->widget, visual);
            gtk_widget_set_app_paintable(w->widget, TRUE);
        }

        w->content.reset(webkit_user_content_manager_new());
        if (!webkit_user_content_manager_register_script_message_handler_in_world(w->content.get(), gtk::bridge_handler,
                                                                                  gtk::bridge_world)) {
            return std::unexpected("cannot register the page bridge");
        }
        const gchar* const allow[] = {"norvel-app://localhost/*", nullptr};
        WebKitUserScript* page_script =
            webkit_user_script_new(gtk::bridge_page_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        WebKitUserScript* relay_script = webkit_user_script_new_for_world(
            gtk::bridge_relay_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
            gtk::bridge_world, allow, nullptr);
        webkit_user_content_manager_add_script(w->content.get(), page_script);
        webkit_user_content_manager_add_script(w->content.get(), relay_script);
        webkit_user_script_unref(page_script);
        webkit_user_script_unref(relay_script);

        gtk::ObjectPtr<WebKitSettings> settings(webkit_settings_new());
        webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
        webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
        w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                                               w->content.get(), "settings", settings.get(), nullptr));
        if (o.transparent) {
            GdkRGBA clear{0.0, 0.0, 0.0, 0.0};
            webkit_web_view_set_background_color(w->view, &clear);
        }
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));  // the window owns the view
        gtk_widget_show(GTK_WIDGET(w->view));

        Window* raw = w.get();
        auto& s = w->signals;
        s.push_back(gtk::connect(w->widget, "delete-event", on_delete, raw));
        s.push_back(gtk::connect(w->widget, "focus-in-event", on_focus_in, raw));
        s.push_back(gtk::connect(w->widget, "focus-out-event", on_focus_out, raw));
        s.push_back(gtk::connect(w->widget, "configure-event", on_configure, raw));
        s.push_back(gtk::connect(w->widget, "notify::scale-factor", on_scale, raw));
        s.push_back(gtk::connect(w->widget, "realize", on_realize, raw));
        s.push_back(gtk::connect(w->view, "button-press-event", on_button_press, raw));
        s.push_back(gtk::connect(w->view, "button-release-event", on_button_release, raw));
        s.push_back(gtk::connect(w->view, "load-changed", on_load_changed, raw));
        s.push_back(gtk::connect(w->view, "decide-policy", on_decide_policy, raw));
        std::string signal = std::string("script-message-received::") + gtk::bridge_handler;
        s.push_back(gtk::connect(w->content.get(), signal.c_str(), on_script_message, raw));
        w->last_scale = scale_of(*w);

        std::string page = o.page;
        while (!page.empty() && page.front() == '/') page.erase(page.begin());
        std::string uri = std::string(asset_scheme) + "://" + asset_host + "/" + page;
        webkit_web_view_load_uri(w->view, uri.c_str());
        windows.emplace(o.label, std::move(w));
        return {};
    }
};

// ---- LinuxShell ----

std::expected<std::unique_ptr<LinuxShell>, std::string> LinuxShell::create(LinuxShellOptions options) {
    // Window placement (absolute positions, keep-above, input shapes) needs X11; under Wayland this
    // runs through XWayland.
    setenv("GDK_BACKEND", "x11", 1);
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

    gtk::ObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", impl->options.data_dir.c_str(), "base-cache-directory", impl->options.cache_dir.c_str(),
        nullptr));
    impl->context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context.get());
    // Secure and CORS-enabled, so that module scripts and fetches of our own origin load.
    webkit_security_manager_register_uri_scheme_as_secure(security, asset_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, asset_scheme);
    webkit_web_context_register_uri_scheme(impl->context.get(), asset_scheme, &Impl::serve_asset, impl.get(), nullptr);
    return std::unique_ptr<LinuxShell>(new LinuxShell(std::move(impl)));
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
        if (m_impl->exit_requested) return std::unexpected("the event loop has ended");
    }
    if (m_impl->on_main()) {
        task();
        return {};
    }
    if (!m_impl->queue->push(std::move(task))) return std::unexpected("the event loop has ended");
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

std::expected<void, std::string> LinuxShell::create_window(const WindowOptions& options) {
    return m_impl->on_main_thread<void>([&] { return m_impl->create(options); });
}

std::expected<void, std::string> LinuxShell::set_default_window_icon(const IconImage& icon) {
    if (!has_consistent_pixels(icon)) {
        return std::unexpected("invalid icon image");
    }
    return m_impl->on_main_thread<void>([&]() -> std::expected<void, std::string> {
        GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                      static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
        g_bytes_unref(bytes);
        gtk_window_set_default_icon(pixbuf);  // GTK keeps its own reference
        g_object_unref(pixbuf);
        return {};
    });
}

bool LinuxShell::window_exists(std::string_view label) {
    auto found = m_impl->on_main_thread<bool>([&]() -> std::expected<bool, std::string> {
        return m_impl->find(label) != nullptr;
    });
    return found && *found;
}

using LinuxWindow = LinuxShell::Impl::Window;
using Impl = LinuxShell::Impl;

std::expected<void, std::string> LinuxShell::show(std::string_view label) {
    return m_impl->with_window<void>(label, [](LinuxWindow& w) -> std::expected<void, std::string> {
        gtk_widget_show(w.widget);
        return {};
    });
}

std::expected<void, std::string> LinuxShell::hide(std::string_view label) {
    return m_impl->with_window<void>(label, [](LinuxWindow& w) -> std::expected<void, std::string> {
        gtk_widget_hide(w.widget);
        w.press.reset();
        return {};
    });
}

std::expected<void, std::string> LinuxShell::destroy(std::string_view label) {
    return m_impl->on_main_thread<void>([&]() -> std::expected<void, std::string> {
        auto it = m_impl->windows.find(label);
        if (it == m_impl->windows.end()) return std::unexpected(no_window_error(label));
        std::unique_ptr<LinuxWindow> window = std::move(it->second);
        m_impl->windows.erase(it);
        std::string name = window->label;
        window.reset();
        m_impl->queue_event({std::move(name), WindowEventKind::destroyed, {}, {}, 1.0});
        return {};
    });
}

std::expected<void, std::string> LinuxShell::focus(std::string_view label) {
    return m_impl->with_window<void>(label, [](LinuxWindow& w) -> std::expected<void, std::string> {
        gtk_window_present(w.gtk_window());
        return {};
    });
}

std::expected<void, std::string> LinuxShell::unminimize(std::string_view label) {
    return m_impl->with_window<void>(label, [](LinuxWindow& w) -> std::expected<void, std::string> {
        gtk_window_deiconify(w.gtk_window());
        return {};
    });
}

std::expected<void, std::string> LinuxShell::center(std::string_view label) {
    return m_impl->with_window<void>(label, [this](LinuxWindow& w) -> std::expected<void, std::string> {
        auto monitor = m_impl->monitor_of(w);
        if (!monitor) return std::unexpected(monitor.error());
        Size size = Impl::outer_size_of(w);
        const Rect& area = monitor->work_area;
        m_impl->move_to(w, {saturate(static_cast<long long>(area.left) + (area.width() - size.width) / 2),
                            saturate(static_cast<long long>(area.top) + (area.height() - size.height) / 2)});
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_size(std::string_view label, LogicalSize size) {
    if (!is_valid_window_size(size)) return std::unexpected("invalid window size");
    return m_impl->with_window<void>(label, [size](LinuxWindow& w) -> std::expected<void, std::string> {
        Impl::apply_size_request(w, size);
        gtk_window_resize(w.gtk_window(), whole(size.width), whole(size.height));
        w.pending_size = size;
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_min_size(std::string_view label, LogicalSize size) {
    if (!is_valid_window_size(size)) return std::unexpected("invalid window size");
    return m_impl->with_window<void>(label, [size](LinuxWindow& w) -> std::expected<void, std::string> {
        w.min_size = size;
        Impl::apply_min_size(w);
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_position(std::string_view label, Point position) {
    return m_impl->with_window<void>(label, [this, position](LinuxWindow& w) -> std::expected<void, std::string> {
        m_impl->move_to(w, position);
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_decorations(std::string_view label, bool on) {
    return m_impl->with_window<void>(label, [on](LinuxWindow& w) -> std::expected<void, std::string> {
        gtk_window_set_decorated(w.gtk_window(), on);
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_resizable(std::string_view label, bool on) {
    return m_impl->with_window<void>(label, [on](LinuxWindow& w) -> std::expected<void, std::string> {
        int width = 0;
        int height = 0;
        gtk_window_get_size(w.gtk_window(), &width, &height);
        w.resizable = on;
        gtk_window_set_resizable(w.gtk_window(), on);
        Impl::apply_size_request(w, w.pending_size.value_or(LogicalSize{static_cast<double>(width),
                                                                          static_cast<double>(height)}));
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_always_on_top(std::string_view label, bool on) {
    return m_impl->with_window<void>(label, [on](LinuxWindow& w) -> std::expected<void, std::string> {
        gtk_window_set_keep_above(w.gtk_window(), on);
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_skip_taskbar(std::string_view label, bool on) {
    return m_impl->with_window<void>(label, [on](LinuxWindow& w) -> std::expected<void, std::string> {
        gtk_window_set_skip_taskbar_hint(w.gtk_window(), on);
        gtk_window_set_skip_pager_hint(w.gtk_window(), on);
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_ignore_cursor_events(std::string_view label, bool on) {
    return m_impl->with_window<void>(label, [on](LinuxWindow& w) -> std::expected<void, std::string> {
        w.ignore_cursor = on;
        Impl::apply_input_shape(w);
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_theme(std::string_view label, WindowTheme theme) {
    return m_impl->with_window<void>(label, [theme](LinuxWindow& w) -> std::expected<void, std::string> {
        w.theme = theme;
        Impl::apply_theme(w);
        return {};
    });
}

std::expected<void, std::string> LinuxShell::set_floating_style(std::string_view label, bool interactive) {
    return m_impl->with_window<void>(label, [interactive](LinuxWindow& w) -> std::expected<void, std::string> {
        GtkWindow* window = w.gtk_window();
        gtk_window_set_keep_above(window, TRUE);
        gtk_window_set_skip_taskbar_hint(window, TRUE);
        gtk_window_set_skip_pager_hint(window, TRUE);
        w.ignore_cursor = !interactive;
        Impl::apply_input_shape(w);
        if (!interactive) gtk_window_set_accept_focus(window, FALSE);
        if (!gtk_widget_get_visible(w.widget)) {
            gtk_window_set_focus_on_map(window, FALSE);
            gtk_widget_show(w.widget);
        }
        return {};
    });
}

std::expected<void, std::string> LinuxShell::start_move_drag(std::string_view label) {
    return m_impl->with_window<void>(label, [](LinuxWindow& w) -> std::expected<void, std::string> {
        if (!w.press) return std::unexpected("no mouse button is held on window " + w.label);
        Press press = *w.press;
        w.press.reset();  // the window manager takes the pointer; no release reaches us
        gtk_window_begin_move_drag(w.gtk_window(), static_cast<gint>(press.button), press.x_root, press.y_root,
                                   press.time);
        return {};
    });
}

std::expected<void, std::string> LinuxShell::start_resize_drag(std::string_view label, ResizeEdge edge) {
    return m_impl->with_window<void>(label, [edge](LinuxWindow& w) -> std::expected<void, std::string> {
        if (!w.press) return std::unexpected("no mouse button is held on window " + w.label);
        GdkWindowEdge gdk_edge = GDK_WINDOW_EDGE_SOUTH_EAST;
        switch (edge) {
            case ResizeEdge::north: gdk_edge = GDK_WINDOW_EDGE_NORTH; break;
            case ResizeEdge::south: gdk_edge = GDK_WINDOW_EDGE_SOUTH; break;
            case ResizeEdge::east: gdk_edge = GDK_WINDOW_EDGE_EAST; break;
            case ResizeEdge::west: gdk_edge = GDK_WINDOW_EDGE_WEST; break;
            case ResizeEdge::north_east: gdk_edge = GDK_WINDOW_EDGE_NORTH_EAST; break;
            case ResizeEdge::north_west: gdk_edge = GDK_WINDOW_EDGE_NORTH_WEST; break;
            case ResizeEdge::south_east: gdk_edge = GDK_WINDOW_EDGE_SOUTH_EAST; break;
            case ResizeEdge::south_west: gdk_edge = GDK_WINDOW_EDGE_SOUTH_WEST; break;
        }
        Press press = *w.press;
        w.press.reset();
        gtk_window_begin_resize_drag(w.gtk_window(), gdk_edge, static_cast<gint>(press.button), press.x_root,
                                     press.y_root, press.time);
        return {};
    });
}

std::expected<bool, std::string> LinuxShell::is_visible(std::string_view label) {
    return m_impl->with_window<bool>(label, [](LinuxWindow& w) -> std::expected<bool, std::string> {
        return gtk_widget_get_visible(w.widget) != FALSE;
    });
}

std::expected<bool, std::string> LinuxShell::is_minimized(std::string_view label) {
    return m_impl->with_window<bool>(label, [](LinuxWindow& w) -> std::expected<bool, std::string> {
        GdkWindow* gdk_window = gtk_widget_get_window(w.widget);
        if (!gdk_window) return false;
        return (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}

std::expected<Point, std::string> LinuxShell::outer_position(std::string_view label) {
    return m_impl->with_window<Point>(label, [](LinuxWindow& w) -> std::expected<Point, std::string> {
        return Impl::outer_position_of(w);
    });
}

std::expected<Size, std::string> LinuxShell::outer_size(std::string_view label) {
    return m_impl->with_window<Size>(label, [](LinuxWindow& w) -> std::expected<Size, std::string> {
        return Impl::outer_size_of(w);
    });
}

std::expected<double, std::string> LinuxShell::scale_factor(std::string_view label) {
    return m_impl->with_window<double>(label, [](LinuxWindow& w) -> std::expected<double, std::string> {
        return static_cast<double>(Impl::scale_of(w));
    });
}

std::expected<std::vector<Monitor>, std::string> LinuxShell::monitors() {
    return m_impl->on_main_thread<std::vector<Monitor>>(
        [this]() -> std::expected<std::vector<Monitor>, std::string> { return m_impl->read_monitors(); });
}

std::expected<std::optional<Monitor>, std::string> LinuxShell::primary_monitor() {
    return m_impl->on_main_thread<std::optional<Monitor>>(
        [this]() -> std::expected<std::optional<Monitor>, std::string> {
            for (auto& monitor : m_impl->read_monitors()) {
                if (monitor.primary) return std::optional<Monitor>(std::move(monitor));
            }
            return std::optional<Monitor>();
        });
}

std::expected<Monitor, std::string> LinuxShell::window_monitor(std::string_view label) {
    return m_impl->with_window<Monitor>(label, [this](LinuxWindow& w) { return m_impl->monitor_of(w); });
}

std::expected<Monitor, std::string> LinuxShell::monitor_from_point(Point point) {
    return m_impl->on_main_thread<Monitor>([this, point]() -> std::expected<Monitor, std::string> {
        auto monitor = nearest_monitor(m_impl->read_monitors(), point);
        if (!monitor) return std::unexpected("no monitor");
        return *monitor;
    });
}

void LinuxShell::emit(std::string_view event, std::string payload_json) {
    auto deliver = [impl = m_impl.get(), name = std::string(event), payload = std::move(payload_json)] {
        for (auto& [label, window] : impl->windows) impl->deliver_event(*window, name, payload);
    };
    if (m_impl->on_main()) {
        deliver();
    } else {
        m_impl->queue->push(std::move(deliver));
    }
}

void LinuxShell::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
    auto deliver = [impl = m_impl.get(), target = std::string(label), name = std::string(event),
                    payload = std::move(payload_json)] {
        if (auto* window = impl->find(target)) impl->deliver_event(*window, name, payload);
    };
    if (m_impl->on_main()) {
        deliver();
    } else {
        m_impl->queue->push(std::move(deliver));
    }
}

}  // namespace norvel
