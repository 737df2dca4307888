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
    m_page_listeners.with([&](auto& listeners) { listeners.emplace(std::string(label), std::string(event)); });
}

bool App::page_listens(std::string_view label, std::string_view event) const {
    return m_page_listeners.with(
        [&](const auto& listeners) { return listeners.contains(std::pair{std::string(label), std::string(event)}); });
}

void App::emit(std::string_view event, std::string payload_json) const {
    m_services.shell.emit(event, std::move(payload_json));
}

void App::exit(int code) const { m_services.shell.exit(code); }

std::string json_string(std::string_view text) {
    std::string out;
    append_json_text(out, text);
    return out;
}

}  // namespace norvel
