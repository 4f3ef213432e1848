/*
 * Pins down how a player's pose record becomes the state his hit rig is posed from. One helper
 * builds a filled record, hit_pose_state_cod1 converts it, and the result is read directly or
 * through player_aim_target and build_player_pose_input. Expected aims come from calling the anim
 * functions directly with the inputs the conversion should have passed on, so what is checked is
 * the choice of inputs, not the aim arithmetic.
 */
#include "game/cod1/hit_pose_states.h"

#include <gtest/gtest.h>

#include <memory>

#include "game/anim/player_pose.h"
#include "game/cod1/player_rules.h"
#include "game/host/game_host.h"

namespace brov::game::cod1 {
namespace {

namespace anim = game::anim;

// Legs and torso play different anims (3 and 4) so that swapped clocks would show. torso_pitch,
// waist_pitch and frame_step keep the record's defaults, which the expected tilt {0.5, 40, 0, 0}
// and the 50 ms step below rely on.
PlayerCod1 posed_player() {
    PlayerCod1 player = new_player_cod1({}, 30.0f, {});
    player.move.ps.viewangles = {10.0f, 30.0f, 0.0f};
    PoseRecordCod1& record = player.pose.emplace();
    record.legs_clock = anim::new_anim_clock(3, 1000);
    record.torso_clock = anim::new_anim_clock(4, 1000);
    record.flags_word = 0x20;
    record.leanf = 0.5f;
    record.torso_height = 40.0f;
    record.pose_clock.legs_yaw = 5.0f;
    record.pose_clock.torso_yaw = 20.0f;
    record.pose_clock.pitch = 4.0f;
    return player;
}

bool same_aim(const game::cod1::AimState& a, const game::cod1::AimState& b) {
    // Compared exactly: both sides come from the same function on the same inputs, so no tolerance
    // is needed.
    return a.origin == b.origin && a.angles == b.angles;
}

TEST(HitPoseStateCod1, APlayerWithoutAPoseRecordHasNoAimAndNoAnims) {
    PlayerCod1 player = new_player_cod1({}, 0.0f, {});
    player.move.ps.viewangles = {0.0f, 45.0f, 0.0f};
    // The yaw is filled in before the early return for a missing record, the aim functions after
    // it, so player_aim_target has nothing to call.
    const game::cod1::HitPoseState state = hit_pose_state_cod1(player, HitPoseAnimsCod1{});
    EXPECT_FALSE(state.anims);
    EXPECT_FALSE(game::cod1::player_aim_target(state));
    EXPECT_FALSE(state.stored_aim);
    EXPECT_EQ(state.yaw, 45.0f);
}

TEST(HitPoseStateCod1, TheAimTurnsToTheSwingAndViewOfThePoseRecordOverOneFrameStep) {
    const PlayerCod1 player = posed_player();
    const PoseRecordCod1& record = *player.pose;
    const game::cod1::HitPoseState state = hit_pose_state_cod1(player, HitPoseAnimsCod1{});
    EXPECT_EQ(state.elapsed_ms, 50);
    EXPECT_EQ(state.yaw, 30.0f);
    EXPECT_FALSE(state.aim.mounted);
    const std::optional<game::cod1::AimState> aim = game::cod1::player_aim_target(state);
    ASSERT_TRUE(aim);
    const anim::BodyTilt tilt{0.5f, 40.0f, 0.0f, 0.0f};
    // Kind 0, because the conversion leaves the aim flag and the view marker at 0, for which
    // select_aim_pose asks for that kind.
    const game::cod1::AimState expected = anim::compute_player_aim_pose(
        anim::AimGame{0, false, {}}, record.pose_clock, anim::AimView{player.move.ps.viewangles, 0x20}, tilt);
    EXPECT_TRUE(same_aim(*aim, expected));
    // Without a script nothing animates, even with a way to the xanims.
    HitPoseAnimsCod1 xanims_only;
    xanims_only.xanims = [](std::string_view) { return std::shared_ptr<const world::XAnimV14>(); };
    EXPECT_FALSE(hit_pose_state_cod1(player, xanims_only).anims);
}

TEST(HitPoseStateCod1, TheLevelsAnimsSampleThePoseRecordsClocks) {
    const PlayerCod1 player = posed_player();
    HitPoseAnimsCod1 anims;
    anims.script = std::make_shared<const anim::PlayerAnimScript>();
    // A lookup that finds nothing will do: the conversion needs the function to be set but does
    // not call it.
    anims.xanims = [](std::string_view) { return std::shared_ptr<const world::XAnimV14>(); };
    const game::cod1::HitPoseState state = hit_pose_state_cod1(player, anims);
    ASSERT_TRUE(state.anims);
    const game::cod1::HitPoseInput input = game::cod1::build_player_pose_input(state, 1100);
    ASSERT_FALSE(input.legs_samples.empty());
    EXPECT_EQ(input.legs_samples.back().anim, 3);
    ASSERT_FALSE(input.torso_samples.empty());
    EXPECT_EQ(input.torso_samples.back().anim, 4);
    EXPECT_EQ(input.script, anims.script);
}

TEST(HitPoseStateCod1, TheVehicleSeatAnimSetsAreTheCachedBlends) {
    PlayerCod1 player = posed_player();
    HitPoseAnimsCod1 anims;
    anims.script = std::make_shared<const anim::PlayerAnimScript>();
    anims.xanims = [](std::string_view) { return std::shared_ptr<const world::XAnimV14>(); };
    // Copied out by value, since the state it comes from is a temporary that ends with this
    // statement.
    const game::cod1::CachedBlends none = hit_pose_state_cod1(player, anims).anims->cached_blends;
    EXPECT_FALSE(none[0]);
    EXPECT_FALSE(none[1]);

    // The current set halfway through its fade-in of key 12, key 13 at its
    // target, key 14 faded out; the fading set of anim 5 with nothing left.
    VehicleAnimSetCod1 current{7, 1050, 1000, false, {{12, 0.0f, 1.0f, 100.0f}, {13, 0.5f, 0.5f, 0.0f}, {14, 1.0f, 0.0f, 10.0f}}, {}};
    player.pose->vehicle_anims = {current, VehicleAnimSetCod1{5, 1050, 900, true, {}, {}}};
    const game::cod1::CachedBlends blends = hit_pose_state_cod1(player, anims).anims->cached_blends;
    ASSERT_TRUE(blends[0]);
    EXPECT_EQ(blends[0]->first, 7u);
    ASSERT_EQ(blends[0]->second.size(), 1u);
    EXPECT_EQ(blends[0]->second[0].weight, 1.0f);
    // Key 12 is 50 ms into a 100 ms rise from 0 to 1, hence 0.5; key 14 needed 10 ms to reach 0
    // and is dropped for weighing nothing. The members keep the order of the set's weights.
    EXPECT_EQ(blends[0]->second[0].members, (std::vector<std::pair<std::uint32_t, float>>{{12, 0.5f}, {13, 0.5f}}));
    ASSERT_TRUE(blends[1]);
    EXPECT_EQ(blends[1]->first, 5u);
    ASSERT_EQ(blends[1]->second.size(), 1u);
    // A set that is present but weighs nothing still gives a blend, with an empty group; only a
    // missing set gives none.
    EXPECT_TRUE(blends[1]->second[0].members.empty());
}

TEST(HitPoseStateCod1, ASeatInAVehicleTakesTheMountedAim) {
    PlayerCod1 player = posed_player();
    player.pose->vehicle_block_kind = VehicleBlockKind::Seat;
    const game::cod1::HitPoseState seated = hit_pose_state_cod1(player, HitPoseAnimsCod1{});
    EXPECT_TRUE(seated.aim.mounted);
    const anim::BodyTilt tilt{0.5f, 40.0f, 0.0f, 0.0f};
    const math::Vec3 view = player.move.ps.viewangles;
    const std::optional<game::cod1::AimState> aim = game::cod1::player_aim_target(seated);
    ASSERT_TRUE(aim);
    // The flags are 0 although the record's flags_word is 0x20: the mounted aim takes its flags
    // from vehicle_pose_kind alone.
    EXPECT_TRUE(same_aim(*aim, anim::mounted_player_aim(view, 0, anim::MountView{view, false}, tilt)));
    // The jeep's gunner with a weapon leans by the gunner's rule.
    player.pose->vehicle_block_kind = VehicleBlockKind::Gunner;
    player.pose->vehicle_pose_kind = VehiclePoseKind::JeepGunner;
    const std::optional<game::cod1::AimState> gunner =
        game::cod1::player_aim_target(hit_pose_state_cod1(player, HitPoseAnimsCod1{}));
    ASSERT_TRUE(gunner);
    EXPECT_TRUE(same_aim(*gunner, anim::mounted_player_aim(view, 0x20, anim::MountView{view, false}, tilt)));
}

}  // namespace
}  // namespace brov::game::cod1
