#pragma once
// The answers to the host hooks every served level gets, whatever its game:
// the use of a door or of the simple machine, the relink after a placement
// write, a client's capsule against a brush model and a UO vehicle's model
// change; and the CoD1 family's mover spawns its spawn services call. Main
// thread only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "game/entity_step/entity_step.h"
#include "game/host_hooks/game_host_hooks.h"
#include "game/mover/mover_step.h"
#include "game/spawn.h"

namespace brov::game::mover {

class MoverHostHooks : public host::GameHostHooks {
public:
    void trigger_mover_chain(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle mover,
                             entity::EntityHandle activator) override;
    bool binary_mover_use(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle mover) override;
    // An `origin` write relinks the entity; an `angles` write leaves the
    // link to the next relink, since a relink snaps the angles it places by.
    // A client slot is left to its movement's own link.
    void placement_written(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                           PlacementField field) override;
    // The client's upright capsule against the brushes at `origin`, as
    // `istouching` and the trigger shape tests ask it on every game.
    bool client_capsule_touches_brushes(const math::Vec3& centre, const math::Vec3& half, const math::Vec3& origin,
                                        std::span<const std::vector<world::CollisionPlane>> brushes) override;
    // A UO vehicle reloads the wheel and gun tags of its collision model from
    // the new model; nothing for an entity without a vehicle record, so
    // nothing on the games without vehicles.
    void vehicle_model_changed(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity) override;
};

// The CoD1 family's spawns of door, func and mover classes, as its spawn
// services answer them: an empty list is a script `spawn`, whose fields
// stand in for the keys.
void spawn_cod1_mover_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::SpawnArgs& keys,
                             entity::EntityHandle entity, std::string_view classname);
// Whether the use key offers the entity as a mover: a door or rotating door
// is offered whatever its state, whether the use opens it is the use key's
// to decide.
bool mover_offered_to_use(const host::GameHost& host, entity::EntityHandle entity);

// Queues a mover step's "movedone" / "rotatedone" events for the next
// script phase.
void queue_mover_notifies(host::GameHost& host, const MoverNotifies& notifies);

// The entity pass's mover run. Until the pushes of a plan are carried out
// by the team driver, a plan counts as gone through: its arrival runs at
// once, and a team's members step on their own turn of the pass. The step's
// notifies are queued for the next script phase.
class MoverEntityStepServices : public entity_step::EntityStepServices {
public:
    entity_step::MoverOutcome run_mover(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                        entity::EntityHandle mover) override;
    // A map item whose spawn was put off: `finish_spawning_item` drops it to
    // the floor and links it.
    void spawn_entity_from_keys(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle item) override;
};

}  // namespace brov::game::mover
