#pragma once
// The CoD4 builtins of script aircraft: `spawnhelicopter` registers a
// helicopter record (with its vehicle info file) that the level's flight
// reads every frame, `spawnplane` spawns through the shared `spawn` and
// notes the owner for the snapshots, `freehelicopter` drops the record, and
// the helicopter methods steer it, arm it, aim its turret and queue its
// shots. The methods find the record by the receiver's handle; one without
// a record fails with Custom "entity {} is not a vehicle". Apart from
// `setspeed`, `setyawspeed`, `setvehgoalpos` and `fireweapon`, whose
// comments say what stays written, a failing call changes nothing. Main
// thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/configstrings.h"
#include "game/cod4/host_state.h"
#include "game/cod4/vehicles.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// Miles per hour to units per second.
inline constexpr float MPH_TO_UNITS_COD4 = 17.6f;

// The player who spawns an aircraft: its client number and its team code
// (1 "axis", 2 "allies", 3 "spectator", 0 any other "sessionteam").
struct AircraftOwnerCod4 {
    std::uint32_t client = 0;
    std::uint32_t team = 0;
};

// Argument 1 as a live player, with its team; anything else (absent, not an
// entity, the world, a HUD element, an entity that is no player) is Custom
// "Owner entity is not a player".
gsc::VmResult<AircraftOwnerCod4> check_aircraft_owner(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      std::span<const gsc::Value> args);

// team | client << 2.
std::uint32_t team_and_owner_index_cod4(const AircraftOwnerCod4& owner);

// The text of "vehicles/" and the name, read through the host's asset
// source only (never as a path of the machine); none without a source or
// when the mounted data holds no such file. Ill-formed UTF-8 is replaced.
std::optional<std::string> spawn_helicopter_vehicle_info(host::GameHost& host, std::string_view name);

// The text's backslash-separated pieces after the first (the header word)
// as key and value pairs; an unpaired last key is dropped. Keys match
// exactly; a value is trimmed and read as a decimal number, and one that
// does not read leaves the default. The last readable value of a key wins.
VehicleInfoCod4 vehicle_field_by_name_cod4(std::string_view text);

// The trimmed value of the first "turretWeapon" pair; none without one.
std::optional<std::string> vehicle_info_turret_weapon_cod4(std::string_view text);

// The first weapon of the table, from entry 1 on, whose name matches ignoring
// ASCII case; 0 for none.
std::uint32_t weapon_index_by_name_cod4(const Cod4WeaponTable& table, std::string_view name);

// The first configstring of 831 to 1340 whose text matches ignoring ASCII
// case; none when no such configstring holds it.
std::optional<std::uint64_t> model_configstring_index_cod4(const engine::ConfigStrings& cs, std::string_view model);

// An angle within about a thousandth of a whole number becomes that number.
float snap_helicopter_angle_cod4(float v);

// The record of a new helicopter at `origin` with `angles` (kept as given
// and snapped), before its vehicle info, model and weapon are known.
HelicopterCod4 new_helicopter_record_cod4(entity::EntityHandle entity, const AircraftOwnerCod4& owner,
                                          const math::Vec3& origin, const math::Vec3& angles);

// Gives the record the vehicle info's turret spans, acceleration and damage
// flags.
void apply_vehicle_info_cod4(HelicopterCod4& heli, const VehicleInfoCod4& info);

void push_helicopter_cod4(HostState& cod4, HelicopterCod4 heli);

// The helicopter record of `handle`; null when it has none.
HelicopterCod4* find_helicopter_cod4(HostState& cod4, entity::EntityHandle handle);

#define BROV_COD4_VEHICLE_BUILTIN(name)                                                                     \
    gsc::VmResult<gsc::Value> builtin_##name##_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,          \
                                                    gsc::Receiver self, std::span<const gsc::Value> args)

// owner, origin, angles, vehicle info name, model: the new "script_vehicle"
// entity. An error after the spawn (the model's) leaves the entity without
// a record.
BROV_COD4_VEHICLE_BUILTIN(spawnhelicopter);
// owner, then `spawn`'s arguments; what `spawn` returns.
BROV_COD4_VEHICLE_BUILTIN(spawnplane);
BROV_COD4_VEHICLE_BUILTIN(freehelicopter);

// Speeds in miles per hour. The goal speed stays written when the
// acceleration check fails (both then 17.6).
BROV_COD4_VEHICLE_BUILTIN(setspeed);
BROV_COD4_VEHICLE_BUILTIN(getspeed);
BROV_COD4_VEHICLE_BUILTIN(getspeedmph);
// The three rates stay written when the overshoot or sign check fails.
BROV_COD4_VEHICLE_BUILTIN(setyawspeed);
BROV_COD4_VEHICLE_BUILTIN(setmaxpitchroll);
BROV_COD4_VEHICLE_BUILTIN(setturningability);
BROV_COD4_VEHICLE_BUILTIN(sethoverparams);
BROV_COD4_VEHICLE_BUILTIN(setairresistance);
BROV_COD4_VEHICLE_BUILTIN(setneargoalnotifydist);
// The goal stays set when the speeds are not yet given.
BROV_COD4_VEHICLE_BUILTIN(setvehgoalpos);
BROV_COD4_VEHICLE_BUILTIN(setgoalyaw);
BROV_COD4_VEHICLE_BUILTIN(cleargoalyaw);
BROV_COD4_VEHICLE_BUILTIN(settargetyaw);
BROV_COD4_VEHICLE_BUILTIN(cleartargetyaw);
BROV_COD4_VEHICLE_BUILTIN(setlookatent);
BROV_COD4_VEHICLE_BUILTIN(clearlookatent);
BROV_COD4_VEHICLE_BUILTIN(setdamagestage);

BROV_COD4_VEHICLE_BUILTIN(setvehweapon);
// Queues a shot for the level frame; a projectile weapon's shot gets a new
// "rocket" entity, which is returned (and stays should its classname write
// fail).
BROV_COD4_VEHICLE_BUILTIN(fireweapon);
BROV_COD4_VEHICLE_BUILTIN(setturrettargetvec);
BROV_COD4_VEHICLE_BUILTIN(setturrettargetent);
BROV_COD4_VEHICLE_BUILTIN(clearturrettarget);

#undef BROV_COD4_VEHICLE_BUILTIN

}  // namespace brov::game::cod4
