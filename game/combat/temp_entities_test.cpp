/*
 * Checks the temp entity lifetime, the artillery strike's steps and the detached spawn helpers
 * against a level built by `LevelFixture`. Times are passed in or set on the level clock by hand,
 * so each boundary is hit to the millisecond. Strikes are pushed straight into the host's list
 * from `strike_for`, and `RecordingMissiles` stands between the strike and the real spawn to
 * record calls or force a failure. The assertions then read the host's lists and entity table
 * directly.
 */
#include "game/combat/temp_entities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/host/level_state_testing.h"
#include "game/temp_entity/temp_entity.h"
#include "testing/log_capture.h"

namespace brov::game::combat {
namespace {

using entity::EntityHandle;
using level::testing::LevelFixture;
using temp_entity::ArtilleryStrike;

// Spawns through the default, or fails with a fixed text, and records what
// the queue held at each spawn.
class RecordingMissiles : public LevelMissileServices {
public:
    // The call is recorded before the failure is decided, so a failed spawn also leaves its
    // classname and queue size behind. Otherwise the real spawn runs, and the entity and its cells
    // can be checked.
    gsc::VmResult<EntityHandle> spawn_missile_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     std::string_view classname) override {
        classnames.emplace_back(classname);
        queued_at_spawn.push_back(host.temp_events.entities.size());
        if (fail) return gsc::VmError::custom("entity table full");
        return LevelMissileServices::spawn_missile_entity(host, ctx, classname);
    }
    bool fail = false;
    std::vector<std::string> classnames;
    std::vector<std::size_t> queued_at_spawn;
};

// Builds a strike with nothing left to chance that matters here: radius 0 puts the marker exactly
// on the target, and equal minimum and maximum delays leave no range between them. Marker and
// shell times lie 1 ms before `t`, so both are already due when the step at `t` runs. A count of 0
// gives a strike that finishes without any event.
ArtilleryStrike strike_for(EntityHandle entity, std::int32_t count, std::int32_t t) {
    ArtilleryStrike s;
    s.owner = {1, 3};
    s.entity = entity;
    s.schedule.target = {100.0f, 200.0f, 30.0f};
    s.schedule.radius = 0.0f;
    s.schedule.count = count;
    s.schedule.min_delay = 400;
    s.schedule.max_delay = 400;
    s.schedule.next_step_time = t;
    s.schedule.next_marker_time = t - 1;
    s.schedule.next_shell_time = t - 1;
    s.parm = 4;
    s.shell_speed = 1500.0f;
    s.shell_value = 400;
    s.shell_flag = 9;
    return s;
}

// Pins both sides of the lifetime limit for an event queued at 1000: age 300 keeps it, age 301
// frees it.
TEST(StepQueuedTempEntity, KeptFor300MsAndFreedAt301) {
    LevelFixture f(RULES_COD1_1_1);
    f.level->level_clock.time = 1000;
    temp_entity::TempEntityEvent e;
    e.event = 171;
    temp_entity::queue_temp_entity(*f.level, f.ctx, e);
    ASSERT_EQ(f.level->temp_events.entities.size(), 1u);
    const EntityHandle h = f.level->temp_events.entities[0].handle;
    const EntityHandle other = f.spawn();

    // An entity that was never queued is refused and left alive, even at a time far past any
    // lifetime.
    EXPECT_FALSE(step_queued_temp_entity(*f.level, other, 5000));
    EXPECT_TRUE(f.table().alive(other.number, other.generation));
    EXPECT_TRUE(step_queued_temp_entity(*f.level, h, 1300));
    EXPECT_EQ(f.level->temp_events.entities.size(), 1u);
    EXPECT_TRUE(f.table().alive(h.number, h.generation));
    EXPECT_TRUE(step_queued_temp_entity(*f.level, h, 1301));
    EXPECT_TRUE(f.level->temp_events.entities.empty());
    EXPECT_FALSE(f.table().alive(h.number, h.generation));
    // The free took the queue entry with it, so the same handle is now unknown and the answer
    // turns false.
    EXPECT_FALSE(step_queued_temp_entity(*f.level, h, 1302));
}

TEST(FreeSpentTempEntities, FreesOnlyTheEventsPastTheirLifetimeAndKeepsTheOthersInOrder) {
    LevelFixture f(RULES_COD1_1_1);
    temp_entity::TempEntityEvent e;
    // The queue time comes from the level clock, so the clock is moved before each event. The
    // event number encodes it: 1000, 1100 and 1200 give 10, 11 and 12.
    for (const std::int32_t at : {1000, 1100, 1200}) {
        f.level->level_clock.time = at;
        e.event = at / 100;
        temp_entity::queue_temp_entity(*f.level, f.ctx, e);
    }
    const EntityHandle other = f.spawn();
    ASSERT_EQ(f.level->temp_events.entities.size(), 3u);
    const EntityHandle first = f.level->temp_events.entities[0].handle;
    const EntityHandle second = f.level->temp_events.entities[1].handle;

    // The ages are now 301, 201 and 101, so just the first event is spent.
    f.level->level_clock.time = 1301;
    free_spent_temp_entities(*f.level, f.level->level_clock.time);
    ASSERT_EQ(f.level->temp_events.entities.size(), 2u);
    EXPECT_FALSE(f.table().alive(first.number, first.generation));
    EXPECT_EQ(f.level->temp_events.entities[0].handle, second);
    // Event 12 was queued at 1200; finding it second shows that the survivors kept their order.
    EXPECT_EQ(f.level->temp_events.entities[1].event.event, 12);
    EXPECT_TRUE(f.table().alive(other.number, other.generation));

    // The two left have ages 500 and 400, so one call must free both. The plain entity has no
    // queue entry and has to survive.
    f.level->level_clock.time = 1600;
    free_spent_temp_entities(*f.level, f.level->level_clock.time);
    EXPECT_TRUE(f.level->temp_events.entities.empty());
    EXPECT_TRUE(f.table().alive(other.number, other.generation));
}

// A strike ends in two stages: one step marks it finished, and a later one removes it and frees
// its entity. The entity stays live in between.
TEST(RunArtilleryStrike, AnEmptySalvoIsDoneAtItsFirstStepAndGoesAtTheNext) {
    LevelFixture f(RULES_COD1_1_1);
    const EntityHandle h = f.spawn();
    f.level->temp_events.artillery_strikes.push_back(strike_for(h, 0, 1050));
    RecordingMissiles missiles;

    // Before the first step time of 1050 the call still returns true, since the entity is a
    // strike's, but the schedule does not finish.
    EXPECT_TRUE(run_artillery_strike(*f.level, f.ctx, h, 1000, missiles));
    EXPECT_FALSE(f.level->temp_events.artillery_strikes[0].schedule.finished);
    EXPECT_TRUE(run_artillery_strike(*f.level, f.ctx, h, 1050, missiles));
    ASSERT_EQ(f.level->temp_events.artillery_strikes.size(), 1u);
    EXPECT_TRUE(f.level->temp_events.artillery_strikes[0].schedule.finished);
    // Finishing at 1050 set the next step time 50 ms on: 1099 is too early to remove the strike,
    // and 1100 is just enough.
    EXPECT_TRUE(run_artillery_strike(*f.level, f.ctx, h, 1099, missiles));
    EXPECT_EQ(f.level->temp_events.artillery_strikes.size(), 1u);
    EXPECT_TRUE(run_artillery_strike(*f.level, f.ctx, h, 1100, missiles));
    EXPECT_TRUE(f.level->temp_events.artillery_strikes.empty());
    EXPECT_FALSE(f.table().alive(h.number, h.generation));
    EXPECT_FALSE(run_artillery_strike(*f.level, f.ctx, h, 1150, missiles));
    EXPECT_TRUE(f.level->temp_events.entities.empty());
    EXPECT_TRUE(missiles.classnames.empty());
}

TEST(RunArtilleryStrike, StrikesStepIndependentlyAndAnotherGenerationIsNoStrike) {
    LevelFixture f(RULES_COD1_1_1);
    const EntityHandle a = f.spawn();
    const EntityHandle b = f.spawn();
    f.level->temp_events.artillery_strikes.push_back(strike_for(a, 0, 1000));
    f.level->temp_events.artillery_strikes.push_back(strike_for(b, 0, 2000));

    // The number matches strike `a` but the generation does not, so no strike may be found and `a`
    // must stay unstepped.
    EXPECT_FALSE(run_artillery_strike(*f.level, f.ctx, EntityHandle{a.number, a.generation + 1}, 1000));
    EXPECT_FALSE(f.level->temp_events.artillery_strikes[0].schedule.finished);
    EXPECT_TRUE(run_artillery_strike(*f.level, f.ctx, a, 1000));
    EXPECT_TRUE(f.level->temp_events.artillery_strikes[0].schedule.finished);
    // Stepping `a` must leave the schedule of `b` alone, including its later step time.
    EXPECT_FALSE(f.level->temp_events.artillery_strikes[1].schedule.finished);
    EXPECT_EQ(f.level->temp_events.artillery_strikes[1].schedule.next_step_time, 2000);
    EXPECT_TRUE(run_artillery_entity(*f.level, f.atoms, f.heap, b, 2000));
    EXPECT_TRUE(f.level->temp_events.artillery_strikes[1].schedule.finished);
    // A live entity with no entry in the strike list is not a strike's, whichever context the call
    // runs on.
    EXPECT_FALSE(run_artillery_entity(*f.level, f.atoms, f.heap, f.spawn(), 2000));
}

// Follows one salvo of a single shell through a single step: marker event, shell event, missile
// entity, then missile record.
TEST(RunArtilleryStrike, AMarkerThenAShellEventFollowedByItsShell) {
    LevelFixture f(RULES_COD1_1_1);
    const EntityHandle h = f.spawn();
    f.level->level_clock.time = 3000;
    f.level->temp_events.artillery_strikes.push_back(strike_for(h, 1, 3000));
    // The forced point is away from the target, so the shell's position can be told apart from the
    // marker's. It must be gone from the list afterwards.
    f.level->randoms.forced.shell_positions.push_back({7.0f, 8.0f, 9.0f});
    RecordingMissiles missiles;

    ASSERT_TRUE(run_artillery_strike(*f.level, f.ctx, h, 3000, missiles));
    ASSERT_EQ(f.level->temp_events.entities.size(), 2u);
    const temp_entity::TempEntityEvent& marker = f.level->temp_events.entities[0].event;
    const temp_entity::TempEntityEvent& shell = f.level->temp_events.entities[1].event;
    EXPECT_EQ(marker.event, 4279);
    EXPECT_EQ(shell.event, 4280);
    // Both events come from the same builder, so they share parm and audience header, and the
    // optional parts stay absent.
    for (const temp_entity::TempEntityEvent* e : {&marker, &shell}) {
        EXPECT_EQ(e->eventParm, 4);
        EXPECT_EQ(e->header, (std::array<std::uint64_t, 2>{1, 0}));
        EXPECT_EQ(e->extra_present, 0u);
        EXPECT_EQ(e->vector_present, 0);
        EXPECT_EQ(e->weapon, 0);
    }
    EXPECT_EQ(marker.origin, (std::array<float, 3>{100.0f, 200.0f, 30.0f}));
    EXPECT_EQ(shell.origin, (std::array<float, 3>{7.0f, 8.0f, 9.0f}));
    EXPECT_TRUE(f.level->randoms.forced.shell_positions.empty());

    EXPECT_EQ(missiles.classnames, std::vector<std::string>{"rocket"});
    // Two events were in the queue when the spawn was called, which proves that the shell event
    // goes in before its missile.
    EXPECT_EQ(missiles.queued_at_spawn, std::vector<std::size_t>{2});
    ASSERT_EQ(f.level->combat.missiles.size(), 1u);
    const damage::MissileRecord& m = f.level->combat.missiles[0];
    EXPECT_EQ(f.read(m.entity, "classname"), f.str("rocket"));
    // The entity sits 1000 above the forced point, 9 + 1000 = 1009, while the event checked above
    // stays at 9.
    EXPECT_EQ(f.read(m.entity, "origin"), gsc::Value::vector({7.0f, 8.0f, 1009.0f}));
    EXPECT_EQ(m.owner_tag, 1u);
    EXPECT_EQ(m.owner, 3u);
    EXPECT_EQ(m.shell_flag, 9);
    EXPECT_EQ(m.parm, 4);
    EXPECT_EQ(m.launch_time, 3000);
    ASSERT_TRUE(m.trajectory);
    // The start time is 3000 + 1750 = 4750, and the speed of 1500 points straight down. The base
    // is the raised point, and the last value is the strike's `shell_value`.
    EXPECT_EQ(*m.trajectory, (damage::MissileTrajectory{1, 4750, {7.0f, 8.0f, 1009.0f}, {0.0f, 0.0f, -1500.0f}, 400}));
    EXPECT_TRUE(f.level->temp_events.artillery_strikes[0].schedule.finished);
}

// The events are queued before the spawn is tried, so a failure leaves both in place; just the
// missile record is missing. The step still returns true.
TEST(RunArtilleryStrike, AFailedShellSpawnWarnsAndKeepsTheEvents) {
    LevelFixture f(RULES_COD1_1_1);
    const EntityHandle h = f.spawn();
    f.level->temp_events.artillery_strikes.push_back(strike_for(h, 1, 500));
    RecordingMissiles missiles;
    missiles.fail = true;
    // The capture has to exist before the strike runs, or the warning would be missed.
    brov::testing::LogCapture log("strike_shell_failed.log", "warn");
    ASSERT_TRUE(run_artillery_strike(*f.level, f.ctx, h, 500, missiles));
    EXPECT_EQ(f.level->temp_events.entities.size(), 2u);
    EXPECT_TRUE(f.level->combat.missiles.empty());
    const std::string text = log.text();
    EXPECT_NE(text.find("an artillery shell was not spawned: entity table full"), std::string::npos) << text;
    EXPECT_NE(text.find("brov_server::game::host"), std::string::npos) << text;
}

// The header tag is 0 here, unlike the strike's events, and the queue time is the level clock's
// even though the helper makes its own context.
TEST(QueuePointEvent, Event172WithAudienceTagZero) {
    LevelFixture f(RULES_COD1_1_1);
    f.level->level_clock.time = 250;
    queue_point_event(*f.level, f.atoms, f.heap, 5, {1.5f, -2.0f, 3.0f});
    ASSERT_EQ(f.level->temp_events.entities.size(), 1u);
    const temp_entity::QueuedTempEntity& q = f.level->temp_events.entities[0];
    EXPECT_EQ(q.queued_at, 250);
    EXPECT_EQ(q.event.event, 172);
    EXPECT_EQ(q.event.eventParm, 5);
    EXPECT_EQ(q.event.header, (std::array<std::uint64_t, 2>{0, 0}));
    EXPECT_EQ(q.event.origin, (std::array<float, 3>{1.5f, -2.0f, 3.0f}));
    EXPECT_EQ(q.event.extra_present, 0u);
    EXPECT_EQ(q.event.vector_present, 0);
}

TEST(SpawnEntityDetached, ASpawnErrorIsDropped) {
    LevelFixture f(RULES_COD1_1_1);
    const std::optional<EntityHandle> h = spawn_entity_detached(*f.level, f.atoms, f.heap);
    ASSERT_TRUE(h);
    EXPECT_TRUE(f.table().alive(h->number, h->generation));
    // Takes entities until the table refuses, so the next detached spawn is sure to fail.
    while (f.table().spawn_entity(f.ctx)) {
    }
    EXPECT_FALSE(spawn_entity_detached(*f.level, f.atoms, f.heap));
}

}  // namespace
}  // namespace brov::game::combat
