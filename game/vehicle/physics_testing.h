#pragma once
// Fixtures of the vehicle physics tests: bsp59 rooms (a floor of surface
// type 1 at z = 2, a ramp, a 16-unit and a 40-unit step, a wall), the
// definitions of a jeep, a tank and an artillery piece, a parked physics
// state with its wheel tags, and drive commands and world views built by
// hand.

#include <cmath>
#include <memory>
#include <vector>

#include "game/vehicle/info.h"
#include "game/vehicle/physics_types.h"
#include "game/vehicle/records.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/world.h"

namespace brov::game::vehicle::testing {

inline constexpr float FLOOR_Z = 2.0f;
inline constexpr std::uint32_t FLOOR_SURFACE = 1u << 20;
inline constexpr std::uint32_t VEHICLE_NUMBER = 100;

inline tools::RoomBrush floor_brush() { return {{-256, -256, -16}, {256, 256, FLOOR_Z}, 1, {}, FLOOR_SURFACE}; }
// A block across the room from x = `from` on, its top `height` above the floor.
inline tools::RoomBrush step_brush(float from, float height) {
    return {{from, -256, -16}, {256, 256, FLOOR_Z + height}, 1, {}, FLOOR_SURFACE};
}
inline tools::RoomBrush wall_brush(float from) { return {{from, -256, -16}, {256, 256, 256}, 1, {}, FLOOR_SURFACE}; }
// A slope rising toward +x from the line x = `from` on the floor, its
// normal's z `normal_z`.
inline tools::RoomBrush ramp_brush(float from, float normal_z) {
    const float s = std::sqrt(1.0f - normal_z * normal_z);
    const float dist = -s * from + normal_z * FLOOR_Z;
    return {{from - 300, -256, -16}, {256, 256, 250}, 1, {{{-s, 0, normal_z}, dist}}, FLOOR_SURFACE};
}

inline std::unique_ptr<world::CollisionWorld> room(std::vector<tools::RoomBrush> extra = {}) {
    std::vector<tools::RoomBrush> brushes{floor_brush()};
    brushes.insert(brushes.end(), extra.begin(), extra.end());
    return std::make_unique<world::CollisionWorld>(
        world::build_collision_world(tools::scene_room_with_brushes(brushes).record, {}));
}

inline VehicleInfo jeep_def() {
    VehicleInfo d;
    d.name = "jeep";
    d.type = static_cast<std::uint32_t>(VehicleType::FourWheel);
    d.max_speed = 50.0f * MPH_TO_INCHES;
    d.accel = 20.0f * MPH_TO_INCHES;
    d.rot_rate = 60.0f;
    d.rot_accel = 120.0f;
    d.max_body_pitch = 10.0f;
    d.max_body_roll = 10.0f;
    d.suspension_travel = 8.0f;
    d.stepsize = 18.0f;
    d.mins = {-100, -60, 0};
    d.maxs = {100, 60, 60};
    d.collision_front_dist = 70.0f;
    d.collision_back_dist = 70.0f;
    d.accel_fwd_roll_degrees = 4.0f;
    d.accel_side_roll_degrees = 4.0f;
    d.accel_spring_tension = 10.0f;
    d.collision_damage = 100.0f;
    d.steer_wheels = true;
    return d;
}

inline VehicleInfo tank_def() {
    VehicleInfo d = jeep_def();
    d.name = "tank";
    d.type = static_cast<std::uint32_t>(VehicleType::Tank);
    d.max_speed = 25.0f * MPH_TO_INCHES;
    d.accel = 10.0f * MPH_TO_INCHES;
    d.rot_rate = 40.0f;
    d.rot_accel = 60.0f;
    d.turret_spans = {180, 180, 20, 10, 30};
    d.steer_wheels = false;
    d.texure_scroll = true;
    d.texure_scroll_scale = 1.0f;
    return d;
}

inline VehicleInfo artillery_def() {
    VehicleInfo d = jeep_def();
    d.name = "flak";
    d.type = static_cast<std::uint32_t>(VehicleType::Artillery);
    return d;
}

// A vehicle at rest at `origin` with wheels at (±50, ±30, 0) (the middle
// pair at (0, ±30, 0)).
inline PhysicsState parked(const math::Vec3& origin, float yaw = 0.0f) {
    PhysicsState ps;
    const math::Vec3 spots[6] = {{50, 30, 0}, {50, -30, 0}, {-50, 30, 0}, {-50, -30, 0}, {0, 30, 0}, {0, -30, 0}};
    for (std::size_t i = 0; i < 6; ++i) ps.model.wheels[i] = {1, spots[i]};
    ps.model.has_barrel = true;
    ps.model.has_secondary_gun = true;
    ps.published.origin = origin;
    ps.published.prev_origin = origin;
    ps.published.angles = {0, yaw, 0};
    ps.published.prev_angles = ps.published.angles;
    ps.published.wheel_surfaces = {1, 1, 1, 1, 1, 1};
    ps.saved = ps.published;
    return ps;
}

inline DriveCommand driving(std::int32_t time, std::int8_t forward = 0, std::int8_t right = 0, std::int8_t up = 0) {
    DriveCommand c;
    c.driver_presence = 0;
    c.level_time = time;
    c.health = 100;
    c.forward_move = forward;
    c.right_move = right;
    c.up_move = up;
    c.bounds_maxs = {100, 60, 60};
    c.has_collmap = 1;
    // A vehicle a player has driven is thought every frame.
    c.every_frame = 1;
    return c;
}

inline DriveCommand unmanned(std::int32_t time) {
    DriveCommand c = driving(time);
    c.driver_presence = NO_DRIVER;
    c.every_frame = 0;
    return c;
}

inline WorldView view_of(const world::CollisionWorld* w) {
    WorldView v;
    v.entity_number = VEHICLE_NUMBER;
    v.pass = world::TracePass::of_entity(VEHICLE_NUMBER);
    v.world = w;
    return v;
}

}  // namespace brov::game::vehicle::testing
