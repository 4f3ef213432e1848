#pragma once
// The think of a UO vehicle, once per 50 ms of level time (every frame once
// a player has driven it): the driver's and gunner's usercmds become the
// drive command, one physics step runs, and its results are carried into
// the game: collision damage to the vehicle, weapon heat and the scripts'
// fire notifies, the turret step, the looping sounds and sound events, the
// published origin, angles and speed with the relinks, pushes of the other
// vehicles and the people hit, which the frame takes from the vehicle world.
//
// Notifies are never delivered here: they are appended to the host's
// pending notifies in the order of the think. What the seat, damage and
// turret code of the vehicles give the think is reached through
// `VehicleThinkServices`. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/damage/damage.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/vehicle/physics_types.h"
#include "game/vehicle/records.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::vehicle {

inline constexpr std::int32_t THINK_INTERVAL_MS = 50;
inline constexpr std::int32_t EVENT_OVERHEAT = 4304;
inline constexpr std::int32_t EVENT_PLAY_SOUND = 172;
inline constexpr std::int32_t FATAL_COLLISION_DAMAGE = 999999;
inline constexpr float PUSH_ACCEL_LIMIT = 700.0f;
inline constexpr std::size_t EVERY_FRAME_FLAG = 0;
inline constexpr std::size_t DRIVE_STATE_FLAG = 1;
inline constexpr std::size_t INITIALISED_FLAG = 5;

// One client's part of the frame's drive inputs.
struct DriveInputRow {
    // Pitch, yaw, roll in degrees.
    math::Vec3 view{};
    std::int8_t forward_move = 0;
    std::int8_t right_move = 0;
    std::int8_t up_move = 0;
    // The low byte of the usercmd's buttons.
    std::uint8_t buttons = 0;
    bool aiming = false;
    // None: no client slot holds the number. Otherwise true while the game
    // client is in use and not held inactive. Any present row drives; only a
    // true row fires the gunner's gun.
    std::optional<bool> presence;
};

// The frame's table, as long as the largest client number present plus one.
using DriveInputs = std::vector<DriveInputRow>;

// A vehicle's kinematic and jolt blocks after one think, for a level that
// keeps the per-frame vehicle state list.
struct VehicleFrameState {
    KinematicBlock published;
    std::uint32_t entity = 0;
    std::int32_t time = 0;
    JoltBlock jolt;
};

// What the seat, damage and turret code of the vehicles do for the think.
class VehicleThinkServices {
public:
    virtual ~VehicleThinkServices() = default;
    // Takes the client out of its seat with get-out 0 (unlink only).
    virtual void exit_seat(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint64_t client) = 0;
    // The vehicle damages itself with "MOD_COLLISION", as attacker and
    // inflictor; the notifies to send on it.
    virtual damage::NotifyList collision_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                entity::EntityHandle vehicle, const math::Vec3& direction,
                                                const math::Vec3& point, std::int32_t damage) = 0;
    // Writes a script field of the vehicle without the read-only guard; a
    // refused write is logged and ignored.
    virtual void set_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle vehicle,
                           std::string_view name, const gsc::Value& value) = 0;
    // The aim target of the driver's view; none when nothing is aimed at.
    virtual std::optional<AimTarget> turret_target(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                   entity::EntityHandle vehicle, float pitch, float yaw,
                                                   bool aiming) = 0;
    // The physics step; a seam for tests and benchmarks.
    virtual void physics_step(StepResult& result, PhysicsState& ps, const VehicleInfo& def, const WorldView& view,
                              const DriveCommand& cmd) = 0;
    // A person the vehicle hit, for the frame's vehicle pass.
    virtual void person_contact(host::GameHost& host, entity::EntityHandle vehicle, const PersonContact& contact) = 0;
    // The per-frame vehicle state of one think, for a level that keeps the
    // list.
    virtual void frame_state(host::GameHost& host, const VehicleFrameState& state) = 0;
};

// The think's services on a served level (only UO has vehicles): leaving
// a seat is `vehicle_exit_seat` with get-out 0, collision damage is
// `apply_vehicle_damage`, a field write is `set_vehicle_field`, the turret
// target is `vehicle_turret_target`, the physics step is
// `vehicle_physics_step`, and a person hit joins the vehicle world's list
// with the vehicle's handle. Tests derive from it to watch the calls.
class LevelVehicleThinkServices : public VehicleThinkServices {
public:
    void exit_seat(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint64_t client) override;
    damage::NotifyList collision_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle vehicle,
                                        const math::Vec3& direction, const math::Vec3& point,
                                        std::int32_t damage) override;
    void set_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle vehicle,
                   std::string_view name, const gsc::Value& value) override;
    std::optional<AimTarget> turret_target(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                           entity::EntityHandle vehicle, float pitch, float yaw,
                                           bool aiming) override;
    void physics_step(StepResult& result, PhysicsState& ps, const VehicleInfo& def, const WorldView& view,
                      const DriveCommand& cmd) override;
    void person_contact(host::GameHost& host, entity::EntityHandle vehicle, const PersonContact& contact) override;
    // No served level keeps the per-frame vehicle state list: nothing in the
    // frame reads it.
    void frame_state(host::GameHost& host, const VehicleFrameState& state) override;
};
VehicleThinkServices& default_vehicle_think_services();

// One think of a registered vehicle; a handle missing from the registry, or
// a definition index past the list, is an internal error.
void vehicle_think(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle vehicle,
                   const DriveInputs& inputs, VehicleThinkServices& services = default_vehicle_think_services());

// The per-entity step's entry: thinks a vehicle that is not thought every
// frame once its next think time has come, and sets the next one 50 ms on.
// False (and nothing done) otherwise, or for a handle not in the registry.
bool think_vehicle_if_due(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle vehicle,
                          const DriveInputs& inputs,
                          VehicleThinkServices& services = default_vehicle_think_services());

// The frame's vehicle pass: every vehicle thought every frame, in handle
// order, without looking at its next think time (which is still set 50 ms
// on).
void think_active_vehicles(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const DriveInputs& inputs,
                           VehicleThinkServices& services = default_vehicle_think_services());

// The neighbour lists the physics step of `self` tests against.
std::vector<FreePlayer> collect_free_players(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                             const Vehicle& self);
std::vector<VehicleBody> collect_other_vehicle_bodies(const VehicleWorld& world, entity::EntityHandle self);
std::vector<VehicleMotion> collect_other_vehicle_motion(const VehicleWorld& world, entity::EntityHandle self);

}  // namespace brov::game::vehicle
