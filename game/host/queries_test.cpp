/*
 * Runs the entity queries against a test level whose entities are spawned and edited by hand.
 * Fields such as "targetname" go in through the script side, while shape, contents and physics
 * state are written straight into the table record. Each test builds its own `TouchLevel` and
 * first asserts that the level is there, and the calls that need a script context use a throwaway
 * one on that level's machine. The last two tests look at both the trigger record and the entity,
 * since the hurt set-up writes to each.
 */
#include "game/host/queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/entity/table_testing.h"
#include "game/host/game_host.h"
#include "game/script/touch_testing.h"

namespace brov::game::host {
namespace {

using script::testing::TouchLevel;

TEST(Queries, AnUnusedTargetnameFindsNothingAndMakesNoAtom) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    script::ThrowawayCtx scratch(p.level->vm);
    // Guards the test itself: if the atom already existed, the lookup would succeed and the last
    // check would prove nothing.
    ASSERT_FALSE(scratch.ctx.atoms().lookup_exact("no_such_targetname_59"));
    EXPECT_TRUE(entities_with_targetname(p.state(), scratch.ctx, "no_such_targetname_59").empty());
    EXPECT_FALSE(scratch.ctx.atoms().lookup_exact("no_such_targetname_59"));
}

TEST(Queries, TheFirstEntityWithATargetname) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    const entity::EntityHandle first = p.spawn("info_notnull", "a", {}, {}, {}, 0);
    const entity::EntityHandle second = p.spawn("info_notnull", "b", {}, {}, {}, 0);
    const entity::EntityHandle other = p.spawn("info_notnull", "c", {}, {}, {}, 0);
    p.set(first, "targetname", p.text("bomb_zone"));
    p.set(second, "targetname", p.text("bomb_zone"));
    // Differs from the others only in letter case, so the two lookups below show that names are
    // matched exactly.
    p.set(other, "targetname", p.text("Bomb_Zone"));
    script::ThrowawayCtx scratch(p.level->vm);
    EXPECT_EQ(first_entity_with_targetname(p.state(), scratch.ctx, "bomb_zone"), std::optional(first));
    EXPECT_EQ(first_entity_with_targetname(p.state(), scratch.ctx, "Bomb_Zone"), std::optional(other));
    // Here the name does become an atom, and the search still has to come back with no entity.
    EXPECT_EQ(first_entity_with_targetname(p.state(), scratch.ctx, "no_zone"), std::nullopt);
    EXPECT_EQ(first_entity_with_targetname(p.state(), scratch.ctx, ""), std::nullopt);
    // A freed first match leaves the next one.
    entity::testing::EntityRecordHooksTesting hooks;
    // Frees the exact generation that was spawned, so the search must move on to `second`, which
    // has the same name.
    entity::free_entity(p.state().table(), hooks, first.number, first.generation);
    EXPECT_EQ(first_entity_with_targetname(p.state(), scratch.ctx, "bomb_zone"), std::optional(second));
}

TEST(Queries, EntitiesWithoutModel) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    // Spawns an entity that passes the shape and mask filters, leaving "model" to decide. Shape
    // and contents are set by hand because `collect_entity_numbers` takes only model-shaped
    // entities.
    const auto model_entity = [&](std::string_view name, std::string_view model, const math::Vec3& origin) {
        const entity::EntityHandle h = p.spawn("script_model", name, origin, {}, {}, 0);
        entity::GameEntity* e = p.state().table().get(h.number, h.generation);
        e->shape = entity::EntityShape::Model;
        e->contents = 0x2000;
        p.set(h, "model", p.text(model));
        return h;
    };
    const entity::EntityHandle bare = model_entity("bare", "", {1, 2, 3});
    (void)model_entity("modelled", "xmodel/x", {4, 5, 6});
    const entity::EntityHandle other_mask = model_entity("other", "", {7, 8, 9});
    // Fails the mask alone: 0x1 & 0x2000 is 0.
    p.state().table().get(other_mask.number, other_mask.generation)->contents = 0x1;
    script::ThrowawayCtx scratch(p.level->vm);
    const std::vector<EntityOriginEntry> found = entities_without_model(p.state(), scratch.ctx, 0x2000);
    // Comparing the whole list also proves that `modelled` and `other` are absent and that the
    // origin and contents were carried over.
    EXPECT_EQ(found, (std::vector<EntityOriginEntry>{{bare.number, bare.generation, {1, 2, 3}, 0x2000}}));
}

TEST(Queries, WhichEntitiesSupportLinkTo) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    const entity::EntityHandle plain = p.spawn("info_notnull", "n", {}, {}, {}, 0);
    const entity::EntityHandle item = p.spawn("item_health", "i", {}, {}, {}, 0);
    // An empty state is enough, since the query asks only whether `kind_state` has a value.
    p.state().table().get(item.number, item.generation)->kind_state = entity::KindState{};
    const entity::EntityHandle linked = p.spawn("info_notnull", "l", {}, {}, {}, 0);
    // A default record will do, because only the presence of the key is tested.
    p.state().linking.links[linked] = LinkRecord{};
    struct Case {
        const char* what;
        entity::EntityHandle handle;
        std::string_view classname;
        bool supports;
    };
    // The classname is an argument and is not read from the entity, so `plain` can be tried under
    // several classes. The stale case uses a script class on purpose: generation + 1 resolves to
    // nothing, and that must win over the name.
    const Case cases[] = {
        {"plain", plain, "info_notnull", false},
        {"script_model", plain, "script_model", true},
        {"script_origin", plain, "script_origin", true},
        {"script_brushmodel", plain, "script_brushmodel", true},
        {"with physics", item, "item_health", true},
        {"a client", p.handle(0), "player", true},
        {"in the link set", linked, "info_notnull", true},
        {"stale", entity::EntityHandle{plain.number, plain.generation + 1}, "script_model", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(entity_supports_linkto(p.state(), c.handle, c.classname), c.supports);
    }
}

TEST(Queries, BulletWeaponDefinitions) {
    weapon::WeaponDef bullet;
    bullet.weaponType = std::string("bullet");
    weapon::WeaponDef grenade;
    grenade.weaponType = std::string("grenade");
    // Compares addresses: the caller's own definition has to come back.
    EXPECT_EQ(bullet_weapon_def(&bullet), &bullet);
    EXPECT_EQ(bullet_weapon_def(&grenade), nullptr);
    EXPECT_EQ(bullet_weapon_def(nullptr), nullptr);
}

TEST(Queries, AScriptSpawnedHurtTriggerCoversTheWorld) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    // Without a map and a model box the trigger would get no world box, and the bounds checks
    // below would have nothing to compare with.
    ASSERT_NE(p.state().geometry.map_world, nullptr);
    ASSERT_FALSE(p.state().geometry.map_world->model_bounds.empty());
    const auto world_box = p.state().geometry.map_world->model_bounds[0];
    // The first pass leaves "dmg" as spawned and the second sets it to 0; both must end at 5, so
    // an explicit 0 does not survive the set-up.
    for (const bool zero_dmg : {false, true}) {
        SCOPED_TRACE(zero_dmg);
        const entity::EntityHandle h = p.spawn("trigger_hurt", "h", {}, {}, {}, 0);
        if (zero_dmg) p.set(h, "dmg", gsc::Value::integer(0));
        script::ThrowawayCtx scratch(p.level->vm);
        spawn_trigger_hurt(p.state(), scratch.ctx, h, 1);
        // Trigger records are keyed by the packed handle, not by the entity number alone.
        const trigger::TriggerRecord& r = p.state().triggers.at(h.packed());
        EXPECT_EQ(r.kind, trigger::TriggerKind::Hurt);
        EXPECT_EQ(r.shape.mins, world_box.first);
        EXPECT_EQ(r.shape.maxs, world_box.second);
        EXPECT_EQ(r.wait, 100);
        EXPECT_EQ(r.fired_or_off, 1);
        // The alias range has room here, so a real index is expected; the next test covers index
        // 0.
        EXPECT_NE(r.sound_index, 0u);
        const gsc::Value dmg = p.state().get_field(scratch.ctx, h.number, h.generation, scratch.ctx.intern_exact("dmg"));
        EXPECT_EQ(dmg, gsc::Value::integer(5));
        const entity::GameEntity* e = p.state().table().get(h.number, h.generation);
        EXPECT_EQ(e->contents, 0x405C0008u);
    }
}

TEST(Queries, AHurtTriggerIsStillMadeWhenTheSoundRangeIsFull) {
    TouchLevel p;
    ASSERT_TRUE(p.level);
    engine::ConfigStrings& cs = p.state().configstrings();
    const engine::ConfigStringLayout* layout = p.state().own.configstring_cursors.layout;
    ASSERT_NE(layout, nullptr);
    const auto& range = layout->range(engine::ConfigStringKind::SoundAlias);
    // The range includes its last index, hence `<=`; one slot left free would let the alias be
    // registered.
    for (std::uint64_t i = range.first; i <= range.last; ++i) cs.table[i] = "taken" + std::to_string(i);
    // Recreated after the strings are written, so the allocator starts from the full table.
    p.state().own.configstring_cursors = engine::ConfigStringAllocator::create(cs, *layout);
    const entity::EntityHandle h = p.spawn("trigger_hurt", "h", {}, {}, {}, 0);
    script::ThrowawayCtx scratch(p.level->vm);
    spawn_trigger_hurt(p.state(), scratch.ctx, h, 0);
    // Asserted first because `at` on a missing key would throw instead of reporting a failed
    // check.
    ASSERT_TRUE(p.state().triggers.contains(h.packed()));
    const trigger::TriggerRecord& r = p.state().triggers.at(h.packed());
    EXPECT_EQ(r.kind, trigger::TriggerKind::Hurt);
    EXPECT_EQ(r.sound_index, 0u);
    EXPECT_EQ(p.state().table().get(h.number, h.generation)->contents, 0x405C0008u);
}

}  // namespace
}  // namespace brov::game::host
