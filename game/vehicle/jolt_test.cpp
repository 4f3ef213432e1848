/*
 * Checks the jolt block's numbers and how wheels settle on a level floor, over a hole, on a ramp
 * and without wheel tags. The jolt cases share one table, while the settling tests build a small
 * room, park a vehicle in it and read `ps.published` afterwards. `settle_wheels` is called
 * directly, without the physics step, so a test that settles repeatedly has to move `prev_angles`
 * on by itself.
 */
#include "game/vehicle/jolt.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/vehicle/physics_testing.h"
#include "game/vehicle/vehicle_trace.h"

namespace brov::game::vehicle {
namespace {

using math::Vec3;
using testing::FLOOR_Z;

// Both lean limits are set to 40, so full strength passes the hold of 30 and half strength stays
// under it at 20.
TEST(JoltVehicle, LeanIsHeldToThirtyAndStrengthToZeroToOne) {
    VehicleInfo def = testing::jeep_def();
    def.max_body_pitch = 40.0f;
    def.max_body_roll = 40.0f;
    struct Case {
        Vec3 direction;
        float strength;
        float pitch, roll, start;
    };
    // In the last case the push (-3, 3, 0) gives f = -3 and l = -3. Normalising makes both
    // -0.7071, and half of 40 scales them to about -14.14. The length of the push therefore has no
    // effect.
    const Case cases[] = {
        {{1, 0, 0}, 1.0f, 30.0f, 0.0f, 2.0f},       // 40 is held at 30
        {{1, 0, 0}, 0.5f, 20.0f, 0.0f, 1.0f},
        {{1, 0, 0}, 3.0f, 30.0f, 0.0f, 2.0f},       // above 1 acts as 1
        {{1, 0, 0}, -1.0f, 0.0f, 0.0f, 0.0f},       // negative acts as 0
        {{1, 0, 0}, NAN, 0.0f, 0.0f, 0.0f},
        {{0, 0, 1}, 1.0f, 0.0f, 0.0f, 2.0f},        // straight up
        {{0, -10, 0}, 0.5f, 0.0f, 20.0f, 1.0f},     // a push toward the right
        {{-3, 3, 0}, 0.5f, -0.70710677f * 20.0f, -0.70710677f * 20.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        PhysicsState ps = testing::parked({0, 0, 0});
        // With a speed factor of 0.5 this gives the speed limit of 50 expected below, whatever the
        // strength.
        ps.speed = 100.0f;
        jolt_vehicle(ps, def, c.direction, c.strength, 0.5f, 700.0f, 1234);
        EXPECT_NEAR(ps.jolt.pitch, c.pitch, 1e-4f);
        EXPECT_NEAR(ps.jolt.roll, c.roll, 1e-4f);
        EXPECT_EQ(ps.jolt.start_strength, c.start);
        EXPECT_EQ(ps.jolt.strength, c.start);
        EXPECT_EQ(ps.jolt.phase, 0.0f);
        EXPECT_EQ(ps.jolt.speed_limit, 50.0f);
        EXPECT_EQ(ps.jolt.accel_limit, 700.0f);
        EXPECT_EQ(ps.jolt_start_time, 1234);
    }
}

TEST(SettleWheels, FlatFloorLevelsTheHullAndSetsTheHeight) {
    const auto w = testing::room();
    const WorldView view = testing::view_of(w.get());
    // The hull starts well above the floor, so the height checked below must come from the fitted
    // plane.
    PhysicsState ps = testing::parked({0, 0, 40});
    settle_wheels(ps, 1, 8.0f, view, false);
    const KinematicBlock& k = ps.published;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(k.wheel_heights[i], FLOOR_Z, 0.2f) << i;
        EXPECT_EQ(k.wheel_surfaces[i], 1.0f) << i;
    }
    EXPECT_NEAR(k.origin[2], FLOOR_Z, 0.2f);
    EXPECT_EQ(k.angles[0], 0.0f);
    EXPECT_EQ(k.angles[2], 0.0f);
    // A vehicle thought every frame keeps its height.
    PhysicsState every = testing::parked({0, 0, 40});
    // Height is the one thing skipped here: the wheels are still traced and their heights written.
    settle_wheels(every, 1, 8.0f, view, true);
    EXPECT_EQ(every.published.origin[2], 40.0f);
    EXPECT_NEAR(every.published.wheel_heights[0], FLOOR_Z, 0.2f);
}

TEST(SettleWheels, AWheelOverAHoleReportsNothingTwoFiftySixBelow) {
    const auto w = testing::room();
    const WorldView view = testing::view_of(w.get());
    // Near the east wall the front wheels stand beyond the room: no ground.
    PhysicsState ps = testing::parked({240, 0, FLOOR_Z});
    // The front wheels land at x = 300 while the other wheels keep their places inside the room.
    ps.model.wheels[0].position = {60, 30, 0};
    ps.model.wheels[1].position = {60, -30, 0};
    settle_wheels(ps, 2, 8.0f, view, true);
    EXPECT_EQ(ps.published.wheel_surfaces[0], 0.0f);
    EXPECT_EQ(ps.published.wheel_surfaces[1], 0.0f);
    // A miss writes the trace's lower end exactly, so no tolerance is needed.
    EXPECT_EQ(ps.published.wheel_heights[0], FLOOR_Z - 256.0f);
    EXPECT_EQ(ps.published.wheel_surfaces[2], 1.0f);
}

TEST(SettleWheels, EasesThirtyPercentPerSettlingAndHoldsAtSixty) {
    const auto slope = testing::room({testing::ramp_brush(-200, 0.9f)});
    const WorldView view = testing::view_of(slope.get());
    PhysicsState ps = testing::parked({0, 0, 80});
    settle_wheels(ps, 1, 0.0f, view, true);
    // The ramp rises toward +x: nose up, a negative pitch.
    const float plane_pitch = -std::acos(0.9f) * 57.29578f;
    std::vector<float> pitches;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            // Stands in for the start of a physics step. Without it each settling would ease from
            // the same old angle and the pitch would stay at 30 %.
            ps.published.prev_angles = ps.published.angles;
            settle_wheels(ps, 1, 0.0f, view, true);
        }
        pitches.push_back(ps.published.angles[0]);
    }
    EXPECT_NEAR(pitches[0], 0.3f * plane_pitch, 0.02f);
    // After n settlings the share covered is 1 - 0.7^n: 0.3, then 0.51, then 0.657. The tolerances
    // leave room for rounding to the angle grid.
    EXPECT_NEAR(pitches[1], 0.51f * plane_pitch, 0.03f);
    EXPECT_NEAR(pitches[2], 0.657f * plane_pitch, 0.03f);
    // The divisor is 360 / 65536, one step of the 16-bit angle grid, so a whole quotient shows
    // that the pitch lies on the grid.
    EXPECT_EQ(std::fmod(pitches[2] / 0.0054931640625f, 1.0f), 0.0f);
    // The rates follow the change of the angles.
    EXPECT_NEAR(ps.published.pitch_rate, 20.0f * (pitches[2] - pitches[1]), 1e-3f);

    // A hull eased to 70 over a level floor is held at 60.
    const auto flat = testing::room();
    PhysicsState steep = testing::parked({0, 0, 40});
    // Easing from 100 toward 0 gives 100 - 30 = 70, which is past the hold.
    steep.published.prev_angles[0] = 100.0f;
    settle_wheels(steep, 1, 0.0f, testing::view_of(flat.get()), true);
    EXPECT_EQ(steep.published.angles[0], 60.0f);
}

TEST(SettleWheels, AJeepWithoutWheelTagsKeepsAFiniteOrigin) {
    const auto w = testing::room();
    const WorldView view = testing::view_of(w.get());
    PhysicsState ps = testing::parked({0, 0, 40});
    // Without tags all wheels fall on the origin and hit the same ground point. No plane can be
    // fitted, so the height must stay at 40.
    for (WheelTag& t : ps.model.wheels) t = {};
    settle_wheels(ps, 1, 8.0f, view, false);
    EXPECT_EQ(ps.published.origin[2], 40.0f);
    EXPECT_TRUE(std::isfinite(ps.published.angles[0]));
    EXPECT_TRUE(std::isfinite(ps.published.angles[2]));
}

}  // namespace
}  // namespace brov::game::vehicle
