/*
 * Spawns entities through the script `spawn` builtin and checks which set-up their classname
 * received. Trigger classnames are judged by the trigger record, the entity's box and contents,
 * and its fields. Mover classnames are judged by what a spy standing in for the level's spawn
 * services recorded. The remaining tests cover classnames without a set-up here and a full entity
 * table, where neither a record nor a spy call may appear.
 */
#include "game/builtins/entity_spawn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/builtins/builtins_testing.h"
#include "game/host/queries.h"
#include "game/spawn.h"
#include "game/spawn_testing.h"
#include "game/trigger/trigger.h"
#include "world/mapworld.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;
using testing::BuiltinFixture;

// Records what reaches the mover set-ups.
struct MoverSpy : game::testing::SpawnServicesTesting {
    // Holds the number of keys rather than the keys, since the tests only need to see that the
    // list was empty.
    struct Call {
        std::string classname;
        std::size_t keys = 0;
        entity::EntityHandle entity;
    };
    // Grows over the life of the fixture, so a test that spawns in a loop clears it before each
    // spawn.
    std::vector<Call> calls;
    void spawn_cod1_movers(host::GameHost&, gsc::vm::ScriptCtx&, const world::SpawnArgs& args,
                           entity::EntityHandle entity, std::string_view classname) override {
        // The classname arrives as a view, so it is copied into a string that stays valid after
        // the call.
        calls.push_back({std::string(classname), args.pairs.size(), entity});
    }
};

struct EntitySpawnFixture : BuiltinFixture {
    explicit EntitySpawnFixture(const RulesProfile& p = RULES_COD1_1_1)
        : BuiltinFixture(p) {
        // Two models with different boxes, so a trigger that took model 1 instead of model 0 would
        // show the 4-unit box and fail.
        map.model_bounds = {{{-16, -8, 0}, {16, 8, 32}}, {{-4, -4, -4}, {4, 4, 4}}};
        level->geometry.map_world = &map;
        level->spawning.services = &movers;
    }
    // The map and the spy are members of this class and are destroyed before the base fixture. The
    // level must stop pointing at them first, and gets back the spawn services that belong to its
    // game.
    ~EntitySpawnFixture() {
        level->geometry.map_world = nullptr;
        level->spawning.services = &level_spawn_services(level->rules().game);
    }
    // Takes the full script path with a fixed origin of (1, 2, 3). A failed spawn is reported as a
    // test failure and gives an empty handle, so the caller carries on.
    entity::EntityHandle spawn(std::string_view classname, std::int32_t spawnflags) {
        const std::vector<Value> args{str(classname), Value::vector({1, 2, 3}), Value::integer(spawnflags)};
        const gsc::VmResult<Value> made = level->call_builtin(ctx, atom("spawn"), gsc::Receiver::none(), args);
        EXPECT_TRUE(made) << made.error().text();
        return made ? entity::EntityHandle::of(made->as_entity()) : entity::EntityHandle{};
    }
    // Dereferences the lookup directly, so the handle must be live.
    const entity::GameEntity& entity_of(entity::EntityHandle h) { return *level->table().get(h.number, h.generation); }
    std::optional<Value> field(entity::EntityHandle h, std::string_view name) {
        return level->read_field(ctx, h.number, h.generation, atom(name));
    }

    world::MapWorld map;
    MoverSpy movers;
};

TEST(ScriptTriggerDamage, TakesInlineModelZeroTheSpawnflagsAndFullHealth) {
    // 37 sets several bits and -2 is negative, so the flags must survive their trip through text
    // unchanged, sign included.
    for (const std::int32_t spawnflags : {0, 37, -2}) {
        SCOPED_TRACE(spawnflags);
        EntitySpawnFixture f;
        const entity::EntityHandle h = f.spawn("trigger_damage", spawnflags);
        const trigger::TriggerRecord& r = f.level->triggers.at(h.packed());
        EXPECT_EQ(r.kind, trigger::TriggerKind::Damage);
        // The shape holds 1 here although the bounds below are those of inline model 0.
        EXPECT_EQ(r.shape.brush_model, 1u);
        EXPECT_EQ(r.shape.mins, (math::Vec3{-16, -8, 0}));
        EXPECT_EQ(r.shape.maxs, (math::Vec3{16, 8, 32}));
        ASSERT_TRUE(r.damage);
        EXPECT_EQ(r.damage->spawnflags, spawnflags);
        // Keys a script cannot give stand at their defaults.
        EXPECT_EQ(r.damage->wait, 0.5f);
        EXPECT_EQ(r.damage->random, 0.0f);
        EXPECT_EQ(r.damage->accumulate, 0);
        EXPECT_EQ(r.damage->threshold, 0);
        EXPECT_EQ(r.damage->team, 0u);
        EXPECT_EQ(f.field(h, "health")->as_int(), 32000);
        const entity::GameEntity& e = f.entity_of(h);
        // The contents are the same for all three spawnflags values.
        EXPECT_EQ(e.contents, 0x405C0008u);
        EXPECT_EQ(e.mins, r.shape.mins);
        EXPECT_EQ(e.maxs, r.shape.maxs);
        EXPECT_EQ(e.shape, entity::EntityShape::BrushEntity);
    }
}

TEST(ScriptTriggerDamage, ALevelWithoutInlineModelsGivesZeroBounds) {
    EntitySpawnFixture f(RULES_COD2);
    // With no model 0 to read, the trigger is still made, with an empty box and its usual
    // contents.
    f.map.model_bounds.clear();
    const entity::EntityHandle h = f.spawn("trigger_damage", 4);
    const trigger::TriggerRecord& r = f.level->triggers.at(h.packed());
    EXPECT_EQ(r.shape.mins, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(r.shape.maxs, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(f.entity_of(h).contents, 0x405C0008u);
    // A level without any map gives the same zero shape as a map without models.
    f.level->geometry.map_world = nullptr;
    EXPECT_EQ(host::inline_model_zero_shape(*f.level).maxs, (math::Vec3{0, 0, 0}));
}

TEST(ScriptTriggerHurt, IsAHurtTriggerOfInlineModelZeroWithItsDefaultDamage) {
    struct Case {
        std::int32_t spawnflags;
        std::uint8_t starts_off;
    };
    // 16 and 17 differ only in the lowest bit, which decides whether the trigger starts switched
    // off.
    for (const Case& c : {Case{16, 0}, Case{17, 1}}) {
        SCOPED_TRACE(c.spawnflags);
        EntitySpawnFixture f;
        const entity::EntityHandle h = f.spawn("trigger_hurt", c.spawnflags);
        const trigger::TriggerRecord& r = f.level->triggers.at(h.packed());
        EXPECT_EQ(r.kind, trigger::TriggerKind::Hurt);
        EXPECT_EQ(r.fired_or_off, c.starts_off);
        EXPECT_EQ(r.shape.brush_model, 1u);
        EXPECT_EQ(r.shape.maxs, (math::Vec3{16, 8, 32}));
        EXPECT_NE(r.sound_index, 0u);
        // The script gave no damage, so this is the default.
        EXPECT_EQ(f.field(h, "dmg")->as_int(), 5);
        EXPECT_EQ(f.entity_of(h).contents, 0x405C0008u);
        EXPECT_EQ(f.field(h, "spawnflags")->as_int(), c.spawnflags);
    }
}

TEST(ScriptSpawn, MoverClassnamesGoToTheMoverSetUpsWithoutKeys) {
    EntitySpawnFixture f;
    for (const char* classname :
         {"func_door", "func_rotating", "func_door_rotating", "func_static", "func_bobbing", "func_pendulum"}) {
        SCOPED_TRACE(classname);
        // Cleared so that the single call expected below belongs to this classname.
        f.movers.calls.clear();
        const entity::EntityHandle h = f.spawn(classname, 1);
        ASSERT_EQ(f.movers.calls.size(), 1u);
        EXPECT_EQ(f.movers.calls[0].classname, classname);
        EXPECT_EQ(f.movers.calls[0].keys, 0u);
        EXPECT_EQ(f.movers.calls[0].entity, h);
        EXPECT_FALSE(f.level->triggers.contains(h.packed()));
    }
}

TEST(ScriptSpawn, OtherClassnamesKeepOnlyTheirFields) {
    EntitySpawnFixture f;
    // "func_Door" and "Trigger_damage" differ from handled names only in case and must not match.
    // The empty classname is spawned like any other.
    for (const char* classname : {"script_origin", "trigger_use", "trigger_lookat", "trigger_radius", "func_Door",
                                  "Trigger_damage", "misc_spawner", ""}) {
        SCOPED_TRACE(classname);
        const entity::EntityHandle h = f.spawn(classname, 2);
        EXPECT_TRUE(f.movers.calls.empty());
        EXPECT_FALSE(f.level->triggers.contains(h.packed()));
        EXPECT_EQ(f.entity_of(h).shape, entity::EntityShape::None);
        // Called directly as well, since `spawn` does not show the false result.
        EXPECT_FALSE(spawn_classname_initialiser(*f.level, f.ctx, h, classname, 2));
    }
}

TEST(ScriptSpawn, AFullTableFailsAndChangesNothing) {
    EntitySpawnFixture f;
    // Spawns until the table refuses, which leaves no free number for the calls below.
    while (f.level->table().spawn_entity(f.ctx)) {
    }
    std::vector<entity::EntityHandle> before;
    f.level->table().collect_live_entity_handles(entity::Slab::Entities, before);
    for (const char* classname : {"trigger_damage", "func_door", "script_origin"}) {
        SCOPED_TRACE(classname);
        EXPECT_EQ(f.error_of("spawn", {f.str(classname), Value::vector({0, 0, 0})}), "entity table full");
    }
    // Comparing the handles, generations included, shows that no entity was freed or replaced by
    // the failed spawns.
    std::vector<entity::EntityHandle> after;
    f.level->table().collect_live_entity_handles(entity::Slab::Entities, after);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(f.level->triggers.empty());
    EXPECT_TRUE(f.movers.calls.empty());
}

}  // namespace
}  // namespace brov::game::builtins
