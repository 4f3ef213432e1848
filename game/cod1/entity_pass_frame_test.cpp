/*
 * Drives the CoD1 entity pass at two levels and checks what it leaves behind in the entity table,
 * the area tree, the script touches and the record doubles. The step tests hand one entity to
 * `run_entity_cod1` with missile and vehicle answers taken from tables, so no flight or vehicle
 * physics is needed. The pass tests call `run_entity_pass_cod1`, which builds its own records,
 * walks the entities and carries out their requests until it is done. Both kinds set the level
 * clock as well as passing the time, because queued events are stamped from the clock.
 */
#include "game/cod1/entity_pass_frame.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "game/area/area_tree.h"
#include "game/bodies/body_queue.h"
#include "game/damage/combat_records.h"
#include "game/temp_entity/temp_entity.h"
#include "game/trigger/trigger_record.h"
#include "game/wire/wire_protocol.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/entity_pass_frame_testing.h"
#include "game/cod1/missile_explosion_testing.h"
#include "game/cod1/player_slot_testing.h"

namespace brov::game::cod1 {
namespace {

using game::entity::EntityHandle;

// Missiles and vehicles as tables the tests fill.
struct DoubleRecords : testing::EntityRecordsTesting {
    // Tables are keyed by entity number alone, so a generation is ignored here; only the entity
    // table tells a freed entity from its successor. An entry in this one is what sends an entity
    // down the vehicle branch.
    std::map<std::uint32_t, VehicleGateCod1> vehicles;
    std::map<std::uint32_t, int> thinks;
    // The canned outcome is handed out again on every step; nothing here advances a flight.
    std::map<std::uint32_t, MissileStepOutcome> missiles;
    std::map<std::uint32_t, std::int32_t> fuses;
    std::map<std::uint32_t, std::uint8_t> missile_flags;
    // Kept apart from `missiles`, so a test can have a grenade in play whose missile step reports
    // nothing.
    std::map<std::uint32_t, LiveGrenadeCod1> grenades;

    // Returns the stored gate itself, not a copy: the step writes `next_think` through the
    // pointer, and the next step must see it. Map nodes stay put when other entries are added.
    VehicleGateCod1* vehicle(EntityHandle h) override {
        auto it = vehicles.find(h.number);
        return it == vehicles.end() ? nullptr : &it->second;
    }
    // A first count starts from zero, since indexing a missing key inserts a zero value.
    void vehicle_think(EntityHandle h) override { ++thinks[h.number]; }
    bool has_missile(EntityHandle h) override { return missiles.contains(h.number); }
    void arm_fuse(EntityHandle h, std::int32_t time) override { fuses[h.number] = time; }
    std::optional<LiveGrenadeCod1> live_grenade(EntityHandle h) override {
        auto it = grenades.find(h.number);
        return it == grenades.end() ? std::nullopt : std::optional<LiveGrenadeCod1>(it->second);
    }
    // A default outcome is `NotMissile`, so an entity without an entry goes on to the plain entity
    // step.
    MissileStepOutcome missile_step(EntityHandle h) override {
        auto it = missiles.find(h.number);
        return it == missiles.end() ? MissileStepOutcome{} : it->second;
    }
    void mark_hit_vehicle(EntityHandle h) override { missile_flags[h.number] |= MISSILE_HIT_VEHICLE; }
};

MissileStepOutcome outcome(MissileStepOutcome::Kind kind, const math::Vec3& position = {}) {
    MissileStepOutcome o;
    o.kind = kind;
    o.position = position;
    return o;
}

struct StepFixture {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(22);
    EntityPassCursor cursor;
    DoubleRecords records;

    // The flying branch links the missile into this tree, and the trigger test links its trigger
    // there.
    StepFixture() { level->state->geometry.area_tree = game::area::build_area_tree(-4096, -4096, 4096, 4096, 1024); }
    // The spawn result is dereferenced unchecked, so a full table is not handled. The scratch
    // script context lasts only for this call.
    EntityHandle spawn() {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        return *level->state->table().spawn_entity(scratch.ctx);
    }
    // A freeing think due at `time`.
    void think_at(EntityHandle h, std::int32_t time) {
        // The handle must be alive, as the lookup is not checked for null.
        game::entity::GameEntity* e = level->state->table().get(h.number, h.generation);
        e->think = game::entity::Think{0, 0};
        e->next_think = time;
    }
    bool alive(EntityHandle h) { return level->state->table().alive(h.number, h.generation); }
    // Keeps the clock and the time argument equal, so code reading either sees the same moment.
    std::optional<EntityPassRequest> step(EntityHandle h, std::int32_t time) {
        level->state->level_clock.time = time;
        return run_entity_cod1(*level, cursor, h, time, records);
    }
};

TEST(EntityStepCod1, AnEventEntityGoesAt301MsPastItsEventNotAt300) {
    StepFixture fx;
    fx.level->state->level_clock.time = 1000;
    temp_entity::TempEntityEvent event;
    event.event = 41;
    {
        gsc::vm::ThrowawayCtx scratch(fx.level->vm);
        temp_entity::queue_temp_entity(*fx.level->state, scratch.ctx, event);
    }
    // The entity is made inside the queue call, so its handle is read back from the newest queue
    // entry.
    const EntityHandle e = fx.level->state->temp_events.entities.back().handle;
    // Queued at 1000, the event is 300 ms old here and stays; at 1301 it is 301 ms old and goes.
    fx.step(e, 1300);
    EXPECT_TRUE(fx.alive(e));
    fx.step(e, 1301);
    EXPECT_FALSE(fx.alive(e));
}

TEST(EntityStepCod1, AVehicleThinksAtMostEvery50MsAndItsThinkTimerStillFreesIt) {
    StepFixture fx;
    const EntityHandle jeep = fx.spawn();
    fx.records.vehicles[jeep.number] = {false, 0};
    // Thinks run at 0, 50 and 100: each sets the gate to its own time plus 50, so 20 and 40 fall
    // short of 50, and 60 falls short of 100.
    for (std::int32_t t : {0, 20, 40, 50, 60, 100}) fx.step(jeep, t);
    EXPECT_EQ(fx.records.thinks[jeep.number], 3);

    const EntityHandle parked = fx.spawn();
    // `no_think` closes only the gate. The entity's own due think is run before the gate is looked
    // at, so the vehicle can still be freed.
    fx.records.vehicles[parked.number] = {true, 0};
    fx.think_at(parked, 200);
    fx.step(parked, 150);
    EXPECT_TRUE(fx.alive(parked));
    EXPECT_EQ(fx.records.thinks[parked.number], 0);
    fx.step(parked, 200);
    EXPECT_FALSE(fx.alive(parked));
}

TEST(EntityStepCod1, AScriptThinkTimeOnAMissileBecomesItsFuse) {
    StepFixture fx;
    const EntityHandle grenade = fx.spawn();
    fx.records.missiles[grenade.number] = outcome(MissileStepOutcome::Kind::Flying, {0, 0, 64});
    fx.think_at(grenade, 3500);
    // The fuse is taken at time 100, long before 3500: the think need not be due, only freeing and
    // with a time above zero. Clearing it afterwards keeps the entity from being freed by the same
    // timer.
    EXPECT_FALSE(fx.step(grenade, 100));
    EXPECT_EQ(fx.records.fuses.at(grenade.number), 3500);
    EXPECT_EQ(fx.level->state->table().get(grenade.number, grenade.generation)->think, game::entity::Think{});
    EXPECT_EQ(fx.level->state->table().get(grenade.number, grenade.generation)->next_think, 0);
    EXPECT_TRUE(fx.alive(grenade));
}

TEST(EntityStepCod1, AFlyingMissileIsRelinkedAboutItsPositionWithItsContents) {
    StepFixture fx;
    const EntityHandle rocket = fx.spawn();
    fx.records.missiles[rocket.number] = outcome(MissileStepOutcome::Kind::Flying, {100, 200, 64});
    fx.step(rocket, 50);
    const game::area::AreaTree& tree = fx.level->state->geometry.area_tree;
    std::vector<std::uint32_t> found;
    // The linked box runs from (93, 193, 63) to (107, 207, 71), the position plus the link mins
    // and maxs. This query straddles its lowest corner by half a unit on each axis.
    game::area::area_entities_in_box(tree, 0, {92.5f, 192.5f, 62.5f}, {93.5f, 193.5f, 63.5f}, 0x2000, found);
    EXPECT_EQ(found, (std::vector<std::uint32_t>{rocket.number}));
    found.clear();
    // Starts at x 107.5, just past the box's upper face at 107.
    game::area::area_entities_in_box(tree, 0, {107.5f, 200, 64}, {108, 201, 65}, 0x2000, found);
    EXPECT_TRUE(found.empty());
    found.clear();
    // The point lies inside the box, but mask 0x1 shares no bit with contents 0x2000.
    game::area::area_entities_in_box(tree, 0, {100, 200, 64}, {100, 200, 64}, 0x1, found);
    EXPECT_TRUE(found.empty());

    // Link byte 2 keeps it out.
    const EntityHandle held = fx.spawn();
    MissileStepOutcome out = outcome(MissileStepOutcome::Kind::Flying, {-500, -500, 64});
    // The step then leaves the tree as it found it. This entity was never linked, so the search
    // finds nothing.
    out.keep_link = true;
    fx.records.missiles[held.number] = out;
    fx.step(held, 50);
    found.clear();
    game::area::area_entities_in_box(tree, 0, {-501, -501, 63}, {-499, -499, 65}, 0x2000, found);
    EXPECT_TRUE(found.empty());
}

TEST(EntityStepCod1, ARocketIntoAJeepMarksItsRecordAndIntoAWallNot) {
    StepFixture fx;
    const EntityHandle jeep = fx.spawn();
    // A default gate is enough: the impact branch asks only whether the entity hit is alive and
    // has a vehicle record.
    fx.records.vehicles[jeep.number] = {};
    const EntityHandle into_jeep = fx.spawn();
    const EntityHandle into_wall = fx.spawn();
    MissileStepOutcome hit = outcome(MissileStepOutcome::Kind::Impact, {10, 0, 0});
    // An arbitrary weapon number that shows the explosion record reaches the request unchanged.
    hit.explosion.weapon = 7;
    hit.entity_hit = jeep;
    fx.records.missiles[into_jeep.number] = hit;
    MissileStepOutcome wall = outcome(MissileStepOutcome::Kind::Impact, {0, 10, 0});
    wall.entity_hit = EntityHandle{world::ENTITY_NUM_WORLD, 0};
    fx.records.missiles[into_wall.number] = wall;

    std::optional<EntityPassRequest> r = fx.step(into_jeep, 50);
    ASSERT_TRUE(r && std::holds_alternative<ExplodeRequest>(*r));
    EXPECT_EQ(std::get<ExplodeRequest>(*r).record.weapon, 7);
    EXPECT_EQ(fx.records.missile_flags[into_jeep.number], MISSILE_HIT_VEHICLE);
    r = fx.step(into_wall, 50);
    ASSERT_TRUE(r && std::holds_alternative<ExplodeRequest>(*r));
    // The record was never marked, so indexing inserts a zero here.
    EXPECT_EQ(fx.records.missile_flags[into_wall.number], 0);
}

TEST(EntityStepCod1, AGoneMissileIsFreed) {
    StepFixture fx;
    const EntityHandle shell = fx.spawn();
    fx.records.missiles[shell.number] = outcome(MissileStepOutcome::Kind::Gone);
    EXPECT_FALSE(fx.step(shell, 50));
    EXPECT_FALSE(fx.alive(shell));
}

TEST(EntityStepCod1, AGrenadeInPlayFiresTheDamageTriggerAtItsPlaceUnlessItIsGone) {
    struct Case {
        const char* what;
        MissileStepOutcome::Kind kind;
        bool fires;
    };
    const Case cases[] = {{"flying", MissileStepOutcome::Kind::Flying, true},
                          {"impact", MissileStepOutcome::Kind::Impact, true},
                          {"gone", MissileStepOutcome::Kind::Gone, false},
                          {"no missile step", MissileStepOutcome::Kind::NotMissile, false}};
    // Each case gets a fresh level, so touches from one cannot be counted in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepFixture fx;
        // A damage trigger that grenades reach, over (-16, -16, 0)..(16, 16, 64).
        const EntityHandle t = fx.spawn();
        game::trigger::TriggerRecord r;
        r.kind = game::trigger::TriggerKind::Damage;
        r.shape.mins = {-16, -16, 0};
        r.shape.maxs = {16, 16, 64};
        game::trigger::DamageTriggerData data;
        data.grenade_touch_damage = game::trigger::GrenadeTouch::On;
        r.damage = data;
        fx.level->state->triggers[t.packed()] = r;
        game::entity::GameEntity* e = fx.level->state->table().get(t.number, t.generation);
        e->contents = 0x405C0008u;
        e->mins = r.shape.mins;
        e->maxs = r.shape.maxs;
        game::area::AreaLinkParams params;
        params.absmin = {-16, -16, 0};
        params.absmax = {16, 16, 64};
        // The link carries the same contents as the entity, so a search by contents and a look at
        // the entity agree.
        params.contents = e->contents;
        game::area::area_link_entity(fx.level->state->geometry.area_tree, t.number, params);

        const EntityHandle grenade = fx.spawn();
        // The place (0, 0, 32) is inside the trigger's box. The triggers are run at this position,
        // read before the missile step, not at the outcome's.
        fx.records.grenades[grenade.number] = LiveGrenadeCod1{{0, 0, 32}, 0};
        if (c.kind != MissileStepOutcome::Kind::NotMissile) {
            fx.records.missiles[grenade.number] = outcome(c.kind, {0, 0, 32});
        }
        (void)fx.step(grenade, 50);
        // Must stop the case on a mismatch, because the first touch is read next.
        ASSERT_EQ(fx.level->state->script.touches.size(), c.fires ? 1u : 0u);
        if (c.fires) {
            EXPECT_EQ(fx.level->state->script.touches[0], (game::host::TouchRecord{t, grenade}));
        }
    }
}

TEST(EntityStepCod1, APlainEntitysDueFreeingThinkFreesIt) {
    StepFixture fx;
    const EntityHandle e = fx.spawn();
    fx.think_at(e, 500);
    fx.step(e, 450);
    EXPECT_TRUE(fx.alive(e));
    // A think is due when the level time equals its time, not only once it has passed.
    fx.step(e, 500);
    EXPECT_FALSE(fx.alive(e));
}

// A cloned body is sent with its fresh-body flag 0x800 for its first 250 ms;
// the frame's pass clears it once the body is that old, on every version.
TEST(EntityPassCod1, TheFramesPassClearsAClonedBodysFreshFlagAt250Ms) {
    for (const std::int32_t protocol : {1, 6, 22}) {
        SCOPED_TRACE(protocol);
        std::unique_ptr<LevelCod1> level = testing::level_cod1(protocol);
        game::level::LevelState& state = *level->state;
        const game::wire::WireProtocol* wire = game::wire::wire_protocol_of_profile(state.rules().profile);
        ASSERT_NE(wire, nullptr);
        const std::uint32_t body = game::bodies::clone_body_state_cod1(
            state.body_queue, game::wire::new_entity_values(*wire), 0, 1000, nullptr, *wire);
        // The first body cloned takes entity number 64 and record 0, which `fresh` reads below.
        ASSERT_EQ(body, 64u);
        const auto fresh = [&] {
            // The field is found by name in the protocol's own entity layout. A missing field
            // reads as not fresh, which the check before the passes would catch.
            const std::optional<std::uint32_t> flags =
                game::wire::state_field(state.body_queue.records[0]->state.values, wire->entity, "eFlags");
            return flags && (*flags & 0x800u) != 0;
        };
        ASSERT_TRUE(fresh());
        std::vector<std::optional<testing::TestSlotCod1>> slots(4);
        testing::ExplosionServicesTesting explosions;
        // The body was cloned at 1000: at 1249 it is 249 ms old and keeps the flag, at 1250 it is
        // exactly 250 and loses it, and at 1300 the flag stays clear.
        for (const auto& [time, still_fresh] : {std::pair{1249, true}, std::pair{1250, false}, std::pair{1300, false}}) {
            state.level_clock.time = time;
            run_entity_pass_cod1(*level, slots, time, explosions);
            EXPECT_EQ(fresh(), still_fresh) << time;
        }
    }
}

TEST(EntityPassCod1, ThePassStartsWithAnEmptyExplosionListSoItDoesNotGrowAcrossFrames) {
    StepFixture f;
    game::damage::CombatState& combat = game::damage::combat_state(*f.level->state);
    std::vector<std::optional<testing::TestSlotCod1>> slots(4);
    testing::ExplosionServicesTesting explosions;
    for (int frame = 0; frame < 3; ++frame) {
        // Stands for an explosion recorded before the pass. The pass clears the list first and no
        // missile adds to it, so it ends empty in each frame.
        combat.explosions.push_back(game::damage::ExplosionRecord{{1.0f, 2.0f, 3.0f}, true, 2});
        run_entity_pass_cod1(*f.level, slots, 50 * frame, explosions);
        EXPECT_TRUE(combat.explosions.empty());
    }
}

// A temp entity is queued by the game and sent while it lives; the frame's
// pass frees it and its queue entry once 301 ms have passed, so a level
// that keeps making events never runs out of numbers for them.
TEST(EntityPassCod1, QueuedTempEntitiesAreFreedByThePass301MsAfterTheyWereQueued) {
    StepFixture f;
    game::level::LevelState& state = *f.level->state;
    std::vector<std::optional<testing::TestSlotCod1>> slots(4);
    temp_entity::TempEntityEvent event;
    event.event = 41;
    // The clock is set before queuing because the event's age counts from it.
    const auto queue_at = [&](std::int32_t time) {
        state.level_clock.time = time;
        gsc::vm::ThrowawayCtx scratch(f.level->vm);
        temp_entity::queue_temp_entity(state, scratch.ctx, event);
        return state.temp_events.entities.back().handle;
    };
    const EntityHandle first = queue_at(1000);
    const EntityHandle second = queue_at(1150);
    ASSERT_EQ(state.temp_events.entities.size(), 2u);
    testing::ExplosionServicesTesting explosions;
    const auto pass_at = [&](std::int32_t time) {
        state.level_clock.time = time;
        run_entity_pass_cod1(*f.level, slots, time, explosions);
    };
    pass_at(1300);
    EXPECT_TRUE(f.alive(first));
    EXPECT_TRUE(f.alive(second));
    // The ages are now 301 and 151 ms, so only the first goes, and its queue entry with it.
    pass_at(1301);
    EXPECT_FALSE(f.alive(first));
    EXPECT_TRUE(f.alive(second));
    ASSERT_EQ(state.temp_events.entities.size(), 1u);
    EXPECT_EQ(state.temp_events.entities[0].handle, second);
    // One ms past 1450, where the second event would be just 300 ms old.
    pass_at(1451);
    EXPECT_FALSE(f.alive(second));
    EXPECT_TRUE(state.temp_events.entities.empty());

    // A level making an event every frame holds only the last 301 ms of
    // them, however long it runs.
    for (std::int32_t time = 2000; time < 2000 + 50 * 400; time += 50) {
        (void)queue_at(time);
        pass_at(time);
        // Right after a pass the survivors are aged 0, 50, 100, 150, 200, 250 and 300 ms, which
        // makes seven; the one aged 350 has been freed.
        EXPECT_LE(state.temp_events.entities.size(), 7u);
    }
}

}  // namespace
}  // namespace brov::game::cod1
