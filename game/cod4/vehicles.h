#pragma once
// Two per-frame steps of CoD4 script vehicles: turning a vehicle's turret
// towards its script-given target inside the turret's spans, and moving a
// helicopter towards its goal with a random hover offset. Each returns the
// names the frame notifies on the vehicle entity, in order. Main thread
// (the helicopter step draws from the host's lagged generator).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// The helicopter part of a CoD4 vehicle record.
struct HelicopterCod4 {
    bool has_goal = false;
    math::Vec3 goal{};
    // Set by the flight when the helicopter hovers.
    bool hover = false;
    math::Vec3 hover_offset{};
    float hover_radius = 0.0f;
    math::Vec3 origin{};
    math::Vec3 angles{};
    float goal_yaw = 0.0f;
};

// One frame's flight towards a point (the level's flight code); it updates
// origin, angles and the hover flag and gives the names to notify.
using HelicopterFlyToGoal = std::function<std::vector<std::string>(HelicopterCod4&, const math::Vec3& point)>;

// Without a goal the helicopter levels out at its goal yaw and nothing is
// notified; with one it flies towards it (plus the hover offset while it
// hovers), and near the hover point draws a new offset within the radius.
std::vector<std::string> helicopter_goal_step_cod4(HelicopterCod4& heli, math::LaggedState& random,
                                                   const HelicopterFlyToGoal& fly_to_goal);

}  // namespace brov::game::cod4
