/*
 * Checks the missile arithmetic against values worked out by hand or recomputed in the test.
 * Steering cases build a missile and weapon inline, run one or more frames and look at the
 * velocity. Random cases copy the seeded generator first, so the copy can replay the same draws or
 * show that none were made. Many comparisons are exact, so a change in rounding inside the tested
 * functions can fail them.
 */
#include "game/cod4/missiles.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "math/math.h"

namespace brov::game::cod4 {
namespace {

// The speed of 1000 gives a turn limit of 1000 * 1000 / accel, which is 2500 for an accel of 400.
GuidedWeaponCod4 sidewinder(float accel) { return {1000, GUIDED_SIDEWINDER, accel}; }

TEST(GuidedMissileSteerCod4, StraightAtTheTargetKeepsItsHeading) {
    GuidedFlightCod4 m{{0.0f, 0.0f, 100.0f}, {500.0f, 0.0f, 0.0f}, false};
    // The target is level and dead ahead, so lat is 0 and the wanted vertical speed is 0: neither
    // correction applies and exact equality holds.
    guided_missile_steer_cod4(m, sidewinder(400.0f), {5000.0f, 0.0f, 100.0f});
    EXPECT_EQ(m.velocity, (math::Vec3{500.0f, 0.0f, 0.0f}));
}

TEST(GuidedMissileSteerCod4, HorizontalChangeIsAtMostAccelTimesFrame) {
    const float accel = 400.0f;
    // The offsets put targets ahead, behind and on both sides of the (0.6, 0.8) heading. The turn
    // limit is just 100 * 100 / 400 = 25, so nearly all of them lead to a turn.
    for (float tx : {3000.0f, 200.0f, -500.0f, 0.0f}) {
        for (float ty : {-4000.0f, -50.0f, 50.0f, 3000.0f}) {
            SCOPED_TRACE(::testing::Message() << tx << " " << ty);
            GuidedFlightCod4 m{{0.0f, 0.0f, 0.0f}, {300.0f, 400.0f, 0.0f}, false};
            guided_missile_steer_cod4(m, {100, GUIDED_SIDEWINDER, accel}, {tx, ty, 0.0f});
            const double ddx = double{m.velocity[0]} - 300.0;
            const double ddy = double{m.velocity[1]} - 400.0;
            // The small factor leaves room for rounding when the new velocity is narrowed to
            // single.
            EXPECT_LE(std::sqrt(ddx * ddx + ddy * ddy), accel * 0.05 * (1.0 + 1e-6));
        }
    }
}

TEST(GuidedMissileSteerCod4, TargetBehindTurnsAtFullAccel) {
    // Target behind and to the right (lat > 0): a = m.
    GuidedFlightCod4 m{{0.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}, false};
    // The radius is 5000000 / 4000 = 1250, beyond the threshold of 60 + 10 * 10 / 400 = 60.25, so
    // the turn goes ahead.
    guided_missile_steer_cod4(m, {10, GUIDED_SIDEWINDER, 400.0f}, {-1000.0f, -2000.0f, 0.0f});
    // Heading (1, 0): dx = -1000, dy = -2000, lat = 0*dx - 1*dy = 2000.
    EXPECT_EQ(m.velocity[0], 100.0f);
    EXPECT_EQ(m.velocity[1], static_cast<float>(-400.0 * 1.0 * 0.05000000074505806));
}

TEST(GuidedMissileSteerCod4, HellfireClimbsThenKeepsTheFlag) {
    GuidedFlightCod4 m{{0.0f, 0.0f, 0.0f}, {400.0f, 0.0f, 0.0f}, false};
    const GuidedWeaponCod4 hellfire{1000, GUIDED_HELLFIRE, 800.0f};
    const math::Vec3 target{4000.0f, 0.0f, 0.0f};
    // cap = min((0.5*800*4 + 0/4) * 0.9, 200) = 200: vz rises by at most
    // 800 * 0.05 = 40 per frame until it reaches the cap.
    int frames = 0;
    // The origin never moves here, so the cap stays at 200. vz goes 0, 50, 100, 150, 200, and the
    // fifth call finds the cap reached and sets the flag without changing the velocity.
    while (!m.climbed && frames < 100) {
        const float before = m.velocity[2];
        guided_missile_steer_cod4(m, hellfire, target);
        if (!m.climbed) {
            // The bound on the rise is 1000 * 0.05 = 50, not the weapon's acceleration; the extra
            // 1e-3 covers rounding.
            EXPECT_LE(m.velocity[2] - before, 50.0f + 1e-3f);
        }
        ++frames;
    }
    ASSERT_TRUE(m.climbed);
    EXPECT_GE(m.velocity[2], 200.0f);
    EXPECT_LT(frames, 10);
    // Once set the flag stays, and the ordinary vertical rule steers.
    m.velocity[2] = -1000.0f;
    // vz is now far below the cap, so a flag recomputed on each call would come back false.
    guided_missile_steer_cod4(m, hellfire, target);
    EXPECT_TRUE(m.climbed);
}

TEST(GuidedMissileSteerCod4, NegativeAndNaNAccelSteerWithoutFault) {
    // m = -5: min(max(x, 5), -5) is -5 whatever x is.
    GuidedFlightCod4 neg{{0.0f, 0.0f, 0.0f}, {300.0f, 0.0f, 0.0f}, false};
    guided_missile_steer_cod4(neg, {10, GUIDED_SIDEWINDER, -5.0f}, {1000.0f, 200.0f, 50.0f});
    // Ahead with B != 0: F^2/m < 0 never exceeds |R|, so a = min(max(x, 5), -5) = -5.
    EXPECT_EQ(neg.velocity[0], 300.0f);
    // The target is to the left (lat = -200), and the negative a adds 0.25 to y, which is a left
    // turn.
    EXPECT_EQ(neg.velocity[1], static_cast<float>(0.0 - (-5.0) * 1.0 * 0.05000000074505806));
    // Vertical: within((vt - vz) * 20, -5) = -5.
    EXPECT_EQ(neg.velocity[2], static_cast<float>(-5.0 * 0.05000000074505806));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    GuidedFlightCod4 n{{0.0f, 0.0f, 0.0f}, {300.0f, 0.0f, 0.0f}, false};
    // The turn limit is NaN as well, and the negated comparison against the radius then lets the
    // turn run.
    guided_missile_steer_cod4(n, {10, GUIDED_SIDEWINDER, nan}, {1000.0f, 200.0f, 50.0f});
    // With NaN bounds the clamps change nothing: a = 2 s^2 / R.
    const double r = (1000.0 * 1000.0 + 200.0 * 200.0) / (2.0 * -200.0);
    // The radius is -2600, so a is about -69.2.
    const double a = 2.0 * 90000.0 / r;
    EXPECT_EQ(n.velocity[0], 300.0f);
    // Comparing bits is stricter than comparing values: it tells 0 from -0 and demands the same
    // rounding as the expression here.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(n.velocity[1]),
              std::bit_cast<std::uint32_t>(static_cast<float>(0.0 - a * 1.0 * 0.05000000074505806)));
}

// Nothing is asserted about the results; the test passes when every call returns, and a build with
// sanitizers would also report undefined operations.
TEST(GuidedMissileSteerCod4, OutsideValuesRunThrough) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {nan, inf, -inf, 1e30f, 0.0f}) {
        for (std::int32_t type : {0, 2, 3}) {
            GuidedFlightCod4 m{{bad, 0.0f, bad}, {bad, bad, 1.0f}, false};
            // Type 2 gets speed 0, so its climb time is a division by zero. The others get
            // INT32_MAX, whose square would overflow as an int.
            guided_missile_steer_cod4(m, {type == 2 ? 0 : INT32_MAX, type, bad}, {bad, bad, bad});
        }
    }
}

TEST(RocketDestabilizeVectorCod4, FirstInRangeLaterTurnAgainstPrevious) {
    math::LaggedState rng = math::seed_crt_random(7);
    const float k = 3.0f;
    math::Vec3 prev{};
    for (int i = 0; i < 1000; ++i) {
        // The previous vector is ignored while the last argument is true, so its zero value does
        // not matter.
        const math::Vec3 v = rocket_destabilize_vector_cod4(rng, prev, k, true);
        for (float c : v) {
            EXPECT_GE(c, -k);
            EXPECT_LT(c, k);
        }
    }
    // Later vectors: magnitudes in [0, k), signs from the previous vector.
    prev = {1.0f, -1.0f, 0.0f};
    // x flips because the previous y is negative, and y flips because the previous x is positive.
    // The checks allow 0, which a draw of 0 gives.
    const math::Vec3 later = rocket_destabilize_vector_cod4(rng, prev, k, false);
    EXPECT_LE(later[0], 0.0f);
    EXPECT_LE(later[1], 0.0f);
    EXPECT_GE(later[2], 0.0f);
    prev = {-1.0f, 1.0f, 0.0f};
    const math::Vec3 other = rocket_destabilize_vector_cod4(rng, prev, k, false);
    EXPECT_GE(other[0], 0.0f);
    EXPECT_GE(other[1], 0.0f);
}

TEST(RocketDestabilizeVectorCod4, DrawsThreeValuesInOrder) {
    math::LaggedState rng = math::seed_crt_random(9);
    // Advancing the copy leaves rng at its starting point, so the call below makes the same three
    // draws.
    math::LaggedState copy = rng;
    const double u0 = math::random_next_lagged(copy) * 0x1p-31;
    const double u1 = math::random_next_lagged(copy) * 0x1p-31;
    const double u2 = math::random_next_lagged(copy) * 0x1p-31;
    const math::Vec3 v = rocket_destabilize_vector_cod4(rng, {}, 2.0f, true);
    EXPECT_EQ(v[0], static_cast<float>(2.0 * u0 - 1.0) * 2.0f);
    EXPECT_EQ(v[1], static_cast<float>(2.0 * u1 - 1.0) * 2.0f);
    EXPECT_EQ(v[2], static_cast<float>(2.0 * u2 - 1.0) * 2.0f);
    EXPECT_EQ(rng.count, copy.count);
}

// A stationary trajectory returns its base angles at any time, so tests can pass whatever clock
// they like. The pitch speed of 120 makes a change to it visible.
net::Trajectory resting(float pitch, float yaw) {
    net::Trajectory tr;
    tr.trType = net::TrajectoryType::Stationary;
    tr.trBase = {pitch, yaw, 0.0f};
    tr.trDelta = {120.0f, 0.0f, 0.0f};
    return tr;
}

TEST(MissileBounceAnglesCod4, FlatGroundGivesZeroOrOneEighty) {
    struct Case {
        float pitch;
        float want;
    };
    // 350 normalises to -10 and so rests at 0, while 269 normalises to -91, just past the limit,
    // and rests at 180.
    const Case cases[] = {{10.0f, 0.0f}, {-80.0f, 0.0f}, {350.0f, 0.0f}, {100.0f, 180.0f}, {200.0f, 180.0f},
                          {269.0f, 180.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        math::LaggedState rng = math::seed_crt_random(1);
        net::Trajectory tr = resting(c.pitch, 45.0f);
        const math::Vec3 a = missile_bounce_angles_cod4(tr, 1000, {0.0f, 0.0f, 1.0f}, false, rng);
        EXPECT_EQ(a[0], c.want);
        EXPECT_EQ(a[1], 45.0f);
        EXPECT_EQ(tr.trDelta[0], 120.0f);
        // An unchanged count shows that a resting missile uses up no random numbers.
        EXPECT_EQ(rng.count, math::seed_crt_random(1).count);
    }
}

TEST(MissileBounceAnglesCod4, WallBounceChangesThePitchSpeedOnly) {
    math::LaggedState rng = math::seed_crt_random(3);
    math::LaggedState copy = rng;
    const auto r = static_cast<std::int32_t>(math::random_next_lagged(copy) & 0x7f);
    net::Trajectory tr = resting(30.0f, 10.0f);
    const math::Vec3 a = missile_bounce_angles_cod4(tr, 0, {1.0f, 0.0f, 0.0f}, true, rng);
    EXPECT_EQ(a, (math::Vec3{30.0f, 10.0f, 0.0f}));
    // r - 63 runs from -63 to 64, so the sum stays between 57 and 184 and the wrap to 360 does not
    // alter it.
    const float raw = static_cast<float>((r - 63) + 120.0);
    EXPECT_NEAR(tr.trDelta[0], raw, 1e-3f);
    // Not bounced: nothing drawn, nothing changed.
    net::Trajectory still = resting(30.0f, 10.0f);
    math::LaggedState rng2 = math::seed_crt_random(3);
    missile_bounce_angles_cod4(still, 0, {1.0f, 0.0f, 0.0f}, false, rng2);
    EXPECT_EQ(still.trDelta[0], 120.0f);
    EXPECT_EQ(rng2.count, math::seed_crt_random(3).count);
}

TEST(MissileBounceAnglesCod4, LinearAnglesMoveWithTime) {
    math::LaggedState rng = math::seed_crt_random(1);
    net::Trajectory tr;
    tr.trType = net::TrajectoryType::Linear;
    tr.trTime = 1000;
    tr.trBase = {0.0f, 0.0f, 0.0f};
    tr.trDelta = {0.0f, 90.0f, 0.0f};
    // A downward normal takes the wall and ceiling path, which returns the moved angles without
    // the slope maths. Here 2000 ms at 90 per second is about 180.
    const math::Vec3 a = missile_bounce_angles_cod4(tr, 3000, {0.0f, 0.0f, -1.0f}, false, rng);
    EXPECT_EQ(a[1], static_cast<float>(2000 * 0.0010000000474974513 * 90.0));
}

TEST(MissileBounceAnglesCod4, BouncedOnASlope) {
    math::LaggedState rng = math::seed_crt_random(5);
    net::Trajectory tr = resting(0.0f, 0.0f);
    // The normal leans 30 degrees along yaw 0: atan(0.5 / 0.866) is 30 degrees.
    const math::Vec3 n{0.5f, 0.0f, 0.8660254f};
    const math::Vec3 a = missile_bounce_angles_cod4(tr, 0, n, true, rng);
    // Slope pitch ~ 30 degrees, |d| < 45: the facing pitch, the speed reversed.
    EXPECT_NEAR(a[0], 30.0f, 1e-3f);
    EXPECT_LT(tr.trDelta[0], 0.0f);
    // The speed is scaled by a random factor from 0.85 to 1.15 and reversed, so it lies between
    // -138 and -102.
    EXPECT_GE(tr.trDelta[0], -120.0f * 1.15f - 1e-3f);
    EXPECT_LE(tr.trDelta[0], -120.0f * 0.85f + 1e-3f);
}

TEST(Norm180Cod4, Range) {
    EXPECT_EQ(norm180_cod4(0.0), 0.0);
    // The tolerance is needed because the single 1/360 is slightly too large, which shifts this
    // result by about 5e-6.
    EXPECT_NEAR(norm180_cod4(190.0), -170.0, 1e-4);
    EXPECT_NEAR(norm180_cod4(-190.0), 170.0, 1e-4);
    EXPECT_LT(norm180_cod4(180.0), 180.0);
}

}  // namespace
}  // namespace brov::game::cod4
