/*
 * Forwards events to the shell and remembers, per window label and event, whether a page has
 * subscribed and which payload is kept for it. Payloads come in through emit_keeping_for or
 * keep_for and go out through note_page_listener, as a page subscribes. The subscriptions and kept
 * payloads share one lock, and the calls to the shell and the observer are made after it is
 * released.
 */
#include "app/app.hpp"

#include "common/json.hpp"

namespace norvel {

App::App(AppServices services, Runtime& runtime, Settings settings)
    : m_services(services), m_runtime(runtime), m_settings(std::move(settings)) {}

void App::register_state(SharedState state) {
    m_state.with([&](std::optional<SharedState>& slot) {
        if (!slot) slot = std::move(state);
    });
}

std::optional<SharedState> App::state() const { return m_state.get(); }

void App::note_page_listener(std::string_view label, std::string_view event) {
    auto key = std::pair{std::string(label), std::string(event)};
    bool again = false;
    const std::optional<std::string> kept = m_page_listeners.with([&](PageListeners& listeners) {
        // A page subscribes to each event once as it loads, so a window subscribing again holds a
        // page that loaded anew (after its web process ended): it hears the latest payload again.
        again = !listeners.subscribed.insert(key).second;
        auto it = listeners.kept.find(key);
        // A first subscription is sent the payload only while it is pending; a repeated one is
        // sent it even if it was heard before.
        if (it == listeners.kept.end() || (!again && !it->second.pending)) return std::optional<std::string>();
        it->second.pending = false;
        return std::optional<std::string>(it->second.payload);
    });
    if (!kept) return;
    if (again) {
        // The observer is told before the payload is sent, and outside the lock, so it may call
        // back into page_listens or keep_for.
        if (auto observer = m_resent_observer.get()) observer(label, event);
    }
    m_services.shell.emit_to(label, event, *kept);
}

void App::on_kept_payload_resent(std::function<void(std::string_view label, std::string_view event)> observer) {
    m_resent_observer.set(std::move(observer));
}

bool App::page_listens(std::string_view label, std::string_view event) const {
    return m_page_listeners.with([&](const PageListeners& listeners) {
        return listeners.subscribed.contains(std::pair{std::string(label), std::string(event)});
    });
}

void App::emit(std::string_view event, std::string payload_json) const {
    m_services.shell.emit(event, std::move(payload_json));
}

void App::emit_keeping_for(std::string_view label, std::string_view event, std::string payload_json) {
    auto key = std::pair{std::string(label), std::string(event)};
    // Decided under the lock together with note_page_listener: a page that subscribes meanwhile
    // gets the payload either way.
    m_page_listeners.with([&](PageListeners& listeners) {
        // Stored before the emit below, so a page subscribing in between may hear the payload
        // twice but cannot miss it. The text is copied because emit still needs it.
        listeners.kept[key] = KeptPayload{payload_json, !listeners.subscribed.contains(key)};
    });
    emit(event, std::move(payload_json));
}

void App::keep_for(std::string_view label, std::string_view event, std::string payload_json) {
    m_page_listeners.with([&](PageListeners& listeners) {
        // A new entry starts as not pending, so a first subscription sends nothing. An existing
        // entry keeps its flag: a payload still unheard goes out later with the newer text.
        auto& kept = listeners.kept[std::pair{std::string(label), std::string(event)}];
        kept.payload = std::move(payload_json);
    });
}

void App::exit(int code) const { m_services.shell.exit(code); }

std::string json_string(std::string_view text) {
    std::string out;
    append_json_text(out, text);
    return out;
}

}  // namespace norvel
