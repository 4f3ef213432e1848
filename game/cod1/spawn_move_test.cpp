/*
 * Checks the arithmetic of the settling move that needs no host or collision world: the delta
 * angles of a fresh record and the box height per stance.
 */
#include "game/cod1/spawn_move.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace brov::game::cod1 {
namespace {

TEST(SpawnMove, AFreshRecordFacesTheYawAgainstTheCommandAngles) {
    const ClientMoveCod1 m = pmove_client_cod1({1.0f, 2.0f, 3.0f}, 90.0f, {100, 2000, 300});
    EXPECT_EQ(m.ps.origin, (math::Vec3{1.0f, 2.0f, 3.0f}));
    // 90 degrees is 16384 in 16-bit units, so the yaw delta is 16384 - 2000 = 14384.
    EXPECT_EQ(m.ps.delta_angles, (std::array<std::int32_t, 3>{65536 - 100, 16384 - 2000, 65536 - 300}));
    EXPECT_NEAR(m.ps.viewangles[1], 90.0f, 0.01f);
    EXPECT_NEAR(settled_view_yaw(2000, m.ps.delta_angles[1]), 90.0f, 0.01f);
    EXPECT_EQ(m.life_state, brov::cod1::LifeState::Spectating);
    EXPECT_EQ(m.contents, 0u);
    // Past half a turn the yaw comes back negative.
    EXPECT_NEAR(settled_view_yaw(0, 49152), -90.0f, 0.01f);
}

TEST(SpawnMove, BoxHeightFollowsTheStance) {
    PlayerMoveState ps;
    EXPECT_EQ(player_box_height(ps), 70.0f);
    ps.stance = Stance::Crouch;
    EXPECT_EQ(player_box_height(ps), 50.0f);
    ps.stance = Stance::Prone;
    EXPECT_EQ(player_box_height(ps), 30.0f);
    // The stance is still prone here, so this shows the small box winning over the stance.
    ps.small_box = true;
    EXPECT_EQ(player_box_height(ps), 70.0f);
}

}  // namespace
}  // namespace brov::game::cod1
