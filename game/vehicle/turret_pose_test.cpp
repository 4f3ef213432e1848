/*
 * Drives vehicle_turret_step pass by pass through PhysicsState and checks what the passes leave
 * there and in StepResult. The same state carries over within a test, so later expectations depend
 * on the passes before them and on fields set by hand in between. The helpers multiply_axes,
 * approach_angle and body_lean_byte are also checked on their own. A turret rate of 30 gives 1.5
 * degrees a pass, from which the expected angles follow.
 */
#include "game/vehicle/turret_pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/vehicle/physics_testing.h"
#include "game/vehicle/vehicle_trace.h"

namespace brov::game::vehicle {
namespace {

using math::Vec3;

DriveCommand looking(float pitch, float yaw) {
    DriveCommand cmd = testing::driving(1000);
    cmd.driver_view = {pitch, yaw, 0};
    return cmd;
}

TEST(TurretStep, TurnsAtMostTheRateTimesAPassOnEachAxis) {
    const VehicleInfo def = testing::tank_def();  // turretRotRate 30
    PhysicsState ps = testing::parked({0, 0, 0});
    StepResult result;
    for (int i = 0; i < 5; ++i) {
        const float p0 = ps.turret_pitch;
        const float y0 = ps.turret_yaw;
        vehicle_turret_step(ps, def, looking(8, 90), result);
        // 30 degrees a second over a 0.05 second pass is 1.5; the extra 0.006 covers one step of
        // the angle grid.
        EXPECT_LE(std::fabs(ps.turret_pitch - p0), 1.5f + 0.006f);
        EXPECT_LE(std::fabs(ps.turret_yaw - y0), 1.5f + 0.006f);
        EXPECT_EQ(ps.turret_state, VehicleTurretState::Turning);
    }
    // Five passes of 1.5 stay short of both 8 and 90, so both axes reach about 7.5.
    EXPECT_NEAR(ps.turret_yaw, 7.5f, 0.03f);
    EXPECT_NEAR(ps.turret_pitch, 7.5f, 0.03f);
    // Every turret angle lies on the 16-bit grid.
    EXPECT_EQ(std::fmod(ps.turret_yaw / 0.0054931640625f, 1.0f), 0.0f);
}

TEST(TurretStep, HarcHoldsTheYawAndAPressedTurretWindsDown) {
    VehicleInfo def = testing::tank_def();
    PhysicsState ps = testing::parked({0, 0, 0});
    StepResult result;
    DriveCommand cmd = looking(0, 100);
    cmd.harc = 30.0f;
    // 30 passes could cover 45 degrees, so the yaw reaches the arc at 30 and stays pressed long
    // enough to go Idle.
    for (int i = 0; i < 30; ++i) vehicle_turret_step(ps, def, cmd, result);
    EXPECT_EQ(ps.turret_yaw, 30.0f);
    // Pressed against the arc: the arc changed the value, so it stops.
    EXPECT_EQ(ps.turret_state, VehicleTurretState::Idle);
    // One pass from 28.5 does not go beyond 30, so it still counts as turning; the next two are
    // held and wind down through Stopped to Idle.
    ps.turret_yaw = 28.5f;
    ps.turret_state = VehicleTurretState::Idle;
    vehicle_turret_step(ps, def, cmd, result);
    EXPECT_EQ(ps.turret_state, VehicleTurretState::Turning);
    vehicle_turret_step(ps, def, cmd, result);
    EXPECT_EQ(ps.turret_state, VehicleTurretState::Stopped);
    vehicle_turret_step(ps, def, cmd, result);
    EXPECT_EQ(ps.turret_state, VehicleTurretState::Idle);
    // Without harc the definition's spans hold.
    def.turret_spans[0] = 20.0f;
    cmd.harc = 0.0f;
    // The view at 100 lies past the new span as well, so the first pass takes the yaw from 30
    // straight to 20: the arc is applied without a rate limit.
    for (int i = 0; i < 30; ++i) vehicle_turret_step(ps, def, cmd, result);
    EXPECT_EQ(ps.turret_yaw, 20.0f);
}

TEST(TurretStep, HornSoundsWhileAttackIsHeldUnlessOverheatedOrDisabled) {
    VehicleInfo def = testing::jeep_def();
    def.sound_aliases[TURRET_SPIN_SND] = "jeep_horn";
    PhysicsState ps = testing::parked({0, 0, 0});
    DriveCommand cmd = testing::driving(1000);
    cmd.driver_buttons = ATTACK_BUTTON;
    // The step sets horn but does not clear it, so a changed button needs a new StepResult.
    StepResult held;
    vehicle_turret_step(ps, def, cmd, held);
    EXPECT_EQ(held.horn, 1);
    EXPECT_EQ(ps.turret_state, VehicleTurretState::Turning);
    cmd.driver_buttons = 0;
    StepResult released;
    vehicle_turret_step(ps, def, cmd, released);
    EXPECT_EQ(released.horn, 0);
    EXPECT_EQ(ps.turret_state, VehicleTurretState::Stopped);  // one stop sound
    vehicle_turret_step(ps, def, cmd, released);
    EXPECT_EQ(ps.turret_state, VehicleTurretState::Idle);

    cmd.driver_buttons = ATTACK_BUTTON;
    cmd.alt_overheated = 1;
    StepResult hot;
    vehicle_turret_step(ps, def, cmd, hot);
    EXPECT_EQ(hot.horn, 0);
    EXPECT_EQ(ps.turret_state, VehicleTurretState::Idle);

    cmd.alt_overheated = 0;
    cmd.horns_enabled = 0;
    // step_down would turn Stopped into Idle, so a state that stays Stopped shows that disabled
    // horns return before it.
    ps.turret_state = VehicleTurretState::Stopped;
    StepResult off;
    vehicle_turret_step(ps, def, cmd, off);
    EXPECT_EQ(off.horn, 0);
    EXPECT_EQ(ps.turret_state, VehicleTurretState::Stopped);
}

TEST(TurretStep, GunnerGunTurnsWithinItsArcsRelativeToTheTurret) {
    VehicleInfo def = testing::tank_def();
    // In Span order: 10 left, 10 right, 5 up, 5 down and rate 60, which is 3 degrees a pass.
    def.gunner_spans = {10, 10, 5, 5, 60};
    PhysicsState ps = testing::parked({0, 0, 0});
    ps.turret_yaw = 4.0f;
    DriveCommand cmd = testing::driving(1000);
    cmd.driver_presence = NO_DRIVER;
    cmd.gunner_present = 1;
    cmd.gunner_view = {-40, 50, 0};
    StepResult result;
    for (int i = 0; i < 20; ++i) vehicle_turret_step(ps, def, cmd, result);
    EXPECT_EQ(ps.gunner_pitch, -5.0f);
    EXPECT_FLOAT_EQ(ps.gunner_yaw, 10.0f - 4.0f);
    cmd.gunner_present = 0;
    // A level view would raise the pitch from -5 toward 0 if the gun still moved.
    cmd.gunner_view = {0, 0, 0};
    vehicle_turret_step(ps, def, cmd, result);
    EXPECT_EQ(ps.gunner_pitch, -5.0f);
}

TEST(BodyLeanByte, ThirtyDegreesSpanTheByte) {
    struct Case {
        float degrees;
        std::int32_t want;
    };
    // 30 gives 254, so 255 takes slightly more lean; -31 and infinity are clamped, and NaN fails
    // the lower test.
    const Case cases[] = {{0, 127}, {30, 254}, {-30, 0}, {-31, 0}, {31, 255}, {NAN, 0}, {INFINITY, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(body_lean_byte(c.degrees), c.want);
    }
}

TEST(TurretStep, PublishesLevelBytesAndSwaysAfterAJolt) {
    const VehicleInfo def = testing::jeep_def();
    PhysicsState ps = testing::parked({0, 0, 0});
    StepResult result;
    vehicle_turret_step(ps, def, testing::driving(0), result);
    EXPECT_EQ(ps.body_pitch_byte, 127);
    EXPECT_EQ(ps.body_roll_byte, 127);
    ps.published.body_pitch = 30.0f;
    vehicle_turret_step(ps, def, testing::driving(0), result);
    EXPECT_EQ(ps.body_pitch_byte, 254);
    ps.published.body_pitch = 0.0f;

    // Pitch 20, strength and start strength 2, phase 0: the first pass adds no sway, however large
    // the pitch.
    ps.jolt = {20.0f, 0.0f, 2.0f, 2.0f, 0.0f, 0.0f, 0.0f};
    vehicle_turret_step(ps, def, testing::driving(0), result);
    EXPECT_EQ(ps.body_pitch_byte, 127);  // sin 0
    int thinks = 1;
    bool swayed = false;
    // A strength of 2 losing 0.05 a pass runs out after about 40, give or take one for float
    // rounding; the limit of 100 ends the loop if the strength does not fall.
    while (ps.jolt.strength > 0.0f && thinks < 100) {
        vehicle_turret_step(ps, def, testing::driving(0), result);
        swayed = swayed || ps.body_pitch_byte != 127;
        ++thinks;
    }
    EXPECT_TRUE(swayed);
    EXPECT_NEAR(thinks, 40, 1);
}

TEST(TurretStep, TextureScrollWrapsAndMarksBadSteps) {
    const VehicleInfo tank = testing::tank_def();
    PhysicsState ps = testing::parked({0, 0, 0});
    StepResult result;
    ps.published.local_velocity = {176, 0, 0};
    vehicle_turret_step(ps, tank, testing::driving(0), result);
    EXPECT_EQ(ps.texture_scroll, 50);  // 176 / 176 × 0.05 × 1 × 1000
    ps.texture_scroll = std::numeric_limits<std::int32_t>::max();
    vehicle_turret_step(ps, tank, testing::driving(0), result);
    EXPECT_EQ(ps.texture_scroll, std::numeric_limits<std::int32_t>::min() + 49);
    ps.texture_scroll = 0;
    // NaN compares unequal to 0, so it is used in place of the yaw rate, and its step becomes the
    // int32 minimum.
    ps.published.local_velocity = {NAN, 0, 0};
    vehicle_turret_step(ps, tank, testing::driving(0), result);
    EXPECT_EQ(ps.texture_scroll, std::numeric_limits<std::int32_t>::min());
    // Standing still, the yaw rate drives the scroll; the command's scale wins.
    ps.texture_scroll = 0;
    ps.published.local_velocity = {0, 0, 0};
    // 704 / 176 × 0.05 × 2 × 1000 gives 400.
    ps.published.yaw_rate = 704.0f;
    DriveCommand scaled = testing::driving(0);
    scaled.tex_scroll_scale = 2.0f;
    vehicle_turret_step(ps, tank, scaled, result);
    EXPECT_EQ(ps.texture_scroll, 400);
    vehicle_turret_step(ps, testing::jeep_def(), testing::driving(0), result);
    EXPECT_EQ(ps.texture_scroll, -1);
    EXPECT_EQ(ps.suspension, 8000);
}

TEST(TurretStep, WheelSteerFollowsTheTurnRateWhenTheWheelsSteer) {
    PhysicsState ps = testing::parked({0, 0, 0});
    ps.published.turn_rate = 12.0f;
    StepResult result;
    // The steer is the turn rate negated; the tank's wheels do not steer, so the second call
    // resets it to 0.
    vehicle_turret_step(ps, testing::jeep_def(), testing::driving(0), result);
    EXPECT_EQ(ps.wheel_steer, -12.0f);
    vehicle_turret_step(ps, testing::tank_def(), testing::driving(0), result);
    EXPECT_EQ(ps.wheel_steer, 0.0f);
}

TEST(MultiplyAxes, GivesTheRowsOfAInTheFrameOfB) {
    const math::Axis a = math::angles_to_entity_axis(0, 90, 0);
    const math::Axis b = math::angles_to_entity_axis(0, 90, 0);
    // The rows are unit vectors at right angles, so an axis seen in its own frame is the identity.
    const math::Axis same = multiply_axes(a, b);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(same[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
    }
    const math::Axis rows{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    const math::Axis identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // Exact equality holds because these small whole numbers multiply and add without rounding.
    EXPECT_EQ(multiply_axes(rows, identity), rows);
    // A heading 30 degrees left of b's is yaw 30 in b's frame.
    const Vec3 rel = math::axis_to_angles_with_roll(
        multiply_axes(math::angles_to_entity_axis(0, 75, 0), math::angles_to_entity_axis(0, 45, 0)));
    EXPECT_NEAR(rel[1], 30.0f, 1e-3f);
}

TEST(ApproachAngle, TakesTheShortWayAndLandsOnTheTarget) {
    EXPECT_EQ(approach_angle(0, 1, 30), quantise_angle16(1.0f));
    EXPECT_EQ(approach_angle(0, 10, 30), quantise_angle16(1.5f));
    EXPECT_EQ(approach_angle(0, 350, 30), quantise_angle16(-1.5f));
    EXPECT_EQ(approach_angle(179, -179, 30), quantise_angle16(180.5f));
    EXPECT_EQ(approach_angle(5, NAN, 30), quantise_angle16(5));
    // A target this far off is reduced before the loops, so the call returns and moves by one step
    // at most.
    const float huge = approach_angle(5, 1e30f, 30);
    EXPECT_TRUE(std::isfinite(huge));
    EXPECT_LE(std::fabs(huge - 5), 1.5f);
}

}  // namespace
}  // namespace brov::game::vehicle
