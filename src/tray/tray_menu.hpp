#pragma once

// The tray icon's menu (six items, relabelled in the user's language by the pages), what each item
// does, the left click that toggles the popover, and `set_tray_preferences`, through which the
// pages store the tray preferences and the menu labels.

#include "app/state.hpp"
#include "app/tray_preferences.hpp"
#include "platform/program_events.hpp"
#include "platform/tray.hpp"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

class App;

inline constexpr std::string_view tray_icon_id = "norvel-tray";

struct TrayMenuEntry {
    std::string_view id;
    std::string_view default_label;
};

// The menu, in order; no separators, every item enabled, no accelerators.
inline constexpr std::array<TrayMenuEntry, 6> tray_menu_entries{{
    {"dashboard", "Dashboard"},
    {"overlay", "Overlay settings"},
    {"settings", "Settings"},
    {"refresh", "Refresh"},
    {"connector", "Connector status & repair"},
    {"quit", "Quit"},
}};

// The label of item `id`: the map's label trimmed of white space when that is not empty, else
// `default_label`. Keys are compared exactly.
[[nodiscard]] std::string menu_label(const std::map<std::string, std::string>& labels, std::string_view id,
                                     std::string_view default_label);

// The six items with their labels; ids in `labels` that name no item are ignored.
[[nodiscard]] std::vector<TrayMenuItem> build_tray_menu(const std::map<std::string, std::string>& labels);

// Main thread. Carries out the chosen item, after every item but quit has the pages that wait to
// load again load now (Shell::reload_waiting_pages): dashboard and settings show that view, connector the
// view "setup", overlay the view "settings" and then "open-overlay-destination" with
// "settings-overlay", refresh emits "refresh-requested", quit ends the program with code 0. Other
// ids are ignored.
void handle_tray_menu_event(App& app, const std::string& item_id);

// Main thread. The release of the left button has the pages that wait to load again load now,
// remembers the click position (when the tray host reports one) and toggles the popover; every
// other mouse event is ignored.
void handle_tray_icon_click(App& app, const TrayIconEvent& event);

// Any thread. Replaces the stored tray preferences with the payload's, then relabels the tray
// menu with its labels; a missing tray icon or a refused menu change leaves the old menu.
void set_tray_preferences(App& app, const SharedState& state, TrayPreferencesPayload payload);

}  // namespace norvel
