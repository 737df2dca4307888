#pragma once

// The overlay: a small frameless, transparent bar on page "overlay.html", floating above the other
// windows. A page creates and shows it (`set_overlay`), sizes it (`resize_overlay`), reports the
// end of a drag (`finish_overlay_drag`) and dismisses it (`hide_overlay`). Its placement values
// (docked at the bottom or top, custom position, size) live in the shared state and outlive the
// window; the window-event handler and the placement loop re-apply them.

#include "app/state.hpp"
#include "common/runtime.hpp"
#include "platform/program_events.hpp"
#include "platform/shell.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

class App;
class CommandTable;

inline constexpr std::string_view overlay_window_label = "overlay";

// How the overlay window is built: a floating window (floating_window_options) of 360 x 36, at
// least 80 x 14.
[[nodiscard]] WindowOptions overlay_window_options();

// Any thread. Creates the overlay window unless it exists; the look-up and the creation are one
// step on the main thread, so calls that overlap never build two windows. Fails with the shell's
// error text.
[[nodiscard]] std::expected<void, std::string> create_overlay_window(App& app);

// The overlay size a page asks for: width within 180..1200 and height within 30..280, both times
// the zoom, clamped again. The zoom is the page's device pixel ratio over the window's scale
// factor, kept within 0.75..2; a missing, non-finite or non-positive ratio gives zoom 1, and an
// unusable scale factor counts as 1.
[[nodiscard]] LogicalSize overlay_size_for_request(double width, double height,
                                                   std::optional<double> device_pixel_ratio, double window_scale);

// The logical height of the overlay window over its bar for what a page reports (CSS pixels, as
// `overlay_size_for_request` takes the size): times the same zoom, within 0 and the window's
// height `size`; 0 when not reported or not finite.
[[nodiscard]] double overlay_height_above_bar_for_request(std::optional<double> height_above_bar, LogicalSize size,
                                                          std::optional<double> device_pixel_ratio,
                                                          double window_scale);

// From a task. Enabled: stores the docking ("bottom" exactly docks at the bottom, anything else at
// the top) and the custom position (only when both coordinates are given), then creates, shows
// and places the overlay. Disabled: destroys the overlay window when there is one and changes
// nothing else. Fails with the window-creation error, then changing nothing.
asio::awaitable<std::expected<void, std::string>> set_overlay(App& app, SharedState state, bool enabled,
                                                              std::optional<std::string> position,
                                                              std::optional<std::int32_t> custom_x,
                                                              std::optional<std::int32_t> custom_y);

// Main thread. Destroys the overlay window when there is one and emits "overlay-hidden" (also
// without a window). Fails only when the request cannot reach the main thread; no event then.
[[nodiscard]] std::expected<void, std::string> hide_overlay(App& app);

// While the user carries the overlay the window system moves it, and nothing of ours places it
// until the page reports the drop (finish_overlay_drag). A drop that never comes (a page that
// went away mid-drag) stops counting after this long.
inline constexpr std::chrono::seconds overlay_carry_limit{60};

// Any thread. Marks the overlay as carried by the user from now on.
void begin_overlay_carry(const SharedState& state);

// Any thread. The overlay is no longer carried.
void end_overlay_carry(const SharedState& state);

// Any thread. Whether the overlay is being carried at `now`.
[[nodiscard]] bool overlay_is_carried(const SharedState& state,
                                      std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Main thread. Stores the size the page asks for (overlay_size_for_request) and the height over
// its bar (its menu or bubble, overlay_height_above_bar_for_request), and re-places the overlay
// with them, unless the user is carrying it: the window grows upwards by that height, so the bar
// stays where it is. Without an overlay window nothing happens and nothing is stored.
void resize_overlay(App& app, const SharedState& state, double width, double height,
                    std::optional<double> device_pixel_ratio, std::optional<double> height_above_bar = std::nullopt);

// The overlay's cat, drawn by the shell over the mascot's box of the page, so that the page (and
// its compositor) stays still while the cat runs. The page reports where the box is and which
// row of the sheet shows at which pace; the sheet's layout is the page's.
inline constexpr std::string_view overlay_cat_sheet = "/overlay-cat.png";

struct OverlayCat {
    bool shown = false;            // false: the mascot is hidden and nothing is drawn
    PointF origin;                 // the box's top-left in the page (CSS pixels)
    LogicalSize size;
    std::uint32_t row = 0;         // of the sheet's `rows`, each of `columns` cells
    std::uint32_t columns = 1;
    std::uint32_t rows = 1;
    std::uint32_t frame_ms = 0;    // each cell's time; 0 keeps the row's first cell still
};

// Main thread. Has the shell draw `cat` over the overlay's page, or nothing for a cat not shown.
// Without an overlay window nothing happens. Fails with the shell's error (an invalid box or row,
// an unreadable sheet), and then draws nothing: the page draws the cat itself.
[[nodiscard]] std::expected<void, std::string> place_overlay_cat(App& app, const OverlayCat& cat);

// Main thread. While the user moves the overlay (a report of the move before, late), nothing.
// Otherwise ends the carry; keeps the overlay's outer position, less what lies over its bar, as
// its custom position, places it there (which may pull it back inside the work area) and emits
// "overlay-position-changed" with the position after placement (again with nothing over the bar). Fails with the shell's text when a position cannot be read.
[[nodiscard]] std::expected<void, std::string> finish_overlay_drag(App& app, const SharedState& state);

// Any thread. When the overlay window exists and is shown: places it from the stored values
// (unless the user is carrying it), keeps it above and re-applies its interactive floating style;
// the look and the placement are one run of the main thread.
void replace_overlay_window(App& app, const SharedState& state);

// Registers `set_overlay`, `hide_overlay`, `resize_overlay`, `place_overlay_cat` and `finish_overlay_drag`.
void add_overlay_commands(CommandTable& table);

}  // namespace norvel
