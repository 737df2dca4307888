/*
 * Checks window sizes and finds the monitor closest to a point, using squared distances because
 * only their order matters.
 */
#include "platform/geometry.hpp"

#include <cmath>

namespace norvel {

// The finite test is needed as well as the sign test, since positive infinity is above zero.
bool is_valid_window_size(LogicalSize size) {
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0;
}

// Distances run to the last pixel inside, right - 1 or bottom - 1, as those edges are exclusive.
// For edges 0 to 100 both ways, x = 100 gives dx = 1 and y = -3 gives dy = 3, so the result is 10.
long long distance_squared(const Rect& rect, Point point) {
    // Widened before subtracting: the edges and the point may lie at opposite ends of the 32-bit range.
    long long dx = point.x < rect.left ? static_cast<long long>(rect.left) - point.x
                   : point.x >= rect.right ? static_cast<long long>(point.x) - (rect.right - 1)
                                           : 0;
    long long dy = point.y < rect.top ? static_cast<long long>(rect.top) - point.y
                   : point.y >= rect.bottom ? static_cast<long long>(point.y) - (rect.bottom - 1)
                                            : 0;
    return dx * dx + dy * dy;
}

std::optional<Monitor> nearest_monitor(const std::vector<Monitor>& monitors, Point point) {
    const Monitor* best = nullptr;
    long long best_distance = 0;
    for (const auto& monitor : monitors) {
        long long d = distance_squared(monitor.bounds, point);
        // The strict comparison keeps the earlier monitor when two are equally near.
        if (!best || d < best_distance) {
            best = &monitor;
            best_distance = d;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

}  // namespace norvel
