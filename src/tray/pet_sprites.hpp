#pragma once

// The pet catalogue of the tray: which sprite sheet each pet id shows, how its frames are laid
// out, how many frames a motion stage has, and the colour of each stage. Pet ids and stage names
// are compared exactly (whole text, case-sensitive). The canonical stage name comes from
// motion_stage_name() in usage/motion_stage.hpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace norvel {

// Four bytes: red, green, blue, alpha (straight alpha).
using Rgba = std::array<std::uint8_t, 4>;

// The canonical stages in sheet-table order.
inline constexpr std::array<std::string_view, 4> canonical_motion_stages{"sleeping", "walking", "running", "sprinting"};

// Where a pet's frames lie. The sheet itself is a PNG of the embedded assets, found by `stem`
// ("cute-cat-orange" is served as /assets/cute-cat-orange-sprite-<hash>.png). A frame cell is the
// sheet's width / `columns` by its height / `rows` (integer division).
struct PetSpriteSheet {
    std::string_view stem;
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::uint32_t frames_per_stage = 0;         // the columns 0..frames_per_stage-1 are used
    std::array<std::uint32_t, 4> stage_rows{};  // sheet row of sleeping, walking, running, sprinting

    bool operator==(const PetSpriteSheet&) const = default;
};

// The sheet of a pet id; also for the aliases "", "cat" and "airplane787" (the cuteCatOrange
// sheet) and "taxiHorse" (the horse sheet). None for every other id.
[[nodiscard]] std::optional<PetSpriteSheet> pet_sprite_sheet(std::string_view pet_id);

// Index of a canonical stage name in canonical_motion_stages; 0 ("sleeping") for any other text.
[[nodiscard]] std::size_t motion_stage_index(std::string_view canonical_stage);

// Animation frames of a pet in a stage, never 0: 1 without a sheet or when the stage is sleeping
// (after normalising), else the sheet's frames per stage.
[[nodiscard]] std::uint64_t motion_stage_frames(std::string_view pet_id, std::string_view stage);

// The colour of a stage text, not normalised: "walking" green, "jogging" blue, "running",
// "sprinting" and "hyperSprinting" mint, anything else amber.
[[nodiscard]] Rgba motion_stage_colour(std::string_view stage);

}  // namespace norvel
