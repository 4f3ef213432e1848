/*
 * Checks how brush entities become movers and how those movers then behave: doors, rotating doors,
 * rotators, bobbing and pendulum brushes, and static brushes. A test makes an entity through the
 * fixture, writes the script fields and map keys that the spawn functions read, spawns it, and
 * compares the resulting mover record. The behaviour tests go on to use the mover, step level time
 * in 50 ms frames, and look at its state, trajectory, sounds and links. Fields, model bounds and
 * cvars must be set before the spawn call, since the record is derived from them there. Entities,
 * clock, geometry and records are shared through the fixture's level, so tests that loop over
 * cases mostly build a new fixture for each.
 */
#include "game/mover/brush_spawn.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "game/builtins/builtins_testing.h"
#include "game/damage/damage.h"
#include "game/fields/write.h"
#include "game/mover/binary_mover.h"
#include "game/mover/mover_step.h"
#include "game/trigger/trigger_record.h"
#include "tools/fixtures/bsp59.h"
#include "world/mapworld.h"

namespace brov::game::mover {
namespace {

using gsc::Value;

// Owns the map that its level points to, so changing `world.model_bounds` in a test changes what
// the next spawn measures.
struct SpawnFixture : builtins::testing::BuiltinFixture {
    SpawnFixture() : BuiltinFixture(RULES_COD1_1_1) {
        // Inline model 1: a door slab 20 x 40 x 96.
        world.model_bounds = {{{}, {}}, {{-10, -20, -48}, {10, 20, 48}}};
        // The level holds only a pointer to the member, and a test may point it at another map or
        // at none.
        level->geometry.map_world = &world;
    }
    // Makes an entity that has its fields but is no mover yet: the record appears only when a
    // spawn function accepts it. The result of spawn_entity is dereferenced at once, so the entity
    // table must have a free slot.
    entity::EntityHandle make(std::string_view classname, math::Vec3 origin = {}, math::Vec3 angles = {}) {
        const entity::EntityHandle h = *level->table().spawn_entity(ctx);
        set(h, "classname", str(classname));
        set(h, "origin", Value::vector(origin));
        set(h, "angles", Value::vector(angles));
        // Picks entry 1 of `world.model_bounds`, the slab; tests that need another shape overwrite
        // that entry before they spawn.
        level->table().get(h.number, h.generation)->collision_model = 1;
        return h;
    }
    // The write goes through the script field path, whose result converts to true on failure. A
    // failed ASSERT here returns from this helper only, and the calling test runs on.
    void set(entity::EntityHandle h, std::string_view field, const Value& v) {
        ASSERT_FALSE(fields::write_script_field(*level, ctx, h.number, h.generation, atom(field), v));
    }
    std::optional<Value> field(entity::EntityHandle h, std::string_view name) {
        return level->read_field(ctx, h.number, h.generation, atom(name));
    }
    // A missing field or one of another kind reads as the zero vector.
    math::Vec3 vector(entity::EntityHandle h, std::string_view name) {
        const std::optional<Value> v = field(h, name);
        return v && v->kind() == gsc::ValueKind::Vector ? v->as_vector() : math::Vec3{};
    }
    // Looks the record up by the packed handle, number and generation together, and throws if the
    // entity has none. The reference is to the live record, so a test that keeps it sees later
    // changes.
    const MoverRecord& record(entity::EntityHandle h) { return level->movers.at(h.packed()); }
    // Runs 50 ms frames of the mover step; the sound events of the door.
    std::vector<std::int32_t> frames(entity::EntityHandle h, int n) {
        std::vector<std::int32_t> sounds;
        for (int i = 0; i < n; ++i) {
            // Time moves before the step, so the mover is run for the end of the frame: three
            // calls from 5000 run at 5050, 5100 and 5150.
            level->level_clock.time += 50;
            (void)run_mover(*level, ctx, h);
            entity::GameEntity* e = level->table().get(h.number, h.generation);
            // Events are gathered and then zeroed, so each sound is counted once. One raised
            // between calls, such as by a use, is still waiting and comes out first in the next
            // call.
            for (std::size_t k = 0; k < e->events.size(); ++k) {
                if (e->events[k] == EVENT_DOOR_SOUND) sounds.push_back(e->event_parms[k]);
                e->events[k] = 0;
            }
        }
        return sounds;
    }
    world::MapWorld world;
};

world::SpawnArgs keys(std::vector<std::pair<std::string, std::string>> pairs) {
    world::SpawnArgs a;
    a.pairs = std::move(pairs);
    return a;
}

// A yaw of -1 stands for straight up, not for an angle. The travel is then the model's height less
// a lip of 8: 96 - 8 = 88, which takes z from 64 to 152.
TEST(DoorSpawn, UpwardDoorOpensByItsHeightMinusTheLip) {
    SpawnFixture f;
    const entity::EntityHandle h = f.make("func_door", {0, 0, 64}, {0, -1, 0});
    const world::SpawnArgs k = keys({{"classname", "func_door"}});
    ASSERT_TRUE(spawn_binary_mover(*f.level, f.ctx, h, "func_door", &k));
    EXPECT_EQ(f.record(h).pos1, (math::Vec3{0, 0, 64}));
    EXPECT_EQ(f.record(h).pos2, (math::Vec3{0, 0, 64 + 96 - 8}));
    // The angles only give the direction; they are cleared once it is known, or the slab itself
    // would stand turned.
    EXPECT_EQ(f.vector(h, "angles"), (math::Vec3{}));
    // 88 units at 400 per second.
    EXPECT_EQ(f.record(h).open_ms, 220);
    EXPECT_EQ(f.record(h).sounds[4], 0u);
    EXPECT_EQ(f.field(h, "dmg")->as_int(), 2);
    // With no `wait` given, the field reads back in milliseconds: two seconds.
    EXPECT_EQ(f.field(h, "wait")->as_float(), 2000.0f);
}

// If slot 1 gets index n, then slot 3 gets n + 1, slot 2 n + 2, slot 0 n + 3 and slot 11 n + 10.
// Slot 4 stays 0 and takes no index.
TEST(DoorSpawn, SoundsAreRegisteredInOrderAndSlotted) {
    SpawnFixture f;
    const std::array<std::uint32_t, 12> slots = register_door_sounds(*f.level);
    // Registered in the listed order: opening first.
    EXPECT_EQ(slots[1] + 1, slots[3]);
    EXPECT_EQ(slots[3] + 1, slots[2]);
    EXPECT_EQ(slots[2] + 1, slots[0]);
    EXPECT_EQ(slots[4], 0u);
    EXPECT_EQ(slots[11], slots[1] + 10);
}

TEST(DoorSpawn, StartOpenSwapsPositionsAndSounds) {
    SpawnFixture f;
    const entity::EntityHandle plain = f.make("func_door", {0, 0, 0}, {0, -1, 0});
    const entity::EntityHandle open = f.make("func_door", {0, 0, 0}, {0, -1, 0});
    const world::SpawnArgs k0 = keys({{"classname", "func_door"}});
    // The key is spelled with capitals here, unlike in the other tests, so the key lookup has to
    // ignore case for the flag to be seen.
    const world::SpawnArgs k1 = keys({{"classname", "func_door"}, {"SpawnFlags", "1"}});
    ASSERT_TRUE(spawn_binary_mover(*f.level, f.ctx, plain, "func_door", &k0));
    ASSERT_TRUE(spawn_binary_mover(*f.level, f.ctx, open, "func_door", &k1));
    // Starting open is done by exchanging the two ends: the plain door runs from z = 0 to 88, this
    // one from 88 to 0. The state machine can then treat both alike.
    EXPECT_EQ(f.record(open).pos1, f.record(plain).pos2);
    EXPECT_EQ(f.record(open).pos2, f.record(plain).pos1);
    // The sounds trade places too, 0 with 3 and 1 with 2, so that what is heard still fits the way
    // the door really moves.
    EXPECT_EQ(f.record(open).sounds[0], f.record(plain).sounds[3]);
    EXPECT_EQ(f.record(open).sounds[1], f.record(plain).sounds[2]);
    // The entity is placed at its own pos1, which after the exchange is the plain door's far end.
    EXPECT_EQ(f.vector(open, "origin"), f.record(plain).pos2);
}

TEST(DoorSpawn, RotatingDoorDefaults) {
    struct Case {
        const char* flags;
        float degrees;
        math::Vec3 axis;
    };
    // Bit 16 turns the swing round, bit 4 picks the last axis and bit 8 the first. With both axis
    // bits set, as in 12, neither wins and the middle axis stays.
    for (const Case& c : {Case{"0", 90, {0, 1, 0}}, Case{"16", -90, {0, 1, 0}}, Case{"4", 90, {0, 0, 1}},
                          Case{"8", 90, {1, 0, 0}}, Case{"12", 90, {0, 1, 0}}}) {
        SCOPED_TRACE(c.flags);
        SpawnFixture f;
        const entity::EntityHandle h = f.make("func_door_rotating");
        const world::SpawnArgs k = keys({{"spawnflags", c.flags}});
        ASSERT_TRUE(spawn_binary_mover(*f.level, f.ctx, h, "func_door_rotating", &k));
        EXPECT_EQ(f.record(h).degrees, c.degrees);
        EXPECT_EQ(f.record(h).rotate_axis, c.axis);
        // The time comes from the size of the swing, not its sign: -90 degrees also gives 1000 ms.
        EXPECT_EQ(f.record(h).open_ms, 1000);
        EXPECT_EQ(f.record(h).door_state, game::mover::DoorState::RotatorClosed);
    }
}

// Both spawn functions answer false for a class that is not theirs and leave no record behind,
// even when there are no map keys at all.
TEST(DoorSpawn, OtherClassesAreNotHandled) {
    SpawnFixture f;
    const entity::EntityHandle h = f.make("func_plat");
    EXPECT_FALSE(spawn_binary_mover(*f.level, f.ctx, h, "func_plat", nullptr));
    EXPECT_FALSE(spawn_func_entity(*f.level, f.ctx, h, "func_plat", nullptr));
    EXPECT_FALSE(f.level->movers.contains(h.packed()));
}

TEST(DoorMachine, UseOpensWaitsAndClosesWithSoundsAfterTheQuietStart) {
    SpawnFixture f;
    // Doors are silent during the first four seconds of level time, so the clock is set past them
    // before the door is used at 5150.
    f.level->level_clock.time = 5000;
    const entity::EntityHandle h = f.make("func_door", {0, 0, 0}, {0, -1, 0});
    const world::SpawnArgs k = keys({{"classname", "func_door"}});
    ASSERT_TRUE(spawn_binary_mover(*f.level, f.ctx, h, "func_door", &k));
    (void)f.frames(h, 3);
    ASSERT_TRUE(trigger_mover_chain(*f.level, f.ctx, h, std::nullopt));
    const MoverRecord& r = f.record(h);
    EXPECT_EQ(r.door_state, game::mover::DoorState::Opening);
    EXPECT_EQ(r.move().trajectory.trType, net::TrajectoryType::LinearStop);
    const entity::GameEntity* e = f.level->table().get(h.number, h.generation);
    // The use itself raises the opening sound, before any frame has run. It is read here in place
    // because `frames` will clear it.
    EXPECT_EQ(e->events[0], EVENT_DOOR_SOUND);
    EXPECT_EQ(static_cast<std::uint32_t>(e->event_parms[0]), r.sounds[DOOR_OPENING]);
    // Ten frames are 500 ms, enough for the 220 ms of travel but well short of the end of the
    // two-second wait.
    const std::vector<std::int32_t> opening = f.frames(h, 10);
    EXPECT_EQ(f.record(h).door_state, game::mover::DoorState::Open);
    EXPECT_EQ(f.vector(h, "origin"), f.record(h).pos2);
    EXPECT_EQ(opening, (std::vector<std::int32_t>{static_cast<std::int32_t>(r.sounds[DOOR_OPENING]),
                                                  static_cast<std::int32_t>(r.sounds[DOOR_OPEN_END])}));
    // Two seconds open, then closing.
    (void)f.frames(h, 40);
    // 2500 ms have now passed since the use: more than travel and wait together, but not enough
    // for the way back to be finished as well.
    EXPECT_EQ(f.record(h).door_state, game::mover::DoorState::Closing);
    (void)f.frames(h, 10);
    EXPECT_EQ(f.record(h).door_state, game::mover::DoorState::Closed);
    EXPECT_EQ(f.vector(h, "origin"), f.record(h).pos1);
}

TEST(DoorMachine, QuietBeforeFourSecondsAndWaitMinusOneStaysOpen) {
    SpawnFixture f;
    const entity::EntityHandle h = f.make("func_door", {0, 0, 0}, {0, -1, 0});
    // The wait has to be written before the spawn, which reads it.
    f.set(h, "wait", Value::integer(-1));
    const world::SpawnArgs k = keys({{"classname", "func_door"}});
    ASSERT_TRUE(spawn_binary_mover(*f.level, f.ctx, h, "func_door", &k));
    (void)f.frames(h, 3);
    ASSERT_TRUE(trigger_mover_chain(*f.level, f.ctx, h, std::nullopt));
    // The use has started the door, as in the test above, but at this early level time it leaves
    // no sound event.
    EXPECT_EQ(f.level->table().get(h.number, h.generation)->events[0], 0);
    (void)f.frames(h, 10);
    EXPECT_EQ(f.record(h).door_state, game::mover::DoorState::Open);
    // A use of the open door is still accepted, yet it starts no close: 100 frames, or 5000 ms,
    // later the door has not moved.
    ASSERT_TRUE(trigger_mover_chain(*f.level, f.ctx, h, std::nullopt));
    (void)f.frames(h, 100);
    EXPECT_EQ(f.record(h).door_state, game::mover::DoorState::Open);
}

TEST(DoorMachine, AUseWhileOpeningSendsItBackFromWhereItIs) {
    SpawnFixture f;
    const entity::EntityHandle h = f.make("func_door", {0, 0, 0}, {0, -1, 0});
    const world::SpawnArgs k = keys({{"classname", "func_door"}});
    ASSERT_TRUE(spawn_binary_mover(*f.level, f.ctx, h, "func_door", &k));
    (void)f.frames(h, 3);
    ASSERT_TRUE(trigger_mover_chain(*f.level, f.ctx, h, std::nullopt));
    (void)f.frames(h, 2);
    // Two frames are 100 ms, less than the 220 ms of travel, so the door is caught between its
    // ends.
    const float z = f.vector(h, "origin")[2];
    // Without this check a door that had not yet left z = 0 would pass the comparison below
    // without proving anything.
    ASSERT_GT(z, 0.0f);
    ASSERT_TRUE(trigger_mover_chain(*f.level, f.ctx, h, std::nullopt));
    EXPECT_EQ(f.record(h).door_state, game::mover::DoorState::Closing);
    // The clock has not moved since the height was read, so evaluating the reversed trajectory now
    // must give that same height. A return that began at pos2 would give 88 and show as a jump.
    EXPECT_NEAR(net::evaluate_trajectory_f64(f.record(h).move().trajectory, f.level->level_clock.time)[2], z, 0.01f);
}

TEST(DoorMachine, ABadStateRaisesTheGameErrorOnce) {
    SpawnFixture f;
    const entity::EntityHandle h = f.make("func_door", {0, 0, 0}, {0, -1, 0});
    const world::SpawnArgs k = keys({{"classname", "func_door"}});
    ASSERT_TRUE(spawn_binary_mover(*f.level, f.ctx, h, "func_door", &k));
    MoverRecord& r = f.level->movers.at(h.packed());
    // Open is a state in which no arrival is due. Together with a LinearStop motion that ended at
    // 10 ms, seen at time 100, it makes the step find an arrival it cannot handle.
    r.door_state = game::mover::DoorState::Open;
    r.move().trajectory.trType = net::TrajectoryType::LinearStop;
    r.move().trajectory.trTime = 0;
    r.move().trajectory.trDuration = 10;
    f.level->level_clock.time = 100;
    Reached_BinaryMover(*f.level, f.ctx, h);
    EXPECT_EQ(f.level->level_end.game_error,
              std::optional<std::string>("Reached_BinaryMover: bad moverState"));
    // While the error is pending no arrival runs: a door that did arrive
    // is not placed, and the error is not raised again.
    f.level->level_end.game_error = "pending";
    // Opening is a state that does have an arrival, so only the pending error can keep the door
    // from being placed and moved on to Open.
    r.door_state = game::mover::DoorState::Opening;
    Reached_BinaryMover(*f.level, f.ctx, h);
    EXPECT_EQ(f.record(h).door_state, game::mover::DoorState::Opening);
    EXPECT_EQ(f.level->level_end.game_error, std::optional<std::string>("pending"));
    EXPECT_FALSE(door_audible(*f.level, f.ctx, h));
}

TEST(DoorMachine, ADoorIsAudibleToAPlayerWhenThereIsNoMapToHideIt) {
    SpawnFixture f;
    const entity::EntityHandle h = f.make("func_door", {0, 0, 0}, {0, -1, 0});
    const world::SpawnArgs k = keys({{"classname", "func_door"}});
    ASSERT_TRUE(spawn_binary_mover(*f.level, f.ctx, h, "func_door", &k));
    EXPECT_FALSE(door_audible(*f.level, f.ctx, h));
    (void)f.make("player", {500, 500, 0});
    // Two things differ from the first check: a player now exists, and there is no map left to
    // test visibility against.
    f.level->geometry.map_world = nullptr;
    EXPECT_TRUE(door_audible(*f.level, f.ctx, h));
}

TEST(DoorMachine, AToggleDoorClosesFiftyMillisecondsAfterAUseWhileOpen) {
    SpawnFixture f;
    const entity::EntityHandle h = f.make("func_door", {0, 0, 0}, {0, -1, 0});
    const world::SpawnArgs k = keys({{"spawnflags", "2"}});
    ASSERT_TRUE(spawn_binary_mover(*f.level, f.ctx, h, "func_door", &k));
    (void)f.frames(h, 3);
    ASSERT_TRUE(trigger_mover_chain(*f.level, f.ctx, h, std::nullopt));
    (void)f.frames(h, 60);
    // 60 frames are 3000 ms, longer than the travel and the default two-second wait together. A
    // door without flag 2 would have started to close by now.
    ASSERT_EQ(f.record(h).door_state, game::mover::DoorState::Open);
    ASSERT_TRUE(trigger_mover_chain(*f.level, f.ctx, h, std::nullopt));
    // The close is not started by the use but put off by one frame's length, so the single frame
    // that follows starts it.
    EXPECT_EQ(f.record(h).think_time, f.level->level_clock.time + 50);
    (void)f.frames(h, 1);
    EXPECT_EQ(f.record(h).door_state, game::mover::DoorState::Closing);
}

TEST(DoorMachine, TheSpawnedTriggerGrowsOnTheThinnestAxis) {
    SpawnFixture f;
    const entity::EntityHandle h = f.make("func_door", {0, 0, 0}, {0, -1, 0});
    const world::SpawnArgs k = keys({{"spawnflags", "8"}});
    ASSERT_TRUE(spawn_binary_mover(*f.level, f.ctx, h, "func_door", &k));
    // The trigger is not made by the spawn call but by a later step of the door, so the count is
    // taken between the two.
    const std::size_t before = f.level->triggers.size();
    (void)f.frames(h, 4);
    ASSERT_EQ(f.level->triggers.size(), before + 1);
    // Takes the last record in the container's order, which relies on the count check above: with
    // no record there would be nothing to read.
    const trigger::TriggerRecord& t = f.level->triggers.rbegin()->second;
    EXPECT_EQ(t.kind, trigger::TriggerKind::DoorOrPlatform);
    EXPECT_EQ(t.mover_number, h.number);
    // The slab is thinnest along x; its linked bounds are a unit wider than
    // the model on each side.
    EXPECT_EQ(t.shape.maxs[0] - t.shape.mins[0], 22.0f + 240.0f);
    // The two thicker axes get only the linked margin: 40 + 2 = 42 here and 96 + 2 = 98 along z.
    EXPECT_EQ(t.shape.maxs[1] - t.shape.mins[1], 42.0f);
    EXPECT_EQ(t.shape.maxs[2] - t.shape.mins[2], 98.0f);
    // The trigger state ends as NotNeeded both when the trigger was made, as here, and when no
    // entity was free for it.
    EXPECT_EQ(f.record(h).trigger_state, game::mover::DoorTrigger::NotNeeded);
}

TEST(DoorMachine, ARotatorsUseSpinsItAboutTheAxisItsFlagsChoose) {
    struct Case {
        const char* flags;
        std::array<float, 3> spin;
    };
    // Bit 2 holds the rotator, bit 4 turns it about the last axis and bit 8 about the first. With
    // both, as in 14, bit 4 wins, whereas a rotating door with both falls back to the middle axis.
    for (const Case& c : {Case{"2", {0, 30, 0}}, Case{"6", {0, 0, 30}}, Case{"10", {30, 0, 0}}, Case{"14", {0, 0, 30}}}) {
        SCOPED_TRACE(c.flags);
        SpawnFixture f;
        const entity::EntityHandle h = f.make("func_rotating");
        f.set(h, "speed", Value::integer(30));
        const world::SpawnArgs k = keys({{"spawnflags", c.flags}});
        ASSERT_TRUE(spawn_binary_mover(*f.level, f.ctx, h, "func_rotating", &k));
        // Held: out of the area index, so it blocks nothing, and still.
        EXPECT_FALSE(h.number < f.level->geometry.area_tree.links.size() && f.level->geometry.area_tree.links[h.number].linked());
        ASSERT_TRUE(trigger_mover_chain(*f.level, f.ctx, h, std::nullopt));
        EXPECT_FALSE(f.level->table().get(h.number, h.generation)->team_slave);
        EXPECT_EQ(f.record(h).rotate().trajectory.trDelta, c.spin);
    }
}

TEST(DoorMachine, TheSpawnedTriggerGrowsXBeforeYBeforeZOnATie) {
    struct Case {
        math::Vec3 half;
        std::size_t grown;
    };
    // An axis replaces the current choice only if it is strictly thinner. Half sizes of 10, 10, 10
    // keep x; 20, 10, 10 move to y, and z, being equal, does not replace it; 20, 20, 10 end at z.
    for (const Case& c : {Case{{10, 10, 10}, 0}, Case{{20, 10, 10}, 1}, Case{{20, 20, 10}, 2}}) {
        SCOPED_TRACE(c.grown);
        SpawnFixture f;
        f.world.model_bounds[1] = {{-c.half[0], -c.half[1], -c.half[2]}, c.half};
        const entity::EntityHandle h = f.make("func_door", {0, 0, 0}, {0, -1, 0});
        const world::SpawnArgs k = keys({{"spawnflags", "8"}});
        ASSERT_TRUE(spawn_binary_mover(*f.level, f.ctx, h, "func_door", &k));
        (void)f.frames(h, 4);
        const trigger::TriggerRecord& t = f.level->triggers.rbegin()->second;
        for (std::size_t i = 0; i < 3; ++i) {
            const float grown = i == c.grown ? 240.0f : 0.0f;
            // With a half size of 10 the grown axis measures 20 + 2 + 240 = 262 and an ungrown one
            // 22.
            EXPECT_EQ(t.shape.maxs[i] - t.shape.mins[i], 2.0f * c.half[i] + 2.0f + grown) << i;
        }
    }
}

TEST(DoorMachine, RotatorHeldUntilUsedThenSpins) {
    SpawnFixture f;
    const entity::EntityHandle h = f.make("func_rotating");
    f.set(h, "speed", Value::integer(30));
    const world::SpawnArgs k = keys({{"spawnflags", "2"}});
    ASSERT_TRUE(spawn_binary_mover(*f.level, f.ctx, h, "func_rotating", &k));
    // `team_slave` marks the rotator as held; its first use clears the flag.
    EXPECT_TRUE(f.level->table().get(h.number, h.generation)->team_slave);
    // The speed of 30 is known but not yet in the motion; the use is what puts it into trDelta.
    EXPECT_EQ(f.record(h).rotate().trajectory.trDelta, (std::array<float, 3>{0, 0, 0}));
    ASSERT_TRUE(trigger_mover_chain(*f.level, f.ctx, h, std::nullopt));
    EXPECT_FALSE(f.level->table().get(h.number, h.generation)->team_slave);
    EXPECT_EQ(f.record(h).rotate().trajectory.trDelta, (std::array<float, 3>{0, 30, 0}));
}

TEST(DoorMachine, ARotatingDoorUsedFromItsFarSideOpensTheOtherWay) {
    for (const char* flags : {"0", "32"}) {
        SCOPED_TRACE(flags);
        SpawnFixture f;
        f.level->level_clock.time = 5000;
        // The hinge at the origin, the slab's centre 10 units along +x.
        f.world.model_bounds[1] = {{0, -2, 0}, {20, 2, 96}};
        const entity::EntityHandle h = f.make("func_door_rotating");
        const entity::EntityHandle user = *f.level->table().spawn_entity(f.ctx);
        // The user shares the slab centre's x and z, 10 and 48, and is off to one side along y, so
        // y alone decides the side.
        f.set(user, "origin", Value::vector({10, 100, 48}));
        const world::SpawnArgs k = keys({{"spawnflags", flags}});
        ASSERT_TRUE(spawn_binary_mover(*f.level, f.ctx, h, "func_door_rotating", &k));
        (void)f.frames(h, 3);
        ASSERT_TRUE(trigger_mover_chain(*f.level, f.ctx, h, user));
        EXPECT_EQ(f.record(h).door_state, game::mover::DoorState::RotatorOpening);
        // From this side the swing of 90 becomes -90, unless bit 32 switches the choice off. The
        // string_view makes this compare the text; two plain char pointers would compare
        // addresses.
        EXPECT_EQ(f.record(h).degrees, std::string_view(flags) == "0" ? -90.0f : 90.0f);
    }
}

TEST(BrushSpawn, BobbingDefaultsAndAxes) {
    struct Case {
        std::int32_t flags;
        std::array<float, 3> delta;
    };
    for (const Case& c : {Case{0, {0, 0, 32}}, Case{1, {32, 0, 0}}, Case{2, {0, 32, 0}}}) {
        SpawnFixture f;
        const entity::EntityHandle h = f.make("func_bobbing");
        // The flags are given as a script field here, with no map keys passed, so the spawn has to
        // take them from the entity.
        f.set(h, "spawnflags", Value::integer(c.flags));
        ASSERT_TRUE(spawn_func_entity(*f.level, f.ctx, h, "func_bobbing", nullptr));
        const net::Trajectory& tr = f.record(h).move().trajectory;
        EXPECT_EQ(tr.trType, net::TrajectoryType::Sine);
        // This is the full period: up, down and back in four seconds.
        EXPECT_EQ(tr.trDuration, 4000);
        EXPECT_EQ(tr.trDelta, c.delta);
    }
}

TEST(BrushSpawn, PendulumLengthAndMissingGravity) {
    SpawnFixture f;
    // The model reaches only 6 units below its origin, so the pendulum's length is raised to the
    // minimum of 8.
    f.world.model_bounds[1] = {{-4, -4, -6}, {4, 4, 0}};
    f.level->cvars().erase("g_gravity");
    const entity::EntityHandle none = f.make("func_pendulum");
    ASSERT_TRUE(spawn_func_entity(*f.level, f.ctx, none, "func_pendulum", nullptr));
    // Without gravity the frequency is 0 and the period has no finite value; it is held at the
    // largest 32-bit integer.
    EXPECT_EQ(f.record(none).rotate().trajectory.trDuration, 2147483647);
    // Gravity is read at spawn, so a second pendulum is made after the cvar is set.
    f.level->cvars().insert_or_assign("g_gravity", Cvar{"800"});
    const entity::EntityHandle h = f.make("func_pendulum");
    ASSERT_TRUE(spawn_func_entity(*f.level, f.ctx, h, "func_pendulum", nullptr));
    // L = 8: f = sqrt(800 / 24) / 2pi.
    const double freq = static_cast<float>(0.15915494309189535 * static_cast<float>(std::sqrt(800.0 / 24.0)));
    // sqrt(800 / 24) is about 5.7735, which gives about 0.9189 swings a second. The period of
    // about 1088.3 ms is cut to 1088, not rounded.
    EXPECT_EQ(f.record(h).rotate().trajectory.trDuration, static_cast<std::int32_t>(1000.0 / freq));
}

TEST(BrushSpawn, BobbingAndPendulumRunWithoutAGameErrorAndIgnoreUse) {
    SpawnFixture f;
    f.level->cvars().insert_or_assign("g_gravity", Cvar{"800"});
    const entity::EntityHandle bob = f.make("func_bobbing");
    const entity::EntityHandle swing = f.make("func_pendulum");
    ASSERT_TRUE(spawn_func_entity(*f.level, f.ctx, bob, "func_bobbing", nullptr));
    ASSERT_TRUE(spawn_func_entity(*f.level, f.ctx, swing, "func_pendulum", nullptr));
    // A copy, not a reference, so that it still shows the motion from before the use.
    const net::Trajectory before = f.record(bob).move().trajectory;
    // A use reports success although it changes nothing for these movers.
    EXPECT_TRUE(binary_mover_use(*f.level, f.ctx, bob));
    EXPECT_TRUE(binary_mover_use(*f.level, f.ctx, swing));
    EXPECT_EQ(f.record(bob).move().trajectory.trType, before.trType);
    for (int i = 0; i < 240; ++i) {
        f.level->level_clock.time += 50;
        (void)run_mover(*f.level, f.ctx, bob);
        (void)run_mover(*f.level, f.ctx, swing);
    }
    // An arrival taken for these movers would leave the bad-state message here. The 240 frames are
    // 12 seconds, three periods of the bobbing brush.
    EXPECT_FALSE(f.level->level_end.game_error);
    // The sine counts from level time 0, not from the spawn, so the height follows from the clock
    // alone.
    const double expect = 32.0 * std::sin(2.0 * std::numbers::pi * f.level->level_clock.time / 4000.0);
    EXPECT_NEAR(f.vector(bob, "origin")[2], expect, 0.01);
}

TEST(BrushSpawn, StaticFlags) {
    SpawnFixture f;
    const entity::EntityHandle hidden = f.make("func_static");
    const world::SpawnArgs k1 = keys({{"spawnflags", "1"}});
    ASSERT_TRUE(spawn_func_entity(*f.level, f.ctx, hidden, "func_static", &k1));
    // The link array can be shorter than the entity number; an entity beyond its end counts as not
    // linked, and the size test must come first.
    EXPECT_FALSE(hidden.number < f.level->geometry.area_tree.links.size() && f.level->geometry.area_tree.links[hidden.number].linked());
    const entity::EntityHandle tough = f.make("func_static");
    const world::SpawnArgs k2 = keys({{"spawnflags", "2"}});
    ASSERT_TRUE(spawn_func_entity(*f.level, f.ctx, tough, "func_static", &k2));
    EXPECT_EQ(f.field(tough, "health")->as_int(), 9999);
    EXPECT_EQ(f.record(tough).damageable, 1);
    EXPECT_EQ(f.record(tough).damage_toggle, 1);
    EXPECT_EQ(f.record(tough).toggle, 1);
    EXPECT_EQ(f.record(tough).state, game::mover::DoorState::NoDoor);
}

TEST(DoorMachine, AFullEntityTablePlacesTheTeamWithoutATrigger) {
    SpawnFixture f;
    const entity::EntityHandle h = f.make("func_door", {0, 0, 0}, {0, -1, 0});
    const world::SpawnArgs k = keys({{"spawnflags", "8"}});
    ASSERT_TRUE(spawn_binary_mover(*f.level, f.ctx, h, "func_door", &k));
    // Takes entities until the table refuses one. The door already has its slot, so only the
    // trigger it makes later goes without.
    while (f.level->table().spawn_entity(f.ctx)) {
    }
    const std::size_t before = f.level->triggers.size();
    (void)f.frames(h, 4);
    EXPECT_EQ(f.level->triggers.size(), before);
    EXPECT_EQ(f.record(h).trigger_state, game::mover::DoorTrigger::NotNeeded);
    // Failing to get a trigger does not stop the rest of the start: the door still comes to rest,
    // closed, at its first position.
    EXPECT_EQ(f.record(h).door_state, game::mover::DoorState::Closed);
    EXPECT_EQ(f.record(h).move().trajectory.trType, net::TrajectoryType::Stationary);
    EXPECT_EQ(f.record(h).move().trajectory.trBase, (std::array<float, 3>{0, 0, 0}));
}

TEST(DoorMachine, TheAreaPortalOpensWhenTheDoorStartsOpeningAndClosesWhenItIsShut) {
    SpawnFixture f;
    // The door slab stands on the plane x = 0 between areas 0 and 1.
    world::MapWorld map = *world::build_map_world(tools::scene_area_tree().record);
    // The built map has its own model bounds, so the slab's are copied in for model 1 to mean the
    // same door.
    map.model_bounds = f.world.model_bounds;
    f.level->geometry.map_world = &map;
    f.level->level_clock.time = 5000;
    // The slab reaches 48 units below its origin, so z = 48 stands it on the floor at 0.
    const entity::EntityHandle h = f.make("func_door", {0, 0, 48}, {0, -1, 0});
    const world::SpawnArgs k = keys({{"wait", "1"}});
    ASSERT_TRUE(spawn_binary_mover(*f.level, f.ctx, h, "func_door", &k));
    (void)f.frames(h, 3);
    ASSERT_FALSE(world::areas_connected(map, 0, 1));
    ASSERT_TRUE(trigger_mover_chain(*f.level, f.ctx, h, std::nullopt));
    EXPECT_EQ(f.record(h).door_state, game::mover::DoorState::Opening);
    // The portal opens when the motion starts, not when it ends; otherwise the area behind would
    // stay cut off while the door is already partly open.
    EXPECT_TRUE(world::areas_connected(map, 0, 1));
    // Open after 220 ms, closing after its wait, shut 220 ms later.
    (void)f.frames(h, 10);
    EXPECT_EQ(f.record(h).door_state, game::mover::DoorState::Open);
    EXPECT_TRUE(world::areas_connected(map, 0, 1));
    (void)f.frames(h, 100);
    EXPECT_EQ(f.record(h).door_state, game::mover::DoorState::Closed);
    EXPECT_FALSE(world::areas_connected(map, 0, 1));
    // The count returns to exactly 0, so the one opening was matched by one closing. A count left
    // over would keep the areas joined for good.
    EXPECT_EQ(map.portal_count(0, 1), 0);
}

TEST(BrushSpawn, AStaticBrushIsToggledByAUseAndByDamage) {
    SpawnFixture f;
    const entity::EntityHandle h = f.make("func_static");
    const world::SpawnArgs k = keys({{"spawnflags", "2"}});
    ASSERT_TRUE(spawn_func_entity(*f.level, f.ctx, h, "func_static", &k));
    // Captures by reference and looks at the links anew on each call, so one check serves before
    // and after every toggle.
    const auto linked = [&] { return h.number < f.level->geometry.area_tree.links.size() && f.level->geometry.area_tree.links[h.number].linked(); };
    ASSERT_TRUE(linked());
    const entity::EntityHandle user = *f.level->table().spawn_entity(f.ctx);
    ASSERT_TRUE(f.call("useby", {Value::entity(user.ent_id())}, gsc::Receiver::entity(h.ent_id())));
    EXPECT_FALSE(linked());
    // A hit flips the link just as a use does: linked at first, out after the use, in after this
    // hit, out after the next. The 10 points are small beside the 9999 health that flag 2 gives.
    const damage::NotifyList hit = damage::route_entity_damage(*f.level, f.ctx, h, 10, user, {});
    EXPECT_TRUE(linked());
    ASSERT_EQ(hit.size(), 1u);
    EXPECT_EQ(hit[0].event, "trigger");
    (void)damage::route_entity_damage(*f.level, f.ctx, h, 10, user, {});
    EXPECT_FALSE(linked());
}

}  // namespace
}  // namespace brov::game::mover
