#pragma once

// Sizes and places the three windows on the monitors' work areas. The arithmetic is in
// placement_math.hpp; these functions gather the monitors and scale factors from the shell, pick
// the fallbacks, and hand sizes (logical) and positions (physical) back to it. Every refused shell
// request is dropped and the operation carries on with its next fallback; nothing here fails.

#include "platform/geometry.hpp"
#include "shell/placement_math.hpp"

#include <optional>
#include <string_view>

namespace norvel {

class App;

inline constexpr std::string_view main_window_label = "main";

// Sets the zoom of window `main` from the page's CSS scale (cssScale / the monitor's scale, kept
// within 1.0..3.0). An absent, non-finite or non-positive cssScale keeps the zoom.
void update_content_zoom(App& app, std::optional<double> css_scale);

// Gives window `main` the size, style and position of `view` ("popover", "setup", or another
// view) and records whether it is now the popover. Until the window system reports `main` at that
// size, a report of another size places it again (check_main_window_size).
void place_main_window(App& app, std::string_view view);

// How many times a size the window system reports unlike the placed view's places `main` again:
// a window manager may answer an earlier request (the popover's size) after the latest one.
inline constexpr int main_placement_tries = 3;

// Main thread. The window system reports `main`'s inner size (physical pixels at `scale`): while
// `main` waits for the size of the view it was placed for, another size places it for that view
// again (at most main_placement_tries times); that size ends the wait. Sizes reported after the
// wait (the user's own resizes) change nothing.
void check_main_window_size(App& app, Size reported, double scale);

// Moves window `main`, whose logical size is width x height, beside the last tray click on the
// nearest edge of the work area, or into the bottom-right corner without a click.
void place_popover(App& app, double width, double height);

// The page reports the height its popover content needs: it is remembered, and while `main` is
// placed as the popover, `main` becomes 460 x zoom wide and that high (within 420 x zoom and the
// work area), then is placed as the popover. Does not change the window style or the popover flag;
// an app view keeps its size.
void set_popover_content_height(App& app, double height, std::optional<double> css_scale);

// Keeps the position of a left click on the tray icon for later popover placements.
void remember_tray_click_position(App& app, Point position);

// Sizes the overlay window (logical size kept within 180..1200 x 30..280) and places it at its
// custom position pulled inside the work area, or docked at the bottom or top of the primary
// monitor's work area. `custom` is the window's place with nothing over its bar: a window that
// holds `height_above_bar` (logical) over its bar grows upwards from there, so the bar stays put.
void place_overlay_window(App& app, std::string_view label, bool at_bottom, std::optional<Point> custom,
                          LogicalSize size, double height_above_bar = 0.0);

// Places the news-toast window in the bottom-right corner of the primary monitor.
void place_news_toast_window(App& app, std::string_view label, LogicalSize size);

}  // namespace norvel
