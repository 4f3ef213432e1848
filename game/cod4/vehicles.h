#pragma once
// Two per-frame steps of CoD4 script vehicles: turning a vehicle's turret
// towards its script-given target inside the turret's spans, and moving a
// helicopter towards its goal with a random hover offset. Each returns the
// names the frame notifies on the vehicle entity, in order. Main thread
// (the helicopter step draws from the host's lagged generator).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/entity/table.h"
#include "math/game_random.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

inline constexpr std::uint8_t TURRET_STILL = 0;
inline constexpr std::uint8_t TURRET_JUST_STOPPED = 1;
inline constexpr std::uint8_t TURRET_ROTATING = 2;

// The turret part of a CoD4 vehicle record.
struct VehicleTurretCod4 {
    // Degrees per second, pitch and yaw alike.
    float turretRotRate = 0.0f;
    // Largest yaw (yaw grows to the left); the smallest is minus the right span.
    float turretHorizSpanLeft = 0.0f;
    float turretHorizSpanRight = 0.0f;
    // The smallest pitch is minus the up span (pitch grows downwards).
    float turretVertSpanUp = 0.0f;
    float turretVertSpanDown = 0.0f;
    // Relative to the frame that carries the turret.
    float pitch = 0.0f;
    float yaw = 0.0f;
    std::uint8_t rotation = TURRET_STILL;
};

// One step towards `target` from `pivot`, the turret frame given by
// `base_angles`: at most a twentieth of the rate per axis, clamped to the
// spans. Gives "turret_rotate_stopped" (once, the frame after the turret
// stops) and then "turret_not_on_target" or "turret_on_target".
std::vector<std::string> vehicle_turret_aim_step_cod4(VehicleTurretCod4& turret, const math::Vec3& pivot,
                                                      const math::Vec3& base_angles, const math::Vec3& target);

// The six damage kinds a vehicle definition lets through ("bulletDamage",
// "armorPiercingDamage", "grenadeDamage", "projectileDamage",
// "projectileSplashDamage", "heavyExplosiveDamage").
struct VehicleDamageFilterCod4 {
    bool bullet = false;
    bool armor_piercing = false;
    bool grenade = false;
    bool projectile = false;
    bool projectile_splash = false;
    bool heavy_explosive = false;
};
// What a vehicle definition lets through when its file names none of the
// six: everything.
inline constexpr VehicleDamageFilterCod4 VEHICLE_DAMAGE_ALL_COD4{true, true, true, true, true, true};

// What a helicopter's vehicle info file gives, each field at its default
// when the file lacks the key or its value does not read as a number. The
// acceleration is in units per second (the file gives miles per hour).
struct VehicleInfoCod4 {
    float turretRotRate = 80.0f;
    float turretHorizSpanLeft = 120.0f;
    float turretHorizSpanRight = 120.0f;
    float turretVertSpanUp = 25.0f;
    float turretVertSpanDown = 120.0f;
    float accel = 352.0f;
    float suspensionTravel = 0.0f;
    VehicleDamageFilterCod4 damage = VEHICLE_DAMAGE_ALL_COD4;
};

// What the scripts aimed a vehicle's turret at: an entity, a position, or
// nothing.
enum class TurretAimCod4 : std::uint8_t { Entity = 0, Position = 1, None = 2 };

// A CoD4 script vehicle (helicopter, plane): one record per spawned vehicle
// in the host state's list, shared by the radius damage, the turret aim, the
// hover think, the flight step, the vehicle pass and the vehicle builtins.
// Angles in degrees, distances in world units, rates per second.
struct HelicopterCod4 {
    entity::EntityHandle entity{};
    std::int32_t health = 0;
    // The vehicle definition's damage filter, as an index the services
    // understand; the services answer whether a hit leaves the vehicle
    // unharmed.
    std::uint32_t definition = 0;
    // The damage the vehicle takes from bullets and explosions.
    VehicleDamageFilterCod4 damage_filter = VEHICLE_DAMAGE_ALL_COD4;
    // The vehicle's name, which is also its model's.
    std::string model{};
    // The spawning player's client number, where and how it was spawned, its
    // vehicle info and its model's place among the model configstrings
    // (0 for none).
    std::uint64_t owner = 0;
    math::Vec3 spawn_origin{};
    math::Vec3 spawn_angles{};
    VehicleInfoCod4 info{};
    std::uint32_t model_index = 0;
    // 1 for a vehicle that collides with the world.
    std::uint32_t kind = 0;

    // The flight. `has_goal` is the goal-set flag, `hover` the hovering flag.
    bool has_goal = false;
    math::Vec3 goal{};
    bool hover = false;
    math::Vec3 hover_offset{};
    float hover_radius = 0.0f;
    float hover_speed = 0.0f;
    float hover_accel = 0.0f;
    math::Vec3 origin{};
    // Pitch, yaw, roll.
    math::Vec3 angles{};
    // 1: a goal yaw is set.
    std::int32_t goal_yaw_mode = 0;
    float goal_yaw = 0.0f;
    // Non-zero: a target yaw is set.
    std::int32_t target_yaw_mode = 0;
    float target_yaw = 0.0f;
    float yaw_speed = 0.0f;
    float yaw_accel = 0.0f;
    float yaw_decel = 0.0f;
    // Shortens the yaw braking distance while a goal or target yaw is set.
    float yaw_overshoot_fraction = 0.0f;
    float last_yaw_aim = 0.0f;
    bool yaw_overshoot = false;
    bool stable = false;
    // The acceleration at which tilting reaches full rate.
    float tilt_speed_scale = 0.0f;
    math::Vec3 velocity{};
    // The smoothed velocity change of the last step.
    math::Vec3 acceleration{};
    float speed = 0.0f;
    float pitch_rate = 0.0f;
    float yaw_rate = 0.0f;
    float roll_rate = 0.0f;
    float desired_speed = 0.0f;
    float accel = 0.0f;
    float decel = 0.0f;
    float max_pitch = 0.0f;
    float max_roll = 0.0f;
    // Scales the turning correction while it does not stop at its goal.
    float turning_factor = 0.0f;
    // 0: never "near_goal".
    float near_goal_distance = 0.0f;
    // The horizontal speed at which the drag term of the tilt is full.
    float drag_speed = 0.0f;
    bool stop_at_goal = false;
    bool braking = false;
    // The entity the helicopter looks at while it flies; the vehicle pass
    // puts its origin in `look_at` before each think (none once it is gone).
    std::optional<entity::EntityHandle> look_at_entity{};
    std::optional<math::Vec3> look_at{};

    // Sent in the entity state: `time2` from the timer while it is valid,
    // the rest as the fields of the same names.
    float timer_seconds = 0.0f;
    bool timer_valid = false;
    std::int32_t teamAndOwnerIndex = 0;
    std::int32_t un2 = 0;
    std::int32_t helicopterStage = 0;
    std::int32_t weapon = 0;
    float gunPitch = 0.0f;
    float gunYaw = 0.0f;

    // The turret and what the scripts aimed it at.
    VehicleTurretCod4 turret{};
    std::uint32_t turret_weapon = 0;
    TurretAimCod4 firing_mode = TurretAimCod4::None;
    entity::EntityHandle target_entity{};
    // The offset from the target entity, or the position aimed at.
    math::Vec3 target_offset{};
    std::uint32_t shot_count = 0;
    // Lowered each think while the turret has nothing to aim at.
    std::uint8_t countdown = 0;
    // The attacker credited with its turret's bullets.
    std::optional<std::uint32_t> attacker{};

    // The vehicle pass: the level time of the next think, the one-frame
    // skip, and where the last think left the vehicle.
    std::int32_t next_think = 0;
    bool skip_frame = false;
    math::Vec3 previous_origin{};
    math::Vec3 previous_angles{};
};
using VehicleCod4 = HelicopterCod4;

// One frame's flight towards a point (the level's flight code); it updates
// origin, angles and the hover flag and gives the names to notify.
using HelicopterFlyToGoal = std::function<std::vector<std::string>(HelicopterCod4&, const math::Vec3& point)>;

// Without a goal the helicopter levels out (pitch and roll 0, its yaw
// kept) and nothing is notified; with one it flies towards it (plus the hover offset while it
// hovers), and near the hover point draws a new offset within the radius.
std::vector<std::string> helicopter_goal_step_cod4(HelicopterCod4& heli, math::LaggedState& random,
                                                   const HelicopterFlyToGoal& fly_to_goal);

}  // namespace brov::game::cod4
