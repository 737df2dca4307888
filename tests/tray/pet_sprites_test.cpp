/*
 * Pins the lookups that the tray drawing builds on: pet id to sprite sheet, pet and stage to frame
 * count, and stage name to badge colour. The tables give exact, case-sensitive inputs with their
 * results, including what unknown names fall back to. One test compares the sheet table with the
 * committed PNG files by reading their headers, without decoding any pixels, so a sheet exported
 * in another size or format is noticed here.
 */
#include "tray/pet_sprites.hpp"

#include "png_fixture.hpp"
#include "support/source_paths.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvel {
namespace {

TEST(pet_sprite_sheet, covers_the_table_and_its_aliases) {
    struct Row {
        std::string pet;
        std::optional<PetSpriteSheet> sheet;
        const char* why;
    };
    // The numbers are columns, rows and frames shown per moving stage, followed by the sheet row
    // of sleeping, walking, running and sprinting. Here sleeping is in row 3 and walking in row 0,
    // and the fifth row belongs to none of the four stages.
    const PetSpriteSheet orange{"cute-cat-orange", 6, 5, 6, {3, 0, 1, 2}};
    const PetSpriteSheet horse{"horse", 6, 4, 6, {0, 1, 2, 3}};
    const Row rows[] = {
        {"cuteCatOrange", orange, "row order B"},
        {"", orange, "the empty id is the orange cat"},
        {"cat", orange, "alias"},
        {"airplane787", orange, "the airplane shows the cat sheet"},
        {"taxiHorse", horse, "alias of the horse"},
        {"abibi", PetSpriteSheet{"abibi", 12, 4, 12, {0, 1, 2, 3}}, "12 frames, row order A"},
        {"shibaInu", PetSpriteSheet{"shiba-inu", 7, 4, 6, {0, 1, 2, 3}}, "a seventh column that is never shown"},
        {"CuteCatOrange", std::nullopt, "ids are case-sensitive"},
        {"dragon", std::nullopt, "not in the table"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // Compares optionals, so an id that must be unknown is checked in the same way as one with
        // a sheet.
        EXPECT_EQ(pet_sprite_sheet(row.pet), row.sheet);
    }
}

// The committed sheets match the table: 8-bit RGBA, not interlaced, of the stated size, so that
// every cell has the stated size.
TEST(pet_sprite_sheet, committed_sheets_fit_their_grids) {
    struct Row {
        const char* pet;
        std::uint32_t width, height, cell_width, cell_height;
    };
    // Sheet size and cell size are both written out, so the table's grid is checked against them:
    // abibi has 2580 / 12 = 215 by 908 / 4 = 227. The sheets 2100 wide have seven columns of 300,
    // although six frames are shown.
    const Row rows[] = {
        {"cuteCatOrange", 1800, 750, 300, 150},   {"cuteCatCalico", 1800, 750, 300, 150},
        {"cuteCatWhite", 1800, 750, 300, 150},    {"cuteCatBlack", 1800, 750, 300, 150},
        {"proMidnightCat", 6720, 1600, 560, 400}, {"abibi", 2580, 908, 215, 227},
        {"bengalCat", 3360, 1600, 560, 400},      {"dachshund", 3600, 1200, 600, 300},
        {"horse", 1800, 600, 300, 150},           {"cheetah", 1800, 600, 300, 150},
        {"moneyGun", 1800, 600, 300, 150},        {"shibaInu", 2100, 600, 300, 150},
        {"redPanda", 2100, 600, 300, 150},        {"hedgehog", 2100, 600, 300, 150},
        {"hamster", 2100, 600, 300, 150},         {"chihuahua", 2100, 600, 300, 150},
        {"miniGolem", 2100, 600, 300, 150},       {"babyDragon", 2100, 600, 300, 150},
        {"babyGriffin", 2100, 600, 300, 150},     {"babyPenguin", 2100, 600, 300, 150},
        {"babyDinosaur", 2100, 600, 300, 150},    {"babyOctopus", 2100, 600, 300, 150},
        {"babyRabbit", 2100, 600, 300, 150},      {"babyCrocodile", 2100, 600, 300, 150},
        {"babyFox", 2100, 600, 300, 150},         {"littleGhost", 2100, 600, 300, 150},
        {"pomeranian", 2100, 600, 300, 150},      {"goldenRetriever", 2100, 600, 300, 150},
        {"welshCorgi", 2100, 600, 300, 150},      {"mushroomFairy", 2100, 600, 300, 150},
        {"cloudCreature", 2100, 600, 300, 150},   {"otter", 2100, 600, 300, 150},
        {"slime", 2100, 600, 300, 150},
    };
    // PNG stores its numbers with the highest byte first: 0, 0, 10, 20 is 10 x 256 + 20 = 2580.
    // Each byte is widened before the shift, so a high byte of 128 or more does not run into the
    // sign bit of an int.
    const auto be32 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
        return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pet);
        const auto sheet = pet_sprite_sheet(row.pet);
        ASSERT_TRUE(sheet.has_value());
        const auto png =
            test::read_file_bytes(test::source_path("ui/assets/sprites") / (std::string(sheet->stem) + "-sprite.png"));
        ASSERT_TRUE(png.has_value());
        // An 8-byte signature, a 4-byte length and a 4-byte type come before the 13 bytes of IHDR
        // data, which gives 29. The last index read below is 28.
        ASSERT_GE(png->size(), 29u);
        // The fixed offsets below hold only if this chunk comes first.
        EXPECT_EQ(std::string(png->begin() + 12, png->begin() + 16), "IHDR");
        EXPECT_EQ(be32(*png, 16), row.width);
        EXPECT_EQ(be32(*png, 20), row.height);
        EXPECT_EQ((*png)[24], 8) << "8 bits per channel";
        EXPECT_EQ((*png)[25], 6) << "RGBA";
        EXPECT_EQ((*png)[28], 0) << "not interlaced";
        // A wrong column count shows up here: 2100 / 7 is 300, but 2100 / 6 would be 350.
        EXPECT_EQ(row.width / sheet->columns, row.cell_width);
        EXPECT_EQ(row.height / sheet->rows, row.cell_height);
    }
}

TEST(motion_stage_frames, counts_frames_by_pet_and_stage) {
    struct Row {
        const char* pet;
        const char* stage;
        std::uint64_t frames;
    };
    // "Running" with a capital is an unknown stage and counts as sleeping, so even abibi has one
    // frame. An unknown pet has one frame in any listed stage, and the empty id counts like the
    // orange cat.
    const Row rows[] = {
        {"cuteCatOrange", "sleeping", 1},
        {"cuteCatOrange", "walking", 6},
        {"cuteCatOrange", "jogging", 6},
        {"abibi", "hyperSprinting", 12},
        {"abibi", "Running", 1},
        {"dragon", "sprinting", 1},
        {"", "running", 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.pet) + " " + row.stage);
        EXPECT_EQ(motion_stage_frames(row.pet, row.stage), row.frames);
    }
}

// Unlike the frame count, the colour does not treat jogging as running. A caller that wants the
// running colour has to pass the canonical stage name.
TEST(motion_stage_colour, reads_the_stage_text_as_given) {
    const Rgba amber{220, 143, 37, 255};
    const Rgba mint{68, 205, 161, 255};
    EXPECT_EQ(motion_stage_colour("walking"), (Rgba{64, 173, 122, 255}));
    EXPECT_EQ(motion_stage_colour("jogging"), (Rgba{45, 148, 184, 255})) << "jogging keeps its own blue";
    EXPECT_EQ(motion_stage_colour("running"), mint);
    EXPECT_EQ(motion_stage_colour("sprinting"), mint);
    EXPECT_EQ(motion_stage_colour("hyperSprinting"), mint);
    EXPECT_EQ(motion_stage_colour("sleeping"), amber);
    // Unknown names, including a known one in the wrong case, get the sleeping colour.
    EXPECT_EQ(motion_stage_colour("Sleeping"), amber);
    EXPECT_EQ(motion_stage_colour("flying"), amber);
}

}  // namespace
}  // namespace norvel
