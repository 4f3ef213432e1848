/*
 * Matches each frame's vehicles against the ones stored in the tracker and merges their node sets
 * into the two shared lists. track_vehicle_nodes drops stale vehicles first, then updates near and
 * rest nodes per vehicle, and rebuilds both lists at the end if some step set its changed flag.
 * tracked_vehicle_points reads the same stored vehicles, so it reflects the latest call.
 */
#include "bots/vehicle_nodes.h"

#include <algorithm>
#include <cmath>

#include "nav/tactics.h"

namespace brov::bots {
namespace {

constexpr float NEAR_RADIUS = 360.0f;
constexpr float REST_RADIUS = 192.0f;
constexpr float REST_DRIFT = 48.0f;

// Works axis by axis, for origins and angles alike. The negated <= makes a NaN difference count as
// movement.
bool within_one_unit(const math::Vec3& a, const math::Vec3& b) {
    for (int i = 0; i < 3; ++i) {
        if (!(std::fabs(a[i] - b[i]) <= 1.0f)) return false;
    }
    return true;
}

// Per axis, not by distance: a move of 40 on both x and y is about 57 units long and still no
// drift.
bool drifted(const math::Vec3& a, const math::Vec3& b) {
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(a[i] - b[i]) > REST_DRIFT) return true;
    }
    return false;
}

// unique drops only adjacent repeats, so the sort must come first. The result is a new vector, so
// a reader holding the previous pointer keeps its list unchanged.
SharedNodes sorted_union(std::vector<std::uint32_t> nodes) {
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return std::make_shared<const std::vector<std::uint32_t>>(std::move(nodes));
}

}  // namespace

void track_vehicle_nodes(VehicleNodeTracker& tracker, const nav::NavGraph& graph, std::uint64_t nav_generation,
                         const world::CollisionWorld& world, std::span<const TrackedVehicleInput> inputs) {
    bool changed = false;
    if (tracker.nav_generation != nav_generation) {
        tracker.vehicles.clear();
        tracker.rest_nodes = std::make_shared<const std::vector<std::uint32_t>>();
        tracker.near_nodes = std::make_shared<const std::vector<std::uint32_t>>();
        tracker.nav_generation = nav_generation;
    }
    for (auto it = tracker.vehicles.begin(); it != tracker.vehicles.end();) {
        const bool present = std::any_of(inputs.begin(), inputs.end(),
                                         [&](const TrackedVehicleInput& input) { return input.key == it->first; });
        if (present) {
            ++it;
            continue;
        }
        if (!it->second.rest_nodes.empty() || it->second.near_nodes) changed = true;
        it = tracker.vehicles.erase(it);
    }
    for (const TrackedVehicleInput& input : inputs) {
        auto [slot, fresh] = tracker.vehicles.try_emplace(input.key);
        TrackedVehicle& vehicle = slot->second;
        // Seeding the last pose with the current one makes the stillness test below pass at once,
        // so the first frame already counts as 1.
        if (fresh) {
            vehicle.last_origin = input.origin;
            vehicle.last_angles = input.angles;
            vehicle.rest_pose = input.origin;
        }
        if (!input.blocking) {
            if (vehicle.near_nodes) changed = true;
            // An optional that holds an empty vector means the search ran and found nothing, and
            // it isn't repeated. The reset lets a new search run when the vehicle blocks again.
            vehicle.near_nodes.reset();
        } else if (!vehicle.near_nodes && input.alive) {
            std::vector<NearNode> near;
            for (const std::uint32_t node : nav::nodes_within_radius(graph, input.origin, NEAR_RADIUS, NEAR_RADIUS)) {
                const math::Vec3& p = graph.positions.at(node);
                const float dx = p[0] - input.origin[0];
                const float dy = p[1] - input.origin[1];
                const float distance = std::sqrt(dx * dx + dy * dy);
                if (distance < NEAR_RADIUS) near.push_back(NearNode{node, distance});
            }
            vehicle.near_nodes = std::move(near);
            vehicle.near_pose = input.origin;
            changed = true;
        }
        if (within_one_unit(input.origin, vehicle.last_origin) && within_one_unit(input.angles, vehicle.last_angles)) {
            if (vehicle.stable_count != UINT32_MAX) ++vehicle.stable_count;
            // Equality runs the search once per still period; stopping the count at its maximum
            // keeps it from wrapping round to 20 again.
            if (vehicle.stable_count == VEHICLE_REST_FRAMES) {
                std::vector<std::uint32_t> rest = nav::blocked_nodes_near(graph, world, input.origin, REST_RADIUS);
                if (rest != vehicle.rest_nodes) changed = true;
                vehicle.rest_nodes = std::move(rest);
                vehicle.rest_pose = input.origin;
            }
        } else {
            // The last pose is moved on only here, so slow creep adds up: at 0.3 units a frame the
            // fourth frame is 1.2 away and counts as movement.
            vehicle.last_origin = input.origin;
            vehicle.last_angles = input.angles;
            vehicle.stable_count = 0;
            // Measured from where the rest nodes were taken, so a roll of 40 and then 10 more
            // along x makes 50 and loses them.
            if (!vehicle.rest_nodes.empty() && drifted(input.origin, vehicle.rest_pose)) {
                vehicle.rest_nodes.clear();
                changed = true;
            }
        }
    }
    if (!changed) return;
    std::vector<std::uint32_t> rest;
    std::vector<std::uint32_t> near;
    for (const auto& [key, vehicle] : tracker.vehicles) {
        rest.insert(rest.end(), vehicle.rest_nodes.begin(), vehicle.rest_nodes.end());
        if (vehicle.near_nodes) {
            for (const NearNode& n : *vehicle.near_nodes) near.push_back(n.node);
        }
    }
    tracker.rest_nodes = sorted_union(std::move(rest));
    tracker.near_nodes = sorted_union(std::move(near));
}

std::vector<math::Vec3> tracked_vehicle_points(const VehicleNodeTracker& tracker) {
    std::vector<math::Vec3> points;
    for (const auto& [key, vehicle] : tracker.vehicles) {
        if (vehicle.near_nodes) points.push_back(vehicle.near_pose);
    }
    return points;
}

}  // namespace brov::bots
