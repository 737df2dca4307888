/*
 * Computes window sizes and corner positions from plain rectangles, scales and zooms, without
 * keeping any state. Logical lengths become physical through physical_length or its truncating
 * twin, the position functions combine them in 64 bits, and point() saturates the result as the
 * last step. Bad input such as NaN, a zero scale or a window larger than its area is turned into a
 * usable value instead of being reported. Where a window doesn't fit, most position functions give
 * the left and top limits priority.
 */
#include "shell/placement_math.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace norvel {
namespace {

constexpr std::int64_t i32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t i32_max = std::numeric_limits<std::int32_t>::max();

// Narrowing happens here and not in the intermediate sums, so a large coordinate that a later
// subtraction brings back into range isn't cut off too early.
Point point(std::int64_t x, std::int64_t y) { return {saturate_i32(x), saturate_i32(y)}; }

}  // namespace

double effective_scale(double scale) { return std::isfinite(scale) && scale > 0.0 ? scale : 1.0; }

std::int32_t saturate_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp(value, i32_min, i32_max));
}

std::int32_t saturate_i32(double value) {
    // NaN must be caught first, since it fails both range comparisons below and would reach the
    // cast. Casting NaN or an out-of-range double to an integer is undefined behaviour, which is
    // why the limits are compared as doubles beforehand.
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(i32_min)) return static_cast<std::int32_t>(i32_min);
    if (value >= static_cast<double>(i32_max)) return static_cast<std::int32_t>(i32_max);
    return static_cast<std::int32_t>(value);
}

std::int32_t physical_length(double logical, double scale) {
    return saturate_i32(std::ceil(logical * effective_scale(scale)));
}

// A length of 12 at scale 1.2 is 14.4 and gives 14 here, where physical_length gives 15.
std::int32_t physical_length_truncated(double logical, double scale) {
    return saturate_i32(std::trunc(logical * effective_scale(scale)));
}

std::int32_t round_click_coordinate(double value) { return saturate_i32(std::round(value)); }

MainWindowGeometry main_window_geometry(std::string_view view, double zoom) {
    if (view == "popover")
        return {popover_width * zoom, popover_min_height * zoom, popover_width * zoom, popover_height * zoom, true};
    if (view == "setup") return {760.0 * zoom, 620.0 * zoom, 760.0 * zoom, 780.0 * zoom, false};
    return {920.0 * zoom, 620.0 * zoom, 1080.0 * zoom, 760.0 * zoom, false};
}

std::string_view window_mode_of(std::string_view view) {
    if (view == "popover" || view == "setup") return view;
    return "app";
}

std::optional<double> content_zoom_for(std::optional<double> css_scale, double monitor_scale) {
    if (!css_scale || !std::isfinite(*css_scale) || *css_scale <= 0.0) return std::nullopt;
    // A CSS scale of 1.0 on a monitor at 2.0 gives 0.5 and is raised to 1.0, so the content zoom
    // doesn't shrink `main` below its base size.
    return std::clamp(*css_scale / effective_scale(monitor_scale), min_content_zoom, max_content_zoom);
}

Point centred_position(Rect area, std::int32_t width, std::int32_t height) {
    const std::int64_t area_width = std::max<std::int64_t>(0, std::int64_t{area.right} - area.left);
    const std::int64_t area_height = std::max<std::int64_t>(0, std::int64_t{area.bottom} - area.top);
    // A window larger than the area has no free space, so it starts at the area's top-left corner
    // and overhangs right and bottom. For 1080 x 760 in a 1920 x 1040 area at the origin, 840 and
    // 280 are free and the corner is (420, 140).
    const std::int64_t free_x = std::max<std::int64_t>(0, area_width - width);
    const std::int64_t free_y = std::max<std::int64_t>(0, area_height - height);
    return point(area.left + free_x / 2, area.top + free_y / 2);
}

Edge nearest_edge(Rect area, Point anchor) {
    // Distances are absolute because a tray click usually lies just outside the work area. They
    // are taken in 64 bits so that far-apart coordinates can't overflow.
    const std::int64_t to_left = std::abs(std::int64_t{anchor.x} - area.left);
    const std::int64_t to_right = std::abs(std::int64_t{anchor.x} - area.right);
    const std::int64_t to_top = std::abs(std::int64_t{anchor.y} - area.top);
    const std::int64_t to_bottom = std::abs(std::int64_t{anchor.y} - area.bottom);
    // The strict comparisons and their order make the tie rule. In a 1920 x 1040 area at the
    // origin, a click at (1900, 1060) is 20 from both right and bottom; right isn't strictly
    // nearer, so bottom is returned.
    if (to_right < std::min({to_left, to_top, to_bottom})) return Edge::right;
    if (to_left < std::min(to_top, to_bottom)) return Edge::left;
    if (to_top < to_bottom) return Edge::top;
    return Edge::bottom;
}

Point popover_position(Rect area, std::optional<Point> anchor, std::int32_t width,
                               std::int32_t height, std::int32_t margin) {
    const std::int64_t left = area.left, top = area.top, right = area.right, bottom = area.bottom;
    const std::int64_t w = width, h = height, m = margin;
    if (!anchor) return point(std::max(left + m, right - w - m), std::max(top + m, bottom - h - m));

    // The popover is centred on the click, then pulled in from the far side, then from the near
    // side. The outer max wins when both can't hold. With a 1920 x 1040 area at the origin, width
    // 460 and margin 10, a click at x 1700 wants 1470 and gets 1450.
    const std::int64_t cx = std::max(left + m, std::min(anchor->x - w / 2, right - w - m));
    const std::int64_t cy = std::max(top + m, std::min(anchor->y - h / 2, bottom - h - m));
    // The edge fixes one coordinate, and the click decides the other through cx or cy. Continuing
    // the example with height 680 and a click at y 1060, the bottom edge gives (1450, 350).
    switch (nearest_edge(area, *anchor)) {
        case Edge::bottom: return point(cx, bottom - h - m);
        case Edge::top: return point(cx, top + m);
        case Edge::left: return point(left + m, cy);
        case Edge::right: return point(right - w - m, cy);
    }
    return point(cx, bottom - h - m);
}

double popover_available_height(std::optional<Rect> area, double scale) {
    if (!area) return popover_height;
    const double area_height = static_cast<double>(std::int64_t{area->bottom} - area->top);
    // A 1560 pixel high area at scale 1.5 gives 1040 - 60 = 980. A very low area can give a
    // negative result, which popover_content_height raises to its minimum.
    return area_height / effective_scale(scale) - 60.0;
}

double popover_content_height(double height, double zoom, double available) {
    const double minimum = popover_min_height * zoom;
    // The minimum wins over the available height, so on a low work area the popover may be taller
    // than `available`.
    const double maximum = std::max(available, minimum);
    // Content of 500.2 at zoom 1.5 becomes 501 x 1.5 = 751.5. With 700 available the result is
    // 700; the minimum at that zoom is 630.
    const double wanted = std::ceil(height) * zoom;
    if (!(wanted >= minimum)) return minimum;  // also NaN
    return std::min(wanted, maximum);
}

LogicalSize clamp_overlay_size(LogicalSize size) {
    // Written as comparisons so that NaN falls to the lower bound.
    const auto clamp = [](double value, double low, double high) {
        if (!(value >= low)) return low;
        return value > high ? high : value;
    };
    return {clamp(size.width, 180.0, 1200.0), clamp(size.height, 30.0, 280.0)};
}

Point overlay_custom_position(Rect area, Point requested, std::int32_t width, std::int32_t height,
                                      std::int32_t margin) {
    const auto inside = [margin](std::int64_t value, std::int64_t low, std::int64_t high, std::int64_t length) {
        // The near side is tested first, and the far limit is never taken below low + margin, so a
        // window too long for the area starts at the margin and overhangs the far side. In 0..1920
        // with length 400 and margin 8, a request for 1800 gives 1512.
        if (value < low + margin) return low + margin;
        return std::min(value, std::max(high - length - margin, low + margin));
    };
    return point(inside(requested.x, area.left, area.right, width), inside(requested.y, area.top, area.bottom, height));
}

Point overlay_grown_position(Rect area, Point rest, std::int32_t width, std::int32_t height, std::int32_t above,
                             std::int32_t margin) {
    // With the bar's window at y 500 and 120 above it, the top moves to 380. At y 60 it would be
    // -60, so the clamp returns the top margin and the bar ends up lower. A negative `above`
    // counts as 0.
    return overlay_custom_position(area, point(rest.x, std::int64_t{rest.y} - std::max(above, 0)), width, height,
                                   margin);
}

Point overlay_docked_position(Rect area, bool at_bottom, std::int32_t width, std::int32_t height,
                                      std::int32_t margin) {
    const std::int64_t free_x = std::int64_t{area.right} - area.left - width;
    // For width 400 in a 1920 area, 1520 is free and the window starts 760 in. For width 1910 half
    // the free space is 5, so a margin of 8 takes over; a wider window also starts at the margin.
    const std::int64_t x = area.left + std::max<std::int64_t>(free_x / 2, margin);
    const std::int64_t y = at_bottom ? std::int64_t{area.bottom} - height - margin : std::int64_t{area.top} + margin;
    return point(x, y);
}

Point news_toast_position(Rect monitor, std::optional<Rect> work_area, double scale,
                                  LogicalSize size) {
    const std::int64_t margin = physical_length_truncated(12.0, scale);
    std::int64_t right = 0;
    std::int64_t bottom = 0;
    if (work_area && !work_area->empty()) {
        right = work_area->right;
        bottom = work_area->bottom;
    } else {
        right = monitor.right;
        bottom = std::int64_t{monitor.bottom} - physical_length_truncated(56.0, scale);
    }
    const std::int64_t width = physical_length_truncated(size.width, scale);
    const std::int64_t height = physical_length_truncated(size.height, scale);
    // A toast larger than the space stops at the monitor's left and top edges, so its top-left
    // corner stays on the monitor. On a 1920 x 1080 monitor at scale 1 without a work area, a 360
    // x 120 toast goes to (1548, 892).
    const std::int64_t x = std::max<std::int64_t>(right - (width + margin), monitor.left);
    const std::int64_t y = std::max<std::int64_t>(bottom - (height + margin), monitor.top);
    return point(x, y);
}

}  // namespace norvel
