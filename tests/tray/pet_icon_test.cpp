/*
 * Checks how a pet id, a motion stage and a frame number become a 32 x 32 RGBA tray icon, and how
 * a sheet is found by its stem in an asset table. Grid sheets give each cell its own flat colour,
 * so one pixel of the icon tells which cell was cut. They reach the renderer as PNG bytes through
 * a source callback, and counting its calls shows what is cached. The golden tests run the
 * committed sheets instead and compare pixels or SHA-256 digests with stored ones; when
 * NORVEL_UPDATE_GOLDENS is set they write or print new values and compare nothing.
 */
#include "tray/pet_icon.hpp"
#include "tray/pet_sprites.hpp"

#include "common/crypto.hpp"
#include "png_fixture.hpp"
#include "shell/assets.hpp"
#include "support/asset_table_builder.hpp"
#include "support/source_paths.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

namespace norvel {
namespace {

using test::blank_bitmap;
using test::fill_rect;
using test::icon_pixel;

// Red carries the column and green the row, so column 5 of row 2 is {200, 100, 7, 255}. The
// colours stay distinct up to column 6 and row 5; beyond that the cast to 8 bits wraps, and column
// 7 would give 280 - 256 = 24.
Rgba cell_colour(std::uint32_t column, std::uint32_t row) {
    return {static_cast<std::uint8_t>(40 * column), static_cast<std::uint8_t>(50 * row), 7, 255};
}

// A sheet of `columns` x `rows` cells of 10 x 10 pixels, each filled with cell_colour().
Bitmap grid_sheet(std::uint32_t columns, std::uint32_t rows) {
    // The cells tile the sheet without gaps, so no transparent pixel of the blank bitmap is left:
    // 6 x 5 cells make 60 x 50 pixels.
    Bitmap sheet = blank_bitmap(columns * 10, rows * 10);
    for (std::uint32_t row = 0; row < rows; ++row)
        for (std::uint32_t column = 0; column < columns; ++column)
            fill_rect(sheet, column * 10, row * 10, 10, 10, cell_colour(column, row));
    return sheet;
}

// Sheets by stem, counting how often each is asked for.
struct FakeSheets {
    // The transparent comparator lets find() take the string_view stem without building a string.
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;
    // Reading a count with [] adds a zero entry for an unknown stem, so a test that wants to show
    // a stem was not asked for has to use count().
    std::map<std::string, int, std::less<>> asked;

    // The callback keeps a pointer to this object, so the FakeSheets must stay in place and
    // outlive the renderer; the tests declare it first.
    PetSheetSource source() {
        return [this](std::string_view stem) -> std::optional<std::vector<std::uint8_t>> {
            // Counted before the lookup, so a request for a sheet that does not exist is counted
            // too.
            ++asked[std::string(stem)];
            auto found = files.find(stem);
            if (found == files.end()) return std::nullopt;
            return found->second;
        };
    }
};

// The orange sheet keeps sleeping in row 3 and walking, running and sprinting in rows 0, 1 and 2.
// Each table row names the cell that must appear, and the counts after the loop show that the
// requests shared one decoded sheet.
TEST(pet_icon_renderer, cuts_each_stage_from_its_row_and_badges_it) {
    FakeSheets sheets;
    sheets.files["cute-cat-orange"] = test::encode_png(grid_sheet(6, 5));
    PetIconRenderer renderer(sheets.source());
    struct Row {
        const char* stage;
        std::uint64_t frame;
        Rgba figure;
        Rgba badge;
        const char* why;
    };
    // The column is the frame number modulo the stage's frame count: walking frame 7 is 7 mod 6 =
    // 1, so the figure is {40, 0, 7, 255}, while sleeping frame 41 is 41 mod 1 = 0. The badge
    // takes the colour of the stage that is drawn, so jogging is expected with the running colour
    // and not with the blue that motion_stage_colour("jogging") returns.
    const Row rows[] = {
        {"sleeping", 0, cell_colour(0, 3), motion_stage_colour("sleeping"), "sleeping: row 3, column 0"},
        {"sleeping", 41, cell_colour(0, 3), motion_stage_colour("sleeping"), "any frame number sleeps on column 0"},
        {"walking", 7, cell_colour(1, 0), motion_stage_colour("walking"), "walking frame 7 is frame 1"},
        {"running", 2, cell_colour(2, 1), motion_stage_colour("running"), "running: row 1"},
        {"jogging", 2, cell_colour(2, 1), motion_stage_colour("running"), "jogging renders as running"},
        {"hyperSprinting", 5, cell_colour(5, 2), motion_stage_colour("sprinting"), "sprinting: row 2"},
        {"Running", 3, cell_colour(0, 3), motion_stage_colour("sleeping"), "an unknown stage sleeps"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const TrayIconFrame frame = renderer.render("cuteCatOrange", row.stage, row.frame);
        ASSERT_EQ(frame.width, 32u);
        ASSERT_EQ(frame.height, 32u);
        ASSERT_EQ(frame.rgba.size(), 4096u);
        // Near the middle of the figure and clear of outline and badge. All pixels of a cell are
        // equal, so scaling must not change the value at all.
        EXPECT_EQ(icon_pixel(frame.rgba, 15, 15), row.figure) << "a flat cell stays flat when scaled";
        EXPECT_EQ(icon_pixel(frame.rgba, 2, 2), row.figure) << "the 10 x 10 cell fills 28 x 28 from (2, 2)";
        // One pixel outside the figure's corner at (2, 2), where the half-transparent outline
        // lies.
        EXPECT_EQ(icon_pixel(frame.rgba, 1, 1), (Rgba{16, 18, 22, 168})) << "outline";
        // The badge covers the lower right corner of the figure, which would otherwise reach (29,
        // 29).
        EXPECT_EQ(icon_pixel(frame.rgba, 28, 28), row.badge);
        EXPECT_EQ(icon_pixel(frame.rgba, 26, 24), badge_ring_colour);
    }
    EXPECT_EQ(sheets.asked["cute-cat-orange"], 1) << "the sheet is decoded once";
    // 1 + 3 x 6 = 19, although the rows above ask for fewer distinct frames: the first request for
    // a pet stores the frames of all its stages.
    EXPECT_EQ(renderer.cached_entries(), 19u) << "1 sleeping frame and 6 for each moving stage";
    EXPECT_EQ(renderer.render("cuteCatOrange", "jogging", 2).rgba, renderer.render("cuteCatOrange", "running", 2).rgba);
    EXPECT_EQ(renderer.cached_entries(), 19u) << "jogging is cached under running";

    // An alias is its own key: the sheet is read once more for it.
    EXPECT_EQ(renderer.render("cat", "walking", 1).rgba, renderer.render("cuteCatOrange", "walking", 1).rgba);
    EXPECT_EQ(sheets.asked["cute-cat-orange"], 2);
    // The alias holds a full set of its own, 2 x 19 = 38, even though the pixels are equal.
    EXPECT_EQ(renderer.cached_entries(), 38u);
}

// Each way of having no usable sheet must end in the figure that draw_fallback_figure() gives for
// the same pet, stage and frame, not in an error or an empty icon.
TEST(pet_icon_renderer, falls_back_without_a_usable_sheet) {
    FakeSheets sheets;
    sheets.files["cute-cat-orange"] = {1, 2, 3, 4};  // not a PNG
    // The one good sheet here, used at the end to show that the fallback is not taken when a sheet
    // can be cut.
    sheets.files["horse"] = test::encode_png(grid_sheet(6, 4));
    // In whole pixels 5 / 6 and 3 / 4 are both 0, so this valid PNG has no cell that could be cut.
    sheets.files["money-gun"] = test::encode_png(blank_bitmap(5, 3));  // smaller than its 6 x 4 grid
    PetIconRenderer renderer(sheets.source());

    struct Row {
        const char* pet;
        const char* stage;
        std::uint64_t frame;
        IconPixels expected;
        const char* why;
    };
    // The airplane shares the orange cat's sheet but keeps its own fallback figure: the sheet is
    // chosen by the table, the figure by the pet id.
    const Row rows[] = {
        {"dragon", "walking", 0, draw_fallback_figure("dragon", "walking", 0), "an id outside the table: the cat"},
        {"airplane787", "running", 3, draw_fallback_figure("airplane787", "running", 3),
         "the airplane when the orange sheet does not decode"},
        {"cuteCatOrange", "running", 3, draw_fallback_figure("cuteCatOrange", "running", 3), "undecodable: the cat"},
        {"moneyGun", "walking", 2, draw_fallback_figure("moneyGun", "walking", 2), "a sheet smaller than its grid"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const TrayIconFrame frame = renderer.render(row.pet, row.stage, row.frame);
        // The frame holds its bytes in a vector, so the fixed figure is copied into one before the
        // two are compared.
        EXPECT_EQ(frame.rgba, std::vector<std::uint8_t>(row.expected.begin(), row.expected.end()));
    }

    // Misses are remembered: no second read, and the fallback is drawn afresh.
    const int reads = sheets.asked["cute-cat-orange"];
    const std::size_t entries = renderer.cached_entries();
    (void)renderer.render("cuteCatOrange", "running", 3);
    EXPECT_EQ(sheets.asked["cute-cat-orange"], reads);
    EXPECT_EQ(renderer.cached_entries(), entries);
    // count() and not [], which would insert the stem while looking.
    EXPECT_EQ(sheets.asked.count("dragon"), 0u) << "no sheet is asked for an id outside the table";

    // The fallback uses the frame number as given: frame 1 of an unknown pet is drawn with phase 1.
    EXPECT_EQ(renderer.render("dragon", "walking", 1).rgba, renderer.render("dragon", "walking", 1).rgba);
    // Drawn directly as the reference; had the renderer reduced the frame number to the single
    // frame of an unknown pet, it would have shown phase 0.
    const auto phase1 = draw_fallback_figure("dragon", "walking", 1);
    EXPECT_EQ(renderer.render("dragon", "walking", 1).rgba, std::vector<std::uint8_t>(phase1.begin(), phase1.end()));

    // A renderer without sheets draws every pet.
    PetIconRenderer bare({});
    // An empty source must not be called; the renderer still returns a full icon of 32 x 32 x 4 =
    // 4096 bytes.
    EXPECT_EQ(bare.render("horse", "sleeping", 0).rgba.size(), 4096u);
    // The same request with and without the good horse sheet must differ, otherwise the sheet was
    // ignored.
    EXPECT_NE(renderer.render("horse", "sleeping", 0).rgba, bare.render("horse", "sleeping", 0).rgba);
}

TEST(pet_icon_renderer, scales_a_faint_cell_whole) {
    // Every pixel alpha 12: nothing to trim to, so the whole 10 x 10 cell fills 28 x 28, and no
    // pixel is opaque enough for an outline.
    Bitmap sheet = blank_bitmap(60, 40);
    // 60 x 40 pixels are the 6 x 4 cells of 10 x 10 that the horse's grid asks for.
    fill_rect(sheet, 0, 0, 60, 40, {90, 80, 70, 12});
    FakeSheets sheets;
    sheets.files["horse"] = test::encode_png(sheet);
    PetIconRenderer renderer(sheets.source());
    const TrayIconFrame frame = renderer.render("horse", "sleeping", 0);
    // The first and last pixels of the figure's top row, x = 2 and x = 2 + 28 - 1 = 29. Both keep
    // alpha 12, so the faint cell was neither trimmed nor made opaque.
    EXPECT_EQ(icon_pixel(frame.rgba, 2, 2), (Rgba{90, 80, 70, 12}));
    EXPECT_EQ(icon_pixel(frame.rgba, 29, 2), (Rgba{90, 80, 70, 12}));
    // The column just left of the figure, which would hold the outline if there were one, stays
    // fully transparent.
    EXPECT_EQ(icon_pixel(frame.rgba, 1, 2), (Rgba{0, 0, 0, 0}));
}

// Two threads ask an empty renderer for the same frame. Either may load the sheet, but they must
// get equal pixels and leave one set of entries behind.
TEST(pet_icon_renderer, concurrent_first_requests_agree) {
    FakeSheets sheets;
    sheets.files["horse"] = test::encode_png(grid_sheet(6, 4));
    std::atomic<int> reads{0};
    // Not FakeSheets::source(), whose plain counters two threads would change at once. Here the
    // counter is atomic and the map is only read.
    PetSheetSource source = [&](std::string_view stem) {
        ++reads;
        return std::optional(sheets.files.at(std::string(stem)));
    };
    PetIconRenderer renderer(source);
    // Each thread writes its own vector, and both are read after the joins, so they need no lock.
    std::vector<std::uint8_t> a, b;
    std::thread first([&] { a = renderer.render("horse", "walking", 3).rgba; });
    std::thread second([&] { b = renderer.render("horse", "walking", 3).rgba; });
    first.join();
    second.join();
    EXPECT_EQ(a, b);
    // Both threads may miss the cache before either has filled it, so two reads are allowed; a
    // third would mean that a loaded sheet was read again.
    EXPECT_LE(reads.load(), 2);
    // 19 and not 38: when both threads load the sheet, their frames fall on the same keys.
    EXPECT_EQ(renderer.cached_entries(), 19u);
}

// The length is passed along with the pointer, so zero bytes in the data do not end the text
// early.
std::string brotli(const std::vector<std::uint8_t>& bytes) {
    return test::brotli_compress(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The payloads are short byte strings and not images, since the source only finds and unpacks an
// entry; decoding is the renderer's work.
TEST(pet_sheets_from_asset_table, finds_the_hashed_sheet_by_stem) {
    const std::vector<std::uint8_t> orange{1, 2, 3};
    const std::vector<std::uint8_t> horse{4, 5};
    const std::string orange_brotli = brotli(orange);
    const std::string horse_brotli = brotli(horse);
    // The entries between the good ones are traps. "horse-run" comes before "horse" and holds the
    // orange bytes, so a match on the bare prefix "horse" would return the wrong payload. The
    // slime path has the right start but a folder after it, and the white cat's data cannot be
    // unpacked.
    const AssetEntry entries[] = {
        {"/assets/cute-cat-orange-sprite-Bc4Y-_6F.png", "image/png", orange_brotli, orange.size()},
        {"/assets/cute-cat-white-sprite-x.png", "image/png", "not brotli", 10},
        {"/assets/horse-run-sprite-AAAA.png", "image/png", orange_brotli, orange.size()},
        {"/assets/horse-sprite.png", "image/png", horse_brotli, horse.size()},
        {"/assets/slime-sprite-Zz/evil.png", "image/png", orange_brotli, orange.size()},
    };
    const AssetTable table{entries, {}, {}, {}};
    const PetSheetSource source = pet_sheets_from_asset_table(table);
    EXPECT_EQ(source("cute-cat-orange"), orange);
    EXPECT_EQ(source("horse"), horse) << "the plain name, not horse-run";
    EXPECT_EQ(source("cute-cat-white"), std::nullopt) << "a broken entry";
    EXPECT_EQ(source("slime"), std::nullopt) << "no folders after the stem";
    EXPECT_EQ(source("otter"), std::nullopt);
}

// Golden frames of real pets, one per row order. Regenerate them deliberately with
//   NORVEL_UPDATE_GOLDENS=1 ./test_tray --gtest_filter='pet_icon_golden.*'
// and look at the PNGs before keeping them.
#if NORVEL_HAVE_ASSET_TABLE
// The program's own table: every pet of the tray catalogue finds its sheet there and is drawn
// from it, not from the fallback figure.
TEST(pet_sheets_from_asset_table, every_pet_is_drawn_from_the_embedded_sheets) {
    // One renderer reads the embedded table and the other has no sheets; the second shows what a
    // pet looks like when its sheet is not used.
    PetIconRenderer embedded(pet_sheets_from_asset_table(embedded_asset_table()));
    PetIconRenderer fallback(PetSheetSource{});
    for (const std::string_view pet :
         {"cuteCatOrange", "cuteCatCalico", "cuteCatWhite", "cuteCatBlack", "proMidnightCat", "abibi",
          "bengalCat", "dachshund", "horse", "cheetah", "moneyGun", "shibaInu", "redPanda", "hedgehog",
          "hamster", "chihuahua", "miniGolem", "babyDragon", "babyGriffin", "babyPenguin", "babyDinosaur",
          "babyOctopus", "babyRabbit", "babyCrocodile", "babyFox", "littleGhost", "pomeranian",
          "goldenRetriever", "welshCorgi", "mushroomFairy", "cloudCreature", "otter", "slime"}) {
        SCOPED_TRACE(pet);
        const auto sheet = pet_sprite_sheet(pet);
        // Fatal, because the stem is read through this optional on the next line.
        ASSERT_TRUE(sheet.has_value());
        // Checked apart from the drawing, so a failure tells a sheet missing from the table from
        // one that is there but cannot be used.
        EXPECT_TRUE(pet_sheets_from_asset_table(embedded_asset_table())(sheet->stem).has_value());
        // A sheet that cannot be decoded or cut would give the fallback on both sides and make the
        // two equal.
        EXPECT_NE(embedded.render(pet, "walking", 1).rgba, fallback.render(pet, "walking", 1).rgba);
    }
}
#endif

TEST(pet_icon_golden, real_sheets_render_their_stored_frames) {
    struct Row {
        const char* pet;
        const char* stem;
        const char* stage;
        std::uint64_t frame;
        const char* golden;
    };
    const Row rows[] = {
        {"cuteCatOrange", "cute-cat-orange", "sleeping", 0, "cute-cat-orange-sleeping-0.png"},
        {"cuteCatOrange", "cute-cat-orange", "walking", 1, "cute-cat-orange-walking-1.png"},
        {"horse", "horse", "running", 2, "horse-running-2.png"},
    };
    // Only the presence of the variable counts: an empty value or "0" switches to updating as
    // well.
    const bool update = std::getenv("NORVEL_UPDATE_GOLDENS") != nullptr;
    // Reads the sheets from the source tree, so this test does not depend on the embedded table. A
    // file that cannot be read gives no value, which the renderer treats as a missing sheet.
    PetIconRenderer renderer([](std::string_view stem) {
        return test::read_file_bytes(test::source_path("ui/assets/sprites") / (std::string(stem) + "-sprite.png"));
    });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.golden);
        const TrayIconFrame frame = renderer.render(row.pet, row.stage, row.frame);
        const auto path = test::source_path("tests/tray/golden") / row.golden;
        if (update) {
            // Updating stores the frame and skips the checks below, so a passing run in this mode
            // proves nothing about the pixels.
            test::write_file_bytes(path, test::encode_png(Bitmap{32, 32, frame.rgba}));
            continue;
        }
        const auto stored = test::read_file_bytes(path);
        ASSERT_TRUE(stored.has_value()) << "missing " << path;
        // Pixels are compared after decoding, so a PNG encoder that packs the same image
        // differently does not break the test.
        const auto golden = decode_png_rgba(*stored);
        ASSERT_TRUE(golden.has_value());
        ASSERT_EQ(golden->width, 32u);
        EXPECT_EQ(golden->rgba, frame.rgba) << "the frame differs from " << path;
        // If a golden were regenerated while its sheet was missing, both sides would hold the
        // fallback and agree; this comparison catches that case.
        const IconPixels fallback = draw_fallback_figure(row.pet, row.stage, row.frame);
        EXPECT_NE(frame.rgba, std::vector<std::uint8_t>(fallback.begin(), fallback.end()))
            << "drawn from the sheet, not the fallback";
    }
}

// Every frame of every committed sheet, pinned by one SHA-256 digest per pet over its frames in
// stage order (sleeping, walking, running, sprinting) and frame order: the renderer's arithmetic
// may be made faster, never different. NORVEL_UPDATE_GOLDENS=1 prints the table instead.
TEST(pet_icon_golden, every_frame_of_every_sheet_keeps_its_pixels) {
    struct Row {
        const char* pet;
        const char* digest;
    };
    const Row rows[] = {
        {"cuteCatOrange", "2b9ae71bfa1955ba0fee80d50fe4ef4066d29073e7f2aab209e8cb1e6258f4a3"},
        {"cuteCatCalico", "998ad25d3725603bf3d853435e8139dbd4419a0afe9d1bd5ba9c7cf211bcf7b5"},
        {"cuteCatWhite", "c0eef916733cfcb49014afca84ee45ed05fdad07489c64ec315ee01e3f915edd"},
        {"cuteCatBlack", "ffdf873403be71a056a6f5c40951bf1a9ff9d42aadac312df9c43383495b5152"},
        {"proMidnightCat", "0dc75ff6190bd09429ec6299e4d264a9546303dcada7e6010c7df45e4b480faf"},
        {"abibi", "9b6674d0d7bddbe00f9e7d9e3273521f33cddbcdbb42975fa698a70a5c92c013"},
        {"bengalCat", "2900be25e8400847ad845cf8ff36792444e5c2a5e6a90cc470c431620cff1e2c"},
        {"dachshund", "f3467b30c8aa4efe692e48fc55a3ff6a015ee93d9c783afe72fbf08a532a8a30"},
        {"horse", "4162b6cd7855049d4534f4562c79ac1fb3fecc7cefc8fb9d9840e9a36bfc905e"},
        {"cheetah", "39627809ad8a65c7a9680386ca58060e01c732b7a5a734492918556833846d0a"},
        {"moneyGun", "099ca44f5422c01a1e2635beb5344cfb1b5b74a5c0603ca35eb3e4dd390f396e"},
        {"shibaInu", "aabb40dcda8566f98f2697bee84f3dbbfaa83ccb8138cf16424d2d0524e3f4d9"},
        {"redPanda", "9628ea4cf7ef27e55de9d15bcfea6ef92fe0d80d031d22b77e93d9ba8de32c24"},
        {"hedgehog", "0e3edef98384565ecd7137ae39c362127a5085c91497fdf2bc1e0e1b428f93ac"},
        {"hamster", "00c3e36aac1366d545cface48c8efe643815a16f4b058cbff452285855d54e86"},
        {"chihuahua", "50b6e0d8cbc3897c2583055bebe400e8abbc5a8b018ee63a02052accd519d3d9"},
        {"miniGolem", "1815e14d7a569c10537fc63348b8b337e0b2cbd0b4749f70ae190cc7cddb81f4"},
        {"babyDragon", "daf3e033ac4608657ef245a2bb139eed083460aa2dfa989959ee08a76440b933"},
        {"babyGriffin", "9633b1ad4b8827fbbf044e7126e43a30d1cc35a19de48247c430f10de5a0a482"},
        {"babyPenguin", "9e8e702460732e67f890081d26b52777ea6411c5b16335ffb4c60c2f4039d124"},
        {"babyDinosaur", "1779d2251c73fb25b67c514c0413cff13ef2d6ea136bed5c366a9ea03204692e"},
        {"babyOctopus", "410a51cfddf4fe57d481c8e0b682696f6f9008aa5d3859efc8246342142ec76e"},
        {"babyRabbit", "9fb6bef55d8854017c6505c8d52a238e0d3411f0f62a00ac8ef5c5ab685ac600"},
        {"babyCrocodile", "d35a266ffb108745d1d10a370303623acba2137c730b571fb7800d5c80a4b542"},
        {"babyFox", "783cefad17cfb6169c52fa2736b7244e2f358ab4ddaf604d19f0c1610b766d22"},
        {"littleGhost", "da6a167a0240b921735f81da4ed731469419e493df35168e47cb00b9f805d860"},
        {"pomeranian", "148926d478133a4f2e86b9058b97119b03e6cbae77f42663395d11ce19bfde02"},
        {"goldenRetriever", "4971b04a3ffbe0e732239e7d63276e9b4eab9affb50455311198045b30059f45"},
        {"welshCorgi", "22943f0400ae2574dca2e4815a84d38391941e6a0c302d83fae128d788db8870"},
        {"mushroomFairy", "08490399036563aaddfe77367020df93570d3a0f3b6726ceb1efc4a96188d22b"},
        {"cloudCreature", "a4201414d31389ea074bf4e2f46bc9a415a914a7c73436e00b42597d9eb46338"},
        {"otter", "23f3e66cb26196ed107c2fb9f6cb4724bb8c46e0306077da95c9477e0e51524e"},
        {"slime", "c50a4e0cab0fcbc5bf9b9c45e5a93a1bed82f3f00848280cc465560029949d1d"},
    };
    const bool update = std::getenv("NORVEL_UPDATE_GOLDENS") != nullptr;
    PetIconRenderer renderer([](std::string_view stem) {
        return test::read_file_bytes(test::source_path("ui/assets/sprites") / (std::string(stem) + "-sprite.png"));
    });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pet);
        std::string frames;
        for (const std::string_view stage : canonical_motion_stages) {
            // The frame count comes from the table: an ordinary pet gives 1 + 3 x 6 = 19 frames or
            // 77824 bytes, abibi 1 + 3 x 12 = 37 frames. A change of frame count, stage order or
            // sheet therefore changes the digest just as a changed pixel does.
            for (std::uint64_t f = 0; f < motion_stage_frames(row.pet, stage); ++f) {
                const TrayIconFrame frame = renderer.render(row.pet, stage, f);
                frames.append(frame.rgba.begin(), frame.rgba.end());
            }
        }
        const std::string digest = sha256_hex(frames);
        if (update) {
            // Printed in the form of the table above, ready to be pasted over its rows.
            std::printf("        {\"%s\", \"%s\"},\n", row.pet, digest.c_str());
            continue;
        }
        // Not fatal, so one run lists each pet whose frames have changed.
        EXPECT_EQ(digest, row.digest);
    }
}

// The fallback figures, stored the same way.
TEST(pet_icon_golden, fallback_figures_match_their_stored_frames) {
    struct Row {
        const char* pet;
        const char* stage;
        std::uint64_t frame;
        const char* golden;
    };
    // "dragon" is not in the sprite table and stands for the cat figure. The other two rows cover
    // the figures of the airplane and the money gun.
    const Row rows[] = {
        {"dragon", "sleeping", 0, "fallback-cat-sleeping-0.png"},
        {"dragon", "walking", 2, "fallback-cat-walking-2.png"},
        {"airplane787", "running", 2, "fallback-airplane-running-2.png"},
        {"moneyGun", "jogging", 1, "fallback-money-gun-jogging-1.png"},
    };
    const bool update = std::getenv("NORVEL_UPDATE_GOLDENS") != nullptr;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.golden);
        // Drawn without a renderer, so neither sheets nor the cache can affect the result.
        const IconPixels figure = draw_fallback_figure(row.pet, row.stage, row.frame);
        const std::vector<std::uint8_t> rgba(figure.begin(), figure.end());
        const auto path = test::source_path("tests/tray/golden") / row.golden;
        if (update) {
            test::write_file_bytes(path, test::encode_png(Bitmap{32, 32, rgba}));
            continue;
        }
        const auto stored = test::read_file_bytes(path);
        ASSERT_TRUE(stored.has_value()) << "missing " << path;
        const auto golden = decode_png_rgba(*stored);
        ASSERT_TRUE(golden.has_value());
        EXPECT_EQ(golden->rgba, rgba) << "the figure differs from " << path;
    }
}

}  // namespace
}  // namespace norvel
