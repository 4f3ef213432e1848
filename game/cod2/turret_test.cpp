/*
 * Checks the turret helpers that run without a game view: reach, angle reduction, limit clamping,
 * hint string positions and the search for turrets whose user is gone. The yaw arc is tested
 * twice, on a few hand-placed players and then on 20000 random ones against a second formula kept
 * here. The two answers must agree exactly, so a change to how turret_in_reach rounds the arc has
 * to be matched in arc_centre and reach_by_arc_cosine.
 */
#include "game/cod2/turret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "math/math.h"

namespace brov::game::cod2 {
namespace {

// The record otherwise keeps its defaults, which the reach tests count on to mean a turret nobody
// has mounted.
TurretRecord turret_with_yaw(float min, float max) {
    TurretRecord r;
    r.yaw_limits = {min, max};
    r.pitch_limits = {-30.0f, 30.0f};
    return r;
}

// A turret at the origin facing yaw 90 with the arc -60..60: reach is
// judged from the direction the player looks along to see the turret.
TEST(Cod2Turret, TheYawArcDecidesReachFromWhereThePlayerStands) {
    // The arc's centre is 90 - 60 + 60 = 90. From (-50, -50) the look direction is (50, 50), yaw
    // 45, which is 45 off and inside the 60; from (50, 0) it is yaw 180, 90 off and outside.
    const TurretRecord r = turret_with_yaw(-60.0f, 60.0f);
    const struct {
        const char* name;
        float x, y;
        bool reach;
    } cases[] = {
        {"due south", 0.0f, -50.0f, true},     {"due north", 0.0f, 50.0f, false},
        {"south-west at 45", -50.0f, -50.0f, true}, {"due east, 90 off", 50.0f, 0.0f, false},
        {"on the turret", 0.0f, 0.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(turret_in_reach(r, 0.0f, 0.0f, 90.0f, c.x, c.y, 0, true), c.reach);
    }
}

// The arc test as the arc cosine alone decides it, for the test below.
// The arc's centre in radians as the test turns it: the yaw in 16-bit units.
float arc_centre(const TurretRecord& record, float turret_yaw) {
    // Half the arc's width. Limits of -30 and 60 give 45, so the centre lies at the yaw - 30 + 45,
    // 15 degrees past where the turret faces.
    const float half = (std::fabs(record.yaw_limits.min) + std::fabs(record.yaw_limits.max)) * 0.5f;
    const double units = static_cast<double>(turret_yaw + record.yaw_limits.min + half) * 182.04444885253906;
    // Converting a NaN or a value beyond 64 bits to an integer is undefined, hence the finite test
    // and the clamp.
    const std::int64_t whole =
        std::isfinite(units) ? static_cast<std::int64_t>(std::clamp(units, -9.0e18, 9.0e18)) : 0;
    // The mask drops whole turns, for negative yaws too: -90 is -16384 units, which masks to
    // 49152, about 270 degrees, and the next line brings that to about -90.
    float centre = static_cast<float>(static_cast<std::uint64_t>(whole) & 0xffffu) * 0.005493164f;
    if (centre > 180.0f) centre -= 360.0f;
    return centre * 0.017453292f;
}

bool reach_by_arc_cosine(const TurretRecord& record, float turret_x, float turret_y, float turret_yaw,
                         float player_x, float player_y) {
    const float dx = turret_x - player_x;
    const float dy = turret_y - player_y;
    const float d = std::sqrt(dx * dx + dy * dy);
    // With no distance there is no direction to judge, and the division below would be 0 / 0.
    if (d == 0.0f) return true;
    const float half = (std::fabs(record.yaw_limits.min) + std::fabs(record.yaw_limits.max)) * 0.5f;
    const double c = arc_centre(record, turret_yaw);
    float k = static_cast<float>((dy * math::sin(c) + dx * math::cos(c)) / d);
    // Rounding can push the quotient just past 1, where the arc cosine is NaN and would refuse a
    // player in the middle of the arc.
    k = std::clamp(k, -1.0f, 1.0f);
    // The edge itself is in reach. A NaN limit makes half NaN and the comparison false, so only a
    // player right on such a turret reaches it.
    return half >= static_cast<float>(math::acos(k) * 57.29578);
}

// Players all round turrets of every arc, many right on the arc's edge: the
// reach is the arc cosine's answer every time.
TEST(Cod2Turret, TheYawArcAnswersAsTheArcCosineDoesOnAndOffTheEdge) {
    // The fixed seed gives the same cases on every run, so the case number in a failure message
    // can be reproduced.
    std::mt19937 random(124);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(random() % 1000001) / 1000000.0f;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float limits[] = {0.0f,   0.5f,   30.0f,  45.0f,  60.0f,  90.0f,
                            120.0f, 179.0f, 180.0f, 200.0f, 360.0f, nan};
    std::size_t near_edge = 0;
    std::size_t in_reach = 0;
    for (int i = 0; i < 20000; ++i) {
        // One pick past the end of the table stands for a random minimum instead of a listed one.
        const std::size_t pick = random() % (std::size(limits) + 1);
        const float min = pick < std::size(limits) ? -limits[pick] : -uniform(0.0f, 180.0f);
        const float max = random() % 3 == 0 ? -min : uniform(0.0f, 180.0f);
        const TurretRecord r = turret_with_yaw(min, max);
        const float tx = uniform(-500.0f, 500.0f);
        const float ty = uniform(-500.0f, 500.0f);
        const float yaw = uniform(-360.0f, 360.0f);
        // Half the players stand a hair off where the arc's edge runs.
        const float half = (std::fabs(min) + std::fabs(max)) * 0.5f;
        const float side = random() % 2 == 0 ? 1.0f : -1.0f;
        const float wobble = random() % 2 == 0 ? uniform(-1e-6f, 1e-6f) : uniform(-3.2f, 3.2f);
        // The look direction is the arc's centre plus or minus half its width, moved by at most a
        // millionth of a radian or by up to 3.2, just over half a turn. The player then stands
        // backwards along it from the turret. A NaN arc makes the position NaN as well, and both
        // answers must still agree.
        const double towards = arc_centre(r, yaw) + side * half * 0.017453292f + wobble;
        const float distance = uniform(0.0f, 300.0f);
        const float px = tx - distance * static_cast<float>(math::cos(towards));
        const float py = ty - distance * static_cast<float>(math::sin(towards));
        SCOPED_TRACE(::testing::Message()
                     << i << ": arc " << min << ".." << max << " yaw " << yaw << " at " << px << "," << py);
        const bool reach = reach_by_arc_cosine(r, tx, ty, yaw, px, py);
        ASSERT_EQ(turret_in_reach(r, tx, ty, yaw, px, py, 0, true), reach);
        near_edge += std::fabs(wobble) <= 1e-6f;
        in_reach += reach;
    }
    // These counts keep the comparison meaningful: enough players must stand at the edge, and
    // neither answer may be nearly the only one.
    EXPECT_GT(near_edge, 5000u);
    EXPECT_GT(in_reach, 2000u);
    EXPECT_LT(in_reach, 18000u);
}

TEST(Cod2Turret, MidAirACookedGrenadeOrAMountedTurretIsOutOfReach) {
    TurretRecord r = turret_with_yaw(-60.0f, 60.0f);
    // The spot is the due south one found in reach above, so each refusal comes from the one
    // condition changed.
    EXPECT_FALSE(turret_in_reach(r, 0.0f, 0.0f, 90.0f, 0.0f, -50.0f, 0, false));
    EXPECT_FALSE(turret_in_reach(r, 0.0f, 0.0f, 90.0f, 0.0f, -50.0f, 1500, true));
    r.in_use = game::TurretUse::InUse;
    EXPECT_FALSE(turret_in_reach(r, 0.0f, 0.0f, 90.0f, 0.0f, -50.0f, 0, true));
}

TEST(Cod2Turret, NormalisingTakesAnglesIntoTheHalfTurnAndNonFiniteToZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Viewangles 350 against a turret yaw of 10.
    EXPECT_EQ(norm180(350.0f - 10.0f), -20.0f);
    EXPECT_EQ(norm180(180.0f), 180.0f);
    EXPECT_EQ(norm180(-540.0f), -180.0f);
    EXPECT_EQ(norm180(720.0f + 30.0f), 30.0f);
    EXPECT_EQ(norm180(nan), 0.0f);
    EXPECT_EQ(norm180(inf), 0.0f);
    // Above 131072 the remainder is taken first: 1.0e9 leaves 280, which becomes -80.
    EXPECT_FLOAT_EQ(norm180(1.0e9f), std::fmod(1.0e9f, 360.0f) - 360.0f * (std::fmod(1.0e9f, 360.0f) > 180.0f));
    EXPECT_EQ(wrap360(-30.0f), 330.0f);
    EXPECT_EQ(wrap360(360.0f), 0.0f);
    EXPECT_EQ(wrap360(nan), 0.0f);
}

// Limits come from the map and the weapon file: an inverted pair or a NaN
// aim gives the minimum, and nothing is raised.
TEST(Cod2Turret, AnInvertedOrNaNLimitAimsAtTheMinimum) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(clamp_limit(0.0f, AngleLimits{30.0f, -30.0f}), 30.0f);
    EXPECT_EQ(clamp_limit(-50.0f, AngleLimits{30.0f, -30.0f}), 30.0f);
    // A NaN has to end up as a real angle, so the order of the comparisons inside clamp_limit
    // matters.
    EXPECT_EQ(clamp_limit(nan, AngleLimits{-60.0f, 60.0f}), -60.0f);
    EXPECT_EQ(clamp_limit(-20.0f, AngleLimits{-60.0f, 60.0f}), -20.0f);
    EXPECT_EQ(clamp_limit(90.0f, AngleLimits{-60.0f, 60.0f}), 60.0f);
}

TEST(Cod2Turret, HintStringsShareEqualTextsAndTheThirtyThirdDistinctOneGetsNone) {
    engine::ConfigStrings cs(2048);
    EXPECT_EQ(hint_string_index(cs, 1278, "PLATFORM_USE"), 0);
    EXPECT_EQ(hint_string_index(cs, 1278, "PLATFORM_USE"), 0);
    EXPECT_EQ(cs.table[1278], "PLATFORM_USE");
    for (int i = 1; i < 32; ++i) EXPECT_EQ(hint_string_index(cs, 1278, "text " + std::to_string(i)), i);
    EXPECT_EQ(hint_string_index(cs, 1278, "one too many"), -1);
    // Positions 0 to 31 are configstrings 1278 to 1309, so 1310 is the first one past the range
    // and must stay untouched.
    EXPECT_EQ(cs.table[1310], "");
    EXPECT_EQ(hint_string_index(cs, 1278, "text 31"), 31);
}

TEST(Cod2Turret, OrphansAreTheTurretsInUseWhoseUserLeft) {
    TurretMap turrets;
    TurretRecord used = turret_with_yaw(-60.0f, 60.0f);
    used.in_use = game::TurretUse::InUse;
    used.user = 1;
    TurretRecord gone = used;
    gone.user = 2;
    TurretRecord past = used;
    past.user = 40;
    turrets[{100, 0}] = used;
    turrets[{101, 0}] = gone;
    turrets[{102, 0}] = past;
    turrets[{103, 0}] = turret_with_yaw(0.0f, 0.0f);
    std::vector<std::optional<Cod2ClientRecord>> records(3);
    // Only slot 1 holds a client. User 2 has an empty slot and user 40 lies past the three
    // records, so both of their turrets are orphans.
    records[1].emplace();
    const std::vector<entity::EntityHandle> orphans = orphaned_turrets(turrets, records);
    ASSERT_EQ(orphans.size(), 2u);
    EXPECT_EQ(orphans[0].number, 101u);
    EXPECT_EQ(orphans[1].number, 102u);
}

}  // namespace
}  // namespace brov::game::cod2
