/*
 * Connects the page command to the code that applies tray preferences: the reader turns the JSON
 * argument into a payload, which the registered handler moves on.
 */
#include "tray/tray_commands.hpp"

#include "tray/tray_menu.hpp"

#include <utility>

namespace norvel {

ReadStatus ArgumentReader<TrayPreferencesPayload>::read(nlohmann::json& value, TrayPreferencesPayload& out) {
    auto payload = parse_tray_preferences_arg(std::move(value));
    // On failure `out` keeps its old value.
    if (!payload) return std::unexpected(std::move(payload.error()));
    out = std::move(*payload);
    return {};
}

void add_tray_commands(CommandTable& table) {
    table.add_sync(
        "set_tray_preferences",
        [](App& app, SharedState state, TrayPreferencesPayload preferences) {
            set_tray_preferences(app, state, std::move(preferences));
        },
        "app", "state", "preferences");
}

}  // namespace norvel
