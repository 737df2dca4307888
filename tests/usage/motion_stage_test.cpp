/*
 * Pins how process count, runnable count and score choose a motion stage, and how stage names and
 * their aliases map onto the four names used here.
 */
#include "usage/motion_stage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvel {
namespace {

TEST(derive_motion_stage, applies_rules_in_order) {
    struct Case {
        std::uint32_t processes;
        std::uint32_t runnable;
        double score;
        const char* expected;
    };
    // The first matching rule wins: no processes gives sleeping even at a score of 100, and no
    // runnable process gives walking at that same score. After that the score decides, with
    // inclusive bounds: 22 sprints, 21.999 down to 7 runs, 6.99 walks. NaN compares false with
    // either bound and so ends at walking.
    const Case cases[] = {
        {0, 5, 100.0, "sleeping"},
        {3, 0, 100.0, "walking"},
        {3, 1, 22.0, "sprinting"},
        {3, 1, 21.999, "running"},
        {3, 1, 7.0, "running"},
        {3, 1, 6.99, "walking"},
        {3, 1, -1.0, "walking"},
        {3, 1, std::numeric_limits<double>::quiet_NaN(), "walking"},
        {3, 1, std::numeric_limits<double>::infinity(), "sprinting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.processes << " " << c.runnable << " " << c.score);
        EXPECT_EQ(derive_motion_stage(c.processes, c.runnable, c.score), c.expected);
    }
}

TEST(motion_stage_name, maps_aliases_and_falls_back_to_sleeping) {
    struct Case {
        const char* stage;
        const char* expected;
    };
    // Case matters: "hyperSprinting" is an alias of sprinting, but "hypersprinting" is an unknown
    // name and falls back to sleeping.
    const Case cases[] = {
        {"walking", "walking"},   {"running", "running"},     {"jogging", "running"},
        {"sprinting", "sprinting"}, {"hyperSprinting", "sprinting"}, {"sleeping", "sleeping"},
        {"", "sleeping"},         {"Running", "sleeping"},    {"WALKING", "sleeping"},
        {"flying", "sleeping"},   {"hypersprinting", "sleeping"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        EXPECT_EQ(motion_stage_name(c.stage), c.expected);
    }
}

}  // namespace
}  // namespace norvel
