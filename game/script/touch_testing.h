#pragma once
// The printing room level with hand-made triggers and items: each is a
// spawned entity with its "origin", "classname" and "name" set, linked into
// the area tree over its box, and, for a trigger, a record in the trigger
// map. Player 0 ("ann") and 1 ("bob") are in game with standing boxes.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/area/area_tree.h"
#include "game/level/level_world.h"
#include "game/script/clients.h"
#include "game/script/damage_testing.h"
#include "game/trigger/trigger_record.h"
#include "tools/fixtures/bsp59.h"
#include "world/bsp.h"

namespace brov::game::script::testing {

inline constexpr std::uint32_t TRIGGER_CONTENTS = 0x40000000u;

inline math::Vec3 plus(const math::Vec3& a, const math::Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// The level world of a map, as the hosts hand it to the level load.
inline std::shared_ptr<level::LevelWorld> level_world_of(const tools::Bsp59Map& map) {
    auto loaded = world::load_bsp_v59(tools::write_bsp59(map));
    if (!loaded) {
        ADD_FAILURE() << loaded.error().joined();
        return nullptr;
    }
    auto built = level::build_level_world_cod1(*loaded, nullptr);
    if (!built) {
        ADD_FAILURE() << built.error().joined();
        return nullptr;
    }
    return std::shared_ptr<level::LevelWorld>(std::move(built).value());
}

// The level of `f`'s map and scripts with the map's collision and map worlds,
// as a host loads it; none (and a test failure) when it does not load.
inline std::optional<Level> load_map_level(LoadFixture& f, const tools::Bsp59Map& map,
                                           const RulesProfile& profile = RULES_COD1_1_1) {
    LevelLoadInputs in = f.inputs();
    in.world = level_world_of(map);
    LevelLoadOutcome loaded = load_level_scripts_cod1(profile, "t1", "dm", std::move(in), {});
    EXPECT_TRUE(loaded) << load_error_of(loaded);
    if (!loaded) return std::nullopt;
    return std::move(*loaded);
}

struct TouchLevel : PrintingLevel {
    // The printing level with the room's collision and map worlds.
    explicit TouchLevel(const RulesProfile& profile = RULES_COD1_1_1) : PrintingLevel(profile) {
        if (!level) return;
        level->world = level_world_of(tools::scene_box_room());
        if (!level->world) return;
        state().geometry.collision_world = &level->world->collision;
        state().geometry.map_world = &level->world->map;
    }

    level::LevelState& state() { return *level->state; }

    void set(entity::EntityHandle h, std::string_view field, const gsc::Value& v) {
        ThrowawayCtx scratch(level->vm);
        state().set_field_unchecked(scratch.ctx, h.number, h.generation, scratch.ctx.intern_exact(field), v);
    }
    gsc::Value text(std::string_view s) {
        ThrowawayCtx scratch(level->vm);
        return gsc::Value::string(scratch.ctx.intern_exact(s));
    }

    // A named entity at `origin`, linked over origin + mins to origin + maxs.
    entity::EntityHandle spawn(std::string_view classname, std::string_view name, const math::Vec3& origin,
                               const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t contents) {
        ThrowawayCtx scratch(level->vm);
        const entity::EntityHandle h = *state().table().spawn_entity(scratch.ctx);
        set(h, "classname", text(classname));
        // Plain entities keep "name" in their script struct, as scripts do.
        ThrowawayCtx naming(level->vm);
        naming.ctx.heap().struct_set(state().table().get(h.number, h.generation)->script_struct,
                                     naming.ctx.intern_exact("name"), text(name));
        set(h, "origin", gsc::Value::vector(origin));
        link(h, plus(origin, mins), plus(origin, maxs), contents);
        return h;
    }
    void link(entity::EntityHandle h, const math::Vec3& lo, const math::Vec3& hi, std::uint32_t contents) {
        area::AreaLinkParams params;
        params.absmin = lo;
        params.absmax = hi;
        params.contents = contents;
        area::area_link_entity(state().geometry.area_tree, h.number, params);
    }

    entity::EntityHandle trigger(trigger::TriggerKind kind, std::string_view name, const math::Vec3& origin,
                                 std::int32_t wait = 0, const math::Vec3& mins = {-16, -16, 0},
                                 const math::Vec3& maxs = {16, 16, 64}) {
        const std::string_view classname = kind == trigger::TriggerKind::Once ? "trigger_once"
                                           : kind == trigger::TriggerKind::Hurt ? "trigger_hurt"
                                           : kind == trigger::TriggerKind::Damage ? "trigger_damage"
                                                                                   : "trigger_multiple";
        const entity::EntityHandle h = spawn(classname, name, origin, mins, maxs, TRIGGER_CONTENTS);
        trigger::TriggerRecord r;
        r.shape.mins = mins;
        r.shape.maxs = maxs;
        r.kind = kind;
        r.wait = wait;
        state().triggers[h.packed()] = r;
        return h;
    }

    // An item: an entity with item data.
    entity::EntityHandle item(std::string_view name, const math::Vec3& origin) {
        const entity::EntityHandle h = spawn("item_health", name, origin, {-16, -16, -16}, {16, 16, 16}, TRIGGER_CONTENTS);
        state().table().get(h.number, h.generation)->kind_state = entity::KindState{};
        return h;
    }

    // The pending notifies as "event receiver-name argument-name".
    std::vector<std::string> notifies() {
        std::vector<std::string> out;
        for (const host::PendingNotify& n : state().script.pending_notifies) {
            std::string line = n.event + " " + name_of(n.receiver);
            for (const gsc::Value& v : n.args) {
                line += " ";
                line += v.kind() == gsc::ValueKind::Entity ? name_of(entity::EntityHandle::of(v.as_entity()))
                        : v.kind() == gsc::ValueKind::Int  ? std::to_string(v.as_int())
                                                           : std::string("?");
            }
            out.push_back(line);
        }
        return out;
    }
    std::string name_of(entity::EntityHandle h) {
        ThrowawayCtx scratch(level->vm);
        const gsc::Atom name = scratch.ctx.intern_exact("name");
        gsc::Value v = state().get_field(scratch.ctx, h.number, h.generation, name);
        const entity::GameEntity* e = state().table().get(h.number, h.generation);
        if (v.kind() != gsc::ValueKind::String && e != nullptr) v = scratch.ctx.heap().struct_get(e->script_struct, name);
        if (v.kind() != gsc::ValueKind::String) return "?";
        return std::string(scratch.ctx.atoms().text(v.as_atom()));
    }
};

}  // namespace brov::game::script::testing
