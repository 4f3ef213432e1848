#include "game/cod2/turret.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace brov::game::cod2 {
namespace {

TurretRecord turret_with_yaw(float min, float max) {
    TurretRecord r;
    r.yaw_limits = {min, max};
    r.pitch_limits = {-30.0f, 30.0f};
    return r;
}

// A turret at the origin facing yaw 90 with the arc -60..60: reach is
// judged from the direction the player looks along to see the turret.
TEST(Cod2Turret, TheYawArcDecidesReachFromWhereThePlayerStands) {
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

TEST(Cod2Turret, MidAirACookedGrenadeOrAMountedTurretIsOutOfReach) {
    TurretRecord r = turret_with_yaw(-60.0f, 60.0f);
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
    records[1].emplace();
    const std::vector<entity::EntityHandle> orphans = orphaned_turrets(turrets, records);
    ASSERT_EQ(orphans.size(), 2u);
    EXPECT_EQ(orphans[0].number, 101u);
    EXPECT_EQ(orphans[1].number, 102u);
}

}  // namespace
}  // namespace brov::game::cod2
