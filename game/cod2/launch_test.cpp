/*
 * Checks the launch functions through a test host by reading back the missile each call appended,
 * the shooter's record and the state of the random sources. Most tests start from a fresh scene
 * with the clock at 5000, a frag weapon and one player in slot 1, so the expected times are plain
 * sums on 5000. Many comparisons of floats are exact on purpose, because truncation and
 * single-precision rounding are part of the behaviour being held.
 */
#include "game/cod2/launch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/cod2/bullet_trace.h"
#include "game/cod2/missile_testing.h"

namespace brov::game::cod2 {
namespace {

using testing::MissileHost;

constexpr std::uint8_t LAUNCH_FRAG = 3;
// The scene adds no record for this weapon; `cod2_fire_projectile` takes its speed as an argument
// and looks no record up.
constexpr std::uint8_t LAUNCH_ROCKET = 4;

// Only forward varies, so the axes need not be perpendicular. With zero spread, right and up are
// multiplied by 0 and do not matter.
math::Axis axis_of(const math::Vec3& forward) {
    return {forward, math::Vec3{0.0f, -1.0f, 0.0f}, math::Vec3{0.0f, 0.0f, 1.0f}};
}

struct LaunchScene {
    MissileHost host;
    LaunchScene() {
        // A clock other than 0 makes absolute times distinguishable from durations: the frag's
        // fuse of 3500 must appear as 8500.
        host.time = 5000;
        Cod2WeaponRecord frag;
        frag.weaponType = WEAPON_TYPE_GRENADE;
        frag.projectileSpeed = 600;
        frag.fuseTime = 3500;
        host.add_weapon(LAUNCH_FRAG, frag);
        host.add_player(1, {0.0f, 0.0f, 0.0f});
    }
    // Refers to the newest missile in the host's own list, so call it again after each launch.
    const Cod2Missile& last() { return host.missiles().back(); }
};

// With speed 0 the throw has no direction, so the thrower's velocity has nothing to be projected
// on and is dropped. The zero vector's pitch of 90 less 120 is -30, which wraps to 330.
TEST(Cod2Launch, AStillGrenadeHasNoSpeedNoInheritedVelocityAndPitch330) {
    LaunchScene s;
    s.host.weapon_list.records[LAUNCH_FRAG]->projectileSpeed = 0;
    s.host.records[1]->ps.velocity = {100.0f, 50.0f, 25.0f};
    const std::uint64_t draws = s.host.state->random->uses();
    cod2_throw_grenade(s.host, 1, LAUNCH_FRAG, axis_of({1, 0, 0}), {10, 20, 30});
    ASSERT_EQ(s.host.missiles().size(), 1u);
    const Cod2Missile& m = s.last();
    EXPECT_EQ(m.pos.trDelta, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(m.pos.trType, net::TrajectoryType::Gravity);
    EXPECT_EQ(m.pos.trTime, 5000);
    EXPECT_EQ(m.pos.trBase, (std::array<float, 3>{10, 20, 30}));
    EXPECT_EQ(m.apos.trBase[0], 330.0f);
    EXPECT_EQ(m.apos.trBase[1], 0.0f);
    EXPECT_EQ(m.fuse_time, 8500);
    EXPECT_EQ(m.spawn_time, 5050);
    EXPECT_EQ(m.ground_entity, 1023u);
    EXPECT_EQ(m.owner, std::optional<std::uint64_t>(1));
    EXPECT_EQ(m.entity, s.host.spawned.back());
    EXPECT_EQ(m.is_projectile, 0);
    EXPECT_EQ(s.host.state->random->uses(), draws) << "the spin steps the combat seed only";
}

// The first throw explodes at 5000 + 1200 = 6200 and clears the time left. The second finds 0
// there and falls back to 5000 + 3500 = 8500.
TEST(Cod2Launch, ACookedGrenadeUsesUpItsTimeLeft) {
    LaunchScene s;
    s.host.records[1]->weapons.grenadeTimeLeft = 1200;
    cod2_throw_grenade(s.host, 1, LAUNCH_FRAG, axis_of({1, 0, 0}), {});
    EXPECT_EQ(s.last().fuse_time, 6200);
    EXPECT_EQ(s.host.records[1]->weapons.grenadeTimeLeft, 0);
    cod2_throw_grenade(s.host, 1, LAUNCH_FRAG, axis_of({1, 0, 0}), {});
    EXPECT_EQ(s.last().fuse_time, 8500) << "uncooked: the weapon's fuse";
}

TEST(Cod2Launch, TheThrowCarriesTheThrowersSpeedAlongIt) {
    LaunchScene s;
    // Along x the thrower adds 100 to the frag's 600; the 70 sideways is perpendicular to the
    // throw and must vanish.
    s.host.records[1]->ps.velocity = {100.0f, 70.0f, 0.0f};
    cod2_throw_grenade(s.host, 1, LAUNCH_FRAG, axis_of({1, 0, 0}), {});
    // Only the part along the throw is added, after the truncation.
    EXPECT_EQ(s.last().pos.trDelta, (std::array<float, 3>{700.0f, 0.0f, 0.0f}));
    // An empty slot throws with the weapon's fuse and nothing inherited.
    s.host.add_weapon(7, *s.host.weapon_list.records[LAUNCH_FRAG]);
    // Emptying the record while keeping the slot number takes the path where `client_record`
    // yields null after the client index has passed its check.
    s.host.records[2].reset();
    cod2_throw_grenade(s.host, 2, 7, axis_of({0, 1, 0}), {});
    EXPECT_EQ(s.last().pos.trDelta, (std::array<float, 3>{0.0f, 600.0f, 0.0f}));
    // A weapon without a record throws nothing.
    const std::size_t n = s.host.missiles().size();
    cod2_throw_grenade(s.host, 1, 9, axis_of({1, 0, 0}), {});
    EXPECT_EQ(s.host.missiles().size(), n);
}

TEST(Cod2Launch, VectorAnglesOfTheAxesAndOfNothing) {
    EXPECT_EQ(cod2_vector_angles({0, 0, 1}).pitch, 270.0f);
    EXPECT_EQ(cod2_vector_angles({0, 0, -1}).pitch, 90.0f);
    EXPECT_EQ(cod2_vector_angles({0, 0, 0}).pitch, 90.0f);
    EXPECT_EQ(cod2_vector_angles({0, -1, 0}).yaw, 270.0f);
    // atan2 gives 45 degrees up, negated to -45 and wrapped to 315.
    EXPECT_EQ(cod2_vector_angles({1, 0, 1}).pitch, 315.0f);
    EXPECT_EQ(cod2_vector_angles({-1, 0, 0}).yaw, 180.0f);
    // Straight up thrown: 270 - 120.
    LaunchScene s;
    s.host.weapon_list.records[LAUNCH_FRAG]->projectileSpeed = 0;
    // With forward speed 0 and upward speed 300 the velocity is (0, 0, 300) although the view is
    // level, so the pitch starts from 270.
    s.host.weapon_list.records[LAUNCH_FRAG]->projectileSpeedUp = 300;
    cod2_throw_grenade(s.host, 1, LAUNCH_FRAG, axis_of({1, 0, 0}), {});
    EXPECT_EQ(s.last().apos.trBase[0], 150.0f);
}

TEST(Cod2Launch, TheSpinStaysInItsRangesAndStepsTheSeedTwice) {
    // The stride is 100010093, which gives 40 seeds spread over the range; the loop ends before
    // the 32-bit counter could wrap.
    for (std::uint32_t seed = 1; seed < 4000000000u; seed += 97003u * 1031u) {
        SCOPED_TRACE(seed);
        LaunchScene s;
        s.host.state->combat_seed = seed;
        ASSERT_TRUE(cod2_launch_grenade(s.host, 1, LAUNCH_FRAG, {}, {100, 0, 0}, 100));
        const Cod2Missile& m = s.last();
        // The random part lies within 45 either side of the base, 720 for pitch here and 360 for
        // roll below.
        EXPECT_GE(m.apos.trDelta[0], 675.0f);
        EXPECT_LE(m.apos.trDelta[0], 765.0f);
        EXPECT_EQ(m.apos.trDelta[1], 0.0f);
        EXPECT_GE(m.apos.trDelta[2], 315.0f);
        EXPECT_LE(m.apos.trDelta[2], 405.0f);
        EXPECT_EQ(m.apos.trType, net::TrajectoryType::Linear);
        EXPECT_EQ(s.host.state->combat_seed, step_combat_seed(step_combat_seed(seed)));
        // Repeats the spin formula, including the rounding to float before the base is added, so
        // exact equality is a fair demand.
        const std::uint32_t k1 = (step_combat_seed(seed) >> 17) * 90u;
        EXPECT_EQ(m.apos.trDelta[0], static_cast<float>(k1 / 32768.0 - 45.0) + 720.0f);
    }
}

TEST(Cod2Launch, NoFreeEntityMakesNoMissile) {
    LaunchScene s;
    s.host.table_full = true;
    EXPECT_FALSE(cod2_launch_grenade(s.host, 1, LAUNCH_FRAG, {}, {}, 0));
    // The throw must stop on the missing index instead of adding inherited speed to a missile that
    // does not exist.
    cod2_throw_grenade(s.host, 1, LAUNCH_FRAG, axis_of({1, 0, 0}), {});
    EXPECT_TRUE(s.host.missiles().empty());
    // The rocket's recoil still applies.
    s.host.records[1]->ps.velocity = {10.0f, 0.0f, 0.0f};
    const std::uint64_t draws = s.host.state->random->uses();
    cod2_fire_projectile(s.host, 1, 1000, 100, LAUNCH_ROCKET, axis_of({0.6f, 0.8f, 0.0f}), {}, 0.0f);
    EXPECT_TRUE(s.host.missiles().empty());
    EXPECT_EQ(s.host.records[1]->ps.velocity, (std::array<float, 3>{10.0f - 0.6f * 64.0f, -0.8f * 64.0f, 0.0f}));
    // Two draws are used although no projectile was made, because the spread is worked out before
    // the entity is requested.
    EXPECT_EQ(s.host.state->random->uses(), draws + 2);
}

TEST(Cod2Launch, ARocketWithoutSpreadFliesAlongTheForwardTruncated) {
    const struct {
        float x;
        // 0.8997 x 1000 is 899.7, cut towards zero on both sides: 899 and -899. Rounding down
        // would give -900 in the second case.
        float delta_x;
    } cases[] = {{0.8997f, 899.0f}, {-0.8997f, -899.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        LaunchScene s;
        // Chosen so that forward has unit length and normalising leaves x close to its given
        // value.
        const float y = std::sqrt(1.0f - c.x * c.x);
        const std::uint64_t draws = s.host.state->random->uses();
        cod2_fire_projectile(s.host, 1, 1000, 500, LAUNCH_ROCKET, axis_of({c.x, y, 0.0f}), {1, 2, 3}, 0.0f);
        ASSERT_EQ(s.host.missiles().size(), 1u);
        const Cod2Missile& m = s.last();
        const math::Vec3 dir = normalize_vec3({c.x, y, 0.0f});
        EXPECT_EQ(m.pos.trDelta[0], c.delta_x);
        EXPECT_EQ(m.pos.trDelta[1], std::trunc(dir[1] * 1000.0f));
        EXPECT_EQ(m.pos.trType, net::TrajectoryType::Linear);
        // 50 before the clock, unlike a grenade, whose path starts at the clock itself.
        EXPECT_EQ(m.pos.trTime, 4950);
        EXPECT_EQ(m.fuse_time, 35000);
        EXPECT_EQ(m.destab_interval, 500.0f);
        EXPECT_EQ(m.is_projectile, 1);
        EXPECT_EQ(m.apos.trType, net::TrajectoryType::Stationary);
        EXPECT_EQ(s.host.state->random->uses(), draws + 2);
    }
}

// The time is distance / speed x 1000: 0 / 1000 gives 0, 100 / 0 gives infinity and 100 / 2000
// gives 50.
TEST(Cod2Launch, TheDestabilizationTimeOfTheEdgeSpeeds) {
    const struct {
        std::int32_t speed;
        std::int32_t distance;
        float time;
    } cases[] = {{1000, 0, 0.0f}, {0, 100, std::numeric_limits<float>::infinity()}, {2000, 100, 50.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        LaunchScene s;
        cod2_fire_projectile(s.host, 1, c.speed, c.distance, LAUNCH_ROCKET, axis_of({1, 0, 0}), {}, 0.0f);
        EXPECT_EQ(s.last().destab_interval, c.time);
    }
    LaunchScene s;
    cod2_fire_projectile(s.host, 1, 0, 0, LAUNCH_ROCKET, axis_of({1, 0, 0}), {}, 0.0f);
    // 0 / 0 is NaN, which equals nothing, itself included, so this case cannot join the table
    // above.
    EXPECT_TRUE(std::isnan(s.last().destab_interval));
}

TEST(Cod2Launch, TheStableMissileFlagAndTheSpreadDisc) {
    LaunchScene s;
    // The bit sits on the shooter's client entry, and the launch copies it into the missile as 1.
    s.host.state->client_entries[1].flags |= 0x20000u;
    cod2_fire_projectile(s.host, 1, 1000, 0, LAUNCH_ROCKET, axis_of({1, 0, 0}), {}, 10.0f);
    const Cod2Missile& m = s.last();
    EXPECT_EQ(m.no_destabilize, 1);
    // Inside the cone of the spread, never along the axis exactly.
    const float off = std::hypot(m.pos.trDelta[1], m.pos.trDelta[2]);
    // tan(10 degrees) x 1000 is about 176.3, and the extra 1 leaves room for rounding. At the rim
    // the forward speed is still about 984.8, hence the bound of 980 below.
    EXPECT_LE(off, std::tan(10.0f * 3.14159265f / 180.0f) * 1000.0f + 1.0f);
    EXPECT_GT(m.pos.trDelta[0], 980.0f);
}

}  // namespace
}  // namespace brov::game::cod2
