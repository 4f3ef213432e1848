#pragma once
// The weapons of a UO vehicle: the main turret and its alternate weapon
// (worked by the driver) and the gunner's weapon. A shot leaves the
// muzzle tag of the posed model ("tag_flash", "tag_altfire",
// "tag_secondary_flash"); the driver's two weapons are turned a little
// (at most 5 degrees up or down, 2 to the side) toward the point his view
// aims at. Projectile weapons fire a rocket at once; bullet weapons wait
// for the frame's vehicle bullet pass. After every shot the weapon's
// cooldown, heat and flash timer are set, a main-turret shot jolts the
// vehicle, and a fire event goes on the vehicle's entity. Main thread only.

#include <cstdint>
#include <optional>

#include "game/entity/table.h"
#include "game/vehicle/records.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/quat.h"
#include "math/vec3.h"

namespace brov::game::host {
class GameHost;
}

namespace brov::game::vehicle {

inline constexpr float AIM_PITCH_LIMIT = 5.0f;
inline constexpr float AIM_YAW_LIMIT = 2.0f;
inline constexpr std::int32_t TURRET_EVENT = 159;
inline constexpr std::int32_t ALT_EVENT = 160;
inline constexpr std::int32_t GUNNER_EVENT = 4261;

// Where a slot's shot leaves the vehicle.
struct Muzzle {
    math::Quat rotation = math::IDENTITY_QUAT;
    math::Vec3 start{};
    math::Vec3 direction{};
    math::Vec3 barrel_axis{};
};

// The muzzle of slot 0 (turret), 1 (alternate) or 2 (gunner); none when
// the vehicle, its pose or the muzzle tag is missing.
std::optional<Muzzle> vehicle_turret_aim(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle vehicle,
                                         std::uint8_t slot);

// The fire direction of the muzzle forward axis `f` turned toward
// `target_dir` within the aim limits.
math::Vec3 corrected_fire_direction(const math::Vec3& f, const math::Vec3& target_dir);

// The point the driver's view (pitch and yaw, degrees) aims at from the
// chase-cam tag ("tag_aimdownbarrel" while aiming down).
AimTarget vehicle_turret_target(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle vehicle,
                                      float pitch, float yaw, bool aim_down);

// What a prepared shot fires.
enum class VehicleShotKind : std::uint8_t { Bullets = 0, Projectile = 1, None = 2 };

// A prepared shot of one slot.
struct VehicleShot {
    entity::EntityHandle vehicle{};
    std::uint64_t shooter = 0;
    std::uint64_t weapon = 0;
    math::Vec3 start{};
    math::Vec3 direction{};
    math::Vec3 end{};
    math::Vec3 barrel_axis{};
    std::uint8_t slot = 0;
    std::uint8_t passed_byte = 0;
    VehicleShotKind projectile = VehicleShotKind::None;
};

// The shot of a slot; no shot when its seat is empty, it has no
// weapon, its weapon is overheated or has no definition, or no muzzle.
VehicleShot prepare_vehicle_shot(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle vehicle,
                                 std::uint8_t slot);

// Fires a prepared projectile shot as a rocket of the vehicle, then the
// shot's bookkeeping; a rocket that is not spawned is logged as "vehicle {}
// shell not spawned: {}".
void fire_vehicle_shell(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const VehicleShot& shot);

// The bookkeeping after any shot; `hit` tells whether a bullet struck.
void after_vehicle_shot(host::GameHost& host, const VehicleShot& shot, bool hit);

// What the rocket is launched with.
struct RocketLaunch {
    std::optional<entity::EntityHandle> attacker_override;
    float speed = 0.0f;
    std::int32_t damage = 0;
};

// Spawns a "rocket" missile at `start` flying along `direction` (made unit
// length) and appends its record; the spawn's error otherwise.
gsc::VmResult<entity::EntityHandle> vehicle_fire_rocket(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                        std::uint64_t owner_client, std::uint32_t weapon,
                                                        const math::Vec3& start, const math::Vec3& direction,
                                                        const RocketLaunch& launch, std::uint32_t explosion_kind,
                                                        bool vehicle_shell, std::int32_t level_time);

// The angles (pitch, yaw) of a vector in degrees, each in [0, 360); a
// vertical vector gives pitch 270 (up) or 90 and yaw 0.
math::Vec3 vector_pitch_yaw(const math::Vec3& v);

}  // namespace brov::game::vehicle
