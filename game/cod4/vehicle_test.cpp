/*
 * Flies a helicopter by calling its flight step repeatedly on one state object, which the step
 * updates in place while returning the names of the events it raised. Each flight test starts from
 * a shared cruising set-up, overrides the fields it needs, then checks the returned names and the
 * changed state. Two extended-precision helpers are compared bit for bit with the same sums done
 * in x87 long double. The remaining tests cover packing a vehicle into entity state words and the
 * axis-picking subtraction.
 */
#include "game/cod4/vehicle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "game/cod4/entity_state.h"

namespace brov::game::cod4 {
namespace {

using FlightNames = std::vector<std::string>;

// Ignores order and repeats, so a test can look for one event while the same step reports others.
bool names_have(const FlightNames& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A helicopter cruising along +x with the usual script rates.
HelicopterCod4 heli_cruiser() {
    // Speed, velocity and origin keep their defaults, so a test that needs the helicopter already
    // moving must set both speed and velocity.
    HelicopterCod4 h;
    h.has_goal = true;
    h.desired_speed = 100.0f;
    h.accel = 50.0f;
    h.decel = 50.0f;
    h.yaw_speed = 90.0f;
    h.yaw_accel = 180.0f;
    h.yaw_decel = 180.0f;
    h.max_pitch = 10.0f;
    h.max_roll = 10.0f;
    h.tilt_speed_scale = 50.0f;
    h.drag_speed = 100.0f;
    h.turning_factor = 1.0f;
    return h;
}

TEST(HelicopterFlight, AtItsGoalItNeitherMovesTurnsNorTilts) {
    HelicopterCod4 h = heli_cruiser();
    h.origin = {100.0f, 200.0f, 300.0f};
    h.angles = {3.0f, 40.0f, -2.0f};
    // Non-zero rates give the check something to catch: a step that still applied a yaw rate of 7
    // would turn the heading by 7 * 0.05 = 0.35 degrees.
    h.pitch_rate = 5.0f;
    h.yaw_rate = 7.0f;
    h.stop_at_goal = false;
    const HelicopterCod4 before = h;
    (void)helicopter_fly_to_goal_cod4(h, h.origin, std::nullopt);
    EXPECT_EQ(h.origin, before.origin);
    EXPECT_EQ(h.angles, before.angles);
    EXPECT_EQ(h.pitch_rate, before.pitch_rate);
    EXPECT_EQ(h.yaw_rate, before.yaw_rate);
    EXPECT_EQ(h.velocity, before.velocity);

    // Stopping there with no hover radius and no speed: "goal", and it hovers.
    h.stop_at_goal = true;
    EXPECT_EQ(helicopter_fly_to_goal_cod4(h, h.origin, std::nullopt), FlightNames{"goal"});
    EXPECT_TRUE(h.hover);
    EXPECT_EQ(h.origin, before.origin);
}

TEST(HelicopterFlight, WithAHoverRadiusGoalWaitsForTheSpeedToDropInside) {
    struct Case {
        float distance;
        float speed;
        bool goal;
    };
    // The first two cases sit well inside the radius of 100 and differ only in speed: 40 is still
    // too fast, 30 is slow enough. The third has no speed at all but is outside the radius, so
    // slowness alone does not give the goal.
    const Case cases[] = {{50.0f, 40.0f, false}, {50.0f, 30.0f, true}, {150.0f, 0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.distance << " " << c.speed);
        HelicopterCod4 h = heli_cruiser();
        h.stop_at_goal = true;
        h.hover_radius = 100.0f;
        // With no acceleration or deceleration, and the desired speed equal to the current one,
        // the step judges the speed given in the case.
        h.accel = 0.0f;
        h.decel = 0.0f;
        h.desired_speed = c.speed;
        h.speed = c.speed;
        h.velocity = {c.speed, 0.0f, 0.0f};
        const FlightNames names = helicopter_fly_to_goal_cod4(h, {c.distance, 0.0f, 0.0f}, std::nullopt);
        EXPECT_EQ(names_have(names, "goal"), c.goal);
        EXPECT_EQ(h.hover, c.goal);
    }
}

TEST(HelicopterFlight, WithoutStopAtGoalGoalComesEachStepThatReachesItAndItFliesOn) {
    HelicopterCod4 h = heli_cruiser();
    h.speed = 100.0f;
    h.velocity = {100.0f, 0.0f, 0.0f};
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        const float x = h.origin[0];
        // At speed 100 a step covers 100 * 0.05 = 5 units, so a goal 4 units ahead is reached
        // within it. The goal is moved ahead of the new position each time, which is why every
        // step must report it again.
        const FlightNames names = helicopter_fly_to_goal_cod4(h, {x + 4.0f, 0.0f, 0.0f}, std::nullopt);
        EXPECT_TRUE(names_have(names, "goal"));
        EXPECT_FALSE(h.hover);
        EXPECT_GT(h.origin[0], x);
    }
    // Far away, one step does not reach it.
    EXPECT_FALSE(names_have(helicopter_fly_to_goal_cod4(h, {h.origin[0] + 500.0f, 0.0f, 0.0f}, std::nullopt), "goal"));
}

TEST(HelicopterFlight, AHoveringHelicopterIsToldNeitherGoalNorNearGoal) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        HelicopterCod4 h = heli_cruiser();
        h.hover = true;
        h.stop_at_goal = stop;
        // The goal is 5 units away, far within this distance, so hovering is what holds back the
        // near_goal event.
        h.near_goal_distance = 1000.0f;
        h.hover_speed = 10.0f;
        h.hover_accel = 10.0f;
        for (int step = 0; step < 10; ++step) {
            const FlightNames names = helicopter_fly_to_goal_cod4(h, {5.0f, 0.0f, 0.0f}, std::nullopt);
            EXPECT_FALSE(names_have(names, "goal"));
            EXPECT_FALSE(names_have(names, "near_goal"));
        }
    }
    // Not hovering, the same distance is near.
    HelicopterCod4 h = heli_cruiser();
    h.near_goal_distance = 1000.0f;
    EXPECT_TRUE(names_have(helicopter_fly_to_goal_cod4(h, {500.0f, 0.0f, 0.0f}, std::nullopt), "near_goal"));
}

TEST(HelicopterFlight, GoalYawComesOnceTheYawReachesTheGoalYawButNotWhenItWasThereAlready) {
    HelicopterCod4 h = heli_cruiser();
    h.hover = true;
    h.hover_speed = 1.0f;
    h.hover_accel = 1.0f;
    h.goal_yaw_mode = 1;
    h.goal_yaw = 30.0f;
    // At 90 degrees a second a step turns 4.5 degrees, so 30 degrees takes about seven steps at
    // full rate. The high acceleration gets there quickly, and 60 steps leave ample time to
    // settle.
    h.yaw_accel = 1000.0f;
    h.yaw_decel = 1000.0f;
    int told = 0;
    for (int step = 0; step < 60; ++step) {
        if (names_have(helicopter_fly_to_goal_cod4(h, {50.0f, 0.0f, 0.0f}, std::nullopt), "goal_yaw")) ++told;
    }
    EXPECT_GE(told, 1);
    EXPECT_NEAR(h.angles[1], 30.0f, 0.01f);

    HelicopterCod4 there = h;
    // Starting 0.0005 degrees off still counts as being there already, so the arrival test works
    // with a tolerance and not exact equality.
    there.angles[1] = 30.0005f;
    there.yaw_rate = 0.0f;
    EXPECT_FALSE(names_have(helicopter_fly_to_goal_cod4(there, {50.0f, 0.0f, 0.0f}, std::nullopt), "goal_yaw"));
}

TEST(HelicopterFlight, OneStepIsAlwaysATwentiethOfASecond) {
    HelicopterCod4 h = heli_cruiser();
    h.accel = 0.0f;
    h.speed = 100.0f;
    h.velocity = {100.0f, 0.0f, 0.0f};
    (void)helicopter_fly_to_goal_cod4(h, {1000.0f, 0.0f, 0.0f}, std::nullopt);
    // 100 units a second for 0.05 seconds is exactly 5. The comparison is exact, so a different
    // step length or extra rounding would show.
    EXPECT_EQ(h.origin[0], 5.0f);
    EXPECT_EQ(h.origin[1], 0.0f);
    EXPECT_EQ(h.speed, 100.0f);
}

// Passes if every step returns normally; no resulting value is checked. Five steps feed any NaN or
// infinity from one step into the next, 0 exercises divisions by a zero rate, and 1e30 is finite
// but overflows a float when squared.
TEST(HelicopterFlight, NonFiniteRatesRunThrough) {
    for (const float bad : {std::nanf(""), INFINITY, -INFINITY, 1e30f, 0.0f}) {
        SCOPED_TRACE(bad);
        HelicopterCod4 h = heli_cruiser();
        h.accel = bad;
        h.decel = bad;
        h.yaw_accel = bad;
        h.tilt_speed_scale = bad;
        h.drag_speed = bad;
        h.stop_at_goal = true;
        h.speed = 10.0f;
        h.velocity = {10.0f, 0.0f, 0.0f};
        for (int step = 0; step < 5; ++step) (void)helicopter_fly_to_goal_cod4(h, {300.0f, 40.0f, 20.0f}, std::nullopt);
    }
}

// The hardware x87 as the oracle of the two extended steps.
long double ext_to_long_double(const math::Ext80& e) {
    // The value is mantissa * 2^exponent, with the sign held apart: mantissa 2^63 with exponent
    // -63 is 1.0. Zero keeps its sign because the results are compared by bits.
    if (e.mantissa == 0) return e.sign != 0 ? -0.0L : 0.0L;
    const long double v = std::ldexp(static_cast<long double>(e.mantissa), e.exponent);
    return e.sign != 0 ? -v : v;
}

// Compares the ten bytes that hold an x87 value and leaves out the padding, whose content is
// unspecified. Unlike ==, this tells -0 from 0 and matches identical NaNs. It needs a platform
// where long double is the 80-bit format.
bool ld_same_bits(long double a, long double b) {
    unsigned char x[sizeof(long double)] = {};
    unsigned char y[sizeof(long double)] = {};
    std::memcpy(x, &a, 10);
    std::memcpy(y, &b, 10);
    return std::memcmp(x, y, 10) == 0;
}

TEST(HelicopterFlight, TheExtendedStepsAgreeWithTheHardwareX87) {
    // A fixed seed repeats the same flights on each run with the same library, so the flight
    // number printed on failure is enough to find the inputs again.
    std::mt19937 rng(20261219);
    std::uniform_real_distribution<float> coord(-4000.0f, 4000.0f);
    std::uniform_real_distribution<float> speed(0.0f, 300.0f);
    std::uniform_real_distribution<float> change(-40.0f, 40.0f);
    int limited = 0;
    for (int flight = 0; flight < 10000; ++flight) {
        const double dx = coord(rng);
        const double dy = static_cast<float>(coord(rng));
        const double dz = static_cast<float>(coord(rng));
        // The horizontal part is rounded to float before the vertical square is added in double,
        // and the root is rounded again. Both sides below receive this same d, so these roundings
        // cannot cause a mismatch between them.
        const auto d = static_cast<float>(std::sqrt(dz * dz + static_cast<double>(static_cast<float>(dy * dy + dx * dx))));
        if (d == 0.0f) continue;
        const float f = speed(rng);
        const float vz = change(rng) * 5.0f;
        const math::Ext80 got = helicopter_vertical_change_cod4(dz, d, f, vz);
        // The order matters to the last bit: taking the reciprocal first and then multiplying
        // rounds twice, where dz / d would round once. The volatile variables force each
        // intermediate to be stored as a long double.
        volatile long double inv = 1.0L / static_cast<long double>(d);
        volatile long double want = (static_cast<long double>(dz) * inv) * static_cast<long double>(f) - vz;
        ASSERT_TRUE(ld_same_bits(ext_to_long_double(got), want)) << flight;

        const HelicopterChangeCod4 in{change(rng), change(rng), got};
        const double limit = speed(rng) * 0.05;
        const HelicopterChangeCod4 out = helicopter_change_limit_cod4(in, limit);
        const long double x = in.x;
        const long double y = in.y;
        const long double z = ext_to_long_double(in.z);
        volatile long double len = std::sqrt((x * x + y * y) + z * z);
        // The limit arrives as a double but is narrowed to float before use, so the oracle has to
        // narrow it too.
        const long double cap = static_cast<float>(limit);
        if (len > cap) {
            ++limited;
            // Scaling by cap / length keeps the direction: (3, 0, 4) with a cap of 2.5 has length
            // 5, so k is 0.5 and the result (1.5, 0, 2). The x and y results are rounded to float,
            // while z stays extended. A length equal to the cap is left unchanged.
            volatile long double k = cap / len;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(out.x), std::bit_cast<std::uint32_t>(static_cast<float>(x * k)));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(out.y), std::bit_cast<std::uint32_t>(static_cast<float>(y * k)));
            ASSERT_TRUE(ld_same_bits(ext_to_long_double(out.z), z * k)) << flight;
        } else {
            EXPECT_EQ(out.x, in.x);
            ASSERT_EQ(out.z, in.z);
        }
    }
    // Guards against a hollow pass: the scaling branch must have run in more than 1000 of the
    // flights.
    EXPECT_GT(limited, 1000);
}

TEST(VehicleEntityState, WritesTheVehicleFields) {
    HelicopterCod4 h;
    h.entity = {77, 3};
    h.origin = {1.5f, -2.0f, 300.0f};
    h.angles = {10.0f, 20.0f, 30.0f};
    h.teamAndOwnerIndex = 0x41;
    h.helicopterStage = 2;
    h.weapon = 9;
    h.un2 = 5;
    h.gunPitch = 4.0f;
    h.gunYaw = -6.0f;
    const EntityEventBlockCod4 events{{11, 12, 13, 14}, {21, 22, 23, 24}, 6};
    const brov::cod4::EntityStateCod4 s = vehicle_entity_state_cod4(h, 44, events);
    // Floats are stored as their bit patterns in 32-bit words, hence the bit_cast in the
    // expectations. An unknown field name gives 0xDEAD, which no expectation here uses, so it
    // fails instead of passing as zero.
    const auto word = [&s](std::string_view name) { return entity_word_cod4(s, name).value_or(0xDEADu); };
    EXPECT_EQ(s[brov::cod4::ENTITY_NUMBER_WORD], 77u);
    EXPECT_EQ(word("eType"), 12u);
    EXPECT_EQ(word("lerp.pos.trType"), 1u);
    EXPECT_EQ(word("lerp.apos.trType"), 1u);
    EXPECT_EQ(word("lerp.pos.trBase[0]"), std::bit_cast<std::uint32_t>(1.5f));
    EXPECT_EQ(word("lerp.pos.trBase[2]"), std::bit_cast<std::uint32_t>(300.0f));
    EXPECT_EQ(word("lerp.apos.trBase[1]"), std::bit_cast<std::uint32_t>(20.0f));
    EXPECT_EQ(word("lerp.u.vehicle.teamAndOwnerIndex"), 0x41u);
    EXPECT_EQ(word("lerp.u.vehicle.gunYaw"), std::bit_cast<std::uint32_t>(-6.0f));
    EXPECT_EQ(word("un1.helicopterStage"), 2u);
    EXPECT_EQ(word("weapon"), 9u);
    EXPECT_EQ(word("un2"), 5u);
    EXPECT_EQ(word("loopSound"), 44u);
    EXPECT_EQ(word("eventSequence"), 6u);
    EXPECT_EQ(word("events[3]"), 14u);
    EXPECT_EQ(word("eventParms[0]"), 21u);
    EXPECT_EQ(word("time2"), 0u);
}

TEST(VehicleEntityState, Time2IsTheTimerInMillisecondsOnlyWhileItIsValid) {
    struct Case {
        bool valid;
        float seconds;
        std::uint32_t time2;
    };
    // Seconds are multiplied by 1000, so 3.5 becomes 3500, and the value is ignored while the
    // timer is invalid. NaN gives 0, and values beyond the signed 32-bit range stop at its ends.
    const Case cases[] = {{false, 3.5f, 0u},
                          {true, 3.5f, 3500u},
                          {true, std::nanf(""), 0u},
                          {true, 1e30f, 0x7FFFFFFFu},
                          {true, -1e30f, 0x80000000u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.valid << " " << c.seconds);
        HelicopterCod4 h;
        h.timer_valid = c.valid;
        h.timer_seconds = c.seconds;
        EXPECT_EQ(entity_word_cod4(vehicle_entity_state_cod4(h, 0, {}), "time2"), c.time2);
    }
}

TEST(VehicleAxisDifference, SubtractsThePickedAxesInDoubleAndRefusesAFourthAxis) {
    const math::Vec3 a{1.0f, 0.1f, 5.0f};
    const math::Vec3 b{0.5f, 0.2f, 7.0f};
    // Entry i of the result is a minus b on the axis named by entry i of the list, so {2, 1, 0}
    // reverses the order: 5 - 7 = -2 comes first and 1 - 0.5 = 0.5 last.
    const std::array<double, 3> d = vehicle_axis_difference_cod4({2, 1, 0}, a, b);
    EXPECT_EQ(d[0], -2.0);
    EXPECT_EQ(d[1], static_cast<double>(0.1f) - static_cast<double>(0.2f));
    EXPECT_EQ(d[2], 0.5);
    try {
        (void)vehicle_axis_difference_cod4({0, 3, 1}, a, b);
        // Reached only if axis 3 was accepted; one index outside 0 to 2 must reject the call even
        // though the other two are valid.
        FAIL() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "index out of bounds");
    }
}

}  // namespace
}  // namespace brov::game::cod4
