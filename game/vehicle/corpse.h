#pragma once
// A destroyed vehicle stays as a corpse: scripts see a new entity of
// classname "script_vehicle_corpse" in the same slot, the occupants are put
// out and the vehicle stops thinking; and a vehicle's or corpse's record
// goes when its entity is freed. Main thread only.

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/vehicle/records.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::vehicle {

// Takes the vehicle out of `vehicles`, frees its slot, puts its occupants
// out (into `exited_in_place`, without their use records, with an unlink
// seat link and no exit spot) and frees its sound entities. None when the
// handle has no live vehicle; a slot above 63 is an internal error.
std::optional<Vehicle> remove_vehicle(host::GameHost& host, entity::EntityHandle handle);

// Turns a live vehicle into a corpse under the entity's renewed handle:
// "health" 0, "speed" 0, classname "script_vehicle_corpse", "death" queued
// on the old handle, and "vehicletype", "capturing" and "vehicle_owner"
// carried over. Nothing for a handle without a live vehicle beyond the
// health write.
void make_vehicle_corpse(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle);

// Drops the vehicle or corpse record of an entity being freed, and its
// placed collision map; nothing for other entities.
void free_vehicle(host::GameHost& host, entity::EntityHandle handle);

// Gives a live entity below 1024 (not the world) the next generation and a
// fresh script struct, so that every field kept outside the engine's cells
// starts Undefined. The engine's own record stays: its cells (classname,
// origin, model, health ...), contents, box and links, which the corpse is
// drawn and collided from. None for anything else.
std::optional<entity::EntityHandle> renew_entity_identity(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          entity::EntityHandle handle);

// The entity's values of the named fields, Undefined where absent.
std::vector<std::pair<gsc::Atom, gsc::Value>> save_entity_fields(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                 entity::EntityHandle handle,
                                                                 std::span<const std::string_view> names);

}  // namespace brov::game::vehicle
