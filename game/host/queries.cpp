/*
 * Answers entity questions for the host from three sources, the `getentarray` builtin, the entity
 * table and the script fields, and sets up script-spawned hurt triggers. Both targetname queries
 * go through one builtin call and differ in how they get their atoms and treat an odd answer. The
 * model query narrows the handles found by the contents query and reads script fields only after
 * the cheaper table checks. Entities travel between the functions as number and generation, and a
 * pointer fetched from the table is tested for null before use.
 */
#include "game/host/queries.h"

#include "base/internal_error.h"
#include "game/area/relink.h"
#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/trigger/trigger.h"
#include "gsc/heap.h"

namespace brov::game::host {

namespace {

using entity::EntityHandle;

// Assigned over the entity's contents as a whole, so bits set earlier do not survive.
constexpr std::uint32_t HURT_CONTENTS = 0x405C0008u;

// The `getentarray` builtin's answer for the entities whose field `key`
// holds the string `value`.
gsc::VmResult<gsc::Value> targetname_search(GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Atom value, gsc::Atom key) {
    // The value goes first and the key second: a search for bomb_zone passes ("bomb_zone",
    // "targetname").
    const gsc::Value args[2] = {gsc::Value::string(value), gsc::Value::string(key)};
    return host.call_builtin(ctx, ctx.atoms().intern_atom("getentarray"), gsc::Receiver::none(), args);
}

}  // namespace

trigger::TriggerShape inline_model_zero_shape(const GameHost& host) {
    trigger::TriggerShape shape;
    shape.brush_model = 1;
    if (host.geometry.map_world != nullptr && !host.geometry.map_world->model_bounds.empty()) {
        shape.mins = host.geometry.map_world->model_bounds[0].first;
        shape.maxs = host.geometry.map_world->model_bounds[0].second;
    }
    return shape;
}

// The order matters: the text index must exist before the record that stores it, and the entity
// needs its box, shape and contents before `relink_entity`, which is given only the handle and so
// can find them only on the entity.
void spawn_trigger_hurt(GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle, std::int32_t spawnflags) {
    const trigger::TriggerShape shape = inline_model_zero_shape(host);
    const std::uint32_t text =
        trigger::register_sound_alias(host.own.configstring_cursors, host.configstrings(), "world_hurt_me");
    trigger::insert_hurt_trigger(host.triggers, handle, shape, text, spawnflags, 0.0f);
    trigger::default_hurt_damage(host, ctx, handle);
    if (entity::GameEntity* e = host.table().entity_by_handle(handle.number, handle.generation)) {
        e->mins = shape.mins;
        e->maxs = shape.maxs;
        e->shape = entity::EntityShape::BrushEntity;
        e->contents = HURT_CONTENTS;
    }
    area::relink_entity(host, ctx, handle.number, handle.generation);
}

std::vector<EntityHandle> entities_with_targetname(GameHost& host, gsc::vm::ScriptCtx& ctx, std::string_view name) {
    const std::optional<gsc::Atom> value = ctx.atoms().lookup_exact(name);
    const std::optional<gsc::Atom> key = ctx.atoms().lookup_exact("targetname");
    // String values hold atoms, so a name without an atom cannot be in any field, and the search
    // ends before the builtin is called.
    if (!value || !key) return {};
    const gsc::VmResult<gsc::Value> found = targetname_search(host, ctx, *value, *key);
    std::vector<EntityHandle> out;
    // A failed call and an answer that is not an array both give the empty list here;
    // `first_entity_with_targetname` treats the second as an internal error.
    if (!found || found->kind() != gsc::ValueKind::Array) return out;
    for (const auto& [k, v] : ctx.heap().array_entries(found->as_array())) {
        if (v.kind() == gsc::ValueKind::Entity) out.push_back(EntityHandle::of(v.as_entity()));
    }
    return out;
}

std::optional<EntityHandle> first_entity_with_targetname(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                         std::string_view name) {
    const gsc::VmResult<gsc::Value> found =
        targetname_search(host, ctx, ctx.intern_exact(name), ctx.intern_exact("targetname"));
    if (!found) return std::nullopt;
    if (found->kind() != gsc::ValueKind::Array) {
        internal_error("entered unreachable code: get_ent_array always returns an array");
    }
    const gsc::Value first = ctx.array_get(found->as_array(), gsc::ArrayKey::int_key(0));
    // This is also the way out for an empty array, which has no entity at element 0.
    if (first.kind() != gsc::ValueKind::Entity) return std::nullopt;
    return EntityHandle::of(first.as_entity());
}

std::vector<EntityHandle> collect_entity_numbers(const entity::EntityTable& table, std::uint32_t mask) {
    std::vector<EntityHandle> live;
    table.collect_live_entity_handles(entity::Slab::Entities, live);
    std::vector<EntityHandle> out;
    for (const EntityHandle h : live) {
        if (h.number == world::ENTITY_NUM_WORLD) continue;
        const entity::GameEntity* e = table.get(h.number, h.generation);
        if (e == nullptr || e->shape != entity::EntityShape::Model) continue;
        // A deleted entity waiting for its teardown is left out.
        if ((e->contents & mask) == 0 || e->deleted) continue;
        out.push_back(h);
    }
    return out;
}

std::vector<EntityOriginEntry> entities_without_model(GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t mask) {
    const gsc::Atom model = ctx.atoms().intern_atom("model");
    const gsc::Atom origin = ctx.atoms().intern_atom("origin");
    std::vector<EntityOriginEntry> out;
    // The handle list is complete before the first script field is read, so the table is not being
    // walked during those reads.
    for (const EntityHandle h : collect_entity_numbers(host.table(), mask)) {
        const entity::GameEntity* e = host.table().get(h.number, h.generation);
        if (e == nullptr || e->is_client() || !e->attachments.empty()) continue;
        // Copied out ahead of the field reads, after which `e` is not used again.
        const std::uint32_t contents = e->shape == entity::EntityShape::None ? 0 : e->contents;
        const std::optional<gsc::Value> m = fields::read_script_field(host, ctx, h.number, h.generation, model);
        // Only a non-empty string rules the entity out; a field that cannot be read or holds
        // another kind counts as having no model.
        if (m && m->kind() == gsc::ValueKind::String && !ctx.atoms().text(m->as_atom()).empty()) continue;
        const std::optional<gsc::Value> o = fields::read_script_field(host, ctx, h.number, h.generation, origin);
        if (!o || o->kind() != gsc::ValueKind::Vector) continue;
        out.push_back(EntityOriginEntry{h.number, h.generation, o->as_vector(), contents});
    }
    return out;
}

bool entity_supports_linkto(const GameHost& host, EntityHandle handle, std::string_view classname) {
    const entity::GameEntity* e = host.table().get(handle.number, handle.generation);
    // Comes before the classname test, so a stale handle is refused even when the caller names a
    // script class.
    if (e == nullptr) return false;
    // Items and missiles carry the physics of their own trajectories.
    if (e->is_client() || e->kind_state.has_value()) return true;
    if (host.linking.turrets.count(handle) != 0 || host.linking.links.count(handle) != 0) return true;
    return classname == "script_model" || classname == "script_origin" || classname == "script_brushmodel";
}

// Hands back the pointer it was given, so the result lives only as long as the argument; null in
// gives null out.
const weapon::WeaponDef* bullet_weapon_def(const weapon::WeaponDef* def) {
    return def != nullptr && def->weaponType == "bullet" ? def : nullptr;
}

}  // namespace brov::game::host
