/*
 * Checks how a CoD4 explosion plays out, from plain helpers up to whole blasts. The first tests
 * feed visibility, cone, flash, event and expiry functions with bare values. The later ones run in
 * a small room with a wall and a pillar, where a sight decides which points of a target the blast
 * reaches and the splash steps turn that into damage. The fixtures share one room, so loops clear
 * or replace the lists they count. Results are read back from the host's lists, the pending
 * notifies or the calls left in a throwaway context.
 */
#include "game/cod4/explosion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/area/area_tree.h"
#include "game/cod4/combat_services.h"
#include "game/cod4/entity_state.h"
#include "game/cod4/explosion_testing.h"
#include "game/cod4/missile_spawn.h"
#include "game/cod4/radius.h"
#include "game/cod4/vehicle_models.h"
#include "game/combat/dir_to_byte.h"
#include "game/fields/write.h"
#include "game/host/level_state.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::weapon_move_param_cod4;
using testing::param_float_cod4;
using testing::param_int_cod4;

// The level time of the blasts. Spawn, fuse and free times are counted from it: an event that
// lives 61000 ms from here is freed at 81000.
constexpr std::int32_t BLAST_NOW = 20000;

// A sight that sees the points whose index it holds, in the order asked.
struct IndexSight final : ExplosionSightCod4 {
    explicit IndexSight(std::vector<math::Vec3> points, std::set<std::size_t> seen)
        : points_(std::move(points)), seen_(std::move(seen)) {}
    // Leaves the blast position out, so a test decides visibility by index alone and needs no
    // geometry.
    bool point_visible(const math::Vec3&, const math::Vec3& point) override {
        for (std::size_t i = 0; i < points_.size(); ++i) {
            // The match is exact float equality, which holds as long as the code under test passes
            // the points on unchanged. Of two equal points the first one's index decides.
            if (points_[i] == point) return seen_.contains(i);
        }
        // A point that is not in the list counts as hidden, so a caller that made up its own
        // points would lower the result and fail the test.
        return false;
    }
    std::vector<math::Vec3> points_;
    std::set<std::size_t> seen_;
};

// The blast most tests share. Damage falls in a straight line from 200 at the centre to 50 at the
// edge: at distance 128 it is 200 − 150 × 128 / 256 = 125. The cone fields keep their defaults.
RadiusDamageParams blast_at(const math::Vec3& origin) {
    RadiusDamageParams b;
    b.origin = origin;
    b.range = 256.0f;
    b.max_damage = 200.0f;
    b.min_damage = 50.0f;
    return b;
}

// Each seen point adds a third and the sum stops at 1, so three of five points already give full
// damage: two seen give 2/3, four and five both give 1. In all or nothing mode a single seen point
// is enough, even the last in the list.
TEST(ExplosionVisibility, CountsUpToThreePointsOrAnyInAllOrNothingMode) {
    const std::vector<math::Vec3> points{{10, 0, 0}, {10, 5, 5}, {10, 5, -5}, {10, -5, 5}, {10, -5, -5}};
    const struct {
        std::set<std::size_t> seen;
        bool all_or_nothing;
        float v;
    } cases[] = {{{}, false, 0.0f},         {{1}, false, 1.0f / 3.0f}, {{1, 2}, false, 2.0f / 3.0f},
                 {{0, 1, 2, 3}, false, 1.0f}, {{0, 1, 2, 3, 4}, false, 1.0f}, {{}, true, 0.0f},
                 {{4}, true, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.seen.size() << " seen, all or nothing " << c.all_or_nothing);
        IndexSight sight(points, c.seen);
        EXPECT_FLOAT_EQ(explosion_visibility_cod4(sight, blast_at({}), points, c.all_or_nothing), c.v);
    }
}

// A point counts by the cosine between the axis and its direction from the blast. (10, 10, 0) lies
// at 45 degrees, cosine 0.71, and passes 0.5, while (0, 10, 0) has cosine 0 and fails. A point on
// the blast itself has no direction and behaves like cosine 0: out at 0.5, in at −0.5. At −1 even
// the point straight behind counts.
TEST(ExplosionVisibility, AConeCountsOnlyPointsInsideItsCosine) {
    const struct {
        math::Vec3 point;
        float cone_cos;
        bool counts;
    } cases[] = {{{10, 0, 0}, 0.5f, true},  {{-10, 0, 0}, 0.5f, false}, {{0, 10, 0}, 0.5f, false},
                 {{10, 10, 0}, 0.5f, true}, {{0, 0, 0}, 0.5f, false},   {{0, 0, 0}, -0.5f, true},
                 {{-10, 0, 0}, -1.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point[0] << " " << c.point[1] << " cos " << c.cone_cos);
        RadiusDamageParams b = blast_at({});
        b.cone_cos = c.cone_cos;
        b.cone_axis = {1, 0, 0};
        EXPECT_EQ(explosion_point_counts_cod4(b, c.point), c.counts);
    }
}

// The limit matters past 180: the plain cosine of 360 degrees is 1, the narrowest cone, where a
// full sphere is wanted. Below it the angle is taken as it is, so 60 gives 0.5. The tolerance
// covers the rounding of degrees to radians.
TEST(ExplosionCone, HalfAngleOf180OrMoreIsAFullSphere) {
    const struct {
        float angle;
        float cos;
    } cases[] = {{180.0f, -1.0f}, {360.0f, -1.0f}, {0.0f, 1.0f}, {90.0f, 0.0f}, {60.0f, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_NEAR(explosion_cone_cos_cod4(c.angle), c.cos, 1e-6f);
    }
}

// A substring search would find MOD_GRENADE inside MOD_GRENADE_SPLASH, so words are compared whole
// and with their case. The double space makes an empty word between two separators, which an empty
// means of death must not match, and the word after it must still be found.
TEST(FinishPlayerDamageStep, MatchesWholeWordsExactly) {
    const struct {
        const char* mod;
        const char* words;
        bool found;
    } cases[] = {{"MOD_GRENADE_SPLASH", "MOD_EXPLOSIVE MOD_GRENADE_SPLASH", true},
                 {"MOD_GRENADE", "MOD_EXPLOSIVE MOD_GRENADE_SPLASH", false},
                 {"mod_explosive", "MOD_EXPLOSIVE", false},
                 {"", "MOD_EXPLOSIVE  MOD_FALLING", false},
                 {"MOD_FALLING", "MOD_EXPLOSIVE  MOD_FALLING", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mod);
        EXPECT_EQ(finish_player_damage_step_cod4(c.mod, c.words), c.found);
    }
}

TEST(FirstEntityOnSegment, TestsSolidsInOrderThenCorpsesOnlyWithTheCorpseBit) {
    // Each shape is a number, an owner, its contents and whether it is a corpse. Shape 6 belongs
    // to 9, but with pass entity 9 the answer is still 5, since the search ends at the first match
    // before ownership of 6 matters.
    const std::vector<SegmentShapeCod4> shapes{{5, std::nullopt, 1, false}, {6, 9u, 1, false}, {7, std::nullopt, 1, true}};
    // Every shape touches the segment, so order, pass entity and mask alone decide the answer.
    const auto touches = [](const SegmentShapeCod4&) { return true; };
    const struct {
        std::uint32_t pass;
        std::uint32_t mask;
        std::optional<std::uint32_t> hit;
    } cases[] = {{1023, 1, 5u}, {5, 1, 6u}, {5, 0x4001, 6u}, {9, 1, 5u}, {1023, 2, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pass << " " << c.mask);
        EXPECT_EQ(first_entity_on_segment_cod4(shapes, c.pass, c.mask, touches), c.hit);
    }
    // Here the one solid belongs to the pass entity and is skipped, which leaves the corpse. It is
    // reached only when the mask holds 0x4000, so the same call gives nothing with mask 1 and 7
    // with 0x4001.
    const std::vector<SegmentShapeCod4> owned{{5, 9u, 1, false}, {7, std::nullopt, 1, true}};
    EXPECT_EQ(first_entity_on_segment_cod4(owned, 9, 1, touches), std::nullopt) << "no corpse without 0x4000";
    EXPECT_EQ(first_entity_on_segment_cod4(owned, 9, 0x4001, touches), 7u);
}

// Distance is full up to the inner radius and then falls to 0 at the outer one: 150 out, with
// radii 50 and 250, gives 1 − 100 / 200 = 0.5. The look amount maps the cosine between view and
// bang from −1..1 onto 0..1, so looking across gives 0.5. An inner radius of 0 is raised to 1,
// without which distance 1 would give a little less than 1.
TEST(FlashbangAmounts, DistanceInsideTheInnerRadiusAndTheLook) {
    const struct {
        const char* name;
        float distance;
        float inner;
        math::Vec3 forward;
        float amount;
        float look;
    } cases[] = {{"inside the inner radius, looking at it", 10.0f, 50.0f, {1, 0, 0}, 1.0f, 1.0f},
                 {"facing away", 10.0f, 50.0f, {-1, 0, 0}, 1.0f, 0.0f},
                 {"half way out, looking across", 150.0f, 50.0f, {0, 1, 0}, 0.5f, 0.5f},
                 {"inner radius 0 counts as 1", 1.0f, 0.0f, {1, 0, 0}, 1.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The distance is an argument of its own and is not taken from the two positions. Eye and
        // bang stay put here and serve the look amount alone.
        const FlashAmountsCod4 a = flashbang_amounts_cod4(c.distance, 250.0f, c.inner, c.forward, {0, 0, 0}, {10, 0, 0});
        EXPECT_FLOAT_EQ(a.distance, c.amount);
        EXPECT_FLOAT_EQ(a.look, c.look);
    }
}

TEST(ExplosionEventStates, ShowThePositionAndEventAndSmokeTimes) {
    ExplosionEventCod4 frag;
    frag.free_time = BLAST_NOW + 61000;
    frag.entity = {300, 7};
    frag.weapon = 4;
    frag.position = {40, -300, 8};
    frag.event = 45;
    frag.event_parm = 6;
    frag.surface = 3;
    frag.entity_flags = EXPLOSION_FLAG_COD4;
    frag.time = BLAST_NOW;
    // The smoke event is a copy and so holds the same two times as the frag. The zeros expected
    // for the frag below therefore come from its smoke flag, not from unset fields.
    ExplosionEventCod4 smoke = frag;
    smoke.smoke = true;
    smoke.entity = {301, 2};
    smoke.event = 49;
    smoke.entity_flags = SMOKE_EVENT_FLAGS_COD4;
    const std::vector<ExplosionEventCod4> events{frag, smoke};
    const auto states = explosion_event_states_cod4(events);
    ASSERT_EQ(states.size(), 2u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const ExplosionEventCod4& e = events[i];
        SCOPED_TRACE(e.smoke ? "smoke" : "frag");
        const brov::cod4::EntityStateCod4& state = states[i].second;
        EXPECT_EQ(states[i].first, e.entity.number);
        EXPECT_EQ(state[0], e.entity.number);
        EXPECT_EQ(state[1], 0u) << "a general entity";
        // States hold raw 32-bit words, so floats are compared by their bit pattern. Each event
        // entity carries one event, in slot 0 with sequence 1.
        const struct {
            const char* name;
            std::uint32_t value;
        } words[] = {{"lerp.pos.trBase[0]", std::bit_cast<std::uint32_t>(40.0f)},
                     {"lerp.pos.trBase[1]", std::bit_cast<std::uint32_t>(-300.0f)},
                     {"lerp.pos.trBase[2]", std::bit_cast<std::uint32_t>(8.0f)},
                     {"lerp.eFlags", e.entity_flags},
                     {"weapon", 4},
                     {"surfType", 3},
                     {"eventSequence", 1},
                     {"events[0]", e.event},
                     {"eventParms[0]", 6},
                     {"lerp.u.anonymous.data[0]", e.smoke ? static_cast<std::uint32_t>(BLAST_NOW) : 0u},
                     {"time2", e.smoke ? static_cast<std::uint32_t>(BLAST_NOW + 61000) : 0u}};
        for (const auto& w : words) {
            SCOPED_TRACE(w.name);
            EXPECT_EQ(entity_word_cod4(state, w.name), std::optional<std::uint32_t>(w.value));
        }
    }
}

// The event due at 1001 sits between two due at 1000, so at time 1000 both ends leave and the
// middle one stays. The last case is the lowest 32-bit time: nothing is due then, and a test by
// free time minus level time would overflow.
TEST(ExplosionEventExpiry, FreesTheEventsWhoseTimeHasComeAndKeepsTheRestInOrder) {
    const struct {
        std::int32_t now;
        std::vector<std::uint32_t> freed;
        std::vector<std::uint32_t> kept;
    } cases[] = {{999, {}, {100, 101, 102}},
                 {1000, {100, 102}, {101}},
                 {2000, {100, 101, 102}, {}},
                 {-2147483647 - 1, {}, {100, 101, 102}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        std::vector<ExplosionEventCod4> events(3);
        const std::int32_t free_times[3] = {1000, 1001, 1000};
        for (std::uint32_t i = 0; i < 3; ++i) {
            events[i].entity = {100 + i, 1};
            events[i].free_time = free_times[i];
        }
        std::vector<std::uint32_t> freed;
        // The call has already cut the list when the loop starts, as the range is evaluated once
        // before the first step. What is left in `events` is the kept part.
        for (const entity::EntityHandle h : expire_explosion_events_cod4(events, c.now)) freed.push_back(h.number);
        std::vector<std::uint32_t> kept;
        for (const ExplosionEventCod4& e : events) kept.push_back(e.entity.number);
        EXPECT_EQ(freed, c.freed);
        EXPECT_EQ(kept, c.kept);
    }
}

// The room shared by the tests that need geometry. The wall's near face is at x = 300, so targets
// beyond it stand in cover from blasts at lower x.
class Cod4BlastRoom : public ::testing::Test {
protected:
    // A fatal failure in the set-up keeps googletest from running the test body, so no test works
    // on a room that was not entered.
    void SetUp() override { ASSERT_TRUE(room.enter_room(BLAST_NOW)); }
    // A read-only view for the steps under test. Tests that change the host state go through
    // `room.cod4()` instead.
    const HostState& cod4() { return room.cod4(); }
    testing::GrenadeRoomCod4 room;
};

// Half the range gives 200 − 150 × 0.5 = 125 and no distance gives the full 200. At exactly 256
// there is no hit at all, rather than the 50 of the edge: the range itself is outside.
TEST_F(Cod4BlastRoom, APlayersSplashFallsOffWithDistanceAndRisesBy24) {
    const struct {
        math::Vec3 origin;
        bool hit;
        std::int32_t damage;
    } cases[] = {{{128, -300, 0.5f}, true, 125}, {{256, -300, 0.5f}, false, 0}, {{0, -300, 0.5f}, true, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin[0]);
        room.player(1, c.origin);
        // The sight names the player it looks for, so that the player's own body is not taken for
        // cover.
        LevelExplosionSightCod4 sight(cod4(), 1, 1023, EXPLOSION_SIGHT_MASK_COD4);
        const SplashHitCod4 hit = radius_damage_step_a_cod4(cod4(), 1, blast_at({0, -300, 0.5f}), BLAST_NOW, sight);
        EXPECT_EQ(hit.hit, c.hit);
        EXPECT_EQ(hit.damage, c.damage);
        // With the player on the blast the offset is zero, and what remains is the upward 24 added
        // to the direction. It also keeps the push from having no length.
        if (c.origin[0] == 0.0f) {
            EXPECT_EQ(hit.direction, (math::Vec3{0, 0, 24}));
        }
    }
}

// Pillar and wall lie between blast and player in turn. Behind the pillar two of five sample
// points are seen, which gives 2/3 by the count of up to three points; behind the wall none is,
// and no hit is reported at all.
TEST_F(Cod4BlastRoom, ThePillarLeavesTwoPointsOfFiveAndTheWallNone) {
    const RadiusDamageParams b = blast_at({0, 0, 30});
    room.player(1, {200, 0, 1});
    LevelExplosionSightCod4 sight(cod4(), 1, 1023, EXPLOSION_SIGHT_MASK_COD4);
    const ViewFieldsCod4 view = view_fields_from_slots_cod4(cod4().client_records[1].player->ps);
    // The step works out the sample points from the player's view fields and hands them to the
    // lambda. Visibility can thus be measured apart from the damage that follows from it.
    const float v = flashbang_radius_step_cod4({view, BLAST_NOW, b.origin}, [&](std::span<const math::Vec3> points) {
        return explosion_visibility_cod4(sight, b, points, false);
    });
    EXPECT_FLOAT_EQ(v, 2.0f / 3.0f);
    const SplashHitCod4 hit = radius_damage_step_a_cod4(cod4(), 1, b, BLAST_NOW, sight);
    // The expected value comes from the same falloff function, so this checks that the visibility
    // of 2/3 reaches it, not the formula itself. The next line makes sure that cover really lowers
    // the damage.
    EXPECT_EQ(hit.damage, splash_falloff_cod4(b, {200, 0, 1}, 2.0f / 3.0f).damage);
    EXPECT_LT(hit.damage, splash_falloff_cod4(b, {200, 0, 1}, 1.0f).damage);

    // The player is 130 from this blast, well inside the range of 256, so the wall is what
    // prevents the hit.
    room.player(2, {330, -300, 1});
    LevelExplosionSightCod4 walled(cod4(), 2, 1023, EXPLOSION_SIGHT_MASK_COD4);
    EXPECT_FALSE(radius_damage_step_a_cod4(cod4(), 2, blast_at({200, -300, 30}), BLAST_NOW, walled).hit);
}

// The box behind the wall is nearer to the blast, about 92 against 151 for the open one, and both
// are in range. The miss is therefore due to sight and not to falloff.
TEST_F(Cod4BlastRoom, AnEntityBoxIsSeenAllOrNothing) {
    const struct {
        const char* name;
        math::Vec3 origin;
        bool hit;
    } cases[] = {{"in the open", {100, -300, 10}, true}, {"behind the wall", {340, -300, 10}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelExplosionSightCod4 sight(cod4(), 900, 1023, EXPLOSION_SIGHT_MASK_COD4);
        const RadiusDamageParams b = blast_at({250, -300, 30});
        // The box exists only as the corners passed here; no entity is spawned for it. When any of
        // its points is seen, it takes the damage of full visibility, measured from its origin.
        const SplashHitCod4 hit = radius_damage_step_b_cod4(
            c.origin, {c.origin[0] - 8, c.origin[1] - 8, c.origin[2] - 8}, {c.origin[0] + 8, c.origin[1] + 8, c.origin[2] + 8},
            b, sight);
        EXPECT_EQ(hit.hit, c.hit);
        if (c.hit) {
            EXPECT_EQ(hit.damage, splash_falloff_cod4(b, c.origin, 1.0f).damage);
        }
    }
}

// The empty reference comes first, while the queue is known to be empty, so the check after it
// shows that the call queued nothing. A real handle gets one "death" with the given value as its
// argument.
TEST_F(Cod4BlastRoom, PlayerDeathQueuesDeathUnlessTheReferenceIsEmpty) {
    const entity::EntityHandle e = room.spawn();
    player_death_step_cod4(room.state(), std::nullopt, gsc::Value::integer(3));
    EXPECT_TRUE(room.state().script.pending_notifies.empty());
    player_death_step_cod4(room.state(), e, gsc::Value::integer(3));
    const std::vector<host::PendingNotify> notes = room.notifies_with_args(e);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].event, "death");
    EXPECT_EQ(notes[0].args, std::vector<gsc::Value>{gsc::Value::integer(3)});
}

TEST_F(Cod4BlastRoom, TheWorldTracesAndTheClearLine) {
    // Between these two points stands something that only contents 0x2000000 stop. A trace with
    // that mask hits it and names 1022, the number for the world, while a trace through open space
    // gives 1023.
    const math::Vec3 south{0, 380, 30};
    const math::Vec3 north{0, 440, 30};
    const std::optional<host::Cod4TraceResult> clip = trace_world_cod4(cod4(), south, {}, {}, north, 0x2000000);
    ASSERT_TRUE(clip);
    EXPECT_LT(clip->fraction, 1.0f);
    EXPECT_EQ(clip->entity, 1022u);
    // The clear line drops 0x2000000 from its mask before it looks, which leaves 1 here, and
    // nothing with those contents is in the way. The same segment is thus blocked for a trace and
    // open for a sight.
    EXPECT_TRUE(world_line_clear_cod4(cod4(), south, north, 0x2000001)) << "the sight leaves 0x2000000 out";
    EXPECT_FALSE(world_line_clear_cod4(cod4(), {250, 0, 30}, {350, 0, 30}, 1)) << "the wall";
    const std::optional<host::Cod4TraceResult> open = trace_world_cod4(cod4(), {0, -300, 30}, {}, {}, {50, -300, 30}, 1);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->entity, 1023u);

    // Without a clip map the two functions answer differently: the trace gives no result, which
    // callers must check for, and the line counts as clear even where the wall would stand.
    HostState bare;
    EXPECT_FALSE(trace_world_cod4(bare, south, {}, {}, north, 1)) << "no clip map, no trace";
    EXPECT_TRUE(world_line_clear_cod4(bare, {250, 0, 30}, {350, 0, 30}, 1));
}

// World and static models are traced together and the nearer hit wins. The segment is 150 long
// from x = 250, so a plate at 280 stops it at 30 / 150, and with the plate at 340 the wall at 300
// stops it first at 50 / 150.
TEST_F(Cod4BlastRoom, ANearerStaticModelHitNamesEntity1022AndBlocksTheClearLine) {
    const struct {
        const char* name;
        float plate_x;
        float fraction;
        math::Vec3 normal;
    } cases[] = {
        {"the plate before the wall", 280.0f, 30.0f / 150.0f, {-1, 0, 0}},
        {"the plate behind the wall", 340.0f, 50.0f / 150.0f, {-1, 0, 0}},
    };
    const math::Vec3 start{250, -200, 30};
    const math::Vec3 end{400, -200, 30};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case puts a new collision world in place of the last, so only one plate is in the
        // room at a time.
        keep_collision_world_cod4(room.cod4(), testing::grenade_room_with_static_plate_cod4(c.plate_x));
        const std::optional<host::Cod4TraceResult> r = trace_world_cod4(cod4(), start, {}, {}, end, 1);
        ASSERT_TRUE(r);
        // The traces stop an eighth of a unit short of what they meet.
        EXPECT_NEAR(r->fraction, c.fraction - 0.125f / 150.0f, 1e-5f);
        EXPECT_EQ(r->normal, c.normal);
        // The wall's hit carries the same number as the plate's, so the fraction is what tells the
        // two cases apart.
        EXPECT_EQ(r->entity, STATIC_MODEL_ENTITY_COD4);
        EXPECT_FALSE(r->start_solid);
    }
    // The plate now stands in open space, where nothing else could block the line. It ends below
    // height 60 and its contents share no bit with mask 2.
    keep_collision_world_cod4(room.cod4(), testing::grenade_room_with_static_plate_cod4(200.0f));
    EXPECT_FALSE(world_line_clear_cod4(cod4(), {150, -200, 30}, {250, -200, 30}, 1)) << "the plate in the open";
    EXPECT_TRUE(world_line_clear_cod4(cod4(), {150, -200, 60}, {250, -200, 60}, 1)) << "above the plate";
    EXPECT_TRUE(world_line_clear_cod4(cod4(), {150, -200, 30}, {250, -200, 30}, 2)) << "the mask misses it";
    const std::optional<host::Cod4TraceResult> open = trace_world_cod4(cod4(), {150, -200, 60}, {}, {}, {250, -200, 60}, 1);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->entity, 1023u);
}

TEST_F(Cod4BlastRoom, AVehiclePartBlocksTheSightUnlessTheVehicleIsIgnored) {
    // Collision surfaces are looked up by model name, so the key must be the name the vehicle
    // carries below.
    auto collision = std::make_shared<ModelCollisionTableCod4>();
    collision->emplace("vehicle_truck", std::make_shared<const std::vector<brov::cod4::assets::model::XModelCollSurface>>(
                                            std::vector{plate_coll_surface(0.0f, -1, 48.0f)}));
    room.cod4().model_bodies.models.collision = collision;
    HelicopterCod4 v;
    v.entity = room.spawn();
    v.model = "vehicle_truck";
    v.origin = {100, -300, 30};
    room.cod4().vehicles.push_back(v);
    // Comes after both the collision table and the vehicle are in place, because it prepares the
    // vehicles already in the list from the models already known.
    prepare_vehicle_models_cod4(room.cod4());
    const entity::EntityTable& table = room.state().table();
    const math::Vec3 blast{0, -300, 30};
    const math::Vec3 point{200, -300, 30};
    // The truck at x = 100 stands halfway between blast and point. It blocks the view of others,
    // but not of itself, or its own body would shield it from each blast. With no entity table the
    // sight does not look at vehicles at all.
    const struct {
        const char* name;
        std::uint32_t target;
        const entity::EntityTable* vehicles;
        bool visible;
    } cases[] = {
        {"the truck between", 900, &table, false},
        {"the truck is the target", v.entity.number, &table, true},
        {"a sight without the vehicles", 900, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelExplosionSightCod4 sight(cod4(), c.target, 1023, EXPLOSION_SIGHT_MASK_COD4, c.vehicles);
        EXPECT_EQ(sight.point_visible(blast, point), c.visible);
    }
    LevelExplosionSightCod4 flash(cod4(), 900, 1023, FLASHBANG_SIGHT_MASK_COD4, &table);
    EXPECT_TRUE(flash.point_visible(blast, point)) << "a mask without the vehicle bits";
}

// The search answers by entity number and not by distance, so the result can be a box farther
// along the segment than another that also touches it.
TEST_F(Cod4BlastRoom, TheLevelsSolidListGivesTheFirstBoxOnTheSegmentInNumberOrder) {
    area::AreaTree& tree = room.state().geometry.area_tree;
    ASSERT_FALSE(tree.nodes.empty());
    // Links the entity into the area tree with a box 10 wide from `x`. The solid list is read from
    // what is linked, so spawning alone would not be enough.
    const auto linked = [&](float x, std::uint32_t contents) {
        const entity::EntityHandle h = room.spawn();
        area::AreaLinkParams link;
        link.absmin = {x, -10, 0};
        link.absmax = {x + 10, 10, 20};
        link.contents = contents;
        area::area_link_entity(tree, h.number, link);
        return h;
    };
    // The order of these spawns matters: the expected list has the near solid first, then the far
    // one, then the corpse, although the corpse at x = 50 is the nearest to the start.
    const entity::EntityHandle near_solid = linked(100, 1);
    const entity::EntityHandle far_solid = linked(200, 1);
    const entity::EntityHandle corpse = linked(50, CORPSE_CONTENTS_COD4);
    (void)linked(150, 0);
    // Ownership is kept by packed handle, number and generation together. The owner, 5, is a plain
    // entity number, which is what the pass entity is compared with below.
    room.state().owners[near_solid.packed()] = area::OwnerRecord{5, false};

    const std::vector<SegmentShapeCod4> list = level_solid_entities_cod4(room.state());
    ASSERT_EQ(list.size(), 3u) << "an entity without contents is no solid";
    EXPECT_EQ(list[0].number, near_solid.number);
    EXPECT_EQ(list[0].owner, std::optional<std::uint32_t>(5));
    EXPECT_EQ(list[0].absmin, (math::Vec3{100, -10, 0}));
    EXPECT_FALSE(list[1].owner);
    EXPECT_TRUE(list[2].corpse);

    const math::Vec3 start{0, 0, 10};
    const math::Vec3 end{300, 0, 10};
    // With pass entity 5 the near solid is skipped because 5 owns it, and the far one answers. A
    // mask with both kinds of contents still gives the solid at 100 before the corpse at 50; the
    // corpse comes up only when the mask leaves out the solids' contents.
    const struct {
        const char* name;
        std::uint32_t pass;
        std::uint32_t mask;
        std::optional<std::uint32_t> hit;
    } cases[] = {
        {"the first in the list", 900, 1, near_solid.number},
        {"the pass entity is left out", near_solid.number, 1, far_solid.number},
        {"and so is what it owns", 5, 1, far_solid.number},
        {"solids before the nearer corpse", 900, 1 | CORPSE_CONTENTS_COD4, near_solid.number},
        {"the corpse only with its bit", 900, CORPSE_CONTENTS_COD4, corpse.number},
        {"no contents in the mask", 900, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(level_first_entity_on_segment_cod4(room.state(), start, end, c.pass, c.mask), c.hit);
    }
    // The boxes reach from y = −10 to 10, so a segment at y = 50 passes them by although its mask
    // matches.
    EXPECT_EQ(level_first_entity_on_segment_cod4(room.state(), {0, 50, 10}, {300, 50, 10}, 900, 1), std::nullopt)
        << "a segment beside the boxes";
}

// Four records go in and two states come out: the hidden entity and the stale handle are skipped,
// and the other two keep their list order.
TEST_F(Cod4BlastRoom, LiveShownMissilesGiveTheirStatesAndOnlyAFragItsIndexAndClientNum) {
    MissileRecordCod4 frag;
    frag.entity = room.spawn();
    frag.weapon = 3;
    frag.frag = true;
    frag.pos = net::Trajectory{net::TrajectoryType::Gravity, BLAST_NOW - 100, 0, {10, -20, 30}, {100, 0, 50}};
    frag.apos = net::Trajectory{net::TrajectoryType::Linear, BLAST_NOW - 100, 0, {0, 90, 0}, {-320, 0, -180}};
    frag.launch_time = BLAST_NOW - 100;
    frag.flags = 0x20;
    frag.ground = 1022;
    frag.surface = 7;
    frag.event_sequence = 5;
    frag.events = {0, 44, 0, 0};
    frag.event_params = {0, 7, 0, 0};
    // A copy that differs only in its entity and the `frag` flag, so the missing "index" and
    // "clientNum" further down can come from that flag alone.
    MissileRecordCod4 smoke = frag;
    smoke.entity = room.spawn();
    smoke.frag = false;
    MissileRecordCod4 hidden = frag;
    hidden.entity = room.spawn();
    // Hiding is a property of the entity and not of the missile record, which is why the function
    // needs the entity table.
    room.state().table().get(hidden.entity.number, hidden.entity.generation)->hidden = true;
    MissileRecordCod4 gone = frag;
    // The number of a live entity with the next generation. A lookup by number alone would find
    // the smoke's entity and give it a second state.
    gone.entity = {smoke.entity.number, smoke.entity.generation + 1};
    const std::vector<MissileRecordCod4> missiles{frag, hidden, smoke, gone};

    const auto states = missile_entity_states_cod4(missiles, room.state().table());
    ASSERT_EQ(states.size(), 2u) << "neither the hidden one nor a stale handle";
    EXPECT_EQ(states[0].first, frag.entity.number);
    EXPECT_EQ(states[1].first, smoke.entity.number);
    // Float fields are compared as the raw bits the state stores.
    const auto f32 = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    for (const auto& [number, state] : states) {
        const bool is_frag = number == frag.entity.number;
        SCOPED_TRACE(is_frag ? "frag" : "smoke");
        EXPECT_EQ(state[0], number);
        EXPECT_EQ(state[1], 4u) << "a missile";
        const struct {
            const char* name;
            std::uint32_t value;
        } words[] = {{"lerp.pos.trType", 5},
                     {"lerp.pos.trTime", BLAST_NOW - 100},
                     {"lerp.pos.trBase[2]", f32(30)},
                     {"lerp.pos.trDelta[0]", f32(100)},
                     {"lerp.apos.trType", 2},
                     {"lerp.apos.trBase[1]", f32(90)},
                     {"lerp.apos.trDelta[2]", f32(-180)},
                     {"lerp.u.missile.launchTime", BLAST_NOW - 100},
                     {"lerp.eFlags", 0x20},
                     {"groundEntityNum", 1022},
                     {"surfType", 7},
                     {"weapon", 3},
                     {"eventSequence", 5},
                     {"events[1]", 44},
                     {"eventParms[1]", 7}};
        for (const auto& w : words) {
            SCOPED_TRACE(w.name);
            EXPECT_EQ(entity_word_cod4(state, w.name), std::optional<std::uint32_t>(w.value));
        }
        // A frag grenade repeats its weapon, 3, as "index" and sets "clientNum" to 64, one past
        // the client numbers 0 to 63. The other missile leaves both words at 0.
        EXPECT_EQ(entity_word_cod4(state, "index"), std::optional<std::uint32_t>(is_frag ? 3u : 0u));
        EXPECT_EQ(entity_word_cod4(state, "clientNum"), std::optional<std::uint32_t>(is_frag ? 64u : 0u));
    }
}

class Cod4MissileExplosion : public Cod4BlastRoom {
protected:
    // The player damage callback keeps its flags and means of death.
    void SetUp() override {
        // The edit works on a copy of the shared callback script. If that script's empty damage
        // callback is ever written differently, the search fails here and not later in a test that
        // finds no recorded hit.
        std::string callbacks(testing::COD4_CALLBACKS_GSC);
        const std::string_view bare = "CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) {}";
        const std::size_t at = callbacks.find(bare);
        ASSERT_NE(at, std::string::npos);
        // The fourth argument holds the damage flags and the fifth the means of death. The script
        // puts them in level fields, where a test can read them after the blast.
        callbacks.replace(at, bare.size(),
                          "CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j)\n{\n    level.hit_flags = d;\n"
                          "    level.hit_mod = e;\n}");
        room.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = callbacks;
        // Comes last, because entering the room uses the scripts as they are by then. An override
        // does not run the base set-up by itself.
        Cod4BlastRoom::SetUp();
    }
    // Weapon 1 with these explosion values, and a grenade of it owned by
    // client 0 resting (or, with ground 1023, flying) at `origin`.
    entity::EntityHandle grenade(const math::Vec3& origin, std::int32_t offhand, std::int32_t kind,
                                 std::uint32_t ground = 1022, std::int32_t owner_kind = 1) {
        // Sets the values of weapon 1 anew on each call, and they count for earlier grenades of
        // that weapon too. A test with two kinds must therefore explode the first before it makes
        // the second. The cone of 180 gives a full sphere.
        room.weapon({param_int_cod4(weapon_move_param_cod4("offhandClass"), offhand),
                     param_int_cod4(weapon_move_param_cod4("projExplosionType"), kind),
                     param_int_cod4(weapon_move_param_cod4("explosionRadius"), 256),
                     param_int_cod4(weapon_move_param_cod4("explosionRadiusMin"), 50),
                     param_int_cod4(weapon_move_param_cod4("explosionInnerDamage"), 200),
                     param_int_cod4(weapon_move_param_cod4("explosionOuterDamage"), 50),
                     param_float_cod4(weapon_move_param_cod4("damageConeAngle"), 180.0f)});
        // The record goes straight into the missile list with no launch. Its trajectory is
        // stationary, so the blast happens at `origin` whatever the level time is.
        MissileRecordCod4 m;
        m.entity = room.spawn();
        m.grenade = true;
        m.owner_kind = owner_kind;
        m.owner = 0;
        m.weapon = 1;
        m.ground = ground;
        m.spawn_time = BLAST_NOW - 1000;
        m.origin = origin;
        m.pos = net::Trajectory{net::TrajectoryType::Stationary, 0, 0, origin, {}};
        room.cod4().missiles.push_back(m);
        return m.entity;
    }
};

// A smoke grenade on no ground does not explode at either age. At 1000 ms it stays in the list
// with a new fuse of 50 ms to try again; past 60000 ms it is removed with a "death" but no
// "explode" and no event.
TEST_F(Cod4MissileExplosion, ASmokeGrenadeInTheAirWaitsAndIsDroppedAfterAMinute) {
    const struct {
        std::int32_t age;
        bool kept;
    } cases[] = {{1000, true}, {60001, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        // The first case leaves its grenade in the list, and `back()` and the checks below should
        // see the new one alone.
        room.cod4().missiles.clear();
        room.state().script.pending_notifies.clear();
        const entity::EntityHandle h = grenade({0, -300, 100}, 2, 5, 1023);
        // For the older case this gives 20000 − 60001 = −40001, so the age must be worked out with
        // signed times.
        room.cod4().missiles.back().spawn_time = BLAST_NOW - c.age;
        explode_missile_cod4(*room.level, h);
        const std::optional<MissileRecordCod4> m = find_missile_cod4(room.cod4(), h);
        EXPECT_EQ(m.has_value(), c.kept);
        if (m) {
            EXPECT_EQ(m->fuse_time, SMOKE_RETRY_TIME_COD4);
        }
        EXPECT_EQ(room.notifies_of(h), c.kept ? std::vector<std::string>{} : std::vector<std::string>{"death"});
        EXPECT_TRUE(room.cod4().explosion_events.empty());
    }
}

// The blast position is cut to whole numbers towards zero: 40.7 becomes 40 and −300.2 becomes
// −300, where rounding down would give −301. The notify and the event both carry the cut position.
TEST_F(Cod4MissileExplosion, AFragAtRestExplodesWithItsEventAndSplash) {
    room.player(0, {300 - 200, -300, 0.5f});
    const entity::EntityHandle h = grenade({40.7f, -300.2f, 8.9f}, 1, 0);
    explode_missile_cod4(*room.level, h);
    const std::vector<host::PendingNotify> notes = room.notifies_with_args(h);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].event, "explode");
    EXPECT_EQ(notes[0].args, std::vector<gsc::Value>{gsc::Value::vector({40, -300, 8})});
    // The "death" comes after "explode", when the missile is removed, so scripts waiting on the
    // grenade see the explosion first.
    EXPECT_EQ(notes[1].event, "death");
    EXPECT_FALSE(find_missile_cod4(room.cod4(), h));
    ASSERT_EQ(room.cod4().explosion_events.size(), 1u);
    const ExplosionEventCod4& e = room.cod4().explosion_events[0];
    EXPECT_EQ(e.event, 45u);
    EXPECT_EQ(e.event_parm, combat::dir_to_byte({0, 0, 1}));
    EXPECT_EQ(e.entity_flags, EXPLOSION_FLAG_COD4);
    EXPECT_EQ(e.free_time, BLAST_NOW + 61000);
    EXPECT_EQ(e.position, (math::Vec3{40, -300, 8}));
    EXPECT_FALSE(e.smoke);
    ASSERT_EQ(room.cod4().splash_damage.size(), 1u);
    // Client 0 owns the grenade and stands 60 away from it: owners are hit by their own splash
    // like others.
    EXPECT_EQ(room.cod4().splash_damage[0].client, 0u);
    EXPECT_GT(room.cod4().splash_damage[0].damage, 0);
    EXPECT_EQ(room.level_field("hit_flags"), gsc::Value::integer(SPLASH_DAMAGE_FLAGS_COD4));
    const gsc::Value mod = room.level_field("hit_mod");
    ASSERT_EQ(mod.kind(), gsc::ValueKind::String);
    EXPECT_EQ(room.level->vm.atoms().text(mod.as_atom()), "MOD_GRENADE_SPLASH");

    // Feeds the real event through the state builder, which ties the hand-made events of the
    // earlier test to what an explosion records.
    const auto states = explosion_event_states_cod4(room.cod4().explosion_events);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].first, e.entity.number);
    EXPECT_NE(room.state().table().get(e.entity.number, e.entity.generation), nullptr) << "the event entity is live";
}

// Two blasts in a row. The smoke at rest makes an event with its own flags, and the flashbang
// without an owner shows that the splash needs an owner while the flash does not.
TEST_F(Cod4MissileExplosion, SmokeRecordsItsFlagsAndNoOwnerMeansNoSplashButAFlash) {
    const entity::EntityHandle smoke = grenade({0, -300, 60}, 2, 5);
    explode_missile_cod4(*room.level, smoke);
    ASSERT_EQ(room.cod4().explosion_events.size(), 1u);
    EXPECT_TRUE(room.cod4().explosion_events[0].smoke);
    EXPECT_EQ(room.cod4().explosion_events[0].entity_flags, SMOKE_EVENT_FLAGS_COD4);
    EXPECT_EQ(room.cod4().explosion_events[0].event, 49u);
    EXPECT_EQ(room.cod4().explosion_events[0].event_parm, combat::dir_to_byte({0, 0, 1})) << "nothing below: up";

    // Yaw 180 turns the player at x = 100 towards lower x, where the bang will be.
    const entity::EntityHandle viewer = room.player(0, {100, -300, 0.5f}, {0, 180, 0});
    const entity::EntityHandle flash = grenade({0, -300, 30}, 3, 2, 1022, 0);
    explode_missile_cod4(*room.level, flash);
    EXPECT_TRUE(room.cod4().splash_damage.empty()) << "owner kind 0 deals no splash";
    std::vector<host::PendingNotify> flashed;
    // The viewer can have other notifies in the queue, so those named "flashbang" are picked out
    // before they are counted.
    for (const host::PendingNotify& n : room.notifies_with_args(viewer)) {
        if (n.event == "flashbang") flashed.push_back(n);
    }
    ASSERT_EQ(flashed.size(), 1u);
    ASSERT_EQ(flashed[0].args.size(), 4u);
    // The third argument is the attacker. With no owner it is undefined, but it keeps its place,
    // so the owner team stays fourth.
    EXPECT_EQ(flashed[0].args[2].kind(), gsc::ValueKind::Undefined);
    // A bound and not an exact 1, since the eye need not be level with the bang.
    EXPECT_GT(flashed[0].args[1].as_float(), 0.9f) << "looking at the bang";
}

// Two ways an explosion can come up short. A weapon index past the table stops it before it
// changes anything, so the missile stays with its trajectory untouched. A full entity table costs
// only the event the clients would see; notifies, splash, flash and removal still happen.
TEST_F(Cod4MissileExplosion, AWeaponPastTheTableLeavesTheRecordAndAFullTableStillNotifies) {
    const entity::EntityHandle stray = grenade({0, -300, 30}, 1, 0);
    room.cod4().missiles.back().weapon = 9;
    explode_missile_cod4(*room.level, stray);
    ASSERT_TRUE(find_missile_cod4(room.cod4(), stray));
    EXPECT_EQ(find_missile_cod4(room.cod4(), stray)->pos.trBase, (math::Vec3{0, -300, 30}));
    EXPECT_TRUE(room.notifies_of(stray).empty());

    room.player(0, {60, -300, 0.5f});
    // Made before the table is filled, as the grenade needs an entity of its own.
    const entity::EntityHandle flash = grenade({0, -300, 30}, 3, 2);
    std::size_t spawned = 0;
    // Spawns until the table refuses. The limit of 2048 turns a table that never fills into a
    // failed test instead of an endless loop.
    while (true) {
        gsc::vm::ThrowawayCtx scratch(room.level->vm);
        if (!room.state().table().spawn_entity(scratch.ctx)) break;
        ASSERT_LT(++spawned, 2048u);
    }
    explode_missile_cod4(*room.level, flash);
    EXPECT_TRUE(room.cod4().explosion_events.empty());
    EXPECT_EQ(room.notifies_of(flash), (std::vector<std::string>{"explode", "death"}));
    EXPECT_EQ(room.cod4().splash_damage.size(), 1u);
    const std::vector<std::string> player_notes = room.notifies_of(room.handle(0));
    EXPECT_NE(std::find(player_notes.begin(), player_notes.end(), "flashbang"), player_notes.end());
}

// The sight test on a vehicle uses its model's bounds placed at its origin. Bounds are found by
// model name without regard to case, and a vehicle whose model has none is left out of the splash.
// The one behind the wall is about 133 from the blast, so it is missed by sight and not by range.
TEST_F(Cod4MissileExplosion, AVehicleIsSplashedOverItsModelBoundsThroughItsOwnFilter) {
    auto bounds = std::make_shared<ModelBoundsTableCod4>();
    bounds->emplace("vehicle_truck",
                    std::make_shared<const ModelBoundsCod4>(ModelBoundsCod4{{-40, -40, 0}, {40, 40, 64}}));
    room.cod4().model_bodies.models.bounds = bounds;
    // 650 from the blast, so the owner takes no splash and is there only to be named as the
    // attacker.
    const entity::EntityHandle owner = room.player(0, {-400, -300, 0.5f});
    const struct {
        const char* name;
        const char* model;
        math::Vec3 origin;
        bool grenades;
        bool hit;
    } cases[] = {
        {"in the open", "vehicle_truck", {150, -300, 0}, true, true},
        {"a model name in other case", "Vehicle_Truck", {150, -300, 0}, true, true},
        {"a vehicle that ignores grenades", "vehicle_truck", {150, -300, 0}, false, false},
        {"behind the wall", "vehicle_truck", {380, -300, 0}, true, false},
        {"a model without bounds", "vehicle_jeep", {150, -300, 0}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        room.cod4().vehicles.clear();
        room.state().script.pending_notifies.clear();
        HelicopterCod4 v;
        v.entity = room.spawn();
        v.model = c.model;
        v.origin = c.origin;
        v.damage_filter.grenade = c.grenades;
        // The blast walks the vehicle list, so the truck must be in it by now. Its grenade filter
        // decides whether a splash of this kind counts at all.
        room.cod4().vehicles.push_back(v);
        {
            gsc::vm::ThrowawayCtx scratch(room.level->vm);
            (void)fields::write_script_field(room.state(), scratch.ctx, v.entity.number, v.entity.generation,
                                             script::intern(scratch.ctx, "health"), gsc::Value::integer(1000));
            // The damage notify names only texts the scripts already hold.
            (void)script::intern(scratch.ctx, "MOD_GRENADE_SPLASH");
        }
        const math::Vec3 at{250, -300, 30};
        explode_missile_cod4(*room.level, grenade(at, 1, 0));
        const std::vector<host::PendingNotify> notes = room.notifies_with_args(v.entity);
        if (!c.hit) {
            EXPECT_TRUE(notes.empty());
            continue;
        }
        // One notify means "damage" without "death": the health of 1000 is far more than the
        // splash can take.
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].event, "damage");
        ASSERT_EQ(notes[0].args.size(), 9u);
        RadiusDamageParams blast = blast_at(at);
        // The falloff is measured from the vehicle's origin and not from the middle of its bounds.
        // Here that is about 104 units.
        const math::Vec3 centre{c.origin[0], c.origin[1], c.origin[2]};
        EXPECT_EQ(notes[0].args[0].as_int(), splash_falloff_cod4(blast, centre, 1.0f).damage);
        EXPECT_EQ(notes[0].args[1], gsc::Value::entity(owner.ent_id()));
        EXPECT_EQ(room.level->vm.atoms().text(notes[0].args[4].as_atom()), "MOD_GRENADE_SPLASH");
        EXPECT_EQ(notes[0].args[8].as_int(), SPLASH_DAMAGE_FLAGS_COD4);
    }
}

// Runs radius damage as a job: a request or a test fills in the blast and its targets, and the
// step works through them. Script calls and notifies are read back afterwards.
class Cod4RadiusJob : public Cod4BlastRoom {
protected:
    // Weapon 1 named "test_mp" in the table, with these values.
    void named_weapon(std::int32_t type, float loc_none) {
        room.weapon({param_int_cod4(weapon_move_param_cod4("weaponType"), type),
                     param_float_cod4(weapon_move_param_cod4("locNone"), loc_none)});
        HostState& s = room.cod4();
        // Index 0 stays unnamed, so the weapon under test is at 1. The record links that index to
        // a name and the definition is stored under the same name, so both must agree for the
        // weapon to resolve.
        s.weapon_table.records.resize(2);
        s.weapon_table.records[1].name = "test_mp";
        auto def = std::make_shared<Cod4WeaponDef>();
        def->def.name = "test_mp";
        s.weapon_defs["test_mp"] = def;
    }
    // Has no targets yet; tests add them. The attacker is the handle of client 0, so that player
    // must be in the room before this is called.
    RadiusDamageJob job(bool has_weapon, std::uint32_t weapon) {
        RadiusDamageJob j;
        j.has_weapon = has_weapon;
        j.weapon = weapon;
        j.means_of_death = "MOD_GRENADE_SPLASH";
        j.attacker = room.handle(0);
        j.origin = {0, -300, 0.5f};
        j.range = 256.0f;
        j.max_damage = 200.0f;
        j.min_damage = 50.0f;
        return j;
    }
};

// What `entities_near_explosion` keeps about (0, −300, 0.5) in range 256:
// the client 0 and the expected entities, in any order of the tree.
void request_targets_match(script::Level& level, std::vector<std::pair<std::uint32_t, std::uint64_t>> expected) {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> found;
    // Numbers below 64 are clients and those from 64 up other entities, and each must come with
    // the matching kind. For a client the second number is set to 0, as the expected list does not
    // care about it.
    for (const RadiusTarget& t : entities_near_explosion(level, {0, -300, 0.5f}, 256.0f)) {
        EXPECT_EQ(t.kind, t.first < 64 ? CANDIDATE_PLAYER_COD4 : CANDIDATE_ENTITY_COD4);
        found.emplace_back(t.first, t.first < 64 ? 0 : t.second);
    }
    // The tree promises no order, so both lists are sorted before they are compared.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

// Weapon type 0 is scaled by "locNone", 30 × 2 = 60, while type 1 keeps its 30. Weapon 5 is past
// the table: its name falls back to "none", and a damage of 0 is raised to 1. The direction (0, 0,
// 24) is passed on with length 1.
TEST_F(Cod4RadiusJob, TheCallbackArgumentsScaleBulletsByLocNone) {
    room.player(0, {500, 500, 0});
    const struct {
        const char* name;
        std::int32_t type;
        std::uint32_t weapon;
        std::int32_t damage;
        std::int32_t dealt;
        const char* weapon_name;
    } cases[] = {{"a bullet weapon with locNone 2", 0, 1, 30, 60, "test_mp"},
                 {"a grenade", 1, 1, 30, 30, "test_mp"},
                 {"a weapon that does not resolve", 0, 5, 0, 1, "none"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        named_weapon(c.type, 2.0f);
        gsc::vm::ThrowawayCtx scratch(room.level->vm);
        const std::vector<gsc::Value> args =
            radius_damage_weapon_cod4(room.state(), scratch.ctx, job(true, c.weapon), c.damage, {0, 0, 24});
        ASSERT_EQ(args.size(), 9u);
        EXPECT_EQ(args[0].kind(), gsc::ValueKind::Undefined) << "no inflictor";
        EXPECT_EQ(args[1], gsc::Value::entity(room.handle(0).ent_id()));
        EXPECT_EQ(args[2], gsc::Value::integer(c.dealt));
        EXPECT_EQ(args[3], gsc::Value::integer(5));
        EXPECT_EQ(room.level->vm.atoms().text(args[4].as_atom()), "MOD_GRENADE_SPLASH");
        EXPECT_EQ(room.level->vm.atoms().text(args[5].as_atom()), c.weapon_name);
        EXPECT_EQ(args[6], gsc::Value::vector({0, -300, 0.5f}));
        EXPECT_EQ(args[7], gsc::Value::vector({0, 0, 1}));
        EXPECT_EQ(room.level->vm.atoms().text(args[8].as_atom()), "none");
    }
}

// The damageable entity is tested through the job. Sight is checked when the job runs, so a listed
// target behind the wall gets no notify, yet the job still ends and leaves the stack.
TEST_F(Cod4RadiusJob, ADamageableEntityGetsItsDamageNotifyOnlyInSight) {
    named_weapon(1, 1.0f);
    room.player(0, {500, 500, 0});
    const struct {
        const char* name;
        math::Vec3 origin;
        bool damaged;
    } cases[] = {{"in the open", {100, -300, 10}, true}, {"behind the wall", {340, -300, 10}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        room.state().script.pending_notifies.clear();
        // A missile in the list is a damageable box around its origin.
        MissileRecordCod4 m;
        m.entity = room.spawn();
        m.origin = c.origin;
        room.cod4().missiles.push_back(m);
        // Being in the missile list gives the entity its box, and this set makes it open to
        // damage. It is keyed by the packed handle, like the owners.
        room.state().combat.damageable.insert(m.entity.packed());
        RadiusDamageJob j = job(true, 1);
        j.origin = {250, -300, 30};
        j.targets = {{CANDIDATE_ENTITY_COD4, m.entity.number, m.entity.generation}};
        // Replaces the whole stack, so the job under test is the only one and an empty stack
        // afterwards means it has finished.
        room.cod4().radius_jobs = {j};
        gsc::vm::ThrowawayCtx scratch(room.level->vm);
        cod4_radius_damage_impl(room.state(), scratch.ctx);
        // No health field counts as 0, so a damaged one dies.
        const std::vector<std::string> expected =
            c.damaged ? std::vector<std::string>{"damage", "death"} : std::vector<std::string>{};
        EXPECT_EQ(room.notifies_of(m.entity), expected);
        EXPECT_TRUE(room.cod4().radius_jobs.empty());
    }
}

// A vehicle's health is kept in its own record and lowered there. It gets "damage" first and then
// "death" when its health runs out; a vehicle that is hidden or filtered gets neither and keeps
// its health.
TEST_F(Cod4RadiusJob, AVehicleTargetLosesHealthAndGetsItsNotifiesOnlyInSight) {
    named_weapon(1, 1.0f);
    room.player(0, {500, 500, 0});
    const struct {
        const char* name;
        math::Vec3 origin;
        std::int32_t health;
        bool grenades;
        std::vector<std::string> notes;
    } cases[] = {
        {"in the open", {100, -300, 0}, 1000, true, {"damage"}},
        {"one that dies", {100, -300, 0}, 5, true, {"damage", "death"}},
        {"behind the wall", {340, -300, 0}, 1000, true, {}},
        {"one whose definition ignores grenades", {100, -300, 0}, 1000, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        room.state().script.pending_notifies.clear();
        room.cod4().vehicles.clear();
        const entity::EntityHandle truck = room.spawn();
        // The truck gets no model name in this test, so its box is set on the entity itself, 40
        // wide and 40 high.
        entity::GameEntity* e = room.state().table().get(truck.number, truck.generation);
        ASSERT_NE(e, nullptr);
        e->shape = entity::EntityShape::Model;
        e->mins = {-20, -20, 0};
        e->maxs = {20, 20, 40};
        room.place(truck, c.origin);
        HelicopterCod4 v;
        v.entity = truck;
        v.health = c.health;
        v.origin = c.origin;
        v.damage_filter.grenade = c.grenades;
        room.cod4().vehicles.push_back(v);
        RadiusDamageJob j = job(true, 1);
        j.origin = {250, -300, 30};
        j.targets = {{CANDIDATE_VEHICLE_COD4, truck.number, truck.generation}};
        room.cod4().radius_jobs = {j};
        gsc::vm::ThrowawayCtx scratch(room.level->vm);
        cod4_radius_damage_impl(room.state(), scratch.ctx);
        EXPECT_EQ(room.notifies_of(truck), c.notes);
        EXPECT_TRUE(room.cod4().radius_jobs.empty());
        if (c.notes.empty()) {
            EXPECT_EQ(room.cod4().vehicles[0].health, c.health);
            continue;
        }
        RadiusDamageParams b = blast_at({250, -300, 30});
        const std::int32_t expected = splash_falloff_cod4(b, c.origin, 1.0f).damage;
        // In the open the blast is about 153 away and deals about 110, so health 5 goes to about
        // −105. Health does not go below −999, a floor these numbers do not reach.
        EXPECT_EQ(room.cod4().vehicles[0].health, std::max(c.health - expected, -999));
        const std::vector<host::PendingNotify> with_args = room.notifies_with_args(truck);
        ASSERT_FALSE(with_args.empty());
        ASSERT_EQ(with_args[0].args.size(), 9u);
        EXPECT_EQ(with_args[0].args[0].as_int(), expected);
        EXPECT_EQ(with_args[0].args[8].as_int(), 5);
    }
}

// Damage to a player goes through a script callback, so the step leaves a call in the context
// instead of finishing the hit. With players spared it makes no call and the job ends at once.
TEST_F(Cod4RadiusJob, TheJobStackCallsThePlayerDamageCallbackUnlessPlayersAreSpared) {
    named_weapon(1, 1.0f);
    room.player(0, {500, 500, 0});
    room.player(1, {128, -300, 0.5f});
    for (const bool spared : {false, true}) {
        SCOPED_TRACE(spared);
        RadiusDamageJob j = job(true, 1);
        j.targets = {{CANDIDATE_PLAYER_COD4, 1, 1}};
        // Assigned afresh each round, so a job still waiting on its callback from the round before
        // does not count in this one.
        room.cod4().radius_jobs = {j};
        room.cod4().players_ignore_radius_damage = spared;
        gsc::vm::ThrowawayCtx scratch(room.level->vm);
        cod4_radius_damage_impl(room.state(), scratch.ctx);
        if (spared) {
            EXPECT_TRUE(scratch.calls.empty());
            EXPECT_TRUE(room.cod4().radius_jobs.empty());
            continue;
        }
        ASSERT_EQ(scratch.calls.size(), 1u);
        EXPECT_EQ(scratch.calls[0].host_op, HOST_OP_COD4_RADIUS_DAMAGE);
        EXPECT_EQ(room.level->vm.atoms().text(scratch.calls[0].func.name), "CodeCallback_PlayerDamage");
        ASSERT_GE(scratch.calls[0].args.size(), 9u);
        // Client 1 stands 128 from the blast, half the range, which gives 200 − 75 = 125.
        EXPECT_EQ(scratch.calls[0].args[2], gsc::Value::integer(125));
    }
}

TEST_F(Cod4RadiusJob, TheSharedRequestTakesClientsAndEntitiesNearTheBlast) {
    named_weapon(1, 1.0f);
    room.player(0, {0, -300, 0.5f});
    room.player(1, {500, 500, 0});
    // The search range is 256, yet the entity 100 away is not taken and neither is the one just
    // below the blast. The box for entities is thus much tighter than the range, and what the tree
    // finds is filtered again.
    const struct {
        const char* name;
        math::Vec3 origin;
        bool taken;
    } placed[] = {{"inside the near box", {10, -290, 20}, true},
                  {"beside it, in the tree's box", {100, -300, 0.5f}, false},
                  {"below the blast", {0, -300, -10}, false}};
    std::vector<std::pair<std::uint32_t, std::uint64_t>> expected{{0, 0}};
    for (const auto& p : placed) {
        const entity::EntityHandle h = room.spawn();
        room.place(h, p.origin);
        area::AreaLinkParams link;
        link.absmin = {p.origin[0] - 4, p.origin[1] - 4, p.origin[2] - 4};
        link.absmax = {p.origin[0] + 4, p.origin[1] + 4, p.origin[2] + 4};
        link.contents = 1;
        area::area_link_entity(room.state().geometry.area_tree, h.number, link);
        if (p.taken) expected.emplace_back(h.number, h.generation);
    }
    // A name resolves to the table index, 1 for "test_mp". Both "none" and an unknown name make a
    // job without a weapon and not a failed request, so such damage is still dealt.
    const struct {
        const char* weapon;
        bool has_weapon;
    } cases[] = {{"test_mp", true}, {"none", false}, {"missing_mp", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weapon);
        room.cod4().radius_jobs.clear();
        damage::RadiusDamageRequest request;
        request.weapon = c.weapon;
        request.origin = {0, -300, 0.5f};
        // Below the least range, so the job must come out with 1. A range of 0 would leave the
        // falloff with nothing to divide by.
        request.range = 0.25f;
        request.max_damage = 200.0f;
        request.min_damage = 50.0f;
        make_radius_damage_request(*room.level, request, room.handle(0), std::nullopt);
        ASSERT_EQ(room.cod4().radius_jobs.size(), 1u);
        const RadiusDamageJob& j = room.cod4().radius_jobs[0];
        EXPECT_EQ(j.has_weapon, c.has_weapon);
        if (c.has_weapon) {
            EXPECT_EQ(j.weapon, 1u);
        }
        EXPECT_EQ(j.range, 1.0f) << "at least 1";
        EXPECT_EQ(j.means_of_death, "MOD_EXPLOSIVE");
        EXPECT_FALSE(j.has_inflictor);
        EXPECT_EQ(j.next, 0u);
    }
    // Asked once and outside the loop, as the targets depend on position and range and not on the
    // weapon. Client 1, far off at (500, 500), must be missing from the result.
    request_targets_match(*room.level, expected);
}

}  // namespace
}  // namespace brov::game::cod4
