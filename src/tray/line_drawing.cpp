/*
 * Draws a line of adjustable thickness into a square icon frame by stamping a filled disc at
 * evenly spaced points from one end to the other. Each stamp is clipped to the frame, and covered
 * pixels are overwritten with the given value, without blending.
 */
#include "tray/line_drawing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace norvel {
namespace {

// Rounds half away from zero and saturates to the 32-bit range; NaN gives 0.
std::int32_t round_to_i32(float value) {
    // NaN fails both range checks below, so without this test it would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) return 0;
    const float rounded = std::round(value);
    // 2^31 is exactly representable in float; anything at or beyond it saturates.
    if (rounded >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (rounded <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

}  // namespace

void draw_thick_line(std::span<std::uint32_t, icon_frame_pixels> pixels, std::int32_t x0, std::int32_t y0,
                     std::int32_t x1, std::int32_t y1, std::uint32_t radius, std::uint32_t value) {
    // Differences and the disc's extent are kept in 64 bits: the full 32-bit range of end points
    // and radii must not overflow.
    const std::int64_t dx = std::int64_t{x1} - x0;
    const std::int64_t dy = std::int64_t{y1} - y0;
    // One step per pixel of the longer axis moves the centre about a pixel at a time, leaving no
    // gaps. The minimum of 1 avoids dividing by zero when both ends coincide.
    const std::int64_t steps = std::max<std::int64_t>(std::max(std::llabs(dx), std::llabs(dy)), 1);
    const std::int64_t r = radius;
    const std::int64_t d = 2 * r + 1;
    const float h = static_cast<float>(d) * 0.5f;
    const float dx_f = static_cast<float>(dx);
    const float dy_f = static_cast<float>(dy);
    const float x0_f = static_cast<float>(x0);
    const float y0_f = static_cast<float>(y0);
    const float steps_f = static_cast<float>(steps);

    for (std::int64_t i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / steps_f;
        const std::int64_t cx = round_to_i32(t * dx_f + x0_f);
        const std::int64_t cy = round_to_i32(t * dy_f + y0_f);
        const std::int64_t top = cy - r;
        const std::int64_t left = cx - r;
        // Clipping to half-open ranges keeps the index below inside the frame, and a disc wholly
        // outside is skipped.
        const std::int64_t row_begin = std::max<std::int64_t>(top, 0);
        const std::int64_t row_end = std::min<std::int64_t>(top + d, icon_frame_side);
        const std::int64_t column_begin = std::max<std::int64_t>(left, 0);
        const std::int64_t column_end = std::min<std::int64_t>(left + d, icon_frame_side);
        if (row_begin >= row_end || column_begin >= column_end) continue;

        const float centre_x = static_cast<float>(left) + h;
        const float centre_y = static_cast<float>(top) + h;
        for (std::int64_t row = row_begin; row < row_end; ++row) {
            // Offsets are scaled so the disc's edge lies at 1. With radius 2, h is 2.5: offset (2,
            // 1) gives 0.8 and is painted, (2, 2) gives 1.28 and is not.
            const float ny = (static_cast<float>(row) + 0.5f - centre_y) / h;
            for (std::int64_t column = column_begin; column < column_end; ++column) {
                const float nx = (static_cast<float>(column) + 0.5f - centre_x) / h;
                if (nx * nx + ny * ny <= 1.0f)
                    pixels[static_cast<std::size_t>(row * icon_frame_side + column)] = value;
            }
        }
    }
}

}  // namespace norvel
