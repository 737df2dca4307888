/*
 * Answers layout, frame-count and colour questions from one constant table, with no state to
 * guard. Frame counts go through the sheet lookup, so aliases get the count of the pet they stand
 * for, and through motion_stage_name(), so differing stage texts can share one result. Colours are
 * chosen from the stage text as given, and motion_stage_index() expects a name that is already
 * canonical.
 */
#include "tray/pet_sprites.hpp"

#include "usage/motion_stage.hpp"

namespace norvel {
namespace {

struct PetEntry {
    std::string_view id;
    PetSpriteSheet sheet;
};

// Sheet rows of sleeping, walking, running, sprinting. Order B sheets carry a fifth row that is
// never shown.
constexpr std::array<std::uint32_t, 4> order_a{0, 1, 2, 3};
// Sleeping reads row 3, and walking, running and sprinting read rows 0, 1 and 2, leaving row 4 of
// a five-row sheet unread.
constexpr std::array<std::uint32_t, 4> order_b{3, 0, 1, 2};

// The width is divided by 7 although only columns 0 to 5 are shown; dividing by 6 would make each
// cell too wide and shift the frames.
constexpr PetSpriteSheet seven_by_four(std::string_view stem) {
    return {stem, 7, 4, 6, order_a};
}

// The numbers are columns, rows and frames per stage. The entries cuteCatOrange and horse must
// stay, since the aliases resolve to them.
constexpr PetEntry pet_table[] = {
    {"cuteCatOrange", {"cute-cat-orange", 6, 5, 6, order_b}},
    {"cuteCatCalico", {"cute-cat-calico", 6, 5, 6, order_b}},
    {"cuteCatWhite", {"cute-cat-white", 6, 5, 6, order_b}},
    {"cuteCatBlack", {"cute-cat-black", 6, 5, 6, order_b}},
    {"proMidnightCat", {"pro-midnight-cat", 12, 4, 12, order_a}},
    {"abibi", {"abibi", 12, 4, 12, order_a}},
    {"bengalCat", {"bengal-cat", 6, 4, 6, order_a}},
    {"dachshund", {"dachshund", 6, 4, 6, order_a}},
    {"horse", {"horse", 6, 4, 6, order_a}},
    {"cheetah", {"cheetah", 6, 4, 6, order_a}},
    {"moneyGun", {"money-gun", 6, 4, 6, order_a}},
    {"shibaInu", seven_by_four("shiba-inu")},
    {"redPanda", seven_by_four("red-panda")},
    {"hedgehog", seven_by_four("hedgehog")},
    {"hamster", seven_by_four("hamster")},
    {"chihuahua", seven_by_four("chihuahua")},
    {"miniGolem", seven_by_four("mini-golem")},
    {"babyDragon", seven_by_four("baby-dragon")},
    {"babyGriffin", seven_by_four("baby-griffin")},
    {"babyPenguin", seven_by_four("baby-penguin")},
    {"babyDinosaur", seven_by_four("baby-dinosaur")},
    {"babyOctopus", seven_by_four("baby-octopus")},
    {"babyRabbit", seven_by_four("baby-rabbit")},
    {"babyCrocodile", seven_by_four("baby-crocodile")},
    {"babyFox", seven_by_four("baby-fox")},
    {"littleGhost", seven_by_four("little-ghost")},
    {"pomeranian", seven_by_four("pomeranian")},
    {"goldenRetriever", seven_by_four("golden-retriever")},
    {"welshCorgi", seven_by_four("welsh-corgi")},
    {"mushroomFairy", seven_by_four("mushroom-fairy")},
    {"cloudCreature", seven_by_four("cloud-creature")},
    {"otter", seven_by_four("otter")},
    {"slime", seven_by_four("slime")},
};

std::optional<PetSpriteSheet> find_pet(std::string_view pet_id) {
    for (const auto& entry : pet_table)
        if (entry.id == pet_id) return entry.sheet;
    return std::nullopt;
}

}  // namespace

std::optional<PetSpriteSheet> pet_sprite_sheet(std::string_view pet_id) {
    if (pet_id.empty() || pet_id == "cat" || pet_id == "airplane787") return find_pet("cuteCatOrange");
    if (pet_id == "taxiHorse") return find_pet("horse");
    return find_pet(pet_id);
}

std::size_t motion_stage_index(std::string_view canonical_stage) {
    for (std::size_t i = 0; i < canonical_motion_stages.size(); ++i)
        if (canonical_motion_stages[i] == canonical_stage) return i;
    return 0;
}

std::uint64_t motion_stage_frames(std::string_view pet_id, std::string_view stage) {
    const auto sheet = pet_sprite_sheet(pet_id);
    // A count of 1 keeps the index at 0, so a sleeping pet stands still.
    if (!sheet || motion_stage_name(stage) == "sleeping") return 1;
    // Callers divide by this count, so a sheet with zero frames still gives 1.
    return sheet->frames_per_stage == 0 ? 1 : sheet->frames_per_stage;
}

Rgba motion_stage_colour(std::string_view stage) {
    if (stage == "walking") return {64, 173, 122, 255};
    if (stage == "jogging") return {45, 148, 184, 255};
    if (stage == "running" || stage == "sprinting" || stage == "hyperSprinting") return {68, 205, 161, 255};
    return {220, 143, 37, 255};
}

}  // namespace norvel
