#include "game/mover/mover_motion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brov::game::mover {
namespace {

using net::TrajectoryType;

math::Vec3 unit(const math::Vec3& v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return len == 0.0f ? v : math::Vec3{v[0] / len, v[1] / len, v[2] / len};
}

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
    EXPECT_EQ(step_mover_motion(m, 1199, unit), std::nullopt);
    EXPECT_EQ(m.trajectory.trType, TrajectoryType::Accelerate);
    EXPECT_EQ(step_mover_motion(m, 1200, unit), std::nullopt);
    EXPECT_EQ(m.trajectory.trType, TrajectoryType::LinearStop);
    EXPECT_EQ(m.trajectory.trTime, 1200);
    EXPECT_EQ(m.trajectory.trDuration, 1000);
    EXPECT_EQ(m.trajectory.trBase, (std::array<float, 3>{10, 0, 0}));
    EXPECT_EQ(m.trajectory.trDelta[0], 80.0f);
}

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

TEST(MoverMotion, TheGlideDurationIsTruncated) {
    for (const std::uint8_t single : {0, 1}) {
        MoverMotion m = accelerating(0.0125f, 0.0f);
        m.single_precision = single;
        (void)step_mover_motion(m, 1200, unit);
        EXPECT_EQ(m.trajectory.trDuration, 12);
        const double v = 1000.0 / 12.0;
        const double expected = single ? static_cast<float>(v) : v;
        EXPECT_EQ(m.trajectory.trDelta[0], static_cast<float>(80.0 * expected));
    }
}

TEST(MoverMotion, DecelerationFromItsDestinationHasNoDelta) {
    for (const std::uint8_t single : {0, 1}) {
        MoverMotion m = accelerating(0.0f, 0.5f);
        m.single_precision = single;
        m.b = m.c;
        (void)step_mover_motion(m, 1200, unit);
        EXPECT_EQ(m.trajectory.trType, TrajectoryType::Decelerate);
        EXPECT_EQ(m.trajectory.trDuration, 500);
        EXPECT_EQ(m.trajectory.trDelta, (std::array<float, 3>{0, 0, 0}));
    }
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
    const math::Vec3 expected = net::evaluate_trajectory_f64(m.trajectory, 1200);
    ASSERT_TRUE(step_mover_motion(m, 1200, unit));
    EXPECT_EQ(m.trajectory.trBase, (std::array<float, 3>{expected[0], expected[1], expected[2]}));
    EXPECT_NE(m.trajectory.trBase[0], 100.0f);
}

TEST(MoverMotion, ViewsLeaveTheRecordAsItIs) {
    MoverMap movers;
    const entity::EntityHandle h{80, 3};
    MoverRecord record;
    record.pos = accelerating(1.0f, 0.0f);
    record.apos.active = 0;
    movers[h.packed()] = record;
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
