/*
 * Tests the tray icon pipeline from its smallest step to its last: blending a pixel, cutting,
 * trimming and scaling a sprite cell, placing it over an outline, then the badge, the fallback
 * figures and the PNG path. Inputs are bitmaps painted here or PNG bytes encoded from them or from
 * literal rows. Most tests walk a table whose `why` text goes into SCOPED_TRACE, so a failure
 * names its row. Later tests lean on earlier ones: the outline test takes some expected colours
 * from blend_over, and the sheet test compares with render_sheet_frame run on the sheet before
 * encoding.
 */
#include "tray/icon_pixels.hpp"

#include "png_fixture.hpp"

#include <gtest/gtest.h>
#include <png.h>

namespace norvel {
namespace {

using test::blank_bitmap;
using test::fill_rect;

// The icon carries no size of its own, so the row length of 32 is fixed here: (15, 27) starts at
// byte (27 * 32 + 15) * 4 = 3516. Both coordinates must lie in 0..31, because the cast turns a
// negative one into a huge index.
Rgba pixel(const IconPixels& icon, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * 32 + static_cast<std::size_t>(x)) * 4;
    return {icon[at], icon[at + 1], icon[at + 2], icon[at + 3]};
}

// Here the row length comes from the bitmap, so in a 2 x 2 cell (1, 1) starts at byte 12. Callers
// check the size first, since an index past the end is not caught.
Rgba pixel(const Bitmap& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

TEST(blend_over, integer_rule) {
    struct Row {
        Rgba source;
        Rgba canvas;
        Rgba expected;
        const char* why;
    };
    // The mixed rows follow source-over blending of colours not multiplied by alpha. For the
    // fourth, the canvas keeps 168 * 155 / 255 = 102.1 of its alpha, the total is 202.1, and red
    // is (255 * 100 + 16 * 102.1) / 202.1 = 134.2, stored as 134. Weighting by the source alpha
    // alone would miss these values.
    const Row rows[] = {
        {{1, 2, 3, 255}, {9, 9, 9, 200}, {1, 2, 3, 255}, "an opaque source replaces"},
        {{1, 2, 3, 40}, {9, 9, 9, 0}, {1, 2, 3, 40}, "an empty canvas takes the source"},
        {{200, 100, 50, 128}, {0, 0, 0, 255}, {100, 50, 25, 255}, "half over opaque black"},
        {{255, 255, 255, 100}, {16, 18, 22, 168}, {134, 135, 137, 202}, "light over the outline"},
        {{0, 0, 0, 0}, {10, 20, 30, 40}, {10, 20, 30, 40}, "a clear source keeps the canvas"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(blend_over(row.source, row.canvas), row.expected);
    }
}

TEST(cut_frame_cell, uses_the_stage_row_and_frame_column) {
    // A 12 x 10 sheet in a 6 x 5 grid of 2 x 2 cells, each painted (column, row, 0, 255).
    Bitmap sheet = blank_bitmap(12, 10);
    // Red holds the column and green the row, so the colour in a failure message tells which cell
    // was cut instead of the expected one.
    for (std::uint32_t row = 0; row < 5; ++row)
        for (std::uint32_t column = 0; column < 6; ++column)
            fill_rect(sheet, column * 2, row * 2, 2, 2,
                      {static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row), 0, 255});
    // The result is dereferenced without a check, so the name must be one that pet_sprite_sheet
    // knows.
    const PetSpriteSheet order_b = *pet_sprite_sheet("cuteCatOrange");
    struct Row {
        std::size_t stage;
        std::uint64_t frame;
        Rgba cell;
        const char* why;
    };
    // Stages 0, 1, 2 and 3 are expected in grid rows 3, 0, 1 and 2, which leaves the fifth row
    // unused. Frames wrap at six, so 7 gives column 1, while stage 0 ignores its frame: 5 still
    // gives column 0.
    const Row rows[] = {
        {0, 5, {0, 3, 0, 255}, "sleeping is always column 0 of its row"},
        {1, 7, {1, 0, 0, 255}, "walking frame 7 is column 1"},
        {2, 5, {5, 1, 0, 255}, "running"},
        {3, 0, {0, 2, 0, 255}, "sprinting"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const Bitmap cell = cut_frame_cell(sheet, order_b, row.stage, row.frame);
        // The size is asserted, not just expected, because the read at (1, 1) below needs a cell
        // of at least 2 x 2.
        ASSERT_EQ(cell.width, 2u);
        ASSERT_EQ(cell.height, 2u);
        EXPECT_EQ(pixel(cell, 1, 1), row.cell);
    }

    // A sheet whose height is not a whole number of rows leaves the last cell short.
    const PetSpriteSheet tall{"x", 1, 3, 1, {2, 0, 1, 2}};
    // This layout puts stage 0 in grid row 2, the last of three, and its single column makes the
    // cell as wide as the sheet.
    const Bitmap short_cell = cut_frame_cell(blank_bitmap(4, 8), tall, 0, 0);
    EXPECT_EQ(short_cell.width, 4u);
    EXPECT_EQ(short_cell.height, 2u) << "cells of 8 / 3 = 2 rows, the third at y 4";
}

TEST(trim_to_figure, keeps_a_one_pixel_margin_within_the_cell) {
    struct Row {
        std::uint32_t x, y, w, h;
        std::uint8_t alpha;
        std::uint32_t width, height;
        const char* why;
    };
    // The expected size is the figure's box plus one pixel on each side, clipped to the 10 x 8
    // cell. A 3 x 3 figure at (3, 2) keeps columns 2..6 and rows 1..5; one at (0, 0), 2 wide and 8
    // high, can only grow to the right, giving 3 x 8.
    const Row rows[] = {
        {3, 2, 3, 3, 255, 5, 5, "a 3 x 3 figure and its margin"},
        {0, 0, 2, 8, 255, 3, 8, "no margin beyond the cell's edges"},
        {4, 4, 1, 1, 13, 3, 3, "alpha 13 counts"},
        {4, 4, 1, 1, 12, 10, 8, "alpha 12 does not: the whole cell is kept"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        Bitmap cell = blank_bitmap(10, 8);
        // The whole cell gets a haze of alpha 5 first, so a trim that took any alpha above zero
        // for figure would keep 10 x 8 in every row and fail the first three.
        fill_rect(cell, 0, 0, 10, 8, {9, 9, 9, 5});
        fill_rect(cell, row.x, row.y, row.w, row.h, {200, 10, 10, row.alpha});
        const Bitmap trimmed = trim_to_figure(cell);
        EXPECT_EQ(trimmed.width, row.width);
        EXPECT_EQ(trimmed.height, row.height);
    }
}

TEST(fit_figure_size, fits_28_keeping_proportions) {
    using Size = std::pair<std::uint32_t, std::uint32_t>;
    // The longer side becomes 28 and the other is scaled by the same factor: 56 x 28 is halved to
    // 28 x 14.
    EXPECT_EQ(fit_figure_size(56, 28), (Size{28, 14}));
    EXPECT_EQ(fit_figure_size(28, 56), (Size{14, 28}));
    EXPECT_EQ(fit_figure_size(10, 10), (Size{28, 28})) << "small figures grow";
    EXPECT_EQ(fit_figure_size(300, 150), (Size{28, 14}));
    // 1 * 28 / 1000 rounds to 0, and a width of 0 would leave nothing to draw, so it is lifted to
    // 1.
    EXPECT_EQ(fit_figure_size(1, 1000), (Size{1, 28})) << "never narrower than one pixel";
    EXPECT_EQ(fit_figure_size(3, 8), (Size{11, 28})) << "10.5 rounds up";
    // A zero side has no proportions to keep and gives the full square. It is a case of its own:
    // the rule for thin figures would have given 1 x 28.
    EXPECT_EQ(fit_figure_size(0, 5), (Size{28, 28}));
}

TEST(resize_lanczos3, keeps_flat_colour_and_same_size_images) {
    Bitmap flat = blank_bitmap(40, 20);
    fill_rect(flat, 0, 0, 40, 20, {37, 140, 250, 201});
    // The sizes cover a mild shrink, a strong one and an enlargement with changed proportions. A
    // flat colour survives exactly only if the kernel weights behind an output pixel add up to
    // one, also at the borders, where part of the kernel falls outside the image.
    for (auto [w, h] : {std::pair{28u, 14u}, std::pair{3u, 2u}, std::pair{80u, 45u}}) {
        const Bitmap out = resize_lanczos3(flat, w, h);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        // ASSERT ends the test at the first wrong pixel; a faulty resize to 80 x 45 could
        // otherwise report 3600 failures.
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) ASSERT_EQ(pixel(out, x, y), (Rgba{37, 140, 250, 201}));
    }

    // At the same size the kernel is 1 at the sample and 0 at every other whole offset.
    Bitmap pattern = blank_bitmap(5, 4);
    // 37 is odd, so its multiples modulo 256 do not repeat within these 80 bytes. A swapped pixel,
    // row or channel therefore breaks the equality.
    for (std::size_t i = 0; i < pattern.rgba.size(); ++i) pattern.rgba[i] = static_cast<std::uint8_t>(i * 37 % 256);
    EXPECT_EQ(resize_lanczos3(pattern, 5, 4), pattern);

    // Shrinking a hard edge rings a little and stays within 0..255 on both sides.
    Bitmap edge = blank_bitmap(60, 1);
    // Shrinking 60 columns to 6 maps ten onto one, so the edge at column 30 falls exactly between
    // output columns 2 and 3.
    fill_rect(edge, 30, 0, 30, 1, {255, 255, 255, 255});
    const Bitmap shrunk = resize_lanczos3(edge, 6, 1);
    // The outermost columns are not expected to be exactly 0 and 255. The kernel reaches three
    // output pixels, here 30 source columns, so column 0, centred at 5, still picks up a little
    // from beyond the edge at 30.
    EXPECT_LE(pixel(shrunk, 0, 0)[3], 3);
    EXPECT_GE(pixel(shrunk, 5, 0)[3], 252);
    EXPECT_LT(pixel(shrunk, 2, 0)[3], pixel(shrunk, 3, 0)[3]);

    EXPECT_EQ(resize_lanczos3(Bitmap{}, 4, 4), blank_bitmap(4, 4)) << "an empty image scales to transparency";
}

TEST(place_figure_with_outline, centres_the_figure_over_its_outline) {
    // A 28 x 14 figure is centred with (32 - 28) / 2 = 2 columns and (32 - 14) / 2 = 9 rows before
    // it, so it covers columns 2..29 and rows 9..22 of the icon. Adding (2, 9) to a figure
    // position gives the icon position read below.
    Bitmap figure = blank_bitmap(28, 14);
    fill_rect(figure, 0, 0, 28, 14, {255, 0, 0, 255});
    fill_rect(figure, 10, 5, 1, 1, {0, 0, 255, 100});
    // This faint corner lands at (29, 22). It is too weak to raise an outline, which separates two
    // nearby pixels: (30, 22) also touches the opaque (29, 21) and gets one, while (30, 23)
    // touches only the faint corner and stays clear.
    fill_rect(figure, 27, 13, 1, 1, {0, 255, 0, 20});
    const IconPixels icon = place_figure_with_outline(figure);

    EXPECT_EQ(pixel(icon, 2, 9), (Rgba{255, 0, 0, 255})) << "top-left corner at (2, 9)";
    EXPECT_EQ(pixel(icon, 28, 21), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(icon, 1, 9), (Rgba{16, 18, 22, 168})) << "the outline is capped at 168";
    EXPECT_EQ(pixel(icon, 1, 8), (Rgba{16, 18, 22, 168})) << "diagonal neighbours too";
    EXPECT_EQ(pixel(icon, 30, 22), (Rgba{16, 18, 22, 168}));
    EXPECT_EQ(pixel(icon, 30, 23), (Rgba{0, 0, 0, 0})) << "a pixel of alpha 20 lifts no outline";
    // This pixel and the next one checked lie two steps from the figure, which pins the outline to
    // a width of one pixel.
    EXPECT_EQ(pixel(icon, 0, 9), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixel(icon, 2, 7), (Rgba{0, 0, 0, 0}));
    // An opaque figure pixel would hide the outline, so only a translucent one can show that the
    // outline also runs beneath the figure and that the figure is blended on top.
    EXPECT_EQ(pixel(icon, 12, 14), blend_over({0, 0, 255, 100}, {16, 18, 22, 168}))
        << "a translucent figure pixel over the outline";
    EXPECT_EQ(pixel(icon, 29, 22), blend_over({0, 255, 0, 20}, {16, 18, 22, 168}));

    // A lone faint pixel has no outline; alpha 25 starts one at its own alpha.
    Bitmap faint = blank_bitmap(1, 1);
    // With an odd size the spare pixel goes to the right and bottom: (32 - 1) / 2 = 15 in whole
    // numbers. Alpha 24 is the last value that raises no outline.
    fill_rect(faint, 0, 0, 1, 1, {200, 200, 200, 24});
    IconPixels lone = place_figure_with_outline(faint);
    EXPECT_EQ(pixel(lone, 15, 15), (Rgba{200, 200, 200, 24}));
    EXPECT_EQ(pixel(lone, 14, 15), (Rgba{0, 0, 0, 0}));
    fill_rect(faint, 0, 0, 1, 1, {200, 200, 200, 25});
    lone = place_figure_with_outline(faint);
    // The outline takes the strongest neighbouring alpha up to its cap, so 25 stays 25 here, where
    // the opaque figure above gave 168.
    EXPECT_EQ(pixel(lone, 14, 15), (Rgba{16, 18, 22, 25}));
}

TEST(stamp_badge, draws_the_ring_and_centre) {
    // The icon starts zeroed, so a pixel that the badge leaves alone reads as clear and can be
    // counted.
    IconPixels icon{};
    // The centre colour must differ from the ring colour and from clear, because the loop below
    // sorts pixels by exact colour and tests for the ring first.
    const Rgba centre{1, 2, 3, 255};
    stamp_badge(icon, centre);
    int ring = 0, inner = 0, untouched = 0;
    for (int y = 24; y < 32; ++y)
        for (int x = 24; x < 32; ++x) {
            const Rgba p = pixel(icon, x, y);
            if (p == badge_ring_colour)
                ++ring;
            else if (p == centre)
                ++inner;
            else if (p == Rgba{0, 0, 0, 0})
                ++untouched;
        }
    // The three counts add up to the 64 pixels of the square, so a blended or stray colour would
    // leave one of them short.
    EXPECT_EQ(ring, 31);
    EXPECT_EQ(inner, 21);
    EXPECT_EQ(untouched, 12) << "the corners of the 8 x 8 square";
    EXPECT_EQ(pixel(icon, 27, 26), centre);
    EXPECT_EQ(pixel(icon, 26, 26), badge_ring_colour);
    EXPECT_EQ(pixel(icon, 25, 24), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixel(icon, 31, 27), badge_ring_colour);
    // This pixel lies just left of the square, which the counting loop does not visit.
    EXPECT_EQ(pixel(icon, 23, 27), (Rgba{0, 0, 0, 0}));
}

TEST(draw_fallback_figure, draws_each_figure_and_its_motion) {
    const Rgba green = motion_stage_colour("walking");
    // Amber is also expected for "Walking": stage names match by exact case, and one that does not
    // match gets this colour and no motion.
    const Rgba amber = motion_stage_colour("sleeping");
    const Rgba clear{0, 0, 0, 0};
    struct Row {
        const char* pet;
        const char* stage;
        std::uint64_t frame;
        int x, y;
        Rgba expected;
        const char* why;
    };
    // Many rows read the same pixel under two stages or frames, so each motion detail is seen both
    // present and absent. For example, (15, 27) is dark while sleeping and green while walking,
    // and the airplane's (29, 16) is coloured at frame 0 and clear at frame 1.
    const Row rows[] = {
        {"dragon", "sleeping", 0, 15, 27, fallback_dark, "cat: no ground line when still"},
        {"dragon", "walking", 0, 15, 27, green, "cat: ground line when moving"},
        {"dragon", "walking", 0, 23, 4, green, "cat: dot top 4 at phase 0"},
        {"dragon", "walking", 1, 23, 4, fallback_light, "cat: the dot drops at phase 1"},
        {"dragon", "Walking", 1, 23, 4, amber, "cat: other letter case does not move and is amber"},
        {"dragon", "sleeping", 0, 0, 15, fallback_light, "cat: the light rim"},
        {"dragon", "sleeping", 0, 22, 14, fallback_dark, "cat: the eye"},
        {"dragon", "sleeping", 0, 31, 31, clear, "no badge on a fallback figure"},
        {"airplane787", "running", 0, 5, 9, airplane_speed_line_colour, "airplane: speed line"},
        {"airplane787", "sleeping", 0, 5, 9, clear, "airplane: none when still"},
        {"airplane787", "running", 0, 29, 16, motion_stage_colour("running"), "airplane: second blade on even k"},
        {"airplane787", "running", 1, 29, 16, clear, "airplane: not on odd k"},
        {"airplane787", "jogging", 0, 26, 12, motion_stage_colour("jogging"),
         "airplane: the blade in the stage colour"},
        {"moneyGun", "walking", 0, 6, 7, money_gun_bill_colour, "money gun: the first bill"},
        {"moneyGun", "sleeping", 0, 6, 7, clear, "money gun: no bills when still"},
        {"moneyGun", "walking", 0, 5, 12, money_gun_speed_line_colour, "money gun: speed line"},
        {"moneyGun", "sleeping", 0, 26, 13, amber, "money gun: the patch"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(pixel(draw_fallback_figure(row.pet, row.stage, row.frame), row.x, row.y), row.expected);
    }
}

}  // namespace
}  // namespace norvel

namespace norvel {
namespace {

// Every pixel layout a PNG can have becomes 8-bit RGBA: expanded palettes and low bit depths, the
// high byte of 16-bit samples, grey copied into red, green and blue, alpha from tRNS or opaque.
TEST(decode_png_rgba, converts_every_pixel_layout) {
    struct Row {
        test::PngLayout layout;
        std::vector<std::uint8_t> expected;  // 2 x 1 pixels, RGBA
        const char* why;
    };
    using test::PngLayout;
    // Packed samples are read from the high bits down: 0b0100'0000 holds the pixels 0 and 1, and
    // the 1 must widen to 255. The palette byte 0x01 holds index 0, then index 1, which has no
    // alpha entry and becomes opaque. A pixel equal to the colour key keeps its colour and only
    // its alpha turns 0. Interlacing sends the second pixel in a later pass than the first, so
    // decoding one pass would lose it.
    const Row rows[] = {
        {PngLayout{.width = 2, .height = 1, .colour_type = PNG_COLOR_TYPE_GRAY, .rows = {{0x10, 0xf0}}},
         {0x10, 0x10, 0x10, 255, 0xf0, 0xf0, 0xf0, 255},
         "grey"},
        {PngLayout{.width = 2, .height = 1, .colour_type = PNG_COLOR_TYPE_GRAY, .bit_depth = 1, .rows = {{0b0100'0000}}},
         {0, 0, 0, 255, 255, 255, 255, 255},
         "1-bit grey"},
        {PngLayout{.width = 2, .height = 1, .colour_type = PNG_COLOR_TYPE_GRAY_ALPHA, .rows = {{0x20, 0x80, 0x30, 0}}},
         {0x20, 0x20, 0x20, 0x80, 0x30, 0x30, 0x30, 0},
         "grey with alpha"},
        {PngLayout{.width = 2, .height = 1, .colour_type = PNG_COLOR_TYPE_GRAY, .rows = {{7, 8}}, .colour_key = {8}},
         {7, 7, 7, 255, 8, 8, 8, 0},
         "grey colour key"},
        {PngLayout{.width = 2, .height = 1, .colour_type = PNG_COLOR_TYPE_RGB, .rows = {{1, 2, 3, 4, 5, 6}}},
         {1, 2, 3, 255, 4, 5, 6, 255},
         "RGB"},
        {PngLayout{.width = 2,
                   .height = 1,
                   .colour_type = PNG_COLOR_TYPE_RGB,
                   .rows = {{1, 2, 3, 4, 5, 6}},
                   .colour_key = {4, 5, 6}},
         {1, 2, 3, 255, 4, 5, 6, 0},
         "RGB colour key"},
        {PngLayout{.width = 2,
                   .height = 1,
                   .colour_type = PNG_COLOR_TYPE_RGB_ALPHA,
                   .bit_depth = 16,
                   .rows = {{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0, 1, 2, 3, 4, 5, 0xff, 0xff}}},
         {0x12, 0x56, 0x9a, 0xde, 0x00, 0x02, 0x04, 0xff},
         "16-bit RGBA keeps the high bytes"},
        {PngLayout{.width = 2,
                   .height = 1,
                   .colour_type = PNG_COLOR_TYPE_PALETTE,
                   .bit_depth = 4,
                   .rows = {{0x01}},
                   .palette = {{10, 20, 30, 0}, {40, 50, 60, 0}},
                   .palette_alpha = {99}},
         {10, 20, 30, 99, 40, 50, 60, 255},
         "4-bit palette, alpha for the first entry only"},
        {PngLayout{.width = 2,
                   .height = 1,
                   .colour_type = PNG_COLOR_TYPE_RGB_ALPHA,
                   .interlaced = true,
                   .rows = {{1, 2, 3, 4, 5, 6, 7, 8}}},
         {1, 2, 3, 4, 5, 6, 7, 8},
         "interlaced"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto png = test::encode_png_layout(row.layout);
        // An encoder failure stops the test here, so it cannot pass for a decoder failure.
        ASSERT_FALSE(png.empty());
        const auto image = decode_png_rgba(png);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, 2u);
        EXPECT_EQ(image->height, 1u);
        EXPECT_EQ(image->rgba, row.expected);
    }
    EXPECT_FALSE(decode_png_rgba({}).has_value());
    // Ten bytes are more than the eight of a PNG signature, so the refusal has to come from the
    // content and not from the length.
    const std::vector<std::uint8_t> not_png{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
    EXPECT_FALSE(decode_png_rgba(not_png).has_value());
}

// A sheet with something to trim in every cell: a soft figure of its own size and colour away
// from the cell's edges, faint pixels (alpha 12, below the trim threshold) in a corner, and one
// cell left empty.
Bitmap figure_sheet(std::uint32_t width, std::uint32_t height, std::uint32_t columns, std::uint32_t rows) {
    Bitmap sheet = blank_bitmap(width, height);
    // Whole-number division leaves a remainder unpainted at the right and bottom: 236 columns in 7
    // cells give 33 each and 5 spare. The renderer has to divide the same way to find the cells.
    const std::uint32_t cell_width = width / columns;
    const std::uint32_t cell_height = height / rows;
    for (std::uint32_t row = 0; row < rows; ++row)
        for (std::uint32_t column = 0; column < columns; ++column) {
            // With no figure in it, this cell takes the path where trimming finds nothing and
            // keeps the whole cell.
            if (row == 1 && column == 2) continue;
            // The centre shifts with the column and row, so cells trim to different boxes. In
            // 40-pixel cells column 0 is centred 14 pixels in and column 5 is centred 24 pixels
            // in.
            const double cx = column * cell_width + cell_width * (0.35 + 0.05 * column);
            const double cy = row * cell_height + cell_height * (0.4 + 0.04 * row);
            const double rx = cell_width * 0.2 + row;
            const double ry = cell_height * 0.25 + column;
            for (std::uint32_t y = row * cell_height; y < (row + 1) * cell_height; ++y)
                for (std::uint32_t x = column * cell_width; x < (column + 1) * cell_width; ++x) {
                    // The squared distance from the centre in units of the radii: 0 at the centre
                    // and 1 on the rim of the ellipse.
                    const double d = ((x - cx) * (x - cx)) / (rx * rx) + ((y - cy) * (y - cy)) / (ry * ry);
                    std::uint8_t* p = sheet.rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
                    if (d <= 1.0) {
                        // The remainders vary the colour from pixel to pixel, so a cell cut one
                        // pixel off gives different bytes. Large columns wrap in 8 bits, such as
                        // 280 to 24, which does no harm because the values are only compared with
                        // each other.
                        p[0] = static_cast<std::uint8_t>(40 * column + x % 7);
                        p[1] = static_cast<std::uint8_t>(50 * row + y % 5);
                        p[2] = static_cast<std::uint8_t>(200 - 3 * x % 50);
                        // Alpha falls from 255 at the centre to 0 on the rim, for example 191 at d
                        // = 0.5, so the soft edge passes through the trim threshold. With d at
                        // most 1 the value cannot go negative.
                        p[3] = static_cast<std::uint8_t>(255 * (1.0 - d * d));
                    } else if (x == column * cell_width + 1 && y == row * cell_height + 1) {
                        p[0] = p[1] = p[2] = 9, p[3] = 12;
                    }
                }
        }
    return sheet;
}

TEST(render_sheet_frames, match_the_frames_of_the_decoded_sheet) {
    struct Row {
        PetSpriteSheet layout;
        std::uint32_t width;
        std::uint32_t height;
        const char* why;
    };
    // In the last layout the cells are 10 wide in a sheet of 60, so frames 6 and 7 would start at
    // columns 60 and 70, past its right edge. They must still produce frames, as the count below
    // includes them.
    const Row rows[] = {
        {{"b", 6, 5, 6, {3, 0, 1, 2}}, 6 * 40, 5 * 30, "row order B: the last grid row is never needed"},
        {{"a", 7, 4, 6, {0, 1, 2, 3}}, 7 * 33 + 5, 4 * 21 + 3, "seven columns, six used, with a remainder"},
        {{"w", 12, 4, 12, {0, 1, 2, 3}}, 12 * 56, 4 * 40, "twelve frames per stage"},
        {{"g", 6, 4, 8, {0, 1, 2, 3}}, 6 * 10, 4 * 10, "more frames than columns: cells clipped to nothing"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const Bitmap sheet = figure_sheet(row.width, row.height, row.layout.columns, row.layout.rows);
        const auto png = test::encode_png(sheet);
        const auto frames = render_sheet_frames(png, row.layout);
        ASSERT_TRUE(frames.has_value());
        // Stage 0 has a single frame and the other three have a full set: 19 frames for six per
        // stage, 37 for twelve.
        const std::size_t expected_count = 1 + 3 * row.layout.frames_per_stage;
        ASSERT_EQ(frames->size(), expected_count);
        // `next` runs on across the stages and so fixes the order of the result: with six frames
        // per stage, stage 2 starts at index 7.
        std::size_t next = 0;
        for (std::size_t stage = 0; stage < 4; ++stage) {
            for (std::uint64_t f = 0; f < (stage == 0 ? 1 : row.layout.frames_per_stage); ++f, ++next) {
                SCOPED_TRACE(testing::Message() << "stage " << stage << " frame " << f);
                const SheetFrame& made = (*frames)[next];
                EXPECT_EQ(made.stage_index, stage);
                EXPECT_EQ(made.frame, f);
                // The reference is rendered from the bitmap that was never encoded, so a
                // difference points to the decoding or to how the frames are cut from it.
                EXPECT_EQ(made.pixels, render_sheet_frame(sheet, row.layout, stage, f));
            }
        }
    }
}

TEST(render_sheet_frames, give_nothing_for_a_broken_or_small_sheet) {
    const PetSpriteSheet layout{"a", 6, 4, 6, {0, 1, 2, 3}};
    const auto png = test::encode_png(figure_sheet(60, 40, 6, 4));
    // The intact sheet has to work first; otherwise the refusals below could have a cause other
    // than the damage.
    ASSERT_TRUE(render_sheet_frames(png, layout).has_value());
    const std::vector<std::uint8_t> cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    EXPECT_FALSE(render_sheet_frames(cut, layout).has_value()) << "cut off before the last used row";
    // This PNG is valid, but 5 / 6 gives cells of width 0, so the refusal must come from a check
    // of the size against the layout. The sheet 3 rows high does the same for the height.
    EXPECT_FALSE(render_sheet_frames(test::encode_png(blank_bitmap(5, 40)), layout).has_value())
        << "narrower than its columns";
    EXPECT_FALSE(render_sheet_frames(test::encode_png(blank_bitmap(60, 3)), layout).has_value())
        << "lower than its rows";
    EXPECT_FALSE(render_sheet_frames(std::vector<std::uint8_t>{1, 2, 3}, layout).has_value());
}

}  // namespace
}  // namespace norvel
