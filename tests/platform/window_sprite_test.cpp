/*
 * Checks the arithmetic and the limits for animated images painted into a window. One group
 * computes which cell of a sheet is shown at a given clock time and how long until the next one.
 * The others decide whether one sprite is acceptable and whether a whole list is, which adds a
 * limit on the count and on the combined memory. Nothing is drawn, so the tests need no window or
 * image file.
 */
#include "platform/shell.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <utility>

namespace norvel {
namespace {

TEST(window_sprite, cells_follow_the_clock_at_the_sprites_pace) {
    const WindowSprite sprinting{"/sheet.png", {}, 6, 5, 2, 42, {0, 0}, {28, 14}, std::nullopt};
    WindowSprite still = sprinting;
    still.frame_ms = 0;
    WindowSprite one_cell = sprinting;
    one_cell.columns = 1;
    struct Row {
        // Held by reference, so the three sprites above must outlive the table.
        const WindowSprite& sprite;
        std::int64_t now_ms;
        std::uint32_t column;
        std::optional<std::int64_t> next_ms;
        const char* why;
    };
    // The column is the elapsed time divided by the frame time, wrapped at the number of columns.
    // At 127 ms, 127 / 42 is 3 with 1 left over, so column 3 shows for another 41 ms. At 252 ms
    // the quotient is 6, which wraps to 0. A negative time counts as 0, so -5 gives 42 and not 47.
    // No next change means no timer is needed.
    const Row rows[] = {
        {sprinting, 0, 0, 42, "the first cell at the start of the clock"},
        {sprinting, 42 * 3 + 1, 3, 41, "the fourth cell one millisecond in"},
        {sprinting, 42 * 6, 0, 42, "the row starts over after its sixth cell"},
        {sprinting, -5, 0, 42, "a clock before its start shows the first cell"},
        {still, 42 * 3, 0, std::nullopt, "a still sprite keeps its first cell"},
        {one_cell, 42 * 3, 0, std::nullopt, "a row of one cell never changes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(window_sprite_column(row.sprite, row.now_ms), row.column);
        EXPECT_EQ(window_sprite_next_change_ms(row.sprite, row.now_ms), row.next_ms);
    }
}

TEST(window_sprite, only_a_sheet_a_row_inside_the_grid_a_finite_box_and_clip_are_painted) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Row 4 is the last of 5, since rows count from 0; the table below tries 5, the first one
    // outside. The negative origin shows that a box may begin left of the window.
    const WindowSprite good{"/sheet.png", {}, 6, 5, 4, 42, {-3, 2}, {28, 14}, std::nullopt};
    EXPECT_TRUE(is_valid_window_sprite(good));
    WindowSprite given = good;
    given.sheet.clear();
    // Four bytes are not a complete image, yet they pass: the check does not decode the data.
    given.png = "\x89PNG";
    EXPECT_TRUE(is_valid_window_sprite(given)) << "a sheet's bytes stand in for its path";
    WindowSprite clipped = good;
    // The width of zero is accepted while the table refuses -1, so an empty clip is a valid state
    // and not an error.
    clipped.clip = SpriteClip{{-10, 5}, {0, 30}};
    EXPECT_TRUE(is_valid_window_sprite(clipped)) << "a clip that shows nothing of the box";
    const std::pair<std::function<void(WindowSprite&)>, const char*> rows[] = {
        {[](WindowSprite& s) { s.sheet.clear(); }, "no sheet"},
        {[](WindowSprite& s) { s.sheet = "sheet.png"; }, "a sheet that is not a path"},
        {[](WindowSprite& s) { s.row = 5; }, "a row below the grid"},
        {[](WindowSprite& s) { s.columns = 0; }, "no columns"},
        {[](WindowSprite& s) { s.rows = 300; }, "too many rows"},
        {[](WindowSprite& s) { s.frame_ms = 60'000; }, "a cell of a minute"},
        {[](WindowSprite& s) { s.size.width = 0; }, "an empty box"},
        {[](WindowSprite& s) { s.size.height = 2000; }, "a box larger than any bar"},
        {[nan](WindowSprite& s) { s.origin.x = nan; }, "a box nowhere"},
        {[](WindowSprite& s) { s.png.assign(window_sprite_max_png_bytes + 1, 'x'); }, "too many bytes of a sheet"},
        {[](WindowSprite& s) { s.clip = SpriteClip{{0, 0}, {-1, 10}}; }, "a clip of negative width"},
        {[nan](WindowSprite& s) { s.clip = SpriteClip{{0, nan}, {10, 10}}; }, "a clip nowhere"},
    };
    for (const auto& [spoil, why] : rows) {
        SCOPED_TRACE(why);
        // Each row spoils a fresh copy in one respect, so a refusal can only come from that
        // change.
        WindowSprite sprite = good;
        spoil(sprite);
        EXPECT_FALSE(is_valid_window_sprite(sprite));
    }
}

TEST(window_sprite, a_window_paints_at_most_64_sprites_whose_cells_fit_in_128_mib) {
    // A sprite's cost is cells * width * height * 4 bytes. This one takes 6 * 104 * 52 * 4 =
    // 129,792 bytes, so 64 of them need about 8 MiB. The list of 65 is therefore refused for its
    // count and not for its memory.
    const WindowSprite preview{"/sheet.png", {}, 6, 1, 0, 30, {0, 0}, {104, 52}, std::nullopt};
    EXPECT_TRUE(are_valid_window_sprites({}));
    EXPECT_TRUE(are_valid_window_sprites(std::vector<WindowSprite>(64, preview)));
    EXPECT_FALSE(are_valid_window_sprites(std::vector<WindowSprite>(65, preview))) << "one too many";
    WindowSprite broken = preview;
    broken.columns = 0;
    EXPECT_FALSE(are_valid_window_sprites({preview, broken})) << "one invalid sprite";
    // 256 cells of 1024 x 1024 are 1 GiB: one such sprite is refused; of 256 cells of 256 x 256
    // (64 MiB) one fits, three do not.
    WindowSprite huge = preview;
    huge.columns = 256;
    huge.size = {1024, 1024};
    EXPECT_FALSE(are_valid_window_sprites({huge}));
    huge.size = {256, 256};
    EXPECT_TRUE(are_valid_window_sprites(std::vector<WindowSprite>(1, huge)));
    EXPECT_FALSE(are_valid_window_sprites(std::vector<WindowSprite>(3, huge))) << "192 MiB together";
}

}  // namespace
}  // namespace norvel
