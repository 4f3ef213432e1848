/*
 * Decides how an entity that is not a player reacts to a hit and returns the script notifies
 * without raising them. Two entry functions fill in a missing attacker and inflictor and then pass
 * the hit to one router. The router tries the special reactions in a fixed order, and the first
 * that applies ends the matter; only a hit nobody claimed reduces health. Missiles, movers and the
 * damageable set all live on the host, so the functions keep no state of their own. Switching area
 * portals is separate and works from the entity's last linked box.
 */
#include "game/damage/damage.h"

#include <algorithm>

#include "base/log.h"
#include "game/area/relink.h"
#include "game/combat/missile.h"
#include "game/host/game_host.h"
#include "world/mapworld.h"

namespace brov::game::damage {

namespace {

using gsc::Value;

constexpr std::int32_t HEALTH_FLOOR = -999;

Value entity_value(entity::EntityHandle h) { return Value::entity(h.ent_id()); }

bool is_script_model_class(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle target) {
    const std::optional<Value> v = host.read_field(ctx, target.number, target.generation, ctx.intern_exact("classname"));
    // The kind is checked before the value is read as an atom; an entity without a string
    // classname is simply not a script model.
    if (!v || v->kind() != gsc::ValueKind::String) return false;
    const std::string& text = ctx.atoms().text(v->as_atom());
    return text == "script_model" || text == "script_brushmodel";
}

// Lights a live damage fuse of the target's first missile record.
bool light_missile_fuse(host::GameHost& host, entity::EntityHandle target) {
    // Only the first record of the entity is considered, even if its fuse turns out not to be
    // lightable.
    const auto it = std::find_if(host.combat.missiles.begin(), host.combat.missiles.end(),
                                 [&](const MissileRecord& m) { return m.entity == target; });
    return it != host.combat.missiles.end() && combat::light_damage_fuse(*it, host.table().clock());
}

}  // namespace

NotifyList apply_entity_damage_notify(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle target,
                                      std::int32_t damage, entity::EntityHandle attacker) {
    const gsc::Atom health_atom = ctx.intern_exact("health");
    const std::optional<Value> current = host.read_field(ctx, target.number, target.generation, health_atom);
    // Missing or non-integer health counts as 0, so the first hit on such an entity already raises
    // "death".
    const std::int64_t health = current && current->is_int() ? current->as_int() : 0;
    // Zero or negative damage still costs one point, although the "damage" notify reports the
    // original number.
    const std::int64_t taken = std::max<std::int32_t>(damage, 1);
    // The subtraction runs in 64 bits so that extreme values cannot overflow, and the floor brings
    // the result back into range: health 100 with damage 5000 gives -999.
    const auto left = static_cast<std::int32_t>(std::max<std::int64_t>(health - taken, HEALTH_FLOOR));
    const Outcome<void, gsc::VmError> written =
        host.set_field(ctx, target.number, target.generation, health_atom, Value::integer(left));
    if (!written) {
        log::warn("brov_server::game::host", "damage to entity {}: {}", target.number, written.error().text());
    }
    NotifyList out{{"damage", {Value::integer(damage), entity_value(attacker)}}};
    // Uses the computed value, not a fresh read, so "death" is sent even when the write failed. It
    // has to come after "damage", whose place at the front the router relies on.
    if (left <= 0) out.push_back({"death", {entity_value(attacker)}});
    return out;
}

std::optional<NotifyList> mover_damage_response(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                entity::EntityHandle target, entity::EntityHandle attacker) {
    const mover::MoverRecord* record = mover::mover_state_for_entity(host.movers, target);
    // No value tells the router to go on with other reactions, whereas the empty list below means
    // the mover took the hit and nothing more happens.
    if (!record || record->binary_mode != mover::DoorTrigger::NotNeeded) return std::nullopt;
    if (record->state != mover::DoorState::Closed) return NotifyList{};
    host.hooks().trigger_mover_chain(host, ctx, target, attacker);
    return NotifyList{{"trigger", {entity_value(attacker)}}};
}

NotifyList route_entity_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle target,
                               std::int32_t damage, entity::EntityHandle attacker, const DamageDetails& details) {
    // A lit fuse uses up the hit, so the missile loses no health and no notify is raised.
    if (light_missile_fuse(host, target)) return {};
    const mover::MoverRecord* record = mover::mover_state_for_entity(host.movers, target);
    // The toggle changes the link as a side effect, so it is tried only when the mover asks for
    // it. If it reports failure, routing continues.
    if (record && record->damage_toggle != 0 && area::toggle_entity_link(host, ctx, target.number, target.generation)) {
        return {{"trigger", {entity_value(attacker)}}};
    }
    if (std::optional<NotifyList> mover = mover_damage_response(host, ctx, target, attacker)) return *mover;
    host::GameHostHooks& hooks = host.hooks();
    // Such a model keeps its health and gets no "death" here; the scripts receive the damage and
    // decide for themselves.
    if (host.combat.damageable.count(target.packed()) != 0 && is_script_model_class(host, ctx, target)) {
        return {{"damage", hooks.build_damage_callback_args(host, ctx, details, damage, attacker)}};
    }
    NotifyList out = apply_entity_damage_notify(host, ctx, target, damage, attacker);
    if (host.rules().damage_notify_callback_args) {
        // Replaces the short argument list of the first entry, which is always "damage"; a
        // following "death" keeps only the attacker.
        out.front().args = hooks.build_damage_callback_args(host, ctx, details, damage, attacker);
    }
    // The trigger sees the same minimum of 1 that was taken from health. Only an answer of 2 adds
    // the "trigger" notify.
    const std::int32_t taken = std::max<std::int32_t>(damage, 1);
    if (hooks.damage_trigger_hit(host, ctx, target, taken, attacker,
                                 hooks.means_of_death_position(host, details.means_of_death)) == 2) {
        out.push_back({"trigger", {entity_value(attacker)}});
    }
    return out;
}

NotifyList damage_entity_from_script(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                     std::optional<entity::EntityHandle> attacker, DamageDetails details,
                                     entity::EntityHandle target) {
    const entity::EntityHandle by = attacker ? *attacker : host.table().spawn_worldspawn(ctx);
    // Must follow the choice of attacker, which is the fallback, and precede the vehicle call,
    // which dereferences the inflictor. `details` is a copy, so the caller's own is unchanged.
    if (!details.inflictor) details.inflictor = by;
    if (host.hooks().apply_vehicle_damage(host, ctx, target, *details.inflictor, by, details)) return {};
    return route_entity_damage(host, ctx, target, details.damage, by, details);
}

NotifyList damage_entity_from_frame(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                    std::optional<entity::EntityHandle> attacker, const math::Vec3& target_origin,
                                    DamageDetails details, entity::EntityHandle target, std::int32_t damage) {
    const entity::EntityHandle by = attacker ? *attacker : host.table().spawn_worldspawn(ctx);
    if (!details.inflictor) details.inflictor = by;
    const math::Vec3 above{target_origin[0], target_origin[1], target_origin[2] + 24.0f};
    // The vector is not normalised: a target at (100, 0, 0) hit from the origin gives (100, 0,
    // 24).
    details.direction = math::sub(above, details.point);
    return route_entity_damage(host, ctx, target, damage, by, details);
}

void adjust_area_portal_state(host::GameHost& host, std::uint32_t number, std::uint32_t generation, bool open) {
    const entity::GameEntity* e = host.table().get(number, generation);
    // An entity without a team master, or one that is its own master, passes, so a team of door
    // parts switches the portal once and not once per part.
    if (e && e->team_master && *e->team_master != number) return;
    const area::AreaTree& tree = host.geometry.area_tree;
    // The bounds check comes first because it guards the index, and an unlinked row holds no
    // usable box.
    if (number >= tree.links.size() || !tree.links[number].linked() || !host.geometry.map_world) return;
    const area::AreaLink& row = tree.links[number];
    // The box dates from the last linking, so an entity that has moved must be relinked before
    // this call for the right areas to be found.
    const world::LeafLinks leafs = world::collect_box_leafs(*host.geometry.map_world, row.absmin, row.absmax);
    world::adjust_area_portal(*host.geometry.map_world, leafs.area1, leafs.area2, open);
}

}  // namespace brov::game::damage
