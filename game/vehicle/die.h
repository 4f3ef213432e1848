#pragma once
// Damage to a UO vehicle and its death. A hit is scaled by the side it came
// from and its kind, lowers the vehicle's "health" (never below -999),
// jolts the vehicle for heavy hits and is reported to the driver; the caller
// sends the returned "damage" (and "death") notifies on the vehicle.
//
// A vehicle whose health falls below 1 is queued as a pending death. One
// death at a time is worked through: each occupant in seat order is passed
// to `CodeCallback_PlayerDamage` (5 points of "MOD_EXPLOSIVE") with its
// health raised by 10 for the length of the callback, then taken out of the
// vehicle (stepping out beside it when the callback left its health alone,
// else at once), and the wreck is jolted at the end.
//
// There is a single driver of that work: while a death is in progress
// nobody begins another, and a death whose occupant callback is queued is
// advanced only by the host operation that follows that callback
// (`vehicle_damage_callback`). Deaths still pending keep their order.
// Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "game/damage/damage.h"
#include "game/entity/table.h"
#include "game/weapon/weapon_def.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::host {
class GameHost;
}

namespace brov::game::vehicle {

// The level's definition of a weapon index; none past the table or for an
// empty slot.
const weapon::WeaponDef* weapon_def_of(const host::GameHost& host, std::uint64_t index);

// The weapon index an attacker carries: a vehicle's last fired weapon, a
// live client's current weapon, else 0.
std::uint32_t lookup_pair_index(const host::GameHost& host, std::optional<entity::EntityHandle> attacker);

// Whether the weapon index names a definition of weaponType "projectile"
// (or, with `or_grenade`, "grenade").
bool weapon_is_projectile(const host::GameHost& host, std::uint32_t weapon, bool or_grenade);

struct Vehicle;
struct VehicleInfo;

// A jolt set straight into the vehicle's jolt fields: the direction's
// forward part `a` and left part `b` (made a unit pair unless both are 0)
// times `scale` and the body's pitch and roll limits, each held to 30
// degrees, starting now at `strength`.
void start_direct_jolt(Vehicle& v, const VehicleInfo& info, float a, float b, float scale, float strength,
                       std::int32_t now);

// Writes a field without the read-only guard; a refusal is logged at warn
// level as "vehicle {}: {}: {}".
void set_vehicle_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle vehicle,
                       std::string_view field, const gsc::Value& value);

// One hit on a vehicle; the notifies for the caller to send on it, in
// order. Empty for a vehicle not in the map or not taking damage, a means
// of death its definition ignores, or damage below 100 with
// `minimum_damage` set.
damage::NotifyList apply_vehicle_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle vehicle,
                                        std::optional<entity::EntityHandle> inflictor,
                                        std::optional<entity::EntityHandle> attacker, const math::Vec3& direction,
                                        const math::Vec3& point, std::int32_t damage, bool minimum_damage,
                                        std::string_view means_of_death);

// An occupant's damage callback the death work asks for.
struct DeathCallback {
    entity::EntityHandle occupant{};
    std::vector<gsc::Value> args;
};

// One step of the death in progress: the next occupant's callback to run,
// or none when the death is finished (or none is in progress).
std::optional<DeathCallback> vehicle_die(host::GameHost& host, gsc::vm::ScriptCtx& ctx);

// Makes the oldest pending death the one in progress when none is; false
// when one already is or none is pending.
bool begin_vehicle_death(host::GameHost& host);

// The driver: advances the death in progress (beginning the oldest pending
// one when none is), queues on `ctx` the notifies the occupants' unlinking
// left and the next occupant callback with host operation -2 after it, and
// goes on to the next pending death whenever one finishes without a
// callback. Host operation -2 runs it; so do the damage paths, which call
// it only while no death is in progress.
void vehicle_damage_callback(host::GameHost& host, gsc::vm::ScriptCtx& ctx);

}  // namespace brov::game::vehicle
