/*
 * Tests for the combat services that answer questions or add side effects around a hit: the box an
 * entity takes damage in, the points a flashbang tests, the impact event of a bullet, gun kick and
 * the origin of a playing client. Each test builds a fresh host fixture or plain record, makes one
 * call and compares the result, mostly with exact float equality, so the order and precision of
 * the arithmetic are part of what is checked. The bounds tests share a fixture whose link services
 * are faked; the bullet tests share a wall hit and a weapon list that the cases alter or index.
 */
#include "game/cod4/combat_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "game/cod4/host_state.h"
#include "game/combat/dir_to_byte.h"
#include "game/link_testing.h"
#include "game/commands/commands_testing.h"

namespace brov::game::cod4 {
namespace {

// The host is handed the address of this fixture's own bodies member, so the fixture must stay
// where it was built; a copy would leave the host pointing into the first one.
struct BoundsFixture : commands::testing::CommandFixture {
    BoundsFixture() : CommandFixture(RULES_COD4) {
        host->host_variant = level::HostVariant{new_cod4_host_state()};
        host->link_services = &bodies;
        host->cod4_links = &bodies;
    }
    HostState& state() { return cod4_host_state(*host); }
    std::optional<DamageBoundsCod4> bounds(entity::EntityHandle h) {
        return entity_damage_bounds_cod4(*host, ctx, h.number, h.generation);
    }
    // A model-shaped entity with a box and an "origin" field.
    entity::EntityHandle model_entity(const math::Vec3& origin, const math::Vec3& mins, const math::Vec3& maxs) {
        const entity::EntityHandle h = spawn();
        entity::GameEntity& e = *table().get(h.number, h.generation);
        e.shape = entity::EntityShape::Model;
        e.mins = mins;
        e.maxs = maxs;
        // The origin goes in as a script field through the host, while the shape and box are
        // written straight into the entity record.
        host->set_field_unchecked(ctx, h.number, h.generation, atom("origin"), gsc::Value::vector(origin));
        return h;
    }

    // Entities whose model is "crate" have a trace body with this box.
    struct Bodies : game::testing::FakeServices {
        bool cod4_model_collides(host::GameHost&, std::string_view model) override { return model == "crate"; }
        // The int is only a token that makes the pointer non-null. The bounds function below
        // ignores the pointer, so every body has the same box.
        std::shared_ptr<const void> cod4_trace_body(host::GameHost&, std::span<const TraceBodyPart> parts) override {
            return parts.empty() ? nullptr : std::make_shared<int>(1);
        }
        world::ModelBounds cod4_trace_body_bounds(const void*) override { return {{-4, -4, 0}, {4, 4, 30}}; }
    } bodies;
};

// A missile record that counts replaces the entity's own box with a cube around the record's
// origin. The entity sits at (10, 20, 30) and the missile far away at (100, -50, 0.25), so the
// result shows which source was used.
TEST(EntityDamageBoundsCod4, LiveMissilesArePaddedCubes) {
    struct Case {
        const char* name;
        bool in_flight;
        bool removed;
        std::int32_t state;
        std::optional<float> reach;
    };
    // The last column is half the cube's side. An empty one marks a record that no longer counts,
    // either through its removed flag or through a non-zero state, even while it is in flight.
    for (const Case& c : std::vector<Case>{{"resting", false, false, 0, 2.5f},
                                           {"in flight", true, false, 0, 2.0f},
                                           {"removed", false, true, 0, std::nullopt},
                                           {"exploded", true, false, 1, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        BoundsFixture f;
        // The entity itself has a box of its own, which only a missile that
        // no longer counts falls back to.
        const entity::EntityHandle h = f.model_entity({10, 20, 30}, {-8, -8, -8}, {8, 8, 8});
        MissileRecordCod4 m;
        m.entity = h;
        m.origin = {100.0f, -50.0f, 0.25f};
        m.in_flight = c.in_flight;
        m.removed = c.removed;
        m.state = c.state;
        f.state().missiles.push_back(m);
        const std::optional<DamageBoundsCod4> b = f.bounds(h);
        ASSERT_TRUE(b);
        if (!c.reach) {
            // The fallback is the entity's box grown by 1 on every side: in x, 10 - 8 - 1 = 1 and
            // 10 + 8 + 1 = 19.
            EXPECT_EQ(*b, (DamageBoundsCod4{{10, 20, 30}, {1, 11, 21}, {19, 29, 39}}));
            continue;
        }
        const float r = *c.reach;
        EXPECT_EQ(b->origin, m.origin);
        // Resting, x runs from 97.5 to 102.5; in flight, from 98 to 102.
        EXPECT_EQ(b->mins, (math::Vec3{100.0f - r, -50.0f - r, 0.25f - r}));
        EXPECT_EQ(b->maxs, (math::Vec3{100.0f + r, -50.0f + r, 0.25f + r}));
    }
}

TEST(EntityDamageBoundsCod4, MissilePaddingRoundsAtEachStep) {
    BoundsFixture f;
    const entity::EntityHandle h = f.spawn();
    MissileRecordCod4 m;
    m.entity = h;
    // 2^24 + 2: less 1.5 is a tie that rounds to 2^24, less 1 more is
    // 2^24 - 1; 2.5 taken at once would tie and round to 2^24.
    m.origin = {16777218.0f, 0.0f, 0.0f};
    f.state().missiles.push_back(m);
    const std::optional<DamageBoundsCod4> b = f.bounds(h);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->mins[0], 16777215.0f);
    // Singles are 2 apart here: adding 1.5 gives 16777219.5, which rounds to 16777220, and 1 more
    // is a tie that goes back to the even 16777220. Adding 2.5 at once would land on the same
    // value, so only the lower side tells the two orders apart.
    EXPECT_EQ(b->maxs[0], 16777220.0f);
}

// The trace body's box is moved to the origin without the extra unit that the entity box gets: x
// is 1 - 4 = -3 to 1 + 4 = 5, and z is 3 + 0 = 3 to 3 + 30 = 33. The entity's own ±8 box must not
// show.
TEST(EntityDamageBoundsCod4, TraceBodyBoxComesBeforeTheEntityBox) {
    BoundsFixture f;
    const entity::EntityHandle h = f.model_entity({1, 2, 3}, {-8, -8, -8}, {8, 8, 8});
    f.host->set_field_unchecked(f.ctx, h.number, h.generation, f.atom("model"), f.str("crate"));
    EXPECT_EQ(f.bounds(h), (DamageBoundsCod4{{1, 2, 3}, {-3, -2, 3}, {5, 6, 33}}));
}

TEST(EntityDamageBoundsCod4, PlainEntitiesNeedTheModelShape) {
    BoundsFixture f;
    // No model field is set, so no trace body applies and the padded entity box is used: z is 100
    // + 0 - 1 = 99 to 100 + 72 + 1 = 173.
    const entity::EntityHandle plain = f.model_entity({0, 0, 100}, {-16, -16, 0}, {16, 16, 72});
    EXPECT_EQ(f.bounds(plain), (DamageBoundsCod4{{0, 0, 100}, {-17, -17, 99}, {17, 17, 173}}));

    const entity::EntityHandle boxed = f.model_entity({0, 0, 0}, {-1, -1, -1}, {1, 1, 1});
    f.table().get(boxed.number, boxed.generation)->shape = entity::EntityShape::Box;
    EXPECT_EQ(f.bounds(boxed), std::nullopt);

    const entity::EntityHandle deleted = f.model_entity({0, 0, 0}, {-1, -1, -1}, {1, 1, 1});
    // The flag is set on the record by hand, so number and generation still match and the flag
    // alone has to rule the entity out.
    f.table().get(deleted.number, deleted.generation)->deleted = 1;
    EXPECT_EQ(f.bounds(deleted), std::nullopt);

    f.add_client(4, "Carol", "axis");
    const entity::EntityHandle client = *f.table().entity_handle_at(4);
    // Giving the client the model shape proves that it is refused for being a client and not for
    // its shape.
    f.table().get(client.number, client.generation)->shape = entity::EntityShape::Model;
    EXPECT_EQ(f.bounds(client), std::nullopt);

    // A generation that is one too high must not match the live entity. The numbers after it were
    // never spawned here, and they give an empty result, not an error.
    EXPECT_EQ(f.bounds({plain.number, plain.generation + 1}), std::nullopt);
    EXPECT_EQ(f.bounds({900, 0}), std::nullopt);
    EXPECT_EQ(f.bounds({1024, 0}), std::nullopt);
    EXPECT_EQ(f.bounds({5000, 0}), std::nullopt);
}

// The host state lookup throws on a host of the other game instead of returning nothing. FAIL is
// reached only when the call returns, and the message is compared whole, so rewording it breaks
// this test.
TEST(EntityDamageBoundsCod4, OnlyCod4HostsHaveThem) {
    host::testing::HostFixture f(RULES_COD2);
    try {
        (void)entity_damage_bounds_cod4(*f.host, f.ctx, 1, 0);
        FAIL();
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "CoD4 host state on a non-CoD4 host");
    }
}

// Point 0 is halfway between origin and eye, here z = 30. The other four sit to either side of the
// player: plus side at eye height, plus side at origin height, then the same pair on the minus
// side. Callers and tests rely on that order.
TEST(FlashbangSamplePointsCod4, SideOffsetAcrossTheLineToTheBang) {
    const math::Vec3 origin{0.0f, 0.0f, 0.0f};
    const math::Vec3 eye{0.0f, 0.0f, 60.0f};
    const auto points = flashbang_sample_points_cod4(origin, eye, {100.0f, 0.0f, 30.0f});
    EXPECT_EQ(points[0], (math::Vec3{0.0f, 0.0f, 30.0f}));
    // P = (-15 n d.y, 15 n d.x) with n = 1 / |d| in single precision.
    const float side = 15.0f * (1.0f / 100.0f) * 100.0f;
    EXPECT_EQ(points[1], (math::Vec3{0.0f, side, 60.0f}));
    EXPECT_EQ(points[2], (math::Vec3{0.0f, side, 0.0f}));
    EXPECT_EQ(points[3], (math::Vec3{0.0f, -side, 60.0f}));
    EXPECT_EQ(points[4], (math::Vec3{0.0f, -side, 0.0f}));
}

// With the bang on the player's vertical line the horizontal distance is 0. The offset must then
// be zero and not the result of a division by zero, so both sides collapse onto the same two
// points.
TEST(FlashbangSamplePointsCod4, StraightAboveGivesNoSideOffset) {
    const math::Vec3 origin{5.0f, 6.0f, 0.0f};
    const math::Vec3 eye{5.0f, 6.0f, 40.0f};
    const auto points = flashbang_sample_points_cod4(origin, eye, {5.0f, 6.0f, 500.0f});
    EXPECT_EQ(points[1], (math::Vec3{5.0f, 6.0f, 40.0f}));
    EXPECT_EQ(points[2], (math::Vec3{5.0f, 6.0f, 0.0f}));
    EXPECT_EQ(points[3], points[1]);
    EXPECT_EQ(points[4], points[2]);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only that the call returns is checked, not what it gives. 1e30 is finite, but its square
    // overflows a single to infinity.
    for (float bad : {nan, std::numeric_limits<float>::infinity(), 1e30f}) {
        (void)flashbang_sample_points_cod4(origin, eye, {bad, bad, bad});
    }
}

TEST(FlashbangRadiusStepCod4, HandsTheFivePointsToTheRadiusDamage) {
    FlashbangStepCod4 step;
    step.player.origin = {0.0f, 0.0f, 0.0f};
    step.player.viewHeightCurrent = 60.0f;
    step.player.viewHeightTarget = 60;
    step.position = {0.0f, 0.0f, 400.0f};
    std::vector<math::Vec3> seen;
    const float value = flashbang_radius_step_cod4(step, [&](std::span<const math::Vec3> points) {
        // The points are copied out, so the checks below do not depend on how long the span's
        // storage lives after the callback returns.
        seen.assign(points.begin(), points.end());
        return 0.6f;
    });
    // The step hands back what the radius damage callback returned, unchanged.
    EXPECT_EQ(value, 0.6f);
    ASSERT_EQ(seen.size(), 5u);
    const math::Vec3 eye = player_eye_point_cod4(step.player, 0);
    // The origin is at z = 0, so the midpoint's height is half the eye's.
    EXPECT_EQ(seen[0][2], eye[2] * 0.5f);
}

struct BulletFixture : commands::testing::CommandFixture {
    BulletFixture() : CommandFixture(RULES_COD4) {}
};

// The baseline hit that does produce an event; the cases below each spoil one field of it. The
// surface type is read from bit 20 upwards, so 7 << 20 comes out as surfType 7.
BulletTraceCod4 wall_hit() {
    BulletTraceCod4 t;
    t.fraction = 0.5f;
    t.surface_flags = 7u << 20;
    t.point = {10.0f, 20.0f, 30.0f};
    return t;
}

// A weapon's position is its number in the event: "m16_mp" is 2, and a name that is not listed
// gives 0.
const std::vector<std::string> WEAPONS{"none", "ak47_mp", "m16_mp"};

TEST(ClientSideBulletEvent, CvarDecidesWhetherTheServerSendsImpacts) {
    // A non-zero number turns the server's event off. Parsing is lenient: "  2x" skips the spaces
    // and stops after the 2, while "abc" reads as 0 and still sends, as does an absent cvar.
    for (const auto& [value, want] : std::vector<std::pair<std::optional<std::string>, std::size_t>>{
             {std::nullopt, 1}, {"0", 1}, {"1", 0}, {"  2x", 0}, {"abc", 1}}) {
        SCOPED_TRACE(value.value_or("(absent)"));
        BulletFixture f;
        if (value) f.cvar("sv_clientSideBullets", *value);
        client_side_bullet_event(*f.host, f.ctx, 5, "m16_mp", wall_hit(), {0.0f, 0.0f, 1.0f}, 4, WEAPONS);
        ASSERT_EQ(f.host->temp_events.entities.size(), want);
        if (want == 0) continue;
        const temp_entity::TempEntityEvent& e = f.host->temp_events.entities[0].event;
        EXPECT_EQ(e.event, 41);
        EXPECT_EQ(e.eventParm, static_cast<std::int32_t>(combat::dir_to_byte({0.0f, 0.0f, 1.0f})));
        EXPECT_EQ(e.surfType, 7);
        EXPECT_EQ(e.otherEntityNum, 5);
        EXPECT_EQ(e.weapon, 2);
        EXPECT_EQ(e.scale, 4);
        EXPECT_EQ(e.origin, (std::array<float, 3>{10.0f, 20.0f, 30.0f}));
        // The shooter, 5, travels in otherEntityNum; the attacker and client fields stay 0.
        EXPECT_EQ(e.attackerEntityNum, 0);
        EXPECT_EQ(e.clientNum, 0);
    }
}

// Any one of these is enough to suppress the event: a fraction of 1, surface flag 0x4, an entity
// number, or an entity tag. The unknown weapon does not suppress it, as the wall case shows.
TEST(ClientSideBulletEvent, IneligibleHitsAndUnknownWeapons) {
    struct Case {
        const char* what;
        BulletTraceCod4 trace;
        std::size_t want;
    };
    BulletTraceCod4 through = wall_hit();
    through.fraction = 1.0f;
    BulletTraceCod4 no_mark = wall_hit();
    no_mark.surface_flags |= 0x4;
    BulletTraceCod4 entity = wall_hit();
    entity.entity_number = 3;
    BulletTraceCod4 tagged = wall_hit();
    tagged.entity_tag = 1;
    const Case cases[] = {{"through", through, 0}, {"no mark", no_mark, 0}, {"entity", entity, 0},
                          {"tagged", tagged, 0},   {"wall", wall_hit(), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BulletFixture f;
        client_side_bullet_event(*f.host, f.ctx, 1, "raygun", c.trace, {1.0f, 0.0f, 0.0f}, 0, WEAPONS);
        ASSERT_EQ(f.host->temp_events.entities.size(), c.want);
        if (c.want) {
            EXPECT_EQ(f.host->temp_events.entities[0].event.weapon, 0);
        }
    }
}

// The hip and ADS ranges and percents all differ, so picking the wrong one changes the expected
// kick.
GunKickParamsCod4 kick_record() {
    GunKickParamsCod4 w;
    w.adsGunKickPitchMin = 1.0f;
    w.adsGunKickPitchMax = 2.0f;
    w.adsGunKickYawMin = -1.0f;
    w.adsGunKickYawMax = 1.0f;
    w.hipGunKickPitchMin = 5.0f;
    w.hipGunKickPitchMax = 9.0f;
    w.hipGunKickYawMin = -3.0f;
    w.hipGunKickYawMax = 3.0f;
    w.adsGunKickReducedKickPercent = 40.0f;
    w.hipGunKickReducedKickPercent = 70.0f;
    return w;
}

TEST(AddGunKickCod4, TwoDiscardedDrawsThenPitchAndYaw) {
    struct Case {
        float ads;
        std::int32_t reduced;
        float pmin, pmax, ymin, ymax, b;
    };
    // An ADS fraction of 0 uses the hip ranges and anything above it the ADS ranges, while the
    // percent switches to ADS only at exactly 1. A reduced count above 0 applies the percent; with
    // 0 the factor is 1.
    const Case cases[] = {
        {0.0f, 0, 5.0f, 9.0f, -3.0f, 3.0f, 1.0f},
        {0.5f, 0, 1.0f, 2.0f, -1.0f, 1.0f, 1.0f},
        {0.5f, 2, 1.0f, 2.0f, -1.0f, 1.0f, 70.0f * 0.01f},  // ADS ranges, hip percent below 1
        {1.0f, 2, 1.0f, 2.0f, -1.0f, 1.0f, 40.0f * 0.01f},  // exactly 1: the ADS percent
        {0.0f, 1, 5.0f, 9.0f, -3.0f, 3.0f, 70.0f * 0.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ads << " " << c.reduced);
        math::LaggedState rng = math::seed_crt_random(21);
        // The copy runs the same sequence in step: two draws are thrown away, the third gives
        // pitch and the fourth yaw.
        math::LaggedState copy = rng;
        (void)math::random_next_lagged(copy);
        (void)math::random_next_lagged(copy);
        const double r3 = math::random_next_lagged(copy);
        const double r4 = math::random_next_lagged(copy);
        // A non-zero start shows that the kick is added to what is there and does not replace it.
        GunKickCod4 kick{0.5f, -0.25f};
        add_gun_kick_cod4(kick, c.ads, c.reduced, kick_record(), rng);
        // Only the range width is taken in single; scaling by the draw is in double. For the range
        // 5 to 9 a draw of 2^30 gives 5 + 4 * 0.5 = 7.
        const float pitch =
            static_cast<float>(double{c.pmin} + double{static_cast<float>(c.pmax - c.pmin)} * r3 * 0x1p-31);
        EXPECT_EQ(kick.pitch, 0.5f + pitch * c.b);
        // Unlike pitch, yaw stays in double through the factor and the sum with the old value, and
        // is rounded once at the end. Rounding earlier could change the last bit.
        EXPECT_EQ(kick.yaw, static_cast<float>(-0.25 + double{c.b} * (double{c.ymin} +
                                                                      double{static_cast<float>(c.ymax - c.ymin)} *
                                                                          r4 * 0x1p-31)));
        // Equal counts mean exactly four draws were taken, so later users of the generator see the
        // expected sequence.
        EXPECT_EQ(rng.count, copy.count);
    }
}

TEST(PlayingClientOrigin, OnlyAPlayingClientHasOne) {
    BulletFixture f;
    f.add_client(2, "Alice", "axis", "playing");
    f.add_client(3, "Bob", "allies", "spectator");
    const entity::EntityHandle a = *f.table().entity_handle_at(2);
    f.host->set_field_unchecked(f.ctx, a.number, a.generation, f.atom("origin"), gsc::Value::vector({1.0f, 2.0f, 3.0f}));
    const entity::EntityHandle plain = f.spawn();
    const gsc::Atom state = f.atom("sessionstate");
    const gsc::Atom origin = f.atom("origin");
    // Slot 2 is playing and has an origin. The spectator in 3, the plain entity, the empty slot 9
    // and the number 5000 all give nothing.
    EXPECT_EQ(playing_client_origin(*f.host, f.ctx, state, origin, 2), (math::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(playing_client_origin(*f.host, f.ctx, state, origin, 3), std::nullopt);
    EXPECT_EQ(playing_client_origin(*f.host, f.ctx, state, origin, plain.number), std::nullopt);
    EXPECT_EQ(playing_client_origin(*f.host, f.ctx, state, origin, 9), std::nullopt);
    EXPECT_EQ(playing_client_origin(*f.host, f.ctx, state, origin, 5000), std::nullopt);
}

}  // namespace
}  // namespace brov::game::cod4
