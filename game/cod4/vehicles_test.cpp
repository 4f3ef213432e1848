/*
 * Checks the turret step and the helicopter goal step through their public functions alone. The
 * turret tests call the step repeatedly on one record, because the stop notice and the rotation
 * state only show over several frames. The helicopter tests replace the flight code with small
 * lambdas that record the requested point or count calls, and watch the random generator to see
 * whether a draw took place.
 */
#include "game/cod4/vehicles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/cod4/missiles.h"
#include "game/cod4/view_geometry.h"

namespace brov::game::cod4 {
namespace {

using Names = std::vector<std::string>;

// The left and right spans differ on purpose: a mix-up of sides or signs in the yaw clamp would
// stop at 60 instead of 20.
VehicleTurretCod4 turret(float rate) {
    VehicleTurretCod4 t;
    t.turretRotRate = rate;
    t.turretHorizSpanLeft = 20.0f;
    t.turretHorizSpanRight = 60.0f;
    t.turretVertSpanUp = 30.0f;
    t.turretVertSpanDown = 30.0f;
    return t;
}

// The point lies at height 0, level with the pivot the tests use, so only the yaw has any way to
// go.
math::Vec3 at_yaw(float deg) {
    const double r = deg * 0.017453292519943295;
    return {static_cast<float>(1000.0 * std::cos(r)), static_cast<float>(1000.0 * std::sin(r)), 0.0f};
}

// Both distances are 0, below the one-degree limit, and a turret that was still never passes
// through the stopping states, so no stop notice comes first.
TEST(VehicleTurretAimStepCod4, OnTargetGivesOneNameAndNoStateChange) {
    VehicleTurretCod4 t = turret(90.0f);
    const Names names = vehicle_turret_aim_step_cod4(t, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {500.0f, 0.0f, 0.0f});
    EXPECT_EQ(names, Names{"turret_on_target"});
    EXPECT_EQ(t.rotation, TURRET_STILL);
    EXPECT_EQ(t.pitch, 0.0f);
    EXPECT_EQ(t.yaw, 0.0f);
}

TEST(VehicleTurretAimStepCod4, RateNinetyStepsFourAndAHalfAndSnaps) {
    VehicleTurretCod4 t = turret(90.0f);
    const math::Vec3 target = at_yaw(-17.0f);  // to the right, inside the span
    std::vector<float> yaws;
    std::vector<Names> names;
    for (int i = 0; i < 8; ++i) {
        names.push_back(vehicle_turret_aim_step_cod4(t, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, target));
        yaws.push_back(t.yaw);
    }
    float prev = 0.0f;
    for (float y : yaws) {
        // Rate 90 times 0.05 gives 4.5 degrees a call; the small margin allows for float rounding.
        EXPECT_LE(std::fabs(y - prev), 4.5f + 1e-4f);
        prev = y;
    }
    EXPECT_FLOAT_EQ(yaws[0], -4.5f);
    EXPECT_FLOAT_EQ(yaws[2], -13.5f);
    // 3.5 degrees left: the fourth step snaps onto the desired yaw and stays.
    EXPECT_NEAR(yaws[3], -17.0f, 1e-3f);
    for (std::size_t i = 4; i < yaws.size(); ++i) EXPECT_EQ(yaws[i], yaws[3]) << i;
    EXPECT_EQ(names[0], Names{"turret_not_on_target"});
    // The distance is measured before the step, so the snap still reports
    // the distance it covered; the one after is on target, and the next
    // reports the stop.
    EXPECT_EQ(names[3], Names{"turret_not_on_target"});
    // Call 3 had 3.5 degrees to go and still counted as rotating. Call 4 has none left and only
    // marks the stop, which call 5 then notifies.
    EXPECT_EQ(names[4], Names{"turret_on_target"});
    EXPECT_EQ(names[5], (Names{"turret_rotate_stopped", "turret_on_target"}));
    EXPECT_EQ(names[6], Names{"turret_on_target"});
}

TEST(VehicleTurretAimStepCod4, BeyondTheSpanStopsAndReportsOnce) {
    VehicleTurretCod4 t = turret(90.0f);
    const math::Vec3 target = at_yaw(45.0f);  // left span is 20
    std::vector<Names> log;
    for (int i = 0; i < 10; ++i) {
        log.push_back(vehicle_turret_aim_step_cod4(t, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, target));
    }
    // Exact equality holds because the clamp returns the span value itself, not a computed angle.
    EXPECT_EQ(t.yaw, 20.0f);
    // Rotating for the steps up to the span (4.5, 9, 13.5, 18), then cut at 20.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(log[i], Names{"turret_not_on_target"}) << i;
    // The step from 18 reaches 22.5 and is cut, so this call marks the stop. The names do not show
    // that yet, since the target is still 27 degrees away.
    EXPECT_EQ(log[4], Names{"turret_not_on_target"});
    EXPECT_EQ(log[5], (Names{"turret_rotate_stopped", "turret_not_on_target"}));
    // From 20 the target stays 25 degrees off, so the turret never reports being on target
    // although it has come to rest.
    for (int i = 6; i < 10; ++i) EXPECT_EQ(log[i], Names{"turret_not_on_target"}) << i;
    EXPECT_EQ(t.rotation, TURRET_STILL);
}

TEST(VehicleTurretAimStepCod4, StateWalksTwoOneZero) {
    VehicleTurretCod4 t = turret(90.0f);
    const math::Vec3 target = at_yaw(45.0f);
    std::vector<std::uint8_t> states;
    for (int i = 0; i < 7; ++i) {
        vehicle_turret_aim_step_cod4(t, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, target);
        states.push_back(t.rotation);
    }
    // Four free steps, the cut one at the span, the notice that returns to still, and one more
    // call to show that still lasts.
    EXPECT_EQ(states, (std::vector<std::uint8_t>{2, 2, 2, 2, 1, 0, 0}));
}

TEST(VehicleTurretAimStepCod4, TurnedBaseAndOutsideValues) {
    // With the frame turned by the target's yaw the turret is already on it.
    VehicleTurretCod4 t = turret(90.0f);
    EXPECT_EQ(vehicle_turret_aim_step_cod4(t, {0.0f, 0.0f, 0.0f}, {0.0f, 30.0f, 0.0f}, at_yaw(30.0f)),
              Names{"turret_on_target"});
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // No result is compared here: the point is that each call comes back. The yaw of 1e30 is the
    // case that needs the whole-turn reduction and the capped loops in the step.
    for (float bad : {nan, inf, -inf, 1e30f}) {
        VehicleTurretCod4 b = turret(bad);
        b.turretHorizSpanLeft = bad;
        b.yaw = bad;
        (void)vehicle_turret_aim_step_cod4(b, {bad, 0.0f, 0.0f}, {bad, bad, bad}, {bad, 1.0f, 2.0f});
    }
}

// Without a goal the helicopter only levels out: its yaw stays where it
// points, whatever goal yaw was set.
TEST(HelicopterGoalStepCod4, NoGoalLevelsOutKeepingItsYaw) {
    HelicopterCod4 h;
    h.goal_yaw = 270.0f;
    h.angles = {10.0f, 20.0f, 30.0f};
    math::LaggedState rng = math::seed_crt_random(1);
    int flights = 0;
    // Counts flights, since without a goal the callback must not be called at all.
    const auto fly = [&](HelicopterCod4&, const math::Vec3&) {
        ++flights;
        return Names{"goal"};
    };
    EXPECT_TRUE(helicopter_goal_step_cod4(h, rng, fly).empty());
    EXPECT_EQ(h.angles, (math::Vec3{0.0f, 20.0f, 0.0f}));
    EXPECT_EQ(flights, 0);
}

TEST(HelicopterGoalStepCod4, FliesToGoalPlusHoverOffset) {
    HelicopterCod4 h;
    h.has_goal = true;
    h.goal = {100.0f, 200.0f, 300.0f};
    h.hover = true;
    h.hover_offset = {1.0f, 2.0f, 3.0f};
    h.hover_radius = 0.0f;
    // The origin sits exactly on the hover point, distance 0. With radius 0 the test becomes 0 >
    // 0, which is false, so even a perfect arrival leaves the offset alone.
    h.origin = {101.0f, 202.0f, 303.0f};
    math::LaggedState rng = math::seed_crt_random(1);
    math::Vec3 asked{};
    const auto fly = [&](HelicopterCod4&, const math::Vec3& p) {
        asked = p;
        return Names{"near_goal"};
    };
    EXPECT_EQ(helicopter_goal_step_cod4(h, rng, fly), Names{"near_goal"});
    EXPECT_EQ(asked, (math::Vec3{101.0f, 202.0f, 303.0f}));
    // A hover radius of 0 never draws.
    EXPECT_EQ(rng.count, math::seed_crt_random(1).count);
    EXPECT_EQ(h.hover_offset, (math::Vec3{1.0f, 2.0f, 3.0f}));
}

TEST(HelicopterGoalStepCod4, NearTheHoverPointDrawsXYZ) {
    HelicopterCod4 h;
    h.has_goal = true;
    h.goal = {0.0f, 0.0f, 0.0f};
    h.hover = true;
    h.hover_offset = {8.0f, -4.0f, 2.0f};
    h.hover_radius = 100.0f;
    // The hover point is (8, -4, 2), so the squared distance is 4 + 1 + 0 = 5, well under the
    // limit of 625.
    h.origin = {10.0f, -5.0f, 2.0f};  // within 25 of the hover point
    math::LaggedState rng = math::seed_crt_random(11);
    // Copied before the step, so that replaying it yields the same three numbers in the same x, y,
    // z order.
    math::LaggedState copy = rng;
    const auto fly = [](HelicopterCod4&, const math::Vec3&) { return Names{}; };
    helicopter_goal_step_cod4(h, rng, fly);
    const float old[3] = {8.0f, -4.0f, 2.0f};
    for (int i = 0; i < 3; ++i) {
        const double r = math::random_next_lagged(copy);
        EXPECT_EQ(h.hover_offset[i], -0.5f * old[i] + static_cast<float>(-100.0 + 200.0 * r * 0x1p-31)) << i;
        // Adding back half the old offset isolates the random part, which must lie from -100 up to
        // but not including 100.
        EXPECT_GE(h.hover_offset[i] + 0.5f * old[i], -100.0f);
        EXPECT_LT(h.hover_offset[i] + 0.5f * old[i], 100.0f);
    }
    EXPECT_EQ(rng.count, copy.count);
}

TEST(HelicopterGoalStepCod4, GoalWithoutHoverFliesToTheGoal) {
    HelicopterCod4 h;
    h.has_goal = true;
    h.goal = {5.0f, 6.0f, 7.0f};
    h.hover_offset = {100.0f, 100.0f, 100.0f};
    math::LaggedState rng = math::seed_crt_random(1);
    math::Vec3 asked{};
    const auto fly = [&](HelicopterCod4& self, const math::Vec3& p) {
        asked = p;
        // Hovering switched on during the flight takes effect only at the next call: the flag was
        // read before the flight, so the offset of 100 is neither added nor redrawn here.
        self.hover = true;
        return Names{"goal", "goal_yaw"};
    };
    EXPECT_EQ(helicopter_goal_step_cod4(h, rng, fly), (Names{"goal", "goal_yaw"}));
    EXPECT_EQ(asked, h.goal);
}

}  // namespace
}  // namespace brov::game::cod4
