#pragma once
// The script methods of the UO vehicles that read or end a vehicle record:
// `isinvehicle` on a player and `freevehicle` on a vehicle.

#include <span>

#include "game/host/game_host.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::vehicle {

// 1 while the player sits in a vehicle or was put out without an exit spot,
// else 0. Errors: "needs an entity receiver", "that entity is not a player".
gsc::VmResult<gsc::Value> builtin_isinvehicle(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                              std::span<const gsc::Value> args);

// Turns the receiving vehicle into a corpse; "entity is not a script_vehicle"
// for any receiver without a live vehicle record.
gsc::VmResult<gsc::Value> builtin_freevehicle(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                              std::span<const gsc::Value> args);

}  // namespace brov::game::vehicle
