/*
 * Turns activity figures into one of four motion stages, and folds alternative spellings of a
 * stage onto those same four.
 */
#include "usage/motion_stage.hpp"

namespace norvel {

std::string derive_motion_stage(std::uint32_t process_count, std::uint32_t runnable_count, double activity_score) {
    if (process_count == 0) return "sleeping";
    if (runnable_count == 0) return "walking";
    // A NaN score fails both comparisons and walks.
    if (activity_score >= 22.0) return "sprinting";
    if (activity_score >= 7.0) return "running";
    return "walking";
}

// Each return is a literal, never the argument, so the view stays valid after the caller's text is
// gone.
std::string_view motion_stage_name(std::string_view stage) {
    if (stage == "walking") return "walking";
    if (stage == "running" || stage == "jogging") return "running";
    if (stage == "sprinting" || stage == "hyperSprinting") return "sprinting";
    return "sleeping";
}

}  // namespace norvel
