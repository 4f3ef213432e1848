#include "game/combat/missile_bounce.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/combat/slopes.h"

namespace brov::game::combat {
namespace {

// A missile moving linearly with `velocity`, at the origin, pitch 0.
MissileState moving(const math::Vec3& velocity) {
    MissileState m;
    m.pos.trType = net::TrajectoryType::Linear;
    m.pos.trTime = 1000;
    m.pos.trDelta = velocity;
    m.current_origin = {10, 20, 30};
    m.apos.trType = net::TrajectoryType::Linear;
    m.apos.trTime = 1000;
    m.apos.trBase = {0, 45, 0};
    m.apos.trDelta = {100, 0, 0};
    return m;
}

const BounceImpact FLOOR{0.5f, {0, 0, 1}};

TEST(MissileBounce, StopsOnAFloorBelowTwentyUnitsASecond) {
    math::GameRandom source = math::GameRandom::lagged(1);
    // The bounce keeps 75 % of the along-floor speed: 19 after, then 21.
    MissileState slow = moving({19.0f / 0.75f, 0, 0});
    BounceDraws draws{source, std::nullopt};
    EXPECT_FALSE(missile_bounce_cod1(slow, 1000, 1050, FLOOR, 42, false, false, draws));
    EXPECT_EQ(slow.pos.trType, net::TrajectoryType::Stationary);
    EXPECT_EQ(slow.pos.trBase, (math::Vec3{10, 20, 30}));
    EXPECT_EQ(slow.pos.trDelta, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(slow.pos.trTime, 0);
    EXPECT_EQ(slow.ground_entity_num, 42);
    EXPECT_EQ(slow.apos.trDelta, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(slow.apos.trBase[0], 0.0f);  // settled flat

    MissileState fast = moving({28.0f, 0, 0});
    EXPECT_FALSE(missile_bounce_cod1(fast, 1000, 1050, FLOOR, 42, false, false, draws));
    EXPECT_EQ(fast.pos.trType, net::TrajectoryType::Linear);
    EXPECT_EQ(fast.pos.trDelta, (math::Vec3{21, 0, 0}));
    EXPECT_EQ(fast.pos.trTime, 1050);
    // The nudge off a floor is min(0.1 * n.z, 0) = 0 in height.
    EXPECT_EQ(fast.pos.trBase, (math::Vec3{10, 20, 30}));
    EXPECT_EQ(fast.current_origin, (math::Vec3{10, 20, 30}));
    EXPECT_EQ(fast.apos.trTime, 1050);
}

TEST(MissileBounce, HardAboveAHundredUnitsOfChangeUnlessQuiet) {
    math::GameRandom source = math::GameRandom::lagged(1);
    BounceDraws draws{source, std::nullopt};
    struct Case {
        float speed;
        bool quiet;
        bool hard;
    };
    // The change is a quarter of the along-floor speed.
    const Case cases[] = {{400.0f, false, false}, {400.00003f, false, true}, {400.00003f, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.speed << " " << c.quiet);
        MissileState m = moving({c.speed, 0, 0});
        EXPECT_EQ(missile_bounce_cod1(m, 1000, 1050, FLOOR, 1, false, c.quiet, draws), c.hard);
    }
}

TEST(MissileBounce, ThreeBounceForms) {
    math::GameRandom source = math::GameRandom::lagged(1);
    BounceDraws draws{source, std::nullopt};
    struct Case {
        bool damped;
        bool half;
        bool soft;
        math::Vec3 want;
    };
    // v = (100, 0, -1000) onto a floor; the reflection is (100, 0, 1000).
    const Case cases[] = {
        {false, false, false, {75, 0, 300}},  // 75 % along, 30 % of the normal speed back out
        {false, false, true, {12.5f, 0, 125}},
        {true, false, false, {40, 0, 400}},
        {true, false, true, {10, 0, 100}},
        {false, true, false, {50, 0, 500}},
        {false, true, true, {12.5f, 0, 125}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.damped << c.half << c.soft);
        MissileState m = moving({100, 0, -1000});
        m.bounce_damped = c.damped;
        m.bounce_half = c.half;
        missile_bounce_cod1(m, 1000, 1050, FLOOR, 1, c.soft, false, draws);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(m.pos.trDelta[i], c.want[i], 1e-4f) << i;
    }
}

TEST(MissileBounce, GravityVelocityAtTheImpactTime) {
    math::GameRandom source = math::GameRandom::lagged(1);
    BounceDraws draws{source, std::nullopt};
    MissileState m = moving({100, 0, 0});
    m.pos.trType = net::TrajectoryType::Gravity;
    // Impact at 1000 + 0.5 * 1000 = 1500: vz = -800 * 0.5 = -400, then
    // 30 % of it back up.
    missile_bounce_cod1(m, 1000, 2000, BounceImpact{0.5f, {0, 0, 1}}, 1, false, false, draws);
    EXPECT_NEAR(m.pos.trDelta[2], 120.0f, 1e-3f);
    EXPECT_NEAR(m.pos.trDelta[0], 75.0f, 1e-4f);
    EXPECT_EQ(m.pos.trTime, 2000);
}

TEST(MissileBounceAngles, WallChangesOnlyTheSpin) {
    math::GameRandom source = math::GameRandom::lagged(1);
    const BounceImpact wall{0.5f, {1, 0, 0}};
    for (std::uint32_t forced : {0x7fu, 0x100u, 0x3fu}) {
        SCOPED_TRACE(forced);
        MissileState m = moving({-50, 0, 0});
        BounceDraws draws{source, forced};
        missile_bounce_cod1(m, 1000, 1000, wall, 1, false, false, draws);
        EXPECT_FALSE(draws.forced.has_value());  // the forced value was used
        EXPECT_EQ(m.apos.trBase[0], 0.0f);
        const float g = static_cast<float>(static_cast<std::int32_t>(forced & 0x7f) - 63);
        EXPECT_EQ(m.apos.trDelta[0], quantize_angle16(100.0f + g));
    }
    // Stopped on a wall: nothing drawn and nothing turned.
    MissileState m = moving({-50, 0, 0});
    math::GameRandom copy = source;
    BounceDraws draws{source, std::nullopt};
    EXPECT_EQ(missile_bounce_angles_cod1(m, 1000, wall, true, draws), 0.0f);
    EXPECT_EQ(m.apos.trDelta[0], 100.0f);
    EXPECT_EQ(source.next_int(), copy.next_int());
}

TEST(MissileBounceAngles, FloorTurnsThePitchTowardTheSlope) {
    math::GameRandom source = math::GameRandom::lagged(1);
    const float h = std::sqrt(0.5f);
    // Yaw 0 up a 45-degree slope: the slope pitch is 315.
    const BounceImpact slope{0.0f, {-h, 0, h}};
    struct Case {
        float pitch;
        bool stopped;
        float want;
    };
    const Case cases[] = {
        {0.0f, true, 315.0f},     // stopped: the slope pitch
        {170.0f, true, 135.0f},   // stopped upside down: turned half round
        {-30.0f, false, 315.0f},  // |h| < 45: onto the slope
        {0.0f, false, -11.25f},   // 45 <= |h| < 80: a quarter of the way (h = -45)
        {90.0f, false, 90.0f},    // |h| >= 80: the pitch stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pitch << " " << c.stopped);
        MissileState m = moving({0, 0, 0});
        m.apos.trBase = {c.pitch, 0, 0};
        m.apos.trDelta = {0, 0, 0};
        BounceDraws draws{source, 0u};
        const float got = missile_bounce_angles_cod1(m, 1000, slope, c.stopped, draws);
        EXPECT_NEAR(got, quantize_angle16(c.want), 0.006f);
        EXPECT_EQ(m.apos.trBase[0], got);
    }
    // The spin: r = 0.85 -+ 0.3 u, the sign by |h|.
    MissileState m = moving({0, 0, 0});
    m.apos.trBase = {90.0f, 0, 0};
    m.apos.trDelta = {100, 0, 0};
    BounceDraws half_draw{source, 0x40000000u};  // u = 0.5
    m.bounce_half = true;
    missile_bounce_angles_cod1(m, 1000, slope, false, half_draw);
    EXPECT_NEAR(m.apos.trDelta[0], 100.0f, 1e-4f);  // 0.85 + 0.15, kept since |h| >= 80
    m.bounce_half = false;
    m.apos.trBase = {0.0f, 0, 0};
    m.apos.trDelta = {100, 0, 0};
    BounceDraws damped_draw{source, 0x40000000u};
    missile_bounce_angles_cod1(m, 1000, slope, false, damped_draw);
    EXPECT_NEAR(m.apos.trDelta[0], -70.0f, 1e-4f);  // 0.85 - 0.15, reversed since |h| < 80
}

}  // namespace
}  // namespace brov::game::combat
