#pragma once
// Turning a "script_vehicle" entity into a vehicle: a slot of the 64, its
// definition, weapons, use hint, sound entities and model tags, its
// `Vehicle` record and its collision shape; and attaching the collision maps,
// brush entities of classname "script_vehicle_collmap" whose targetname names
// a vehicle model. Problems are logged under `brov_server::game::vehicle`
// and leave the entity a plain entity; only a weapon the item code refuses
// is returned. Main thread only.

#include <string_view>

#include "fs/asset_source.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/vehicle/records.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "world/entity_text.h"

namespace brov::game::vehicle {

// Builds the vehicle of an entity whose fields the spawn pairs already set.
// With `defer_collmap` (the map spawn) the collision map is attached later
// by `attach_vehicle_collmaps`.
gsc::VmResult<void> uo_vehicle_spawn(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                                     const world::SpawnArgs& args, bool defer_collmap);

// The wheel and gun tags of a model named as an entity's "model" holds it
// (backslashes become slashes, leading "xmodel/" prefixes go); the empty
// record without a source or, with the warning "vehicle model {}: {}", when
// the model does not load.
VehicleModel load_vehicle_model(const fs::AssetSource* source, std::string_view name);

// After `setmodel`: the vehicle's model record is loaded again from the
// entity's "model" field. Nothing for an entity without a vehicle record.
void reload_vehicle_model(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle);

// Attaches the collision map named by the vehicle's model, when a
// "script_vehicle_collmap" entity names it; the first such entity ends the
// search, a warning when it has no brush model.
void load_vehicle_collmap(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle);

// `load_vehicle_collmap` for every vehicle of the slots, in slot order.
void attach_vehicle_collmaps(host::GameHost& host, gsc::vm::ScriptCtx& ctx);

// Gives a vehicle entity its contents and its box (the collision map's
// brush model when attached, else the definition's) and relinks it unless
// it is unlinked. Nothing for an entity without a vehicle record.
void link_vehicle_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle);

// Places the vehicle's collision map in the collision world where the
// vehicle stands, or takes it out while the entity is unlinked from the
// world; the map's own brush model stays disabled. Nothing for an entity
// without a live vehicle, without a collision map or without a collision
// world.
void link_vehicle_collision(host::GameHost& host, entity::EntityHandle handle);

}  // namespace brov::game::vehicle
