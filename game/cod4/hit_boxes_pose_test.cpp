/*
 * Checks the posing code from the model conversion up to a running level. Zone bones are converted
 * and compared with the reference boxes, a level with an unreadable anim script is shot at, and
 * bare pose records are stepped by hand. The stepping test carries one record through its cases,
 * so their order matters: the first pose sets the aim that the later turns start from.
 */
#include "game/cod4/hit_boxes_pose.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/cod4/hit_boxes_testing.h"
#include "game/combat/hit_pose.h"
#include "testing/log_capture.h"

namespace brov::game::cod4 {
namespace {

using testing::PosedLevel;
using testing::pose_set;
using testing::standing_boxes;

// The expected hierarchy is flat: the first bone is the root with parent -1 and each other bone
// hangs directly off it.
TEST(HitBoxPosingCod4, TheZoneModelsBonesBecomeHitBoxes) {
    const std::shared_ptr<const PlayerAnimSetCod4> set = pose_set();
    ASSERT_TRUE(set);
    ASSERT_TRUE(set->models.contains("body_hit"));
    const world::XModelV14 model = hitbox_xmodel_cod4("body_hit", set->models.at("body_hit"));
    ASSERT_EQ(model.bones.size(), standing_boxes().size());
    for (std::size_t i = 0; i < model.bones.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(model.bones[i].name, standing_boxes()[i].bone);
        EXPECT_EQ(model.bones[i].mins, standing_boxes()[i].mins);
        EXPECT_EQ(model.bones[i].maxs, standing_boxes()[i].maxs);
        EXPECT_EQ(model.bones[i].hit_location, standing_boxes()[i].location);
        EXPECT_EQ(model.bones[i].parent, i == 0 ? -1 : 0);
    }
}

// The script ends inside its open block. The level still loads, and the error shows only once
// posing is needed. Two shots and a direct clock update then share one warning, so the failure has
// to be remembered across both entry points.
TEST(HitBoxPosingCod4, ABrokenAnimScriptIsLoggedOnceAndNobodyIsHit) {
    PosedLevel posed("ANIMATIONS\nSTATE COMBAT\n{\n");
    ASSERT_TRUE(posed.level.loaded());
    brov::testing::LogCapture log("cod4_hit_pose_no_script.log", "warn");
    EXPECT_FALSE(posed.shoot({0, 0, 45}, {1000, 0, 45}).hit);
    EXPECT_FALSE(posed.shoot({0, 0, 45}, {1000, 0, 45}).hit);
    update_level_player_anim_clock_cod4(*posed.level.fixture.level, 0);
    const std::string text = log.text();
    const std::size_t first = text.find("cod4 hit poses: ");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("cod4 hit poses: ", first + 1), std::string::npos) << text;
    EXPECT_NE(text.find("brov_server::game::cod4::combat"), std::string::npos) << text;
}

HitPoseInputsCod4 view_inputs(float pitch, float yaw) {
    HitPoseInputsCod4 inputs;
    inputs.pitch = pitch;
    inputs.yaw = yaw;
    return inputs;
}

// The turn limit holds for each angle by itself, so the largest single component is compared, not
// a vector length.
float largest_angle_step(const world::SpineAim& a, const world::SpineAim& b) {
    float step = 0.0f;
    for (std::size_t t = 0; t < a.angles.size(); ++t) {
        for (std::size_t c = 0; c < 3; ++c) step = std::max(step, std::fabs(a.angles[t][c] - b.angles[t][c]));
    }
    return step;
}

TEST(HitBoxPosingCod4, ThePoseTurnsTowardTheAimAtTheLimit) {
    HitPoseRecordCod4 record;
    // The first pose takes its aim whole.
    pose_for_anim_flags(record, view_inputs(40.0f, 0.0f), 50, 3);
    ASSERT_TRUE(record.aim);
    const world::SpineAim target = hit_aim_target_cod4(record, view_inputs(40.0f, 0.0f), 3);
    EXPECT_EQ(record.aim->angles, target.angles);
    // Turning to the other side is held to 0.36 degrees a millisecond.
    const world::SpineAim before = *record.aim;
    pose_for_anim_flags(record, view_inputs(-40.0f, 0.0f), 10, 3);
    const float step = largest_angle_step(before, *record.aim);
    EXPECT_GT(step, 0.0f);
    // 10 ms at 0.36 degrees gives 3.6 degrees; the small slack covers float rounding.
    EXPECT_LE(step, 3.6f + 1e-4f);
    EXPECT_EQ(record.aim->angles, combat::clamp_turn_towards(before, hit_aim_target_cod4(record, view_inputs(-40.0f, 0.0f), 3), 10).angles);

    // Under an override with a flag byte the turn is the extended one.
    HitPoseRecordCod4 overridden = record;
    // With the marker set the target comes from the override angles, so the zero view passed below
    // has no say. The nonzero flag byte selects the extended-precision turn, here limited to 7 *
    // 0.36 = 2.52 degrees.
    overridden.override_marker = true;
    overridden.override_angles = {-20.0f, 10.0f, 0.0f};
    overridden.override_flags = true;
    // Copied before the step, which overwrites the record's aim.
    const world::SpineAim from = *overridden.aim;
    const world::SpineAim aim = hit_aim_target_cod4(overridden, view_inputs(0.0f, 0.0f), 3);
    pose_for_anim_flags(overridden, view_inputs(0.0f, 0.0f), 7, 3);
    EXPECT_EQ(overridden.aim->angles, combat::clamp_turn_towards_x87(from, aim, 7).angles);

    // A straight spine: a client past the records, or a prone move flag.
    const world::SpineAim zero{};
    EXPECT_EQ(hit_aim_target_cod4(record, view_inputs(40.0f, 0.0f), 64).angles, zero.angles);
    HitPoseInputsCod4 prone = view_inputs(40.0f, 0.0f);
    prone.flags = 0x100;
    EXPECT_EQ(hit_aim_target_cod4(record, prone, 3).angles, zero.angles);
}

}  // namespace
}  // namespace brov::game::cod4
