/*
 * Checks how a motion passes from phase to phase, how the views read a mover map without changing
 * it, and what an origin or angles write does to a record. The step tests start from
 * `accelerating`, whose first phase runs from 1000 to 1200 ms; the two durations passed in decide
 * which phase a step at 1200 lands in. The sync tests start from `resting_record`, where the
 * missing pending id, not the trajectory type, is what counts as being at rest.
 */
#include "game/mover/mover_motion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brov::game::mover {
namespace {

using net::TrajectoryType;

// The `NormalizeFn` handed to the step. A zero vector comes back unchanged, because dividing by
// its length would give NaN components.
math::Vec3 unit(const math::Vec3& v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return len == 0.0f ? v : math::Vec3{v[0] / len, v[1] / len, v[2] / len};
}

// The three points lie on the x axis, so a glide covers 90 - 10 = 80 units and a deceleration the
// last 10. The arguments are in seconds while the trajectory's time and duration are in
// milliseconds; a zero argument leaves that phase out.
MoverMotion accelerating(float glide, float decelerate) {
    MoverMotion m;
    m.a = {10, 0, 0};
    m.b = {90, 0, 0};
    m.c = {100, 0, 0};
    m.speed = 50.0f;
    m.glide_time = glide;
    m.decelerate_time = decelerate;
    m.pending = 77;
    m.completion_token = 5;
    m.active = 1;
    m.trajectory.trType = TrajectoryType::Accelerate;
    m.trajectory.trTime = 1000;
    m.trajectory.trDuration = 200;
    return m;
}

TEST(MoverMotion, APhaseEndsExactlyAtItsEnd) {
    MoverMotion m = accelerating(1.0f, 0.0f);
    // The phase ends at 1000 + 200 = 1200 inclusive, so 1199 must leave the motion as it is and
    // 1200 must switch it.
    EXPECT_EQ(step_mover_motion(m, 1199, unit), std::nullopt);
    EXPECT_EQ(m.trajectory.trType, TrajectoryType::Accelerate);
    EXPECT_EQ(step_mover_motion(m, 1200, unit), std::nullopt);
    EXPECT_EQ(m.trajectory.trType, TrajectoryType::LinearStop);
    EXPECT_EQ(m.trajectory.trTime, 1200);
    EXPECT_EQ(m.trajectory.trDuration, 1000);
    EXPECT_EQ(m.trajectory.trBase, (std::array<float, 3>{10, 0, 0}));
    // 80 units in one second: the delta of a glide is a velocity per second, not the distance.
    EXPECT_EQ(m.trajectory.trDelta[0], 80.0f);
}

// With both later durations zero, a single step goes from the accelerate phase straight to rest at
// `c`. The duration of the finished phase (200) stays in the trajectory, and the cleared pending
// id is what lets the second step, long after the end, hand back nothing.
TEST(MoverMotion, AMoveWithoutLaterPhasesEndsAtItsDestination) {
    MoverMotion m = accelerating(0.0f, 0.0f);
    const auto ended = step_mover_motion(m, 1200, unit);
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, (std::pair<std::uint64_t, std::uint64_t>{77, 5}));
    EXPECT_EQ(m.trajectory.trType, TrajectoryType::Stationary);
    EXPECT_EQ(m.trajectory.trBase, (std::array<float, 3>{100, 0, 0}));
    EXPECT_EQ(m.trajectory.trDuration, 200);
    EXPECT_FALSE(m.pending);
    EXPECT_EQ(step_mover_motion(m, 5000, unit), std::nullopt);
}

// 0.0125 s is 12.5 ms and becomes 12. The velocity is then derived from the shortened duration, 80
// * 1000 / 12 or about 6666.7 units per second, so that the glide still covers its 80 units in 12
// ms.
TEST(MoverMotion, TheGlideDurationIsTruncated) {
    for (const std::uint8_t single : {0, 1}) {
        MoverMotion m = accelerating(0.0125f, 0.0f);
        m.single_precision = single;
        (void)step_mover_motion(m, 1200, unit);
        EXPECT_EQ(m.trajectory.trDuration, 12);
        const double v = 1000.0 / 12.0;
        // In single precision the factor 1000 / 12 is rounded to float before it is multiplied; in
        // double the result is rounded once, at the end.
        const double expected = single ? static_cast<float>(v) : v;
        EXPECT_EQ(m.trajectory.trDelta[0], static_cast<float>(80.0 * expected));
    }
}

TEST(MoverMotion, DecelerationFromItsDestinationHasNoDelta) {
    for (const std::uint8_t single : {0, 1}) {
        MoverMotion m = accelerating(0.0f, 0.5f);
        m.single_precision = single;
        // With the glide's end on the destination there is no direction to scale by the speed. The
        // phase still runs its 500 ms, with a zero delta rather than NaN.
        m.b = m.c;
        (void)step_mover_motion(m, 1200, unit);
        EXPECT_EQ(m.trajectory.trType, TrajectoryType::Decelerate);
        EXPECT_EQ(m.trajectory.trDuration, 500);
        EXPECT_EQ(m.trajectory.trDelta, (std::array<float, 3>{0, 0, 0}));
    }
    // With distance left, the delta is the unit direction from `b` to `c` times `speed`: (1, 0, 0)
    // * 50. The length of the remaining path does not enter into it.
    MoverMotion m = accelerating(0.0f, 0.5f);
    (void)step_mover_motion(m, 1200, unit);
    EXPECT_EQ(m.trajectory.trDelta, (std::array<float, 3>{50, 0, 0}));
    EXPECT_EQ(m.trajectory.trBase, (std::array<float, 3>{90, 0, 0}));
}

TEST(MoverMotion, GravityEndsWhereItsTrajectoryIs) {
    MoverMotion m = accelerating(0.0f, 0.0f);
    m.trajectory.trType = TrajectoryType::Gravity;
    m.trajectory.trBase = {0, 0, 100};
    m.trajectory.trDelta = {10, 0, 0};
    // Evaluated before the step, since the step overwrites the trajectory it is computed from.
    const math::Vec3 expected = net::evaluate_trajectory_f64(m.trajectory, 1200);
    ASSERT_TRUE(step_mover_motion(m, 1200, unit));
    EXPECT_EQ(m.trajectory.trBase, (std::array<float, 3>{expected[0], expected[1], expected[2]}));
    // The destination's x is 100, so a step that ended a gravity motion at `c` like the other
    // types would fail here.
    EXPECT_NE(m.trajectory.trBase[0], 100.0f);
}

TEST(MoverMotion, ViewsLeaveTheRecordAsItIs) {
    MoverMap movers;
    const entity::EntityHandle h{80, 3};
    MoverRecord record;
    record.pos = accelerating(1.0f, 0.0f);
    record.apos.active = 0;
    movers[h.packed()] = record;
    // At 1500 the accelerate phase is over, so the view has to show the glide. Asking twice shows
    // that the first call left no step behind in the stored record.
    const auto first = mover_trajectories_at(movers, h, 1500, unit);
    const auto second = mover_trajectories_at(movers, h, 1500, unit);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first.trType, TrajectoryType::LinearStop);
    EXPECT_EQ(first->first.trTime, second->first.trTime);
    EXPECT_EQ(first->first.trDelta, second->first.trDelta);
    const MoverMotion& kept = movers.at(h.packed()).pos;
    EXPECT_EQ(kept.trajectory.trType, TrajectoryType::Accelerate);
    EXPECT_EQ(kept.trajectory.trTime, 1000);
    EXPECT_EQ(kept.pending, record.pos.pending);

    // The inactive rotation motion gives no angles at all, rather than zero angles.
    const auto placed = mover_trajectory_at(movers, h, 1000);
    ASSERT_TRUE(placed);
    EXPECT_TRUE(placed->position);
    EXPECT_FALSE(placed->angles);
    EXPECT_EQ(mover_state_for_entity(movers, h), &movers.at(h.packed()));

    const entity::EntityHandle other{81, 0};
    EXPECT_EQ(mover_trajectories_at(movers, other, 1500, unit), std::nullopt);
    EXPECT_EQ(mover_trajectory_at(movers, other, 1500), std::nullopt);
    EXPECT_EQ(mover_state_for_entity(movers, other), nullptr);
}

}  // namespace
}  // namespace brov::game::mover

namespace brov::game::mover {
namespace {

// The trajectory is a linear one with a non-zero delta, which would go on drifting if it were
// evaluated later. That makes it visible whether a write really stops it.
MoverRecord resting_record() {
    MoverRecord r;
    r.pos.active = 1;
    r.pos.trajectory.trType = net::TrajectoryType::Linear;
    r.pos.trajectory.trTime = 1000;
    r.pos.trajectory.trDuration = 500;
    r.pos.trajectory.trBase = {1, 2, 3};
    r.pos.trajectory.trDelta = {10, 0, 0};
    r.pos.single_precision = 1;
    return r;
}

TEST(MoverSync, AnOriginWriteRestsAMoverAtRestForGood) {
    const entity::EntityHandle h{70, 3};
    MoverMap movers;
    MoverRecord r = resting_record();
    r.saved_pose = MoverRecord::Pose{{1, 2, 3}, {0, 90, 0}};
    movers[h.packed()] = r;
    mover_sync_origin(movers, h, {50, 60, 70});
    const MoverRecord& got = movers[h.packed()];
    EXPECT_EQ(got.pos.trajectory.trType, net::TrajectoryType::Stationary);
    EXPECT_EQ(got.pos.trajectory.trTime, 0);
    EXPECT_EQ(got.pos.trajectory.trDuration, 0);
    EXPECT_EQ(got.pos.trajectory.trBase, (std::array<float, 3>{50, 60, 70}));
    EXPECT_EQ(got.pos.trajectory.trDelta, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(got.pos.single_precision, 1);
    EXPECT_EQ(got.saved_pose->origin, (math::Vec3{50, 60, 70}));
    EXPECT_EQ(got.saved_pose->angles, (math::Vec3{0, 90, 0}));
    // A time far past the write: a delta or start time left over from the linear trajectory would
    // show up as a different position.
    const std::optional<MoverPlacement> at = mover_trajectory_at(movers, h, 99999);
    ASSERT_TRUE(at && at->position);
    EXPECT_EQ(*at->position, (math::Vec3{50, 60, 70}));
}

TEST(MoverSync, ARunningMoveAndAMissingMotionAreLeftAlone) {
    const entity::EntityHandle h{70, 3};
    MoverMap movers;
    MoverRecord moving = resting_record();
    // A pending id is all that separates this record from a resting one.
    moving.pos.pending = 7;
    movers[h.packed()] = moving;
    mover_sync_origin(movers, h, {50, 60, 70});
    EXPECT_EQ(movers[h.packed()].pos.trajectory.trBase, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(movers[h.packed()].pos.trajectory.trType, net::TrajectoryType::Linear);

    // Angles without a rotation motion change nothing, the position motion
    // included.
    MoverRecord no_rotation = resting_record();
    // The saved pose is present so that a write which skipped the motion but still touched the
    // pose would be noticed.
    no_rotation.saved_pose = MoverRecord::Pose{};
    movers[h.packed()] = no_rotation;
    mover_sync_angles(movers, h, {0, 45, 0});
    EXPECT_EQ(movers[h.packed()].apos.trajectory.trBase, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(movers[h.packed()].saved_pose->angles, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(movers[h.packed()].pos.trajectory.trBase, (std::array<float, 3>{1, 2, 3}));

    // Another generation of the number has no record.
    mover_sync_origin(movers, entity::EntityHandle{70, 4}, {9, 9, 9});
    // The handle's generation is part of the map key, so {70, 4} must neither reach the record of
    // {70, 3} nor, as the size shows, insert one of its own.
    EXPECT_EQ(movers[h.packed()].pos.trajectory.trBase, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(movers.size(), 1u);
}

}  // namespace
}  // namespace brov::game::mover
