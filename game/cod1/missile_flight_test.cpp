/*
 * Drives single missile records through whole thinks or through one stage alone, and checks the
 * returned result together with what the stage left in the record. The builders make a record with
 * a launch time, a trajectory and a fuse; Flight adds the record vector, the event list and the
 * trace inputs that a think works on. Most traces run against a small room with a pool, so
 * expected positions follow from speed times elapsed time, cut short by a wall, floor or body.
 * Time is passed in as milliseconds and nothing reads a clock, so each test picks the exact
 * instants on either side of a limit. A think can erase its record, so after a removal only the
 * result, the vector and the list can be examined.
 */
#include "game/cod1/missile_flight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "game/combat/dir_to_byte.h"
#include "game/combat/model_shapes.h"
#include "game/vehicle/posed_collision_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::game::cod1 {
namespace {

using math::Vec3;

// The builders stamp this handle on their records and Flight::think asks for the same one. A
// record under another handle would not be the one the think is asked about.
constexpr entity::EntityHandle MISSILE{70, 1};
// Surface type 20 in the flags' bits 20 to 24.
constexpr std::uint32_t WATER_SURFACE_FLAGS = 20u << 20;

// The box room (floor top at z 0, walls at +-256) with a water pool from
// x 100 to 200, 40 deep.
world::CollisionWorld room_with_pool() {
    tools::Bsp59Map scene = tools::scene_box_room();
    scene.record.materials.push_back({"water", WATER_SURFACE_FLAGS, 0x20});
    tools::add_box_brush(scene.record, {100, -50, 0}, {200, 50, 40}, 2);
    // The pool brush has to be counted into model 0, the world itself. Without this the brush
    // would exist in the map but lie outside the model's range.
    scene.record.models[0].brush_count += 1;
    return world::build_collision_world(scene.record, {});
}

// The trajectory starts at t from the same point as the position, and last_think is t as well, so
// the first think covers exactly the time since launch. The fuse is 30 s away, far enough that a
// test meets it only by asking for it.
combat::MissileRecord rocket_at(const Vec3& start, const Vec3& velocity, std::int32_t t) {
    combat::MissileRecord m;
    m.entity = MISSILE;
    m.type = combat::MissileKind::Rocket;
    m.projectile = true;
    m.position = start;
    m.pos = net::Trajectory{net::TrajectoryType::Linear, t, 0, start, velocity};
    m.explode_time = t + 30000;
    m.last_think = t;
    return m;
}

// Starts as a rocket and then changes what differs: the kind, the projectile flag, a gravity
// trajectory and a fuse of 2500 ms. Tests that need an exact speed or a straight path set the
// trajectory back to Linear afterwards.
combat::MissileRecord grenade_at(const Vec3& start, const Vec3& velocity, std::int32_t t) {
    combat::MissileRecord m = rocket_at(start, velocity, t);
    m.type = combat::MissileKind::Grenade;
    m.projectile = false;
    m.pos.trType = net::TrajectoryType::Gravity;
    m.explode_time = t + 2500;
    return m;
}

// The default inputs have no world, clients, bodies or models, so a flight is unobstructed until a
// test fills them in. The inputs hold pointers and spans, so whatever they refer to must outlive
// the thinks. m() throws once the record has been removed.
struct Flight {
    std::vector<combat::MissileRecord> records;
    combat::MissileListState list;
    MissileFlightInputs inputs;
    ThinkResult think(std::int32_t now) { return missile_think(records, list, MISSILE, inputs, now); }
    combat::MissileRecord& m() { return records.at(0); }
};

TEST(SnapTowards, RoundsTowardsTheReferenceAndRejectsAnAxisPastZ) {
    const std::uint32_t all[] = {0, 1, 2};
    // With every axis named, 1.5 lies above 0 and goes down to 1, -1.5 lies below 0 and goes up to
    // -1, and 7.25 lies below 10 and goes up to 8.
    EXPECT_EQ(snap_towards({1.5f, -1.5f, 7.25f}, {0, 0, 10}, all), (Vec3{1, -1, 8}));
    const std::uint32_t only_x[] = {0};
    // The reference x of 5 is now above 1.5, so the same coordinate rounds up to 2. The axes left
    // out keep their fractions.
    EXPECT_EQ(snap_towards({1.5f, -1.5f, 7.25f}, {5, 0, 10}, only_x), (Vec3{2, -1.5f, 7.25f}));
    const std::uint32_t bad[] = {3};
    EXPECT_THROW(snap_towards({}, {}, bad), InternalError);
}

TEST(MissileThink, NotAMissileAndTheTinyMoveThatIsNotTraced) {
    Flight f;
    EXPECT_EQ(f.think(0).kind, ThinkResult::Kind::NotMissile);
    f.records.push_back(rocket_at({10, 10, 10}, {0.01f, 0, 0}, 0));
    // 0.0005 units in 50 ms: the origin stays.
    EXPECT_EQ(f.think(50).kind, ThinkResult::Kind::Keep);
    EXPECT_EQ(f.m().position, (Vec3{10, 10, 10}));
    // The think time still advances although the origin did not move.
    EXPECT_EQ(f.m().last_think, 50);
}

TEST(MissileThink, ARocketFliesStraightUntilItsFuseAndIsRemovedAfterTheStay) {
    Flight f;
    f.records.push_back(rocket_at({0, 0, 100}, {100, 0, 0}, 0));
    ASSERT_EQ(f.think(1000).kind, ThinkResult::Kind::Keep);
    EXPECT_NEAR(f.m().position[0], 100.0f, 1e-3f);
    EXPECT_EQ(f.m().position[2], 100.0f);
    // One millisecond before the fuse the rocket still flies, and its height is unchanged because
    // a linear trajectory has no gravity.
    ASSERT_EQ(f.think(29999).kind, ThinkResult::Kind::Keep);
    EXPECT_EQ(f.m().position[2], 100.0f);
    // The fuse test is inclusive: a think at exactly explode_time explodes. With no world given,
    // nothing could have ended the flight earlier.
    const ThinkResult fuse = f.think(30000);
    ASSERT_EQ(fuse.kind, ThinkResult::Kind::Outcome);
    ASSERT_TRUE(fuse.outcome);
    EXPECT_FALSE(fuse.outcome->is_impact);
    EXPECT_EQ(fuse.outcome->no_variant, 1);
    EXPECT_EQ(f.m().exploded, 1u);
    EXPECT_EQ(f.m().explode_eflags, 1);
    EXPECT_EQ(f.m().events[0], EVENT_MISSILE_EXPLODE);
    // The explosion at 30000 leaves the record in place for EXPLODED_STAY, so its explode event is
    // still there to be seen. 30000 + 301 = 30301 is the first time that removes it; 30300 is one
    // too early.
    EXPECT_EQ(f.think(30300).kind, ThinkResult::Kind::Keep);
    EXPECT_EQ(f.think(30301).kind, ThinkResult::Kind::Removed);
    EXPECT_TRUE(f.records.empty());
}

TEST(MissileThink, AWaitingShellFallsFromItsDropTime) {
    Flight f;
    combat::MissileRecord shell;
    shell.entity = MISSILE;
    combat::fill_shell_record(
        shell,
        combat::ShellRecordLaunch{std::nullopt, combat::MissileKind::WaitingShell, {0, 0, 0}, 500, 1750, 4});
    f.records.push_back(shell);
    // Before the drop time of 1750 a think leaves the kind alone.
    f.think(1700);
    EXPECT_EQ(f.m().type, combat::MissileKind::WaitingShell);
    f.think(1750);
    EXPECT_EQ(f.m().type, combat::MissileKind::Rocket);
    EXPECT_EQ(f.m().pos.trType, net::TrajectoryType::Gravity);
    // The fall is dated 1700, which is 50 ms before the change and also the time of the previous
    // think; these numbers do not tell the two apart. The fuse, in contrast, counts from the think
    // that made the change.
    EXPECT_EQ(f.m().pos.trTime, 1700);
    EXPECT_EQ(f.m().explode_time, 1750 + 15000);
    f.think(1800);
    EXPECT_LT(f.m().position[2], 1000.0f);
}

TEST(MissileImpact, ARocketHitsTheWallAndNamesItsAccounts) {
    const world::CollisionWorld world = room_with_pool();
    Flight f;
    f.inputs.world = &world;
    // In 1000 ms the rocket would reach x 1000, so the wall at 256 cuts the step short. Owner and
    // override are two different handles, so that a swap between attacker and inflictor would
    // show.
    combat::MissileRecord rocket = rocket_at({0, 0, 100}, {1000, 0, 0}, 0);
    rocket.owner_entity = entity::EntityHandle{1, 3};
    rocket.attacker_override = entity::EntityHandle{2, 4};
    rocket.damage = 150;
    f.records.push_back(rocket);
    const ThinkResult r = f.think(1000);
    ASSERT_EQ(r.kind, ThinkResult::Kind::Outcome);
    const MissileOutcome& o = *r.outcome;
    EXPECT_TRUE(o.is_impact);
    EXPECT_EQ(o.damage, 150);
    // On an impact the owner is the attacker and the override is the inflictor. A rocket's fuse
    // explosion names its attacker differently, as the explode test below shows.
    EXPECT_EQ(o.attacker, (MissileAttacker{MissileAttacker::Kind::Entity, {1, 3}}));
    EXPECT_EQ(o.inflictor, (entity::EntityHandle{2, 4}));
    EXPECT_EQ(o.direct_means_of_death, "MOD_PROJECTILE");
    EXPECT_EQ(o.splash_means_of_death, "MOD_PROJECTILE_SPLASH");
    EXPECT_EQ(o.velocity, (Vec3{1000, 0, 0}));
    EXPECT_NEAR(o.impact_point[0], 256.0f, 0.2f);
    // Snapped towards the base: down in x.
    EXPECT_EQ(f.m().position[0], std::floor(o.impact_point[0]));
    EXPECT_EQ(f.m().pos.trType, net::TrajectoryType::Stationary);
    EXPECT_EQ(f.m().events[0], EVENT_MISSILE_IMPACT);
    // The event carries the wall's normal packed into a byte, so it points back along the rocket's
    // path.
    EXPECT_EQ(f.m().event_parms[0], combat::dir_to_byte({-1, 0, 0}));
}

TEST(MissileImpact, ZeroVelocityReportsUp) {
    combat::MissileRecord m = rocket_at({0, 0, 10}, {0, 0, 0}, 0);
    m.pos.trType = net::TrajectoryType::Stationary;
    // The impact stage is called directly with a hand-made trace, so neither a flight nor a world
    // is needed. A stationary missile has no velocity to report, and the outcome then holds a unit
    // vector instead of zero.
    host::MissileStepResult trace;
    trace.trace.endpos = {0, 0, 10};
    trace.trace.normal = {0, 0, 1};
    EXPECT_EQ(missile_impact(m, nullptr, trace, 100).velocity, (Vec3{0, 0, 1}));
}

TEST(MissileExplode, TheAccountsOfAGrenadeAndAnOwnerlessShell) {
    combat::MissileRecord grenade = grenade_at({0, 0, 10}, {}, 0);
    // No override is set, so the grenade itself is the inflictor while its owner is the attacker.
    grenade.owner_entity = entity::EntityHandle{3, 1};
    const MissileOutcome g = missile_explode(grenade, nullptr, 100);
    EXPECT_EQ(g.attacker, (MissileAttacker{MissileAttacker::Kind::Entity, {3, 1}}));
    EXPECT_EQ(g.inflictor, MISSILE);
    EXPECT_EQ(g.direct_means_of_death, "MOD_GRENADE");
    EXPECT_EQ(g.splash_means_of_death, "MOD_GRENADE_SPLASH");

    combat::MissileRecord shell;
    shell.entity = MISSILE;
    combat::fill_shell_record(
        shell, combat::ShellRecordLaunch{std::nullopt, combat::MissileKind::Rocket, {0, 0, 0}, 500, 0, 4});
    const MissileOutcome s = missile_explode(shell, nullptr, 100);
    // A shell launched without an owner yields Ownerless, a kind of its own that is distinct from
    // None, so the entity pass can tell the two apart.
    EXPECT_EQ(s.attacker.kind, MissileAttacker::Kind::Ownerless);
    EXPECT_EQ(s.splash_means_of_death, "MOD_ARTILLERY_SPLASH");
    EXPECT_EQ(s.no_variant, 0);
    // A rocket's fuse credits its override.
    combat::MissileRecord rocket = rocket_at({0, 0, 10}, {}, 0);
    rocket.owner_entity = entity::EntityHandle{1, 1};
    rocket.attacker_override = entity::EntityHandle{2, 1};
    EXPECT_EQ(missile_explode(rocket, nullptr, 100).attacker.entity, (entity::EntityHandle{2, 1}));
}

TEST(MissileBounce, AGrenadeBelowTwentyStopsAndAboveItBounces) {
    const world::CollisionWorld world = room_with_pool();
    struct Case {
        float speed;
        bool stops;
    };
    // Variant A keeps 0.4 of the reflected velocity: 47.5 gives 19, 52.5 21.
    for (const Case c : {Case{47.5f, true}, Case{52.5f, false}}) {
        Flight f;
        f.inputs.world = &world;
        combat::MissileRecord m = grenade_at({-100, 0, 10}, {0, 0, -c.speed}, 0);
        // Gravity would add to the speed on the way down and move the results off the chosen 19
        // and 21.
        m.pos.trType = net::TrajectoryType::Linear;
        m.variant_a = 1;
        // The start at x -100 is clear of the pool, which begins at x 100, so no splash takes
        // part. From z 10 both speeds reach the floor well within the 1000 ms step.
        f.records.push_back(m);
        ASSERT_EQ(f.think(1000).kind, ThinkResult::Kind::Keep);
        EXPECT_EQ(f.m().pos.trType == net::TrajectoryType::Stationary, c.stops) << c.speed;
        // The ground is recorded in both cases, so a set ground_entity alone does not mean that
        // the grenade has settled; the trajectory type does.
        EXPECT_EQ(f.m().ground_entity, world::ENTITY_NUM_WORLD);
        EXPECT_NEAR(f.m().position[2], 1.5f, 0.2f);
    }
}

// A grenade thrown along +y at 1000 u/s, 40 up, without gravity.
combat::MissileRecord grenade_along_y(std::uint8_t variant_a) {
    combat::MissileRecord m = grenade_at({0, 0, 40}, {0, 1000, 0}, 0);
    m.pos.trType = net::TrajectoryType::Linear;
    m.variant_a = variant_a;
    return m;
}

TEST(MissileBounce, ABounceOffAPlayerBodyIsMuffledWhileTheWallIsHeard) {
    const world::CollisionWorld world = room_with_pool();
    for (const std::uint8_t variant_a : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(int(variant_a));
        // The wall at y 256 is met at full speed: a noticeable bounce.
        combat::MissileRecord wall = grenade_along_y(variant_a);
        MissileFlightInputs open;
        open.world = &world;
        // missile_fly is called directly because a think reports both sorts of bounce as Keep. In
        // 400 ms the grenade would reach y 400, past the wall.
        const FlyResult off_wall = missile_fly(wall, open, 400);
        EXPECT_EQ(off_wall.kind, FlyResult::Kind::Bounced);
        EXPECT_EQ(wall.event_count, 1);
        EXPECT_EQ(wall.events[0], EVENT_GRENADE_BOUNCE);

        // A player standing across its path at y 85 to 115.
        host::HitBody body;
        body.owner = entity::EntityHandle{5, 1};
        body.origin = {0, 100, 0};
        body.mins = {-15, -15, 0};
        body.maxs = {15, 15, 70};
        MissileFlightInputs crowded = open;
        crowded.bodies = std::span<const host::HitBody>(&body, 1);
        // A fresh grenade is needed, since the bounce off the wall has already rewritten the first
        // one's trajectory. In 200 ms this one would reach y 200, well short of the wall, so only
        // the body can stop it.
        combat::MissileRecord off_body = grenade_along_y(variant_a);
        const FlyResult r = missile_fly(off_body, crowded, 200);
        EXPECT_EQ(r.kind, FlyResult::Kind::BouncedQuiet);
        EXPECT_EQ(r.trace.kind, 1u);
        EXPECT_EQ(off_body.event_count, 0);
        // The near face of the body is its origin y 100 plus its mins y -15, which gives 85.
        EXPECT_NEAR(off_body.position[1], 85.0f, 0.2f);
        // The muffled bounce keeps the soft share of the speed: well below
        // the wall's.
        const auto speed = [](const combat::MissileRecord& m) {
            const std::array<float, 3>& d = m.pos.trDelta;
            return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        };
        EXPECT_LT(speed(off_body), speed(wall));
    }
}

TEST(MissileBounce, VariantAIgnoresAHitOnASurfaceWithFlag4) {
    // The room with a slab of surface flags 0x4 across y 100 to 120.
    tools::RoomBrush slab;
    slab.mins = {-50, 100, 0};
    slab.maxs = {50, 120, 200};
    slab.surface_flags = 0x4;
    const tools::Bsp59Map scene = tools::scene_room_with_brushes({slab});
    const world::CollisionWorld world = world::build_collision_world(scene.record, {});
    MissileFlightInputs in;
    in.world = &world;

    combat::MissileRecord a = grenade_along_y(1);
    // Copied before the flight, because missile_fly may rewrite the trajectory in place. An
    // ignored hit must leave type and velocity as they were, so that the grenade carries on as if
    // nothing had been met.
    const net::Trajectory before = a.pos;
    const FlyResult ignored = missile_fly(a, in, 200);
    EXPECT_EQ(ignored.kind, FlyResult::Kind::Keep);
    EXPECT_EQ(a.event_count, 0);
    EXPECT_EQ(a.pos.trType, before.trType);
    EXPECT_EQ(a.pos.trDelta, before.trDelta);
    EXPECT_EQ(a.surf_type, 0u);
    // The end point is moved by twice the hit normal (0, -1, 0).
    EXPECT_NEAR(a.position[1], 102.0f, 0.2f);

    // Without variant A the same surface is bounced off.
    combat::MissileRecord plain = grenade_along_y(0);
    EXPECT_EQ(missile_fly(plain, in, 200).kind, FlyResult::Kind::Bounced);
    EXPECT_EQ(plain.events[0], EVENT_GRENADE_BOUNCE);
}

TEST(MissileBounce, AVariantBGrenadeFallsWhenItsSupportIsGone) {
    const world::CollisionWorld world = room_with_pool();
    Flight f;
    f.inputs.world = &world;
    combat::MissileRecord m = grenade_at({-100, 0, 50}, {}, 0);
    m.pos.trType = net::TrajectoryType::Stationary;
    m.variant_b = 1;
    // It rested on a platform, entity 90, which has gone.
    m.ground_entity = 90;
    // The vector takes a copy, so changing m further down for the second flight does not touch
    // this one. No input holds an entity 90, and at z 50 the floor is too far below to support the
    // grenade.
    f.records.push_back(m);
    f.think(50);
    EXPECT_EQ(f.m().pos.trType, net::TrajectoryType::Gravity);
    // The fall starts at the time of this think, not at the old launch time of 0, which would
    // count the time at rest as time spent falling.
    EXPECT_EQ(f.m().pos.trTime, 50);
    // Without variant B it stays where it is.
    Flight g;
    g.inputs.world = &world;
    m.variant_b = 0;
    g.records.push_back(m);
    g.think(50);
    EXPECT_EQ(g.m().pos.trType, net::TrajectoryType::Stationary);
}

TEST(MissileWater, EnteringWaterQueuesTheSplashAndRemovesAVariantASmoke) {
    const world::CollisionWorld world = room_with_pool();
    Flight f;
    f.inputs.world = &world;
    // Falling 100 units in the 1000 ms step, the rocket crosses the pool's surface at z 40 and
    // goes on to the floor at z 0. One think therefore gives both a splash and an impact.
    f.records.push_back(rocket_at({150, 0, 100}, {0, 0, -100}, 0));
    ASSERT_EQ(f.think(1000).kind, ThinkResult::Kind::Outcome);
    // The splash goes to the shared list and not into the record's own events, so it survives when
    // the missile is removed in the same think.
    ASSERT_EQ(f.list.pending_events.size(), 1u);
    const temp_entity::TempEntityEvent& e = f.list.pending_events[0];
    EXPECT_EQ(e.event, 173);
    EXPECT_EQ(e.eventParm, static_cast<std::int32_t>(combat::dir_to_byte({0, 0, 1})));
    EXPECT_EQ(e.surfType, 20);
    // The splash is placed where the step began, at z 100, and not at the surface at z 40.
    EXPECT_EQ(e.origin, (std::array<float, 3>{150, 0, 100}));

    Flight smoke;
    smoke.inputs.world = &world;
    combat::MissileRecord m = grenade_at({150, 0, 100}, {0, 0, -100}, 0);
    m.variant_a = 1;
    m.explosion_kind = EXPLOSION_SMOKE;
    smoke.records.push_back(m);
    // The fuse is at 2500, so the removal at 1000 comes from the water. The splash is queued all
    // the same.
    EXPECT_EQ(smoke.think(1000).kind, ThinkResult::Kind::Removed);
    EXPECT_EQ(smoke.list.pending_events.size(), 1u);
}

TEST(MissileLinger, AVariantASmokeFuseLingersAndKeepsFlying) {
    Flight f;
    combat::MissileRecord m = grenade_at({0, 0, 100}, {10, 0, 0}, 0);
    m.pos.trType = net::TrajectoryType::Linear;
    m.variant_a = 1;
    m.explosion_kind = EXPLOSION_SMOKE;
    m.explode_time = 100;
    f.records.push_back(m);
    // The fuse queues the explode event but returns Keep without an outcome, so the entity pass
    // gets nothing to turn into damage.
    EXPECT_EQ(f.think(100).kind, ThinkResult::Kind::Keep);
    EXPECT_EQ(f.m().lingering, 1u);
    // The fuse time of 100 plus LINGER_TIME of 15000.
    EXPECT_EQ(f.m().linger_end, 15100);
    EXPECT_EQ(f.m().events[0], EVENT_MISSILE_EXPLODE);
    EXPECT_EQ(f.think(1100).kind, ThinkResult::Kind::Keep);
    // The smoke keeps moving while it lingers: 10 units a second for 1.1 s from launch is 11.
    EXPECT_FLOAT_EQ(f.m().position[0], 11.0f);
    EXPECT_EQ(f.think(15100).kind, ThinkResult::Kind::Removed);
}

TEST(MissileFuseHold, APlayerOnTheGrenadePostponesItUntilJustBeforeTheHeldFuse) {
    combat::MissileRecord m = grenade_at({0, 0, 10}, {}, 0);
    m.held_fuse_time = 1000;
    combat::set_hold(m, 1, 1);
    // The client's box runs from (-15, -15, 0) to (15, 15, 70), so the grenade at (0, 0, 10) lies
    // inside it.
    const MissileClient on_it[] = {MissileClient{1, {0, 0, 0}, {15, 15, 70}, false, false, false}};
    missile_fuse_hold(m, on_it, 500);
    // Each call with a client on the grenade sets the fuse one FUSE_HOLD_STEP ahead: 500 + 100 =
    // 600, still short of the held fuse at 1000, so the hold goes on.
    EXPECT_EQ(m.explode_time, 600);
    EXPECT_TRUE(combat::hold_active(m));
    missile_fuse_hold(m, on_it, 900);
    // Now 900 + 100 reaches the held fuse. The hold ends and the pass is cleared, so the fuse
    // cannot be pushed beyond 1000 however long the client stays.
    EXPECT_EQ(m.explode_time, 1000);
    EXPECT_FALSE(combat::hold_active(m));
    EXPECT_EQ(combat::owner_pass(m), 0);
    // A skipped client or one standing elsewhere does not hold it.
    combat::MissileRecord n = grenade_at({0, 0, 10}, {}, 0);
    n.held_fuse_time = 1000;
    combat::set_hold(n, 1, 1);
    // The first client stands on the grenade but has its skip flag set; the second has a box from
    // x 85 to 115, which does not reach x 0.
    const MissileClient away[] = {MissileClient{1, {0, 0, 0}, {15, 15, 70}, true, false, false},
                                  MissileClient{2, {100, 0, 0}, {15, 15, 70}, false, false, false}};
    missile_fuse_hold(n, away, 500);
    // With nobody holding it, the fuse goes straight to the held time instead of moving on by 100.
    EXPECT_EQ(n.explode_time, 1000);
}

// A grenade that takes damage, thrown at 0 with a 3000 ms fuse: held until
// 500, lying still.
combat::MissileRecord shootable_grenade() {
    combat::MissileRecord m = grenade_at({0, 0, 10}, {}, 0);
    m.pos.trType = net::TrajectoryType::Stationary;
    m.held_fuse_time = 3000;
    m.held_fuse_bytes = {1, 1, 1};
    m.explode_time = 500;
    return m;
}

TEST(MissileDamageFuse, AShotGrenadeGoesOffAtItsNewFuseOnce) {
    // Shot while held: the fuse comes 100 ms on, the hold ends there and the
    // grenade goes off on the next think.
    Flight held;
    held.records.push_back(shootable_grenade());
    EXPECT_TRUE(combat::light_damage_fuse(held.m(), 200));
    EXPECT_EQ(held.m().explode_time, 300);
    // A second shot is refused and does not move the fuse to 350, so repeated damage cannot keep
    // putting the explosion off.
    EXPECT_FALSE(combat::light_damage_fuse(held.m(), 250));
    EXPECT_EQ(held.m().explode_time, 300);
    EXPECT_EQ(held.think(250).kind, ThinkResult::Kind::Keep);
    // The new fuse first ends the hold, which takes this think. The explosion at 350 shows that
    // the old fuse of 3000 is not brought back when the hold ends.
    EXPECT_EQ(held.think(300).kind, ThinkResult::Kind::Keep);
    EXPECT_EQ(combat::owner_pass(held.m()), 0);
    const ThinkResult off = held.think(350);
    ASSERT_EQ(off.kind, ThinkResult::Kind::Outcome);
    EXPECT_FALSE(off.outcome->is_impact);

    // Shot after the hold ended: it goes off at the new fuse itself.
    Flight after;
    after.records.push_back(shootable_grenade());
    EXPECT_EQ(after.think(500).kind, ThinkResult::Kind::Keep);
    EXPECT_EQ(after.m().explode_time, 3000);
    EXPECT_TRUE(combat::light_damage_fuse(after.m(), 1000));
    EXPECT_EQ(after.think(1050).kind, ThinkResult::Kind::Keep);
    // With the hold already over, the lit fuse of 1000 + 100 explodes on the very think that
    // reaches it, with no think in between.
    EXPECT_EQ(after.think(1100).kind, ThinkResult::Kind::Outcome);

    // Nothing else lights: a plain grenade, a rocket, one that went off.
    combat::MissileRecord plain = grenade_at({0, 0, 10}, {}, 0);
    combat::MissileRecord rocket = rocket_at({0, 0, 10}, {100, 0, 0}, 0);
    combat::MissileRecord gone = shootable_grenade();
    gone.exploded = 1;
    for (combat::MissileRecord* m : {&plain, &rocket, &gone}) {
        const std::int32_t before = m->explode_time;
        EXPECT_FALSE(combat::light_damage_fuse(*m, 200));
        // A refused call must leave the fuse as it was, since the caller learns only that nothing
        // was lit.
        EXPECT_EQ(m->explode_time, before);
    }
}

TEST(MissileThink, UnusableCoordinatesRunWithoutFault) {
    const world::CollisionWorld world = room_with_pool();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN fails every ordered comparison, the infinities can turn into NaN when added or
    // multiplied, and 1e30 is finite but far outside the range of a 32-bit integer, so each takes
    // a different way through the arithmetic.
    const Vec3 values[] = {{nan, 0, 0}, {inf, -inf, 0}, {1e30f, 1e30f, -1e30f}};
    for (const Vec3& start : values) {
        for (const Vec3& velocity : values) {
            for (const bool with_world : {false, true}) {
                Flight f;
                if (with_world) f.inputs.world = &world;
                f.records.push_back(grenade_at(start, velocity, 0));
                // There is nothing to expect of the results; the test passes if all 18 flights
                // finish without an exception or a crash. The think at 3000 lies past the fuse of
                // 2500, so the late stages are tried as well as a normal step.
                f.think(50);
                f.think(3000);
            }
        }
    }
}

// A missile flown from 150 in front of the tank's body wall straight at it:
// with the frame's posed models a rocket explodes on the wall and a grenade
// bounces back off it; without them, or flown as the tank's own entity, it
// passes.
TEST(MissileFlight, ARocketExplodesOnThePosedTankAndAGrenadeBouncesOffIt) {
    vehicle::testing::PosedFixture fx;
    const entity::EntityHandle tank = fx.tank("xmodel/tank_a", {0, 0, 3});
    // The inputs only hold a span over these shapes, so the vector has to live as long as the
    // flights below.
    const std::vector<combat::BulletModelShape> models = combat::gather_model_trace_shapes(*fx.host, fx.ctx);
    ASSERT_EQ(models.size(), 1u);
    ASSERT_NE(fx.host->geometry.collision_world, nullptr);
    const auto missile = [](combat::MissileKind type, entity::EntityHandle entity) {
        combat::MissileRecord m;
        m.entity = entity;
        m.type = type;
        m.projectile = type == combat::MissileKind::Rocket;
        m.position = {150, 0, 30};
        m.pos = net::Trajectory{net::TrajectoryType::Linear, 0, 0, m.position, {-1000, 0, 0}};
        m.explode_time = 30000;
        return m;
    };
    // A number other than the tank's, because a missile never meets the model of its own entity.
    const entity::EntityHandle shot{tank.number + 5, 1};
    MissileFlightInputs bare;
    bare.world = fx.host->geometry.collision_world;
    MissileFlightInputs posed = bare;
    posed.models = models;
    for (const combat::MissileKind type : {combat::MissileKind::Rocket, combat::MissileKind::Grenade}) {
        SCOPED_TRACE(static_cast<int>(type));
        combat::MissileRecord passing = missile(type, shot);
        EXPECT_EQ(missile_fly(passing, bare, 200).kind, FlyResult::Kind::Keep);
        // From x 150, 200 ms at -1000 units a second ends at x -50, straight through the place
        // where the tank stands. The tank is thus met only through the posed models and not
        // through the world.
        EXPECT_NEAR(passing.position[0], -50.0f, 0.01f);
        // The same posed models are given here, and only the missile's entity differs, so passing
        // through shows that the tank's own model is left out.
        combat::MissileRecord own = missile(type, tank);
        EXPECT_EQ(missile_fly(own, posed, 200).kind, FlyResult::Kind::Keep);

        combat::MissileRecord m = missile(type, shot);
        const FlyResult r = missile_fly(m, posed, 200);
        EXPECT_TRUE(r.trace.shape_hit);
        EXPECT_EQ(r.trace.trace.entity_num, tank.number);
        // The tank's wall is met at x 50, halfway along the step from 150 to -50.
        EXPECT_NEAR(r.trace.trace.endpos[0], 50.0f, 0.5f);
        if (type == combat::MissileKind::Rocket) {
            EXPECT_EQ(r.kind, FlyResult::Kind::Impact);
        } else {
            EXPECT_TRUE(r.kind == FlyResult::Kind::Bounced || r.kind == FlyResult::Kind::BouncedQuiet);
            // The grenade flew towards -x, so a positive x speed means that it was turned back and
            // did not merely slow down.
            EXPECT_GT(m.pos.trDelta[0], 0.0f);
        }
    }
}

}  // namespace
}  // namespace brov::game::cod1
