/*
 * Checks the arithmetic, flight, bouncing, explosion and damage of CoD2 missiles against a
 * recording host in a simple room. A scene builds the room and two weapons, a test puts missiles
 * into the host's list and adjusts them, and run sets the level time and steps the whole list
 * once. Results are then read from the missile itself and from what the host recorded: freed
 * entities, blasts, callbacks, triggers and entity damage. The arithmetic helpers are compared bit
 * for bit with long double, so those tests need a platform where that is the 80-bit x87 type.
 */
#include "game/cod2/missile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "game/cod2/launch.h"
#include "game/cod2/missile_testing.h"
#include "game/combat/dir_to_byte.h"
#include "world/collision/build.h"
#include "world/collision/world.h"

namespace brov::game::cod2 {
namespace {

using testing::MissileHost;
using testing::RoomClip;

// These number the records in the host's weapon list. Any number without a record, such as 9
// further down, makes a missile without a weapon.
constexpr std::uint8_t FRAG = 3;
constexpr std::uint8_t ROCKET = 4;

// A host in a room: the floor at z 0 and a wall at x 200.
struct MissileScene {
    MissileHost host;
    // Shared with the collision world, so a test can still move the wall or change the floor's
    // flags after the scene is built.
    std::shared_ptr<RoomClip> clip = std::make_shared<RoomClip>();
    // Built from an empty map, which leaves the attached clip to supply the floor and the wall.
    world::CollisionWorld collision = world::build_collision_world(world::BspFileV59{}, {});

    MissileScene() {
        clip->wall_x = 200.0f;
        collision.attach_clip_world(clip);
        // The host points at this scene's own collision member, so a scene must not be copied or
        // moved: the copy's host would still look at the first scene's world.
        host.world = &collision;
        host.time = 1000;
        Cod2WeaponRecord frag;
        frag.weaponType = WEAPON_TYPE_GRENADE;
        frag.fuseTime = 3500;
        frag.explosionRadius = 256;
        frag.explosionInnerDamage = 100;
        frag.explosionOuterDamage = 20;
        // The two factors differ on purpose, so that a bounce shows by its speed which of them was
        // used. Tests that want the angle to play no part set both to the same value.
        frag.parallel_bounce.fill(0.2f);
        frag.perpendicular_bounce.fill(0.6f);
        host.add_weapon(FRAG, frag);
        Cod2WeaponRecord rocket;
        rocket.weaponType = WEAPON_TYPE_PROJECTILE;
        rocket.projectileSpeed = 1000;
        rocket.damage = 200;
        rocket.explosionRadius = 200;
        rocket.explosionInnerDamage = 150;
        rocket.explosionOuterDamage = 10;
        host.add_weapon(ROCKET, rocket);
    }

    // A missile at `origin` moving at `velocity` (linear for a projectile,
    // falling for a grenade) since `since`.
    Cod2Missile& add(std::uint8_t weapon, const math::Vec3& origin, const math::Vec3& velocity,
                            std::int32_t since, bool projectile = false) {
        Cod2Missile m;
        m.owner = 0;
        // Entity numbers follow the list's size: the first missile is 200, the next 201. Tests
        // rely on 200 for a lone missile.
        m.entity = {static_cast<std::uint32_t>(200 + host.missiles().size()), 1};
        m.pos = net::Trajectory{projectile ? net::TrajectoryType::Linear : net::TrajectoryType::Gravity, since, 0,
                                origin, velocity};
        m.current_origin = origin;
        // Far beyond the times the tests run to, so a fuse ends a flight only where a test sets
        // its own.
        m.fuse_time = 100000;
        m.is_projectile = projectile ? 1 : 0;
        m.weapon = weapon;
        host.missiles().push_back(m);
        // The reference points into the list. It holds until another missile is added or a step
        // removes one, so tests change the missile through it before running and fetch it again
        // with missile() afterwards.
        return host.missiles().back();
    }
    // Uses at(), so asking for a missile that has already been removed throws instead of reading
    // past the list.
    Cod2Missile& missile(std::size_t i = 0) { return host.missiles().at(i); }
    void run(std::int32_t t) {
        // The time is set before the step, since the step reads the host's level time. One call is
        // one frame, however far the time jumps: from 1000 to 1250 a missile at 1000 units/s
        // covers 250 units in a single line.
        host.time = t;
        cod2_run_missiles(host);
    }
};

// The hardware extended type as the oracle of the software one.
float ld_mul_add(float a, float b, float c) {
    // The second argument is the one added, not multiplied: (-0.6, 899.7, 0.8) gives -0.48 + 899.7
    // = 899.22. The result is rounded to float once, at the end; rounding the product first could
    // change the last bit.
    const long double r = static_cast<long double>(a) * static_cast<long double>(c) + static_cast<long double>(b);
    return static_cast<float>(r);
}

TEST(Cod2MissileX87, TheHelpersMatchTheHardwareExtendedType) {
    // A fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 gen(98);
    std::uniform_real_distribution<float> value(-2000.0f, 2000.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // Cases where float steps would go astray: 1e-30 x 1e-20 is too small for a float, 16777216 +
    // 1 needs one bit more than a float has, and 3.4e38 x 2 exceeds the float range, so both sides
    // must end as infinity.
    const float edges[][3] = {{0.0f, 0.0f, 0.0f}, {1e-30f, 3.0f, 1e-20f}, {-0.6f, 899.7f, 0.8f},
                              {16777216.0f, 1.0f, 1.0f}, {3.4e38f, 1.0f, 2.0f}};
    for (const auto& e : edges) EXPECT_EQ(mul_add_x87(e[0], e[1], e[2]), ld_mul_add(e[0], e[1], e[2]));
    for (int n = 0; n < 2000; ++n) {
        const float a = value(gen);
        const float b = value(gen);
        const float c = unit(gen);
        ASSERT_EQ(mul_add_x87(a, b, c), ld_mul_add(a, b, c)) << a << " " << b << " " << c;
        const float par = unit(gen);
        const float perp = unit(gen);
        const float cosine = unit(gen);
        const long double f =
            (static_cast<long double>(perp) - static_cast<long double>(par)) * static_cast<long double>(cosine) +
            static_cast<long double>(par);
        ASSERT_EQ(bounce_factor_x87(par, perp, cosine), static_cast<float>(f));
        // Component 1 of the vector is c, so the expected product is a x c; a helper that read the
        // wrong index would give another number.
        ASSERT_EQ(scale_component_x87(a, {b, c, a}, 1), static_cast<float>(static_cast<long double>(a) * c));
        // The fall's speed at a time after the trajectory's start.
        Cod2Missile m;
        m.pos.trType = net::TrajectoryType::Gravity;
        m.pos.trTime = 1000;
        m.pos.trDelta = {a, b, c * 1000.0f};
        // Ranges from 5000 ms before the trajectory's start to 94999 ms after it, so negative
        // elapsed times are covered too.
        const std::int32_t t = 1000 + static_cast<std::int32_t>(gen() % 100000) - 5000;
        // The elapsed time is rounded to float twice, as whole milliseconds and again as seconds,
        // before the extended step. The expected value must round at the same places to match
        // exactly. At 500 ms after the start, dt is 0.5 and the fall takes 400 from the z speed.
        const float dt = static_cast<float>(static_cast<double>(static_cast<float>(t - 1000)) * 0.001);
        const long double vz = static_cast<long double>(m.pos.trDelta[2]) - static_cast<long double>(dt) * 800.0L;
        const math::Vec3 v = missile_velocity_x87(m, t);
        ASSERT_EQ(v[2], static_cast<float>(vz));
        ASSERT_EQ(v[0], a);
    }
    Cod2Missile linear;
    linear.pos.trType = net::TrajectoryType::Linear;
    linear.pos.trDelta = {1, 2, 3};
    EXPECT_EQ(missile_velocity_x87(linear, 99999), (math::Vec3{1, 2, 3}));
    linear.pos.trType = net::TrajectoryType::Stationary;
    // trDelta still holds (1, 2, 3) here; the trajectory's type alone makes the velocity zero.
    EXPECT_EQ(missile_velocity_x87(linear, 99999), (math::Vec3{0, 0, 0}));
}

TEST(Cod2MissileX87, TheTransformMatchesTheHardwareExtendedType) {
    std::mt19937 gen(122);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    for (int n = 0; n < 500; ++n) {
        // Only the second angle varies, from -360 to 360 degrees.
        const math::Axis axis = math::angles_to_entity_axis(0.0f, value(gen) * 3.6f, 0.0f);
        const math::Vec3 l{value(gen), value(gen), value(gen)};
        const math::Vec3 o{value(gen) * 10.0f, value(gen) * 10.0f, value(gen)};
        const std::array<math::Ext80, 3> local{math::x87_from_f32(l[0]), math::x87_from_f32(l[1]),
                                               math::x87_from_f32(l[2])};
        for (std::size_t j = 0; j < 3; ++j) {
            // The grouping matters: floating-point sums depend on their order, so the three
            // products are added from the left and the origin comes last, as the helper promises.
            const long double w = ((static_cast<long double>(l[0]) * axis[0][j] +
                                    static_cast<long double>(l[1]) * axis[1][j]) +
                                   static_cast<long double>(l[2]) * axis[2][j]) +
                                  static_cast<long double>(o[j]);
            ASSERT_EQ(transform_point_x87(local, axis, o, j), static_cast<float>(w));
        }
    }
}

TEST(Cod2Missiles, AnExplodedMissileStays300MsThenGoesWithItsEntity) {
    MissileScene s;
    s.add(FRAG, {0, 0, 50}, {0, 0, 0}, 1000);
    s.missile().pos.trType = net::TrajectoryType::Stationary;
    cod2_explode_missile(s.host, 0, {0, 0, 50}, {0, 0, 1}, BulletHit{});
    EXPECT_EQ(s.missile().state, Cod2MissileState::Exploded);
    EXPECT_EQ(s.missile().explode_time, 1000);
    EXPECT_EQ(s.missile().event_types[0], EV_GRENADE_EXPLODE);
    // 1000 + 300 = 1300 is not yet past at 1300, so the missile stays for this frame and goes at
    // 1301.
    s.run(1300);
    ASSERT_EQ(s.host.missiles().size(), 1u);
    EXPECT_TRUE(s.host.freed.empty());
    s.run(1301);
    EXPECT_TRUE(s.host.missiles().empty());
    ASSERT_EQ(s.host.freed.size(), 1u);
    EXPECT_EQ(s.host.freed[0].number, 200u);
}

TEST(Cod2Missiles, ARestingGrenadeExplodesAtItsFuseWhereItLies) {
    MissileScene s;
    s.add(FRAG, {10.7f, -20.7f, 0.4f}, {0, 0, 0}, 0);
    // A grenade at rest does not move between frames, so the fuse alone decides what happens here.
    s.missile().pos.trType = net::TrajectoryType::Stationary;
    s.missile().fuse_time = 1500;
    s.run(1450);
    EXPECT_EQ(s.missile().state, Cod2MissileState::Flying);
    // The fuse runs out in the frame whose time equals fuse_time, not in the one after it.
    s.run(1500);
    const Cod2Missile& m = s.missile();
    EXPECT_EQ(m.state, Cod2MissileState::Exploded);
    // The fractions are dropped toward zero: -20.7 becomes -20, where rounding down would give
    // -21.
    EXPECT_EQ(m.current_origin, (math::Vec3{10.0f, -20.0f, 0.0f}));
    EXPECT_EQ(m.event_types[0], EV_GRENADE_EXPLODE);
    // The floor's normal, (0, 0, 1), is byte 5.
    EXPECT_EQ(m.event_params[0], combat::dir_to_byte({0, 0, 1}));
    // The splash: the owner's blast of the frag's values, sparing the
    // missile's own entity.
    ASSERT_EQ(s.host.blasts.size(), 1u);
    EXPECT_EQ(s.host.blasts[0].means_of_death, "MOD_GRENADE_SPLASH");
    EXPECT_EQ(s.host.blasts[0].inner, 100.0f);
    EXPECT_EQ(s.host.blasts[0].radius, 256.0f);
    EXPECT_EQ(s.host.blasts[0].leave_out, std::optional<entity::EntityHandle>(m.entity));
    EXPECT_EQ(s.host.blasts[0].inflictor, std::optional<entity::EntityHandle>(m.entity));
}

TEST(Cod2Missiles, AGrenadeAFootAboveTheFloorIsLiftedAndBouncesInTheSameFrame) {
    MissileScene s;
    // Moving fast down: the frame's line ends 1 unit above the floor.
    Cod2Missile& m = s.add(FRAG, {0, 0, 41}, {0, 0, -800}, 1000);
    // Linear flight keeps the numbers plain: 800 units/s for 50 ms is 40 units, from 41 down to 1.
    // Gravity would add a fall of its own to that.
    m.pos.trType = net::TrajectoryType::Linear;
    s.run(1050);
    const Cod2Missile& after = s.missile();
    // Lifted from 1 to 1.5 units above the floor.
    EXPECT_EQ(after.current_origin[2], 1.5f);
    EXPECT_EQ(after.ground_entity, 1022u);
    EXPECT_EQ(after.pos.trTime, 1050) << "it bounced";
    EXPECT_GT(after.pos.trDelta[2], 0.0f);
    ASSERT_EQ(after.event_count, 1u);
    EXPECT_EQ(after.event_types[0], EV_GRENADE_BOUNCE);
}

TEST(Cod2Missiles, TheBounceFactorFollowsTheAngleOfIncidence) {
    // Head on: the perpendicular factor.
    MissileScene head;
    Cod2Missile& a = head.add(FRAG, {0, 0, 10}, {0, 0, -400}, 1000);
    // The line runs from z 10 to -10 and crosses the floor halfway. The cosine is 1, so the factor
    // is (0.6 - 0.2) x 1 + 0.2 = 0.6 and the speed after the bounce is 240.
    a.pos.trType = net::TrajectoryType::Linear;
    head.run(1050);
    EXPECT_FLOAT_EQ(head.missile().pos.trDelta[2], 400.0f * 0.6f);
    // Grazing: nearly the parallel factor.
    MissileScene graze;
    // From z 0.5 the missile drops 1 unit in the frame and so meets the floor, while its 50 units
    // along x stay short of the wall. The cosine is about 20 / 1000 = 0.02, which gives a factor
    // near 0.208, inside the tolerance around 0.2.
    Cod2Missile& b = graze.add(FRAG, {0, 0, 0.5f}, {1000, 0, -20}, 1000);
    b.pos.trType = net::TrajectoryType::Linear;
    graze.run(1050);
    const std::array<float, 3>& d = graze.missile().pos.trDelta;
    EXPECT_NEAR(std::hypot(d[0], d[2]) / std::hypot(1000.0f, 20.0f), 0.2f, 0.01f);
}

TEST(Cod2Missiles, ASlowGrenadeRestsOnAFloorButNotAgainstAWall) {
    MissileScene floor;
    // The drop of 1.5 units reaches the floor, and what is left after the bounce is at most 30 x
    // 0.6 = 18 units/s, slow enough to rest. Resting clears the velocity and sends no bounce
    // event.
    Cod2Missile& a = floor.add(FRAG, {0, 0, 1}, {0, 0, -30}, 1000);
    a.pos.trType = net::TrajectoryType::Linear;
    floor.run(1050);
    EXPECT_EQ(floor.missile().pos.trType, net::TrajectoryType::Stationary);
    EXPECT_EQ(floor.missile().pos.trDelta, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(floor.missile().event_count, 0u);
    MissileScene wall;
    // The same speed against the wall: 199 + 1.5 passes x 200. A wall cannot carry the grenade, so
    // it keeps flying, turned back.
    Cod2Missile& b = wall.add(FRAG, {199, 0, 50}, {30, 0, 0}, 1000);
    b.pos.trType = net::TrajectoryType::Linear;
    wall.run(1050);
    EXPECT_EQ(wall.missile().pos.trType, net::TrajectoryType::Linear);
    EXPECT_LT(wall.missile().pos.trDelta[0], 0.0f);
    // The missile is left 0.1 units off the wall it struck.
    EXPECT_EQ(wall.missile().current_origin[0], 200.0f - 0.1f);
}

TEST(Cod2Missiles, ABounceEventNeedsAChangeAbove100) {
    // With both factors at 1 the speed is kept and only its sign turns, so the change is twice the
    // speed: 50 gives exactly 100 and no event, 50.01 gives 100.02 and one event.
    for (const float speed : {50.0f, 50.01f}) {
        SCOPED_TRACE(speed);
        MissileScene s;
        s.host.weapon_list.records[FRAG]->parallel_bounce.fill(1.0f);
        s.host.weapon_list.records[FRAG]->perpendicular_bounce.fill(1.0f);
        Cod2Missile& m = s.add(FRAG, {0, 0, 1}, {0, 0, -speed}, 1000);
        m.pos.trType = net::TrajectoryType::Linear;
        s.run(1050);
        EXPECT_EQ(s.missile().event_count, speed > 50.0f ? 1u : 0u);
        EXPECT_EQ(s.missile().pos.trDelta[2], speed);
    }
}

TEST(Cod2Missiles, SurfaceTypesBeyondTheTableTakeTheLastFactors) {
    MissileScene s;
    s.host.weapon_list.records[FRAG]->perpendicular_bounce.fill(0.9f);
    // Entry 22 alone holds 0.5, so a rebound of 200 shows that it was used; the other entries
    // would give 360.
    s.host.weapon_list.records[FRAG]->perpendicular_bounce[22] = 0.5f;
    // The surface type sits in the flags from bit 20 upward. Type 30 lies past the factor table.
    s.clip->floor_flags = 30u << 20;
    Cod2Missile& m = s.add(FRAG, {0, 0, 10}, {0, 0, -400}, 1000);
    m.pos.trType = net::TrajectoryType::Linear;
    s.run(1050);
    EXPECT_EQ(s.missile().surface_type, 30u);
    EXPECT_FLOAT_EQ(s.missile().pos.trDelta[2], 200.0f);
    // Only the table lookup is limited; the missile and its event keep the surface type 30 as it
    // came.
    EXPECT_EQ(s.missile().event_params[0], 30u);
}

TEST(Cod2Missiles, ANoImpactSurfaceRemovesTheMissileAtOnce) {
    MissileScene s;
    // This flag marks the floor as a surface without impacts: the missile goes in the same frame,
    // with no 300 ms wait and no blast, though its entity is still freed.
    s.clip->floor_flags = 0x10;
    s.add(FRAG, {0, 0, 10}, {0, 0, -400}, 1000);
    s.run(1050);
    EXPECT_TRUE(s.host.missiles().empty());
    EXPECT_EQ(s.host.freed.size(), 1u);
    EXPECT_TRUE(s.host.blasts.empty());
}

TEST(Cod2Missiles, ARocketStrikingAPlayerLeavesNoMarksAndOthersMarks) {
    const struct {
        bool player;
        std::uint32_t event;
    } cases[] = {{true, EV_ROCKET_EXPLODE_NOMARKS}, {false, EV_ROCKET_EXPLODE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.player);
        MissileScene s;
        // Player 0 is the owner and stands behind the rocket's start, well outside the splash
        // radius of 200, so a callback can only come from the player in the rocket's way.
        s.host.add_player(0, {-500, 0, 0});
        if (c.player) s.host.add_player(1, {100, 0, 0});
        s.add(ROCKET, {0, 0, 40}, {1000, 0, 0}, 1000, true);
        // The line of 250 units reaches past the wall at 200. With player 1 at 100 the rocket
        // strikes him first, otherwise it strikes the wall.
        s.run(1250);
        const Cod2Missile& m = s.missile();
        ASSERT_EQ(m.state, Cod2MissileState::Exploded);
        EXPECT_EQ(m.event_types[0], c.event);
        EXPECT_EQ(m.pos.trTime, 0);
        EXPECT_EQ(m.pos.trType, net::TrajectoryType::Stationary);
        EXPECT_EQ(s.host.blasts.at(0).means_of_death, "MOD_PROJECTILE_SPLASH");
        if (c.player) {
            // The struck player takes the impact only, not the splash.
            ASSERT_EQ(s.host.callbacks.size(), 1u);
            EXPECT_EQ(s.host.callbacks[0].means_of_death, "MOD_PROJECTILE");
            EXPECT_EQ(s.host.callbacks[0].damage, 200);
            EXPECT_EQ(s.host.callbacks[0].target, 1u);
        } else {
            EXPECT_EQ(m.current_origin[0], 200.0f) << "snapped toward where it came from";
        }
        ASSERT_EQ(s.host.triggers.size(), 1u);
        EXPECT_EQ(s.host.triggers[0].mod, "MOD_PROJECTILE");
    }
}

TEST(Cod2Missiles, ARocketWithoutDamageSparesThePlayerItStrikes) {
    MissileScene s;
    // Only the direct damage is cleared; the splash values remain. The struck player still takes
    // nothing, because the splash leaves out whoever was hit directly.
    s.host.weapon_list.records[ROCKET]->damage = 0;
    s.host.add_player(0, {-500, 0, 0});
    s.host.add_player(1, {100, 0, 0});
    s.add(ROCKET, {0, 0, 40}, {1000, 0, 0}, 1000, true);
    s.run(1200);
    EXPECT_EQ(s.missile().state, Cod2MissileState::Exploded);
    EXPECT_TRUE(s.host.callbacks.empty());
    EXPECT_TRUE(s.host.triggers.empty());
}

TEST(Cod2Missiles, AMissileWithoutAWeaponBouncesEvenlyAndExplodesHarmlessly) {
    MissileScene s;
    // Weapon 9 has no record. The bounce then keeps half the speed, 400 to 200, and the fuse still
    // ends the flight, but there are no damage values for a blast.
    Cod2Missile& m = s.add(9, {0, 0, 10}, {0, 0, -400}, 1000);
    m.pos.trType = net::TrajectoryType::Linear;
    m.fuse_time = 1100;
    s.run(1050);
    EXPECT_FLOAT_EQ(s.missile().pos.trDelta[2], 200.0f);
    s.run(1100);
    EXPECT_EQ(s.missile().state, Cod2MissileState::Exploded);
    EXPECT_TRUE(s.host.blasts.empty());
}

TEST(Cod2Missiles, TheBlastHurtsPlayersByDistanceAndNothingWhileTheyIgnoreIt) {
    MissileScene s;
    s.host.add_player(0, {-1000, 0, 0});
    s.host.add_player(1, {100, 0, 0});
    s.host.add_player(2, {300, 0, 0});
    // At x 200 the wall would stand between the blast and player 2 and could hide him. Out of the
    // way, it leaves distance to decide: 300 is beyond the radius of 256, 100 is within it.
    s.clip->wall_x = 1.0e6f;
    s.add(FRAG, {0, 0, 0}, {0, 0, 0}, 1000).pos.trType = net::TrajectoryType::Stationary;
    s.missile().fuse_time = 1000;
    s.run(1000);
    ASSERT_EQ(s.host.callbacks.size(), 1u);
    EXPECT_EQ(s.host.callbacks[0].target, 1u);
    EXPECT_EQ(s.host.callbacks[0].means_of_death, "MOD_GRENADE_SPLASH");
    // Strictly between the outer damage of 20 and the inner damage of 100, since the player stands
    // neither at the centre nor at the edge.
    EXPECT_GT(s.host.callbacks[0].damage, 20);
    EXPECT_LT(s.host.callbacks[0].damage, 100);
    EXPECT_EQ(s.host.callbacks[0].damage_flags, 1);

    MissileScene quiet;
    quiet.host.ignore_radius = true;
    quiet.host.add_player(1, {100, 0, 0});
    quiet.add(FRAG, {0, 0, 0}, {0, 0, 0}, 1000).pos.trType = net::TrajectoryType::Stationary;
    quiet.missile().fuse_time = 1000;
    quiet.run(1000);
    EXPECT_TRUE(quiet.host.callbacks.empty());
    EXPECT_TRUE(quiet.host.blasts.empty()) << "entities included";
    // Ignoring radius damage stops the harm only; the missile still explodes and will be removed
    // as usual.
    EXPECT_EQ(quiet.missile().state, Cod2MissileState::Exploded);
}

TEST(Cod2Missiles, TheImpactOnAnEntityAndItsDirection) {
    MissileScene s;
    const entity::EntityHandle target{300, 2};
    // The host accepts damage just for entities in this list, which is why handle 301 further down
    // is refused.
    s.host.damageable.push_back(target);
    s.add(ROCKET, {0, 0, 40}, {0, 0, 0}, 1000, true);
    cod2_projectile_impact_damage(s.host, 0, target, {1, 2, 3});
    ASSERT_EQ(s.host.entity_damage.size(), 1u);
    // A missile without velocity has no direction to normalise, so straight up is used instead.
    EXPECT_EQ(s.host.entity_damage[0].direction, (math::Vec3{0, 0, 1}));
    EXPECT_EQ(s.host.entity_damage[0].means_of_death, "MOD_PROJECTILE");
    EXPECT_EQ(s.host.entity_damage[0].damage, 200);
    // The missile's own entity dealt it, for the owner.
    EXPECT_EQ(s.host.entity_damage[0].inflictor, std::optional<entity::EntityHandle>(s.missile().entity));
    EXPECT_EQ(s.host.entity_damage[0].attacker, s.missile().owner);
    s.missile().pos.trDelta = {0, 300, 400};
    cod2_projectile_impact_damage(s.host, 0, target, {});
    // The direction is the velocity at unit length: (0, 300, 400) has length 500, so y is 300 /
    // 500 = 0.6.
    EXPECT_FLOAT_EQ(s.host.entity_damage[1].direction[1], 0.6f);
    // Refused targets and harmless weapons do nothing.
    cod2_projectile_impact_damage(s.host, 0, {301, 1}, {});
    s.host.weapon_list.records[ROCKET]->damage = 0;
    cod2_projectile_impact_damage(s.host, 0, target, {});
    EXPECT_EQ(s.host.entity_damage.size(), 2u);
}

TEST(Cod2Missiles, AnEntityStruckDirectlyIsLeftOutOfTheSplash) {
    MissileScene s;
    const entity::EntityHandle crate{300, 1};
    s.host.damageable.push_back(crate);
    s.host.entity_answer = [&](const math::Vec3& a, const math::Vec3& b) -> std::optional<Cod2EntityHit> {
        // Acts as a plate at x 150, struck when a line starts before it and ends at or beyond it.
        // The second value is the fraction of the line flown: from 0 to 200 it is 150 / 200 =
        // 0.75. A line that starts on the plate misses it.
        if (a[0] < 150.0f && b[0] >= 150.0f) return Cod2EntityHit{crate, (150.0f - a[0]) / (b[0] - a[0]), {-1, 0, 0}, 0};
        return std::nullopt;
    };
    s.add(ROCKET, {0, 0, 40}, {1000, 0, 0}, 1000, true);
    s.run(1200);
    ASSERT_EQ(s.host.blasts.size(), 1u);
    // A directly struck entity takes the place of the missile's own entity as the one left out; a
    // grenade whose fuse ran out spares its own.
    EXPECT_EQ(s.host.blasts[0].leave_out, std::optional<entity::EntityHandle>(crate));
    ASSERT_EQ(s.host.entity_damage.size(), 1u);
    EXPECT_EQ(s.host.entity_damage[0].target, crate);
}

TEST(Cod2Missiles, AProjectileIsThrownOffCourseAfterItsInterval) {
    MissileScene s;
    Cod2WeaponRecord& rocket = *s.host.weapon_list.records[ROCKET];
    rocket.destabilizationAngleMax = 10.0f;
    rocket.destabilizationBaseTime = 0.2f;
    rocket.destabilizationTimeReductionRatio = 0.5f;
    s.clip->wall_x = 1.0e6f;
    Cod2Missile& m = s.add(ROCKET, {0, 0, 40}, {1000, 0, 0}, 1000, true);
    // Counted from trTime: 100 + 1000 = 1100 must be before the level time, so the frame at 1100
    // does nothing and the one at 1150 throws.
    m.destab_interval = 100.0f;
    const std::uint32_t seed = s.host.state->combat_seed;
    s.run(1100);
    EXPECT_EQ(s.missile().destabilized, 0) << "not yet: 100 + trTime is not before now";
    s.run(1150);
    const Cod2Missile& after = s.missile();
    EXPECT_EQ(after.destabilized, 1);
    // The base time of 0.2 s in milliseconds. The reduction ratio of 0.5 does not shorten it at
    // this first throw.
    EXPECT_EQ(after.destab_interval, 200.0f);
    EXPECT_EQ(after.pos.trTime, 1150);
    // The trajectory restarts at the throw from the point already reached, so the missile turns
    // without jumping. Its speed is kept and only the direction changes.
    EXPECT_EQ(after.pos.trBase, after.current_origin);
    EXPECT_NEAR(std::hypot(after.pos.trDelta[0], after.pos.trDelta[1], after.pos.trDelta[2]), 1000.0f, 0.5f);
    EXPECT_NE(after.pos.trDelta[1], 0.0f);
    // One throw advances the shared combat seed exactly three times. A different number of draws
    // would shift every later random result taken from that seed.
    EXPECT_EQ(s.host.state->combat_seed, step_combat_seed(step_combat_seed(step_combat_seed(seed))));
    // A stable missile flies on.
    MissileScene stable;
    stable.host.weapon_list.records[ROCKET]->destabilizationBaseTime = 0.2f;
    stable.clip->wall_x = 1.0e6f;
    // The interval stays 0 here, so by time alone a throw is already due at 1150; no_destabilize
    // has to hold it back.
    stable.add(ROCKET, {0, 0, 40}, {1000, 0, 0}, 1000, true).no_destabilize = 1;
    stable.run(1150);
    EXPECT_EQ(stable.missile().destabilized, 0);
}

TEST(Cod2Missiles, TheWireShowsAFlyingThenAnExplodedGrenade) {
    MissileScene s;
    s.add(FRAG, {1, 2, 3}, {4, 5, 6}, 1000);
    std::vector<Cod2MissileWire> wires = cod2_missile_wires(s.host.missiles());
    ASSERT_EQ(wires.size(), 1u);
    EXPECT_EQ(wires[0].entity, 200u);
    // The wire's number for a falling trajectory, the type a grenade is added with.
    EXPECT_EQ(wires[0].pos.type, 5);
    EXPECT_EQ(wires[0].state, Cod2MissileState::Flying);
    cod2_explode_missile(s.host, 0, {1, 2, 3}, {0, 0, 1}, BulletHit{});
    // The wires are a snapshot taken at the call, so they must be made again to show the
    // explosion.
    wires = cod2_missile_wires(s.host.missiles());
    EXPECT_EQ(wires[0].state, Cod2MissileState::Exploded);
    // Written as a plain number, so that renumbering the event constant fails here instead of
    // changing what is sent.
    EXPECT_EQ(wires[0].event_types[0], 188);
    EXPECT_EQ(wires[0].event_count, 1u);
}

}  // namespace
}  // namespace brov::game::cod2
