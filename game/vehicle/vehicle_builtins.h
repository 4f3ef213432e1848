#pragma once
// The script methods and functions of the UO vehicles. Scripted paths do not
// exist: the path and speed methods check their receiver and arguments and
// change nothing. The turret and state methods set what the vehicle code
// reads (the turret target, the engine sound, the usable and compass flags)
// and read what it keeps (fire time, heats, wheel contacts, the owner). The
// spawn and placement methods duplicate a vehicle from its spawn pairs, take
// it out of the world and put it back, and test or clear the room it needs.
// Every handler returns Undefined unless its comment says otherwise; the
// shared receiver check fails with "needs an entity receiver" and "entity is
// not a script_vehicle".

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::vehicle {

// A free spot beside the vehicle where a leaving player's box (`mins`,
// `maxs`) can stand, searched from `origin`; none when there is none. By
// default the exit spot search with no preferred direction and nobody
// skipped.
using ExitSpotFinder = std::function<std::optional<math::Vec3>(
    host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle vehicle, const math::Vec3& origin,
    const math::Vec3& mins, const math::Vec3& maxs)>;
ExitSpotFinder& exit_spot_finder();

// Prepares the shot of a weapon slot that fires projectiles and fires it at
// once (the rocket or shell leaves the muzzle); by default the vehicle
// weapons' own shot and shell. Main thread only.
using ShellFirer = std::function<void(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle vehicle,
                                      std::uint8_t slot)>;
ShellFirer& shell_firer();

// Whether the weapon of the slot (0 turret, 1 alternate, 2 gunner) is a
// present definition whose weaponType is "projectile"; false for a vehicle
// not in the map or an index past the level's weapons.
bool slot_fires_projectile(const host::GameHost& host, entity::EntityHandle vehicle, std::uint8_t slot);

#define BROV_VEHICLE_BUILTIN(name)                                                                            \
    gsc::VmResult<gsc::Value> builtin_##name(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, \
                                             std::span<const gsc::Value> args)

// 1 while the player sits in a vehicle or was put out without an exit spot,
// else 0. Errors: "needs an entity receiver", "that entity is not a player".
BROV_VEHICLE_BUILTIN(isinvehicle);
// Turns the receiving vehicle into a corpse.
BROV_VEHICLE_BUILTIN(freevehicle);

// Paths and speeds.
BROV_VEHICLE_BUILTIN(attachpath);  // also setswitchnode
BROV_VEHICLE_BUILTIN(setwaitnode);
BROV_VEHICLE_BUILTIN(startpath);
BROV_VEHICLE_BUILTIN(setwaitspeed);
BROV_VEHICLE_BUILTIN(setspeed);
BROV_VEHICLE_BUILTIN(resumespeed);
BROV_VEHICLE_BUILTIN(getspeedmph);
BROV_VEHICLE_BUILTIN(joltbody);

// Turret and state.
BROV_VEHICLE_BUILTIN(setturrettargetvec);
BROV_VEHICLE_BUILTIN(setturrettargetent);
BROV_VEHICLE_BUILTIN(clearturrettarget);
// The shot of one weapon slot: a projectile slot fires at once, a bullet
// slot is queued for the frame. Errors: the turret receiver check's.
BROV_VEHICLE_BUILTIN(fireturret);
BROV_VEHICLE_BUILTIN(firealtturret);
BROV_VEHICLE_BUILTIN(firegunner);
BROV_VEHICLE_BUILTIN(isturretready);
BROV_VEHICLE_BUILTIN(get_fire_time);
BROV_VEHICLE_BUILTIN(getaltheat);
BROV_VEHICLE_BUILTIN(getgunnerheat);
BROV_VEHICLE_BUILTIN(getaltoverheating);
BROV_VEHICLE_BUILTIN(getgunneroverheating);
BROV_VEHICLE_BUILTIN(getvehicleowner);
BROV_VEHICLE_BUILTIN(getwheelsurface);
BROV_VEHICLE_BUILTIN(startenginesound);
BROV_VEHICLE_BUILTIN(stopenginesound);
BROV_VEHICLE_BUILTIN(makevehicleusable);
BROV_VEHICLE_BUILTIN(makevehicleunusable);
BROV_VEHICLE_BUILTIN(addvehicletocompass);
BROV_VEHICLE_BUILTIN(removevehiclefromcompass);

// Spawn, placement and precache.
BROV_VEHICLE_BUILTIN(precachevehicle);
BROV_VEHICLE_BUILTIN(getnumvehicles);
BROV_VEHICLE_BUILTIN(spawnduplicate);
// The spot beside the vehicle for a dismounting player, or the vehicle's
// origin when there is none.
BROV_VEHICLE_BUILTIN(getdismountspot);
BROV_VEHICLE_BUILTIN(unlinkfromworld);
BROV_VEHICLE_BUILTIN(linkintoworld);
BROV_VEHICLE_BUILTIN(verifyposition);
BROV_VEHICLE_BUILTIN(clearvehicleposition);

#undef BROV_VEHICLE_BUILTIN

}  // namespace brov::game::vehicle
