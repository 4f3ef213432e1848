/*
 * Fires weapons in a `FakeCombatHost` and looks at the lines, launches and random draws it
 * recorded. The spread formula is tested alone; the other tests cover the end points and draws of
 * bullets, the eye position, and the cases in which a fire event must do nothing.
 */
#include "game/cod2/weapon_fire.h"

#include <gtest/gtest.h>

#include "game/cod2/combat_testing.h"

namespace brov::game::cod2 {
namespace {

using testing::FakeCombatHost;

// All six hip values differ, so reading the wrong stance or the wrong end shows up. They are
// chosen to come out exact in float, which lets the tests compare with equality.
Cod2WeaponRecord spread_weapon() {
    Cod2WeaponRecord w;
    w.hipSpreadStandMin = 4.0f;
    w.hipSpreadDuckedMin = 3.0f;
    w.hipSpreadProneMin = 2.0f;
    w.hipSpreadMax = 10.0f;
    w.hipSpreadDuckedMax = 8.0f;
    w.hipSpreadProneMax = 6.0f;
    w.adsSpread = 0.5f;
    return w;
}

TEST(Cod2WeaponSpread, StanceFactorByViewHeight) {
    const Cod2WeaponRecord w = spread_weapon();
    struct Case {
        float height;
        float lo, hi;
    };
    // 60 stand (k 1), 40 the lower branch with k 1 (ducked), 11 prone (k 0),
    // 70 extrapolated (k 1.5).
    for (const Case c : {Case{60, 4, 10}, Case{40, 3, 8}, Case{11, 2, 6}, Case{70, 4.5f, 11}}) {
        // Scale 0 must give the low end and 255 the high end. For height 70 that is (4 - 3) * 1.5
        // + 3 = 4.5 and (10 - 8) * 1.5 + 8 = 11.
        SCOPED_TRACE(c.height);
        EXPECT_EQ(cod2_weapon_spread(c.height, 0.0f, 0.0f, w), c.lo);
        EXPECT_EQ(cod2_weapon_spread(c.height, 0.0f, 255.0f, w), c.hi);
    }
    // Fully aimed: adsSpread at the low end, the hip maximum kept.
    EXPECT_EQ(cod2_weapon_spread(60, 1.0f, 0.0f, w), 0.5f);
    EXPECT_EQ(cod2_weapon_spread(60, 1.0f, 255.0f, w), 10.0f);
    // Just short of fully aimed there is no blending: the standing minimum applies whole.
    EXPECT_EQ(cod2_weapon_spread(60, 0.99f, 0.0f, w), 4.0f);
}

// One player in slot 0 at the world origin, holding weapon 1. The rifle keeps its default type and
// class, which the tests count on to fire a single bullet.
struct FireScene {
    FakeCombatHost host;
    Cod2WeaponRecord rifle;
    FireScene() {
        Cod2ClientRecord& r = host.add_player(0, {0, 0, 0});
        r.weapons.weapon = 1;
        rifle.damage = 40;
        host.add_weapon(1, rifle);
    }
};

TEST(Cod2WeaponFire, SpreadClassFiresShotCountLinesToTheMinDamageRange) {
    FireScene s;
    Cod2WeaponRecord shotgun;
    shotgun.weaponClass = WEAPON_CLASS_SPREAD;
    shotgun.shotCount = 8;
    shotgun.minDamageRange = 500.0f;
    const math::Axis axis = math::angles_to_axis(0, 0, 0);
    // The counter is compared by difference, so draws made during setup do not matter.
    const std::uint64_t before = s.host.state->random->uses();
    cod2_fire_weapon(s.host, 0, 0, shotgun, 1, axis, {0, 0, 60}, 5.0f, s.host.time);
    EXPECT_EQ(s.host.lines.size(), 8u);
    // Eight shots at two draws each.
    EXPECT_EQ(s.host.state->random->uses() - before, 16u);
    for (const auto& line : s.host.lines) {
        EXPECT_EQ(line.start, (math::Vec3{0, 0, 60}));
        // The axis looks straight along x, so spread moves only y and z and the distance stays
        // exact.
        EXPECT_EQ(line.end[0], 500.0f);
        // The limit is the circle's radius, about 43.74 units, with 0.01 left for float rounding.
        EXPECT_LE(std::hypot(line.end[1], line.end[2] - 60.0f), std::tan(5.0 * 0.017453292519943295) * 500.0 + 0.01);
    }
    // The shooter's entity is the pass entity of every line.
    EXPECT_EQ(s.host.passes[0]->number, 0u);
    // A rifle fires one line to 8192.
    s.host.lines.clear();
    cod2_fire_weapon(s.host, 0, 0, s.rifle, 1, axis, {0, 0, 60}, 0.0f, s.host.time);
    ASSERT_EQ(s.host.lines.size(), 1u);
    EXPECT_EQ(s.host.lines[0].end, (math::Vec3{8192, 0, 60}));
    // No shots for a negative count, and the draws stay untouched.
    s.host.lines.clear();
    // -3 is taken as 0, so the loop that draws is never entered.
    shotgun.shotCount = -3;
    const std::uint64_t at = s.host.state->random->uses();
    cod2_fire_weapon(s.host, 0, 0, shotgun, 1, axis, {0, 0, 60}, 5.0f, s.host.time);
    EXPECT_TRUE(s.host.lines.empty());
    EXPECT_EQ(s.host.state->random->uses(), at);
}

TEST(Cod2WeaponFire, ZeroSpreadPutsEveryEndOnTheAimPoint) {
    FireScene s;
    Cod2WeaponRecord shotgun;
    shotgun.weaponClass = WEAPON_CLASS_SPREAD;
    shotgun.shotCount = 3;
    shotgun.minDamageRange = 300.0f;
    const math::Axis axis = math::angles_to_axis(-20.0f, 33.0f, 0.0f);
    const math::Vec3 muzzle{10, 20, 70};
    math::Vec3 e0{};
    // Repeats the calculation of the fire code, in double and then narrowed, so the ends can be
    // compared exactly.
    for (std::size_t i = 0; i < 3; ++i) e0[i] = static_cast<float>(double(muzzle[i]) + double(axis[0][i]) * 300.0);
    const std::uint64_t before = s.host.state->random->uses();
    cod2_fire_weapon(s.host, 0, 0, shotgun, 1, axis, muzzle, 0.0f, s.host.time);
    ASSERT_EQ(s.host.lines.size(), 3u);
    for (const auto& line : s.host.lines) EXPECT_EQ(line.end, e0);
    // Three shots still use six draws, though zero spread makes their values irrelevant.
    EXPECT_EQ(s.host.state->random->uses() - before, 6u);
}

TEST(Cod2WeaponFire, EyeIsBobbedLeanedAndAtLeastEightAboveTheOrigin) {
    FireScene s;
    Cod2ClientRecord& r = *s.host.records[0];
    r.ps.origin = {0, 0, 100};
    // Gives an eye height of 102, under the limit of 108.
    r.ps.viewHeightCurrent = 2.0f;
    r.weapon_angles = {0.0f, 90.0f};
    const auto view = cod2_fire_view(s.host, 0);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->eye, (math::Vec3{0, 0, 108}));
    EXPECT_EQ(view->axis, math::angles_to_axis(0.0f, 90.0f, 0.0f));
    r.ps.viewHeightCurrent = 60.0f;
    // At 60 the eye is well above the limit, so the plain sum 100 + 60 stands.
    EXPECT_EQ(cod2_fire_view(s.host, 0)->eye, (math::Vec3{0, 0, 160}));
    // Only slot 0 has a player, so neither of these gives a view.
    EXPECT_FALSE(cod2_fire_view(s.host, 3));
    EXPECT_FALSE(cod2_fire_view(s.host, 99));
}

TEST(Cod2WeaponFire, NothingFiresOnATurretWithBinocularsOrWithoutARecord) {
    FireScene s;
    Cod2WeaponRecord bino;
    bino.weaponType = WEAPON_TYPE_BINOCULARS;
    s.host.add_weapon(2, bino);
    Cod2WeaponRecord grenade;
    grenade.weaponType = WEAPON_TYPE_GRENADE;
    s.host.add_weapon(3, grenade);
    Cod2ClientRecord& r = *s.host.records[0];
    // One of the two bits in the 0x300 mask is enough to stop the fire.
    r.ps.eFlags = 0x200;
    cod2_client_fire_weapon(s.host, 0, s.host.time);
    // Cleared again, or the following calls would stop at the flag and not reach their own checks.
    r.ps.eFlags = 0;
    r.weapons.weapon = 2;
    cod2_client_fire_weapon(s.host, 0, s.host.time);
    // No record was added for index 9.
    r.weapons.weapon = 9;
    cod2_client_fire_weapon(s.host, 0, s.host.time);
    cod2_client_fire_weapon(s.host, 5, s.host.time);
    // Checked once for all four calls above; a launch or line from any one of them would fail
    // here.
    EXPECT_TRUE(s.host.lines.empty());
    EXPECT_TRUE(s.host.launches.empty());
    // A grenade goes to the throw, never to the bullets.
    r.weapons.weapon = 3;
    cod2_client_fire_weapon(s.host, 0, s.host.time);
    EXPECT_TRUE(s.host.lines.empty());
    ASSERT_EQ(s.host.launches.size(), 1u);
    EXPECT_EQ(s.host.launches[0].kind, "throw");
    // A bullet weapon fires.
    r.weapons.weapon = 1;
    cod2_client_fire_weapon(s.host, 0, s.host.time);
    EXPECT_EQ(s.host.lines.size(), 1u);
}

}  // namespace
}  // namespace brov::game::cod2
