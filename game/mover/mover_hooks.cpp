#include "game/mover/mover_hooks.h"

#include "game/area/relink.h"
#include "game/builtins/entity.h"
#include "game/combat/model_shapes.h"
#include "game/host/game_host.h"
#include "game/mover/binary_mover.h"
#include "game/mover/brush_spawn.h"
#include "game/mover/mover_step.h"
#include "game/teams.h"
#include "game/vehicle/spawn.h"

namespace brov::game::mover {

void MoverHostHooks::trigger_mover_chain(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle mover,
                                         entity::EntityHandle activator) {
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
    area::relink_entity(host, ctx, entity.number, entity.generation);
}

bool MoverHostHooks::client_capsule_touches_brushes(const math::Vec3& centre, const math::Vec3& half,
                                                    const math::Vec3& origin,
                                                    std::span<const std::vector<world::CollisionPlane>> brushes) {
    return builtins::capsule_in_brushes(brushes, centre, origin, half);
}

void MoverHostHooks::vehicle_model_changed(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity) {
    vehicle::reload_vehicle_model(host, ctx, entity);
}

void spawn_cod1_mover_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::SpawnArgs& keys,
                             entity::EntityHandle entity, std::string_view classname) {
    const world::SpawnArgs* given = keys.pairs.empty() ? nullptr : &keys;
    if (spawn_binary_mover(host, ctx, entity, classname, given)) return;
    (void)spawn_func_entity(host, ctx, entity, classname, given);
}

bool mover_offered_to_use(const host::GameHost& host, entity::EntityHandle entity) {
    return use_key_mover_record(host.movers, entity) != nullptr;
}

void queue_mover_notifies(host::GameHost& host, const MoverNotifies& notifies) {
    for (const auto& [event, receiver] : notifies) host.script.pending_notifies.push_back(host::PendingNotify{event, receiver, {}});
}

entity_step::MoverOutcome MoverEntityStepServices::run_mover(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     entity::EntityHandle mover) {
    const MoverRun run = mover::run_mover(host, ctx, mover);
    queue_mover_notifies(host, run.plan.notifies);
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

}  // namespace brov::game::mover
