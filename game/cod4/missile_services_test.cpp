/*
 * Checks the missile queries and record updates on small hand-built states. A fake trace source
 * stands in for combat: it derives each body's hit fraction from the entity number and logs which
 * bodies were asked about, so the tests can verify both the skipping rules and the choice of the
 * nearest hit. The remaining cases cover owner lookup, the proximity filter, script argument
 * kinds, the vehicle steps and the item update.
 */
#include "game/cod4/missile_services.h"

#include <gtest/gtest.h>

#include "game/host/game_host_testing.h"

namespace brov::game::cod4 {
namespace {

using entity::EntityHandle;

// Builds a flying missile of generation 1 owned by client 3 through kind 1. Tests rely on these
// defaults and change only the field under test.
MissileRecordCod4 missile(std::uint32_t number, math::Vec3 origin) {
    MissileRecordCod4 m;
    m.entity = {number, 1};
    m.in_flight = true;
    m.origin = origin;
    m.owner_kind = 1;
    m.owner = 3;
    return m;
}

// Keeps the bodies it was asked to trace in `traced`, in call order, and the number to pass in
// `passed`. `players` defaults to fraction 1.0, which means no player was hit.
struct FakeTraces final : MissileTracesCod4 {
    MissileHitCod4 trace_players(const math::Vec3&, const math::Vec3&, std::uint32_t pass, std::uint32_t mask) override {
        EXPECT_EQ(mask, MISSILE_TRACE_MASK_COD4);
        passed = pass;
        return players;
    }
    std::vector<MissileBodyCod4> collect_bodies(std::uint32_t mask) override {
        EXPECT_EQ(mask, MISSILE_TRACE_MASK_COD4);
        return bodies;
    }
    std::optional<MissileHitCod4> trace_body(const MissileBodyCod4& body, const math::Vec3&, const math::Vec3&,
                                             float best, std::uint32_t) override {
        traced.push_back(body.entity.number);
        // The last digit of the number sets the fraction: body 8 is hit at 0.8, body 12 at 0.2 and
        // body 100 at 0. A hit that does not beat `best` is withheld, as the interface demands.
        const float f = 0.1f * static_cast<float>(body.entity.number % 10);
        if (f >= best) return std::nullopt;
        return MissileHitCod4{f, {}, body.entity};
    }
    MissileHitCod4 players;
    std::vector<MissileBodyCod4> bodies;
    std::vector<std::uint32_t> traced;
    std::uint32_t passed = 0;
};

// Six bodies go in and three are traced. Handle 100 of generation 1 is the missile, 3 is its owner
// and 7 is linked to that owner; 5 is linked to 9, which has no bearing here, so it stays a
// candidate.
TEST(MissileTraceCod4, SkipsTheMissileItsOwnerAndBodiesLinkedToTheOwner) {
    HostState state;
    state.missiles.push_back(missile(100, {}));
    FakeTraces traces;
    traces.bodies = {{{100, 1}, false, 0}, {{3, 1}, false, 0},  {{7, 1}, true, 3},
                     {{100, 2}, false, 0}, {{5, 1}, true, 9},   {{8, 1}, false, 0}};
    const auto hit = missile_trace_cod4(state, traces, {100, 1}, {0.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f});
    EXPECT_EQ(traces.passed, 100u);
    EXPECT_EQ(traces.traced, (std::vector<std::uint32_t>{100, 5, 8}));  // 100 of another generation is no self
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->entity, (EntityHandle{100, 2}));
    // Body 100 of generation 2 is hit at 0, so the later hits at 0.5 and 0.8 cannot replace it.
    EXPECT_FLOAT_EQ(hit->fraction, 0.0f);
}

// The state lists no missile 50, so no owner is found and no body is left out on that ground. The
// first call has no bodies and a player fraction of 1.0, hence no hit.
TEST(MissileTraceCod4, PlayersFirstAndNothingHitIsNone) {
    HostState state;
    FakeTraces traces;
    EXPECT_FALSE(missile_trace_cod4(state, traces, {50, 1}, {}, {1.0f, 0.0f, 0.0f}).has_value());
    traces.players = {0.25f, {1.0f, 2.0f, 3.0f}, EntityHandle{2, 1}};
    traces.bodies = {{{9, 1}, false, 0}, {{2 + 10, 1}, false, 0}};
    const auto hit = missile_trace_cod4(state, traces, {50, 1}, {}, {1.0f, 0.0f, 0.0f});
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->entity, (EntityHandle{12, 1}));  // 0.2 beats the player's 0.25; 0.9 does not
}

// Missile 10 takes its override owner 44 although its kind is 1 and its plain owner is 3. Missile
// 12 is listed with kind 0 and gives none. Numbers 13 and 14 exist only in the second list, where
// the flag decides whether owner 21 or none comes back; 15 is in neither.
TEST(MissileOwnerCod4, OverrideKindAndSecondList) {
    HostState state;
    MissileRecordCod4 a = missile(10, {});
    a.owner_override = 1;
    a.override_owner = 44;
    MissileRecordCod4 b = missile(11, {});
    MissileRecordCod4 c = missile(12, {});
    c.owner_kind = 0;
    state.missiles = {a, b, c};
    state.missile_owners = {{true, 21, 13}, {false, 22, 14}};
    EXPECT_EQ(missile_owner_cod4(state, {10, 1}), 44u);
    EXPECT_EQ(missile_owner_cod4(state, {11, 1}), 3u);
    EXPECT_EQ(missile_owner_cod4(state, {12, 1}), std::nullopt);
    EXPECT_EQ(missile_owner_cod4(state, {13, 1}), 21u);
    EXPECT_EQ(missile_owner_cod4(state, {14, 1}), std::nullopt);
    EXPECT_EQ(missile_owner_cod4(state, {15, 1}), std::nullopt);
}

TEST(MissilesNearPointCod4, BoxOwnerRadiusAndSpeed) {
    std::vector<MissileRecordCod4> list{
        missile(1, {192.0f, -192.0f, 96.0f}),  // on the box edge, the player's own
        missile(2, {193.0f, 0.0f, 0.0f}),      // outside in x
        missile(3, {0.0f, 0.0f, 97.0f}),       // outside in z
        missile(4, {10.0f, 10.0f, 0.0f}),      // someone else's, inside the radius
        missile(5, {100.0f, 100.0f, 0.0f}),    // someone else's, outside the radius
        missile(6, {0.0f, 0.0f, 0.0f}),        // too fast
        missile(7, {0.0f, 0.0f, 0.0f}),        // exploded
    };
    // Someone else's missile needs the radius of 50: at (10, 10) the squared distance is 200
    // against 2500, at (100, 100) it is 20000. Missile 1 is much farther out but passes as the
    // player's own.
    list[3].owner = 8;
    list[4].owner = 8;
    // Entries 6 and 7 would pass by owner and place, so each isolates one rule: 500 exceeds the
    // speed limit of 400, and a state other than 0 excludes the missile.
    list[5].velocity = {500.0f, 0.0f, 0.0f};
    list[6].state = 1;
    const auto near = missiles_near_point_cod4(list, {0.0f, 0.0f, 0.0f}, 3, {0.0f, 0.0f}, 50.0f, 400.0f);
    ASSERT_EQ(near.size(), 2u);
    EXPECT_EQ(near[0].entity.number, 1u);
    EXPECT_EQ(near[1].entity.number, 4u);
    EXPECT_EQ(near[1].owner, 8u);
    EXPECT_EQ(near[1].origin, (math::Vec3{10.0f, 10.0f, 0.0f}));
}

TEST(ProjectileImpactArgsCod4, StringVectorInt) {
    host::testing::HostFixture f(RULES_COD4);
    const auto args = projectile_impact_args_cod4(f.ctx, "rpg_mp", 7, {1.0f, 2.0f, 3.0f});
    ASSERT_EQ(args.size(), 3u);
    ASSERT_EQ(args[0].kind(), gsc::ValueKind::String);
    EXPECT_EQ(f.atoms.text(args[0].as_atom()), "rpg_mp");
    ASSERT_EQ(args[1].kind(), gsc::ValueKind::Vector);
    EXPECT_EQ(args[1].as_vector(), (math::Vec3{1.0f, 2.0f, 3.0f}));
    ASSERT_EQ(args[2].kind(), gsc::ValueKind::Int);
    EXPECT_EQ(args[2].as_int(), 7);
}

TEST(VehicleRecordSteps, WriteBackTheTurretAndHelicopterFields) {
    HelicopterCod4 v;
    v.turret.turretRotRate = 90.0f;
    v.turret.turretHorizSpanLeft = 60.0f;
    v.turret.turretHorizSpanRight = 60.0f;
    v.turret.turretVertSpanUp = 30.0f;
    v.turret.turretVertSpanDown = 30.0f;
    // The target lies 90 degrees to the side, beyond the 60 degree span. One step turns the turret
    // by 4.5 degrees, which is 90 degrees per second over 50 ms, so it is still off target and
    // reports that.
    const auto names = vehicle_record_turret_step_cod4(v, {}, {}, {0.0f, 100.0f, 0.0f});
    EXPECT_EQ(names, std::vector<std::string>{"turret_not_on_target"});
    EXPECT_FLOAT_EQ(v.turret.yaw, 4.5f);
    EXPECT_EQ(v.turret.rotation, TURRET_ROTATING);
    // Without a goal the helicopter levels out and keeps its yaw, whatever
    // goal yaw is set.
    v.goal_yaw = 90.0f;
    v.angles = {5.0f, 33.0f, 7.0f};
    math::LaggedState rng = math::seed_crt_random(1);
    // The callback would report "goal", so the empty result shows that no goal event came out of
    // the step.
    EXPECT_TRUE(vehicle_record_helicopter_step_cod4(v, rng, [](HelicopterCod4&, const math::Vec3&) {
                    return std::vector<std::string>{"goal"};
                }).empty());
    EXPECT_EQ(v.angles, (math::Vec3{0.0f, 33.0f, 0.0f}));
}

TEST(PlaceSwappedItemCod4, WritesTheRecordOfTheItem) {
    HostState state;
    ItemRecordCod4 r;
    r.entity = {400, 2};
    r.first_vector = {1.0f, 1.0f, 1.0f};
    r.second_vector = {2.0f, 2.0f, 2.0f};
    state.items = {r};
    // The number matches but the generation does not, so the call must refuse and leave the record
    // for the next call to fill.
    EXPECT_FALSE(place_swapped_item_cod4(state, {400, 3}, {5.0f, 6.0f, 7.0f}, {0.0f, 90.0f, 0.0f}, 9));
    ASSERT_TRUE(place_swapped_item_cod4(state, {400, 2}, {5.0f, 6.0f, 7.0f}, {0.0f, 90.0f, 0.0f}, 9));
    EXPECT_EQ(state.items[0].first_position, (math::Vec3{5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(state.items[0].second_position, (math::Vec3{5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(state.items[0].first_vector, (math::Vec3{}));
    EXPECT_EQ(state.items[0].second_vector, (math::Vec3{}));
    EXPECT_EQ(state.items[0].angles, (math::Vec3{0.0f, 90.0f, 0.0f}));
    EXPECT_EQ(state.items[0].value, 9u);
}

}  // namespace
}  // namespace brov::game::cod4
