/*
 * Turns the JSON object sent by the pages into typed tray preferences. The payload parser takes
 * `menu` out first and hands the remaining keys to the preferences reader, which is driven by a
 * table of key names and members. The first failure ends the parse and its text is passed up
 * unchanged.
 */
#include "app/tray_preferences.hpp"

#include "common/json.hpp"

#include <utility>

namespace norvel {
namespace {

// Ties each JSON key to its member. A preference without a row here keeps its default whatever the
// page sends.
constexpr FieldRule<TrayPreferences> preference_fields[] = {
    field<&TrayPreferences::hidden_providers>("hiddenProviders"),
    field<&TrayPreferences::animate>("animate"),
    field<&TrayPreferences::idle>("idle"),
    field<&TrayPreferences::active>("active"),
    field<&TrayPreferences::unavailable>("unavailable"),
    field<&TrayPreferences::cached>("cached"),
    field<&TrayPreferences::checking>("checking"),
};
constexpr RecordRules<TrayPreferences> preference_rules{"struct TrayPreferences", preference_fields};

}  // namespace

TrayPreferences default_tray_preferences() {
    return TrayPreferences{};
}

std::expected<TrayPreferences, std::string> deserialize_tray_preferences(nlohmann::json::object_t keys) {
    // The record reader starts from the member defaults, which are the default preferences.
    nlohmann::json object(std::move(keys));
    return read_record(object, preference_rules);
}

std::expected<TrayPreferencesPayload, std::string> parse_tray_preferences_arg(nlohmann::json value) {
    if (!value.is_object()) return std::unexpected(invalid_type_error(value, "struct TrayPreferencesPayload"));
    // The is_object check above guarantees that this pointer is not null.
    auto& object = *value.get_ptr<nlohmann::json::object_t*>();

    TrayPreferencesPayload payload;
    if (auto menu = object.find("menu"); menu != object.end()) {
        if (auto status = read_field(menu->second, payload.menu); !status)
            return std::unexpected(std::move(status.error()));
        // `menu` belongs to the payload, so it leaves before the object is moved on; the iterator
        // is invalid afterwards.
        object.erase(menu);
    }
    auto preferences = deserialize_tray_preferences(std::move(object));
    if (!preferences) return std::unexpected(std::move(preferences.error()));
    payload.preferences = std::move(*preferences);
    return payload;
}

}  // namespace norvel
