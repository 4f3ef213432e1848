#pragma once
// What a game host knows of its level's navigation, gathered once at level
// load and shared read-only with the navigation job: the live collision
// world, the map record and the level's navigation lists. The lists live
// here and nowhere else, so the job input, the job's world copy and the
// build all read one record.

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "math/vec3.h"
#include "world/collision/world.h"
#include "world/mapworld.h"

namespace brov::nav {

// A plane of a no-go volume: the normal, then the distance (16 bytes).
using NavPlane = std::array<float, 4>;
// Points inside every plane of the volume are closed to nodes.
using NoGoVolume = std::vector<NavPlane>;

struct NavBox {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    bool operator==(const NavBox&) const = default;
};

struct LevelNavSource {
    std::shared_ptr<const world::CollisionWorld> collision;
    std::shared_ptr<const world::MapWorld> map_world;
    // Where the build grows the lattice from.
    std::vector<math::Vec3> seed_points;
    std::vector<NoGoVolume> no_go_volumes;
    // Entities whose solid flag is cleared in the job's world copy.
    std::vector<std::uint64_t> non_solid_entities;
    // Points that only widen the graph bounds.
    std::vector<math::Vec3> bound_points;
    std::vector<NavBox> fill_regions;
    // What the host knows the map file by (0: nothing), for the cache key
    // and the walk memo's key.
    std::uint64_t map_identity = 0;
};

}  // namespace brov::nav
