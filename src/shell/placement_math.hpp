#pragma once

// Window geometry as pure arithmetic: no window, monitor or shell is touched here, so every rule
// is tested against tables of monitors. Positions are physical screen pixels; sizes handed to the
// shell are logical pixels. Everything physical is computed in 64 bits and saturated to the
// 32-bit signed range at the end, so extreme monitors or scales never overflow.

#include "platform/geometry.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace norvel {

// The scale factor to compute with: a zero, negative or non-finite factor counts as 1.0.
[[nodiscard]] double effective_scale(double scale);

// Saturating conversions to the 32-bit signed range; NaN gives 0.
[[nodiscard]] std::int32_t saturate_i32(std::int64_t value);
[[nodiscard]] std::int32_t saturate_i32(double value);

// ceil(logical x scale), saturated.
[[nodiscard]] std::int32_t physical_length(double logical, double scale);
// trunc(logical x scale), saturated (the news toast rounds this way).
[[nodiscard]] std::int32_t physical_length_truncated(double logical, double scale);
// A click coordinate in floating-point physical pixels rounded to the nearest whole pixel (halves
// away from zero), saturated.
[[nodiscard]] std::int32_t round_click_coordinate(double value);

// ---- Window `main` --------------------------------------------------------------------------------

inline constexpr double min_content_zoom = 1.0;
inline constexpr double max_content_zoom = 3.0;

// Logical sizes and style of `main` for a view, already multiplied by the zoom.
struct MainWindowGeometry {
    double min_width = 0;
    double min_height = 0;
    double width = 0;
    double height = 0;
    bool popover = false;  // frameless, not resizable, always on top, no taskbar button
};

// "popover" and "setup" are compared exactly; every other text gets the dashboard geometry.
[[nodiscard]] MainWindowGeometry main_window_geometry(std::string_view view, double zoom);
// The window mode a view of main's page is shown in: "popover", "setup", else "app".
[[nodiscard]] std::string_view window_mode_of(std::string_view view);

// The zoom that a page's CSS scale asks for on a monitor of `monitor_scale`: cssScale / scale
// kept within 1.0 to 3.0. None (keep the current zoom) when cssScale is absent, not finite or not
// greater than zero.
[[nodiscard]] std::optional<double> content_zoom_for(std::optional<double> css_scale, double monitor_scale);

// Top-left corner that centres a W x H window on the area (halves rounded down, never left of or
// above the area).
[[nodiscard]] Point centred_position(Rect area, std::int32_t width, std::int32_t height);

// ---- Popover ----------------------------------------------------------------------------------------

inline constexpr double popover_width = 460.0;
inline constexpr double popover_height = 680.0;
inline constexpr double popover_min_height = 420.0;
inline constexpr double popover_margin = 10.0;

enum class Edge { bottom, top, left, right };

// The work-area edge nearest the anchor; ties go to bottom, then top, then left, then right.
[[nodiscard]] Edge nearest_edge(Rect area, Point anchor);

// Where the popover's top-left corner goes: beside the anchor along its nearest edge, or in the
// bottom-right corner without an anchor. `width`, `height` and `margin` are physical.
[[nodiscard]] Point popover_position(Rect area, std::optional<Point> anchor, std::int32_t width,
                                             std::int32_t height, std::int32_t margin);

// The logical height the popover may take on a work area: its height / scale - 60, or 680 when
// no work area is known.
[[nodiscard]] double popover_available_height(std::optional<Rect> area, double scale);

// The popover's logical height for the content height a page asks for: ceil(height) x zoom kept
// between 420 x zoom and the larger of `available` and 420 x zoom.
[[nodiscard]] double popover_content_height(double height, double zoom, double available);

// ---- Overlay and news toast ---------------------------------------------------------------------

// Width kept within 180..1200, height within 30..280.
[[nodiscard]] LogicalSize clamp_overlay_size(LogicalSize size);

// A custom overlay position pulled inside the work area by `margin`. Sizes and margin physical.
[[nodiscard]] Point overlay_custom_position(Rect area, Point requested, std::int32_t width,
                                                    std::int32_t height, std::int32_t margin);

// Where the overlay window goes at a custom position when `above` of its height lies over its bar
// (its menu or a bubble over it): `rest` is the window's top-left with nothing over the bar, so the
// bar stays where it is and the window's top moves up by exactly `above`, unless that would take
// the window out of the work area (overlay_custom_position). Lengths physical.
[[nodiscard]] Point overlay_grown_position(Rect area, Point rest, std::int32_t width, std::int32_t height,
                                           std::int32_t above, std::int32_t margin);

// The overlay docked at the bottom or top of the area, centred (at least `margin` from the left).
[[nodiscard]] Point overlay_docked_position(Rect area, bool at_bottom, std::int32_t width,
                                                    std::int32_t height, std::int32_t margin);

// The news toast's corner in the bottom-right of the primary monitor. `work_area` is that
// monitor's work area when known and non-empty; otherwise 56 logical pixels are kept free above
// the monitor's bottom. Lengths are truncated, not rounded up. `monitor` is the primary
// monitor's whole rectangle.
[[nodiscard]] Point news_toast_position(Rect monitor, std::optional<Rect> work_area,
                                                double scale, LogicalSize size);

}  // namespace norvel
