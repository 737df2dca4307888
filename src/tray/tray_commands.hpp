#pragma once

// The tray's page command: set_tray_preferences.

#include "app/commands.hpp"
#include "app/tray_preferences.hpp"

namespace norvel {

// The argument `preferences` of set_tray_preferences, read by parse_tray_preferences_arg; the
// command layer wraps a failure with the key and the command.
template <>
struct ArgumentReader<TrayPreferencesPayload> {
    static ReadStatus read(nlohmann::json& value, TrayPreferencesPayload& out);
};

// set_tray_preferences (synchronous): `preferences`; replies null.
void add_tray_commands(CommandTable& table);

}  // namespace norvel
