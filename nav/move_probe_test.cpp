#include "nav/move_probe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brov::nav {
namespace {

// A walk starts from a body nobody has moved yet: every game's probe reads
// these as "standing, not on ground, never jumped".
TEST(ProbeBody, ANewBodyStandsInTheAirWithTheBuildersPlayer) {
    const ProbeBody body;
    EXPECT_FALSE(body.ground_normal.has_value());
    EXPECT_FALSE(body.has_ground);
    EXPECT_EQ(body.ground_entity, 1022);
    EXPECT_EQ(body.speed, 190.0f);
    EXPECT_EQ(body.gravity, 800.0f);
    EXPECT_TRUE(std::isinf(body.time_since_jump));
    EXPECT_GT(body.time_since_jump, 0.0f);
    EXPECT_EQ(body.stance, world::Stance::Stand);
    EXPECT_FALSE(body.on_ladder);
    EXPECT_FALSE(body.timer_flag);
}

TEST(ProbeCmd, ANewCommandHoldsNothing) {
    const ProbeCmd cmd;
    EXPECT_EQ(cmd.time, 0);
    EXPECT_EQ(cmd.angles, (std::array<std::int32_t, 3>{}));
    EXPECT_EQ(cmd.buttons, 0);
    EXPECT_EQ(cmd.buttons2, 0);
    EXPECT_EQ(cmd.forward, 0);
    EXPECT_EQ(cmd.right, 0);
    EXPECT_EQ(cmd.up, 0);
}

// The cache key of a graph folds these in, so their defaults are part of
// which cached graphs a new build finds.
TEST(MoveParams, TheBuildersPlayerWithTheProbeSwitchUnset) {
    const MoveParams params;
    EXPECT_EQ(params.half_width, 15.0f);
    EXPECT_EQ(params.height, 70.0f);
    EXPECT_EQ(params.step_height, 18.0f);
    EXPECT_EQ(params.speed, 190.0f);
    EXPECT_EQ(params.gravity, 800.0f);
    EXPECT_FALSE(params.drop_probe.has_value());
}

}  // namespace
}  // namespace brov::nav
