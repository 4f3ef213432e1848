/*
 * Checks the drive controller on its own: a test builds a state, makes one or more calls and
 * compares the returned accelerations or the values kept in the state. Nothing integrates the
 * forces, so speed and yaw rate stay as set however often the controller runs. Turn rate, body
 * lean and wheelbase do carry over, and some tests rely on that, while others build a new state
 * for each case. Expected values are mostly a speed gap divided by PASS_SECONDS, or the limit that
 * cuts it.
 */
#include "game/vehicle/drive.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/vehicle/physics_testing.h"
#include "game/vehicle/turret_pose.h"

namespace brov::game::vehicle {
namespace {

using math::Vec3;

// A state moving straight ahead (+x) at forward speed `vf`.
PhysicsState moving(float vf) {
    // Both velocities must agree: the linear part reads local_velocity, the jeep's yaw part reads
    // velocity. With x as the forward axis the same vector serves for both.
    PhysicsState ps = testing::parked({0, 0, 0});
    ps.published.velocity = {vf, 0, 0};
    ps.published.local_velocity = {vf, 0, 0};
    return ps;
}

TEST(DriveForces, FullForwardGainsAccelPerPassUpToFourFifthsOfTopSpeed) {
    // A close_speed of 0 means no scaling, so the expected top uses a factor of 1 for it; 0.5
    // halves the top.
    for (const float close : {0.0f, 0.5f}) {
        SCOPED_TRACE(close);
        const VehicleInfo def = testing::tank_def();
        DriveCommand cmd = testing::driving(1000, 127);
        cmd.close_speed = close;
        const float top = 0.8f * def.max_speed * (close != 0.0f ? close : 1.0f);
        // Well below the cap the whole accel is applied.
        PhysicsState slow = moving(10);
        EXPECT_FLOAT_EQ(vehicle_drive_forces(slow, def, cmd, 127, 0, 0).linear[0], def.accel);
        // Near the cap only the rest: target = top.
        PhysicsState near = moving(top - 2.0f);
        EXPECT_NEAR(vehicle_drive_forces(near, def, cmd, 127, 0, 0).linear[0], 2.0f / PASS_SECONDS, 0.5f);
        // Full reverse is capped at half of that.
        PhysicsState back = moving(-0.5f * top + 1.0f);
        EXPECT_NEAR(vehicle_drive_forces(back, def, cmd, -127, 0, 0).linear[0], -1.0f / PASS_SECONDS, 0.5f);
    }
}

TEST(DriveForces, CoastingJeepLosesTenPerPassOtherTypesTargetZero) {
    const DriveCommand cmd = testing::driving(1000);
    PhysicsState jeep = moving(300);
    EXPECT_NEAR(vehicle_drive_forces(jeep, testing::jeep_def(), cmd, 0, 0, 0).linear[0], -10.0f / PASS_SECONDS, 1e-3f);
    // From 4, taking off 10 would cross 0, so the target is 0 and the loss is 4, not 10.
    PhysicsState almost = moving(4);
    EXPECT_NEAR(vehicle_drive_forces(almost, testing::jeep_def(), cmd, 0, 0, 0).linear[0], -4.0f / PASS_SECONDS, 1e-3f);
    const VehicleInfo tank = testing::tank_def();
    // A tank aims at 0 at once. From 300 the gap is cut to accel; from 2 it fits under the limit
    // and is closed in one pass.
    PhysicsState t = moving(300);
    EXPECT_FLOAT_EQ(vehicle_drive_forces(t, tank, cmd, 0, 0, 0).linear[0], -tank.accel);
    PhysicsState t_slow = moving(2);
    EXPECT_NEAR(vehicle_drive_forces(t_slow, tank, cmd, 0, 0, 0).linear[0], -2.0f / PASS_SECONDS, 1e-3f);
}

TEST(DriveForces, JeepAtTopSpeedTurnsTowardThreeAtPointFourPerPass) {
    const VehicleInfo def = testing::jeep_def();
    const DriveCommand cmd = testing::driving(1000, 0, 127);
    // At top speed s is 0, which leaves the target 3 and the factor 0.1: 4 * 0.1 = 0.4 per pass.
    PhysicsState ps = moving(def.max_speed);
    vehicle_drive_forces(ps, def, cmd, 0, 127, 0);
    EXPECT_FLOAT_EQ(ps.published.turn_rate, 0.4f);
    // While the turn rate has the other sign, twice as fast.
    ps.published.turn_rate = -1.0f;
    vehicle_drive_forces(ps, def, cmd, 0, 127, 0);
    EXPECT_FLOAT_EQ(ps.published.turn_rate, -0.2f);
    for (int i = 0; i < 20; ++i) vehicle_drive_forces(ps, def, cmd, 0, 127, 0);
    EXPECT_FLOAT_EQ(ps.published.turn_rate, 3.0f);
}

TEST(DriveForces, JeepWithoutGroundUnderItsWheelsGetsNoYawAcceleration) {
    const VehicleInfo def = testing::jeep_def();
    const DriveCommand cmd = testing::driving(1000, 127, 127);
    PhysicsState grounded = moving(300);
    // A large turn rate is set beforehand so that the wanted yaw rate is more than 10 away.
    // Otherwise grip would be 1 and the ground would make no difference.
    grounded.published.turn_rate = 60.0f;
    EXPECT_NE(vehicle_drive_forces(grounded, def, cmd, 127, 127, 0).yaw, 0.0f);
    PhysicsState floating = moving(300);
    floating.published.turn_rate = 60.0f;
    // The last two entries are set on purpose: contact there must not count as ground under the
    // wheels.
    floating.published.wheel_surfaces = {0, 0, 0, 0, 1, 1};
    EXPECT_EQ(vehicle_drive_forces(floating, def, cmd, 127, 127, 0).yaw, 0.0f);
    // Within 10 of the wanted rate the grip is 1 again.
    PhysicsState close = moving(300);
    close.published.wheel_surfaces = {0, 0, 0, 0, 0, 0};
    // The turn rate is 0, so the wanted yaw rate is 0 and the gap is -5, within the band of 10.
    close.published.yaw_rate = 5.0f;
    EXPECT_FLOAT_EQ(vehicle_drive_forces(close, def, cmd, 127, 0, 0).yaw, -5.0f / PASS_SECONDS);
}

TEST(DriveForces, TankHoldingUpTurnsTowardTheViewWithoutTheAccelBound) {
    const VehicleInfo def = testing::tank_def();  // rot_rate 40, rot_accel 60
    DriveCommand cmd = testing::driving(1000, 0, 0, 127);
    // The view is 90 degrees away. Closing that in one pass would need far more than rot_rate, so
    // the wanted rate is held at 40. The state can be used again below because the controller does
    // not change yaw_rate.
    cmd.driver_view = {0, 90, 0};
    PhysicsState ps = testing::parked({0, 0, 0});
    // Wanted rate is held at rot_rate; the acceleration is not bounded.
    EXPECT_FLOAT_EQ(vehicle_drive_forces(ps, def, cmd, 0, 0, 127).yaw, 40.0f / PASS_SECONDS);
    // Without up, steering is bounded by rot_accel.
    EXPECT_FLOAT_EQ(vehicle_drive_forces(ps, def, cmd, 0, -127, 0).yaw, 60.0f);
    EXPECT_FLOAT_EQ(vehicle_drive_forces(ps, def, cmd, 0, 127, 0).yaw, -60.0f);
}

TEST(DriveForces, ARunningJoltDuringLockoutReplacesTheLimits) {
    const VehicleInfo def = testing::tank_def();
    const DriveCommand cmd = testing::driving(1000, 127);
    // Speed 10 is far below both the normal top and the jolt's 500, so only the acceleration limit
    // shows in the result.
    PhysicsState ps = moving(10);
    ps.jolt.strength = 1.0f;
    ps.jolt.speed_limit = 500.0f;
    ps.jolt.accel_limit = 30.0f;
    ps.input_lockout_until = 1100;
    EXPECT_FLOAT_EQ(vehicle_drive_forces(ps, def, cmd, 127, 0, 0).linear[0], 30.0f);
    // The lockout ends at its own time: 1000 is not later than level time 1000, so the normal
    // limit is back although the jolt still has strength.
    ps.input_lockout_until = 1000;
    EXPECT_FLOAT_EQ(vehicle_drive_forces(ps, def, cmd, 127, 0, 0).linear[0], def.accel);
}

TEST(DriveForces, ComputesTheWheelbaseOnce) {
    PhysicsState ps = moving(0);
    vehicle_drive_forces(ps, testing::jeep_def(), testing::driving(0), 0, 0, 0);
    EXPECT_FLOAT_EQ(ps.wheelbase, 100.0f);
    // Moving a wheel after the first call would change the distance if it were measured again.
    ps.model.wheels[0].position = {10, 30, 0};
    vehicle_drive_forces(ps, testing::jeep_def(), testing::driving(0), 0, 0, 0);
    EXPECT_FLOAT_EQ(ps.wheelbase, 100.0f);
}

TEST(DriveForces, NoSpringTensionKeepsTheBodyPitchFinite) {
    VehicleInfo def = testing::jeep_def();
    // Dividing by this tension would give 0 / 0 at a level body, and a NaN in body_pitch would
    // stay there for all later passes.
    def.accel_spring_tension = 0.0f;
    const DriveCommand cmd = testing::driving(0, 127);
    PhysicsState ps = moving(0);
    StepResult result;
    for (int i = 0; i < 200; ++i) {
        // Throttle flips every 25 passes, which drives the lean through 0 in both directions many
        // times.
        const int f = (i / 25) % 2 == 0 ? 127 : -127;
        vehicle_drive_forces(ps, def, cmd, f, 0, 0);
        // Runs after the drive step so that the byte checks follow the pitch just computed; the
        // controller itself does not write body_pitch_byte.
        vehicle_turret_step(ps, def, cmd, result);
        ASSERT_TRUE(std::isfinite(ps.published.body_pitch)) << i;
        ASSERT_GE(ps.body_pitch_byte, 0);
        ASSERT_LE(ps.body_pitch_byte, 255);
    }
    EXPECT_NE(ps.published.body_pitch, 0.0f);
}

TEST(DriveForces, JeepWithoutWheelTagsSteersWithFiniteValues) {
    const VehicleInfo def = testing::jeep_def();
    PhysicsState ps = moving(200);
    // Cleared tags put both wheels at the same point, so the wheelbase is 0. The moving jeep then
    // takes multiplier 3, the standing one 0, where a plain division would be 0 / 0.
    for (WheelTag& w : ps.model.wheels) w = {};
    const DriveForces moving_forces = vehicle_drive_forces(ps, def, testing::driving(0, 127, 127), 127, 127, 0);
    EXPECT_EQ(ps.wheelbase, 0.0f);
    EXPECT_TRUE(std::isfinite(moving_forces.yaw));
    EXPECT_NE(moving_forces.yaw, 0.0f);
    PhysicsState still = moving(0);
    for (WheelTag& w : still.model.wheels) w = {};
    EXPECT_TRUE(std::isfinite(vehicle_drive_forces(still, def, testing::driving(0), 0, 127, 0).yaw));
}

TEST(DriveForces, BodyLeansBackUnderFullThrottleAndRollsIntoATurn) {
    const VehicleInfo def = testing::jeep_def();
    PhysicsState ps = moving(0);
    // A yaw rate of 40 is where the roll target reaches its full value.
    ps.published.yaw_rate = 40.0f;
    // 40 passes let both springs settle. Speed stays 0, so the acceleration stays high and both
    // halves of the forward lean remain in the target.
    for (int i = 0; i < 40; ++i) vehicle_drive_forces(ps, def, testing::driving(0, 127), 127, 0, 0);
    // Full forward while gaining speed targets -accel_fwd_roll_degrees.
    EXPECT_NEAR(ps.published.body_pitch, -def.accel_fwd_roll_degrees, 0.5f);
    EXPECT_NEAR(ps.published.body_roll, def.accel_side_roll_degrees, 0.5f);
}

}  // namespace
}  // namespace brov::game::vehicle
