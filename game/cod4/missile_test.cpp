/*
 * Runs the CoD4 missile pass in a box room, with recording doubles in place of combat, and checks
 * what single frames do to flight, impact, explosion and attraction. A test sets the weapon words,
 * adds a missile record with its entity, then calls `frame_at`, which moves the level clock and
 * runs the pass once. The outcome is read from the surviving records, the entities' events, the
 * pending notifies and the recorder's vectors. Clock, records and recorder last through a whole
 * test, so a second case has to restart its trajectory time and clear whatever it counts again.
 * Two tests call the event table and the combat services directly, without the pass.
 */
#include "game/cod4/missile.h"
#include "game/cod4/missile_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cod4/weapon_move_params.h"
#include "game/cod4/entity_pass_testing.h"
#include "game/cod4/missile_services.h"
#include "game/combat/dir_to_byte.h"
#include "game/host/level_state.h"
#include "game/host/world_record_hooks.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::weapon_move_param_cod4;
using net::TrajectoryType;

// CoD4 combat as recording doubles; the world trace is the box room's
// unless `forced` is set.
struct MissileServicesRecorder : testing::MissilePassServicesTestingCod4 {
    MissileTraceCod4 trace(script::Level& level, const MissileRecordCod4& m, const math::Vec3& start,
                           const math::Vec3& end) override {
        // Noted before `forced` is looked at, so `traced` holds each trace the pass asks for, in
        // call order, whichever way it is answered.
        traced.push_back(m.entity.number);
        if (forced) return *forced;
        return CombatMissileServicesCod4::trace(level, m, start, end);
    }
    // The same `along` answers every missile and every call until a test resets it, so a test with
    // several missiles cannot give them different answers here.
    std::optional<MissileTraceCod4> entity_along(script::Level&, const MissileRecordCod4&, const math::Vec3&,
                                                 const math::Vec3&, std::uint32_t mask) override {
        masks.push_back(mask);
        return along;
    }
    void explode(script::Level&, entity::EntityHandle m) override { exploded.push_back(m); }
    // Copies the two values at the moment of the call, because the record can change again or be
    // erased before the test reads them.
    void impact_check(script::Level&, MissileRecordCod4& m, const MissileTraceCod4& t) override {
        impacts.push_back({m.distance_flown, t.surface_flags});
    }
    void radius_damage(script::Level&, const MissileSplashCod4& s) override { splashes.push_back(s); }
    void damage_player(script::Level&, const PlayerHitCod4& hit) override { player_hits.push_back(hit); }
    // Client 3 is the only one that takes damage, which is why the traces meant to hit a player
    // name entity 3.
    bool client_takes_damage(script::Level&, std::uint32_t client) override { return client == 3; }

    std::optional<MissileTraceCod4> forced;
    std::optional<MissileTraceCod4> along;
    std::vector<std::uint32_t> traced;
    std::vector<std::uint32_t> masks;
    std::vector<entity::EntityHandle> exploded;
    std::vector<std::pair<float, std::uint32_t>> impacts;
    std::vector<MissileSplashCod4> splashes;
    std::vector<PlayerHitCod4> player_hits;
};

using testing::ParamWordCod4;
ParamWordCod4 pi(std::uint16_t offset, std::int32_t value) { return testing::param_int_cod4(offset, value); }

class Cod4MissilePass : public ::testing::Test {
  protected:
    static constexpr std::int32_t START = 5000;
    // A fatal failure in SetUp keeps the test body from running, so no test works on a level that
    // was not entered.
    void SetUp() override { ASSERT_TRUE(fixture.enter(START)); }
    void weapon(std::initializer_list<ParamWordCod4> words) { fixture.weapon(words); }
    // A missile flying in a straight line from `origin` since START.
    MissileRecordCod4& missile(const math::Vec3& origin, const math::Vec3& velocity) {
        // The record is copied into the level's list and returned by reference. Adding another
        // missile or running a frame that erases records can leave that reference dangling, so
        // tests copy the entity handle out first.
        MissileRecordCod4 m;
        m.entity = fixture.spawn();
        fixture.place(m.entity, origin);
        m.weapon = 1;
        m.origin = origin;
        // The position at time t is origin + velocity * (t - START) / 1000: at 100 units/s, a
        // frame 50 ms after START lies 5 units along the path.
        m.pos = net::Trajectory{TrajectoryType::Linear, START, 0, origin, velocity};
        fixture.cod4().missiles.push_back(m);
        return fixture.cod4().missiles.back();
    }
    // Compares the whole handle, so null means that the pass has dropped this missile's record. It
    // says nothing about the entity, which can outlive the record.
    MissileRecordCod4* record(entity::EntityHandle h) {
        for (MissileRecordCod4& m : fixture.cod4().missiles) {
            if (m.entity == h) return &m;
        }
        return nullptr;
    }
    // The generation is part of the lookup, so an entity number that was freed and spawned again
    // does not count as alive.
    bool alive(entity::EntityHandle h) { return fixture.state().table().get(h.number, h.generation) != nullptr; }
    // The handle must still be live, because the lookup's result is dereferenced without a test
    // for null.
    const entity::GameEntity& ent(entity::EntityHandle h) { return *fixture.state().table().get(h.number, h.generation); }
    std::vector<std::string> notifies_of(entity::EntityHandle e) { return fixture.notifies_of(e); }
    // Jumps the clock straight to `t` and runs one pass, with no frames in between, so the gap to
    // the last call is the length of the frame.
    void frame_at(std::int32_t t) {
        fixture.state().level_clock.time = t;
        missile_pass_cod4(*fixture.level, services);
    }

    testing::EntityPassRoomCod4 fixture;
    MissileServicesRecorder services;
};

TEST_F(Cod4MissilePass, AnExplodedMissileGoesInTheFirstFrameMoreThan300MsLater) {
    weapon({});
    MissileRecordCod4& m = missile({50.0f, 50.0f, 50.0f}, {});
    m.state = 1;
    m.explosion_time = START;
    const entity::EntityHandle h = m.entity;
    // The limit is strict: at 5300 the explosion is exactly 300 ms old and both record and entity
    // stay, at 5301 both are gone.
    frame_at(START + 300);
    EXPECT_NE(record(h), nullptr);
    EXPECT_TRUE(alive(h));
    frame_at(START + 301);
    EXPECT_EQ(record(h), nullptr);
    EXPECT_FALSE(alive(h));
}

TEST_F(Cod4MissilePass, ExplosionRequestsRunInOrderWithOrWithoutARecord) {
    weapon({});
    const entity::EntityHandle h = missile({50.0f, 50.0f, 50.0f}, {}).entity;
    const entity::EntityHandle gone = fixture.spawn();
    // `gone` has an entity but no missile record, and its request still reaches `explode`. Four of
    // the five requests name a missile, but only three explosions are expected: h, gone, h. Owner
    // 7 from the first request outlives the later request for h that brings no owner, and the
    // queue ends empty.
    fixture.cod4().explosion_requests = {{false, h, 7}, {false, gone, std::nullopt}, {false, h, std::nullopt},
                                         {true, {}, std::nullopt}, {false, h, std::nullopt}};
    frame_at(START + 50);
    EXPECT_EQ(services.exploded, (std::vector<entity::EntityHandle>{h, gone, h}));
    EXPECT_EQ(missile_owner_cod4(fixture.cod4(), h), std::optional<std::uint32_t>(7));
    EXPECT_TRUE(fixture.cod4().explosion_requests.empty());
}

TEST_F(Cod4MissilePass, ADetonationRequestGivesTheMissileItsOwnerUnlessItKeepsIt) {
    weapon({});
    struct Case {
        std::int32_t kind;
        std::uint32_t client;
        std::int32_t owner_kind;
        std::uint32_t owner;
    };
    std::int32_t time = START;
    // Each record starts with owner kind 1 and client 3. Kind 2 leaves both as they are, while
    // kinds 0 and 1 replace both: a request with {0, 9} turns 1 and 3 into 0 and 9.
    for (const Case c : {Case{2, 9, 1, 3}, Case{0, 9, 0, 9}, Case{1, 5, 1, 5}}) {
        SCOPED_TRACE(c.kind);
        MissileRecordCod4& m = missile({50.0f, 50.0f, 50.0f}, {});
        m.owner_kind = 1;
        m.owner = 3;
        const entity::EntityHandle h = m.entity;
        ExplosionRequestCod4 request;
        request.missile = h;
        request.owner_kind = c.kind;
        request.owner_client = c.client;
        fixture.cod4().explosion_requests = {request};
        time += 50;
        frame_at(time);
        ASSERT_NE(record(h), nullptr);
        EXPECT_EQ(record(h)->owner_kind, c.owner_kind);
        EXPECT_EQ(record(h)->owner, c.owner);
        EXPECT_EQ(record(h)->owner_override, 0);
    }
}

TEST_F(Cod4MissilePass, MissilesAreVisitedInEntityNumberOrder) {
    weapon({});
    for (const std::size_t count : {std::size_t{3}, std::size_t{30}}) {
        SCOPED_TRACE(count);
        fixture.cod4().missiles.clear();
        services.traced.clear();
        std::vector<std::uint32_t> numbers;
        for (std::size_t i = 0; i < count; ++i) {
            // At 100 units/s a 50 ms frame is a 5 unit step, long enough that each missile traces,
            // so `traced` must hold every number exactly once.
            numbers.push_back(missile({20.0f + static_cast<float>(i), 30.0f, 60.0f}, {0.0f, 100.0f, 0.0f}).entity.number);
        }
        // Seeding with the count makes the shuffle repeatable, so a failure shows up again on the
        // next run. The records then stand in an order unrelated to their entity numbers, and only
        // the pass can restore it.
        std::mt19937 rng(static_cast<std::uint32_t>(count));
        std::shuffle(fixture.cod4().missiles.begin(), fixture.cod4().missiles.end(), rng);
        for (MissileRecordCod4& m : fixture.cod4().missiles) m.pos.trTime = START;
        frame_at(START + 50);
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(services.traced, numbers);
    }
}

TEST_F(Cod4MissilePass, AGrenadeRestingOnAMoverFallsTheFrameAfterItHasGone) {
    weapon({});
    MissileRecordCod4& m = missile({50.0f, 50.0f, 50.0f}, {});
    m.grenade = true;
    m.pos.trType = TrajectoryType::Stationary;
    m.ground = 100;
    m.rest_dir = {0.0f, 0.0f, 1.0f};
    const entity::EntityHandle h = m.entity;
    // The probe still finds entity 100, the number stored in `ground`, so the grenade stays
    // Stationary.
    services.along = MissileTraceCod4{0.5f, {0.0f, 0.0f, 1.0f}, 0, 100};
    frame_at(START + 50);
    EXPECT_EQ(record(h)->pos.trType, TrajectoryType::Stationary);
    // With nothing under it the grenade starts to fall from rest. The fall has to count from this
    // frame's time: a start left at 5000 would put the next evaluation 100 ms into the fall at
    // once.
    services.along.reset();
    frame_at(START + 100);
    const MissileRecordCod4& fallen = *record(h);
    EXPECT_EQ(fallen.pos.trType, TrajectoryType::Gravity);
    EXPECT_EQ(fallen.pos.trTime, START + 100);
    EXPECT_EQ(fallen.pos.trBase, (math::Vec3{50.0f, 50.0f, 50.0f}));
    EXPECT_EQ(fallen.pos.trDelta, (math::Vec3{}));
    EXPECT_EQ(services.masks.front(), MISSILE_HIT_MASK_COD4);
}

TEST_F(Cod4MissilePass, AStepShorterThanAThousandthDoesNotTrace) {
    weapon({});
    // 0.01 units/s over 50 ms is 0.0005 units, below the limit, so this one neither traces nor
    // moves its origin. The other covers 10 * 0.05 = 0.5 units and ends at x = 50.5.
    const entity::EntityHandle slow = missile({50.0f, 50.0f, 50.0f}, {0.01f, 0.0f, 0.0f}).entity;
    const entity::EntityHandle fast = missile({50.0f, 60.0f, 50.0f}, {10.0f, 0.0f, 0.0f}).entity;
    frame_at(START + 50);
    EXPECT_EQ(services.traced, std::vector<std::uint32_t>{fast.number});
    EXPECT_EQ(record(slow)->origin, (math::Vec3{50.0f, 50.0f, 50.0f}));
    EXPECT_EQ(record(fast)->origin[0], 50.5f);
}

TEST_F(Cod4MissilePass, AGrenadeJustAboveTheGroundIsCaughtByTheProbeAndImpactsInTheSameStep) {
    weapon({});
    // The flight is level at height 1, so the forward step alone never meets the floor and only a
    // probe downwards can report it. The step still counts in full: x = 50 + 100 * 0.05 = 55.
    MissileRecordCod4& m = missile({50.0f, 50.0f, 1.0f}, {100.0f, 0.0f, 0.0f});
    m.grenade = true;
    const entity::EntityHandle h = m.entity;
    frame_at(START + 50);
    ASSERT_EQ(services.impacts.size(), 1u);
    const MissileRecordCod4& after = *record(h);
    EXPECT_FLOAT_EQ(after.origin[0], 55.0f);
    // 1.5 above the floor the probe found.
    EXPECT_NEAR(after.origin[2], 1.5f, 0.2f);
    // The trajectory base has to follow the lifted origin, or the next evaluation would put the
    // grenade back at its old height.
    EXPECT_EQ(after.pos.trBase[2], after.origin[2]);

    // Higher up nothing catches it.
    fixture.cod4().missiles.clear();
    MissileRecordCod4& high = missile({50.0f, 80.0f, 20.0f}, {100.0f, 0.0f, 0.0f});
    high.grenade = true;
    // The clock already stands at START + 50, so the trajectory restarts there and the step is
    // again 50 ms. The impact count of 1 expected below is the one left from the first grenade.
    high.pos.trTime = START + 50;
    frame_at(START + 100);
    EXPECT_EQ(services.impacts.size(), 1u);
}

TEST_F(Cod4MissilePass, AStickyGrenadeRestsAgainstTheWallItHits) {
    weapon({pi(weapon_move_param_cod4("stickiness"), 1)});
    // The free step would end at x = 270, beyond the wall at 256. Origin and trajectory base must
    // agree afterwards, so that later frames keep the grenade at the wall.
    MissileRecordCod4& m = missile({250.0f, 128.0f, 64.0f}, {400.0f, 0.0f, 0.0f});
    m.grenade = true;
    const entity::EntityHandle h = m.entity;
    frame_at(START + 50);
    const MissileRecordCod4& after = *record(h);
    EXPECT_NEAR(after.origin[0], 256.0f, 0.25f);
    EXPECT_EQ(after.pos.trBase, after.origin);
    ASSERT_EQ(services.impacts.size(), 1u);
}

TEST_F(Cod4MissilePass, ARocketHittingTheWorldBeforeItsActivationDistanceIsADud) {
    weapon({pi(weapon_move_param_cod4("weaponType"), 2), pi(weapon_move_param_cod4("projImpactExplode"), 1),
            pi(weapon_move_param_cod4("projectileActivateDist"), 1000), pi(weapon_move_param_cod4("projExplosionType"), 1),
            pi(weapon_move_param_cod4("explosionInnerDamage"), 100), pi(weapon_move_param_cod4("explosionRadius"), 200)});
    // The step from 250 towards 270 meets the wall at 256 after about 6 units, far short of the
    // activation distance of 1000.
    MissileRecordCod4& m = missile({250.0f, 128.0f, 64.0f}, {400.0f, 0.0f, 0.0f});
    m.rocket = true;
    m.owner_kind = 1;
    m.owner = 3;
    const entity::EntityHandle h = m.entity;
    // Read before the frame, because a new event goes into slot sequence % 4 of the entity's event
    // ring. Reading it afterwards would point past that event.
    const std::uint8_t sequence = ent(h).event_sequence;
    frame_at(START + 50);
    EXPECT_EQ(ent(h).events[sequence % 4], 52);
    EXPECT_TRUE(services.splashes.empty());
    EXPECT_EQ(record(h)->state, 1);
    // So far below zero that no later flight brings the rocket to its activation distance. Floats
    // near 1e10 are 1024 apart, so adding the few units of one frame would not even change the
    // value.
    EXPECT_EQ(record(h)->distance_flown, -1e10f);
    EXPECT_EQ(notifies_of(h), std::vector<std::string>{"death"});

    // Past its activation distance the same hit explodes with its splash.
    MissileRecordCod4& armed = missile({250.0f, 100.0f, 64.0f}, {400.0f, 0.0f, 0.0f});
    armed.rocket = true;
    armed.owner_kind = 1;
    armed.owner = 3;
    // 2000 flown is past the weapon's 1000, so the same wall hit now takes the explosion path with
    // explosion type 1.
    armed.distance_flown = 2000.0f;
    armed.pos.trTime = START + 50;
    const entity::EntityHandle a = armed.entity;
    const std::uint8_t armed_sequence = ent(a).event_sequence;
    frame_at(START + 100);
    // The world is entity 1022, so kind 1 gives its first event.
    EXPECT_EQ(ent(a).events[armed_sequence % 4], 46);
    ASSERT_EQ(services.splashes.size(), 1u);
    EXPECT_EQ(services.splashes[0].means_of_death, "MOD_PROJECTILE_SPLASH");
    EXPECT_EQ(services.splashes[0].inner_damage, 100);
    EXPECT_EQ(services.splashes[0].radius, 200.0f);
    EXPECT_EQ(services.splashes[0].cone_cos, 1.0f);
}

TEST_F(Cod4MissilePass, ARocketHittingAPlayerBeforeItsActivationDistanceNeverArms) {
    weapon({pi(weapon_move_param_cod4("weaponType"), 2), pi(weapon_move_param_cod4("projImpactExplode"), 1),
            pi(weapon_move_param_cod4("projectileActivateDist"), 1000), pi(weapon_move_param_cod4("damage"), 80)});
    MissileRecordCod4& m = missile({50.0f, 128.0f, 64.0f}, {400.0f, 0.0f, 0.0f});
    m.rocket = true;
    m.owner_kind = 1;
    m.owner = 5;
    services.along = MissileTraceCod4{0.5f, {-1.0f, 0.0f, 0.0f}, 0, 3};
    frame_at(START + 50);
    // The direct hit counts although the rocket is not armed: the player takes the weapon's
    // `damage` as MOD_IMPACT, credited to owner 5.
    ASSERT_EQ(services.player_hits.size(), 1u);
    EXPECT_EQ(services.player_hits[0].means_of_death, "MOD_IMPACT");
    EXPECT_EQ(services.player_hits[0].attacker, 5u);
    EXPECT_EQ(services.player_hits[0].damage, 80);
    ASSERT_EQ(services.impacts.size(), 1u);
    // The recorder copied this during the call, so the distance was already set to -1e10 before
    // the impact routine ran.
    EXPECT_EQ(services.impacts[0].first, -1e10f);
    // A trace without surface flags reaches the impact routine with 0x700000.
    EXPECT_EQ(services.impacts[0].second, 0x700000u);
}

TEST_F(Cod4MissilePass, ASlowThrownGrenadeDealsNoImpactDamage) {
    weapon({pi(weapon_move_param_cod4("weaponType"), 1), pi(weapon_move_param_cod4("damage"), 30)});
    struct Case {
        float speed;
        bool hurts;
    };
    // The bound is strict: at exactly 400 units/s the hit does no damage, at 401 it does.
    const Case cases[] = {{300.0f, false}, {400.0f, false}, {401.0f, true}};
    std::int32_t t = START;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        services.player_hits.clear();
        MissileRecordCod4& m = missile({50.0f, 128.0f, 64.0f}, {c.speed, 0.0f, 0.0f});
        m.grenade = true;
        m.owner_kind = 1;
        m.owner = 5;
        m.pos.trTime = t;
        services.along = MissileTraceCod4{0.5f, {-1.0f, 0.0f, 0.0f}, 0, 3};
        t += 50;
        frame_at(t);
        EXPECT_EQ(services.player_hits.size(), c.hurts ? 1u : 0u);
        // Without this an earlier grenade would still be flying in the next case and could add its
        // own hit to the count.
        fixture.cod4().missiles.clear();
    }
}

TEST_F(Cod4MissilePass, ASurfaceWithFlag4SwallowsTheMissile) {
    weapon({pi(weapon_move_param_cod4("projImpactExplode"), 1), pi(weapon_move_param_cod4("explosionInnerDamage"), 50)});
    MissileRecordCod4& m = missile({50.0f, 128.0f, 64.0f}, {400.0f, 0.0f, 0.0f});
    m.owner_kind = 1;
    m.owner = 5;
    const entity::EntityHandle h = m.entity;
    const std::uint8_t sequence = ent(h).event_sequence;
    // The weapon explodes on impact and has splash damage, so it is the 0x4 bit that must suppress
    // the event and the splash.
    services.forced = MissileTraceCod4{0.5f, {-1.0f, 0.0f, 0.0f}, 0x4u | (7u << 20), 1022};
    frame_at(START + 50);
    EXPECT_EQ(record(h), nullptr);
    // The record is gone at once, but the entity is only queued in `entities_to_free`, so it can
    // still be read here. The unchanged sequence shows that no event was added.
    EXPECT_EQ(ent(h).event_sequence, sequence);
    EXPECT_EQ(notifies_of(h), std::vector<std::string>{"death"});
    EXPECT_EQ(fixture.cod4().frame.entities_to_free, std::vector<entity::EntityHandle>{h});
    EXPECT_TRUE(services.splashes.empty());
}

TEST_F(Cod4MissilePass, ExplosionEffectForcedUpSendsTheUpDirection) {
    for (const bool up : {false, true}) {
        SCOPED_TRACE(up);
        weapon({pi(weapon_move_param_cod4("projImpactExplode"), 1),
                pi(weapon_move_param_cod4("projExplosionEffectForceNormalUp"), up ? 1 : 0)});
        MissileRecordCod4& m = missile({250.0f, 128.0f, 64.0f}, {400.0f, 0.0f, 0.0f});
        // The second round starts with the clock where the first left it, so the trajectory begins
        // at the current time instead of START to keep the step at 50 ms.
        m.pos.trTime = fixture.state().level_clock.time;
        const entity::EntityHandle h = m.entity;
        const std::uint8_t sequence = ent(h).event_sequence;
        frame_at(fixture.state().level_clock.time + 50);
        EXPECT_EQ(ent(h).events[sequence % 4], 45);
        // The missile flies along +x, so the wall's normal is -x. With the weapon flag set the
        // event carries +z instead, packed into a direction byte.
        const math::Vec3 normal = up ? math::Vec3{0.0f, 0.0f, 1.0f} : math::Vec3{-1.0f, 0.0f, 0.0f};
        EXPECT_EQ(ent(h).event_parms[sequence % 4], static_cast<std::int32_t>(combat::dir_to_byte(normal)));
    }
}

TEST_F(Cod4MissilePass, TheOwnerIsToldOfTheProjectileImpact) {
    weapon({pi(weapon_move_param_cod4("projImpactExplode"), 1), pi(weapon_move_param_cod4("explosionInnerDamage"), 50),
            pi(weapon_move_param_cod4("explosionRadius"), 256)});
    // The notify goes to the owner's entity, so client 0 has to be connected for there to be a
    // receiver to look for.
    const entity::EntityHandle owner = fixture.connect(0, "owner");
    MissileRecordCod4& m = missile({250.0f, 128.0f, 64.0f}, {400.0f, 0.0f, 0.0f});
    m.owner_kind = 1;
    m.owner = 0;
    m.rocket = true;
    m.pos.trType = TrajectoryType::Linear;
    frame_at(START + 50);
    ASSERT_EQ(services.splashes.size(), 1u);
    const host::PendingNotify* told = nullptr;
    for (const host::PendingNotify& n : fixture.state().script.pending_notifies) {
        if (n.receiver == owner && n.event == "projectile_impact") told = &n;
    }
    ASSERT_NE(told, nullptr);
    ASSERT_EQ(told->args.size(), 3u);
    EXPECT_EQ(told->args[0].kind(), gsc::ValueKind::String);
    ASSERT_EQ(told->args[1].kind(), gsc::ValueKind::Vector);
    // The two values of 256 are unrelated: this one is the x of the wall where the rocket hit, the
    // integer below is the weapon's `explosionRadius`.
    EXPECT_NEAR(told->args[1].as_vector()[0], 256.0f, 0.25f);
    ASSERT_EQ(told->args[2].kind(), gsc::ValueKind::Int);
    EXPECT_EQ(told->args[2].as_int(), 256);
}

TEST(MissileExplosionEvent, FollowsTheKindTable) {
    struct Case {
        std::int32_t kind;
        std::optional<std::int32_t> entity_event;
        std::optional<std::int32_t> other_event;
    };
    const Case cases[] = {{0, 45, 45}, {1, 46, 47}, {2, 48, 48}, {3, 49, 50}, {4, 52, 52},
                          {5, std::nullopt, std::nullopt}, {6, 45, 45}, {7, std::nullopt, std::nullopt},
                          {-1, std::nullopt, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The second event is expected when the last argument is true or the entity number is 63,
        // the first for 64 and for the world's 1022. Kind 3 thus gives 49 for 64 but 50 for 63.
        // Kind 6 answers like kind 0, and 5, 7 and -1 give no event.
        EXPECT_EQ(missile_explosion_event_cod4(c.kind, 64, false), c.entity_event);
        EXPECT_EQ(missile_explosion_event_cod4(c.kind, 64, true), c.other_event);
        EXPECT_EQ(missile_explosion_event_cod4(c.kind, 63, false), c.other_event);
        EXPECT_EQ(missile_explosion_event_cod4(c.kind, 1022, false), c.entity_event);
    }
}

class Cod4MissileAttraction : public Cod4MissilePass {
  protected:
    // A drifting projectile at (50, 128, 64) facing +x at 1000 units/s.
    entity::EntityHandle drifter() {
        MissileRecordCod4& m = missile({50.0f, 128.0f, 64.0f}, {1000.0f, 0.0f, 0.0f});
        m.apos = net::Trajectory{TrajectoryType::Interpolate, 0, 0, {}, {}};
        // At START the trajectory has already run 100 ms, so the first frame steps 100 units, from
        // x = 50 to 150, still short of the attractor at 200.
        m.pos.trTime = START - 100;
        return m.entity;
    }
    void SetUp() override {
        Cod4MissilePass::SetUp();
        // The projectile speed equals the drifter's own 1000 units/s, so the speed expected after
        // steering is the one it started with.
        weapon({pi(weapon_move_param_cod4("weaponType"), 2), pi(weapon_move_param_cod4("projectileSpeed"), 1000)});
    }
    // Always fills slot 4, so a second call replaces the first attractor. The range of 100000 is
    // far beyond the distances used here, so an attractor without effect is not simply out of
    // reach.
    void attractor(std::uint32_t kind, const math::Vec3& origin, entity::EntityHandle e = {}) {
        AttractorSlot& slot = fixture.cod4().attractors[4];
        slot.kind = kind;
        slot.origin = origin;
        slot.entity = e;
        slot.strength = 5000.0f;
        slot.max_dist = 100000.0f;
        slot.attractor = 1;
    }
};

TEST_F(Cod4MissileAttraction, AnAttractorAheadBendsTheFlightAtTheSameSpeed) {
    const entity::EntityHandle h = drifter();
    attractor(ATTRACTOR_FIXED, {200.0f, 200.0f, 64.0f});
    frame_at(START);
    const math::Vec3 v = record(h)->pos.trDelta;
    // The attractor lies at y = 200 and the missile at 128, so the pull is towards +y. The length
    // must stay 1000: the velocity is turned, not added to.
    EXPECT_GT(v[1], 0.0f);
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1000.0f, 0.1f);
}

TEST_F(Cod4MissileAttraction, AnAttractorBehindDoesNothing) {
    const entity::EntityHandle h = drifter();
    // Same y and height as the missile but behind its +x flight, so only the direction can rule
    // this attractor out.
    attractor(ATTRACTOR_FIXED, {-200.0f, 128.0f, 64.0f});
    frame_at(START);
    const math::Vec3 v = record(h)->pos.trDelta;
    EXPECT_NEAR(v[0], 1000.0f, 1e-3f);
    EXPECT_NEAR(v[1], 0.0f, 1e-3f);
}

TEST_F(Cod4MissileAttraction, AnEntityAttractorWhoseEntityIsGoneIsFreed) {
    (void)drifter();
    const entity::EntityHandle e = fixture.spawn();
    attractor(ATTRACTOR_ENTITY, {}, e);
    host::WorldRecordHooks hooks(fixture.state());
    // Freeing the entity makes the handle kept in the slot stale. The next frame has to notice
    // that and release the slot.
    entity::free_entity(fixture.state().table(), hooks, e.number, e.generation);
    frame_at(START);
    EXPECT_EQ(fixture.cod4().attractors[4].kind, ATTRACTOR_FREE);
}

// There are no expectations on the results: the test holds when every frame returns with these
// values in the weapon and the records.
TEST_F(Cod4MissilePass, BrokenWeaponValuesRunThrough) {
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY, 1e30f, -1e30f};
    std::int32_t t = START;
    int round = 0;
    for (const float bad : values) {
        SCOPED_TRACE(bad);
        ++round;
        // The bits are stored unchanged, so a field read as an integer gets a huge number instead
        // of an infinity: +infinity is 0x7F800000, which reads as 2139095040.
        const std::uint32_t word = std::bit_cast<std::uint32_t>(bad);
        std::vector<ParamWordCod4> words;
        for (const std::uint16_t offset :
             {weapon_move_param_cod4("timeToAccelerate"), weapon_move_param_cod4("projectileCurvature"),
              weapon_move_param_cod4("destabilizationRateTime"), weapon_move_param_cod4("destabilizationCurvatureMax"),
              weapon_move_param_cod4("damageConeAngle"), weapon_move_param_cod4("maxSteeringAccel"),
              weapon_move_param_cod4("projectileSpeed"), weapon_move_param_cod4("explosionRadius"),
              weapon_move_param_cod4("projectileActivateDist"), weapon_move_param_cod4("damage"),
              weapon_move_param_cod4("explosionInnerDamage")}) {
            words.push_back({offset, word});
        }
        words.push_back(pi(weapon_move_param_cod4("weaponType"), 2));
        words.push_back(pi(weapon_move_param_cod4("projImpactExplode"), 1));
        // `round` starts at 1, so the guided type alternates 1, 0, 1, 0, 1 over the five values.
        words.push_back(pi(weapon_move_param_cod4("guidedMissileType"), round % 2));
        fixture.weapon(words);
        fixture.cod4().missiles.clear();
        // Three missiles take the bad values down different paths: a rocket with a target, a
        // drifting projectile whose own interval and angle are bad too, and a grenade flying down.
        MissileRecordCod4& rocket = missile({50.0f, 128.0f, 64.0f}, {100.0f, 10.0f, 0.0f});
        rocket.rocket = true;
        rocket.owner_kind = 1;
        rocket.pos.trType = TrajectoryType::Interpolate;
        rocket.apos.trType = TrajectoryType::Interpolate;
        rocket.has_target = true;
        rocket.target = fixture.spawn();
        rocket.pos.trTime = t;
        MissileRecordCod4& drifting = missile({50.0f, 100.0f, 64.0f}, {100.0f, 0.0f, 0.0f});
        drifting.drift_interval = bad;
        drifting.apos.trBase = {bad, 0.0f, 0.0f};
        drifting.pos.trTime = t;
        MissileRecordCod4& grenade = missile({50.0f, 60.0f, 64.0f}, {0.0f, 0.0f, -100.0f});
        grenade.grenade = true;
        grenade.pos.trTime = t;
        // More than one frame, so that whatever the first one wrote into the records is read back
        // by the next.
        for (int frame = 0; frame < 3; ++frame) {
            t += 50;
            frame_at(t);
        }
    }
}

}  // namespace
}  // namespace brov::game::cod4

namespace brov::game::cod4 {
namespace {

TEST(Cod4CombatMissileServices, TheDamageableSetAndTheVehiclesAnswerForTheLevel) {
    testing::EntityPassRoomCod4 fixture;
    ASSERT_TRUE(fixture.enter(5000));
    CombatMissileServicesCod4 services;
    const entity::EntityHandle crate = fixture.spawn();
    EXPECT_FALSE(services.damageable(*fixture.level, crate.number));
    // The set holds packed handles, number and generation together, while the question gives only
    // a number, so the answer depends on which entity is live under that number.
    fixture.state().combat.damageable.insert(crate.packed());
    EXPECT_EQ(services.damageable(*fixture.level, crate.number), crate);
    // A number whose entity was freed and spawned again is not the one the
    // set holds.
    fixture.state().combat.damageable.insert(entity::EntityHandle{crate.number + 1, 99}.packed());
    EXPECT_FALSE(services.damageable(*fixture.level, crate.number + 1));
    // No vehicle: nothing lies along a path.
    MissileRecordCod4 m;
    EXPECT_FALSE(services.entity_along(*fixture.level, m, {10, 10, 10}, {200, 10, 10}, MISSILE_HIT_MASK_COD4));
}

}  // namespace
}  // namespace brov::game::cod4
