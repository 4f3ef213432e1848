/*
 * Checks the angle rules, velocity clipping, box trace, ground check, slide with step-up and skid
 * friction on small built worlds. Most movement cases park a vehicle, set its velocity or
 * position, run one function and read the outcome from the returned value or from ps.published.
 * The step cases share slide_into, which saves the state before each slide and runs the step-up
 * only after a blocked one. Player boxes are tested with a null world, so nothing else can supply
 * the hit.
 */
#include "game/vehicle/vehicle_trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/vehicle/physics_testing.h"

namespace brov::game::vehicle {
namespace {

using math::Vec3;
using testing::FLOOR_Z;

TEST(QuantiseAngle16, LandsOnTheGridWithinMinus180To180) {
    struct Case {
        float in, want;
    };
    // 0.004 is about 0.73 of a step and truncates to 0, while 0.006 is about 1.09 and gives one
    // step. 720 is 131072 steps, whose low 16 bits are zero. 3e9 passes the i32 range once
    // converted to steps.
    const Case cases[] = {
        {0.0f, 0.0f},       {90.0f, 90.0f},           {180.0f, 180.0f},
        // Truncated to 34588 steps.
        {190.0f, 34588 * 0.0054931640625f - 360.0f},
        {-90.0f, -90.0f},   {720.0f, 0.0f},           {0.004f, 0.0f},         {0.006f, 0.0054931640625f},
        {-0.006f, -0.0054931640625f}, {3e9f, 0.0f},   {NAN, 0.0f},            {INFINITY, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(quantise_angle16(c.in), c.want);
    }
}

TEST(WrapAngle180, ReducesLargeAndRefusesNonFinite) {
    EXPECT_EQ(wrap_angle_180(190.0f), -170.0f);
    // One turn added gives -180, which the loop leaves alone: the lower end belongs to the range.
    EXPECT_EQ(wrap_angle_180(-540.0f), -180.0f);
    // Above 131072, so the modulo runs first: it leaves 200, and one more turn off gives -160.
    EXPECT_EQ(wrap_angle_180(200000.0f), std::fmod(200000.0f, 360.0f) - 360.0f);
    EXPECT_EQ(wrap_angle_180(NAN), 0.0f);
    EXPECT_EQ(wrap_angle_180(-INFINITY), 0.0f);
}

TEST(ClipVehicleVelocity, WalkablePlaneScalesHorizontalSteepPlaneOverbounces) {
    // Makes the slope's normal a unit vector: s is 0.6 beside 0.8.
    const float s = std::sqrt(1.0f - 0.8f * 0.8f);
    // A walkable slope met mostly horizontally keeps the motion on the slope.
    const Vec3 slope{-s, 0, 0.8f};
    const Vec3 v{100, 50, 10};
    const Vec3 on_slope = clip_vehicle_velocity(v, slope);
    EXPECT_FLOAT_EQ(on_slope[0], 100 * 0.8f);
    EXPECT_FLOAT_EQ(on_slope[1], 50 * 0.8f);
    // The climb of 60 comes from the slope and the level motion alone; the incoming z of 10 has no
    // part in it.
    EXPECT_FLOAT_EQ(on_slope[2], -(-s * 100 + 0 * 50));
    // A steep plane removes the component into it, times 1.01.
    const Vec3 wall{-1, 0, 0};
    const Vec3 into{100, 20, 0};
    const Vec3 off = clip_vehicle_velocity(into, wall);
    // Works out to -1: the overbounce leaves a small speed away from the wall, and the motion
    // along it is untouched.
    EXPECT_FLOAT_EQ(off[0], 100 - 100 * 1.01f);
    EXPECT_FLOAT_EQ(off[1], 20);
    // A velocity leaving the plane loses its component divided by 1.01.
    const Vec3 away = clip_vehicle_velocity({-100, 0, 0}, wall);
    EXPECT_FLOAT_EQ(away[0], -100 + 100 / 1.01f);
    // A mostly vertical velocity is clipped even against a walkable plane.
    const Vec3 falling = clip_vehicle_velocity({1, 0, -100}, {0, 0, 1});
    // Falling at 100 turns into rising at 1.
    EXPECT_FLOAT_EQ(falling[2], -100 + 100 * 1.01f);
}

TEST(VehicleBoxTrace, StartInsideAPlayersGrownBoxIsSolidWithItsNumber) {
    const std::vector<FreePlayer> players{{7, {0, 0, 0}, {-15, -15, 0}, {15, 15, 70}}};
    WorldView view = testing::view_of(nullptr);
    view.players = players;
    // Uneven in z on purpose: the player's 0 to 70 grows by 10 at the bottom and by nothing at the
    // top, so swapped mins and maxs would show.
    const Vec3 mins{-10, -10, 0}, maxs{10, 10, 10};
    // (20, 0, 5) lies strictly inside (-25..25, -25..25, -10..70).
    const VehicleTraceResult moving = vehicle_box_trace(view, {20, 0, 5}, {100, 0, 5}, mins, maxs, 0x201 | TRACE_PLAYERS_BIT);
    EXPECT_EQ(moving.fraction, 0.0f);
    EXPECT_EQ(moving.entity, 7u);
    EXPECT_TRUE(moving.startsolid);
    // The start is inside, but the trace moves, and for players allsolid needs start and end to be
    // equal.
    EXPECT_FALSE(moving.allsolid);
    EXPECT_EQ(moving.endpos, (Vec3{20, 0, 5}));
    const VehicleTraceResult still = vehicle_box_trace(view, {20, 0, 5}, {20, 0, 5}, mins, maxs, 0x201 | TRACE_PLAYERS_BIT);
    EXPECT_TRUE(still.allsolid);
    // Without the bit the players are not tested.
    const VehicleTraceResult blind = vehicle_box_trace(view, {20, 0, 5}, {100, 0, 5}, mins, maxs, 0x201);
    // The values of a trace that met nothing, as there is no world either.
    EXPECT_EQ(blind.fraction, 1.0f);
    EXPECT_EQ(blind.entity, world::ENTITY_NUM_NONE);
    // On the face itself the start counts as outside.
    const VehicleTraceResult face = vehicle_box_trace(view, {25, 0, 5}, {100, 0, 5}, mins, maxs, TRACE_PLAYERS_BIT);
    // x = 25 equals the grown box's high face, and the inside test is strict.
    EXPECT_FALSE(face.startsolid);
}

TEST(VehicleBoxTrace, CornerOfAPlayersBoxGivesADiagonalUnitNormal) {
    const std::vector<FreePlayer> players{{3, {100, 100, 0}, {-15, -15, 0}, {15, 15, 70}}};
    WorldView view = testing::view_of(nullptr);
    view.players = players;
    // A traced box of no size leaves the player's box at 85 to 115. The ray reaches 85 on x and y
    // together, after 20 of 40 units, so two faces give the normal.
    const VehicleTraceResult r = vehicle_box_trace(view, {65, 65, 35}, {105, 105, 35}, {}, {}, TRACE_PLAYERS_BIT);
    EXPECT_EQ(r.fraction, 0.5f);
    EXPECT_EQ(r.entity, 3u);
    EXPECT_NEAR(r.normal[0], -0.70710677f, 1e-6f);
    EXPECT_NEAR(r.normal[1], -0.70710677f, 1e-6f);
    EXPECT_EQ(r.normal[2], 0.0f);
    // A face hit gives the axis normal; a nearer world result is kept.
    const VehicleTraceResult face = vehicle_box_trace(view, {50, 100, 35}, {100, 100, 35}, {}, {}, TRACE_PLAYERS_BIT);
    EXPECT_EQ(face.normal, (Vec3{-1, 0, 0}));
}

TEST(VehicleBoxTrace, IgnoresTheVehicleAndCountsTraces) {
    const auto w = testing::room();
    const WorldView view = testing::view_of(w.get());
    const VehicleTraceResult down = vehicle_box_trace(view, {0, 0, 50}, {0, 0, -50}, {}, {}, 0x201);
    EXPECT_LT(down.fraction, 1.0f);
    EXPECT_EQ(down.entity, world::ENTITY_NUM_WORLD);
    EXPECT_NEAR(down.endpos[2], FLOOR_Z, 0.2f);
    // The surface flags must come through from the world trace; only the five bits from bit 20 up
    // are compared.
    EXPECT_EQ((down.surface_flags >> 20) & 31u, 1u);
    // The count goes up even through a const view, once for each call.
    EXPECT_EQ(view.trace_count, 1u);
}

TEST(VehicleGroundCheck, ReachIsTheSuspensionWithoutADriverAndAQuarterWithOne) {
    const auto w = testing::room();
    const WorldView view = testing::view_of(w.get());
    const VehicleInfo def = testing::jeep_def();  // suspension travel 8
    // Five units up lies within the suspension's 8 but out of the 0.25 reach. Both checks can
    // share ps because a vehicle that is not stuck is not moved.
    PhysicsState ps = testing::parked({0, 0, FLOOR_Z + 5});
    const GroundCheck without = vehicle_ground_check(ps, def, view, false);
    EXPECT_TRUE(without.on_ground);
    EXPECT_TRUE(without.walkable);
    EXPECT_GT(without.normal[2], 0.99f);
    const GroundCheck with = vehicle_ground_check(ps, def, view, true);
    EXPECT_FALSE(with.on_ground);
    // Rising away from the plane is not on ground.
    ps.published.velocity = {0, 0, 50};
    EXPECT_FALSE(vehicle_ground_check(ps, def, view, false).on_ground);
}

TEST(VehicleGroundCheck, StuckVehicleMovesToTheFirstFreeOffsetOrStaysAirborne) {
    const auto w = testing::room();
    const WorldView view = testing::view_of(w.get());
    const VehicleInfo def = testing::jeep_def();
    // Half a unit deep, so even the probe's start 0.25 higher is still in the floor. The first
    // offset lifts the vehicle clear and the drop of at most 1 sets it back down.
    PhysicsState ps = testing::parked({0, 0, FLOOR_Z - 0.5f});
    const GroundCheck g = vehicle_ground_check(ps, def, view, true);
    EXPECT_TRUE(g.on_ground);
    EXPECT_GE(ps.published.origin[2], FLOOR_Z - 0.5f);
    EXPECT_LE(ps.published.origin[2], FLOOR_Z + 0.5f);
    // Straight up is tried first, so there is no sideways shift.
    EXPECT_EQ(ps.published.origin[0], 0.0f);
    // Buried deep in a block, nothing is free: it stays and is airborne.
    const auto solid = testing::room({{{-200, -200, -16}, {200, 200, 200}, 1, {}, 0}});
    const WorldView buried = testing::view_of(solid.get());
    PhysicsState deep = testing::parked({0, 0, 100});
    const GroundCheck none = vehicle_ground_check(deep, def, buried, true);
    EXPECT_FALSE(none.on_ground);
    EXPECT_FALSE(none.walkable);
    EXPECT_EQ(deep.published.origin, (Vec3{0, 0, 100}));
}

// Drives the slide move and step-up once from `x` at 400 forward.
PhysicsState slide_into(const WorldView& view, float x, const std::vector<std::uint32_t>& touched_extra = {}) {
    const VehicleInfo def = testing::jeep_def();
    PhysicsState ps = testing::parked({x, 0, FLOOR_Z + 0.25f});
    // Fixed flat ground: no ground check runs between the passes.
    const GroundCheck ground{{0, 0, 1}, true, true};
    for (int i = 0; i < 20; ++i) {
        // Set again for every pass, since a blocked slide changes it. Twenty passes at 400 cover
        // up to 400 units, 20 in each.
        ps.published.velocity = {400, 0, 0};
        // Saved before the slide, which overwrites the origin the step-up has to start from.
        const Vec3 before = ps.published.origin;
        std::vector<std::uint32_t> touched = touched_extra;
        if (slide_move(ps, def, view, ground, false, &touched)) {
            vehicle_step_up(ps, def, view, ground, false, before, {400, 0, 0}, touched);
        }
    }
    return ps;
}

TEST(SlideMove, ClimbsA16UnitStepAndStopsAtA40UnitWall) {
    const auto low = testing::room({testing::step_brush(60, 16)});
    const PhysicsState climbed = slide_into(testing::view_of(low.get()), 0);
    EXPECT_NEAR(climbed.published.origin[2], FLOOR_Z + 16, 0.5f);
    // Well past the step's edge at 60, so the vehicle drove on over the top and was not just
    // lifted at the face.
    EXPECT_GT(climbed.published.origin[0], 100.0f);

    const auto high = testing::room({testing::step_brush(60, 40)});
    const PhysicsState blocked = slide_into(testing::view_of(high.get()), 0);
    EXPECT_NEAR(blocked.published.origin[2], FLOOR_Z + 0.25f, 0.5f);
    // The swept shape is the capsule inscribed in the box (radius 15).
    EXPECT_LT(blocked.published.origin[0], 60.0f - 14.0f);
}

TEST(SlideMove, TouchingAnotherVehiclePreventsTheStepUpAPlayerDoesNot) {
    const auto low = testing::room({testing::step_brush(60, 16)});
    // Vehicle and player stand at 500, out of reach of the run. Only their numbers matter, placed
    // in the touched list as if they had been hit.
    const std::vector<VehicleBody> bodies{{55, {500, 0, 0}, 400, {}, 0}};
    const std::vector<FreePlayer> players{{5, {500, 0, 0}, {-15, -15, 0}, {15, 15, 70}}};
    WorldView view = testing::view_of(low.get());
    view.bodies = bodies;
    view.players = players;
    // 55 is the number of a body, so each step-up returns early and the vehicle stays on the
    // floor.
    EXPECT_LT(slide_into(view, 0, {55}).published.origin[2], FLOOR_Z + 1);
    // 5 matches no body, so the step is climbed as usual.
    EXPECT_NEAR(slide_into(view, 0, {5}).published.origin[2], FLOOR_Z + 16, 0.5f);
}

TEST(SlideMove, AirborneFallsUnderGravityAndStuckStartIsBlocked) {
    const auto w = testing::room();
    const WorldView view = testing::view_of(w.get());
    const VehicleInfo def = testing::jeep_def();
    PhysicsState ps = testing::parked({0, 0, 100});
    EXPECT_FALSE(slide_move(ps, def, view, {}, true, nullptr));
    EXPECT_EQ(ps.published.velocity[2], -40.0f);
    // The fall uses the average of 0 and -40, so one pass lowers the origin by 1 unit.
    EXPECT_FLOAT_EQ(ps.published.origin[2], 100 - 20 * PASS_SECONDS);

    const auto solid = testing::room({{{-200, -200, -16}, {200, 200, 200}, 1, {}, 0}});
    PhysicsState deep = testing::parked({0, 0, 100});
    // The upward 30 makes the check below meaningful, as a start in solid has to drop it to zero.
    deep.published.velocity = {100, 0, 30};
    EXPECT_TRUE(slide_move(deep, def, testing::view_of(solid.get()), {}, false, nullptr));
    EXPECT_EQ(deep.published.velocity[2], 0.0f);
}

TEST(ApplySkidFriction, RealignsALeftSlideOnlyAndHoldsATanksSideSpeed) {
    // Heading +x; left is +y.
    PhysicsState left = testing::parked({0, 0, 0});
    left.published.velocity = {300, 50, 0};
    apply_skid_friction(left, false);
    const Vec3& lv = left.published.velocity;
    const float before_angle = std::atan2(50.0f, 300.0f);
    // The margin keeps rounding in the friction step from passing as a turn.
    EXPECT_LT(std::atan2(lv[1], lv[0]), before_angle - 0.001f);

    PhysicsState right = testing::parked({0, 0, 0});
    right.published.velocity = {300, -50, 0};
    apply_skid_friction(right, false);
    // Only the friction's loss along the velocity's own direction.
    EXPECT_NEAR(std::atan2(right.published.velocity[1], right.published.velocity[0]), std::atan2(-50.0f, 300.0f), 1e-6f);
    EXPECT_LT(vec3_length(right.published.velocity), vec3_length({300, -50, 0}));

    PhysicsState tank = testing::parked({0, 0, 0});
    // Sideways speed is above 20 and above the forward speed, and the tank's limit needs both.
    tank.published.velocity = {10, -200, 0};
    apply_skid_friction(tank, true);
    EXPECT_EQ(tank.published.velocity[1], -20.0f);
    PhysicsState jeep = testing::parked({0, 0, 0});
    jeep.published.velocity = {10, -200, 0};
    apply_skid_friction(jeep, false);
    // Without the tank's limit only the friction's 1 unit is lost, so nearly all of the 200
    // remains.
    EXPECT_LT(jeep.published.velocity[1], -150.0f);
}

}  // namespace
}  // namespace brov::game::vehicle
