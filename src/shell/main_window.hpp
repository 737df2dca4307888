#pragma once

// Window `main`: shows, hides and toggles it, tells its page which view to open
// ("navigate-view"), and reports its visibility ("main-window-visibility"). Also the small
// commands with which the overlay page hands a click over to the main page, the pet choice, the
// pet the shell draws over the page and the drags that pages start. Every function here looks `main` up anew, never fails, and drops refused
// window requests.

#include "app/state.hpp"
#include "common/json.hpp"
#include "platform/program_events.hpp"
#include "platform/shell.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

class App;

// Any thread. With a view: announces it ("navigate-view", also when `main` is missing) and gives
// `main` its geometry. Then shows, unminimizes and focuses `main` and reports its visibility, all
// in one run of the main thread. Without a view `main` keeps its view, geometry and popover flag.
void show_window(App& app, std::optional<std::string_view> view);

// Any thread. Hides `main` (when it exists) and reports "main-window-visibility" false, in one
// run of the main thread; nothing once the event loop has ended.
void hide_window(App& app);

// Any thread. True when `main` exists, is shown and is not minimized (an unreadable minimized
// state counts as not minimized); false on every failure.
[[nodiscard]] bool is_window_visible(App& app);

// Any thread. Emits "main-window-visibility" with is_window_visible().
void emit_main_window_visibility(App& app);

// Any thread. The tray click: hides the popover when it shows, turns a larger view into the
// popover, and shows the popover when `main` is hidden.
void toggle_popover(App& app);

// Any thread. Starts a move drag of the calling window. Fails with the shell's text.
std::expected<void, std::string> start_window_drag(App& app, std::string_view label);

// The resize edge for a page's direction text; unknown texts give the bottom-right corner.
[[nodiscard]] ResizeEdge resize_edge_for(std::string_view direction);

// Any thread. Starts a resize drag of the calling window. Fails with the shell's text.
std::expected<void, std::string> start_window_resize(App& app, std::string_view label, std::string_view direction);

// Any thread. Emits "open-provider-detail" and shows the dashboard.
void open_overlay_provider(App& app, std::string_view provider);

// Any thread. With a non-empty provider: as open_overlay_provider. Otherwise shows "settings"
// when the destination begins with "settings", else "dashboard", then emits
// "open-overlay-destination" with the destination.
void open_overlay_notification(App& app, std::string_view destination, std::optional<std::string_view> provider);

// Any thread. Updates the zoom from the CSS scale and places `main` for the view without showing
// or hiding it. The view ("popover", "setup" or "app") is also what a page of `main` that loads
// again is sent with "navigate-view" ("app": the app view `main` was sent, else "dashboard").
void set_window_mode(App& app, std::string_view view, std::optional<double> css_scale);

// A pet of the main page, drawn by the shell over its canvas's box so that the page stays still
// while the pet runs. The page hands over the frames it would draw, already at the box's size in
// device pixels, side by side in one row of a PNG.
struct PageSprite {
    std::string key;               // the page's name for the row of frames
    std::string png_base64;        // the row, a PNG in standard Base64; empty: the one last given under `key`
    std::uint32_t columns = 1;     // the frames in the row
    std::uint32_t frame_ms = 0;    // each frame's time; 0 keeps the first frame still
    PointF origin;                 // the box's top-left in the page (CSS pixels)
    LogicalSize size;
    PointF clip_origin;            // the part of the page the pet shows in (the rest of the box lies
    LogicalSize clip_size;         // under the edge of a scrolled area)
};

// Reads one of place_page_sprites' `sprites`: `key`, `png` (optional), `columns`, `frameMs`, `x`,
// `y`, `width`, `height`, `clipX`, `clipY`, `clipWidth`, `clipHeight`.
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, PageSprite& out);

// Main thread. Has the shell draw the calling window's pets from now on (none: nothing); only
// `main`'s page has them ("only the main window's page has a pet", drawing nothing). Fails with
// an invalid sprite or image, or a row named that was never given ("invalid window sprite"), and
// then draws nothing: the page draws its pets itself.
[[nodiscard]] std::expected<void, std::string> place_page_sprites(App& app, std::string_view label,
                                                                  std::vector<PageSprite> sprites);

// Any thread. Main's page loaded again (after its web process ended) and is sent its view again:
// until it reports that view's window mode, its own reports are stale, as at start-up (the page
// reports its own first view before it hears the one it is sent).
void main_page_loaded_again(App& app);

// Any thread. Stores the tray pet id, unchecked.
void set_mascot_style(const SharedState& state, std::string style);

}  // namespace norvel
