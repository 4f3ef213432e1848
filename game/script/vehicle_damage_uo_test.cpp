/*
 * Checks both vehicle damage functions against tables of cases, using one vehicle whose percents
 * all differ. The first test covers which means of death count, the second the factor by direction
 * and means, and the third repeats two hits with the vehicle away from the world's origin.
 */
#include "game/script/vehicle_damage_uo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace brov::game::script {
namespace {

// No two percents are equal, so a factor taken from the wrong face or kind gives a wrong number
// instead of passing by chance.
VehicleInfo tank() {
    VehicleInfo info;
    info.bullet_damage = true;
    info.grenade_damage = true;
    info.projectile_damage = true;
    info.front_scale = 10;
    info.side_scale = 20;
    info.behind_scale = 30;
    info.under_scale = 40;
    info.bullet_scale = 50;
    return info;
}

// A point 100 units out at height zero, turned by `degrees` from the forward axis towards positive
// y. The angle is worked out in double and narrowed last, which keeps the rounding small enough
// for the float comparisons.
math::Vec3 round_the_front(float degrees) {
    const double r = degrees * 3.14159265358979323846 / 180.0;
    return {static_cast<float>(100.0 * std::cos(r)), static_cast<float>(100.0 * std::sin(r)), 0.0f};
}

TEST(VehicleDamage, MeansOfDeathThatHurt) {
    VehicleInfo soft;  // nothing but the kinds that always hurt
    // With all three flags on, a row this vehicle still ignores names a means of death that no
    // flag lets through.
    const VehicleInfo hard = tank();
    struct Case {
        std::string mod;
        bool ignored_soft;
        bool ignored_hard;
    } cases[] = {
        {"MOD_WATER", false, false},
        {"MOD_EXPLOSIVE", false, false},
        {"MOD_COLLISION", false, false},
        {"MOD_RIFLE_BULLET", true, false},
        {"MOD_PISTOL_BULLET", true, false},
        {"MOD_GRENADE", true, false},
        {"MOD_GRENADE_SPLASH", true, false},
        {"MOD_ARTILLERY", true, false},
        {"MOD_ARTILLERY_SPLASH", true, false},
        {"MOD_PROJECTILE", true, false},
        {"MOD_PROJECTILE_SPLASH", true, false},
        {"MOD_CRUSH_TANK", true, true},
        {"MOD_MELEE", true, true},
        {"mod_water", true, true},
        {"", true, true},
    };
    for (const Case& c : cases) {
        // All rows share the same expectations, so the trace is what tells which row failed.
        SCOPED_TRACE(c.mod);
        EXPECT_EQ(vehicle_ignores_mod(soft, c.mod), c.ignored_soft);
        EXPECT_EQ(vehicle_ignores_mod(hard, c.mod), c.ignored_hard);
    }
    // Turning on a single flag proves that the flags are read separately: bullets now hurt, while
    // grenades and projectiles stay ignored.
    VehicleInfo bullets_only;
    bullets_only.bullet_damage = true;
    EXPECT_FALSE(vehicle_ignores_mod(bullets_only, "MOD_RIFLE_BULLET"));
    EXPECT_TRUE(vehicle_ignores_mod(bullets_only, "MOD_GRENADE"));
    EXPECT_TRUE(vehicle_ignores_mod(bullets_only, "MOD_PROJECTILE"));
}

TEST(VehicleDamage, FactorByDirectionAndMeansOfDeath) {
    const VehicleInfo info = tank();
    const math::Vec3 origin{0, 0, 0};
    // The grenade at height 50 fails the height test, since 30 is not above 50 - 10. The one at
    // {0, 45, 0} passes it but is out of reach, as 45 squared is 2025 against 1600.
    const math::Vec3 maxs{100, 50, 60};  // mid-height 30, under reach 40
    struct Case {
        std::string name;
        std::string mod;
        math::Vec3 point;
        math::Vec3 angles;
        float splash;
        // Written in the table as a product of percents, so each row shows which scales it expects
        // to be used.
        float expected;
    } cases[] = {
        {"from the side", "MOD_EXPLOSIVE", {0, 100, 0}, {0, 0, 0}, 0, 20 * 0.01f},
        {"from the other side", "MOD_EXPLOSIVE", {0, -100, 0}, {0, 0, 0}, 0, 20 * 0.01f},
        {"ahead", "MOD_EXPLOSIVE", {100, 0, 0}, {0, 0, 0}, 0, 10 * 0.01f},
        {"170 degrees off", "MOD_EXPLOSIVE", round_the_front(170), {0, 0, 0}, 0, 30 * 0.01f},
        {"150 degrees off", "MOD_EXPLOSIVE", round_the_front(150), {0, 0, 0}, 0, 20 * 0.01f},
        {"straight behind", "MOD_EXPLOSIVE", {-100, 0, 0}, {0, 0, 0}, 0, 30 * 0.01f},
        {"at the origin", "MOD_EXPLOSIVE", {0, 0, 50}, {0, 0, 0}, 0, 10 * 0.01f},
        {"ahead of a vehicle turned left", "MOD_EXPLOSIVE", {0, 100, 0}, {0, 90, 0}, 0, 10 * 0.01f},
        {"height is dropped", "MOD_EXPLOSIVE", {100, 0, -500}, {0, 0, 0}, 0, 10 * 0.01f},
        {"a bullet ahead", "MOD_RIFLE_BULLET", {100, 0, 0}, {0, 0, 0}, 0, 50 * 0.01f * 10 * 0.01f},
        {"a pistol from behind", "MOD_PISTOL_BULLET", {-100, 0, 0}, {0, 0, 0}, 0, 50 * 0.01f * 30 * 0.01f},
        {"grenade 20 above mid-height", "MOD_GRENADE_SPLASH", {0, 0, 50}, {0, 0, 0}, 2, 2},
        {"grenade above, no splash scale", "MOD_GRENADE_SPLASH", {0, 0, 50}, {0, 0, 0}, 0, 1},
        {"grenade under", "MOD_GRENADE_SPLASH", {0, 0, 10}, {0, 0, 0}, 2, 2 * 40 * 0.01f},
        {"grenade beside, out of reach", "MOD_GRENADE_SPLASH", {0, 45, 0}, {0, 0, 0}, 2, 2},
        {"mortar from behind", "MOD_MORTAR_SPLASH", {-100, 0, 0}, {0, 0, 0}, 0, 0.7f * 30 * 0.01f},
        {"dynamite ahead", "MOD_DYNAMITE_SPLASH", {100, 0, 0}, {0, 0, 0}, 0, 0.7f * 10 * 0.01f},
        {"artillery from the side", "MOD_ARTILLERY_SPLASH", {0, 100, 0}, {0, 0, 0}, 0, 0.7f * 20 * 0.01f},
        {"projectile at 30 degrees", "MOD_PROJECTILE_SPLASH", round_the_front(30), {0, 0, 0}, 0,
         0.7f * (0.8660254f * 10 * 0.01f + (1 - 0.8660254f) * 20 * 0.01f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares within a few units in the last place, since the direction is normalized and
        // rotated in floats.
        EXPECT_FLOAT_EQ(vehicle_damage_scale(info, origin, c.angles, maxs, c.point, c.mod, c.splash), c.expected);
    }
}

TEST(VehicleDamage, TheOriginOfTheVehicleMovesTheReference) {
    const VehicleInfo info = tank();
    // Far enough from zero that forgetting to subtract it changes both results. The first point is
    // 100 units behind the vehicle and takes 30 percent, but measured from zero it would lie ahead
    // and take 10. The grenade at height 80 is 16 above the vehicle's origin, so it is under the
    // mid-height of 94 and within reach; the splash scale of 0 then counts as 1, which leaves 40
    // percent.
    const math::Vec3 origin{1000, -200, 64};
    EXPECT_FLOAT_EQ(vehicle_damage_scale(info, origin, {0, 0, 0}, {100, 50, 60}, {900, -200, 64}, "MOD_EXPLOSIVE", 0),
                    30 * 0.01f);
    // Mid-height is measured from the vehicle's origin.
    EXPECT_FLOAT_EQ(
        vehicle_damage_scale(info, origin, {0, 0, 0}, {100, 50, 60}, {1000, -200, 80}, "MOD_GRENADE_SPLASH", 0),
        40 * 0.01f);
}

}  // namespace
}  // namespace brov::game::script
