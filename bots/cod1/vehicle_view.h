#pragma once
// What the CoD1/UO bots see of the level's vehicles that needs no game
// state: the players on foot, the occupied vehicles, a vehicle's box centre
// and footprint distance, the teammates that block a driver, and the choice
// of an enemy vehicle to shoot at. Frame thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "math/vec3.h"

namespace brov::bots::cod1 {

// A player on foot, in play and alive.
struct LivePlayer {
    std::uint64_t slot = 0;
    math::Vec3 origin{};
    std::uint32_t team = 0;
};

// A live vehicle with at least one occupant.
struct OccupiedVehicle {
    // Team code of each occupant, in seat order.
    std::vector<std::uint32_t> occupant_teams;
    std::uint32_t entity = 0;
    math::Vec3 origin{};
    float yaw = 0.0f;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    bool driver_turret = false;
    // Bit n for every occupant slot n below 64.
    std::uint64_t occupant_mask = 0;
    math::Vec3 velocity{};
};

// The centre of the vehicle's box in world space, the box turned by the yaw
// (degrees).
math::Vec3 vehicle_box_centre(const math::Vec3& origin, float yaw, const math::Vec3& mins, const math::Vec3& maxs);

// The horizontal distance from the point to the vehicle's box, measured in
// the vehicle's frame; 0 inside it.
float vehicle_footprint_distance(const math::Vec3& point, const math::Vec3& origin, float yaw,
                                 const math::Vec3& mins, const math::Vec3& maxs);

struct VehicleBlockers {
    bool ahead = false;
    bool behind = false;
    bool near = false;
};

// The driven vehicle's pose and box, for the blocker test.
struct DrivenVehicle {
    math::Vec3 origin{};
    float yaw = 0.0f;
    float speed = 0.0f;
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// Which of the bot's teammates on foot stand ahead of, behind or close to
// the vehicle it drives; nothing for a team other than 1 or 2.
VehicleBlockers teammates_around_vehicle(const DrivenVehicle& vehicle, std::uint64_t slot, std::uint32_t team,
                                         std::span<const LivePlayer> players);

struct PickedVehicle {
    const OccupiedVehicle* vehicle = nullptr;
    float distance_squared = 0.0f;
};

// Whether the line from the eye to the vehicle's box centre is clear enough:
// supplied by the host from its collision world.
using VehicleSight = std::function<bool(const OccupiedVehicle&, const math::Vec3& centre)>;

// The nearest occupied vehicle within [min_range, max_range] of `origin`
// (3D, to the box centre) that holds neither the bot nor, for a bot of team
// 1 or 2, only its teammates, and that `visible` passes (always, when
// empty); the earlier vehicle on equal distances.
std::optional<PickedVehicle> pick_vehicle_target(std::uint64_t slot, std::uint32_t team, const math::Vec3& origin,
                                                 std::span<const OccupiedVehicle> vehicles, float min_range,
                                                 float max_range, const VehicleSight& visible);

// Whether a trace's hit point counts as a hit on the vehicle: within 24
// units of its footprint and strictly inside its height padded by 24.
bool hit_counts_on_vehicle(const math::Vec3& hit, const OccupiedVehicle& vehicle);

}  // namespace brov::bots::cod1
