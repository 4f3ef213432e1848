#pragma once
// The graph nodes near the level's vehicles, for the bots' routes: a
// vehicle that blocks gets the nodes around it (its near nodes, taken once),
// and one that has stood still for 20 frames gets the nodes its body blocks
// (its rest nodes), lost again when it rolls more than 48 units away. Two
// published lists hold the union of each kind, sorted without repeats, and
// are replaced only when something changed. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "math/vec3.h"
#include "nav/graph.h"
#include "world/collision/world.h"

namespace brov::bots {

// A vehicle's entity (number, generation).
using VehicleKey = std::pair<std::uint32_t, std::uint32_t>;

// One vehicle of the frame: its entity, pose, whether it blocks and whether
// its entity is alive and in use.
struct TrackedVehicleInput {
    VehicleKey key;
    math::Vec3 origin{};
    math::Vec3 angles{};
    bool blocking = false;
    bool alive = false;
};

struct NearNode {
    std::uint32_t node = 0;
    float distance = 0.0f;
    bool operator==(const NearNode&) const = default;
};

struct TrackedVehicle {
    std::vector<std::uint32_t> rest_nodes;
    std::optional<std::vector<NearNode>> near_nodes;
    math::Vec3 near_pose{};
    math::Vec3 last_origin{};
    math::Vec3 last_angles{};
    std::uint32_t stable_count = 0;
    math::Vec3 rest_pose{};
};

using SharedNodes = std::shared_ptr<const std::vector<std::uint32_t>>;

struct VehicleNodeTracker {
    std::uint64_t nav_generation = 0;
    // Ordered by entity, so the survey's points come by entity number.
    std::map<VehicleKey, TrackedVehicle> vehicles;
    SharedNodes rest_nodes = std::make_shared<const std::vector<std::uint32_t>>();
    SharedNodes near_nodes = std::make_shared<const std::vector<std::uint32_t>>();
};

// Frames a vehicle must stand still before its rest nodes are taken.
inline constexpr std::uint32_t VEHICLE_REST_FRAMES = 20;

// One frame of tracking. A new navigation generation forgets every vehicle
// first; vehicles missing from `inputs` are forgotten.
void track_vehicle_nodes(VehicleNodeTracker& tracker, const nav::NavGraph& graph, std::uint64_t nav_generation,
                         const world::CollisionWorld& world, std::span<const TrackedVehicleInput> inputs);

// For every tracked vehicle with near nodes, the pose they were taken at,
// by ascending entity number.
std::vector<math::Vec3> tracked_vehicle_points(const VehicleNodeTracker& tracker);

}  // namespace brov::bots
