/*
 * Runs the pickup, touch, trajectory, roll and motion functions of dropped weapons on a small
 * level built for each test. The fixture sets the clock and a four-entry weapon table, and its
 * helpers put in a player and weapons; a test then makes one call and reads back the item list,
 * the player's slots, the queued notifies and the entities to free. Traces come from a queue the
 * test fills, so the test decides what a falling weapon hits. The cases count on level time 8000,
 * and the table-driven ones load the level afresh for each case.
 */
#include "game/cod4/dropped_weapons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "game/cod4/client_record.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "game/cod4/weapon_cache.h"
#include "game/fields/read.h"
#include "game/host/level_state.h"
#include "game/script/clients.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod4 {
namespace {

// A world whose traces give the answers queued, in order, and then nothing.
class ScriptedDropWorld final : public host::Cod4TraceWorld {
  public:
    // Mutable because the trace method is const yet takes its answer off the front.
    mutable std::deque<host::Cod4TraceResult> answers;
    // Counts the unanswered traces too, so a test can tell whether the motion step traced a second
    // time for a slide.
    mutable int traces = 0;
    host::Cod4TraceResult walkable_trace(const math::Vec3&, const math::Vec3&, const math::Vec3&, const math::Vec3&,
                                         std::uint32_t) const override {
        ++traces;
        // An empty queue gives a default result; the first motion step below relies on it to let
        // the weapon drop freely.
        if (answers.empty()) return {};
        host::Cod4TraceResult r = answers.front();
        answers.pop_front();
        return r;
    }
    // Leaves the result as it is, so entities near the path never change a queued answer.
    void candidate_test(const host::Cod4EntityShape&, const math::Vec3&, const math::Vec3&, const math::Vec3&,
                        const math::Vec3&, host::Cod4TraceResult&) const override {}
    std::uint64_t model_count() const override { return 0; }
    void trace_brush_model(const host::Cod4BrushModelRef&, const math::Vec3&, const math::Vec3&, const math::Vec3&,
                           const math::Vec3&, std::uint32_t, host::Cod4TraceResult&) const override {}
};

// A fraction of 0 stops the move where it starts and 1 lets it run to its end. The default normal
// points straight up, a flat floor.
host::Cod4TraceResult floor_hit(float fraction, math::Vec3 normal = {0.0f, 0.0f, 1.0f}, bool start_solid = false) {
    host::Cod4TraceResult r;
    r.fraction = fraction;
    r.normal = normal;
    r.start_solid = start_solid;
    return r;
}

// Both numbers index the weapon table and share ammunition 3, so a carbine holder can take a
// rifle's stock.
constexpr std::uint32_t DROPPED_RIFLE = 1;
constexpr std::uint32_t DROPPED_CARBINE = 2;

class Cod4DroppedWeapons : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture.load();
        ASSERT_TRUE(fixture.level);
        // Bar times are judged against this clock: 9000 is still ahead, while 8000 counts as over.
        fixture.state().level_clock.time = 8000;
        // Weapons 1 and 2 share ammunition 3; weapon 3 has ammunition 4.
        std::vector<WeaponDefCod4>& records = fixture.cod4().weapon_table.records;
        records.resize(4);
        // Starts at 1: record 0 keeps its defaults, and the motion test still drops a weapon of
        // that number.
        for (std::uint32_t w = 1; w < 4; ++w) {
            records[w].name = "w" + std::to_string(w);
            records[w].ammo_index = w == 3 ? 4 : 3;
            records[w].max_ammo = 200;
        }
        sync_weapon_cache_cod4(fixture.cod4());
    }
    // Gives a decoded copy; changes to it reach the client only through set_player_state.
    PlayerStateCod4 player_state() {
        return read_ps_slots_cod4(*fixture.cod4().client_records.at(0).player);
    }
    void set_player_state(const PlayerStateCod4& ps) {
        write_ps_slots_cod4(ps, *fixture.cod4().client_records.at(0).player);
    }
    // Player 0, alive and playing, holding `held` with `ammo` rounds of
    // ammunition 3.
    void player(std::uint32_t held, std::int32_t ammo) {
        init_game_client_cod4(*fixture.level, 0, "p0", {});
        // Runs before the health and session state are set, so whatever the events write cannot
        // replace the values below.
        script::run_client_events(*fixture.level);
        host::ClientGameState& record = fixture.state().clients.records.at(0);
        record.health = 100;
        fixture.set_text(fixture.handle(0), "sessionstate", "playing");
        // These two slots are written before player_state() decodes them. Done after, the copy
        // written back at the end would carry the old values over them.
        brov::cod4::PlayerStateSlots& slots = fixture.cod4().client_records.at(0).player->ps;
        slots[ps_slot_cod4("otherFlags")] = 4;
        slots[ps_slot_cod4("pm_type")] = 0;
        PlayerStateCod4 ps = player_state();
        // One bit for each weapon number: holding weapon 2 gives 1 << 2 = 4. Assigning the whole
        // word drops any other weapon below 32.
        ps.weapons[0] = static_cast<std::int32_t>(1u << held);
        ps.ammo[3] = ammo;
        ps.clientNum = 0;
        set_player_state(ps);
    }
    // The reference points into the item vector, so it ends with the next drop, a clear or the
    // removal of the record. Copy the entity handle first if it is needed afterwards.
    ItemRecordCod4& drop(std::uint32_t weapon, std::int32_t clip, std::int32_t stock) {
        ItemRecordCod4 item;
        item.entity = fixture.spawn();
        item.weapon = weapon;
        item.clip = clip;
        item.stock = stock;
        item.second_position = {0.0f, 0.0f, 10.0f};
        item.first_position = item.second_position;
        fixture.cod4().items.push_back(item);
        return fixture.cod4().items.back();
    }
    std::vector<std::string> notifies() {
        std::vector<std::string> out;
        for (const host::PendingNotify& n : fixture.state().script.pending_notifies) out.push_back(n.event);
        return out;
    }

    testing::Cod4Level fixture;
};

// The rifle on the ground holds 30 in its clip and 60 in stock. The same weapon takes both, 0 + 90
// = 90; with a cap of 50, 10 + 90 stops at 50 and the weapon is still freed. A carbine leaves the
// clip and takes the stock, all 60, or 40 under a cap of 40, which leaves 60 - 40 = 20.
TEST_F(Cod4DroppedWeapons, PickupsTakeWhatTheCapsAllow) {
    const struct {
        const char* what;
        std::uint32_t held;
        std::int32_t before;
        std::uint32_t max_ammo;
        std::int32_t after;
        bool freed;
        std::int32_t stock_left;
    } cases[] = {
        {"the same weapon takes clip and stock", DROPPED_RIFLE, 0, 200, 90, true, 0},
        {"capped by the maximum, freed all the same", DROPPED_RIFLE, 10, 50, 50, true, 0},
        {"another weapon of that ammunition takes the stock", DROPPED_CARBINE, 0, 200, 60, false, 0},
        {"the stock left stays in the weapon", DROPPED_CARBINE, 0, 40, 40, false, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already run SetUp once; running it again gives each case its own
        // level, clock and empty lists.
        SetUp();
        // Both weapons get the cap, so the result does not depend on which record the pickup asks.
        fixture.cod4().weapon_table.records[DROPPED_RIFLE].max_ammo = c.max_ammo;
        fixture.cod4().weapon_table.records[DROPPED_CARBINE].max_ammo = c.max_ammo;
        player(c.held, c.before);
        const entity::EntityHandle weapon = drop(DROPPED_RIFLE, 30, 60).entity;
        pickup_dropped_weapons_cod4(*fixture.level, 0);

        const PlayerStateCod4 ps = player_state();
        EXPECT_EQ(ps.ammo[3], c.after);
        // The level's own count for client 0 has to agree with the player's slots after a pickup.
        EXPECT_EQ(fixture.cod4().ammo_counts[0][3], c.after);
        // The sequence goes from 0 to 1, so the one new event sits in slot 0 with the weapon
        // number as its parameter.
        EXPECT_EQ(ps.events.eventSequence, 1);
        EXPECT_EQ(ps.events.events[0], 9);
        EXPECT_EQ(ps.events.eventParms[0], static_cast<std::int32_t>(DROPPED_RIFLE));
        EXPECT_EQ(notifies(), (std::vector<std::string>{"touch", "touch", "trigger"}));
        const host::PendingNotify& trigger = fixture.state().script.pending_notifies.at(2);
        EXPECT_EQ(trigger.receiver, weapon);
        ASSERT_EQ(trigger.args.size(), 2u);
        EXPECT_EQ(trigger.args[0], gsc::Value::entity(fixture.handle(0).ent_id()));
        EXPECT_EQ(trigger.args[1], gsc::Value());
        EXPECT_EQ(fixture.cod4().items.empty(), c.freed);
        EXPECT_EQ(fixture.cod4().frame.entities_to_free,
                  c.freed ? std::vector<entity::EntityHandle>{weapon} : std::vector<entity::EntityHandle>{});
        if (!c.freed) {
            EXPECT_EQ(fixture.cod4().items.at(0).stock, c.stock_left);
        }
        fixture.level.reset();
    }
}

// 200 is the maximum, so the full player has no room. In that case the dropper is 64, no client,
// so the bar plays no part; in the other, client 0 is barred until 9000 and the clock says 8000.
TEST_F(Cod4DroppedWeapons, AFullPlayerAndTheBarredDropperOnlyTouch) {
    const struct {
        const char* what;
        std::int32_t ammo;
        std::uint32_t dropper;
    } cases[] = {{"full", 200, 64}, {"the dropper before its bar ends", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        player(DROPPED_RIFLE, c.ammo);
        ItemRecordCod4& item = drop(DROPPED_RIFLE, 30, 60);
        item.dropper = c.dropper;
        item.dropper_bar_end = 9000;
        pickup_dropped_weapons_cod4(*fixture.level, 0);
        // The touches are heard without the trigger that a pickup adds as the third notify.
        EXPECT_EQ(notifies(), (std::vector<std::string>{"touch", "touch"}));
        EXPECT_EQ(player_state().events.eventSequence, 0);
        EXPECT_EQ(player_state().ammo[3], c.ammo);
        EXPECT_EQ(fixture.cod4().items.size(), 1u);
        EXPECT_TRUE(fixture.cod4().frame.entities_to_free.empty());
        fixture.level.reset();
    }
}

TEST_F(Cod4DroppedWeapons, ATouchNeedsTheWeaponCloseToThePlayer) {
    ItemRecordCod4 item;
    item.second_position = {0.0f, 0.0f, 10.0f};
    item.first_position = item.second_position;
    const struct {
        math::Vec3 origin;
        bool touches;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, true},   {{36.0f, 0.0f, 0.0f}, true},   {{36.5f, 0.0f, 0.0f}, false},
        {{0.0f, 0.0f, 28.0f}, true},  {{0.0f, 0.0f, 28.5f}, false},  {{0.0f, 0.0f, -78.0f}, true},
        {{0.0f, 0.0f, -79.0f}, false},
    };
    for (const auto& c : cases) {
        // At most one of the two is nonzero, so the sum names the case.
        SCOPED_TRACE(c.origin[0] + c.origin[2]);
        EXPECT_EQ(item_touch_test_cod4(item, c.origin, 70.0f, 0), c.touches);
    }
}

TEST(Cod4DroppedWeaponTrajectory, LinearStepsStopAndFallsCurve) {
    ItemRecordCod4 w;
    w.first_position = {0.0f, 0.0f, 100.0f};
    w.first_vector = {20.0f, 0.0f, 0.0f};
    w.trTime = 1000;
    w.trDuration = 50;
    w.trType = 3;
    // 20 units a second for 25 ms is 0.5. By 2000 the time is held at the 50 ms duration, which
    // gives 1, and before trTime the weapon stays at its base.
    EXPECT_FLOAT_EQ(evaluate_item_trajectory_cod4(w, 1025)[0], 0.5f);
    EXPECT_FLOAT_EQ(evaluate_item_trajectory_cod4(w, 2000)[0], 1.0f);
    EXPECT_EQ(evaluate_item_trajectory_cod4(w, 500)[0], 0.0f);
    w.trType = 5;
    // Half a second of falling is 0.5 * 800 * 0.25 = 100 units, from z 100 to 0. The duration of
    // 50 ms does not limit a fall.
    EXPECT_NEAR(evaluate_item_trajectory_cod4(w, 1500)[2], 0.0f, 1e-3);
    w.trType = 0;
    EXPECT_EQ(evaluate_item_trajectory_cod4(w, 1500), w.first_position);
}

// The direction lies along x, so pitch and yaw stay 0 and only the roll varies. The points with y
// 0 have fixed rolls of their own, which do not lie between those of their neighbours.
TEST(Cod4DroppedWeaponAngles, TheRollTurnsThePointAboutTheDirection) {
    const struct {
        math::Vec3 direction;
        math::Vec3 point;
        float roll;
    } cases[] = {
        {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, -90.0f},   // x'' = y' = 0, z'' above
        {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, 90.0f},   // x'' = y' = 0, z'' below
        {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 1.0f}, 45.0f},
        {{1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, -180.0f},
        {{1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 1.0f}, 135.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roll);
        const math::Vec3 a = relative_pitch_to_point_cod4(c.direction, c.point);
        EXPECT_EQ(a[0], 0.0f);
        EXPECT_EQ(a[1], 0.0f);
        EXPECT_NEAR(a[2], c.roll, 1e-4);
    }
}

// The stages share one level and one trace world, so each clears or reuses what the last one left.
// The clock does not move between steps.
TEST_F(Cod4DroppedWeapons, MotionFallsSlidesRestsAndLeavesTheWorld) {
    ScriptedDropWorld traces;
    std::uint32_t contents = 0;
    // Captures `contents` by reference, so setting the variable later changes the world for the
    // steps that follow.
    const DroppedWeaponWorldCod4 world{traces, [&](const math::Vec3&) { return contents; }};

    // Resting on a player in use: falls again.
    player(DROPPED_RIFLE, 0);
    ItemRecordCod4& on_player = drop(DROPPED_RIFLE, 0, 0);
    on_player.ground = 0;
    run_dropped_weapon_motion_cod4(*fixture.level, world);
    ASSERT_EQ(fixture.cod4().items.size(), 1u);
    EXPECT_EQ(fixture.cod4().items[0].trType, 5u);
    EXPECT_EQ(fixture.cod4().items[0].trTime, 8000);
    EXPECT_LT(fixture.cod4().items[0].second_position[2], 10.0f);

    // Falling onto a floor: at rest on what it hit, roll + 90 for index 1.
    traces.answers = {floor_hit(0.005f)};
    fixture.cod4().items[0].dropper = 0;
    // A bar that ends exactly now is over: the step sets the dropper to 64.
    fixture.cod4().items[0].dropper_bar_end = 8000;
    run_dropped_weapon_motion_cod4(*fixture.level, world);
    const ItemRecordCod4& rested = fixture.cod4().items.at(0);
    EXPECT_EQ(rested.trType, 0u);
    EXPECT_EQ(rested.ground, world::ENTITY_NUM_WORLD);
    EXPECT_EQ(rested.first_position, rested.second_position);
    EXPECT_EQ(rested.dropper, 64u);
    // Its entity's "origin" and "angles" are where it rests, as scripts read them.
    {
        gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
        const auto field = [&](std::string_view name) {
            const std::optional<gsc::Value> v = fields::read_script_field(
                fixture.state(), scratch.ctx, rested.entity.number, rested.entity.generation,
                script::intern(scratch.ctx, name));
            // A missing field gives a vector that cannot match the resting place, so the check
            // fails instead of reading an empty optional.
            return v ? v->as_vector() : math::Vec3{-1.0f, -1.0f, -1.0f};
        };
        EXPECT_EQ(field("origin"), rested.second_position);
        EXPECT_EQ(field("angles"), rested.angles);
    }
    // Copied out, since the clear below destroys the record that `rested` refers to.
    const float roll_index_1 = rested.angles[2];

    fixture.cod4().items.clear();
    ItemRecordCod4& index_0 = drop(0, 0, 0);
    index_0.trType = 5;
    traces.answers = {floor_hit(0.005f)};
    run_dropped_weapon_motion_cod4(*fixture.level, world);
    // The same floor hit with weapon 0 gives a roll 90 degrees lower, so the extra turn depends on
    // the weapon number.
    EXPECT_FLOAT_EQ(fixture.cod4().items.at(0).angles[2] + 90.0f, roll_index_1);

    // A steep hit in solid does not slide: one trace.
    fixture.cod4().items.clear();
    drop(DROPPED_RIFLE, 0, 0).trType = 5;
    traces.traces = 0;
    traces.answers = {floor_hit(0.0f, {0.0f, 0.6f, 0.2f}, true)};
    run_dropped_weapon_motion_cod4(*fixture.level, world);
    EXPECT_EQ(traces.traces, 1);
    // Out of solid, the same hit slides once.
    fixture.cod4().items.clear();
    drop(DROPPED_RIFLE, 0, 0).trType = 5;
    traces.traces = 0;
    // The first answer is the steep hit, the second lets the slide run its full length.
    traces.answers = {floor_hit(0.0f, {0.0f, 0.6f, 0.2f}), floor_hit(1.0f)};
    run_dropped_weapon_motion_cod4(*fixture.level, world);
    EXPECT_EQ(traces.traces, 2);

    // Resting where the contents have the top bit: removed and freed.
    fixture.cod4().items.clear();
    ItemRecordCod4& lost = drop(DROPPED_RIFLE, 0, 0);
    lost.trType = 5;
    // Copied before the step, which erases the record.
    const entity::EntityHandle lost_entity = lost.entity;
    contents = 0x80000000u;
    traces.answers = {floor_hit(0.005f)};
    run_dropped_weapon_motion_cod4(*fixture.level, world);
    EXPECT_TRUE(fixture.cod4().items.empty());
    // The entity is already dead when the step returns, unlike one emptied by a pickup, which
    // waits in the free list.
    EXPECT_FALSE(fixture.state().table().alive(lost_entity.number, lost_entity.generation));
}

}  // namespace
}  // namespace brov::game::cod4
