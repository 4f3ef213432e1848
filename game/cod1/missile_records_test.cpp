/*
 * Checks missile records at three levels: the explosion record built from an outcome, whole
 * flights driven by the entity pass, and single changes to a stored record. The flight tests put a
 * record into the level's missile list, step it through run_entity_cod1 and read back the request
 * it returns, the grenade test also reading the network states. The remaining tests call the
 * records object directly and look at the stored record. Records objects are built for one time
 * value, so the grenade test makes a new one for every step.
 */
#include "game/cod1/missile_records.h"

#include <gtest/gtest.h>

#include "game/area/area_tree.h"
#include "game/combat/missile.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod1/bullet_targets_testing.h"
#include "game/cod1/frame_testing.h"
#include "net/codec.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "game/cod1/entity_pass_frame_testing.h"
#include "game/cod1/player_slot_testing.h"

namespace brov::game::cod1 {
namespace {

using game::entity::EntityHandle;
namespace combat = game::combat;

// Looks the field up in the protocol 22 table, so the state must have been collected for protocol
// 22. An unknown name gives -999, which makes the comparison fail with a visible value instead of
// stopping the test.
std::int32_t value_of(const game::wire::EntityStateRecord& s, std::string_view name) {
    const game::wire::WireProtocol& p = game::wire::cod1_wire_protocol(22);
    const std::optional<std::size_t> row = net::state_field_index(p.entity, name);
    return row ? static_cast<std::int32_t>(s.values.at(*row)) : -999;
}

TEST(MissileExplosionRecord, TheOutcomeNamesItsHitsAndItsAttacker) {
    struct Case {
        bool impact;
        std::uint32_t hit_kind;
        std::uint32_t hit_number;
        bool player;
        std::optional<std::uint32_t> entity;
        std::string_view means;
    };
    // Slot 3 lies in the client range and 80 beyond it, so the same hit kind gives a player hit
    // and then an entity hit. The third case is an impact of hit kind 0, which names neither but
    // keeps the direct means of death. The last is no impact and must switch to the splash name.
    for (const Case c : {Case{true, 1, 3, true, std::nullopt, "MOD_PROJECTILE"},
                         Case{true, 1, 80, false, 80u, "MOD_PROJECTILE"},
                         Case{true, 0, 1022, false, std::nullopt, "MOD_PROJECTILE"},
                         Case{false, 0, 1023, false, std::nullopt, "MOD_PROJECTILE_SPLASH"}}) {
        cod1::MissileOutcome o;
        o.is_impact = c.impact;
        o.hit_kind = c.hit_kind;
        o.hit_number = c.hit_number;
        o.damage = 120;
        // The handle is number 2, generation 5; only the number reaches the record's attacker
        // reference.
        o.attacker = cod1::MissileAttacker{cod1::MissileAttacker::Kind::Entity, {2, 5}};
        o.direct_means_of_death = "MOD_PROJECTILE";
        o.splash_means_of_death = "MOD_PROJECTILE_SPLASH";
        o.explosion_point = {1, 2, 3};
        o.weapon = 7;
        const ExplosionRecordCod1 r = explosion_record_of(o);
        EXPECT_EQ(r.hit_player, c.player) << c.hit_number;
        if (c.player) {
            EXPECT_EQ(r.hit_player_slot, c.hit_number);
            EXPECT_EQ(r.player_damage, 120);
        }
        EXPECT_EQ(r.hit_entity, c.entity);
        EXPECT_EQ(r.means_of_death, c.means);
        ASSERT_TRUE(r.attacker);
        EXPECT_EQ(r.attacker->number, 2u);
        EXPECT_EQ(r.origin, (math::Vec3{1, 2, 3}));
        EXPECT_EQ(r.weapon, 7);
    }
    // A default outcome has no attacker at all, while an ownerless one has an attacker of kind
    // Nobody. The assert comes first because the next line dereferences the optional.
    cod1::MissileOutcome none;
    EXPECT_FALSE(explosion_record_of(none).attacker);
    none.attacker.kind = cod1::MissileAttacker::Kind::Ownerless;
    ASSERT_TRUE(explosion_record_of(none).attacker);
    EXPECT_EQ(explosion_record_of(none).attacker->kind, game::script::AttackerRef::Kind::Nobody);
}

// A grenade thrown in the level, stepped by the entity pass: it flies as
// eType 4 with a gravity trajectory, goes off at its fuse as eType 0 with
// event 178 and eFlags 0x100, and is freed 301 ms later.
TEST(MissileRecordsCod1, AGrenadeFliesGoesOffAtItsFuseAndIsFreed) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(22);
    level->state->geometry.area_tree = game::area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
    gsc::vm::ThrowawayCtx scratch(level->vm);
    const EntityHandle grenade = *level->state->table().spawn_entity(scratch.ctx);
    game::damage::MissileRecord record;
    record.entity = grenade;
    combat::GrenadeRecordLaunch launch;
    launch.start = {0, 0, 100};
    launch.velocity = {50, 0, 100};
    // Thrown at time 0 with a fuse of 1000, the grenade is due at 1000. The step at 50 falls
    // before that, and the step at 1000 lands exactly on it, so the test also fixes that the fuse
    // time itself counts as reached.
    launch.fuse = 1000;
    launch.now = 0;
    combat::fill_grenade_record(record, launch, level->state->combat.missile_list,
                                level->state->randoms.script);
    level->state->combat.missiles.push_back(record);

    // All four slots are empty, so there is no player for the grenade to hit.
    std::vector<std::optional<testing::TestSlotCod1>> slots(4);
    // Sets the level clock and gives the same time to the records and the pass. Records and cursor
    // are new on each call, so whatever carries over from one step to the next has to live in the
    // level.
    const auto step = [&](std::int32_t t) {
        level->state->level_clock.time = t;
        testing::MissileOnlyRecordsTesting records(*level, slots, t, 22);
        EntityPassCursor cursor;
        return run_entity_cod1(*level, cursor, grenade, t, records);
    };
    EXPECT_FALSE(step(50));
    // The pass's origin write leaves the flight as it is.
    EXPECT_EQ(level->state->combat.missiles[0].pos.trDelta, (std::array<float, 3>{50, 0, 100}));
    // The trajectory still starts at the launch time 0, not at the step's 50; moving it without
    // also moving the base would change the rest of the flight.
    EXPECT_EQ(level->state->combat.missiles[0].pos.trTime, 0);
    std::vector<game::wire::EntityStateRecord> states = missile_states_cod1(*level, 22);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].number, grenade.number);
    EXPECT_EQ(value_of(states[0], "eType"), 4);
    EXPECT_EQ(value_of(states[0], "pos.trType"), 5);

    const std::optional<EntityPassRequest> fuse = step(1000);
    ASSERT_TRUE(fuse);
    const auto* explode = std::get_if<ExplodeRequest>(&*fuse);
    ASSERT_NE(explode, nullptr);
    EXPECT_EQ(explode->record.means_of_death, "MOD_GRENADE_SPLASH");
    // The record outlives the explosion, so one state is still sent, now carrying the event in
    // place of the flying grenade.
    states = missile_states_cod1(*level, 22);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(value_of(states[0], "eType"), 0);
    EXPECT_EQ(value_of(states[0], "eFlags"), 0x100);
    EXPECT_EQ(value_of(states[0], "events[0]"), 178);

    EXPECT_FALSE(step(1300));
    // At 1300 exactly 300 ms have passed since the explosion and the entity must still exist; one
    // millisecond more frees it. The two steps pin both sides of that limit.
    EXPECT_TRUE(level->state->table().alive(grenade.number, grenade.generation));
    EXPECT_FALSE(step(1301));
    EXPECT_FALSE(level->state->table().alive(grenade.number, grenade.generation));
    EXPECT_TRUE(missile_states_cod1(*level, 22).empty());
}

// A rocket stepped by the entity pass flies into a script model standing
// across its path: the frame's posed models stop it at the model's face and
// the explosion names the model as the entity hit.
TEST(MissileRecordsCod1, ARocketExplodesOnAScriptModelInItsPath) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(22);
    level->state->geometry.area_tree = game::area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
    world::CollisionWorld room = world::build_collision_world(tools::scene_box_room().record, {});
    // The level only borrows the room, which is a local declared after the level and so destroyed
    // before it. The old pointer is kept so that it can be put back.
    world::CollisionWorld* const before = level->state->geometry.collision_world;
    level->state->geometry.collision_world = &room;
    testing::put_line_models(*level);
    const EntityHandle panel = testing::line_panel(*level, 60.0f);
    gsc::vm::ThrowawayCtx scratch(level->vm);
    const EntityHandle rocket = *level->state->table().spawn_entity(scratch.ctx);
    game::damage::MissileRecord record;
    record.entity = rocket;
    record.type = combat::MissileKind::Rocket;
    record.projectile = true;
    record.position = {0, 0, 40};
    // Linear flight from x 0 at 1000 units a second, started at time 0, would reach x 100 by the
    // step at 100 ms. The panel stands at 60, so this single step has to cross it.
    record.pos = net::Trajectory{net::TrajectoryType::Linear, 0, 0, record.position, {1000, 0, 0}};
    // Far later than the step at 100, so the fuse cannot be what ends this flight.
    record.explode_time = 30000;
    level->state->combat.missiles.push_back(record);

    std::vector<std::optional<testing::TestSlotCod1>> slots(4);
    level->state->level_clock.time = 100;
    testing::MissileOnlyRecordsTesting records(*level, slots, 100, 22);
    EntityPassCursor cursor;
    const std::optional<EntityPassRequest> hit = run_entity_cod1(*level, cursor, rocket, 100, records);
    // Restored before the first fatal assertion, since a failed ASSERT returns from the test at
    // once and would leave the level pointing at a destroyed room.
    level->state->geometry.collision_world = before;
    ASSERT_TRUE(hit);
    const auto* explode = std::get_if<ExplodeRequest>(&*hit);
    ASSERT_NE(explode, nullptr);
    EXPECT_EQ(explode->record.hit_entity, panel.number);
    // The explosion point must be at the panel, not at x 100 where an unhindered flight would end;
    // the tolerance of one unit leaves room for where the trace stops.
    EXPECT_NEAR(explode->record.origin[0], 60.0f, 1.0f);
}

TEST(MissileRecordsCod1, AScriptThinkTimeBecomesTheFuse) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(1);
    gsc::vm::ThrowawayCtx scratch(level->vm);
    const EntityHandle grenade = *level->state->table().spawn_entity(scratch.ctx);
    game::damage::MissileRecord record;
    record.entity = grenade;
    // The kind matters here: live_grenade ignores records of any other kind.
    record.type = combat::MissileKind::Grenade;
    record.explode_time = 5000;
    level->state->combat.missiles.push_back(record);
    std::vector<std::optional<testing::TestSlotCod1>> slots;
    testing::MissileOnlyRecordsTesting records(*level, slots, 0, 1);
    EXPECT_TRUE(records.has_missile(grenade));
    // The given time replaces the stored 5000 outright, as an absolute level time and not as a
    // delay. The grenade must still count as live afterwards, because arming does not set it off.
    records.arm_fuse(grenade, 700);
    EXPECT_EQ(level->state->combat.missiles[0].explode_time, 700);
    ASSERT_TRUE(records.live_grenade(grenade));
    EXPECT_FALSE(records.has_missile(EntityHandle{grenade.number + 1, 1}));
}

TEST(MissileRecordsCod1, AVehicleHitMarksTheRecordButNotItsEntityFlags) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(22);
    gsc::vm::ThrowawayCtx scratch(level->vm);
    const EntityHandle rocket = *level->state->table().spawn_entity(scratch.ctx);
    const EntityHandle wall = *level->state->table().spawn_entity(scratch.ctx);
    game::damage::MissileRecord record;
    record.entity = rocket;
    combat::RocketRecordLaunch launch;
    launch.direction = {1, 0, 0};
    launch.speed = 900;
    combat::fill_rocket_record(record, launch, level->state->combat.missile_list);
    level->state->combat.missiles.push_back(record);
    std::vector<std::optional<testing::TestSlotCod1>> slots;
    testing::MissileOnlyRecordsTesting records(*level, slots, 0, 22);
    // The wall is an entity without a missile record, so this call must change nothing, and the
    // rocket's flags stay 0.
    records.mark_hit_vehicle(wall);
    EXPECT_EQ(level->state->combat.missiles[0].pass_flags, 0);
    records.mark_hit_vehicle(rocket);
    // Compares the whole flag word, so a call that set further bits would fail as well.
    EXPECT_EQ(level->state->combat.missiles[0].pass_flags, MISSILE_HIT_VEHICLE);
    const std::vector<game::wire::EntityStateRecord> states = missile_states_cod1(*level, 22);
    ASSERT_EQ(states.size(), 1u);
    // The state must carry just the rocket's usual flags, which shows that the mark in pass_flags
    // does not leak into what is sent.
    EXPECT_EQ(value_of(states[0], "eFlags"), static_cast<std::int32_t>(combat::ROCKET_EFLAGS));
}

}  // namespace
}  // namespace brov::game::cod1
