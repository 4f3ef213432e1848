/*
 * Exercises the level's small helper routines one at a time, mostly by setting state by hand,
 * making a call and reading the result back. The trigger, turret and sound alias tests change a
 * level built by a shared fixture, so the statements inside one test depend on those before them.
 * The index row and bot target tests work on plain values without a level. The model bounds and
 * damage trigger tests put a recording object behind an interface, and check what the routine
 * handed over as well as what it returned.
 */
#include "game/host/small_routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <string>
#include <vector>

#include "game/host/level_state.h"
#include "game/host/level_state_testing.h"
#include "game/host_hooks/game_host_hooks_testing.h"
#include "game/rules_profile.h"
#include "game/wire/wire_protocol.h"
#include "world/collision/clip_world_testing.h"

namespace brov::game::host {
namespace {

using gsc::Value;

// Holds a level under the CoD1 1.1 rules. A trigger made here is a spawned entity plus a record
// stored under its packed handle, and the same key finds the record again; asking for an entity
// that has no record throws from the map's at().
struct RoutineFixture : level::testing::LevelFixture {
    RoutineFixture() : LevelFixture(RULES_COD1_1_1) {}
    entity::EntityHandle trigger(trigger::TriggerKind kind, std::int32_t wait) {
        const entity::EntityHandle h = spawn();
        trigger::TriggerRecord r;
        r.kind = kind;
        r.wait = wait;
        level->triggers.emplace(h.packed(), r);
        return h;
    }
    trigger::TriggerRecord& record(entity::EntityHandle h) { return level->triggers.at(h.packed()); }
};

TEST(SoundAliasIndex, StringsOnlyAndAnyTime) {
    RoutineFixture f;
    // The precache window is closed before the first call, so the index handed out further down
    // shows that the lookup does not depend on it.
    f.level->level_start.precache_window_open = false;
    const std::vector<Value> localized = {Value::localized(f.atom("weap_fire"))};
    EXPECT_EQ(sound_alias_index(*f.level, f.ctx, localized).error().text(), "takes a sound alias");
    EXPECT_EQ(sound_alias_index(*f.level, f.ctx, {}).error().text(), "takes a sound alias");
    const std::vector<Value> alias = {f.str("weap_fire")};
    const gsc::VmResult<std::uint64_t> index = sound_alias_index(*f.level, f.ctx, alias);
    ASSERT_TRUE(index);
    const std::uint64_t first = f.level->configstring_layout().range(engine::ConfigStringKind::SoundAlias).first;
    // The level has no aliases yet, so the name takes the first configstring of the alias range,
    // and its text lands in the table at that same index.
    EXPECT_EQ(*index, first);
    EXPECT_EQ(f.level->configstrings().table[first], "weap_fire");
    // Asking again gives the index already held rather than the next one in the range.
    EXPECT_EQ(*sound_alias_index(*f.level, f.ctx, alias), first);
}

// Follows one cached row, the entities whose column 4 equals "door", through a series of changes.
// Each update names the column, the stamp before and after the change, the old and new value, and
// the entity. The stamps have to chain, 10 to 11 to 12 to 13, because each step starts from the
// row the last one left.
TEST(EntityValueIndex, RowUpkeep) {
    RoutineFixture f;
    const Value target = f.str("door");
    const Value other = f.str("gate");
    EntityValueIndexRow row{"door", 4, 10, std::make_shared<const EntityHandleList>(EntityHandleList{{80, 1}, {90, 2}})};
    // This second reference keeps the first list alive, so later checks can tell a list that was
    // kept from one that was replaced.
    const std::shared_ptr<const EntityHandleList> before = row.entities;

    // The same name again: the list stays, the stamp moves.
    EXPECT_TRUE(entity_value_index_update(row, {4, 10, 11, &target, &target, {90, 2}}, f.atoms));
    EXPECT_EQ(row.stamp, 11u);
    EXPECT_EQ(row.entities, before);

    // Another name removes the entity; the old list is untouched.
    EXPECT_TRUE(entity_value_index_update(row, {4, 11, 12, &target, &other, {80, 1}}, f.atoms));
    EXPECT_EQ(*row.entities, (EntityHandleList{{90, 2}}));
    EXPECT_EQ(*before, (EntityHandleList{{80, 1}, {90, 2}}));

    // A new match is inserted in number order.
    EXPECT_TRUE(entity_value_index_update(row, {4, 12, 13, nullptr, &target, {85, 3}}, f.atoms));
    // Entity 80 left in the previous step, so 85 goes in front of 90. The null old value stands
    // for an entity that had no value in the column before.
    EXPECT_EQ(*row.entities, (EntityHandleList{{85, 3}, {90, 2}}));

    // Another column stays unchanged; a stale stamp drops the row.
    EXPECT_TRUE(entity_value_index_update(row, {5, 0, 99, &target, &other, {85, 3}}, f.atoms));
    // The update for column 5 carries stamps 0 and 99, yet the row stays at 13: the column is
    // compared before the stamps matter.
    EXPECT_EQ(row.stamp, 13u);
    // The row stands at 13 but the update starts from 12, so the two do not chain and the false
    // result tells the caller not to keep the row.
    EXPECT_FALSE(entity_value_index_update(row, {4, 12, 14, &target, &other, {85, 3}}, f.atoms));
}

TEST(UseMultipleTrigger, WaitsAndFires) {
    RoutineFixture f;
    f.level->level_clock.time = 1000;
    const entity::EntityHandle once = f.trigger(trigger::TriggerKind::Once, -1000);
    // The generator is copied before the first trigger fires, so the draw count checked below
    // covers the Once and the Multiple trigger together.
    const math::GameRandom before = *f.level->randoms.game;
    EXPECT_TRUE(use_multiple_trigger(*f.level, once));
    EXPECT_EQ(f.record(once).fired_or_off, 1);
    const entity::GameEntity* e = f.table().get(once.number, once.generation);
    EXPECT_EQ(e->think.kind, 0u);
    // The negative wait is not added to the clock: the next think is 100 after the current time,
    // 1000 + 100 = 1100, and the record is marked as fired.
    EXPECT_EQ(e->next_think, 1100);

    const entity::EntityHandle multi = f.trigger(trigger::TriggerKind::Multiple, 2500);
    EXPECT_TRUE(use_multiple_trigger(*f.level, multi));
    const entity::GameEntity* m = f.table().get(multi.number, multi.generation);
    EXPECT_EQ(m->think.kind, 5u);
    // A positive wait is added to the clock, 1000 + 2500 = 3500, and the trigger stays usable, so
    // its fired mark remains 0.
    EXPECT_EQ(m->next_think, 3500);
    EXPECT_EQ(f.record(multi).fired_or_off, 0);
    // Exactly one draw was taken.
    math::GameRandom expected = before;
    (void)expected.next_int();
    // Equal next values mean equal generator states. The comparison itself advances the level's
    // generator, which is why the pending check below takes a new copy.
    EXPECT_EQ(f.level->randoms.game->next_int(), expected.next_int());

    // Pending: nothing changes and no draw is taken.
    const math::GameRandom pending = *f.level->randoms.game;
    // At 2000 the trigger still waits for 3500. The call answers true all the same, but it must
    // not restart the wait, which would move the think to 2000 + 2500 = 4500.
    f.level->level_clock.time = 2000;
    EXPECT_TRUE(use_multiple_trigger(*f.level, multi));
    EXPECT_EQ(m->next_think, 3500);
    math::GameRandom copy = pending;
    EXPECT_EQ(f.level->randoms.game->next_int(), copy.next_int());

    const entity::EntityHandle use = f.trigger(trigger::TriggerKind::Use, 0);
    // False means the routine did not handle the entity: here a trigger of another kind, and next
    // an entity with no trigger record at all.
    EXPECT_FALSE(use_multiple_trigger(*f.level, use));
    EXPECT_FALSE(use_multiple_trigger(*f.level, f.spawn()));
}

// Checks when the weapon of a kill is replaced by that of the turret the attacker uses. One call
// meets all the conditions, and the later ones each break a single condition.
TEST(TurretWeaponForKill, ListedWeaponFromTheAttackersTurret) {
    RoutineFixture f;
    f.level->weapon_list = wire::weapon_list_for(wire::cod1_wire_protocol(1));
    // The name is taken from the weapon list itself, so the test does not rely on which weapon the
    // list holds at index 1.
    const std::string listed{*wire::weapon_name_by_index(f.level->weapon_list, 1)};
    const entity::EntityHandle attacker{3, 1};
    TurretRecord other;
    other.user = 5;
    other.weapon_name = "mg42_bipod_stand_mp";
    TurretRecord used = other;
    used.user = 3;
    used.weapon_name = "30cal_tripod_mp";
    TurretRecord stale = used;
    stale.weapon_name = "later_turret_mp";
    f.level->linking.turrets.emplace(entity::EntityHandle{40, 1}, other);
    // Turret 50 goes in before turret 41, both with user 3, so an answer that followed insertion
    // order would give the wrong weapon name.
    f.level->linking.turrets.emplace(entity::EntityHandle{50, 1}, stale);
    f.level->linking.turrets.emplace(entity::EntityHandle{41, 1}, used);

    const std::optional<Value> got = turret_weapon_for_kill(*f.level, f.ctx.atoms(), f.str(listed), true, attacker);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->kind(), gsc::ValueKind::String);
    // Of the two turrets the attacker is recorded on, the lower number answers.
    EXPECT_EQ(f.ctx.atoms().text(got->as_atom()), "30cal_tripod_mp");

    struct Case {
        const char* what;
        Value weapon;
        bool flag;
        entity::EntityHandle attacker;
    };
    // Each row differs from the successful call above in one argument, so an empty result can be
    // put down to that argument. The Localized row carries the same text as the listed name and is
    // still refused, because the kind of value counts.
    const Case none[] = {
        {"flag clear", f.str(listed), false, attacker},
        {"weapon not listed", f.str("no_such_weapon_mp"), true, attacker},
        {"weapon not a String", Value::integer(1), true, attacker},
        {"weapon Localized", Value::localized(f.atom(listed)), true, attacker},
        {"attacker on no turret", f.str(listed), true, entity::EntityHandle{9, 1}},
    };
    for (const Case& c : none) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(turret_weapon_for_kill(*f.level, f.ctx.atoms(), c.weapon, c.flag, c.attacker));
    }
    // A game whose list names no weapon never replaces one.
    f.level->weapon_list = wire::weapon_list_for(wire::cod2_wire_protocol());
    // The arguments are those of the successful call and the turrets are still recorded, so the
    // changed list alone makes the result empty.
    EXPECT_FALSE(turret_weapon_for_kill(*f.level, f.ctx.atoms(), f.str(listed), true, attacker));
}

// A map reduced to its model boxes. The count follows the vector, and an index past the end
// throws, so a loop that runs too far fails the test.
struct FakeCod2Map : Cod2LoadedMap {
    std::vector<world::ClipBounds> models;
    std::uint32_t model_count() const override { return static_cast<std::uint32_t>(models.size()); }
    world::ClipBounds model_bounds(std::uint32_t index) const override { return models.at(index); }
};

// Stores the arguments of the latest call and answers with a preset result or error. The recording
// members are mutable because the builder method is const.
struct RecordingClipBuilder : Cod2ClipMapBuilder {
    mutable const Cod2LoadedMap* map = nullptr;
    mutable std::vector<world::ClipBounds> models;
    mutable std::uint32_t mode = 0;
    bool fail = false;
    std::shared_ptr<const world::ClipWorld> result;
    Result<std::shared_ptr<const world::ClipWorld>> cod2_build_clip_map(const Cod2LoadedMap& m,
                                                                        std::span<const world::ClipBounds> b,
                                                                        std::uint32_t md) const override {
        map = &m;
        // The boxes are copied because the span only views the caller's storage, which may be gone
        // by the time the test looks. The map is kept as an address, for comparing identity.
        models.assign(b.begin(), b.end());
        mode = md;
        // The failure comes after the recording, so a test can still inspect what a failed call
        // was given.
        if (fail) return Error("clip map brush 3 has no sides");
        return result;
    }
};

TEST(Cod2CollectModelBounds, EveryModelInOrderInTheLevelMode) {
    FakeCod2Map map;
    map.models = {{{-1, -2, -3}, {1, 2, 3}}, {{0, 0, 0}, {0, 0, 0}}, {{10, 20, 30}, {40, 50, 60}}};
    RecordingClipBuilder builder;
    builder.result = std::make_shared<world::testing::ScriptedClipWorld>();
    const Result<std::shared_ptr<const world::ClipWorld>> built = cod2_collect_model_bounds(map, builder);
    ASSERT_TRUE(built);
    // Comparing addresses shows that the builder's own object comes back, not another world with
    // equal contents.
    EXPECT_EQ(built->get(), builder.result.get());
    EXPECT_EQ(builder.map, &map);
    EXPECT_EQ(builder.mode, 4u);
    ASSERT_EQ(builder.models.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(builder.models[i].mins, map.models[i].mins) << i;
        EXPECT_EQ(builder.models[i].maxs, map.models[i].maxs) << i;
    }

    // A map without models still asks the builder, with an empty list; its
    // error comes back as it gave it.
    FakeCod2Map empty;
    // The builder still holds three boxes from the first call, so finding its list empty
    // afterwards proves that the second call reached it and replaced them.
    builder.fail = true;
    const Result<std::shared_ptr<const world::ClipWorld>> failed = cod2_collect_model_bounds(empty, builder);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "clip map brush 3 has no sides");
    EXPECT_TRUE(builder.models.empty());
}

TEST(LookatTriggers, OnlyLookAtKind) {
    RoutineFixture f;
    const entity::EntityHandle a = f.trigger(trigger::TriggerKind::LookAt, 0);
    f.trigger(trigger::TriggerKind::Multiple, 0);
    // The wait of 7 marks this record, so the check below can tell that the list pairs each handle
    // with its own record. The Multiple trigger spawned in between must leave no gap or entry.
    const entity::EntityHandle b = f.trigger(trigger::TriggerKind::LookAt, 7);
    const auto list = lookat_triggers(*f.level);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].first, a);
    EXPECT_EQ(list[1].first, b);
    EXPECT_EQ(list[1].second.wait, 7);
}

}  // namespace
}  // namespace brov::game::host

namespace brov::game::host {
namespace {

// Writes down each damage hit in place of carrying it out, so the test sees the exact arguments
// the routine passes on.
struct DamageHitHooks : testing::GameHostHooksTesting {
    std::int32_t damage_trigger_hit(GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle trigger, std::int32_t damage,
                                    entity::EntityHandle attacker, std::uint32_t mod) override {
        hits.push_back({trigger, damage, attacker, mod});
        return 0;
    }
    struct Hit {
        entity::EntityHandle trigger;
        std::int32_t damage;
        entity::EntityHandle attacker;
        std::uint32_t mod;
    };
    std::vector<Hit> hits;
};

TEST(UseDamageTrigger, HitsForAccumulatePlusOne) {
    // The hooks are declared before the level that is given them, so they are destroyed after it.
    DamageHitHooks hooks;
    entity::testing::ScriptFixture s;
    std::unique_ptr<GameHost> level = level::new_level_state(RULES_COD1_1_1, {}, nullptr, hooks);
    const entity::EntityHandle trig = *level->table().spawn_entity(s.ctx);
    const entity::EntityHandle user = *level->table().spawn_entity(s.ctx);
    trigger::TriggerRecord r;
    r.kind = trigger::TriggerKind::Damage;
    level->triggers.emplace(trig.packed(), r);
    // A trigger of the Damage kind without its damage data is refused. The single recorded hit
    // checked below also shows that this call sent none.
    EXPECT_FALSE(use_damage_trigger(*level, s.ctx, trig, user));
    r.damage = trigger::DamageTriggerData{};
    r.damage->accumulate = 40;
    // The map holds its own copy of the record, so the changed one has to be stored again before
    // the next call can see it.
    level->triggers[trig.packed()] = r;
    EXPECT_TRUE(use_damage_trigger(*level, s.ctx, trig, user));
    ASSERT_EQ(hooks.hits.size(), 1u);
    EXPECT_EQ(hooks.hits[0].trigger, trig);
    // The hit is one more than the accumulate value: 40 + 1 = 41.
    EXPECT_EQ(hooks.hits[0].damage, 41);
    EXPECT_EQ(hooks.hits[0].attacker, user);
    EXPECT_EQ(hooks.hits[0].mod, 0xFFFFFFFFu);
    EXPECT_FALSE(use_multiple_trigger(*level, trig));
}

// Walks the candidate iterator over six clients that start out alike, so that each rejected one
// fails for a single reason. Candidates come in client order, and an empty result marks the end.
TEST(Cod4BotTargets, CandidateFilters) {
    std::vector<BotClientRecord> clients(6);
    for (BotClientRecord& c : clients) {
        c.flags = 4;
        c.team = 2;
        c.height = 60;
    }
    // The same origin and team as client 1, so only being the querying bot keeps this client out.
    clients[0].origin = {100, 0, 0};  // the bot itself
    clients[1].origin = {100, 0, 0};  // ahead
    clients[2].origin = {0, 100, 0};  // 90 degrees to the left
    clients[3].origin = {100, 0, 0};
    clients[3].excluded = true;
    clients[4].origin = {2000, 0, 0};  // too far
    clients[5].origin = {100, 10, 0};
    clients[5].team = 1;  // the bot's own side
    BotTargetQuery q;
    q.bot = 0;
    q.team = 1;
    q.arc_low = -45;
    // 57.29578 degrees per radian puts a bearing of a right angle a little
    // above 90.
    q.arc_high = 90.001f;
    Cod4BotTargetCandidates it(clients, q);
    const std::optional<BotTargetCandidate> first = it.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->client, 1u);
    // With a height of 60 and an origin at z 0 the eye is at 40. The distance runs to that eye
    // point rather than to the origin: the root of 100 * 100 + 40 * 40, about 107.7.
    EXPECT_FLOAT_EQ(first->eye_z, 40.0f);
    EXPECT_FLOAT_EQ(first->distance, std::sqrt(100.0f * 100.0f + 40.0f * 40.0f));
    const std::optional<BotTargetCandidate> second = it.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->client, 2u);
    EXPECT_FALSE(it.next());

    // Free for all lifts the team filter, so client 5 now counts; its bearing is about 5.7
    // degrees. The upper arc of 30 drops client 2 at 90 degrees. A new iterator is built because
    // the first has already run to its end.
    q.free_for_all = true;
    q.arc_high = 30;
    Cod4BotTargetCandidates ffa(clients, q);
    EXPECT_EQ(ffa.next()->client, 1u);
    EXPECT_EQ(ffa.next()->client, 5u);
    EXPECT_FALSE(ffa.next());
}

}  // namespace
}  // namespace brov::game::host
