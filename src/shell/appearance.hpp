#pragma once

// Native appearance: the desktop's accent colours and light or dark scheme as the pages receive
// them (`native_appearance`, event "native-appearance"), the theme of window `main`'s own frame,
// and the backdrop of window `main`.
//
// The backdrop is a system material behind the page (Mica, Acrylic) that this desktop does not
// offer: it is always "none" here, so window `main` never gets a backdrop effect or a corner
// preference, and a change of mode never announces a new appearance.

#include "platform/appearance_source.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

class App;
class CommandTable;

enum class BackdropKind { none, mica, acrylic };

// "none", "mica" or "acrylic".
[[nodiscard]] std::string_view backdrop_name(BackdropKind kind);

// What the pages are told about the desktop's look. Colours are "#rrggbb" in small letters.
struct NativeAppearance {
    BackdropKind backdrop = BackdropKind::none;
    std::string accent = "#0078d4";
    std::string accent_light1 = "#429ce3";
    std::string accent_light2 = "#76b9ed";
    std::string accent_dark1 = "#005a9e";
    std::string accent_dark2 = "#004275";
    bool system_dark = false;
    friend bool operator==(const NativeAppearance&, const NativeAppearance&) = default;
};

// {"backdrop","accent","accentLight1","accentLight2","accentDark1","accentDark2","systemDark"},
// in this order.
void write_json_value(std::string& out, const NativeAppearance& appearance);

// "#" and two small hexadecimal digits each for red, green and blue.
[[nodiscard]] std::string colour_text(Rgb colour);

// Whether a background colour is dark: 299 x red + 587 x green + 114 x blue below 128000.
[[nodiscard]] bool is_dark_background(Rgb colour);

// The record for a backdrop and the colours the system delivered: each colour it did not deliver
// (or all of them, when it could not be asked) keeps its default, and without a background
// colour the scheme counts as light.
[[nodiscard]] NativeAppearance native_appearance_from(BackdropKind backdrop,
                                                      const std::optional<SystemColors>& colours);

// Main thread. The current record: the backdrop of window `main` and the colours read from the
// system now (nothing is cached). Never fails.
[[nodiscard]] NativeAppearance native_appearance(App& app);

// Any thread. Emits "native-appearance" with a fresh record to every page.
void emit_native_appearance(App& app);

// Set-up step: follows the system's colour changes and applies the backdrop to window `main` for
// the non-popover mode. Never fails.
void init_native_appearance(App& app);

// Any thread. Lets the native backdrop of window `main` follow its mode (each placement of `main`).
void apply_appearance_to_main_window(App& app, bool popover);

// Main thread. The body of apply_appearance_to_main_window.
void apply_native_backdrop(App& app, bool popover);

// Main thread. Gives window `main`'s frame the theme "light", "dark" or "system" (follow the
// desktop). Fails with "theme must be light, dark, or system" for any other text (compared
// exactly), "main window is unavailable" without window `main`, or the shell's error.
[[nodiscard]] std::expected<void, std::string> set_native_theme(App& app, std::string_view theme);

// Registers `native_appearance` and `set_native_theme`.
void add_appearance_commands(CommandTable& table);

}  // namespace norvel
