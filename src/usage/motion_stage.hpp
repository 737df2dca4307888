#pragma once

// Motion stages of the pet: "sleeping", "walking", "running", "sprinting". "jogging" counts as
// running and "hyperSprinting" as sprinting. Names are compared exactly (case-sensitive).

#include <cstdint>
#include <string>
#include <string_view>

namespace norvel {

// The stage for activity figures, first rule that holds: no processes "sleeping"; no runnable
// processes "walking"; score >= 22 "sprinting"; score >= 7 "running"; otherwise (NaN included)
// "walking".
[[nodiscard]] std::string derive_motion_stage(std::uint32_t process_count, std::uint32_t runnable_count,
                                              double activity_score);

// The canonical name of a stage: "walking"; "running" for running and jogging; "sprinting" for
// sprinting and hyperSprinting; "sleeping" for every other text.
[[nodiscard]] std::string_view motion_stage_name(std::string_view stage);

}  // namespace norvel
