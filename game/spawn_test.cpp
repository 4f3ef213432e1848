/*
 * Feeds entity lumps written as text to `spawn_map_entities` and checks what is left behind:
 * entity fields, configstrings, cvars, log lines and calls to other subsystems. A test builds a
 * `SpawnFixture`, changes its host where needed (rules, key table, services, clock), spawns a
 * lump, then reads the results back through the fixture's helpers. Host changes have to come
 * before the spawn call, because spawning reads them as it goes. The value parsers, the looped
 * effects and the light colour are tested by direct calls.
 */
#include "game/spawn.h"

#include <gtest/gtest.h>

#include "engine/cvars.h"
#include "game/commands/commands_testing.h"
#include "game/spawn_testing.h"
#include "testing/log_capture.h"

namespace brov::game {
namespace {

using commands::testing::CommandFixture;

// Adds to the command fixture a configstring allocator over the same table `cs` that the tests
// read, so a registration made while spawning shows up in `cs.table`. The rules are CoD1's unless
// a test passes others.
struct SpawnFixture : CommandFixture {
    explicit SpawnFixture(const RulesProfile& rules = RULES_COD1_1_1) : CommandFixture(rules) {
        host->own.configstring_cursors = engine::ConfigStringAllocator::create(cs, layout);
    }
    gsc::VmResult<void> spawn_lump(std::string_view lump) { return spawn_map_entities(*host, ctx, lump); }
    std::string gravity() { return cvar_find(cvars, "g_gravity") ? cvar_find(cvars, "g_gravity")->value : "<none>"; }
    // The worldspawn, then `blocks`.
    gsc::VmResult<void> spawn_blocks(std::string_view blocks) {
        // The lump must open with a worldspawn block or it is refused. The worldspawn takes no
        // ordinary entity number, so the first block in `blocks` gets `FIRST_ORDINARY`, which the
        // item tests write as 72.
        return spawn_lump("{\n\"classname\" \"worldspawn\"\n}\n" + std::string(blocks));
    }
    // The first entity spawning made.
    entity::EntityHandle first() { return *table().entity_handle_at(entity::FIRST_ORDINARY); }
    // Reads by number and generation, so a stale handle does not pass for a later entity in the
    // same slot. Tests for a field that was not set accept both an empty result and an undefined
    // value.
    std::optional<gsc::Value> field(std::string_view name, entity::EntityHandle h) {
        return host->read_field(ctx, h.number, h.generation, atom(name));
    }
    std::optional<gsc::Value> field(std::string_view name) { return field(name, first()); }
    std::string text(std::string_view name) {
        const std::optional<gsc::Value> v = field(name);
        return v && v->kind() == gsc::ValueKind::String ? atoms.text(v->as_atom()) : "<none>";
    }
};

// The first three lumps hold no opening brace and count as empty, even the one with a classname
// pair. The others show that the key must be spelled `classname` in lower case, that "worldspawns"
// is no match, and that a worldspawn in second place does not help.
TEST(SpawnMapEntities, RefusesALumpWithoutAWorldspawnFirst) {
    struct Case {
        std::string_view lump;
        std::string_view error;
    };
    const Case cases[] = {
        {"", "empty entity lump"},
        {" \n\t \r\n", "empty entity lump"},
        {"\"classname\" \"worldspawn\"", "empty entity lump"},
        {"{\n\"Classname\" \"worldspawn\"\n}", "first entity block is not worldspawn"},
        {"{\n\"classname\" \"worldspawns\"\n}", "first entity block is not worldspawn"},
        {"{\n}\n{\n\"classname\" \"worldspawn\"\n}", "first entity block is not worldspawn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lump);
        SpawnFixture f;
        const gsc::VmResult<void> r = f.spawn_lump(c.lump);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), gsc::VmError::custom(std::string(c.error)));
    }
}

// Letter case is ignored in the value only: the key "Classname" is refused in the test above.
TEST(SpawnMapEntities, AcceptsWorldspawnInAnyLetterCase) {
    SpawnFixture f;
    EXPECT_TRUE(f.spawn_lump("{\n\"classname\" \"WorldSpawn\"\n}").has_value());
}

// Covers texts taken from keys (3, 4 and 11), from the level clock (13) and from the `g_motd` cvar
// (14). An empty `northyaw` is stored as "0", configstring 2 stays empty under the CoD1 rules, and
// a worldspawn without a gravity key sets 800.
TEST(SpawnMapEntities, WorldspawnKeysSetTheLevelsTexts) {
    SpawnFixture f;
    f.host->level_clock.time = 1250;
    f.cvar("g_motd", "welcome");
    ASSERT_TRUE(f.spawn_lump("{\n\"classname\" \"worldspawn\"\n\"ambienttrack\" \"song\"\n\"message\" \"Carentan\"\n"
                             "\"northyaw\" \"\"\n}")
                    .has_value());
    EXPECT_EQ(f.cs.table[3], "n\\song");
    EXPECT_EQ(f.cs.table[4], "Carentan");
    EXPECT_EQ(f.cs.table[11], "0");
    EXPECT_EQ(f.cs.table[13], "1250");
    EXPECT_EQ(f.cs.table[14], "welcome");
    EXPECT_EQ(f.cs.table[2], "");
    EXPECT_EQ(f.gravity(), "800");
}

// The default of 800 stands in for a missing key only. A key that is present but empty reaches the
// cvar as an empty text, unlike `northyaw`, where empty turns into "0".
TEST(SpawnMapEntities, GravityIsTheKeyEvenWhenEmpty) {
    SpawnFixture f;
    ASSERT_TRUE(f.spawn_lump("{\n\"classname\" \"worldspawn\"\n\"gravity\" \"\"\n}").has_value());
    EXPECT_EQ(f.gravity(), "");
    SpawnFixture g;
    ASSERT_TRUE(g.spawn_lump("{\n\"classname\" \"worldspawn\"\n\"gravity\" \"600\"\n\"northyaw\" \"90\"\n}").has_value());
    EXPECT_EQ(g.gravity(), "600");
    EXPECT_EQ(g.cs.table[11], "90");
}

TEST(SpawnMapEntities, LaterGamesNameThemselvesInConfigstringTwo) {
    for (const RulesProfile* rules : {&RULES_COD2, &RULES_COD4}) {
        SpawnFixture f(*rules);
        ASSERT_TRUE(f.spawn_lump("{\n\"classname\" \"worldspawn\"\n}").has_value());
        EXPECT_EQ(f.cs.table[2], "cod");
    }
}

// One block mixes the cases: "Origin" finds its field despite the capital, numbers become floats
// or integers by the key's kind, and the unknown key "mystery" is skipped without an error. On the
// `targetname` line the value is the second quoted text, "door", and the third is ignored.
TEST(SpawnMapEntities, KeysBecomeFieldsByTheirKind) {
    SpawnFixture f;
    ASSERT_TRUE(f.spawn_blocks("{\n\"classname\" \"info_notnull\"\n\"Origin\" \"1 2 3\"\n\"wait\" \"2.5\"\n"
                               "\"script_delay\" \"0.5\"\n\"script_health\" \"40\"\n\"mystery\" \"9\"\n"
                               "\"targetname\" \"door\" \"extra\"\n\"angles\" \"0 90\n}")
                    .has_value());
    EXPECT_EQ(f.text("classname"), "info_notnull");
    EXPECT_EQ(f.field("origin")->as_vector(), (math::Vec3{1, 2, 3}));
    EXPECT_EQ(f.field("wait")->as_float(), 2.5f);
    EXPECT_EQ(f.field("script_delay")->as_float(), 0.5f);
    EXPECT_EQ(f.field("script_health")->as_int(), 40);
    EXPECT_TRUE(!f.field("mystery") || f.field("mystery")->is_undefined());
    EXPECT_EQ(f.text("targetname"), "door");
    // Three quotes: the value runs to the end of the line.
    EXPECT_EQ(f.field("angles")->as_vector(), (math::Vec3{0, 90, 0}));
}

// The order of the two classnames matters to the test. Had the second one won, `info_null` would
// have been freed after its keys and there would be no first entity to look at.
TEST(SpawnMapEntities, DuplicateKeysPickByLookup) {
    SpawnFixture f;
    ASSERT_TRUE(f.spawn_blocks("{\n\"classname\" \"trigger_use\"\n\"classname\" \"info_null\"\n"
                               "\"spawnflags\" \"1\"\n\"SPAWNFLAGS\" \"8\"\n}")
                    .has_value());
    // The classname test reads the first pair: a use trigger, linked with
    // the use contents whatever the spawnflags.
    const entity::EntityHandle h = f.first();
    ASSERT_TRUE(f.host->triggers.contains(h.packed()));
    EXPECT_EQ(f.host->triggers.at(h.packed()).kind, trigger::TriggerKind::Use);
}

// The same key and value give no field under the CoD2 rules until the custom key table names
// "wait" with a kind. Under CoD1, `KeysBecomeFieldsByTheirKind` gets the field without such a
// table.
TEST(SpawnMapEntities, OnCod2WaitIsNoFieldUnlessTheKeyTableListsIt) {
    SpawnFixture f(RULES_COD2);
    ASSERT_TRUE(f.spawn_blocks("{\n\"classname\" \"script_origin\"\n\"wait\" \"3\"\n}").has_value());
    EXPECT_TRUE(!f.field("wait") || f.field("wait")->is_undefined());
    SpawnFixture g(RULES_COD2);
    g.host->spawning.custom_keys.emplace();
    g.host->spawning.custom_keys->emplace("wait", entity::FIELD_KIND_FLOAT);
    ASSERT_TRUE(g.spawn_blocks("{\n\"classname\" \"script_origin\"\n\"wait\" \"3\"\n}").has_value());
    EXPECT_EQ(g.field("wait")->as_float(), 3.0f);
}

// A table that is present but empty still replaces the built-in keys, so `script_delay` is then
// unknown. The lookup compares letter case exactly: "Script_delay" misses even in the built-in
// table.
TEST(SpawnMapEntities, AnInstallKeyTableReplacesTheBuiltInOne) {
    SpawnFixture f;
    f.host->spawning.custom_keys.emplace();
    EXPECT_EQ(lookup_custom_spawn_key(*f.host, "script_delay"), std::nullopt);
    SpawnFixture g;
    EXPECT_EQ(lookup_custom_spawn_key(*g.host, "script_delay"), entity::FIELD_KIND_FLOAT);
    EXPECT_EQ(lookup_custom_spawn_key(*g.host, "script_chaintarget"), entity::FIELD_KIND_INT);
    EXPECT_EQ(lookup_custom_spawn_key(*g.host, "script_firefxsound"), entity::FIELD_KIND_NAME_TEXT);
    EXPECT_EQ(lookup_custom_spawn_key(*g.host, "Script_delay"), std::nullopt);
}

// A block with other keys and a block with none are both dropped. Neither ends the spawning, and
// no entity is left at the first ordinary number.
TEST(SpawnMapEntities, ABlockWithoutClassnameIsDroppedWithAWarning) {
    brov::testing::LogCapture logs("spawn_no_classname.log");
    SpawnFixture f;
    ASSERT_TRUE(f.spawn_blocks("{\n\"origin\" \"1 2 3\"\n}\n{\n}").has_value());
    const std::string text = logs.text();
    std::size_t count = 0;
    // Searching again from `at + 1` steps past the hit just counted; from `at` the same line would
    // be found forever.
    for (std::size_t at = text.find("gsc: entity block with no classname, dropped"); at != std::string::npos;
         at = text.find("gsc: entity block with no classname, dropped", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(f.table().entity_handle_at(entity::FIRST_ORDINARY).has_value());
}

// These classes leave nothing in the table, yet spawning reports success for them. The slot of the
// one entity is expected to be empty afterwards.
TEST(SpawnMapEntities, DecorativeClassesAreFreedAfterTheirKeys) {
    for (std::string_view classname : {"light", "corona", "info_null", "func_group", "misc_model"}) {
        SCOPED_TRACE(classname);
        SpawnFixture f;
        ASSERT_TRUE(f.spawn_blocks("{\n\"classname\" \"" + std::string(classname) + "\"\n}").has_value());
        EXPECT_FALSE(f.table().entity_handle_at(entity::FIRST_ORDINARY).has_value());
    }
}

TEST(SpawnMapEntities, AMapTurretWithoutAWeaponStaysAPlainEntity) {
    // Counts the turret calls and keeps the last arguments without making a turret, so the test
    // sees just what the spawn code read from the keys.
    struct Services : game::testing::SpawnServicesTesting {
        gsc::VmResult<void> spawn_turret(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle,
                                         std::string_view, const TurretSpawnArgs& keys) override {
            ++turrets;
            last = keys;
            return {};
        }
        int turrets = 0;
        TurretSpawnArgs last;
    } services;
    SpawnFixture f;
    // The host keeps a plain pointer. `services` is declared before the fixture, so it is
    // destroyed after it.
    f.host->spawning.services = &services;
    ASSERT_TRUE(f.spawn_blocks("{\n\"classname\" \"misc_turret\"\n}").has_value());
    EXPECT_EQ(services.turrets, 0);
    EXPECT_EQ(f.text("classname"), "misc_turret");
    // The keys show three ways to read a turret argument: "45" becomes 45, the absent right arc
    // stays empty so that it can be told from 0, and a damage of "nan" becomes 0.
    ASSERT_TRUE(f.spawn_blocks("{\n\"classname\" \"misc_mg42\"\n\"weaponinfo\" \"mg42_bipod_stand_mp\"\n"
                               "\"leftarc\" \"45\"\n\"damage\" \"nan\"\n}")
                    .has_value());
    EXPECT_EQ(services.turrets, 1);
    EXPECT_EQ(services.last.left_arc, 45.0f);
    EXPECT_EQ(services.last.right_arc, std::nullopt);
    EXPECT_EQ(services.last.damage, 0);
}

// The turret's weapon cannot be resolved, so the second block ends the spawning with that error.
// The entity before it stays, and the third block is not reached. The next fresh number is
// `FIRST_ORDINARY + 2` because the turret had already taken its number when the step failed.
TEST(SpawnMapEntities, AStepErrorEndsSpawningAndKeepsWhatWasSpawned) {
    struct Services : game::testing::SpawnServicesTesting {
        gsc::VmResult<void> resolve_item_by_name(host::GameHost&, gsc::vm::ScriptCtx&, std::string_view) override {
            return gsc::VmError::custom("no such item");
        }
    } services;
    SpawnFixture f;
    f.host->spawning.services = &services;
    const gsc::VmResult<void> r = f.spawn_blocks("{\n\"classname\" \"info_notnull\"\n}\n{\n\"classname\" "
                                                 "\"misc_turret\"\n\"weaponinfo\" \"x\"\n}\n{\n\"classname\" \"a\"\n}");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), gsc::VmError::custom("no such item"));
    EXPECT_EQ(f.text("classname"), "info_notnull");
    EXPECT_EQ(f.table().next_fresh(), entity::FIRST_ORDINARY + 2);
}

// Reading stops at the first thing that is no number, and the components not reached stay 0:
// "1,2,3" stops at the comma and "1 x 3" at the x, both giving 1 0 0. A fourth number is ignored,
// and the unfinished exponent in "1e" still gives 1.
TEST(SpawnValues, VectorsReadUpToThreeNumbers) {
    struct Case {
        std::string_view text;
        math::Vec3 v;
    };
    const Case cases[] = {
        {"1 2 3", {1, 2, 3}},   {"1 2", {1, 2, 0}},       {"1,2,3", {1, 0, 0}}, {"abc", {0, 0, 0}},
        {"  -1e2 .5 +3 9", {-100, 0.5f, 3}}, {"1 x 3", {1, 0, 0}}, {"", {0, 0, 0}},  {"1e", {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_spawn_vector(c.text), c.v);
    }
}

// Integers skip leading blanks and stop at the first other character, so " 12abc" is 12. A model
// name becomes a string and kind 7 a vector.
TEST(SpawnValues, KindsConvertOrDrop) {
    SpawnFixture f;
    EXPECT_EQ(parse_spawn_value(f.ctx, entity::FIELD_KIND_INT, " 12abc")->as_int(), 12);
    EXPECT_EQ(parse_spawn_value(f.ctx, entity::FIELD_KIND_FLOAT, "0.1")->as_float(), 0.1f);
    EXPECT_EQ(f.atoms.text(parse_spawn_value(f.ctx, entity::FIELD_KIND_MODEL, "xmodel/tree")->as_atom()), "xmodel/tree");
    EXPECT_EQ(parse_spawn_value(f.ctx, 7, "4 5 6")->as_vector(), (math::Vec3{4, 5, 6}));
    // These kinds cannot come from map text. They give no value at all, which differs from a value
    // of 0.
    for (std::uint32_t kind : {1u, 6u, 8u, 10u, 11u}) EXPECT_EQ(parse_spawn_value(f.ctx, kind, "1"), std::nullopt) << kind;
}

// A model of "*" and a number selects a brush model by that number. A plus sign is accepted; a
// missing number, a minus sign or 4294967296, one more than 32 bits hold, leaves `collision_model`
// empty.
TEST(SpawnMapEntities, InlineModelsSetTheBrushFieldsWithoutAFieldWrite) {
    struct Case {
        std::string_view model;
        std::optional<std::uint32_t> number;
    };
    const Case cases[] = {
        {"*0", 0u}, {"*7", 7u}, {"*+3", 3u}, {"*", std::nullopt}, {"*+", std::nullopt}, {"*-1", std::nullopt},
        {"*4294967296", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        SpawnFixture f;
        ASSERT_TRUE(f.spawn_blocks("{\n\"classname\" \"script_brushmodel\"\n\"model\" \"" + std::string(c.model) +
                                   "\"\n}")
                        .has_value());
        const entity::GameEntity* e = f.table().get(f.first().number, f.first().generation);
        EXPECT_EQ(e->collision_model, c.number);
        // Even where the number is bad, the "*" text must not turn up in the script-visible
        // `model` field.
        EXPECT_NE(f.text("model"), c.model);
    }
}

// A model name without "*" goes to two places: the entity's `model` field and a slot in the model
// range of the configstrings.
TEST(SpawnMapEntities, AnXmodelIsRegisteredAndWritten) {
    SpawnFixture f;
    ASSERT_TRUE(f.spawn_blocks("{\n\"classname\" \"script_model\"\n\"model\" \"xmodel/crate\"\n}").has_value());
    EXPECT_EQ(f.text("model"), "xmodel/crate");
    const auto& range = f.layout.range(engine::ConfigStringKind::Model);
    bool found = false;
    // `last` belongs to the range, hence `<=`.
    for (std::uint32_t i = range.first; i <= range.last; ++i) found = found || f.cs.table[i] == "xmodel/crate";
    EXPECT_TRUE(found);
}

// Under the CoD1 rules an item is only prepared while spawning. It keeps `pending_placement` and
// the world as its ground until `finish_spawning_item` runs, and its next think is at 250, which
// is 200 after the level time of 50. The index word holds the item index shifted up by 8 bits: 13
// for the rifle and 69 for the health item.
TEST(SpawnMapEntities, MapItemsWaitForTheirPlacement) {
    SpawnFixture f;
    f.host->weapon_list = wire::weapon_list_for(wire::cod1_wire_protocol(1));
    f.host->level_clock.time = 50;
    ASSERT_TRUE(f.spawn_blocks("{\n\"classname\" \"mpweapon_m1garand\"\n}\n{\n\"classname\" \"item_health_large\"\n}")
                    .has_value());
    const entity::GameEntity* gun = f.table().get(72, f.table().generation(72));
    ASSERT_TRUE(gun->kind_state.has_value());
    EXPECT_EQ(gun->kind_state->index_word, 13u << 8);
    EXPECT_EQ(gun->kind_state->entity, world::ENTITY_NUM_WORLD);
    EXPECT_TRUE(gun->pending_placement);
    EXPECT_EQ(gun->think, (entity::Think{3, 0}));
    EXPECT_EQ(gun->next_think, 250);
    EXPECT_EQ(f.table().get(73, f.table().generation(73))->kind_state->index_word, 69u << 8);
}

// Under the CoD2 rules the drop is asked for during the spawn call, once, with false for an item
// that is no weapon. Contents and bounds are already set and no placement is left pending.
TEST(SpawnMapEntities, LaterGamesDropItemsAtSpawnTime) {
    struct Services : game::testing::SpawnServicesTesting {
        void drop_item_to_floor(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle, bool weapon) override {
            drops.push_back(weapon);
        }
        gsc::VmResult<void> resolve_item_by_name(host::GameHost&, gsc::vm::ScriptCtx&, std::string_view name) override {
            names.emplace_back(name);
            return {};
        }
        std::vector<bool> drops;
        std::vector<std::string> names;
    } services;
    SpawnFixture f(RULES_COD2);
    f.host->spawning.services = &services;
    f.host->weapon_list = wire::weapon_list_for(wire::cod2_wire_protocol());
    ASSERT_TRUE(f.spawn_blocks("{\n\"classname\" \"item_health\"\n}").has_value());
    EXPECT_EQ(services.drops, std::vector<bool>{false});
    EXPECT_EQ(services.names, std::vector<std::string>{"item_health"});
    const entity::GameEntity* e = f.table().get(72, f.table().generation(72));
    EXPECT_EQ(e->contents, 0x407c0108u);
    EXPECT_EQ(e->maxs, (math::Vec3{1, 1, 2}));
    EXPECT_FALSE(e->pending_placement);
}

TEST(LoopedEffects, SpawnAnAlwaysSentEntity) {
    SpawnFixture f;
    wire::LoopedEffect effect;
    effect.effect_index = 7;
    const gsc::VmResult<gsc::Value> v = spawn_looped_fx(*f.host, f.ctx, {1, 2, 3}, effect);
    ASSERT_TRUE(v.has_value());
    const entity::EntityHandle h = entity::EntityHandle::of(v->as_entity());
    // `text` reads the first ordinary entity, which is the effect itself since nothing else was
    // spawned.
    EXPECT_EQ(f.text("classname"), "noclass");
    EXPECT_EQ(f.field("origin", h)->as_vector(), (math::Vec3{1, 2, 3}));
    EXPECT_EQ(f.table().get(h.number, h.generation)->always_send, 1);
    // The effect's data is kept beside the entity table, under the packed handle.
    EXPECT_EQ(f.host->looped_effects.at(h.packed()).effect_index, 7u);
}

// Only a spawner with a `spawnitem` joins the set. The second one, entity 73, is reported in the
// log and left out. Freeing the first has to remove its packed handle, or the set would name an
// entity that is gone.
TEST(SpawnMapEntities, SpawnersJoinTheSetAndLeaveItWhenFreed) {
    brov::testing::LogCapture logs("spawner_spawn.log");
    SpawnFixture f;
    ASSERT_TRUE(f.spawn_blocks("{\n\"classname\" \"misc_spawner\"\n\"spawnitem\" \"item_health\"\n}\n"
                               "{\n\"classname\" \"misc_spawner\"\n}")
                    .has_value());
    const entity::EntityHandle h = f.first();
    EXPECT_EQ(f.host->items.spawners, std::set<std::uint64_t>{h.packed()});
    EXPECT_NE(logs.text().find("misc_spawner 73 has no spawnitem"), std::string::npos);
    free_spawned_entity(*f.host, h);
    EXPECT_TRUE(f.host->items.spawners.empty());
}

// The result holds red in the lowest byte, then green, blue and a quarter of the light value on
// top. A light of 300 gives 75, or 0x4B; 2000 gives 500, held at 0xFF. For the colour "0.5 2", red
// is 127 (0x7F), green is held at 0xFF and the missing blue is 0. Without a light key the top byte
// is 25, without a colour the light is white, and with neither key the result is 0.
TEST(LightColor, PacksColourAndQuarterIntensity) {
    const auto args = [](std::initializer_list<std::pair<std::string, std::string>> pairs) {
        world::SpawnArgs a;
        a.pairs.assign(pairs.begin(), pairs.end());
        return a;
    };
    EXPECT_EQ(read_light_color(nullptr), 0u);
    const world::SpawnArgs none = args({{"origin", "1 2 3"}});
    EXPECT_EQ(read_light_color(&none), 0u);
    const world::SpawnArgs red = args({{"color", "1 0 0"}});
    EXPECT_EQ(read_light_color(&red), 0x190000FFu);
    const world::SpawnArgs bright = args({{"light", "2000"}, {"color", "0.5 2"}});
    EXPECT_EQ(read_light_color(&bright), 0xFF00FF7Fu);
    const world::SpawnArgs white = args({{"light", "300"}});
    EXPECT_EQ(read_light_color(&white), 0x4BFFFFFFu);
}

}  // namespace
}  // namespace brov::game
