#include "platform/linux/linux_shell_impl.hpp"

#include "platform/bridge_message.hpp"
#include "platform/downloads.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <utility>

namespace norvel {
namespace {

bool is_web_link(const char* uri) {
    auto parsed = parse_uri(uri);
    return parsed && (same_ascii(parsed->scheme, "http") || same_ascii(parsed->scheme, "https")) &&
           !parsed->host.empty();
}

// A blob: URL our own pages made ("blob:norvel-app://localhost/<id>").
bool is_own_blob(std::string_view uri) {
    constexpr std::string_view prefix = "blob:";
    return uri.size() > prefix.size() && same_ascii(uri.substr(0, prefix.size()), "blob:") &&
           is_asset_origin(uri.substr(prefix.size()));
}

// The document a page writes into one of its inline frames itself.
bool is_srcdoc(std::string_view uri) { return uri == "about:srcdoc"; }

// A download being saved: where it goes, so that a failed one leaves no empty file behind.
struct SavedFile {
    std::filesystem::path path;
};

}  // namespace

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

std::string page_uri(std::string_view page) {
    while (!page.empty() && page.front() == '/') page.remove_prefix(1);
    return std::string(asset_scheme_name) + "://" + asset_host_name + "/" + std::string(page);
}

bool same_ascii(std::string_view a, const char* b) {
    return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

bool is_asset_origin(std::string_view uri) {
    std::string text(uri);
    auto parsed = parse_uri(text.c_str());
    return parsed && same_ascii(parsed->scheme, asset_scheme_name) && same_ascii(parsed->host, asset_host_name) &&
           parsed->port == -1 && !parsed->has_userinfo;
}

void LinuxShell::Impl::open_external(const char* uri) {
    if (!options.url_opener) return;
    if (auto opened = options.url_opener->open(uri); !opened) {
        log_warning("cannot open a link in the browser: " + opened.error());
    }
}

void LinuxShell::Impl::call_page(Window& w, const char* body, GVariant* arguments) {
    // WebKit reads the arguments but never takes the floating reference: without our own
    // reference every event's payload would stay in memory for good.
    g_variant_ref_sink(arguments);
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
    g_variant_unref(arguments);
}

void LinuxShell::Impl::deliver_reply(std::string_view label, std::uint64_t generation, std::int64_t id, bool ok, std::string json) {
    Window* w = find(label);
    // A reply for a page that has since been replaced must not settle a call of the new page.
    if (!w || w->generation != generation || !is_asset_origin(page_address(*w))) return;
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

void LinuxShell::Impl::deliver_event(Window& w, std::string_view event, const std::string& payload_json) {
    if (!w.heard_events.contains(event) || !is_asset_origin(page_address(w))) return;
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

void LinuxShell::Impl::handle_message(Window& w, std::optional<BridgeCall> parsed) {
    if (!parsed) return;
    // Noted before the call runs: an event emitted from here on reaches the page, and one emitted
    // earlier is covered by what the page reads after subscribing.
    if (parsed->call && parsed->call->first == event_listen_command) {
        const auto& args = parsed->call->second;
        if (auto event = args.find("event"); event != args.end() && event->is_string()) {
            w.heard_events.emplace(event->get<std::string>());
        }
    }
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

void LinuxShell::Impl::serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    AssetResponse response{404, "text/plain", {}, "not found"};
    auto parsed = parse_uri(webkit_uri_scheme_request_get_uri(request));
    if (parsed && same_ascii(parsed->host, asset_host_name) && parsed->port == -1 && !parsed->has_userinfo &&
        self->asset_handler) {
        try {
            response = self->asset_handler(AssetRequest{parsed->path.empty() ? "/" : parsed->path});
        } catch (const std::exception& e) {
            response = {500, "text/plain", {}, e.what()};
        }
    }
    // The stream reads the body where it lies (no copy of a 2 MB font) and frees it when done.
    const auto length = static_cast<gint64>(response.body.size());
    auto* body = new std::string(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer held) { delete static_cast<std::string*>(held); }, body);
    gtk::ObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    gtk::ObjectPtr<WebKitURISchemeResponse> reply(webkit_uri_scheme_response_new(stream.get(), length));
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

void LinuxShell::Impl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
        ++w->generation;
        w->heard_events.clear();  // the new page subscribes anew
        w->press.reset();
        // The sprites painted over the page were the old page's: the new one places its own.
        if (w->sprite) (void)w->sprite->set({});
        w->shell->load_heard(*w);
    }
}

namespace {

// A web process that lived this long after the pages were loaded again counts as recovered: the
// next end reloads the pages at once.
constexpr std::chrono::seconds recovered_after{60};
constexpr std::chrono::seconds longest_reload_delay{60};

const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "went over its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended";
    }
    return "ended";
}

}  // namespace

// Every window shares the one web process, so each of them hears of its end; the first one
// schedules the reload of all.
void LinuxShell::Impl::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                                 gpointer data) {
    Impl* self = static_cast<Window*>(data)->shell;
    PageRecovery& recovery = self->recovery;
    if (recovery.reload_source != 0) return;
    self->forget_loads();  // every page loads again below
    const auto now = std::chrono::steady_clock::now();
    if (recovery.last_reload && now - *recovery.last_reload < recovered_after) {
        recovery.delay = std::min(longest_reload_delay, std::max(std::chrono::seconds(1), recovery.delay * 2));
    } else {
        recovery.delay = std::chrono::seconds(0);
    }
    std::string line = std::string("the pages' web process ") + termination_text(reason) + "; every page loads again";
    if (recovery.delay.count() > 0) line += " in " + std::to_string(recovery.delay.count()) + " s";
    log_warning(line);
    recovery.reload_at = now + recovery.delay;
    recovery.reload_source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::chrono::milliseconds(recovery.delay).count()),
        [](gpointer data) -> gboolean {
            auto* impl = static_cast<Impl*>(data);
            impl->recovery.reload_source = 0;
            impl->reload_pages();
            return G_SOURCE_REMOVE;
        },
        self, nullptr);
    if (recovery.delay.count() == 0) return;
    // Until then every shown window says so, and the sprites stand still over the notice.
    for (auto& [label, window] : self->windows) {
        show_sprite(*window);
    }
    self->refresh_wait_notices();
}

void LinuxShell::Impl::reload_pages() {
    recovery.last_reload = std::chrono::steady_clock::now();
    log_info("the pages load again");
    refresh_wait_notices();  // the notices go
    for (auto& [label, window] : windows) {
        show_sprite(*window);
    }
    std::vector<Window*> waiting;  // made while the reload waited: their views come after the others'
    for (auto& [label, window] : windows) {
        if (!window->view) {
            waiting.push_back(window.get());
            continue;
        }
        start_load(*window, true);
    }
    for (Window* window : waiting) make_view(*window);
}

namespace {

// How long a load the program starts may go before its page comes in, and the longest that wait
// grows to.
constexpr std::chrono::milliseconds first_load_patience{20000};
constexpr std::chrono::milliseconds longest_load_patience{120000};

}  // namespace

// The loads the program starts go one at a time, each after the last one's page came in: two
// views that start loading together while their shared web process starts may both stall (one
// never heard of again, the other stopped after its page came in), and the window stays blank.
// A load whose page has not come in after a while starts again (which starts a process where none
// runs); on a slow machine that only costs a later retry. The watch ends when the page comes in,
// not when it finishes: a page whose picture from the web is slow must not load again for it.
void LinuxShell::Impl::start_load(Window& w, bool again) {
    if (loads.current && loads.current != &w) {
        if (std::ranges::none_of(loads.waiting, [&w](const auto& entry) { return entry.first == &w; }))
            loads.waiting.emplace_back(&w, again);
        return;
    }
    loads.current = &w;
    // The page as it was (its address may carry a route), else the window's own page when the
    // process ended before the first one was shown. What the pages store is on disk and stays.
    if (again && is_asset_origin(page_address(w))) {
        webkit_web_view_reload(w.view);
    } else {
        webkit_web_view_load_uri(w.view, page_uri(w.options.page).c_str());
    }
    w.load_patience = w.load_patience.count() == 0 ? first_load_patience
                                                   : std::min(longest_load_patience, w.load_patience * 2);
    if (w.load_watch) g_source_remove(w.load_watch);
    w.load_watch = g_timeout_add(static_cast<guint>(w.load_patience.count()), &Impl::on_load_unheard, &w);
}

void LinuxShell::Impl::load_heard(Window& w) {
    if (w.load_watch) g_source_remove(std::exchange(w.load_watch, 0));
    w.load_patience = std::chrono::milliseconds(0);
    if (loads.current != &w) return;
    loads.current = nullptr;
    if (loads.waiting.empty()) return;
    const auto [next, again] = loads.waiting.front();
    loads.waiting.pop_front();
    start_load(*next, again);
}

void LinuxShell::Impl::forget_load(Window& w) {
    std::erase_if(loads.waiting, [&w](const auto& entry) { return entry.first == &w; });
    if (w.load_watch) g_source_remove(std::exchange(w.load_watch, 0));
    if (loads.current == &w) load_heard(w);
}

void LinuxShell::Impl::forget_loads() {
    loads.current = nullptr;
    loads.waiting.clear();
    for (auto& [label, window] : windows) {
        if (window->load_watch) g_source_remove(std::exchange(window->load_watch, 0));
    }
}

gboolean LinuxShell::Impl::on_load_unheard(gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->load_watch = 0;  // the source ends with this call
    log_warning("the page of window '" + w->label + "' has not come in after " +
                std::to_string(w->load_patience.count() / 1000) + " s; it loads again");
    Impl* self = w->shell;
    if (self->loads.current == w) self->loads.current = nullptr;
    self->start_load(*w, true);
    return G_SOURCE_REMOVE;
}

gboolean LinuxShell::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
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
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && (is_asset_origin(uri) || is_srcdoc(uri))) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // A file the page made itself and hands over for saving.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_own_blob(uri)) {
        webkit_policy_decision_download(decision);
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

void LinuxShell::Impl::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* w = static_cast<Window*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value) return;
    // Only the relay in our pages' top frame can post here; check the page all the same.
    if (!is_asset_origin(page_address(*w))) return;
    if (jsc_value_is_string(value)) {
        gtk::CharPtr text(jsc_value_to_string(value));
        if (text) w->shell->handle_message(*w, parse_bridge_message(text.get()));
        return;
    }
    // A message the relay refused for its size: only its start came, to find the id to answer.
    if (!jsc_value_is_object(value)) return;
    gtk::ObjectPtr<JSCValue> head(jsc_value_object_get_property(value, "head"));
    gtk::ObjectPtr<JSCValue> length(jsc_value_object_get_property(value, "refused"));
    if (!head || !jsc_value_is_string(head.get()) || !length || !jsc_value_is_number(length.get())) return;
    gtk::CharPtr text(jsc_value_to_string(head.get()));
    if (!text) return;
    const double units = jsc_value_to_double(length.get());
    const auto characters = units >= 0.0 && units < 1e15 ? static_cast<std::uint64_t>(units) : 0;
    log_warning("refused a message of " + std::to_string(characters) + " characters from the page of window " +
                w->label + " unread: larger than " +
                std::to_string(max_bridge_message_bytes) + " bytes");
    w->shell->handle_message(*w, refused_bridge_message(text.get()));
}

// ---- downloads ----

std::string LinuxShell::Impl::download_folder() const {
    if (!options.download_dir.empty()) return options.download_dir;
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); folder && *folder) return folder;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : g_get_home_dir()) + "/Downloads";
}

void LinuxShell::Impl::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    WebKitWebView* view = webkit_download_get_web_view(download);
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    bool ours = false;
    for (const auto& [label, window] : self->windows) ours = ours || window->view == view;
    if (!ours || !uri || !is_own_blob(uri)) {
        log_warning(std::string("refused a download of ") + (uri && is_web_link(uri) ? "a web page" : "another page"));
        webkit_download_cancel(download);
        return;
    }
    auto* saved = new SavedFile{self->download_folder()};
    g_object_set_data_full(G_OBJECT(download), "norvel-saved-file", saved,
                           [](gpointer file) { delete static_cast<SavedFile*>(file); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), saved);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), saved);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), saved);
}

gboolean LinuxShell::Impl::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* saved = static_cast<SavedFile*>(data);
    auto reserved = reserve_download_file(saved->path, download_file_name(suggested ? suggested : ""));
    if (!reserved) {
        log_warning(reserved.error());
        saved->path.clear();
        webkit_download_cancel(download);
        return TRUE;
    }
    saved->path = *reserved;
    // The empty file reserves the name; the download replaces exactly that file.
    webkit_download_set_allow_overwrite(download, TRUE);
    gtk::CharPtr destination(g_filename_to_uri(saved->path.c_str(), nullptr, nullptr));
    if (!destination) {
        log_warning("cannot name the download's file " + saved->path.string());
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_destination(download, destination.get());
    return TRUE;
}

void LinuxShell::Impl::on_download_failed(WebKitDownload*, GError* error, gpointer data) {
    auto* saved = static_cast<SavedFile*>(data);
    log_warning("a download was not saved: " + gtk::error_text(error));
    std::error_code ignored;
    if (!saved->path.empty() && std::filesystem::is_regular_file(saved->path, ignored) &&
        std::filesystem::file_size(saved->path, ignored) == 0) {
        std::filesystem::remove(saved->path, ignored);
    }
    saved->path.clear();
}

void LinuxShell::Impl::on_download_finished(WebKitDownload*, gpointer data) {
    auto* saved = static_cast<SavedFile*>(data);
    if (!saved->path.empty()) log_info("saved a download to " + saved->path.string());
}

// ---- LinuxShell: pages ----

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
