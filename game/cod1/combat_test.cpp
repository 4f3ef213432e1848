#include "game/cod1/combat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/cod1/combat_testing.h"
#include "game/combat/dir_to_byte.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::game::cod1 {
namespace {

// A client standing with a box rig around x in [x0, x0 + 10], one part
// filling it.
CombatClient body_at(std::int32_t key, float x0) {
    // The key doubles as the entity number, so a test can check either with the same value. The
    // box spans y -10 to 10 and z 0 to 70, so a shot along +x at y 0 and height 50 enters it
    // exactly at x0.
    CombatClient c;
    c.key = key;
    c.entity_num = static_cast<std::uint32_t>(key);
    c.eye = {x0 + 5.0f, 0.0f, 60.0f};
    c.hit_rig_box =
        std::array<math::Vec3, 2>{math::Vec3{x0, -10.0f, 0.0f}, math::Vec3{x0 + 10.0f, 10.0f, 70.0f}};
    return c;
}

// The rig box encloses the usual muzzle point (0, 0, 50). A trace that forgot to skip the shooter
// would therefore enter this box at fraction 0 and hit nothing else.
CombatClient shooter_at_origin() {
    CombatClient c;
    c.key = 0;
    c.entity_num = 0;
    c.eye = {0.0f, 0.0f, 50.0f};
    c.hit_rig_box = std::array<math::Vec3, 2>{math::Vec3{-5.0f, -5.0f, 0.0f}, math::Vec3{5.0f, 5.0f, 70.0f}};
    return c;
}

// The part fills the client's whole rig box, so the narrow phase finds it at the point where the
// broad phase enters the box. A client left without a part is still a broad-phase candidate and
// ends up as a box hit.
void add_part(StandInTraces& traces, const CombatClient& c, combat::HitLocation location) {
    traces.parts[c.key].push_back({(*c.hit_rig_box)[0], (*c.hit_rig_box)[1], location});
}

// With 1.0 for each location the expected damage depends only on the base damage, falloff and
// halving. Tests that care about a location overwrite that one entry.
combat::LocationDamageTable unit_table() {
    combat::LocationDamageTable t{};
    t.fill(1.0f);
    return t;
}

// Picks out the effects of one type in their original order. An index into the result counts only
// that type, so tests that check how different types are interleaved read the effect list itself.
template <typename T>
std::vector<T> effects_of(const std::vector<CombatEffect>& effects) {
    std::vector<T> out;
    for (const CombatEffect& e : effects) {
        if (const T* v = std::get_if<T>(&e)) out.push_back(*v);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Tables and damage.

TEST(CombatAim, BulletAimUsesTheSpreadOfTheStateAndTwoDraws) {
    // Hip fire here has a spread of 2 + 0.5 * (6 - 2) = 4 degrees, the value handed to the
    // expected end point below.
    ShooterAim s;
    s.eye = {0, 0, 60};
    s.spread_fraction = 0.5f;
    s.hip_spread_max = 6.0f;
    s.hip_spread_min = 2.0f;
    s.aimed_spread = 0.0f;
    s.single_precision = true;
    math::GameRandom source = math::GameRandom::lagged(7);
    // Copied before the call, so it yields the same two disc draws the aim consumed. The order
    // matters: a copy taken afterwards would give a different offset.
    math::GameRandom copy = source;
    const BulletAim aim = bullet_aim_cod1(s, {0, 90, 0}, false, 8192.0f, source);
    const auto [ox, oy] = math::random_disc_offset(copy);
    const combat::AimAxes axes = combat::aim_axes(0, 90);
    const math::Vec3 want = combat::spread_end_point(axes, s.eye, 4.0f, 8192.0f, ox, oy, true);
    EXPECT_EQ(aim.start, s.eye);
    EXPECT_EQ(aim.forward, axes.forward);
    EXPECT_EQ(aim.end, want);
    // Both sources must now be at the same position, which holds only if the aim drew as much as
    // one disc offset does.
    EXPECT_EQ(source.next_int(), copy.next_int());
    // Aiming takes the aimed spread as the minimum: here 0 + 0.5 * 6.
    math::GameRandom again = math::GameRandom::lagged(7);
    // The same seed produces the same disc offset, so ox and oy from the first half still apply
    // and only the spread differs.
    const BulletAim aimed = bullet_aim_cod1(s, {0, 90, 0}, true, 8192.0f, again);
    EXPECT_EQ(aimed.end, combat::spread_end_point(axes, s.eye, 3.0f, 8192.0f, ox, oy, true));
}

// ---------------------------------------------------------------------------
// The body trace.

TEST(CombatBodyTrace, SlabTest) {
    const math::Vec3 mins{0, 0, 0};
    const math::Vec3 maxs{10, 10, 10};
    struct Case {
        math::Vec3 start, end;
        std::optional<float> want;
    };
    // The first case enters the box after 10 of its 20 units, hence 0.5. In the two nearly
    // parallel cases the y step is subject to float rounding: 10.5 + 5e-7 lands about 9.5e-7 above
    // 10.5, still under the 1e-6 limit, so a larger start value could push such a case over it.
    const Case cases[] = {
        {{-10, 5, 5}, {10, 5, 5}, 0.5f},
        {{5, 5, 5}, {50, 5, 5}, 0.0f},                            // starts inside
        {{-10, 5, 5}, {-5, 5, 5}, std::nullopt},                  // stops short
        {{20, 5, 5}, {30, 5, 5}, std::nullopt},                   // behind
        {{-10, 11, 5}, {20, 11, 5}, std::nullopt},                // parallel outside the y slab
        {{-10, 5, 5}, {20, 5 + 5e-7f, 5}, 1.0f / 3.0f},           // nearly parallel counts as parallel inside
        {{-10, 10.5f, 5}, {20, 10.5f + 5e-7f, 5}, std::nullopt},  // and outside
        {{5, 5, 20}, {5, 5, 20}, std::nullopt},                   // a point outside
        {{5, 5, 5}, {5, 5, 5}, 0.0f},                             // a point inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.start[0] << "," << c.start[1] << " to " << c.end[0] << "," << c.end[1]);
        const auto got = segment_box_entry(c.start, c.end, mins, maxs);
        // Presence is compared first and a mismatch ends the test, so the dereferences below
        // happen only when both sides hold a value.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.want, 1e-6f);
        }
    }
}

TEST(CombatBodyTrace, NearestFaceOrderAndTies) {
    const math::Vec3 mins{0, 0, 0};
    const math::Vec3 maxs{10, 10, 10};
    struct Case {
        math::Vec3 p, want;
    };
    // The first six points lie on one face each, at distance 0 from it. The last three lie on an
    // edge or corner, where several faces are at distance 0 and only the order of trying decides.
    const Case cases[] =
        {
            {{0, 5, 5}, {-1, 0, 0}},  {{10, 5, 5}, {1, 0, 0}}, {{5, 0, 5}, {0, -1, 0}},
            {{5, 10, 5}, {0, 1, 0}},  {{5, 5, 0}, {0, 0, -1}}, {{5, 5, 10}, {0, 0, 1}},
            {{0, 0, 0}, {-1, 0, 0}},   // -x, -y and -z tie: the first tried stays
            {{10, 0, 5}, {1, 0, 0}},   // +x and -y tie
            {{5, 10, 10}, {0, 1, 0}},  // +y and +z tie
        };
    for (const Case& c : cases) EXPECT_EQ(nearest_box_face_normal(c.p, mins, maxs), c.want);
}

TEST(CombatBodyTrace, BoxWithoutAPartHitGivesTheFaceNormal) {
    // No part is registered for client 1, so the narrow phase finds nothing and the trace has to
    // fall back on the box entered in the broad phase.
    StandInTraces traces;
    const std::vector<CombatClient> clients{shooter_at_origin(), body_at(1, 100.0f)};
    const BodyTraceHit hit = trace_hit_bodies({0, 0, 50}, {1000, 0, 50}, 0, {0, std::nullopt}, {}, clients,
                                              combat::RIFLE_LOCATION_PRIORITY, {}, traces);
    EXPECT_EQ(hit.kind, BodyHitKind::Box);
    EXPECT_EQ(hit.client_key, 1);
    // The near face is at 100 of 1000 units, so the fraction is 0.1 and the nearest face is -x.
    EXPECT_NEAR(hit.fraction, 0.1f, 1e-6f);
    EXPECT_EQ(hit.normal, (math::Vec3{-1, 0, 0}));
    // The box hit is a fallback: the narrow phase must have been asked once before it is accepted.
    EXPECT_EQ(traces.narrow_calls, 1);
}

TEST(CombatBodyTrace, SkipsFreeShooterIgnoredAndRiglessClients) {
    StandInTraces traces;
    // Each client on the line is ruled out for a different reason: client 0 is the shooter, client
    // 1 is not in play, client 2 has no rig box and client 3 is named in the ignore record.
    CombatClient free_slot = body_at(1, 100.0f);
    free_slot.in_play = false;
    CombatClient rigless = body_at(2, 120.0f);
    rigless.hit_rig_box.reset();
    const CombatClient ignored = body_at(3, 140.0f);
    const std::vector<CombatClient> clients{shooter_at_origin(), free_slot, rigless, ignored};
    for (const CombatClient& c : clients) add_part(traces, c, combat::HitLocation::TorsoUpper);
    const BodyTraceHit hit = trace_hit_bodies({0, 0, 50}, {1000, 0, 50}, 0, {3, std::nullopt}, {}, clients,
                                              combat::RIFLE_LOCATION_PRIORITY, {}, traces);
    EXPECT_EQ(hit.kind, BodyHitKind::Nothing);
    // With no hit the fraction stays at 1 and the point is the end of the segment, so a caller can
    // draw a trace line without a special case.
    EXPECT_EQ(hit.point, (math::Vec3{1000, 0, 50}));
    EXPECT_EQ(traces.narrow_calls, 0);  // the broad phase left nothing
}

TEST(CombatBodyTrace, AnEntityInFrontHidesTheBodyBehind) {
    StandInTraces traces;
    const std::vector<CombatClient> clients{shooter_at_origin(), body_at(1, 200.0f)};
    add_part(traces, clients[1], combat::HitLocation::Head);
    // The crate spans x 100 to 120, in front of the body at 200. A body part outranks an entity
    // when the result is chosen, so the crate can win only if its nearer hit rules out the body
    // behind it.
    const std::vector<EntityCandidate> crates{{77, true, {100, -20, 0}, {120, 20, 100}}};
    traces.entity_surface[77] = 3u << 20;
    const BodyTraceHit hit = trace_hit_bodies({0, 0, 50}, {1000, 0, 50}, 0, {0, std::nullopt}, crates,
                                              clients, combat::RIFLE_LOCATION_PRIORITY, {}, traces);
    EXPECT_EQ(hit.kind, BodyHitKind::Entity);
    // Pins the mask that the body trace hands to trace_against_entity; a change there would alter
    // which entities stop a bullet.
    EXPECT_EQ(traces.last_mask, 0x2802031u);
    EXPECT_EQ(hit.entity_num, 77u);
    EXPECT_TRUE(hit.takes_damage);
    // The surface word comes back unshifted in the hit. The surface type is taken from bit 20
    // upward only when an effect is built.
    EXPECT_EQ(hit.surface_flags, 3u << 20);
    EXPECT_NEAR(hit.point[0], 100.0f, 1e-3f);
    // Ignoring the crate's entity number lets the trace reach the body.
    const BodyTraceHit through = trace_hit_bodies({0, 0, 50}, {1000, 0, 50}, 0, {std::nullopt, 77u}, crates,
                                                  clients, combat::RIFLE_LOCATION_PRIORITY, {}, traces);
    EXPECT_EQ(through.kind, BodyHitKind::BodyPart);
    EXPECT_EQ(through.location, combat::HitLocation::Head);
    EXPECT_EQ(through.part_name, "head");
}

TEST(CombatBodyTrace, SinglePrecisionHitPointInModeTwo) {
    StandInTraces traces;
    const std::vector<CombatClient> clients{shooter_at_origin(), body_at(1, 100.0f)};
    add_part(traces, clients[1], combat::HitLocation::TorsoUpper);
    // Most of these components have no exact binary form, which gives the float and the double
    // computation a chance to round differently.
    const math::Vec3 start{0.1f, 0.3f, 50.7f};
    const math::Vec3 end{1000.3f, 0.7f, 50.1f};
    BodyTraceOptions single;
    single.single_precision = true;
    const BodyTraceHit a =
        trace_hit_bodies(start, end, 0, {}, {}, clients, combat::RIFLE_LOCATION_PRIORITY, single, traces);
    const BodyTraceHit b =
        trace_hit_bodies(start, end, 0, {}, {}, clients, combat::RIFLE_LOCATION_PRIORITY, {}, traces);
    ASSERT_EQ(a.kind, BodyHitKind::BodyPart);
    // The comparison is exact, so the expected values must follow the same steps as the trace.
    // Single precision does all the arithmetic in float; otherwise each operand is widened first
    // and the result is rounded to float once, at the end.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.point[i], start[i] + a.fraction * (end[i] - start[i]));
        EXPECT_EQ(b.point[i],
                  static_cast<float>(static_cast<double>(start[i]) +
                                     static_cast<double>(b.fraction) *
                                         (static_cast<double>(end[i]) - static_cast<double>(start[i]))));
    }
}

// ---------------------------------------------------------------------------
// Bullets.

ShotParams rifle_shot(std::int32_t damage) {
    // Falloff and the tracer stay off, so the shot keeps its full damage at any range and needs no
    // random source. The weapon number 12 reappears in the tracer and impact events.
    ShotParams p;
    p.rifle = true;
    p.damage = damage;
    p.weapon_name = "kar98k_mp";
    p.weapon_number = 12;
    return p;
}

TEST(CombatBullet, RiflePassesThroughTwoBodiesWithHalfTheDamage) {
    StandInTraces traces;
    const std::vector<CombatClient> clients{shooter_at_origin(), body_at(1, 150.0f), body_at(2, 200.0f)};
    add_part(traces, clients[1], combat::HitLocation::TorsoUpper);
    add_part(traces, clients[2], combat::HitLocation::LeftFoot);
    combat::LocationDamageTable locations = unit_table();
    locations[static_cast<std::size_t>(combat::HitLocation::LeftFoot)] = 0.5f;
    ShotParams shot = rifle_shot(40);
    // Damage is full up to 100 units and sinks to 50 percent at 500. Distance is measured per
    // segment, which is why the second body, 50 units past the first, suffers no falloff of its
    // own.
    shot.range_falloff = true;
    shot.min_range = 100;
    shot.max_range = 500;
    shot.min_damage_percent = 50;
    const ShotResult r = fire_bullet_cod1(0, {0, std::nullopt}, {0, 0, 50}, {1000, 0, 50}, shot, locations,
                                          clients, {}, nullptr, {}, traces);
    const auto damage = effects_of<ClientDamageEffect>(r.effects);
    ASSERT_EQ(damage.size(), 2u);
    // 150 units: (50 * (1 - 50/400) + 50)% of 40 = 37.5 -> 37.
    EXPECT_EQ(damage[0].target, 1);
    EXPECT_EQ(damage[0].damage, 37);
    EXPECT_EQ(damage[0].attacker, 0);
    EXPECT_EQ(damage[0].location, "torso_upper");
    EXPECT_EQ(damage[0].means_of_death, "MOD_RIFLE_BULLET");
    EXPECT_EQ(damage[0].weapon, "kar98k_mp");
    // Half of 37 is 18, full at 50 units, then the foot's 0.5.
    EXPECT_EQ(damage[1].target, 2);
    EXPECT_EQ(damage[1].damage, 9);
    // An attacker in a damage effect is therefore not necessarily the client who fired: after a
    // pass-through it is the client the bullet has just left.
    EXPECT_EQ(damage[1].attacker, 1);  // the owner key is the first client's
    EXPECT_EQ(r.hit_clients, (std::vector<std::int32_t>{1, 2}));
    const auto lines = effects_of<TraceLineEffect>(r.effects);
    ASSERT_EQ(lines.size(), 3u);
    // A trace line carries the damage its segment starts with: 40, then 37 / 2 = 18, then 18 / 2 =
    // 9. The foot's 0.5 lowers only the damage to client 2; if it carried over, the last line
    // would show 4.
    EXPECT_EQ(lines[0].damage, 40);
    EXPECT_EQ(lines[1].damage, 18);
    // The next segment begins where the last one hit, on the face of that body's box. A start
    // there counts as inside, so the body just hit must be skipped or it would be hit again at
    // fraction 0.
    EXPECT_EQ(lines[1].start, damage[0].point);
    EXPECT_EQ(lines[2].damage, 9);
    EXPECT_EQ(lines[2].end, (math::Vec3{1000, 0, 50}));
    // A segment's trace line goes in before the damage it causes, and the game frame applies
    // effects in list order.
    EXPECT_TRUE(std::holds_alternative<TraceLineEffect>(r.effects.front()));
}

TEST(CombatBullet, PistolStopsAtTheFirstBody) {
    StandInTraces traces;
    const std::vector<CombatClient> clients{shooter_at_origin(), body_at(1, 150.0f), body_at(2, 200.0f)};
    add_part(traces, clients[1], combat::HitLocation::Head);
    add_part(traces, clients[2], combat::HitLocation::Head);
    ShotParams shot = rifle_shot(30);
    // The rifle flag alone decides the pass-through and the means of death; the weapon name is
    // still the rifle's and has no say in either.
    shot.rifle = false;
    const ShotResult r = fire_bullet_cod1(0, {0, std::nullopt}, {0, 0, 50}, {1000, 0, 50}, shot, unit_table(),
                                          clients, {}, nullptr, {}, traces);
    EXPECT_EQ(r.hit_clients, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(effects_of<TraceLineEffect>(r.effects).size(), 1u);
    EXPECT_EQ(effects_of<ClientDamageEffect>(r.effects).at(0).means_of_death, "MOD_PISTOL_BULLET");
}

TEST(CombatBullet, EntityImpactEventsAndDamageFlags) {
    for (bool rifle : {false, true}) {
        SCOPED_TRACE(rifle);
        StandInTraces traces;
        // The type 9 is placed at bit 20 of the surface word, and the event must report it shifted
        // down as plain 9.
        traces.entity_surface[77] = 9u << 20;
        const std::vector<EntityCandidate> crates{{77, true, {100, -20, 0}, {120, 20, 100}}};
        ShotParams shot = rifle_shot(25);
        shot.rifle = rifle;
        // The client list is empty, so not even the shooter is in it. Unlike the bash, a bullet
        // does not need its owner's record.
        const ShotResult r = fire_bullet_cod1(0, {0, std::nullopt}, {0, 0, 50}, {1000, 0, 50}, shot,
                                              unit_table(), {}, crates, nullptr, {}, traces);
        const auto events = effects_of<EventEffect>(r.effects);
        ASSERT_EQ(events.size(), 1u);
        // The rifle flag selects the impact event as well as the damage flags checked below.
        EXPECT_EQ(events[0].event, rifle ? 174 : 173);
        EXPECT_EQ(events[0].surface_type, 9u);
        EXPECT_EQ(events[0].entity_num, 77u);
        EXPECT_EQ(events[0].parameter, 143);  // the direction byte of (-1, 0, 0)
        // The reflected direction is filled in only with the tracer switch on, and it is off here.
        EXPECT_FALSE(events[0].reflected_dir.has_value());
        const auto damage = effects_of<EntityDamageEffect>(r.effects);
        ASSERT_EQ(damage.size(), 1u);
        EXPECT_EQ(damage[0].damage_flags, rifle ? 32 : 0);
        EXPECT_EQ(damage[0].damage, 25);
        EXPECT_EQ(damage[0].target, 77u);
        // The bullet stops in the crate.
        EXPECT_EQ(effects_of<TraceLineEffect>(r.effects).size(), 1u);
    }
}

TEST(CombatBullet, NeverMoreThanThirteenSegments) {
    StandInTraces traces;
    // Twenty bodies stand at x 120, 140 and so on up to 500, more than the segment limit, so the
    // bullet does not run out of targets first.
    std::vector<CombatClient> clients{shooter_at_origin()};
    for (int i = 1; i <= 20; ++i) {
        clients.push_back(body_at(i, 100.0f + 20.0f * static_cast<float>(i)));
        add_part(traces, clients.back(), combat::HitLocation::TorsoLower);
    }
    // The huge damage keeps halving from ending the bullet early: 1 << 20 halved twelve times is
    // still 256 in the thirteenth segment.
    const ShotResult r =
        fire_bullet_cod1(0, {0, std::nullopt}, {0, 0, 50}, {2000, 0, 50}, rifle_shot(1 << 20), unit_table(),
                         clients, {}, nullptr, {}, traces);
    EXPECT_EQ(effects_of<TraceLineEffect>(r.effects).size(), 13u);
    EXPECT_EQ(r.hit_clients.size(), 13u);
    // Keys grow with distance, so client 13 being last also shows that bodies are hit nearest
    // first with none left out.
    EXPECT_EQ(r.hit_clients.back(), 13);
}

TEST(CombatBullet, TracerDecisionDrawsOnceOnlyWithTheSwitchOn) {
    struct Case {
        bool tracer;
        float chance;
        std::size_t tracers;
        int draws;
    };
    // A chance of 0 yields no tracer but still costs a draw, while the switch being off costs
    // none. This matters because the source is passed in from outside, and one extra draw shifts
    // whatever is drawn from it later.
    const Case cases[] = {{true, 1.0f, 1, 1}, {true, 0.0f, 0, 1}, {false, 1.0f, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tracer << " " << c.chance);
        StandInTraces traces;
        ShotParams shot = rifle_shot(10);
        shot.tracer = c.tracer;
        shot.tracer_chance = c.chance;
        math::GameRandom source = math::GameRandom::lagged(3);
        math::GameRandom copy = source;
        // Nothing stands in the way, so there is no impact and a tracer is the only event that can
        // appear.
        const ShotResult r = fire_bullet_cod1(0, {0, std::nullopt}, {0, 0, 50}, {1000, 0, 50}, shot,
                                              unit_table(), {}, {}, &source, {}, traces);
        const auto events = effects_of<EventEffect>(r.effects);
        ASSERT_EQ(events.size(), c.tracers);
        if (c.tracers == 1) {
            EXPECT_EQ(events[0].event, 171);
            EXPECT_EQ(events[0].parameter, 12);
            EXPECT_EQ(events[0].origin, (math::Vec3{1000, 0, 50}));
            EXPECT_EQ(events[0].other, (math::Vec3{0, 0, 50}));
        }
        for (int i = 0; i < c.draws; ++i) copy.next_float();
        EXPECT_EQ(source.next_int(), copy.next_int());
    }
}

TEST(CombatBullet, TracerAfterABodyHitAndAnImpactWithTheReflection) {
    StandInTraces traces;
    const std::vector<CombatClient> clients{shooter_at_origin(), body_at(1, 150.0f)};
    add_part(traces, clients[1], combat::HitLocation::Neck);
    ShotParams shot = rifle_shot(10);
    shot.rifle = false;
    shot.tracer = true;
    shot.tracer_chance = 1.0f;
    math::GameRandom source = math::GameRandom::lagged(3);
    ShotResult r = fire_bullet_cod1(0, {0, std::nullopt}, {0, 0, 50}, {1000, 0, 50}, shot, unit_table(),
                                    clients, {}, &source, {}, traces);
    // The order is trace line, client damage, tracer. A body hit produces no impact event, so the
    // tracer is sent as an event of its own.
    ASSERT_EQ(r.effects.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<ClientDamageEffect>(r.effects[1]));
    EXPECT_EQ(std::get<EventEffect>(r.effects[2]).event, 171);

    // An impact with the tracer switch on carries the reflected direction.
    const std::vector<EntityCandidate> crates{{77, false, {100, -20, 0}, {120, 20, 100}}};
    // The same shot now meets a crate. Even with a tracer chance of 1 only the impact event is
    // expected, not a separate tracer event.
    r = fire_bullet_cod1(0, {0, std::nullopt}, {0, 0, 50}, {1000, 0, 50}, shot, unit_table(), {}, crates,
                         &source, {}, traces);
    const auto events = effects_of<EventEffect>(r.effects);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, 173);
    // The bullet flies along (1, 0, 0) into a face with normal (-1, 0, 0), so its reflection
    // equals the normal and shares the direction byte 143.
    EXPECT_EQ(events[0].reflected_dir, 143u);  // straight back
    EXPECT_EQ(events[0].weapon, 12);
    EXPECT_TRUE(effects_of<EntityDamageEffect>(r.effects).empty());  // the crate takes no damage
}

TEST(CombatBullet, SkySurfaceMakesNoImpact) {
    StandInTraces traces;
    traces.entity_surface[77] = 0x4;
    const std::vector<EntityCandidate> crates{{77, true, {100, -20, 0}, {120, 20, 100}}};
    const ShotResult r = fire_bullet_cod1(0, {0, std::nullopt}, {0, 0, 50}, {1000, 0, 50}, rifle_shot(10),
                                          unit_table(), {}, crates, nullptr, {}, traces);
    // Only the trace line is left. This surface suppresses the damage along with the impact event,
    // although the crate is marked as taking damage.
    EXPECT_EQ(r.effects.size(), 1u);
}

world::CollisionWorld room_with_wall_flags(std::uint32_t flags) {
    tools::Bsp59Map scene = tools::scene_box_room();
    // The flags have to be set before the build, because the collision world is made from this
    // record.
    scene.record.materials[0].surface_flags = flags;
    return world::build_collision_world(scene.record, {});
}

TEST(CombatBullet, WorldSurfaceWithPassFlagLetsTheBulletThrough) {
    const world::CollisionWorld world = room_with_wall_flags(0x10);
    StandInTraces traces;
    BodyTraceOptions options;
    // The options hold plain pointers, so a world must outlive the shots traced through it. Both
    // roles are given the same world here, one for the trace and one for surface lookups.
    options.trace_world = &world;
    options.collision_world = &world;
    struct Case {
        math::Vec3 start, end, normal;
        bool pushed;  // d.n <= -0.125
    };
    // The dot product of direction and normal is -1 in the first case, about -0.98 in the second
    // and about -0.04 in the third. At such a shallow angle a push of 0.25 / 0.04 would carry the
    // start more than 6 units along the wall, so it is left where it hit.
    const Case cases[] = {
        {{0, 0, 50}, {0, 1000, 50}, {0, -1, 0}, true},
        {{0, 0, 50}, {1000, 200, 50}, {-1, 0, 0}, true},
        {{-250, 240, 50}, {250, 260, 50}, {0, -1, 0}, false},  // grazing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.end[0] << " " << c.end[1]);
        const ShotResult r = fire_bullet_cod1(0, {0, std::nullopt}, c.start, c.end, rifle_shot(10),
                                              unit_table(), {}, {}, nullptr, options, traces);
        const auto lines = effects_of<TraceLineEffect>(r.effects);
        // What happens beyond the wall is not pinned down, so only the first two segments are
        // examined.
        ASSERT_GE(lines.size(), 2u);
        const math::Vec3 hit = lines[0].end;
        const float dx = c.end[0] - c.start[0];
        const float dy = c.end[1] - c.start[1];
        const float len = std::sqrt(dx * dx + dy * dy);
        const math::Vec3 d{dx / len, dy / len, 0};
        const float dn = d[0] * c.normal[0] + d[1] * c.normal[1];
        EXPECT_EQ(dn <= -0.125f, c.pushed);
        for (int i = 0; i < 3; ++i) {
            // Dividing by the dot product makes the push 0.25 units deep measured along the
            // normal, whatever the angle. Straight on, the bullet moves 0.25 along its path; in
            // the second case about 0.255.
            const float want = c.pushed ? hit[i] + d[i] * (0.25f / std::fabs(dn)) : hit[i];
            EXPECT_NEAR(lines[1].start[i], want, 1e-4f) << i;
        }
        // Passing through does not suppress the impact: the event is sent with the wall's normal
        // as its direction byte.
        const EventEffect impact = effects_of<EventEffect>(r.effects).at(0);
        EXPECT_EQ(impact.event, 174);
        EXPECT_EQ(impact.parameter, static_cast<std::int32_t>(combat::dir_to_byte(c.normal)));
    }
    // Without the flag the wall stops the bullet after its impact.
    const world::CollisionWorld plain = room_with_wall_flags(0);
    // Both pointers are switched together so that the trace and the surface lookups describe the
    // same room.
    options.trace_world = &plain;
    options.collision_world = &plain;
    const ShotResult r = fire_bullet_cod1(0, {0, std::nullopt}, {0, 0, 50}, {0, 1000, 50}, rifle_shot(10),
                                          unit_table(), {}, {}, nullptr, options, traces);
    EXPECT_EQ(effects_of<TraceLineEffect>(r.effects).size(), 1u);
    EXPECT_NEAR(effects_of<EventEffect>(r.effects).at(0).origin[1], 256.0f, 0.2f);
}

// ---------------------------------------------------------------------------
// Melee.

struct MeleeScene {
    // Each scene owns its traces, clients and table, so a test can change one without affecting
    // another.
    StandInTraces traces;
    std::vector<CombatClient> clients;
    combat::LocationDamageTable locations = unit_table();
};

// The distance runs from the attacker's eye to the near face of the target, straight along +x at
// zero view angles. The attacker has key 4 but sits at index 0, so looking a client up by index
// instead of key would fail.
MeleeScene target_at(float distance) {
    MeleeScene s;
    CombatClient attacker;
    attacker.key = 4;
    attacker.entity_num = 4;
    attacker.eye = {0, 0, 50};
    attacker.hit_rig_box = std::array<math::Vec3, 2>{math::Vec3{-5, -5, 0}, math::Vec3{5, 5, 70}};
    s.clients.push_back(attacker);
    s.clients.push_back(body_at(1, distance));
    add_part(s.traces, s.clients[1], combat::HitLocation::TorsoUpper);
    return s;
}

TEST(CombatMelee, ReachIsSixtyFourUnits) {
    // One distance lies just inside the 64-unit reach and the other just beyond it.
    for (float distance : {60.0f, 65.0f}) {
        SCOPED_TRACE(distance);
        MeleeScene s = target_at(distance);
        math::GameRandom source = math::GameRandom::lagged(9);
        const MeleeResult r = melee_attack_cod1(4, {30}, "kar98k_mp", false, {0, 0, 0}, s.locations,
                                                s.clients, {}, {}, s.traces, source);
        ASSERT_FALSE(r.effects.empty());
        const auto& line = std::get<TraceLineEffect>(r.effects.front());
        EXPECT_EQ(line.means_of_death, "MOD_MELEE");
        EXPECT_EQ(line.damage, 30);
        EXPECT_EQ(line.start, (math::Vec3{0, 0, 50}));
        // A miss still yields the trace line, which then ends at the full reach.
        if (distance == 65.0f) {
            EXPECT_EQ(r.effects.size(), 1u);
            EXPECT_EQ(line.end, (math::Vec3{64, 0, 50}));
            continue;
        }
        // A hit gives the trace line, the hit event and the damage, in that order. The event names
        // the means of death by number, the other two by string.
        ASSERT_EQ(r.effects.size(), 3u);
        const auto& struck = std::get<EventEffect>(r.effects[1]);
        EXPECT_EQ(struck.event, 166);
        EXPECT_EQ(struck.means_of_death, 7);
        EXPECT_EQ(struck.entity_num, 1u);
        const auto& damage = std::get<ClientDamageEffect>(r.effects[2]);
        EXPECT_EQ(damage.target, 1);
        EXPECT_EQ(damage.attacker, 4);
        EXPECT_EQ(damage.means_of_death, "MOD_MELEE");
        EXPECT_EQ(damage.direction, (math::Vec3{1, 0, 0}));
        EXPECT_NEAR(damage.point[0], 60.0f, 1e-4f);
    }
}

TEST(CombatMelee, DamageVariesByTheDrawAndTheLocation) {
    MeleeScene s = target_at(40.0f);
    s.locations[static_cast<std::size_t>(combat::HitLocation::TorsoUpper)] = 1.5f;
    math::GameRandom source = math::GameRandom::lagged(11);
    math::GameRandom copy = source;
    // All five bashes share one source while the copy advances by one number per round, so the two
    // stay in step only if a bash draws exactly once.
    for (int i = 0; i < 5; ++i) {
        const MeleeResult r = melee_attack_cod1(4, {30}, "bar_mp", false, {0, 0, 0}, s.locations, s.clients,
                                                {}, {}, s.traces, source);
        const std::int32_t bonus = static_cast<std::int32_t>(copy.next_int() % 5);
        const auto damage = effects_of<ClientDamageEffect>(r.effects);
        ASSERT_EQ(damage.size(), 1u);
        // The bonus of 0 to 4 is added before the location multiplier and the product is cut to a
        // whole number: a bonus of 1 gives 1.5 * 31 = 46.5, so 46. The extremes are 1.5 * 30 = 45
        // and 1.5 * 34 = 51.
        EXPECT_EQ(damage[0].damage, static_cast<std::int32_t>(1.5f * static_cast<float>(30 + bonus)));
        EXPECT_GE(damage[0].damage, 45);
        EXPECT_LE(damage[0].damage, 51);
    }
    // Converting a NaN to an integer is undefined in C++, so a NaN multiplier needs a defined
    // outcome, which is a damage effect of 0 rather than no effect.
    s.locations[static_cast<std::size_t>(combat::HitLocation::TorsoUpper)] =
        std::numeric_limits<float>::quiet_NaN();
    const MeleeResult r = melee_attack_cod1(4, {30}, "bar_mp", false, {0, 0, 0}, s.locations, s.clients, {},
                                            {}, s.traces, source);
    EXPECT_EQ(effects_of<ClientDamageEffect>(r.effects).at(0).damage, 0);
}

TEST(CombatMelee, MissingAttackerYieldsNothingAndDrawsNothing) {
    MeleeScene s = target_at(40.0f);
    math::GameRandom source = math::GameRandom::lagged(5);
    math::GameRandom copy = source;
    // The scene holds only keys 4 and 1, so attacker 9 has no eye position to trace from. Not even
    // the trace line is produced.
    const MeleeResult r = melee_attack_cod1(9, {30}, "bar_mp", false, {0, 0, 0}, s.locations, s.clients, {},
                                            {}, s.traces, source);
    EXPECT_TRUE(r.effects.empty());
    EXPECT_TRUE(r.struck.empty());
    EXPECT_EQ(source.next_int(), copy.next_int());
}

TEST(CombatMelee, EntitiesBoxesAndTheWorld) {
    // An entity that takes damage: impact, then damage with the bonus.
    {
        // The client is put at 500 units, out of reach, so the crate at 30 is the only thing the
        // bash can meet.
        MeleeScene s = target_at(500.0f);
        s.traces.entity_surface[70] = 2u << 20;
        const std::vector<EntityCandidate> crates{{70, true, {30, -20, 0}, {40, 20, 100}}};
        math::GameRandom source = math::GameRandom::lagged(2);
        math::GameRandom copy = source;
        const MeleeResult r = melee_attack_cod1(4, {30}, "bar_mp", false, {0, 0, 0}, s.locations, s.clients,
                                                crates, {}, s.traces, source);
        ASSERT_EQ(r.effects.size(), 3u);
        EXPECT_EQ(std::get<EventEffect>(r.effects[1]).surface_type, 2u);
        const auto& damage = std::get<EntityDamageEffect>(r.effects[2]);
        // An entity takes the weapon's damage plus the same 0 to 4 bonus, from a single draw; no
        // location multiplier applies.
        EXPECT_EQ(damage.damage, 30 + static_cast<std::int32_t>(copy.next_int() % 5));
        EXPECT_EQ(damage.means_of_death, "MOD_MELEE");
        EXPECT_NEAR(damage.point[0], 30.0f, 1e-4f);
    }
    // A box entered without a part hit is listed as struck.
    {
        MeleeScene s = target_at(40.0f);
        // Without parts the narrow phase finds nothing, and the bash ends on the client's box.
        s.traces.parts.clear();
        math::GameRandom source = math::GameRandom::lagged(2);
        const MeleeResult r = melee_attack_cod1(4, {30}, "bar_mp", false, {0, 0, 0}, s.locations, s.clients,
                                                {}, {}, s.traces, source);
        ASSERT_EQ(r.struck.size(), 1u);
        EXPECT_EQ(r.struck[0].entity_num, 1u);
        // A box hit yields the trace line and an event with surface type 0 but no damage effect;
        // the client shows up only in the struck list.
        ASSERT_EQ(r.effects.size(), 2u);
        EXPECT_EQ(std::get<EventEffect>(r.effects[1]).surface_type, 0u);
    }
    // The world: a pass surface adds nothing; otherwise an impact on the
    // struck entity, 1022 without a collision world.
    for (std::uint32_t flags : {0x10u, 0u}) {
        SCOPED_TRACE(flags);
        const world::CollisionWorld world = room_with_wall_flags(flags);
        MeleeScene s = target_at(1000.0f);
        // From y 220, looking along +y at yaw 90, the wall at 256 is 36 units away and within
        // reach. The client at x 1000 plays no part.
        s.clients[0].eye = {0, 220, 50};
        BodyTraceOptions options;
        // The collision world is deliberately left unset, which is the case that the entity number
        // 1022 below belongs to.
        options.trace_world = &world;
        math::GameRandom source = math::GameRandom::lagged(2);
        const MeleeResult r = melee_attack_cod1(4, {30}, "bar_mp", false, {0, 90, 0}, s.locations, s.clients,
                                                {}, options, s.traces, source);
        EXPECT_NEAR(std::get<TraceLineEffect>(r.effects.front()).end[1], 256.0f, 0.2f);
        if (flags == 0x10u) {
            EXPECT_EQ(r.effects.size(), 1u);
            continue;
        }
        ASSERT_EQ(r.effects.size(), 2u);
        EXPECT_EQ(std::get<EventEffect>(r.effects[1]).entity_num, 1022u);
    }
}

}  // namespace
}  // namespace brov::game::cod1
