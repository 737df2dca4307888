/*
 * Turns the desktop's colours into the record the pages receive, either as the reply to a command
 * or as an event when the colour source reports a change. Both ways read the colours anew and fill
 * gaps with defaults. The frame theme is a separate path that checks the text and hands it to the
 * shell, and the backdrop path ends in an empty body.
 */
#include "shell/appearance.hpp"

#include "app/app.hpp"
#include "app/commands.hpp"
#include "common/json.hpp"
#include "platform/program_events.hpp"

#include <array>

namespace norvel {

std::string_view backdrop_name(BackdropKind kind) {
    switch (kind) {
        case BackdropKind::none: return "none";
        case BackdropKind::mica: return "mica";
        case BackdropKind::acrylic: return "acrylic";
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new enumerator lacks its case.
    return "none";
}

void write_json_value(std::string& out, const NativeAppearance& appearance) {
    JsonObjectWriter writer(out);
    writer.field("backdrop", backdrop_name(appearance.backdrop));
    writer.field("accent", appearance.accent);
    writer.field("accentLight1", appearance.accent_light1);
    writer.field("accentLight2", appearance.accent_light2);
    writer.field("accentDark1", appearance.accent_dark1);
    writer.field("accentDark2", appearance.accent_dark2);
    writer.field("systemDark", appearance.system_dark);
    writer.close();
}

std::string colour_text(Rgb colour) {
    static constexpr std::array<char, 16> digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string text = "#";
    // Each channel gives its high four bits, then its low four, so small values keep their leading
    // zero: 0, 120, 212 becomes "#0078d4".
    for (std::uint8_t channel : {colour.red, colour.green, colour.blue}) {
        text += digits[channel >> 4];
        text += digits[channel & 0x0f];
    }
    return text;
}

bool is_dark_background(Rgb colour) {
    // The weights add up to 1000, so the limit corresponds to a grey of 128: grey 127 gives 127000
    // and is dark, grey 128 gives 128000 and is light. Pure green, 149685, is light; pure blue,
    // 29070, is dark.
    const unsigned luma = 299u * colour.red + 587u * colour.green + 114u * colour.blue;
    return luma < 128000u;
}

NativeAppearance native_appearance_from(BackdropKind backdrop, const std::optional<SystemColors>& colours) {
    NativeAppearance appearance;
    appearance.backdrop = backdrop;
    if (!colours) return appearance;
    const auto take = [](const std::optional<Rgb>& colour, std::string& field) {
        if (colour) field = colour_text(*colour);
    };
    take(colours->accent, appearance.accent);
    take(colours->accent_light1, appearance.accent_light1);
    take(colours->accent_light2, appearance.accent_light2);
    take(colours->accent_dark1, appearance.accent_dark1);
    take(colours->accent_dark2, appearance.accent_dark2);
    if (colours->background) appearance.system_dark = is_dark_background(*colours->background);
    return appearance;
}

NativeAppearance native_appearance(App& app) {
    // A failed read is not reported: its error is dropped and the record keeps the default colours
    // and the light scheme.
    auto colours = app.appearance().read();
    // No backdrop effect is ever applied on this desktop (see the header).
    return native_appearance_from(BackdropKind::none,
                                  colours ? std::optional<SystemColors>(std::move(*colours)) : std::nullopt);
}

void emit_native_appearance(App& app) {
    std::string payload;
    write_json_value(payload, native_appearance(app));
    app.emit(native_appearance_event, std::move(payload));
}

// The handler captures `app` by reference, so `app` has to outlive the subscription.
void init_native_appearance(App& app) {
    // The source calls the handler on the main thread, where reading the colours belongs.
    [[maybe_unused]] auto subscribed = app.appearance().subscribe([&app] { emit_native_appearance(app); });
    if (app.shell().window_exists("main")) apply_appearance_to_main_window(app, false);
}

void apply_appearance_to_main_window(App& app, bool popover) {
    // The posted call also refers to `app` and may run after this function has returned. A failed
    // post is ignored.
    [[maybe_unused]] auto posted = app.shell().post([&app, popover] { apply_native_backdrop(app, popover); });
}

void apply_native_backdrop(App&, bool) {
    // The backdrop stays "none" in every mode: there is no effect to swap, no corner preference
    // to set, and so no change to announce to the pages.
}

std::expected<void, std::string> set_native_theme(App& app, std::string_view theme) {
    WindowTheme wanted = WindowTheme::system;
    // The text is checked before the window, so "Dark" gets the theme error even when window
    // `main` does not exist.
    if (theme == "light") {
        wanted = WindowTheme::light;
    } else if (theme == "dark") {
        wanted = WindowTheme::dark;
    } else if (theme != "system") {
        return std::unexpected(std::string("theme must be light, dark, or system"));
    }
    Shell& shell = app.shell();
    if (!shell.window_exists("main")) return std::unexpected(std::string("main window is unavailable"));
    return shell.set_theme("main", wanted);
}

void add_appearance_commands(CommandTable& table) {
    // The names after a handler stand for its parameters in order; "app" is the App reference.
    table.add_sync("native_appearance", [](App& app) { return native_appearance(app); }, "app");
    table.add_sync(
        "set_native_theme", [](App& app, std::string theme) { return set_native_theme(app, theme); }, "app",
        "theme");
}

}  // namespace norvel
