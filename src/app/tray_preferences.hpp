#pragma once

// The tray's display preferences as the pages set them: which providers the tooltip leaves out,
// whether the pet moves, and the tooltip texts in the user's language. The pages send them with
// the tray menu's labels as one object (TrayPreferencesPayload); the shared state keeps the
// TrayPreferences part whole (which is why the record lives here, below the tray) and the tray
// animation reads it.

#include <nlohmann/json.hpp>

#include <expected>
#include <map>
#include <string>
#include <vector>

namespace norvel {

struct TrayPreferences {
    std::vector<std::string> hidden_providers;                    // `hiddenProviders`: rows the tooltip leaves out
    bool animate = true;                                          // `animate`
    std::string idle = "idle";                                    // `idle`
    std::string active = "{n} active";                            // `active`: "{n}" stands for a count
    std::string unavailable = "connector unavailable";            // `unavailable`
    std::string cached = "connector unavailable (cached usage)";  // `cached`
    std::string checking = "checking";                            // `checking`

    bool operator==(const TrayPreferences&) const = default;
};

// The argument of `set_tray_preferences`: the TrayPreferences keys at the top level of one object,
// beside `menu`, the tray menu's labels by item id.
struct TrayPreferencesPayload {
    TrayPreferences preferences;
    std::map<std::string, std::string> menu;

    bool operator==(const TrayPreferencesPayload&) const = default;
};

// The preferences before any page has sent its own.
[[nodiscard]] TrayPreferences default_tray_preferences();

// Builds TrayPreferences from the keys of `keys`, starting from the defaults. Keys match exactly;
// unknown ones are ignored; a known key with a value of the wrong kind (null included) fails with
// the JSON reader's text, e.g. "invalid type: string \"no\", expected a boolean".
[[nodiscard]] std::expected<TrayPreferences, std::string> deserialize_tray_preferences(nlohmann::json::object_t keys);

// Reads the value of the argument `preferences`. Not an object: "invalid type: ..., expected struct
// TrayPreferencesPayload". `menu`, when present, must be an object of strings; it is checked before
// the other keys. The command layer finds the key and wraps a failure with the key and command.
[[nodiscard]] std::expected<TrayPreferencesPayload, std::string> parse_tray_preferences_arg(nlohmann::json value);

}  // namespace norvel
