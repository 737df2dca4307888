#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvel {

// A point on the virtual screen in physical pixels (the desktop's top-left monitor corner is not
// necessarily 0,0).
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// A position with a fraction, as pointer devices report it (physical pixels).
struct PointF {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const PointF&, const PointF&) = default;
};

// A size in physical pixels.
struct Size {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A size in logical pixels; physical = logical x the monitor's scale factor.
struct LogicalSize {
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// A rectangle in physical pixels, given by its edges; right and bottom are exclusive.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    [[nodiscard]] std::int32_t width() const { return right - left; }
    [[nodiscard]] std::int32_t height() const { return bottom - top; }
    [[nodiscard]] bool empty() const { return left >= right || top >= bottom; }
    [[nodiscard]] bool contains(Point p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// One display as the window system reports it.
struct Monitor {
    std::string name;          // connector or model name; may be empty
    Rect bounds;               // the whole monitor, physical pixels
    Rect work_area;            // bounds minus panels and docks, physical pixels
    double scale_factor = 1.0; // physical pixels per logical pixel
    bool primary = false;
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

// Whether a window may take this size: both sides finite and above zero.
[[nodiscard]] bool is_valid_window_size(LogicalSize size);

// Squared distance from a point to a rectangle (0 inside).
[[nodiscard]] long long distance_squared(const Rect& rect, Point point);

// The monitor whose bounds lie nearest to `point` (the first of equals); none without monitors.
[[nodiscard]] std::optional<Monitor> nearest_monitor(const std::vector<Monitor>& monitors, Point point);

}  // namespace norvel
