// norvel-seed-storage: writes local-storage entries for the program's page origin
// (norvel-app://localhost) into a profile, the way WebKit itself stores them, so that an end-to-end
// test can start the program on a profile that has, for example, finished its first run.
//
//   norvel-seed-storage <data-dir> <cache-dir> [--read] key=value...
//
// It opens one hidden web view on the same website-data folders as the program, registers the same
// scheme, loads a one-line page on that origin that sets the entries (or, with --read, prints what
// is stored under each key as "key=value", "key" alone when nothing is), and quits once WebKit has
// written them out. Needs a display (run it under xvfb-run). Test-only: never installed.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* scheme = "norvel-app";

struct Seed {
    std::string page;  // the page served at norvel-app://localhost/seed.html
    bool done = false;
    bool failed = false;
    std::string result;
    GMainLoop* loop = nullptr;
};

void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* seed = static_cast<Seed*>(data);
    GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(seed->page.c_str()),
                                                               static_cast<gssize>(seed->page.size()), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(seed->page.size()), "text/html");
    g_object_unref(stream);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* seed = static_cast<Seed*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    gchar* text = jsc_value_to_string(value);
    seed->result = text ? text : "";
    g_free(text);
    seed->done = true;
    g_main_loop_quit(seed->loop);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* seed = static_cast<Seed*>(data);
    std::fprintf(stderr, "norvel-seed-storage: cannot load %s: %s\n", uri, error ? error->message : "unknown error");
    seed->failed = true;
    g_main_loop_quit(seed->loop);
    return TRUE;
}

// Whether a process whose parent is this one is still running (WebKit's network and web
// processes).
bool has_children() {
    const std::string self = std::to_string(getpid());
    GDir* proc = g_dir_open("/proc", 0, nullptr);
    if (!proc) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(proc)) {
        if (found || name[0] < '0' || name[0] > '9') continue;
        gchar* text = nullptr;
        if (!g_file_get_contents((std::string("/proc/") + name + "/stat").c_str(), &text, nullptr, nullptr)) continue;
        // pid (comm) state ppid ...: the fields after the last ')'.
        const char* rest = std::strrchr(text, ')');
        char state = 0;
        char parent[32] = {};
        if (rest && std::sscanf(rest + 1, " %c %31s", &state, parent) == 2 && state != 'Z' && self == parent) found = true;
        g_free(text);
    }
    g_dir_close(proc);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: norvel-seed-storage <data-dir> <cache-dir> [--read] key=value...\n");
        return 2;
    }
    const std::string data_dir = argv[1];
    const std::string cache_dir = argv[2];
    bool read = false;
    nlohmann::json entries = nlohmann::json::array();
    for (int i = 3; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--read") {
            read = true;
            continue;
        }
        const auto equals = argument.find('=');
        const std::string value = equals == std::string::npos ? "" : argument.substr(equals + 1);
        entries.push_back(nlohmann::json::array({argument.substr(0, equals), value}));
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "norvel-seed-storage: cannot open the display\n");
        return 1;
    }

    Seed seed;
    seed.loop = g_main_loop_new(nullptr, FALSE);
    // The entries reach the page as data: JSON in a script, with "<" escaped so nothing closes it.
    std::string data = entries.dump();
    for (std::size_t at = data.find('<'); at != std::string::npos; at = data.find('<', at)) {
        data.replace(at, 1, "\\u003c");
    }
    const std::string action = read
        ? "const out = entries.map(([k]) => { const v = localStorage.getItem(k); return v === null ? k : k + '=' + v; });"
          "window.webkit.messageHandlers.seed.postMessage(out.join('\\n'));"
        : "for (const [k, v] of entries) localStorage.setItem(k, v);"
          "window.webkit.messageHandlers.seed.postMessage('stored');";
    seed.page = "<!doctype html><script>const entries = " + data + ";" + action + "</script>";

    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    webkit_web_context_register_uri_scheme(context, scheme, serve, &seed, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "seed");
    g_signal_connect(content, "script-message-received::seed", G_CALLBACK(on_message), &seed);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, nullptr));
    g_object_ref_sink(view);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &seed);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "norvel-app://localhost/seed.html");
    g_main_loop_run(seed.loop);

    // Tearing the view and its context down lets WebKit's storage process write the entries out
    // and end; WebKit's processes end with this one, so it waits for them (a loaded machine may
    // take its time).
    gtk_widget_destroy(view);
    g_object_unref(view);
    g_object_unref(content);
    g_object_unref(context);
    g_object_unref(manager);
    const gint64 deadline = g_get_monotonic_time() + 120 * G_USEC_PER_SEC;
    while (has_children() && g_get_monotonic_time() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(20 * 1000);  // polling interval of the deadline wait
    }
    if (has_children()) {
        std::fprintf(stderr, "norvel-seed-storage: WebKit's processes did not end; the entries may not be on disk\n");
        return 1;
    }
    g_main_loop_unref(seed.loop);

    if (seed.failed || !seed.done) return 1;
    if (read) std::printf("%s\n", seed.result.c_str());
    return 0;
}
