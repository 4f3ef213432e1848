/*
 * Implements the script methods of UO vehicles: turret and gunner fire, jolts, path speeds, wheel
 * and heat queries, precaching, duplication, world linking and the clearing of a vehicle's place.
 * A method first turns its receiver into a checked handle or vehicle record through one of the
 * small helpers and returns that helper's error unchanged, then reads or changes the record in
 * `host.vehicles`. Position, speed and health are read as script fields, not from the record.
 * Projectile weapons fire during the call, while other shots and jolts are queued on the world or
 * the vehicle. Two replaceable function objects supply the exit spot search and the shell firing.
 */
#include "game/vehicle/vehicle_builtins.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/internal_error.h"
#include "base/text.h"
#include "game/area/area_tree.h"
#include "game/builtins/entity.h"
#include "game/builtins/set.h"
#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/host_types/command_state.h"
#include "game/spawn.h"
#include "game/vehicle/corpse.h"
#include "game/vehicle/exit_spot.h"
#include "game/vehicle/fire.h"
#include "game/vehicle/spawn.h"
#include "game/vehicle/vehicle.h"

namespace brov::game::vehicle {
namespace {

using entity::EntityHandle;
using gsc::Value;
using gsc::ValueKind;
using gsc::VmError;
using gsc::VmResult;

// One mile per hour in units per second.
constexpr float MPH = 17.6f;
// The contents mask handed to the area search for blockers.
constexpr std::uint32_t BLOCKER_MASK = 0x4000100;
// Caps one search for blockers: if 14 entities are found, the first ten are kept and the other
// four are left out.
constexpr std::size_t MOST_BLOCKERS = 10;
// The position of a name here is the index into `wheel_surfaces`, so the order must not change.
// The middle wheels have to stay at 4 and 5, because getWheelSurface refuses indexes from 4 up on
// a four-wheeled vehicle.
constexpr std::array<std::string_view, 6> WHEEL_NAMES = {"front_left",  "front_right", "back_left",
                                                         "back_right",  "middle_left", "middle_right"};

// A vehicle found for one call. The pointer leads into the entry of `host.vehicles.vehicles`, so
// it is good only while that entry exists and must not be kept beyond the call.
struct VehicleRef {
    EntityHandle handle;
    Vehicle* vehicle;
};

// The base check of the vehicle methods. It tells two failures apart: a receiver that is no entity
// is a type error, while an entity without a live vehicle record gets a custom message. A corpse
// fails here too, since the map holds live vehicles only. On success the pointer is never null.
VmResult<VehicleRef> vehicle_of_receiver(host::GameHost& host, gsc::Receiver self) {
    if (!self.is_entity()) return VmError::bad_type("needs an entity receiver");
    const EntityHandle handle = EntityHandle::of(self.entity_id());
    const auto it = host.vehicles.vehicles.find(handle);
    if (it == host.vehicles.vehicles.end()) return VmError::custom("entity is not a script_vehicle");
    return VehicleRef{handle, &it->second};
}

// Adds the path methods' precondition: as long as `player_driven` is set, they refuse the vehicle.
VmResult<VehicleRef> vehicle_on_path(host::GameHost& host, gsc::Receiver self) {
    const VehicleRef v = BROV_TRY(vehicle_of_receiver(host, self));
    if (v.vehicle->player_driven) return VmError::custom("Vehicle is invalid on path after it's been used");
    return v;
}

// Falls back to (0, 0, 0) when the entity is not alive or the field holds no vector, so callers
// cannot tell a missing origin from one at the centre of the map.
math::Vec3 origin_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle h) {
    const std::optional<Value> v = script_field(host, ctx, h, "origin");
    return v && v->kind() == ValueKind::Vector ? v->as_vector() : math::Vec3{};
}

// The speed of a speed method in units per second; none for a non-number.
VmResult<float> script_speed(std::span<const Value> args, std::size_t i) {
    // A missing argument and one of the wrong kind give the same error. The sign is not looked at
    // here, so -10 comes back as -176 and the caller has to pass it to `check_speed`.
    if (i >= args.size() || !args[i].is_number()) return VmError::bad_type("vehicle speeds take a number");
    return args[i].as_f32() * MPH;
}

// Zero passes. The empty value returned on success doubles as the result of the calling method,
// and `negative` is the message that method wants the script to see.
VmResult<Value> check_speed(float speed, const char* negative) {
    if (speed < 0.0f) return VmError::custom(negative);
    return Value();
}

VmResult<VehicleRef> vehicle_with_turret(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self) {
    const VehicleRef v = BROV_TRY(vehicle_of_receiver(host, self));
    const std::optional<Value> health = script_field(host, ctx, v.handle, "health");
    std::int32_t h = 0;
    if (health && health->is_int()) h = health->as_int();
    if (health && health->is_float()) h = truncate_saturating(health->as_float());
    if (h <= 0) return VmError::custom("Vehicle must have health to control the turret");
    return v;
}

// The opposite of `vehicle_on_path`: it accepts the vehicle only while `player_driven` is set, as
// the turret cooldown queries require.
VmResult<VehicleRef> player_driven_vehicle(host::GameHost& host, gsc::Receiver self) {
    const VehicleRef v = BROV_TRY(vehicle_of_receiver(host, self));
    if (!v.vehicle->player_driven) return VmError::custom("Vehicle is not player driven");
    return v;
}

// Sets or clears the usable bits and leaves the other contents bits as they were.
void set_usable(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const VehicleRef& v, bool usable) {
    if (usable) {
        v.vehicle->contents |= VEHICLE_USABLE_CONTENTS;
    } else {
        v.vehicle->contents &= ~VEHICLE_USABLE_CONTENTS;
    }
    // The relink comes after the change, so that the entity is linked with its new contents and
    // not with the old ones.
    link_vehicle_entity(host, ctx, v.handle);
}

// Adds two vectors component by component.
math::Vec3 plus(const math::Vec3& a, const math::Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// An axis-aligned box in world coordinates, with `mins` not above `maxs` on any axis; the overlap
// test relies on that.
struct WorldBox {
    math::Vec3 mins;
    math::Vec3 maxs;
};

// Shifts the box of the vehicle's definition to `origin` without turning it, so the vehicle's
// angles have no influence. Empty when the handle has no live vehicle.
std::optional<WorldBox> vehicle_world_box(const host::GameHost& host, EntityHandle handle,
                                          const math::Vec3& origin) {
    const auto it = host.vehicles.vehicles.find(handle);
    if (it == host.vehicles.vehicles.end()) return std::nullopt;
    const VehicleInfo& info = info_of(host.vehicles, it->second);
    return WorldBox{plus(info.mins, origin), plus(info.maxs, origin)};
}

// Touching boxes overlap.
bool world_boxes_overlap(const WorldBox& a, const WorldBox& b) {
    // One axis with a gap is enough to separate the boxes. With a.maxs = 10 and b.mins = 10
    // neither comparison holds, so that axis does not separate them; with b.mins = 10.5 it does.
    for (int i = 0; i < 3; ++i)
        if (a.mins[i] > b.maxs[i] || b.mins[i] > a.maxs[i]) return false;
    return true;
}

// Whether the vehicle's box, at its current origin, meets no player and no other vehicle. World
// geometry and other kinds of entities are not tested. An entity that is no live vehicle has no
// box and counts as clear.
bool vehicle_position_clear(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle) {
    const std::optional<WorldBox> box = vehicle_world_box(host, handle, origin_field(host, ctx, handle));
    if (!box) return true;
    for (std::uint32_t slot = 0; slot < host.clients.records.size(); ++slot) {
        // The index of a client record is also the entity number of its player, which is why the
        // slot can be looked up in the entity table. Free slots and slots without a live entity
        // are passed over.
        if (host.clients.records[slot].state == host::CLIENT_SLOT_FREE) continue;
        const std::optional<EntityHandle> player = host.table().entity_handle_at(slot);
        const entity::GameEntity* e = player ? host.table().get(player->number, player->generation) : nullptr;
        if (e == nullptr) continue;
        const math::Vec3 at = origin_field(host, ctx, *player);
        // Players bring their own `mins` and `maxs` from the entity, whereas vehicles take theirs
        // from the definition.
        if (world_boxes_overlap(*box, WorldBox{plus(at, e->mins), plus(at, e->maxs)})) return false;
    }
    for (const auto& [other, record] : host.vehicles.vehicles) {
        // Without this the vehicle would always collide with itself.
        if (other == handle) continue;
        const entity::GameEntity* e = host.table().get(other.number, other.generation);
        // A vehicle taken out of the world with unlinkfromworld does not block. The flag of the
        // tested vehicle itself is not consulted, so a script can check the place before it links
        // the vehicle back in.
        if (e != nullptr && e->world_unlinked) continue;
        const std::optional<WorldBox> theirs = vehicle_world_box(host, other, origin_field(host, ctx, other));
        if (theirs && world_boxes_overlap(*box, *theirs)) return false;
    }
    return true;
}

// Finds what stands in or near the vehicle, using a box larger than the one
// `vehicle_position_clear` tests. The result is a list of handles, empty when the handle has no
// live vehicle, so a caller may delete entities while walking it without disturbing the search.
std::vector<EntityHandle> vehicle_blocking_entities(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                    EntityHandle handle) {
    const math::Vec3 origin = origin_field(host, ctx, handle);
    const auto it = host.vehicles.vehicles.find(handle);
    if (it == host.vehicles.vehicles.end()) return {};
    const VehicleInfo& info = info_of(host.vehicles, it->second);
    math::Vec3 mins;
    math::Vec3 maxs;
    for (int i = 0; i < 2; ++i) {
        // The box is scaled about the vehicle's own origin before the margin and the world
        // position are added. A half width of 100 becomes 100 * 1.2 + 50 = 170 units to either
        // side.
        mins[i] = info.mins[i] * 1.2f - 50.0f + origin[i];
        maxs[i] = info.maxs[i] * 1.2f + 50.0f + origin[i];
    }
    // Height is treated differently: the bottom is scaled but gets no margin, and the top gets 20
    // units, so a top of 80 ends at 80 * 1.2 + 20 = 116 above the origin.
    mins[2] = info.mins[2] * 1.2f + origin[2];
    maxs[2] = info.maxs[2] * 1.2f + 20.0f + origin[2];
    std::vector<std::uint32_t> found;
    area::area_entities_in_box(host.geometry.area_tree, 0, mins, maxs, BLOCKER_MASK, found);
    if (found.size() > MOST_BLOCKERS) found.resize(MOST_BLOCKERS);
    std::vector<EntityHandle> out;
    // The area search yields bare entity numbers; numbers with no live entity behind them are
    // dropped here, after the cap, so the result can be shorter than the cap even when more was
    // found.
    for (const std::uint32_t number : found)
        if (const std::optional<EntityHandle> live = host.table().entity_handle_at(number)) out.push_back(*live);
    return out;
}

// The box a dismounting player is placed with.
constexpr math::Vec3 DISMOUNT_MINS{-15.0f, -15.0f, 15.0f};
// Together with the minimum this makes a box 30 units square and 55 high whose bottom lies 15
// units above the spot itself.
constexpr math::Vec3 DISMOUNT_MAXS{15.0f, 15.0f, 70.0f};

// Shared by the three fire methods; `slot` is 0 for the turret, 1 for the alternate weapon and 2
// for the gunner. A script gets no sign of whether a shot left the barrel: once the health check
// has passed, the result is the empty value.
VmResult<Value> fire_vehicle_weapon(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                    std::uint8_t slot) {
    const VehicleRef v = BROV_TRY(vehicle_with_turret(host, ctx, self));
    if (slot_fires_projectile(host, v.handle, slot)) {
        // A projectile is handed to the firer during this script call.
        shell_firer()(host, ctx, v.handle, slot);
    } else {
        // Everything else waits in `pending_shots`. That includes a slot whose weapon cannot be
        // resolved, because `slot_fires_projectile` answers false for it. The handle is stored
        // rather than the record pointer, so the entry stays meaningful if the vehicle goes away
        // before the shot is handled.
        host.vehicles.pending_shots.push_back(PendingVehicleShot{v.handle, slot});
    }
    return Value();
}

// A live entity that carries no client link.
entity::GameEntity* non_player(host::GameHost& host, EntityHandle h) {
    // The generation is part of the lookup, so a handle to an entity number that has since been
    // reused finds nothing.
    entity::GameEntity* e = host.table().get(h.number, h.generation);
    return e != nullptr && !e->is_client() ? e : nullptr;
}

}  // namespace

// Returns a reference to the one finder of the process, created at the first call. Assigning to
// the result replaces the search for every later dismount query until it is assigned again.
ExitSpotFinder& exit_spot_finder() {
    static ExitSpotFinder finder = [](host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle vehicle,
                                      const math::Vec3& origin, const math::Vec3& mins,
                                      const math::Vec3& maxs) -> std::optional<math::Vec3> {
        // The default search passes the given box on and leaves both optional arguments empty.
        return find_vehicle_exit_spot(host, ctx, vehicle, origin, ExitBox{mins, maxs}, std::nullopt, std::nullopt);
    };
    return finder;
}

// Works like `exit_spot_finder`: one shared function object, built on first use and replaceable by
// assignment.
ShellFirer& shell_firer() {
    static ShellFirer firer = [](host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle vehicle,
                                 std::uint8_t slot) {
        const VehicleShot shot = prepare_vehicle_shot(host, ctx, vehicle, slot);
        // Preparing may yield no projectile, marked by the kind `None`; then nothing is fired.
        if (shot.projectile != VehicleShotKind::None) fire_vehicle_shell(host, ctx, shot);
    };
    return firer;
}

// Decides between firing at once and queueing. Any doubt gives false: no live vehicle, no weapon
// assets loaded, an index past the table or an empty table entry.
bool slot_fires_projectile(const host::GameHost& host, EntityHandle vehicle, std::uint8_t slot) {
    const auto it = host.vehicles.vehicles.find(vehicle);
    if (it == host.vehicles.vehicles.end() || !host.assets.weapons) return false;
    const Vehicle& v = it->second;
    // Slot 0 is the turret and 1 the alternate weapon; any other value is taken as the gunner.
    const std::uint64_t index = slot == 0 ? v.turret_weapon_index : slot == 1 ? v.alt_weapon_index
                                                                              : v.gunner_weapon_index;
    const weapon::WeaponTable& table = host.assets.weapons->slots;
    if (index >= table.size() || !table[index]) return false;
    return table[index]->weaponType == "projectile";
}

// Answers 1 or 0 for a player receiver and passes on the error for any other. The player's entity
// number serves as the client number in the seat lookup.
VmResult<Value> builtin_isinvehicle(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                    std::span<const Value>) {
    const VmResult<EntityHandle> player = builtins::player_receiver(host, self);
    if (!player) return player.error();
    return Value::integer(client_in_vehicle(host.vehicles, player->number) ? 1 : 0);
}

VmResult<Value> builtin_freevehicle(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                    std::span<const Value>) {
    const VehicleRef v = BROV_TRY(vehicle_of_receiver(host, self));
    // Only the handle is passed on. The record pointer in `v` must not be used after this call,
    // since a corpse is no longer among the live vehicles.
    make_vehicle_corpse(host, ctx, v.handle);
    return Value();
}

VmResult<Value> builtin_attachpath(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                   std::span<const Value> args) {
    BROV_TRY(vehicle_of_receiver(host, self));
    if (!args.empty() && args[0].kind() == ValueKind::Entity) return VmError::custom("Not a vehicle node");
    return VmError::bad_type("not an entity");
}

// Checks the path precondition first, so a player-driven vehicle is reported before any problem
// with the node argument.
VmResult<Value> builtin_setwaitnode(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                    std::span<const Value> args) {
    BROV_TRY(vehicle_on_path(host, self));
    return builtin_attachpath(host, ctx, self, args);
}

VmResult<Value> builtin_startpath(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                  std::span<const Value>) {
    BROV_TRY(vehicle_on_path(host, self));
    return VmError::custom("Can't start path on a vehicle that hasn't been attached");
}

// Takes the speed in miles per hour; 0 is accepted.
VmResult<Value> builtin_setwaitspeed(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                     std::span<const Value> args) {
    BROV_TRY(vehicle_on_path(host, self));
    return check_speed(BROV_TRY(script_speed(args, 0)), "Cannot have a negative wait speed on a vehicle");
}

VmResult<Value> builtin_setspeed(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                 std::span<const Value> args) {
    BROV_TRY(vehicle_on_path(host, self));
    const float speed = BROV_TRY(script_speed(args, 0));
    // Both arguments are read before either sign is checked. A call with a single argument of -5
    // therefore reports the missing number, not the negative speed.
    const float acceleration = BROV_TRY(script_speed(args, 1));
    BROV_TRY(check_speed(speed, "Cannot set negative speed on vehicle"));
    return check_speed(acceleration, "Cannot set negative acceleration on vehicle");
}

// The one argument is an acceleration, as the error text shows, although it goes through the same
// mile-per-hour conversion as a speed.
VmResult<Value> builtin_resumespeed(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                    std::span<const Value> args) {
    BROV_TRY(vehicle_on_path(host, self));
    return check_speed(BROV_TRY(script_speed(args, 0)), "Cannot set negative acceleration on vehicle");
}

// Converts the `speed` field back to miles per hour, so 176 units per second read as 10. A missing
// or non-numeric field reads as 0.
VmResult<Value> builtin_getspeedmph(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                    std::span<const Value>) {
    const VehicleRef v = BROV_TRY(vehicle_of_receiver(host, self));
    const std::optional<Value> speed = script_field(host, ctx, v.handle, "speed");
    const float units = speed && speed->is_number() ? speed->as_f32() : 0.0f;
    return Value::number(units / MPH);
}

// Queues a push on the vehicle from a point and a force, with an optional speed fraction and
// deceleration. The entry is appended after all checks, so a call that fails leaves the queue as
// it was.
VmResult<Value> builtin_joltbody(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                 std::span<const Value> args) {
    const VehicleRef v = BROV_TRY(vehicle_of_receiver(host, self));
    constexpr const char* USAGE = "joltBody takes a point and a force";
    if (args.size() < 2 || !args[1].is_number() || args[0].kind() != ValueKind::Vector)
        return VmError::bad_type(USAGE);
    PendingJolt jolt;
    jolt.point = args[0].as_vector();
    jolt.strength = args[1].as_f32();
    // An optional argument that is not a number is ignored without an error, and the field keeps
    // the default of `PendingJolt`. This lets a script skip the third argument and still give the
    // fourth.
    if (args.size() >= 3 && args[2].is_number()) {
        const float fraction = args[2].as_f32();
        // Written as a negated range test so that NaN, which fails every comparison, is refused as
        // well.
        if (!(fraction >= 0.0f && fraction <= 1.0f)) return VmError::custom("speed fraction must be from 0 to 1");
        jolt.speed_factor = fraction;
    }
    if (args.size() >= 4 && args[3].is_number()) {
        // Given in miles per hour and stored in units, so 5 becomes 88.
        const float deceleration = args[3].as_f32() * MPH;
        if (deceleration < 0.0f) return VmError::custom("deceleration must be positive");
        jolt.accel_limit = deceleration;
    }
    v.vehicle->pending_jolts.push_back(jolt);
    return Value();
}

VmResult<Value> builtin_setturrettargetvec(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           std::span<const Value> args) {
    const VehicleRef v = BROV_TRY(vehicle_with_turret(host, ctx, self));
    if (args.empty() || args[0].kind() != ValueKind::Vector)
        return VmError::bad_type("setTurretTargetVec takes a vector");
    // The target and its flag are two parts of one state and are changed together, here and in the
    // two methods below. The new target replaces the earlier one whole, whether that was a point
    // or an entity.
    v.vehicle->turret_target = TurretTarget{TurretTarget::Kind::Point, args[0].as_vector(), {}, {}};
    v.vehicle->flags[TURRET_TARGET_FLAG] = 1;
    return Value();
}

VmResult<Value> builtin_setturrettargetent(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           std::span<const Value> args) {
    const VehicleRef v = BROV_TRY(vehicle_with_turret(host, ctx, self));
    if (args.empty() || args[0].kind() != ValueKind::Entity)
        return VmError::bad_type("setTurretTargetEnt takes an entity");
    // The offset is optional; without a vector as second argument it is (0, 0, 0).
    const math::Vec3 offset =
        args.size() >= 2 && args[1].kind() == ValueKind::Vector ? args[1].as_vector() : math::Vec3{};
    // The target is kept as an entity handle, not as a position read at the time of this call.
    v.vehicle->turret_target =
        TurretTarget{TurretTarget::Kind::Entity, {}, EntityHandle::of(args[0].as_entity()), offset};
    v.vehicle->flags[TURRET_TARGET_FLAG] = 1;
    return Value();
}

// Needs no health, unlike setting a target, so the target of a destroyed but still live vehicle
// record can be cleared.
VmResult<Value> builtin_clearturrettarget(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                          std::span<const Value>) {
    const VehicleRef v = BROV_TRY(vehicle_of_receiver(host, self));
    v.vehicle->turret_target = TurretTarget{};
    v.vehicle->flags[TURRET_TARGET_FLAG] = 0;
    return Value();
}

VmResult<Value> builtin_fireturret(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                   std::span<const Value>) {
    return fire_vehicle_weapon(host, ctx, self, 0);
}

VmResult<Value> builtin_firealtturret(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                      std::span<const Value>) {
    return fire_vehicle_weapon(host, ctx, self, 1);
}

VmResult<Value> builtin_firegunner(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                   std::span<const Value>) {
    return fire_vehicle_weapon(host, ctx, self, 2);
}

// Ready means a cooldown of zero or below; a vehicle that is not player driven gives an error
// instead of 0.
VmResult<Value> builtin_isturretready(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                      std::span<const Value>) {
    const VehicleRef v = BROV_TRY(player_driven_vehicle(host, self));
    return Value::integer(v.vehicle->fire.turret_cooldown <= 0 ? 1 : 0);
}

// Returns the raw cooldown, so the value can be zero or negative once the turret is ready.
VmResult<Value> builtin_get_fire_time(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                      std::span<const Value>) {
    const VehicleRef v = BROV_TRY(player_driven_vehicle(host, self));
    return Value::integer(v.vehicle->fire.turret_cooldown);
}

// The heat and overheating queries work on any live vehicle, driven or not, while the cooldown
// queries need a player-driven one.
VmResult<Value> builtin_getaltheat(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                   std::span<const Value>) {
    return Value::number(BROV_TRY(vehicle_of_receiver(host, self)).vehicle->fire.alt_heat);
}

VmResult<Value> builtin_getgunnerheat(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                      std::span<const Value>) {
    return Value::number(BROV_TRY(vehicle_of_receiver(host, self)).vehicle->fire.gunner_heat);
}

VmResult<Value> builtin_getaltoverheating(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                          std::span<const Value>) {
    return Value::integer(BROV_TRY(vehicle_of_receiver(host, self)).vehicle->fire.alt_overheated != 0 ? 1 : 0);
}

VmResult<Value> builtin_getgunneroverheating(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                             std::span<const Value>) {
    return Value::integer(BROV_TRY(vehicle_of_receiver(host, self)).vehicle->fire.gunner_overheated != 0 ? 1 : 0);
}

// The record stores the owner as an entity number, which is resolved to a live entity on each
// call. The script gets an undefined value both when nobody owns the vehicle and when the number
// has no live entity.
VmResult<Value> builtin_getvehicleowner(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                        std::span<const Value>) {
    const VehicleRef v = BROV_TRY(vehicle_of_receiver(host, self));
    if (!v.vehicle->owner) return Value();
    const std::optional<EntityHandle> owner = host.table().entity_handle_at(*v.vehicle->owner);
    return owner ? Value::entity(owner->ent_id()) : Value();
}

VmResult<Value> builtin_getwheelsurface(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                        std::span<const Value> args) {
    const VehicleRef v = BROV_TRY(vehicle_of_receiver(host, self));
    // A number passes this check but can never name a wheel, so it ends in the error that lists
    // the valid names rather than in this type error.
    if (args.empty() || !(args[0].kind() == ValueKind::String || args[0].is_number()))
        return VmError::bad_type("getWheelSurface takes a wheel name");
    const VehicleInfo& info = info_of(host.vehicles, *v.vehicle);
    const auto type = static_cast<VehicleType>(info.type);
    // The vehicle type is checked before the name, so a vehicle without wheels is reported as such
    // even when the name is wrong.
    if (type != VehicleType::FourWheel && type != VehicleType::Tank)
        return VmError::custom(fmt::format("Vehicle type [{}] has no wheels", info.name));
    std::optional<std::size_t> wheel;
    if (args[0].kind() == ValueKind::String) {
        const std::string& name = ctx.atoms().text(args[0].as_atom());
        // The comparison is exact, including upper and lower case.
        const auto at = std::find(WHEEL_NAMES.begin(), WHEEL_NAMES.end(), name);
        if (at != WHEEL_NAMES.end()) wheel = static_cast<std::size_t>(at - WHEEL_NAMES.begin());
    }
    if (!wheel)
        return VmError::custom(
            "Valid wheel names are: [front_left, front_right, back_left, back_right, middle_left, middle_right]");
    // Index 4 is middle_left and 5 middle_right; "middle_left" thus works on a tank and fails on a
    // four-wheeled vehicle.
    if (*wheel >= 4 && type == VehicleType::FourWheel) return VmError::custom("Vehicle has no middle wheels");
    // The surface is read from the published physics state. Any value but zero counts as contact
    // and gives "default"; the kind of ground is not told apart.
    const float contact = v.vehicle->physics.published.wheel_surfaces[*wheel];
    return Value::string(ctx.intern_exact(contact != 0.0f ? "default" : "none"));
}

VmResult<Value> builtin_startenginesound(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                         std::span<const Value>) {
    BROV_TRY(vehicle_of_receiver(host, self)).vehicle->flags[ENGINE_SOUND_FLAG] = 1;
    return Value();
}

VmResult<Value> builtin_stopenginesound(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                        std::span<const Value>) {
    BROV_TRY(vehicle_of_receiver(host, self)).vehicle->flags[ENGINE_SOUND_FLAG] = 0;
    return Value();
}

// Has no check for an owner, so it may be called while the vehicle is in use; taking the usable
// state away is refused then.
VmResult<Value> builtin_makevehicleusable(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                          std::span<const Value>) {
    set_usable(host, ctx, BROV_TRY(vehicle_of_receiver(host, self)), true);
    return Value();
}

VmResult<Value> builtin_makevehicleunusable(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                            std::span<const Value>) {
    const VehicleRef v = BROV_TRY(vehicle_of_receiver(host, self));
    if (v.vehicle->owner) return VmError::custom("Vehicle is already in use");
    set_usable(host, ctx, v, false);
    return Value();
}

VmResult<Value> builtin_addvehicletocompass(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                            std::span<const Value>) {
    BROV_TRY(vehicle_of_receiver(host, self)).vehicle->on_compass = true;
    return Value();
}

VmResult<Value> builtin_removevehiclefromcompass(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                                 std::span<const Value>) {
    BROV_TRY(vehicle_of_receiver(host, self)).vehicle->on_compass = false;
    return Value();
}

// Resolves the weapon items a vehicle type needs while precaching is still allowed. It takes no
// receiver into account and does not need a spawned vehicle, only a definition with the given
// name.
VmResult<Value> builtin_precachevehicle(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                        std::span<const Value> args) {
    if (!host.level_start.precache_window_open)
        return VmError::custom("precacheVehicle must be called before any wait statements in the level script");
    if (args.empty() || args[0].kind() != ValueKind::String)
        return VmError::bad_type("precacheVehicle takes a vehicle type");
    const std::string name = ctx.atoms().text(args[0].as_atom());
    const std::optional<std::size_t> index = find_vehicle_info(host.vehicles.infos, name);
    if (!index) return VmError::custom(fmt::format("Cannot find vehicle info for [{}]", name));
    const VehicleInfo& info = *host.vehicles.infos[*index];
    for (const std::string* weapon : {&info.turret_weapon, &info.turret_alt_weapon, &info.turret_gunner_weapon}) {
        // An empty name means the definition has no weapon in that place. The others are folded
        // before the lookup, and the first one that fails to resolve ends the call with its error.
        if (weapon->empty()) continue;
        BROV_TRY(spawn_services(host).resolve_item_by_name(host, ctx, fold_name(*weapon)));
    }
    return Value();
}

// Counts the live vehicles, including those unlinked from the world; corpses are not counted.
VmResult<Value> builtin_getnumvehicles(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                       std::span<const Value>) {
    return Value::integer(static_cast<std::int32_t>(host.vehicles.vehicles.size()));
}

// Spawns a second vehicle from the spawn arguments the first one was made with. Changes made to
// the original since then are not carried over, except where they are part of those stored
// arguments.
VmResult<Value> builtin_spawnduplicate(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                       std::span<const Value>) {
    const EntityHandle h = BROV_TRY(builtins::entity_receiver(host, self));
    const auto it = host.vehicles.vehicles.find(h);
    if (it == host.vehicles.vehicles.end()) return VmError::custom("spawnduplicate: entity has no spawn vars");
    // A copy, because the spawn below adds to the vehicle map and the arguments must stay valid
    // whatever that does to the entry they came from.
    const world::SpawnArgs args = it->second.spawn_args;
    Result<EntityHandle> spawned = host.table().spawn_entity(ctx);
    if (!spawned) return VmError::custom(spawned.error().message());
    // The keys go onto the new entity before the vehicle spawn runs, so that the spawn finds the
    // entity's fields already set.
    for (const auto& [key, value] : args.pairs) apply_spawn_key(host, ctx, *spawned, key, value);
    BROV_TRY(uo_vehicle_spawn(host, ctx, *spawned, args, false));
    return Value::entity(spawned->ent_id());
}

// Gives a vector in every successful case: when the finder has no free spot, the script receives
// the vehicle's own origin.
VmResult<Value> builtin_getdismountspot(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                        std::span<const Value>) {
    const VehicleRef v = BROV_TRY(vehicle_of_receiver(host, self));
    const math::Vec3 origin = origin_field(host, ctx, v.handle);
    const std::optional<math::Vec3> spot =
        exit_spot_finder()(host, ctx, v.handle, origin, DISMOUNT_MINS, DISMOUNT_MAXS);
    return Value::vector(spot.value_or(origin));
}

VmResult<Value> builtin_unlinkfromworld(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                        std::span<const Value>) {
    const EntityHandle h = BROV_TRY(builtins::entity_receiver(host, self));
    // Players are left without the flag, but the unlinking from the area tree below applies to
    // them too.
    if (entity::GameEntity* e = non_player(host, h)) e->world_unlinked = true;
    area::area_unlink_entity(host.geometry.area_tree, h.number);
    // The same call serves linking and unlinking and gets no argument for the direction, so the
    // flag has to be written before it.
    link_vehicle_collision(host, h);
    return Value();
}

// Reverses unlinkfromworld: the flag is cleared first, then the entity and its collision are
// linked again.
VmResult<Value> builtin_linkintoworld(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                      std::span<const Value>) {
    const EntityHandle h = BROV_TRY(builtins::entity_receiver(host, self));
    if (entity::GameEntity* e = non_player(host, h)) e->world_unlinked = false;
    link_vehicle_entity(host, ctx, h);
    link_vehicle_collision(host, h);
    return Value();
}

// Accepts any entity receiver; one that is not a live vehicle gets 1.
VmResult<Value> builtin_verifyposition(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                       std::span<const Value>) {
    const EntityHandle h = BROV_TRY(builtins::entity_receiver(host, self));
    return Value::integer(vehicle_position_clear(host, ctx, h) ? 1 : 0);
}

// Deletes the entities found around the vehicle. The list is complete before the first deletion,
// and a deletion that fails stops the loop with its error, leaving the earlier ones deleted.
VmResult<Value> builtin_clearvehicleposition(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                             std::span<const Value>) {
    const EntityHandle h = BROV_TRY(builtins::entity_receiver(host, self));
    for (const EntityHandle blocker : vehicle_blocking_entities(host, ctx, h))
        BROV_TRY(builtins::builtin_delete(host, ctx, gsc::Receiver::entity(blocker.ent_id()), {}));
    return Value();
}

}  // namespace brov::game::vehicle
