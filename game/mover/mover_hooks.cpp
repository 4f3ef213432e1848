/*
 * Passes the host's hook calls and the entity pass's service calls on to the mover, area, vehicle,
 * damage and item routines. Neither class here keeps state of its own: what a call reads or
 * changes lives in the host, the script context or the arguments. Many bodies only convert or
 * reorder arguments, so the order at each call matters. Results return at once, while the script
 * events of mover steps and vehicle damage are queued. The mover run is the longest path: step,
 * queue the events, then the arrival and the trigger state unless the run had finished.
 */
#include "game/mover/mover_hooks.h"

#include "base/internal_error.h"
#include "game/area/relink.h"
#include "game/builtins/combat.h"
#include "game/builtins/entity.h"
#include "game/combat/model_shapes.h"
#include "game/commands/scoreboard.h"
#include "game/damage/combat_records.h"
#include "game/host/game_host.h"
#include "game/mover/binary_mover.h"
#include "game/mover/brush_spawn.h"
#include "game/mover/mover_step.h"
#include "game/script/damage.h"
#include "game/script/damage_triggers.h"
#include "game/teams.h"
#include "game/traces/shapes.h"
#include "game/vehicle/die.h"
#include "game/vehicle/model_bounds.h"
#include "game/vehicle/spawn.h"

namespace brov::game::mover {

void MoverHostHooks::trigger_mover_chain(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle mover,
                                         entity::EntityHandle activator) {
    // An activator whose handle no longer finds a live entity is passed on as no activator, and
    // the chain still runs. The namespace on the call is needed: the bare name would find this
    // member first.
    const bool live = host.table().get(activator.number, activator.generation) != nullptr;
    (void)mover::trigger_mover_chain(host, ctx, mover, live ? std::optional{activator} : std::nullopt);
}

bool MoverHostHooks::binary_mover_use(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle mover) {
    return mover::binary_mover_use(host, ctx, mover);
}

void MoverHostHooks::placement_written(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                                       PlacementField field) {
    // A client's link belongs to its movement, which links it after every
    // move; a relink here would take a CoD1 or CoD2 player out of the tree.
    if (field != PlacementField::Origin || entity.number < entity::CLIENT_SLOT_COUNT) return;
    // Just origin writes of entities past the client slots get here. The generation goes along
    // with the number, so the handle's own entity is named and not merely its slot.
    area::relink_entity(host, ctx, entity.number, entity.generation);
}

bool MoverHostHooks::client_capsule_touches_brushes(const math::Vec3& centre, const math::Vec3& half,
                                                    const math::Vec3& origin,
                                                    std::span<const std::vector<world::CollisionPlane>> brushes) {
    // The hook takes centre, half, origin, but the routine takes centre, origin, half. All three
    // have the same type, so a swap would compile and test a different capsule.
    return builtins::capsule_in_brushes(brushes, centre, origin, half);
}

void MoverHostHooks::vehicle_model_changed(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity) {
    vehicle::reload_vehicle_model(host, ctx, entity);
}

void MoverHostHooks::radius_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    // The damage is a turn of a walk already recorded in the combat state. With no walk recorded
    // the host has called out of turn, which is an internal error and not one a script can cause
    // by its arguments.
    if (damage::combat_state(host).walks.empty()) internal_error("the walk this turn came from");
    builtins::radius_damage_impl(host, ctx);
}
void MoverHostHooks::vehicle_occupant_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    vehicle::vehicle_damage_callback(host, ctx);
}
bool MoverHostHooks::apply_vehicle_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle target,
                                         entity::EntityHandle inflictor, entity::EntityHandle attacker,
                                         const damage::DamageDetails& details) {
    // False means the target has no vehicle record, and nothing has been changed or queued by
    // then. A recorded vehicle returns true even when the damage raises no event.
    if (!host.vehicles.vehicles.contains(target)) return false;
    // Bit 0 of the damage flags goes on as a bool: flags of 5 pass true, flags of 4 pass false.
    // The other bits are not handed on.
    const damage::NotifyList notifies =
        vehicle::apply_vehicle_damage(host, ctx, target, inflictor, attacker, details.direction, details.point,
                                      details.damage, (details.damage_flags & 1) != 0, details.means_of_death);
    // The events are queued with the target as receiver, in the order the damage routine listed
    // them.
    for (const damage::Notify& n : notifies)
        ctx.queue_notify(gsc::Receiver::entity(target.ent_id()), ctx.intern_exact(n.event), n.args);
    return true;
}
void MoverHostHooks::spectator_scoreboard(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::int32_t n) {
    commands::scoreboard_to_spectators(host, ctx, n);
}
std::vector<gsc::Value> MoverHostHooks::build_damage_callback_args(host::GameHost&, gsc::vm::ScriptCtx& ctx,
                                                                  const damage::DamageDetails& details,
                                                                  std::int32_t damage, entity::EntityHandle attacker) {
    // The amount handed on is the `damage` parameter, which is separate from the `details.damage`
    // that travels inside the details.
    return script::build_damage_callback_args(details, ctx, damage, attacker);
}

std::optional<std::pair<math::Vec3, math::Vec3>> MoverHostHooks::entity_absolute_bounds(host::GameHost& host,
                                                                                        gsc::vm::ScriptCtx& ctx,
                                                                                        entity::EntityHandle handle) {
    return host::entity_absolute_bounds(host, ctx, handle.number, handle.generation,
                                        ctx.atoms().intern_atom("origin"));
}

std::int32_t MoverHostHooks::damage_trigger_hit(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle trigger,
                                               std::int32_t damage, entity::EntityHandle attacker,
                                               std::uint32_t means_of_death) {
    // The routine wants the attacker before the damage, the reverse of the hook. It also works in
    // signed numbers, hence the casts on the way in and out.
    return static_cast<std::int32_t>(script::damage_trigger_hit_at(host, ctx, trigger, attacker, damage,
                                                                   static_cast<std::int32_t>(means_of_death)));
}

std::uint32_t MoverHostHooks::means_of_death_position(const host::GameHost& host, std::string_view means_of_death) {
    return static_cast<std::uint32_t>(script::means_of_death_position(host, means_of_death));
}

std::optional<area::AreaRect> MoverHostHooks::model_bounds_by_name(host::GameHost& host, std::string_view name) {
    const std::optional<world::ModelBounds> b = vehicle::model_bounds(host, name);
    if (!b) return std::nullopt;
    // The rectangle is flat, so the heights are dropped and the corners go in as min x, min y, max
    // x, max y. A box from (-10, -20, 0) to (10, 20, 50) becomes {-10, -20, 10, 20}.
    return area::AreaRect{b->mins[0], b->mins[1], b->maxs[0], b->maxs[1]};
}

void spawn_cod1_mover_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::SpawnArgs& keys,
                             entity::EntityHandle entity, std::string_view classname) {
    // An empty list is a script `spawn`: the fields stand in for the keys.
    const world::SpawnArgs* given = keys.pairs.empty() ? nullptr : &keys;
    // The binary mover spawn is asked first, and the func spawn runs just for a class it did not
    // take. The second answer is dropped, so the caller is not told when neither took the class.
    if (spawn_binary_mover(host, ctx, entity, classname, given)) return;
    (void)spawn_func_entity(host, ctx, entity, classname, given);
}

bool mover_offered_to_use(const host::GameHost& host, entity::EntityHandle entity) {
    return use_key_mover_record(host.movers, entity) != nullptr;
}

void queue_mover_notifies(host::GameHost& host, const MoverNotifies& notifies) {
    // Appending keeps the order in which the step raised the events. These carry no arguments,
    // hence the empty list.
    for (const auto& [event, receiver] : notifies) host.script.pending_notifies.push_back(host::PendingNotify{event, receiver, {}});
}

entity_step::MoverOutcome MoverEntityStepServices::run_mover(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     entity::EntityHandle mover) {
    const MoverRun run = mover::run_mover(host, ctx, mover);
    // Queued before the arrival below runs, so the step's own events stand ahead of whatever the
    // arrival may append to the same list.
    queue_mover_notifies(host, run.plan.notifies);
    // A finished run skips both calls. For the other kinds the arrival comes first, so the trigger
    // state is worked out from the state the arrival leaves.
    if (run.kind != MoverRunKind::Finished) {
        Reached_BinaryMover(host, ctx, mover);
        mover_trigger_state(host, ctx, mover);
    }
    entity_step::MoverOutcome outcome;
    outcome.movers.push_back(mover);
    return outcome;
}

void MoverEntityStepServices::spawn_entity_from_keys(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     entity::EntityHandle item) {
    finish_spawning_item(host, ctx, item.number, item.generation);
}

movement::FallingStep MoverEntityStepServices::fall(host::GameHost& host, net::Trajectory& trajectory,
                                                    math::Vec3& origin, const math::Vec3& mins, const math::Vec3& maxs,
                                                    std::uint32_t mask, std::int32_t time) {
    // The collision world is dereferenced without a test, so a level must have one before an item
    // can fall. The trajectory and origin are passed on by reference.
    return movement::move_entity_on_trajectory(*host.geometry.collision_world, trajectory, origin, mins, maxs, mask, time);
}

math::Vec3 MoverEntityStepServices::rotate_by_yaw_pitch(host::GameHost& host, const math::Vec3& angles,
                                                        const math::Vec3& normal, bool weapon) {
    return spawn_services(host).rotate_by_yaw_pitch(angles, normal, weapon);
}

void MoverEntityStepServices::respawn_item(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle item) {
    // The `game::` qualifier picks the free function; the bare name would find this member.
    game::respawn_item(host, ctx, item.number, item.generation);
}

void MoverEntityStepServices::free_entity(host::GameHost& host, entity::EntityHandle handle) {
    spawn_services(host).free_entity(host, handle);
}

}  // namespace brov::game::mover
