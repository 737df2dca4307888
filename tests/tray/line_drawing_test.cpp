/*
 * Checks draw_thick_line, which stamps a disc at each point along a line into a square icon frame,
 * by comparing the exact set of pixels it changed. `inked` turns a frame into that set and
 * `square` builds the expected ones, so a failure lists the coordinates that differ. The later
 * tests cover rounding, untouched background and coordinates at the limits of their type.
 */
#include "tray/line_drawing.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>

namespace norvel {
namespace {

using Frame = std::array<std::uint32_t, icon_frame_pixels>;
using Pixel = std::pair<int, int>;  // column, row

// Its four bytes differ, so a value written in another byte order would not be counted by `inked`.
constexpr std::uint32_t ink = 0xff3366ccu;

std::set<Pixel> inked(const Frame& frame) {
    std::set<Pixel> out;
    for (int row = 0; row < icon_frame_side; ++row)
        for (int column = 0; column < icon_frame_side; ++column)
            if (frame[row * icon_frame_side + column] == ink) out.insert({column, row});
    return out;
}

std::set<Pixel> square(int left, int top, int right, int bottom) {  // inclusive bounds
    std::set<Pixel> out;
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column) out.insert({column, row});
    return out;
}

struct LineCase {
    std::int32_t x0, y0, x1, y1;
    std::uint32_t radius;
    std::set<Pixel> expected;
    const char* why;
};

TEST(draw_thick_line, sets_the_pixels_of_each_stamped_disc) {
    // The disc is fuller than a plain circle test would make it: offset (2, 1) has squared
    // distance 5, above 2 * 2, and is still set. Only the corners, at 8, drop out.
    std::set<Pixel> disc5 = square(3, 3, 7, 7);
    for (Pixel corner : {Pixel{3, 3}, Pixel{7, 3}, Pixel{3, 7}, Pixel{7, 7}}) disc5.erase(corner);

    const LineCase cases[] = {
        {4, 4, 4, 4, 0, {{4, 4}}, "radius 0, a single point sets its own pixel"},
        {0, 0, 5, 0, 0, square(0, 0, 5, 0), "radius 0 gives a line one pixel wide"},
        {0, 0, 4, 4, 0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, "radius 0 diagonal"},
        {10, 10, 10, 10, 1, square(9, 9, 11, 11), "radius 1 sets the full 3 x 3 square"},
        {5, 5, 5, 5, 2, disc5, "radius 2 sets 5 x 5 without its four corners"},
        {2, 9, 12, 9, 1, square(1, 8, 13, 10), "horizontal line with radius 1: rows 8..10, columns 1..13"},
        {12, 9, 2, 9, 1, square(1, 8, 13, 10), "the same line drawn backwards"},
        {-10, -10, -3, -5, 1, {}, "every point outside the frame writes nothing"},
        {-5, 3, 1, 3, 0, square(0, 3, 1, 3), "a line crossing the left edge writes only inside"},
        {31, 31, 40, 31, 1, square(30, 30, 31, 31), "a disc crossing the bottom-right corner is clipped"},
        {0, 0, 0, 3, 1, square(0, 0, 1, 4), "discs at the top-left edge are clipped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Frame frame{};
        draw_thick_line(frame, c.x0, c.y0, c.x1, c.y1, c.radius, ink);
        EXPECT_EQ(inked(frame), c.expected);
    }
}

TEST(draw_thick_line, points_round_half_away_from_zero) {
    // Two steps from 0 to 1: the middle point lies at 0.5 and rounds up to 1, so the row below
    // the start is reached one point early.
    Frame frame{};
    draw_thick_line(frame, 0, 0, 1, 2, 0, ink);
    EXPECT_EQ(inked(frame), (std::set<Pixel>{{0, 0}, {1, 1}, {1, 2}}));
}

TEST(draw_thick_line, leaves_other_pixels_and_writes_the_value_unchanged) {
    Frame frame;
    // A background other than 0 makes the write of 0 visible, which shows that 0 is stored like
    // any colour and not skipped as transparent.
    frame.fill(0x11111111u);
    draw_thick_line(frame, 3, 3, 3, 3, 0, 0u);
    for (int i = 0; i < static_cast<int>(icon_frame_pixels); ++i) {
        const std::uint32_t expected = i == 3 * icon_frame_side + 3 ? 0u : 0x11111111u;
        ASSERT_EQ(frame[i], expected) << "pixel " << i;
    }
}

TEST(draw_thick_line, extreme_coordinates_and_radius_stay_inside_the_frame) {
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    {
        Frame frame{};
        // A radius larger than the frame covers it all from one point inside.
        draw_thick_line(frame, 16, 16, 16, 16, 1000, ink);
        EXPECT_EQ(inked(frame).size(), icon_frame_pixels);
    }
    {
        Frame frame{};
        // The largest radius with its centre far outside: the disc's extent must not overflow,
        // and the frame lies well inside the huge disc.
        draw_thick_line(frame, max, min, max, min, std::numeric_limits<std::uint32_t>::max(), ink);
        // For the bottom-left pixel the squared distances add up to just over 2^63, too much for a
        // signed 64-bit number, while the squared radius stays just below 2^64. A signed sum would
        // overflow and could leave that pixel out.
        EXPECT_EQ(inked(frame).size(), icon_frame_pixels);
    }
    {
        Frame frame{};
        // Start and end are the same far point, so the line has no length to walk; a coordinate
        // cut to fewer bits could land inside the frame.
        draw_thick_line(frame, min, max, min, max, 0, ink);
        EXPECT_TRUE(inked(frame).empty());
    }
}

}  // namespace
}  // namespace norvel
