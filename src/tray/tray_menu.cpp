#include "tray/tray_menu.hpp"

#include "app/app.hpp"
#include "common/text.hpp"
#include "shell/main_window.hpp"
#include "shell/placement.hpp"
#include "shell/placement_math.hpp"
#include "shell/startup.hpp"

#include <utility>

namespace norvel {

std::string menu_label(const std::map<std::string, std::string>& labels, std::string_view id,
                       std::string_view default_label) {
    if (auto given = labels.find(std::string(id)); given != labels.end()) {
        const std::string_view trimmed = trim_white_space(given->second);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::string(default_label);
}

std::vector<TrayMenuItem> build_tray_menu(const std::map<std::string, std::string>& labels) {
    std::vector<TrayMenuItem> items;
    items.reserve(tray_menu_entries.size());
    for (const auto& entry : tray_menu_entries)
        items.push_back({std::string(entry.id), menu_label(labels, entry.id, entry.default_label)});
    return items;
}

void handle_tray_menu_event(App& app, const std::string& item_id) {
    // The user's choice: pages that wait after their web process kept ending load now.
    if (item_id != "quit") app.shell().reload_waiting_pages();
    if (item_id == "dashboard" || item_id == "settings") {
        show_window(app, item_id);
    } else if (item_id == "overlay") {
        // The view first, then the place inside it.
        show_window(app, "settings");
        app.emit(open_overlay_destination_event, json_string("settings-overlay"));
    } else if (item_id == "refresh") {
        app.emit(refresh_requested_event, "null");
    } else if (item_id == "connector") {
        show_window(app, "setup");
    } else if (item_id == "quit") {
        quit_app(app);
    }
}

void handle_tray_icon_click(App& app, const TrayIconEvent& event) {
    if (event.kind != TrayIconEventKind::click || event.button != MouseButton::left || event.state != ButtonState::up)
        return;
    app.shell().reload_waiting_pages();  // the user's click is no crash loop: waiting pages load now
    if (event.position) {
        remember_tray_click_position(
            app, {round_click_coordinate(event.position->x), round_click_coordinate(event.position->y)});
    }
    toggle_popover(app);
}

void set_tray_preferences(App& app, const SharedState& state, TrayPreferencesPayload payload) {
    state.tray_preferences->set(std::move(payload.preferences));
    // Fails before the icon exists; the old menu then stays, as it does on any refusal.
    (void)app.tray().set_menu(build_tray_menu(payload.menu));
}

}  // namespace norvel
