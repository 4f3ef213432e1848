/*
 * Checks the pose step on a made-up player, first the gathered input alone and then three
 * refreshes in a row at level times 1000, 1050 and 1100. The refreshes share one player, since the
 * spawn flag, the event backlog and the model key all carry over from one frame to the next.
 */
#include "game/cod1/pose_record_drive.h"

#include <gtest/gtest.h>

#include "game/cod1/player_state_fields.h"

namespace brov::game::cod1 {
namespace {

PlayerCod1 posing_player() {
    // The origin has fractions of both signs, so truncation differs from rounding down: -20.2 has
    // to become -20, not -21.
    PlayerCod1 p = new_player_cod1({10.7f, -20.2f, 30.9f}, 0.0f, {});
    p.move.life_state = LifeState::Playing;
    p.move.ps.leanf = 0.5f;
    p.move.ps.ads_held = true;
    p.think.anim.movetype = 3;
    p.think.anim.state.legs.anim = 4;
    p.think.anim.state.torso.anim = 6;
    p.think.anim.state.torso.toggle = 1;
    return p;
}

TEST(PoseRecordDrive, InputsComeFromThePlayerWithItsOriginTruncated) {
    PlayerCod1 p = posing_player();
    p.vehicle_link = VehicleLinkCod1{1100, 2, 1, SeatMotion::Idle, 0, 0, 3};
    p.move.ps.weapon = 8;
    const PoseInputCod1 in = pose_input_cod1(p, 77);
    EXPECT_EQ(in.anim, &p.think.anim.state);
    EXPECT_TRUE(in.ads);
    EXPECT_TRUE(in.playing);
    EXPECT_EQ(in.movetype, 3);
    EXPECT_EQ(in.seed, 77);
    EXPECT_EQ(in.origin, (math::Vec3{10.0f, -20.0f, 30.0f}));
    EXPECT_TRUE(in.in_vehicle);
    EXPECT_EQ(in.vehicle_type, 1);
    EXPECT_EQ(in.seat, 3);
    EXPECT_TRUE(in.has_weapon);
}

TEST(PoseRecordDrive, RefreshFillsTheRecordTakesTheSpawnFlagAndSyncsTheEvents) {
    PlayerCod1 p = posing_player();
    p.spawn_pose_pending = true;
    p.move.ps.stance = Stance::Prone;
    p.move.ps.torso_height = 8.0f;
    p.move.ps.torso_pitch = 10.0f;
    p.move.ps.waist_pitch = 5.0f;
    p.model_config.model.name = "xmodel/demo_player";
    p.model_config.dirty = true;
    p.move.ps.events.push(159, 3);
    refresh_player_pose_cod1(p, PoseTimingCod1{980, 1000, 5}, nullptr);
    ASSERT_TRUE(p.pose);
    EXPECT_FALSE(p.spawn_pose_pending);
    EXPECT_EQ(p.pose->legs_anim, 4u);
    // Anim 6 with its toggle set: 0x200 | 6 = 0x206. The legs above have no toggle and stay a
    // plain 4.
    EXPECT_EQ(p.pose->torso_anim, 0x206u);
    EXPECT_EQ(p.pose->leanf, 0.5f);
    EXPECT_EQ(p.pose->movetype_mask, 2u << 3);
    // The expected values are taken at 980, the command time; at the level time of 1000 the lerp
    // could give others.
    const TorsoLerp torso = player_torso_lerp_cod1(p, 980);
    EXPECT_EQ(p.pose->torso_height, torso.height);
    EXPECT_EQ(p.pose->torso_pitch, torso.torso_pitch);
    EXPECT_EQ(p.pose->waist_pitch, torso.waist_pitch);
    // Guards the comparisons above against passing only because both sides are 0.
    EXPECT_NE(p.pose->torso_height, 0.0f);
    ASSERT_TRUE(p.pose->model_key);
    EXPECT_EQ(p.pose->model_key, p.model_key);
    EXPECT_EQ(p.pose->model_key->name, "xmodel/demo_player");
    // The fire event reached the entity's ring and its parameter was
    // published.
    EXPECT_EQ(p.entity_event_parm, 3);
    EXPECT_EQ(p.entity_events.events[0], 159);
    // The torso anim's change marks the key for the next frame; after that
    // the frames share it.
    refresh_player_pose_cod1(p, PoseTimingCod1{1030, 1050, 5}, nullptr);
    // The single event was published in the first frame, so nothing is behind now and the
    // parameter falls back to 0.
    EXPECT_EQ(p.entity_event_parm, 0);
    const auto key = p.model_key;
    refresh_player_pose_cod1(p, PoseTimingCod1{1080, 1100, 5}, nullptr);
    EXPECT_EQ(p.model_key, key);
    EXPECT_EQ(p.pose->model_key, key);
}

}  // namespace
}  // namespace brov::game::cod1
