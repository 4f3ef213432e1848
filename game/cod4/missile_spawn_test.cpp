/*
 * Checks grenade and rocket spawning, the impact answer and the missile pass against hand-worked
 * numbers, mostly as tables of rows run in one loop. The first tests call pure functions; the rest
 * work on a fixture room whose level, players, weapon and missile list are shared state, built
 * anew for each test but carried from row to row inside one. A row therefore sets its weapon
 * values, clears what earlier rows left behind where that would count, makes the call, and reads
 * back the record, the queued notifies or the missile list. Impact tests build their record by
 * hand instead of throwing a grenade, so velocity and surface are exact.
 */
#include "game/cod4/missile_spawn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/cod4/explosion_testing.h"
#include "game/cod4/missile_testing.h"
#include "game/host/level_state.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::weapon_move_param_cod4;
using testing::param_float_cod4;
using testing::param_int_cod4;
using testing::ParamWordCod4;

// Far from the 32-bit limit, so expected times are this plus a plain offset. The one row that
// needs the wrap sets its own clock.
constexpr std::int32_t SPAWN_TEST_NOW = 10000;

// Reads entry 1, the same index the spawn calls pass as the weapon index. The pointer is
// dereferenced unchecked, so room.weapon has to run first, as it does in every test that calls
// this. Fetch it again after a new room.weapon call instead of keeping the reference over rows.
const brov::cod4::WeaponMoveParamsCod4& test_weapon(testing::GrenadeRoomCod4& room) {
    return *room.cod4().weapon_cache.entries.at(1).params;
}

// Worked rows: 900 gives -52.5 + 85 = 32.5, truncated to 32; 1800 gives -20, raised to 20; 0 gives
// 85, lowered to 50. Infinity ends at the low clamp through the formula's minus sign, while NaN
// has no order and must be sent to 20 on purpose.
TEST(MissileLaunchDelay, FollowsTheSpeedAndClampsTo20To50) {
    const struct {
        float speed;
        std::int32_t delay;
    } cases[] = {{600.0f, 50}, {1800.0f, 20}, {0.0f, 50}, {900.0f, 32}, {1200.0f, 20},
                 {std::numeric_limits<float>::quiet_NaN(), 20}, {std::numeric_limits<float>::infinity(), 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(missile_launch_delay_cod4(c.speed), c.delay);
    }
}

// The two 1.9 rows tell truncation toward zero from rounding (2) and from floor (-2). A float
// cannot hold 2147483647, so that literal is really 2147483648, the nearest float, and the
// comparison is still exact.
TEST(MissileDelta, HoldsWholeNumbersAndSaturates) {
    const struct {
        float in;
        float out;
    } cases[] = {{1.9f, 1.0f},
                 {-1.9f, -1.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                 {3e9f, 2147483647.0f},
                 {-3e9f, -2147483648.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(missile_delta_component_cod4(c.in), c.out);
    }
}

TEST(GrenadeSpin, RatesAreNegativeButForTheOneDrawOfTwoToThe30) {
    // 2 to the 30th, half of the 31-bit draw range. As r1 or r3 it scales the rate by one half:
    // 320 - 480 × 0.5 = 80 and 180 - 360 × 0.5 = 0. As r2 or r4 it is the single value that turns
    // the sign positive.
    constexpr std::uint32_t HALF = 0x40000000u;
    const struct {
        std::uint32_t r1, r2, r3, r4;
        float pitch_rate, roll_rate;
    } cases[] = {{0, 0, 0, 0, -320.0f, -180.0f},
                 {0, HALF, 0, 0, 320.0f, -180.0f},
                 {0, 0, 0, HALF, -320.0f, 180.0f},
                 {0, HALF + 1, 0, HALF - 1, -320.0f, -180.0f},
                 {HALF, 0, HALF, 0, -80.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.r1 << " " << c.r2 << " " << c.r3 << " " << c.r4);
        const net::Trajectory apos = grenade_spin_cod4(0.0f, 500, c.r1, c.r2, c.r3, c.r4);
        EXPECT_EQ(apos.trType, net::TrajectoryType::Linear);
        EXPECT_EQ(apos.trTime, 500);
        EXPECT_EQ(apos.trDelta[0], c.pitch_rate);
        EXPECT_EQ(apos.trDelta[1], 0.0f);
        EXPECT_EQ(apos.trDelta[2], c.roll_rate);
        // (0 − 120) / 360 wrapped into [0, 1), times 360.
        EXPECT_NEAR(apos.trBase[0], 240.0f, 1e-3f);
    }
}

class Cod4GrenadeSpawn : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs on a room that was not
    // entered.
    void SetUp() override { ASSERT_TRUE(room.enter_room(SPAWN_TEST_NOW)); }
    testing::GrenadeRoomCod4 room;
};

TEST_F(Cod4GrenadeSpawn, TheFuseFollowsCookingTimedDetonationAndTheActivateDistance) {
    // The rows fix which value wins. Time left from cooking beats the fuse argument (1200 over
    // 3500), but without timed detonation neither counts and the idle 30000 applies. A fuse of
    // 90000 is cut to 60000. With fuse 0 and an activate distance the idle value applies too, and
    // that row alone expects no grenade_fire.
    const struct {
        const char* name;
        std::int32_t now;
        bool timed;
        std::int32_t fuse;
        std::int32_t time_left;
        std::int32_t activate;
        std::int32_t explode;
        bool fire_notify;
    } cases[] = {
        {"cooked frag", SPAWN_TEST_NOW, true, 3500, 1200, 0, SPAWN_TEST_NOW + 1200, true},
        {"fuse from the weapon", SPAWN_TEST_NOW, true, 3500, 0, 0, SPAWN_TEST_NOW + 3500, true},
        {"fuse over a minute", SPAWN_TEST_NOW, true, 90000, 0, 0, SPAWN_TEST_NOW + 60000, true},
        {"no timed detonation", SPAWN_TEST_NOW, false, 3500, 1200, 0, SPAWN_TEST_NOW + 30000, true},
        {"armed by distance", SPAWN_TEST_NOW, true, 0, 0, 100, SPAWN_TEST_NOW + 30000, false},
        {"top of the clock", 2147480000, true, 5000, 0, 0, static_cast<std::int32_t>(2147485000ll - 4294967296ll),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Notifies pile up over the rows, and the count checked below must cover this row's throw
        // only.
        room.state().script.pending_notifies.clear();
        room.state().level_clock.time = c.now;
        room.weapon({param_int_cod4(weapon_move_param_cod4("timedDetonation"), c.timed ? 1 : 0),
                     param_int_cod4(weapon_move_param_cod4("projectileActivateDist"), c.activate),
                     param_int_cod4(weapon_move_param_cod4("offhandClass"), 1)});
        const entity::EntityHandle thrower = room.player(0, {0, 0, 0});
        // The cooking time lives in two places, the player state word and the motion inventory.
        // The row fills both, and the spawn must zero both, or the next grenade would start with
        // this one's remaining time.
        room.cod4().client_records[0].player->ps[ps_slot_cod4("grenadeTimeLeft")] =
            static_cast<std::uint32_t>(c.time_left);
        room.cod4().motion.inventory[0].grenade_time_left = c.time_left;
        const std::optional<MissileRecordCod4> m =
            spawn_grenade_cod4(*room.level, 0, {0, 0, 40}, {600, 0, 0}, 1, test_weapon(room), false, c.fuse);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->fuse_time, c.explode);
        // A speed of 600 gives the 50 ms launch delay. It shifts launch_time only: the fuse above
        // is counted from the level time itself.
        EXPECT_EQ(m->launch_time, c.now + 50);
        EXPECT_TRUE(m->frag);
        EXPECT_EQ(m->flags, MISSILE_BOUNCE_FLAG_COD4);
        EXPECT_EQ(m->owner_team, "allies");
        EXPECT_EQ(room.cod4().client_records[0].player->ps[ps_slot_cod4("grenadeTimeLeft")], 0u);
        EXPECT_EQ(room.cod4().motion.inventory[0].grenade_time_left, 0);
        const std::vector<host::PendingNotify> fired = room.notifies_with_args(thrower);
        // Must stop the test on a wrong count, since fired[0] is read next.
        ASSERT_EQ(fired.size(), c.fire_notify ? 1u : 0u);
        if (c.fire_notify) {
            EXPECT_EQ(fired[0].event, "grenade_fire");
            ASSERT_EQ(fired[0].args.size(), 2u);
            // Scripts receive the grenade entity first and the weapon name second.
            EXPECT_EQ(fired[0].args[0], gsc::Value::entity(m->entity.ent_id()));
            EXPECT_EQ(room.level->vm.atoms().text(fired[0].args[1].as_atom()), "test_mp");
        }
    }
}

TEST_F(Cod4GrenadeSpawn, AFullEntityTableMakesNoGrenade) {
    room.weapon({param_int_cod4(weapon_move_param_cod4("rotate"), 1)});
    std::size_t spawned = 0;
    // Takes slots until spawn_entity yields nothing. The bound of 2048 ends the test with a
    // failure if the table never fills, where the loop would otherwise run forever.
    while (true) {
        gsc::vm::ThrowawayCtx scratch(room.level->vm);
        if (!room.state().table().spawn_entity(scratch.ctx)) break;
        ASSERT_LT(++spawned, 2048u);
    }
    EXPECT_FALSE(spawn_grenade_cod4(*room.level, 0, {0, 0, 40}, {600, 0, 0}, 1, test_weapon(room), true, 3000));
    EXPECT_TRUE(room.cod4().missiles.empty());
}

// Both passes use one weapon with rotate on, so the differences come from `launched` alone: a
// launcher shot has no spin, is marked as never drifting, and gets fuse 0, which puts its fuse
// time at the current level time.
TEST_F(Cod4GrenadeSpawn, ThrowsAlongTheAimFromTheEyeAndLaunchesWithoutSpin) {
    room.weapon({param_int_cod4(weapon_move_param_cod4("projectileSpeed"), 600),
                 param_int_cod4(weapon_move_param_cod4("projectileSpeedUp"), 100),
                 param_int_cod4(weapon_move_param_cod4("rotate"), 1),
                 param_int_cod4(weapon_move_param_cod4("fuseTime"), 3000),
                 param_int_cod4(weapon_move_param_cod4("timedDetonation"), 1)});
    room.player(0, {0, 0, 0});
    for (const bool launched : {false, true}) {
        SCOPED_TRACE(launched);
        // Each throw pushes a record; without the clear the second pass would find two and read
        // the first one.
        room.cod4().missiles.clear();
        ASSERT_TRUE(throw_grenade_cod4(*room.level, 0, 1, test_weapon(room), launched));
        ASSERT_EQ(room.cod4().missiles.size(), 1u);
        const MissileRecordCod4& m = room.cod4().missiles[0];
        EXPECT_EQ(m.pos.trType, net::TrajectoryType::Gravity);
        EXPECT_EQ(m.pos.trBase[0], 0.0f);
        // The player stands at height 0, so a base above 8 shows that the throw starts from the
        // eye and not from the feet.
        EXPECT_GT(m.pos.trBase[2], 8.0f);
        EXPECT_EQ(m.pos.trDelta[0], 600.0f);
        EXPECT_EQ(m.pos.trDelta[2], 100.0f);
        // The delay uses the length of the whole velocity: the root of 600² + 100² is about 608.3,
        // and 85 - 35.5 = 49.5 truncates to 49. Forward speed alone would give 50.
        EXPECT_EQ(m.launch_time, SPAWN_TEST_NOW + 49) << "|(600, 0, 100)| gives 49 ms";
        EXPECT_EQ(m.apos.trType, launched ? net::TrajectoryType::Stationary : net::TrajectoryType::Linear);
        EXPECT_EQ((m.drift_flags & MISSILE_NEVER_DRIFTS_COD4) != 0, launched);
        EXPECT_EQ(m.fuse_time, SPAWN_TEST_NOW + (launched ? 0 : 3000)) << "a launched grenade has fuse 0";
        EXPECT_EQ(find_missile_cod4(room.cod4(), m.entity)->entity, m.entity);
    }
    EXPECT_FALSE(throw_grenade_cod4(*room.level, 9, 1, test_weapon(room), false)) << "no player state";
}

TEST_F(Cod4GrenadeSpawn, RocketsTakeTheirMotionFromTheWeapon) {
    // The accelerating row starts with zero velocity, while the others have full speed at once.
    // Both rows with a destabilization rate time of 0.2 lack the never-drifts flag, and only the
    // guided row interpolates its angles as well as its position. Lifetimes are seconds: 10
    // becomes 10000 ms, and 90 is cut to the 60000 ms limit.
    const struct {
        const char* name;
        float accelerate;
        std::int32_t guided;
        float rate_time;
        float lifetime;
        net::TrajectoryType pos_type;
        net::TrajectoryType apos_type;
        float speed_x;
        bool stable;
        std::int32_t explode;
    } cases[] = {
        {"plain", 0.0f, 0, 0.0f, 10.0f, net::TrajectoryType::Linear, net::TrajectoryType::Stationary, 1000.0f, true,
         SPAWN_TEST_NOW + 10000},
        {"accelerating", 0.5f, 0, 0.2f, 10.0f, net::TrajectoryType::Interpolate, net::TrajectoryType::Stationary, 0.0f,
         false, SPAWN_TEST_NOW + 10000},
        {"guided", 0.0f, 1, 0.2f, 90.0f, net::TrajectoryType::Interpolate, net::TrajectoryType::Interpolate, 1000.0f,
         false, SPAWN_TEST_NOW + 60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        room.cod4().missiles.clear();
        room.weapon({param_int_cod4(weapon_move_param_cod4("projectileSpeed"), 1000),
                     param_float_cod4(weapon_move_param_cod4("timeToAccelerate"), c.accelerate),
                     param_int_cod4(weapon_move_param_cod4("guidedMissileType"), c.guided),
                     param_float_cod4(weapon_move_param_cod4("destabilizationRateTime"), c.rate_time),
                     param_int_cod4(weapon_move_param_cod4("destabilizeDistance"), 250),
                     param_float_cod4(weapon_move_param_cod4("projectileLifetime"), c.lifetime)});
        const entity::EntityHandle rocket = room.spawn();
        RocketRequestCod4 request;
        request.owner_kind = 1;
        request.owner = 2;
        request.owner_team = "axis";
        request.request_word = 77;
        request.start = {10, 20, 30};
        // Length 2 on purpose: the expected speed stays 1000, so the spawn has to normalize the
        // direction before scaling it.
        request.direction = {2, 0, 0};
        request.target_offset = {0, 0, 5};
        spawn_rocket_cod4(*room.level, rocket, 1, test_weapon(room), request);
        ASSERT_EQ(room.cod4().missiles.size(), 1u);
        const MissileRecordCod4& m = room.cod4().missiles[0];
        EXPECT_EQ(m.pos.trType, c.pos_type);
        EXPECT_EQ(m.apos.trType, c.apos_type);
        EXPECT_EQ(m.pos.trDelta[0], c.speed_x);
        EXPECT_EQ(m.pos.trBase, (math::Vec3{10, 20, 30}));
        EXPECT_EQ(m.drift_interval, 250.0f) << "destabilizeDistance / projectileSpeed × 1000";
        EXPECT_EQ((m.drift_flags & MISSILE_NEVER_DRIFTS_COD4) != 0, c.stable);
        EXPECT_EQ(m.fuse_time, c.explode);
        EXPECT_EQ(m.flags, MISSILE_ROCKET_FLAG_COD4);
        EXPECT_TRUE(m.rocket);
        EXPECT_EQ(m.owner_team, "axis");
        EXPECT_EQ(m.request_word, 77u);
        EXPECT_EQ(m.target_offset, (math::Vec3{0, 0, 5}));
        // No delay is added because the request leaves launch_delay at 0.
        EXPECT_EQ(m.launch_time, SPAWN_TEST_NOW);
    }
}

// Inherits the entered room and adds a ready-made falling record. The record is not in the missile
// list; a test that runs the missile pass has to push it first.
class Cod4GrenadeImpact : public Cod4GrenadeSpawn {
protected:
    // A bouncing grenade at z 1 falling with `velocity`, hitting what
    // `trace` says in this frame (trTime now, so gravity adds nothing).
    MissileRecordCod4 falling(const math::Vec3& velocity) {
        MissileRecordCod4 m;
        m.entity = room.spawn();
        m.grenade = true;
        m.flags = MISSILE_BOUNCE_FLAG_COD4;
        m.fuse_time = SPAWN_TEST_NOW + 3000;
        m.origin = {50, 50, 1};
        m.pos = net::Trajectory{net::TrajectoryType::Gravity, SPAWN_TEST_NOW, 0, m.origin, velocity};
        m.apos = net::Trajectory{net::TrajectoryType::Stationary, 0, 0, {}, {}};
        return m;
    }
};

TEST_F(Cod4GrenadeImpact, BouncesSlidesAndRestsByTheSurfaceAndWhatItHits) {
    // Being in the missile list is what makes this entity "another missile" for the check, so a
    // record with its number and current generation is pushed before the rows run.
    const std::uint32_t other_missile = room.spawn().number;
    MissileRecordCod4 parked;
    parked.entity = {other_missile, room.state().table().generation(other_missile)};
    room.cod4().missiles.push_back(parked);
    const math::Vec3 up{0, 0, 1};
    const math::Vec3 wall{-1, 0, 0};
    // The factors are indexed by surface type.
    const std::uint32_t type5 = 5u << 20;
    const std::uint32_t past_table = 29u << 20;
    // Speed, slope and the thing hit decide together. At 30 a grenade rests on the floor but not
    // on a client or another missile. With both factors 0 even a hit at 500 rests on the floor,
    // yet on a wall the velocity becomes zero and the trajectory still does not turn stationary.
    const struct {
        const char* name;
        math::Vec3 velocity;
        math::Vec3 normal;
        std::uint32_t surface;
        std::uint32_t entity;
        bool rests;
        std::uint32_t result;
    } cases[] = {
        {"fast on the floor slides", {0, 0, -200}, up, type5, 1022, false, 5},
        {"slow on the floor rests", {0, 0, -30}, up, type5, 1022, true, 5},
        {"slow on a client", {0, 0, -30}, up, type5, 5, false, 1},
        {"slow on another missile", {0, 0, -30}, up, type5, other_missile, false, 1},
        {"surface past the table on the floor", {0, 0, -500}, up, past_table, 1022, true, 29},
        {"surface past the table on a wall", {500, 0, 0}, wall, past_table, 1022, false, 29},
        {"a small change while moving", {50, 0, 0}, wall, 0, 1022, false, 1},
    };
    // The factors are consecutive 4-byte floats, so adding 4 × 5 to the offset of the first
    // reaches type 5. Type 0 uses the first entry itself, as in the last row.
    room.weapon({param_float_cod4(weapon_move_param_cod4("parallelDefaultBounce"), 0.3f),
                 param_float_cod4(weapon_move_param_cod4("perpendicularDefaultBounce"), 0.3f),
                 param_float_cod4(weapon_move_param_cod4("parallelDefaultBounce") + 4 * 5, 0.3f),
                 param_float_cod4(weapon_move_param_cod4("perpendicularDefaultBounce") + 4 * 5, 0.5f)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MissileRecordCod4 m = falling(c.velocity);
        MissileTraceCod4 trace;
        trace.fraction = 1.0f;
        trace.normal = c.normal;
        trace.surface_flags = c.surface;
        trace.entity = c.entity;
        const std::uint32_t result = missile_impact_check_cod4(*room.level, m, trace, test_weapon(room));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(m.pos.trType == net::TrajectoryType::Stationary, c.rests);
        if (c.rests) {
            EXPECT_EQ(m.pos.trDelta, (math::Vec3{}));
            EXPECT_EQ(m.rest_dir, c.normal);
            EXPECT_EQ(m.fuse_time, 0) << "no timed detonation: it goes off in the next frame";
            EXPECT_TRUE(m.explode_next_frame);
        } else {
            EXPECT_EQ(m.pos.trTime, SPAWN_TEST_NOW);
            EXPECT_FALSE(m.explode_next_frame);
        }
        if (c.surface == past_table) {
            EXPECT_EQ(m.pos.trDelta, (math::Vec3{})) << "both factors 0";
        }
        // Result 1 means that it moved on without an event. A rest, or any higher result, must
        // have recorded exactly one.
        EXPECT_EQ(m.event_sequence, result > 1 || c.rests ? 1u : 0u);
    }
}

TEST_F(Cod4GrenadeImpact, TheEventRingFillsBySequenceAndCountsTheWrap) {
    room.weapon({param_float_cod4(weapon_move_param_cod4("perpendicularDefaultBounce"), 0.5f)});
    MissileRecordCod4 m = falling({0, 0, -400});
    // Two events from the wrap of the 8-bit sequence: 254 goes to 255, then to 0, and the wrap is
    // counted once. The slot follows from the sequence before the step, 254 mod 4 = 2 and 255 mod
    // 4 = 3, so these two slots are checked below.
    m.event_sequence = 254;
    MissileTraceCod4 trace;
    trace.normal = {0, 0, 1};
    trace.surface_flags = 7u << 20;
    trace.entity = 1022;
    for (const std::uint8_t expected : {std::uint8_t{255}, std::uint8_t{0}}) {
        // The check rewrites the trajectory it is given, so every call needs the fall loaded
        // again.
        m.pos = net::Trajectory{net::TrajectoryType::Gravity, SPAWN_TEST_NOW, 0, m.origin, {0, 0, -400}};
        EXPECT_EQ(missile_impact_check_cod4(*room.level, m, trace, test_weapon(room)), 7u);
        EXPECT_EQ(m.event_sequence, expected);
    }
    EXPECT_EQ(m.event_wraps, 1);
    EXPECT_EQ(m.events[2], MISSILE_IMPACT_EVENT_COD4);
    EXPECT_EQ(m.events[3], MISSILE_IMPACT_EVENT_COD4);
    EXPECT_EQ(m.event_params[3], 7);
    // A trace that starts inside something still brings the grenade to rest but records nothing:
    // the result is 0 and the sequence stays where the wrap left it.
    trace.start_solid = true;
    m.pos = net::Trajectory{net::TrajectoryType::Gravity, SPAWN_TEST_NOW, 0, m.origin, {0, 0, -400}};
    EXPECT_EQ(missile_impact_check_cod4(*room.level, m, trace, test_weapon(room)), 0u) << "at rest, no event from inside";
    EXPECT_EQ(m.event_sequence, 0u);
}

TEST_F(Cod4GrenadeImpact, ARestedGrenadeWithoutTimedDetonationGoesOffInTheNextFrame) {
    room.weapon({param_float_cod4(weapon_move_param_cod4("perpendicularDefaultBounce"), 0.1f)});
    // Sets by hand the state a rest leaves behind: stationary, fuse time 0 and explode_next_frame.
    // The pass can then be checked without a bounce before it.
    MissileRecordCod4 m = falling({0, 0, 0});
    m.pos = net::Trajectory{net::TrajectoryType::Stationary, 0, 0, m.origin, {}};
    m.ground = 1022;
    m.fuse_time = 0;
    m.explode_next_frame = true;
    room.cod4().missiles.push_back(m);
    // Overrides only the explode service, to record the handles. The size check then catches a
    // second explosion in the same pass as well as a missing one.
    struct Counting : testing::MissilePassServicesTestingCod4 {
        std::vector<entity::EntityHandle> exploded;
        void explode(script::Level&, entity::EntityHandle h) override { exploded.push_back(h); }
    } services;
    missile_pass_cod4(*room.level, services);
    ASSERT_EQ(services.exploded.size(), 1u);
    EXPECT_EQ(services.exploded[0], m.entity);
}

// The entity is live but has no missile record. Its death must still queue one "death" notify and
// one entry in the list of entities to free, or the entity would keep its slot.
TEST_F(Cod4GrenadeSpawn, DeathOfAHandleNotInTheListStillQueuesDeathAndTheFree) {
    const entity::EntityHandle stray = room.spawn();
    missile_death_cod4(*room.level, stray);
    EXPECT_EQ(room.notifies_of(stray), std::vector<std::string>{"death"});
    ASSERT_EQ(room.cod4().frame.entities_to_free.size(), 1u);
    EXPECT_EQ(room.cod4().frame.entities_to_free[0], stray);
    EXPECT_FALSE(find_missile_cod4(room.cod4(), stray));
}

}  // namespace
}  // namespace brov::game::cod4
