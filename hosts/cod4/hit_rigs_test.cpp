#include "hosts/cod4/hit_rigs.h"

#include <gtest/gtest.h>

#include "game/cod4/hit_boxes_pose.h"
#include "game/cod4/hit_boxes_testing.h"
#include "game/combat/combat_tables.h"

namespace brov::hosts::cod4 {
namespace {

using game::cod4::FrameBodyCod4;
using game::cod4::HitPoseRecordCod4;
using game::cod4::LevelHitBoxHostCod4;
using game::cod4::PlayerShotHit;
using game::cod4::PosedFrameBodyCod4;
using game::cod4::level_hit_posing_cod4;
using game::cod4::pose_all_bodies_cod4;
using game::cod4::ps_slot_cod4;
using game::cod4::set_slot_float;
using game::cod4::update_level_player_anim_clock_cod4;
using game::cod4::testing::pose_set;
using game::cod4::testing::standing_boxes;

// The posed level with the level's rig hooks bound.
struct RiggedLevel : game::cod4::testing::PosedLevel {
    RiggedLevel() {
        if (level.loaded()) install_hit_rigs_cod4(level.fixture.cod4());
    }
};

TEST(HitRigsCod4, TheZoneModelBecomesARigPosedFromTheRecord) {
    const std::shared_ptr<const game::cod4::PlayerAnimSetCod4> set = pose_set();
    ASSERT_TRUE(set);
    const std::shared_ptr<HitRigsCod4> rigs = hit_rigs_cod4(*set, nullptr);
    Result<std::shared_ptr<const world::Skeleton>> skeleton = build_hit_rig_cod4(*rigs, "BODY_HIT");
    ASSERT_TRUE(skeleton) << skeleton.error().joined();
    ASSERT_EQ((*skeleton)->bones.size(), standing_boxes().size());
    EXPECT_EQ((*skeleton)->bones[1].hit_location, 2u);
    EXPECT_FALSE(build_hit_rig_cod4(*rigs, "body_none"));

    // Unposed, the boxes stand where the model puts them.
    game::cod4::HitPoseRecordCod4 record;
    const std::optional<std::vector<world::BoneWorld>> bones = posed_hit_bones_cod4(*rigs, **skeleton, record, 0);
    ASSERT_TRUE(bones);
    ASSERT_EQ(bones->size(), standing_boxes().size());
    for (const world::BoneWorld& b : *bones) {
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(b.t[c], 0.0f, 1e-4f);
        EXPECT_NEAR(b.q[3], 1.0f, 1e-4f);
    }
}

TEST(HitRigsCod4, ShotsMeetTheZoneModelOnARunningLevel) {
    RiggedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    // The rifle table ranks the head above the torso it rises through; the
    // flat table takes the box entered first.
    const PlayerShotHit ranked = posed.shoot({80, 0, 30}, {120, 0, 90});
    ASSERT_TRUE(ranked.hit);
    EXPECT_EQ(ranked.client, 0u);
    EXPECT_EQ(ranked.hit_location, 2u);
    const PlayerShotHit flat = posed.shoot({80, 0, 30}, {120, 0, 90}, game::combat::default_hit_priority());
    EXPECT_EQ(flat.hit_location, 4u);
    EXPECT_LT(flat.fraction, ranked.fraction);
    // The gun box alone is no hit.
    EXPECT_FALSE(posed.shoot({0, 18, 42}, {1000, 18, 42}).hit);
    // Along the line the nearest player wins.
    const PlayerShotHit line = posed.shoot({0, 0, 45}, {1000, 0, 45});
    ASSERT_TRUE(line.hit);
    EXPECT_EQ(line.client, 0u);
    EXPECT_NEAR(line.fraction, 0.09f, 1e-5f);
    EXPECT_EQ(posed.shoot({1000, 0, 45}, {0, 0, 45}).client, 2u);
    // One model was built for all three players.
    EXPECT_EQ(posed.poses().models.size(), 1u);
}

TEST(HitRigsCod4, TheFramesClockUpdateAndItsShotsShareOnePose) {
    RiggedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    game::script::Level& level = *posed.level.fixture.level;
    const std::int32_t now = posed.level.now();
    set_slot_float(posed.level.slots(1), ps_slot_cod4("viewangles[1]"), 30.0f);
    update_level_player_anim_clock_cod4(level, 1);
    const HitPoseRecordCod4& record = posed.poses().records[1];
    EXPECT_EQ(record.clock_at, now);
    ASSERT_TRUE(posed.poses().inputs[1].valid);
    EXPECT_EQ(posed.poses().inputs[1].yaw, 30.0f);
    EXPECT_FALSE(record.advanced_at);
    // The shot of the same frame poses once and does not step the clock again.
    const game::anim::AnimClock legs = record.anim.legs;
    ASSERT_TRUE(posed.shoot({150, 0, 45}, {1000, 0, 45}).hit);
    EXPECT_EQ(record.advanced_at, now);
    ASSERT_TRUE(record.aim);
    const world::SpineAim aim = *record.aim;
    ASSERT_TRUE(posed.shoot({150, 0, 45}, {1000, 0, 45}).hit);
    EXPECT_EQ(record.aim->angles, aim.angles);
    EXPECT_EQ(record.anim.legs.last_move_ms, legs.last_move_ms);
}

TEST(HitRigsCod4, TheFramesBodiesArePosedInPairs) {
    RiggedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    game::script::Level& level = *posed.level.fixture.level;
    update_level_player_anim_clock_cod4(level, 0);
    LevelHitBoxHostCod4 host(level, level_hit_posing_cod4(level));
    const std::vector<FrameBodyCod4> bodies{{1, 7, {100, 0, 0}}, {2, 8, {200, 0, 0}}};
    const std::vector<PosedFrameBodyCod4> out = pose_all_bodies_cod4(host, bodies);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].entity, 1u);
    EXPECT_EQ(out[0].snapshot.generation, 7u);
    EXPECT_EQ(out[0].snapshot.model, "body_hit");
    EXPECT_EQ(out[0].bones.size(), standing_boxes().size());
    EXPECT_NEAR(out[0].direction[0], 1.0f, 1e-6f);
    EXPECT_TRUE(posed.poses().records[0].aim);
    ASSERT_TRUE(posed.poses().snapshots.contains(2));
    EXPECT_EQ(posed.poses().snapshots.at(2).generation, 8u);
    EXPECT_TRUE(pose_all_bodies_cod4(host, {}).empty());
}

}  // namespace
}  // namespace brov::hosts::cod4
