/*
 * Exercises the vehicle step in a small brush room, from sleeping and waking through steering,
 * coasting and collisions to hostile input values. Each test builds one or more Drive fixtures,
 * advances them 50 ms at a time and then reads the state left in ps and the returned StepResult.
 * State carries over between steps of a Drive, so the order of its calls matters. Step counts,
 * speeds and start positions belong together, because the floor ends 256 units from the room's
 * center. Drive::run leaves the contact probes off unless asked, while a command from the testing
 * helpers has them on.
 */
#include "game/vehicle/physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/vehicle/physics_testing.h"
#include "game/vehicle/turret_pose.h"
#include "game/vehicle/vehicle_trace.h"

namespace brov::game::vehicle {
namespace {

using math::Vec3;
using testing::FLOOR_Z;

// Well above 0, so that START - 5000 in the artillery test is still a positive time.
constexpr std::int32_t START = 100000;

// Tells whether an angle is a whole number of 360/65536 degree units within (-180, 180]. For
// example, 90 degrees is exactly 16384 units. The float constant is exact, so a heading on the
// grid divides without rounding error. NaN fails, since it compares unequal to itself.
bool on_grid(float angle) {
    const float units = angle / 0.0054931640625f;
    return std::floor(units) == units && angle > -180.0f && angle <= 180.0f;
}

// Drives a vehicle for `steps` thinks with one command shape.
struct Drive {
    VehicleInfo def;
    PhysicsState ps;
    std::unique_ptr<world::CollisionWorld> world;
    std::vector<VehicleMotion> motions;
    std::vector<VehicleBody> bodies;
    std::int32_t now = START;

    explicit Drive(VehicleInfo d, std::vector<tools::RoomBrush> extra = {}, Vec3 origin = {0, 0, FLOOR_Z})
        : def(std::move(d)), ps(testing::parked(origin)), world(testing::room(std::move(extra))) {}

    // The view holds spans into this Drive's vectors and a bare pointer to its world, so it must
    // not outlive the Drive, and resizing either vector can leave an earlier view dangling.
    WorldView view() const {
        WorldView v = testing::view_of(world.get());
        v.motions = motions;
        v.bodies = bodies;
        return v;
    }
    // The clock moves before the step and overwrites the command's level_time, so the time given
    // to driving() or unmanned() has no effect here; the first step runs at START + 50. A view
    // passed as `counted` replaces the fresh one, which lets its trace_count add up over several
    // steps.
    StepResult step(DriveCommand cmd, WorldView* counted = nullptr) {
        now += 50;
        cmd.level_time = now;
        StepResult r;
        WorldView v = view();
        vehicle_physics_step(r, ps, def, counted != nullptr ? *counted : v, cmd);
        return r;
    }
    // Holds the same input for every step and returns only the last result, so a collision in an
    // earlier step is not seen by the caller. With collmap 0 the vehicle meets obstacles through
    // the slide move alone.
    StepResult run(int steps, std::int8_t forward, std::int8_t right = 0, std::uint8_t collmap = 0) {
        StepResult last;
        for (int i = 0; i < steps; ++i) {
            DriveCommand cmd = testing::driving(0, forward, right);
            cmd.has_collmap = collmap;
            last = step(cmd);
        }
        return last;
    }
};

// The count is cumulative and starts at 0, so each zero check also covers the steps before it. The
// neighbour's 1100 and 1000 units lie on either side of the 1024 limit. A present driver who gives
// no input does not wake the vehicle.
TEST(PhysicsStep, AParkedVehicleSleepsWithoutTracingUntilWoken) {
    Drive d(testing::jeep_def());
    WorldView view = d.view();
    d.step(testing::unmanned(0), &view);
    EXPECT_EQ(view.trace_count, 0u);
    // A moving vehicle beyond 1024 units does not wake it.
    const std::vector<VehicleMotion> far{{5, {1100, 0, 0}, {10, 0, 0}, false}};
    view.motions = far;
    d.step(testing::unmanned(0), &view);
    EXPECT_EQ(view.trace_count, 0u);
    // One within 1024 does.
    const std::vector<VehicleMotion> near{{5, {1000, 0, 0}, {10, 0, 0}, false}};
    view.motions = near;
    d.step(testing::unmanned(0), &view);
    EXPECT_GT(view.trace_count, 0u);
    // So does a driver's input.
    Drive driven(testing::jeep_def());
    WorldView quiet = driven.view();
    driven.step(testing::driving(0), &quiet);
    EXPECT_EQ(quiet.trace_count, 0u);
    driven.step(testing::driving(0, 0, 127), &quiet);
    EXPECT_GT(quiet.trace_count, 0u);
}

TEST(PhysicsStep, ArtilleryNeverMovesAndOnlyReportsChange) {
    Drive d(testing::artillery_def());
    // A velocity and full input in both axes are given on purpose: a moving type would trace and
    // shift its origin here.
    d.ps.published.velocity = {100, 0, 0};
    d.ps.last_contact_time = START - 5000;
    WorldView view = d.view();
    const StepResult r = d.step(testing::driving(0, 127, 127), &view);
    EXPECT_EQ(r.moved, 0);
    EXPECT_EQ(view.trace_count, 0u);
    EXPECT_EQ(d.ps.published.origin, (Vec3{0, 0, FLOOR_Z}));
    EXPECT_EQ(d.ps.first_contact_time, d.now);
    EXPECT_TRUE(r.collisions.empty());
    EXPECT_EQ(r.drive_state, DRIVE_STATE_UNCHANGED);
}

TEST(PhysicsStep, HeadingsStayOnTheGridAndTheTurretKeepsItsWorldHeading) {
    Drive jeep(testing::jeep_def());
    Drive tank(testing::tank_def());
    tank.ps.turret_yaw = 10.0f;
    // turret_yaw is relative to the body, so the world heading is the sum of the two yaws.
    const float turret_heading = tank.ps.turret_yaw + tank.ps.published.angles[1];
    for (int i = 0; i < 80; ++i) {
        jeep.run(1, 127, 127);
        tank.run(1, 0, -127);
        ASSERT_TRUE(on_grid(jeep.ps.published.angles[1])) << jeep.ps.published.angles[1];
        ASSERT_TRUE(on_grid(tank.ps.published.angles[1])) << tank.ps.published.angles[1];
    }
    // Proves that the hull really turned; otherwise the turret check below would pass on a tank
    // that stood still.
    EXPECT_GT(std::fabs(tank.ps.published.angles[1]), 30.0f);
    // The difference is wrapped because the sum can pass 180 degrees: 179 against -179 is 2
    // degrees apart, not 358.
    EXPECT_NEAR(wrap_angle_180(tank.ps.turret_yaw + tank.ps.published.angles[1] - turret_heading), 0.0f, 0.5f);
    EXPECT_NE(jeep.ps.published.angles[1], 0.0f);
}

TEST(PhysicsStep, AReversingTankTurnsTheOtherWayAJeepKeepsItsSteering) {
    Drive tank_forward(testing::tank_def());
    Drive tank_back(testing::tank_def());
    tank_forward.run(10, 127, 127);
    tank_back.run(10, -127, 127);
    const float forward_turn = tank_forward.ps.published.angles[1];
    const float back_turn = tank_back.ps.published.angles[1];
    ASSERT_NE(forward_turn, 0.0f);
    // A negative product means opposite signs, so the test does not depend on which sign a right
    // turn has.
    EXPECT_LT(forward_turn * back_turn, 0.0f);

    Drive jeep_forward(testing::jeep_def());
    Drive jeep_back(testing::jeep_def());
    jeep_forward.run(10, 127, 127);
    jeep_back.run(10, -127, 127);
    EXPECT_GT(jeep_forward.ps.published.turn_rate * jeep_back.ps.published.turn_rate, 0.0f);
}

TEST(PhysicsStep, ABailedOutTankRollsOnForThreeSeconds) {
    VehicleInfo slow = testing::tank_def();
    // At 40 inches per second squared, one second leaves the tank well below its cap of 100, so
    // there is room for the speed to grow after the driver leaves.
    slow.max_speed = 100.0f;
    slow.accel = 40.0f;
    Drive d(slow, {}, {-200, 0, FLOOR_Z});
    d.run(20, 127);  // a second at full throttle
    ASSERT_EQ(d.ps.throttle, 127);
    start_auto_drive(d.ps, d.now);
    EXPECT_EQ(d.ps.auto_drive_forward, 127);
    EXPECT_EQ(d.ps.auto_drive_until, d.now + 3000);
    const float at_exit = d.ps.speed;
    DriveCommand nobody = testing::unmanned(0);
    // unmanned() starts from driving(), which sets the collision map; clearing it matches the run
    // above.
    nobody.has_collmap = 0;
    // 59 steps end at 2950 ms, still inside the 3000 ms roll. The 20 further steps below run past
    // its end, where the speed has to fall.
    for (int i = 0; i < 59; ++i) d.step(nobody);
    EXPECT_GT(d.ps.speed, at_exit);
    const float rolling = d.ps.speed;
    for (int i = 0; i < 20; ++i) d.step(nobody);
    EXPECT_LT(d.ps.speed, rolling);
    // A throttle held for only a moment gives no roll.
    Drive brief(testing::tank_def());
    brief.run(10, 127);
    // Exactly 750 ms is not enough, as the throttle must be held for longer than that.
    start_auto_drive(brief.ps, brief.ps.throttle_start_time + 750);
    EXPECT_EQ(brief.ps.auto_drive_forward, 0);
}

TEST(PhysicsStep, FullForwardOnTheFloorGainsSpeedUpToTheCap) {
    VehicleInfo def = testing::jeep_def();
    def.max_speed = 100.0f;
    Drive d(def, {}, {-150, 0, FLOOR_Z});
    // Three seconds at no more than 81 inches per second cover at most 243 inches, so a start at
    // -150 stays on the floor. The bounds below put the settled speed between 70 and 81, around a
    // cap of 80 percent of max_speed.
    d.run(60, 127);
    EXPECT_GT(d.ps.speed, 0.7f * d.def.max_speed);
    EXPECT_LE(d.ps.speed, 0.8f * d.def.max_speed + 1.0f);
    EXPECT_NEAR(d.ps.published.origin[2], FLOOR_Z, 0.5f);
    EXPECT_NEAR(d.ps.engine_blend, d.ps.speed / d.def.max_speed, 0.02f);
}

TEST(PhysicsStep, ACollisionUndoesThePassAndTheSecondPassBacksAway) {
    Drive d(testing::jeep_def(), {testing::wall_brush(90)}, {40, 0, FLOOR_Z});
    // One pass at 400 covers 20 inches, which takes the front of the 15-inch slide capsule from 55
    // to about 75, short of the wall at 90. The collision therefore has to come from the contact
    // probes.
    d.ps.published.velocity = {400, 0, 0};
    d.ps.published.local_velocity = {400, 0, 0};
    d.ps.saved = d.ps.published;
    const Vec3 before = d.ps.published.origin;
    DriveCommand cmd = testing::driving(0, 127);
    const StepResult r = d.step(cmd);
    ASSERT_FALSE(r.collisions.empty());
    // A step has at most two passes, and each can end in one collision.
    EXPECT_LE(r.collisions.size(), 2u);
    EXPECT_LE(d.ps.published.origin[0], before[0]);
    EXPECT_EQ(d.ps.input_lockout_until, d.now + 150);
    // Only a second collision leaves the speed at a quarter of max_speed, so that check depends on
    // the count.
    if (r.collisions.size() == 2) {
        EXPECT_NEAR(vec3_length(d.ps.published.velocity), 0.25f * d.def.max_speed, 0.5f);
    }
    // Driver input has no effect while locked out.
    const StepResult locked = d.step(cmd);
    // This step comes 50 ms after the hit, inside the 150 ms lockout.
    EXPECT_EQ(locked.drive_state, 1);
    for (int i = 0; i < 200; ++i) {
        const StepResult any = d.step(cmd);
        ASSERT_LE(any.collisions.size(), 2u);
    }
    EXPECT_LT(d.ps.published.origin[0], 90.0f - 14.0f);
}

TEST(PhysicsStep, WithoutACollisionMapAVehicleNeverProbes) {
    Drive d(testing::jeep_def(), {testing::wall_brush(160)}, {40, 0, FLOOR_Z});
    for (int i = 0; i < 60; ++i) {
        const StepResult r = d.run(1, 127, 0, 0);
        ASSERT_TRUE(r.collisions.empty());
        ASSERT_TRUE(r.person_contacts.empty());
    }
    // Held by the slide move against the wall instead (the capsule of the
    // box, radius 15).
    EXPECT_NEAR(d.ps.published.origin[0], 160.0f - 15.0f, 1.0f);
    EXPECT_EQ(d.ps.contact_entity, world::ENTITY_NUM_NONE);
}

TEST(PhysicsStep, DrivingClimbsTheSixteenUnitStepAndTheRampButNotTheWall) {
    // The definition's stepsize is 18, so the 16-unit block can be stepped onto and the 40-unit
    // block below cannot.
    Drive step(testing::jeep_def(), {testing::step_brush(120, 16)}, {-100, 0, FLOOR_Z});
    step.run(40, 127);
    EXPECT_GT(step.ps.published.origin[0], 120.0f);
    EXPECT_NEAR(step.ps.published.origin[2], FLOOR_Z + 16, 1.0f);

    Drive wall(testing::jeep_def(), {testing::step_brush(120, 40)}, {-100, 0, FLOOR_Z});
    wall.run(40, 127);
    EXPECT_LT(wall.ps.published.origin[0], 120.0f - 14.0f);

    // A normal z of 0.95 is a slope of about 18 degrees, rising roughly 0.33 per unit, so a climb
    // of 5 takes about 15 units beyond the foot at x = 0.
    Drive ramp(testing::jeep_def(), {testing::ramp_brush(0, 0.95f)}, {-150, 0, FLOOR_Z});
    ramp.run(30, 127);
    EXPECT_GT(ramp.ps.published.origin[2], FLOOR_Z + 5);
    EXPECT_LT(ramp.ps.published.angles[0], 0.0f);  // nose up
}

TEST(PhysicsStep, OutsideValuesRunWithoutUndefinedConversions) {
    // Converting NaN, an infinity or a value out of range from float to integer is undefined in
    // C++, so each of these has to be handled before any such conversion.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
    for (const float v : bad) {
        SCOPED_TRACE(v);
        for (const VehicleInfo& def : {testing::jeep_def(), testing::tank_def()}) {
            Drive d(def, {testing::wall_brush(200)});
            for (int i = 0; i < 30; ++i) {
                // -128 has no positive counterpart in int8, so the input also covers the uneven
                // end of the range.
                DriveCommand cmd = testing::driving(0, static_cast<std::int8_t>(i % 2 == 0 ? 127 : -128),
                                                    static_cast<std::int8_t>(-128), 127);
                cmd.close_speed = v;
                cmd.harc = v;
                cmd.driver_view = {v, v, v};
                cmd.gunner_view = {v, v, v};
                cmd.gunner_present = 1;
                cmd.tex_scroll_scale = v;
                cmd.driver_aiming = true;
                StepResult r = d.step(cmd);
                // Takes the result of the same step, so it must follow it, as each pair here does.
                vehicle_turret_step(d.ps, d.def, cmd, r);
                ASSERT_GE(d.ps.body_pitch_byte, 0);
                ASSERT_LE(d.ps.body_pitch_byte, 255);
                ASSERT_GE(d.ps.body_roll_byte, 0);
                ASSERT_LE(d.ps.body_roll_byte, 255);
                const float yaw = d.ps.published.angles[1];
                // A NaN heading fails both conditions, so this also catches bad values leaking
                // into the yaw.
                ASSERT_TRUE(on_grid(yaw) || yaw == 0.0f) << yaw;
            }
        }
    }
}

}  // namespace
}  // namespace brov::game::vehicle
