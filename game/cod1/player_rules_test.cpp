#include "game/cod1/player_rules.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "game/cod1/spawn_move.h"

namespace brov::game::cod1 {
namespace {

TEST(NewPlayerCod1, FacesTheYawWhateverTheUsercmdAngles) {
    const PlayerCod1 player = new_player_cod1({1.0f, 2.0f, 3.0f}, 90.0f, {1000, 2000, 3000});
    const PlayerMoveState& ps = player.move.ps;
    EXPECT_EQ(ps.origin, (math::Vec3{1.0f, 2.0f, 3.0f}));
    const std::int32_t yaw_units = 16384;  // 90 x 182.04445, truncated
    EXPECT_EQ(ps.delta_angles,
              (std::array<std::int32_t, 3>{(-1000) & 0xFFFF, (yaw_units - 2000) & 0xFFFF, (-3000) & 0xFFFF}));
    EXPECT_FLOAT_EQ(ps.viewangles[1], 90.0f);
    EXPECT_EQ(ps.viewangles[0], 0.0f);
    EXPECT_FLOAT_EQ(ps.yaw_radians, 90.0f * 0.017453292f);
    EXPECT_EQ(player.settings.speed, 190);
    EXPECT_EQ(player.settings.gravity, 800);
    EXPECT_EQ(player.settings.knockback, 1000.0f);
    EXPECT_EQ(player.session(), LifeState::Spectating);
    EXPECT_EQ(player.forced_dead, NO_FORCED_DEAD);
    EXPECT_EQ(player.move.contents, 0u);
    EXPECT_EQ(ps.speed, SPECTATOR_MOVE_SPEED);
    // A yaw past 180 is seen from the other side; outside angles never
    // overflow.
    EXPECT_FLOAT_EQ(new_player_cod1({}, 270.0f, {}).move.ps.viewangles[1], -90.0f);
    const PlayerCod1 extreme = new_player_cod1({}, std::nanf(""), {INT32_MIN, INT32_MIN, INT32_MIN});
    EXPECT_EQ(extreme.move.ps.delta_angles[1], 0);
}

TEST(RespawnPlayerCod1, ASpectatorHasNoContentsMovesAt400AndHasNoHitPose) {
    PlayerCod1 player = new_player_cod1({}, 0.0f, {});
    player.settings.speed = 220;
    player.settings.health = 100;
    player.move.ps.weapons = 0b110;
    player.move.ps.ammo[3] = 30;
    player.move.ps.variant = 1;
    player.dead_flag = true;
    player.view_model = 7;
    respawn_player_cod1(player, LifeState::Spectating, {5.0f, 6.0f, 7.0f}, 0.0f, {});
    EXPECT_EQ(player.move.contents, 0u);
    EXPECT_EQ(player.move.solid, 0u);
    EXPECT_EQ(player.move.ps.speed, 400.0f);
    EXPECT_FALSE(player_hit_pose_cod1(player, 0).has_value());
    EXPECT_EQ(player.move.ps.weapons, 0u);
    EXPECT_EQ(player.move.ps.ammo[3], 0);
    EXPECT_TRUE(player.spawned);
    EXPECT_FALSE(player.dead_flag);
    // What belongs to the player stays.
    EXPECT_EQ(player.settings.health, 100);
    EXPECT_EQ(player.move.ps.variant, 1);
    EXPECT_EQ(player.view_model, 7);
    EXPECT_EQ(player.move.ps.origin, (math::Vec3{5.0f, 6.0f, 7.0f}));
}

TEST(RespawnPlayerCod1, APlayingSpawnIsASolidBodyWithAHitPose) {
    PlayerCod1 player = new_player_cod1({}, 0.0f, {});
    player.settings.speed = 220;
    respawn_player_cod1(player, LifeState::Playing, {5.0f, 6.0f, 7.0f}, 0.0f, {});
    EXPECT_EQ(player.move.contents, CONTENTS_BODY_COD1);
    EXPECT_EQ(player.move.ps.speed, 220.0f);
    EXPECT_EQ(player.move.solid,
              pack_solid_bounds({-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, 70.0f}));
    const std::optional<HitPoseCod1> pose = player_hit_pose_cod1(player, 4);
    ASSERT_TRUE(pose.has_value());
    EXPECT_EQ(pose->client, 4u);
    EXPECT_EQ(pose->origin, (math::Vec3{5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(pose->mins, (math::Vec3{-15.0f, -15.0f, 0.0f}));
    EXPECT_EQ(pose->maxs, (math::Vec3{15.0f, 15.0f, 70.0f}));
}

TEST(AfterSpawnFlagsCod1, ClearsTheSpawnedFlagUnlessInIntermissionOrDead) {
    struct Case {
        LifeState session;
        bool dead;
        bool playing;
        bool spawned;
    };
    const Case cases[] = {
        {LifeState::Playing, false, true, false},
        {LifeState::Spectating, false, false, false},
        {LifeState::Intermission, false, false, true},
        {LifeState::Playing, true, true, true},  // no trace context: nothing moves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.session));
        PlayerCod1 player = new_player_cod1({}, 0.0f, {});
        respawn_player_cod1(player, c.session, {}, 0.0f, {});
        player.dead_flag = c.dead;
        after_spawn_flags_cod1(player, nullptr);
        EXPECT_EQ(player.playing, c.playing);
        EXPECT_EQ(player.spawned, c.spawned);
        EXPECT_FALSE(player.move.dead_move_ran);
    }
}

TEST(PlayerBoxHeightCod1, FollowsTheStanceByVariant) {
    struct Case {
        const char* name;
        std::uint8_t variant;
        std::uint8_t stance;
        float view_height;  // the eye height the variant's box reads
        bool crouched = false;
        bool prone_blocked = false;
        bool small_box = false;
        bool dead_box = false;
        float height;
    };
    const Case cases[] = {
        {"1.1 stand", 0, 0, 60.0f, false, false, false, false, 70.0f},
        {"1.1 crouch", 0, 1, 40.0f, false, false, false, false, 50.0f},
        {"1.1 prone", 0, 2, 11.0f, false, false, false, false, 30.0f},
        {"1.1 prone blocked", 0, 2, 11.0f, false, true, false, false, 50.0f},
        {"1.1 small box", 0, 2, 11.0f, false, false, true, false, 70.0f},
        {"1.1 dead", 0, 1, 40.0f, false, false, false, true, 70.0f},
        {"1.5 at 40", 1, 0, 40.0f, false, false, false, false, 50.0f},
        {"1.5 at 11", 1, 2, 11.0f, false, false, false, false, 30.0f},
        {"1.5 at 60", 1, 1, 60.0f, false, false, false, false, 70.0f},
        {"UO prone at 40", 2, 2, 40.0f, false, false, false, false, 50.0f},
        {"UO prone at 11", 2, 2, 11.0f, false, false, false, false, 30.0f},
        {"UO prone at 11 crouched", 2, 2, 11.0f, true, false, false, false, 50.0f},
        {"UO crouch at 40", 2, 1, 40.0f, false, false, false, false, 70.0f},
        {"UO crouch at 40 crouched", 2, 1, 40.0f, true, false, false, false, 50.0f},
        {"UO stand at 11 crouched", 2, 0, 11.0f, true, false, false, false, 50.0f},
        {"UO stand", 2, 0, 60.0f, true, false, false, false, 70.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerMoveState ps;
        ps.variant = c.variant;
        ps.stance = static_cast<Stance>(c.stance);
        ps.view_height_lerp_target = c.view_height;
        ps.view_height_target = c.view_height;
        ps.ducked = c.crouched;
        ps.prone_crouch_box = c.prone_blocked;
        ps.small_box = c.small_box;
        ps.dead_box = c.dead_box;
        EXPECT_EQ(player_box_height_cod1(ps), c.height);
    }
}

// The box height read from the stance fields alone equals the height of a
// slid copy of the whole record, over seeded states that mix every stance
// field, the slide's own stale copies of them and odd view heights.
TEST(PlayerBoxHeightCod1, EqualsTheHeightOfTheSlidCopyOnSeededStates) {
    std::mt19937 rng(83);
    const float heights[] = {
        60.0f,        40.0f, 11.0f, 8.0f, 0.0f, -0.0f, 39.5f, 1.0e9f, std::numeric_limits<float>::infinity(),
        std::nanf("")};
    std::uniform_int_distribution<int> pick(0, 9);
    const auto coin = [&] { return (rng() & 1u) != 0; };
    for (int i = 0; i < 20000; ++i) {
        PlayerMoveState ps;
        ps.variant = static_cast<std::uint8_t>(rng() % 3);
        ps.stance = static_cast<Stance>(rng() % 3);
        ps.view_height_lerp_target = heights[pick(rng)];
        ps.view_height_target = heights[pick(rng)];
        ps.ducked = coin();
        ps.prone_crouch_box = coin();
        ps.small_box = coin() && coin();
        ps.dead_box = coin() && coin();
        // The slide's copies, left over from some earlier slide.
        ps.view_height = heights[pick(rng)];
        ps.full_height = coin();
        ps.prone_flag_1 = coin();
        ps.prone_flag_2 = coin();
        const float fast = player_box_height_cod1(ps);
        const float slid = player_box_height(ps);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(fast), std::bit_cast<std::uint32_t>(slid)) << "state " << i;
    }
}

}  // namespace
}  // namespace brov::game::cod1
