#pragma once

// Thick straight lines in a 32 x 32 icon frame, for the tray icon renderer.

#include <cstddef>
#include <cstdint>
#include <span>

namespace norvel {

inline constexpr std::int32_t icon_frame_side = 32;
inline constexpr std::size_t icon_frame_pixels = 32 * 32;

// Any thread. Draws a line from (x0, y0) to (x1, y1) into `pixels` (32 rows of 32 words, row after
// row) by stamping a filled disc of `radius` (a square of 2 x radius + 1 pixels with its corners
// rounded off) at max(|x1 - x0|, |y1 - y0|) + 1 evenly spaced points, both ends included.
// `value` is written unchanged wherever a disc covers a pixel; pixels outside the frame are never
// touched, so end points may lie outside it. The point positions are computed in 32-bit float and
// rounded half away from zero, so the result is the same on every machine. Allocates nothing.
// The work grows with the line's length, not with the frame: keep end points near the frame.
void draw_thick_line(std::span<std::uint32_t, icon_frame_pixels> pixels, std::int32_t x0, std::int32_t y0,
                     std::int32_t x1, std::int32_t y1, std::uint32_t radius, std::uint32_t value);

}  // namespace norvel
