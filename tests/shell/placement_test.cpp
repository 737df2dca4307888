/*
 * Checks the placement arithmetic as plain functions, without a window or a shell, mostly through
 * tables of inputs and expected results. Logical lengths are first turned into physical pixels
 * with the monitor's scale, and the position functions then work on those integers within a work
 * area. The tables cover ordinary cases along with ties, odd remainders, areas too small for the
 * window, unusable scales and values at the 32-bit limits. The main window, popover, overlay and
 * news toast have rules of their own, so their expected numbers cannot be carried over from one to
 * another.
 */
#include "shell/placement_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvel {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// The two ends of the 32-bit range are what out-of-range results are held to; a plain conversion
// of such a double to an integer is undefined in C++.
constexpr std::int32_t i32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t i32_min = std::numeric_limits<std::int32_t>::min();

// A 1920 x 1080 monitor with a 40-pixel taskbar at the bottom.
constexpr Rect full_hd{0, 0, 1920, 1040};

TEST(placement, physical_lengths_round_up_and_saturate) {
    struct Row {
        double logical, scale;
        std::int32_t ceil, trunc;
        const char* why;
    };
    // Both functions multiply by the scale and differ only in what they do with a fraction: 10 *
    // 1.25 = 12.5 gives 13 or 12. Saturation comes after the product, and a NaN length gives 0,
    // not one of the limits.
    const Row rows[] = {
        {460, 1.0, 460, 460, "scale 1 keeps the length"},
        {460, 1.25, 575, 575, "exact product"},
        {10, 1.25, 13, 12, "fraction rounds up, truncation drops it"},
        {10, 0.0, 10, 10, "zero scale counts as 1"},
        {10, -2.0, 10, 10, "negative scale counts as 1"},
        {10, nan, 10, 10, "NaN scale counts as 1"},
        {10, inf, 10, 10, "infinite scale counts as 1"},
        {1e12, 1.0, i32_max, i32_max, "too long saturates at the top"},
        {-1e12, 1.0, i32_min, i32_min, "too negative saturates at the bottom"},
        {nan, 1.0, 0, 0, "NaN length gives 0"},
        {-0.5, 1.0, 0, 0, "ceil of a small negative is zero"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(physical_length(row.logical, row.scale), row.ceil);
        EXPECT_EQ(physical_length_truncated(row.logical, row.scale), row.trunc);
    }
}

TEST(placement, click_coordinates_round_half_away_from_zero) {
    struct Row {
        double in;
        std::int32_t out;
    };
    const Row rows[] = {{2.5, 3}, {-2.5, -3}, {2.49, 2}, {nan, 0}, {1e20, i32_max}, {-1e20, i32_min}};
    for (const auto& row : rows) EXPECT_EQ(round_click_coordinate(row.in), row.out) << row.in;
}

TEST(placement, main_window_geometry_per_view) {
    struct Row {
        const char* view;
        double zoom;
        MainWindowGeometry expected;
    };
    // The expected values are minimum width, minimum height, width, height and the popover flag.
    // The zoom multiplies all four lengths: the popover's 460, 420, 460 and 680 at 1.5 give 690,
    // 630, 690 and 1020. An unknown view is not an error but gets the dashboard's geometry.
    const Row rows[] = {
        {"popover", 1.0, {460, 420, 460, 680, true}},
        {"setup", 1.0, {760, 620, 760, 780, false}},
        {"Setup", 1.0, {920, 620, 1080, 760, false}},  // exact comparison: the dashboard geometry
        {"dashboard", 1.0, {920, 620, 1080, 760, false}},
        {"whats-new", 2.0, {1840, 1240, 2160, 1520, false}},
        {"popover", 1.5, {690, 630, 690, 1020, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.view);
        const auto got = main_window_geometry(row.view, row.zoom);
        EXPECT_EQ(got.min_width, row.expected.min_width);
        EXPECT_EQ(got.min_height, row.expected.min_height);
        EXPECT_EQ(got.width, row.expected.width);
        EXPECT_EQ(got.height, row.expected.height);
        EXPECT_EQ(got.popover, row.expected.popover);
    }
}

TEST(placement, content_zoom_from_css_scale) {
    struct Row {
        std::optional<double> css;
        double scale;
        std::optional<double> zoom;
        const char* why;
    };
    // The zoom is css / scale held between 1 and 3: 6 / 1.5 = 4 is lowered to 3, and 2.5 / 1.25 =
    // 2 passes unchanged. An unusable css value gives no zoom at all, which is different from a
    // zoom of 1, since the caller then keeps the one it has.
    const Row rows[] = {
        {std::nullopt, 1.0, std::nullopt, "absent keeps the zoom"},
        {0.0, 1.0, std::nullopt, "zero keeps the zoom"},
        {-1.0, 1.0, std::nullopt, "negative keeps the zoom"},
        {nan, 1.0, std::nullopt, "NaN keeps the zoom"},
        {inf, 1.0, std::nullopt, "infinity keeps the zoom"},
        {6.0, 1.5, 3.0, "4.0 is lowered to 3.0"},
        {1.0, 2.0, 1.0, "0.5 is raised to 1.0"},
        {2.5, 1.25, 2.0, "in range"},
        {2.0, 0.0, 2.0, "unknown monitor scale counts as 1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(content_zoom_for(row.css, row.scale), row.zoom);
    }
}

TEST(placement, centred_on_the_work_area) {
    struct Row {
        Rect area;
        std::int32_t w, h;
        Point expected;
        const char* why;
    };
    // The free room is halved and added to the area's corner: (1920 - 1080) / 2 = 420 and (1040 -
    // 760) / 2 = 140. On the second monitor 570 and 130 pixels are free, so 285 and 65 are added
    // to 1920 and -200. Negative room counts as none, which keeps the window's title in reach.
    const Row rows[] = {
        {full_hd, 1080, 760, {420, 140}, "dashboard at scale 1"},
        {full_hd, 1081, 761, {419, 139}, "odd leftovers round down"},
        {full_hd, 3000, 2000, {0, 0}, "a window larger than the area starts at its corner"},
        {{1920, -200, 3840, 880}, 1350, 950, {2205, -135}, "second monitor left and above"},
        {{100, 100, 50, 50}, 10, 10, {100, 100}, "an inverted area counts as empty"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(centred_position(row.area, row.w, row.h), row.expected);
    }
}

TEST(placement, nearest_edge_breaks_ties_bottom_top_left_right) {
    struct Row {
        Point anchor;
        Edge edge;
        const char* why;
    };
    // Distances are measured to the work area, not to the monitor. For (100, 940) the left edge is
    // 100 away and the bottom 1040 - 940 = 100, so the tie goes to the bottom; for (100, 100) top
    // and left tie and the top wins.
    const Row rows[] = {
        {{960, 1060}, Edge::bottom, "click in a bottom taskbar"},
        {{100, 940}, Edge::bottom, "left and bottom at the same distance: bottom"},
        {{100, 100}, Edge::top, "left and top at the same distance: top"},
        {{960, 520}, Edge::bottom, "top and bottom at the same distance: bottom"},
        {{1900, 520}, Edge::right, "right strictly nearest"},
        {{20, 520}, Edge::left, "left strictly nearest"},
        {{960, 0}, Edge::top, "top strictly nearest"},
        {{1820, 940}, Edge::bottom, "right and bottom at the same distance: bottom"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(nearest_edge(full_hd, row.anchor), row.edge);
    }
}

TEST(placement, popover_beside_the_click) {
    struct Row {
        Rect area;
        std::optional<Point> anchor;
        double scale;
        Point expected;
        const char* why;
    };
    // The popover lies against the edge nearest the click, one margin inside, and is centred on
    // the click along that edge: 960 - 460 / 2 = 730. It is then kept within the margins, so a
    // click at x 200 gives -30, raised to 10. At scale 1.25 half of 575 is cut to 287, giving 673,
    // and the margin of 12.5 becomes 13, giving y = 1040 - 850 - 13 = 177.
    const Row rows[] = {
        {full_hd, std::nullopt, 1.0, {1450, 350}, "no click: bottom-right corner, 10 px inside"},
        {full_hd, Point{960, 1060}, 1.0, {730, 350}, "bottom taskbar: centred on the click"},
        {full_hd, Point{1900, 1060}, 1.0, {1450, 350}, "near the right end: 10 px inside"},
        {full_hd, Point{200, 1060}, 1.0, {10, 350}, "near the left end: 10 px inside"},
        {{0, 40, 1920, 1080}, Point{960, 20}, 1.0, {730, 50}, "top taskbar"},
        {{60, 0, 1920, 1080}, Point{30, 500}, 1.0, {70, 160}, "left taskbar"},
        {{0, 0, 1860, 1080}, Point{1890, 500}, 1.0, {1390, 160}, "right taskbar"},
        {{0, 0, 1860, 1080}, Point{1890, 1070}, 1.0, {1390, 390}, "right taskbar, a click nearer the bottom takes the bottom edge"},
        {{0, 0, 2560, 1392}, Point{2400, 1420}, 2.0, {1620, 12}, "scale 2: 920 x 1360, margin 20"},
        {full_hd, Point{960, 1060}, 1.25, {673, 177}, "scale 1.25: 575 x 850, margin 13"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // Size and margin are each rounded up on their own before the position is worked out, so
        // the expected numbers contain three separate roundings.
        const auto w = physical_length(popover_width, row.scale);
        const auto h = physical_length(popover_height, row.scale);
        const auto m = physical_length(popover_margin, row.scale);
        EXPECT_EQ(popover_position(row.area, row.anchor, w, h, m), row.expected);
    }
}

TEST(placement, popover_arithmetic_saturates_at_the_32_bit_bounds) {
    // This area is 2^32 - 1 wide, which does not fit in 32 bits, so the difference of its sides
    // has to be taken in a wider type.
    const Rect huge{i32_min, i32_min, i32_max, i32_max};
    EXPECT_EQ(popover_position(huge, std::nullopt, 460, 680, 10), (Point{i32_max - 470, i32_max - 690}));
    const Rect tiny{i32_max - 5, i32_max - 5, i32_max, i32_max};
    // The click is on the right and bottom edges at once, so the bottom is chosen and y is i32_max
    // - i32_max - i32_max = -i32_max. For x the left limit, i32_max - 5 plus the margin, saturates
    // to i32_max and wins over the right one.
    EXPECT_EQ(popover_position(tiny, Point{i32_max, i32_max}, i32_max, i32_max, i32_max),
              (Point{i32_max, -i32_max}));
    // Half of 2^32 - 1, rounded down, is 2147483647; added to i32_min it gives -1, not 0.
    EXPECT_EQ(centred_position(huge, 0, 0), (Point{-1, -1}));
}

TEST(placement, popover_content_height_table) {
    struct Row {
        double height, zoom;
        std::optional<Rect> area;
        double scale;
        double expected;
        const char* why;
    };
    // The page's height is rounded up and limited to the available height, and the minimum of 420
    // times the zoom is applied last. In the row with zoom 3 the area leaves 400 - 60 = 340, yet
    // the result is 1260.
    const Row rows[] = {
        {100, 1.0, full_hd, 1.0, 420, "raised to the minimum"},
        {100, 1.5, full_hd, 1.0, 630, "minimum follows the zoom"},
        {5000, 1.0, full_hd, 1.0, 980, "1040 px high at scale 1: 1040 - 60"},
        {5000, 1.0, full_hd, 2.0, 460, "scale 2: 520 - 60"},
        {500.2, 1.0, full_hd, 1.0, 501, "the page's height is rounded up"},
        {5000, 1.0, std::nullopt, 1.0, 680, "no work area: 680"},
        {5000, 3.0, Rect{0, 0, 800, 400}, 1.0, 1260, "minimum beats a small area"},
        {nan, 1.0, full_hd, 1.0, 420, "NaN falls to the minimum"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // The area is in physical pixels and the popover's height in logical ones, so the scale is
        // divided out before the 60 is taken off: 1040 / 2 - 60 = 460.
        const double available = popover_available_height(row.area, row.scale);
        EXPECT_EQ(popover_content_height(row.height, row.zoom, available), row.expected);
    }
}

TEST(placement, overlay_size_and_positions) {
    EXPECT_EQ(clamp_overlay_size({50, 500}), (LogicalSize{180, 280}));
    EXPECT_EQ(clamp_overlay_size({2000, 10}), (LogicalSize{1200, 30}));
    EXPECT_EQ(clamp_overlay_size({360, 36}), (LogicalSize{360, 36}));
    // NaN ends at the lower limits, so an unusable size still gives a window that can be seen.
    EXPECT_EQ(clamp_overlay_size({nan, nan}), (LogicalSize{180, 30}));

    struct Row {
        Point requested;
        Point expected;
        const char* why;
    };
    // A 360 x 36 overlay at scale 1, margin 8.
    const Row custom[] = {
        {{100, 100}, {100, 100}, "inside stays"},
        {{-5000, -5000}, {8, 8}, "far off to the top left: 8 px inside"},
        {{99999, 99999}, {1552, 996}, "far off to the bottom right: 8 px inside"},
        {{3, 1000}, {8, 996}, "one edge each"},
    };
    // The limits follow from the area: x runs from 8 to 1920 - 360 - 8 = 1552 and y from 8 to 1040
    // - 36 - 8 = 996. The axes are clamped separately, so (3, 1000) is corrected on both.
    for (const auto& row : custom) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(overlay_custom_position(full_hd, row.requested, 360, 36, 8), row.expected);
    }

    EXPECT_EQ(overlay_docked_position(full_hd, true, 360, 36, 8), (Point{780, 996}));
    EXPECT_EQ(overlay_docked_position(full_hd, false, 360, 36, 8), (Point{780, 8}));
    // Half of the 5 free pixels is 2, which is less than the margin, so x becomes 8 and the
    // overlay reaches past the right edge of the area.
    EXPECT_EQ(overlay_docked_position(full_hd, true, 1915, 36, 8), (Point{8, 996}))
        << "less free room than the margin keeps the margin";
    EXPECT_EQ(overlay_docked_position({0, 0, 100, 100}, true, 103, 10, 0), (Point{0, 90}))
        << "negative halves truncate toward zero, then the margin wins";
}

// The overlay grows upwards for what shows over its bar (its menu in the lower half of the
// screen, a bubble): its window's top moves up by exactly that height, so the bar stays where it
// is, unless the work area's edge stops it.
TEST(placement, overlay_grows_upwards_around_its_bar) {
    // The height is that of the whole window and already includes the part above the bar; rest is
    // where the window's top lies when nothing shows over it.
    struct Row {
        Point rest;
        std::int32_t height;
        std::int32_t above;
        Point expected;
        const char* why;
    };
    // A 360-wide overlay at scale 1, margin 8, whose bar's window is 46 high at rest.
    const Row rows[] = {
        {{700, 600}, 46, 0, {700, 600}, "nothing over the bar: the rest place"},
        {{700, 600}, 120, 74, {700, 526}, "the menu over the bar: up by its 74 px"},
        {{700, 600}, 102, 56, {700, 544}, "a bubble over the bar: up by its 56 px"},
        {{700, 300}, 120, 0, {700, 300}, "the menu under the bar: the window grows down"},
        {{700, 40}, 102, 56, {700, 8}, "near the work area's top: stopped 8 px inside it"},
        {{700, 1000}, 120, 74, {700, 912}, "a rest place too low for the grown window: pulled inside"},
        {{700, 600}, 120, -5, {700, 600}, "a negative height over the bar counts as none"},
        {{0, -2147483647 - 1}, 120, 74, {8, 8}, "extreme values saturate, then stay inside"},
    };
    // The height above is subtracted first and the result is then kept in the work area. From y 40
    // that gives 40 - 56 = -16, raised to 8; from y 1000 it gives 926, lowered to 1040 - 120 - 8 =
    // 912. In those two cases the bar does move, because staying on the screen comes first.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(overlay_grown_position(full_hd, row.rest, 360, row.height, row.above, 8), row.expected);
    }
}

TEST(placement, news_toast_corner) {
    // The whole monitor, 40 pixels taller than the work area in full_hd. It serves when there is
    // no usable work area, and its corner is the limit to the left and top.
    const Rect primary{0, 0, 1920, 1080};
    struct Row {
        std::optional<Rect> area;
        double scale;
        Point expected;
        const char* why;
    };
    // With a work area the toast sits one margin inside its bottom-right corner: 1920 - 380 - 12 =
    // 1528 and 1040 - 460 - 12 = 568. Without one, a bar height of 56 is left free as well: 1080 -
    // 56 - 12 - 460 = 552. Both the bar and the margin grow with the scale. In the 300 x 300 area
    // x would be -92, so the monitor's corner takes over.
    const Row rows[] = {
        {full_hd, 1.0, {1528, 568}, "work area: 380 x 460 with 12 px margin"},
        {std::nullopt, 1.0, {1528, 552}, "no work area: 56 + 12 above the monitor's bottom"},
        {Rect{0, 0, 0, 0}, 1.0, {1528, 552}, "an empty work area counts as none"},
        {std::nullopt, 1.5, {1332, 288}, "scale 1.5 truncates: 570 x 690, margin 18, bar 84"},
        {Rect{0, 0, 300, 300}, 1.0, {0, 0}, "never left of or above the monitor"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(news_toast_position(primary, row.area, row.scale, {380, 460}), row.expected);
    }
}

}  // namespace
}  // namespace norvel
