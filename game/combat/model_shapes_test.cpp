/*
 * Checks the angle and means-of-death helpers with hand-worked inputs; gathering shapes from a
 * host is not exercised here. Pitch and roll are mostly compared through a remainder by 360, so a
 * result near 0 and one near 360 both pass.
 */
#include "game/combat/model_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace brov::game::combat {
namespace {

TEST(RotateByYawPitch, AFlatFloorKeepsTheHeading) {
    const math::Vec3 flat = rotate_by_yaw_pitch({0.0f, 90.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, false);
    EXPECT_NEAR(std::remainder(flat[0], 360.0f), 0.0f, 1e-4f);
    EXPECT_NEAR(flat[1], 90.0f, 1e-4f);
    EXPECT_NEAR(std::remainder(flat[2], 360.0f), 0.0f, 1e-4f);
    // The same floor with the extra roll must change the roll alone and leave the heading at 90.
    const math::Vec3 rolled = rotate_by_yaw_pitch({0.0f, 90.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, true);
    EXPECT_NEAR(rolled[1], 90.0f, 1e-4f);
    EXPECT_NEAR(rolled[2], 90.0f, 1e-4f);
}

TEST(RotateByYawPitch, ASlopeTipsTheObjectAlongItsHeading) {
    // A floor rising towards +x by 45 degrees: facing +x the object pitches
    // up (negative pitch), facing +y it rolls instead.
    const float s = 0.70710677f;
    const math::Vec3 up_hill = rotate_by_yaw_pitch({0.0f, 0.0f, 0.0f}, {-s, 0.0f, s}, false);
    EXPECT_NEAR(std::remainder(up_hill[0], 360.0f), -45.0f, 1e-3f);
    EXPECT_NEAR(std::remainder(up_hill[1], 360.0f), 0.0f, 1e-3f);
    EXPECT_NEAR(std::remainder(up_hill[2], 360.0f), 0.0f, 1e-3f);
    const math::Vec3 across = rotate_by_yaw_pitch({0.0f, 90.0f, 0.0f}, {-s, 0.0f, s}, false);
    EXPECT_NEAR(std::remainder(across[0], 360.0f), 0.0f, 1e-3f);
    EXPECT_NEAR(across[1], 90.0f, 1e-3f);
    // Only the size of the roll is checked, so either sign convention passes.
    EXPECT_NEAR(std::fabs(std::remainder(across[2], 360.0f)), 45.0f, 1e-3f);
}

TEST(UoModToCod1Mod, FollowsTheTable) {
    // The rows cover both ends of each mapped run, the gaps between them, and numbers below and
    // above the table.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, 0},   {10, 10}, {11, 13}, {12, 14}, {13, -1}, {14, -1}, {15, 16}, {16, 19},  {17, -1},
        {18, -1}, {19, 20}, {23, 24}, {24, -1}, {26, -1}, {27, -1}, {-1, -1}, {1000, -1},
    };
    for (const auto& [uo, cod1] : cases) {
        SCOPED_TRACE(uo);
        EXPECT_EQ(uo_mod_to_cod1_mod(uo), cod1);
    }
}

}  // namespace
}  // namespace brov::game::combat
