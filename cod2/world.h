#pragma once
// The CoD2 world record: a validated `D3dbspMap` turned into the common map
// record (`world::BspFileV59`) that the collision world, the map world, the
// level's entity text and the bots read, and the level world assembled from
// that record and the map's clip map.
//
// The map's triangle partitions become collision patches (one per
// partition, with corners shared within a partition and points where the
// stored corner is missing computed from the triangle's three planes); the
// leafs and inline models get ranges of one collision reference list. Every
// index followed here was checked by `validate_d3dbsp`; one out of range is
// an internal error.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cod2/d3dbsp/reader.h"
#include "math/vec3.h"
#include "world/bsp.h"
#include "world/collision/world.h"
#include "world/mapworld.h"

namespace brov::cod2 {

// The points a level takes from its entity text; filled by the level load.
struct Cod2MapInfo {
    std::vector<math::Vec3> spawn_origins;
    math::Vec3 test_start_origin{};
    float test_start_yaw = 0.0f;
    math::Vec3 intermission_origin{};
    math::Vec3 intermission_angles{};
};

// The level world of a CoD2 level. The four lists start empty for the
// level's later readers; `map_identity` is filled by the level load when it
// finds the map in the mounted archives.
struct Cod2LevelWorld {
    std::unique_ptr<world::CollisionWorld> collision;
    world::MapWorld map;
    std::vector<math::Vec3> spawn_origins;
    math::Vec3 test_start_origin{};
    float test_start_yaw = 0.0f;
    std::array<std::vector<std::uint64_t>, 2> lists8;
    std::array<std::vector<std::uint32_t>, 2> lists4;
    std::optional<std::string> map_identity;

    // The bounds of inline model `model` ("*n"), none past the models.
    std::optional<std::pair<math::Vec3, math::Vec3>> inline_model_bounds(std::size_t model) const;
};

// The deepest level of a collision aabb tree the world build walks into.
inline constexpr std::uint32_t COD2_AABB_WALK_DEPTH = 255;

// Appends to `partitions` each partition under collision aabb `aabb` not
// already listed, walking children in order; an index past the aabbs, a
// depth above 255 or a negative first child stops that branch.
void walk_tree_leaves_cod2(std::span<const D3dbspCollisionAabb> aabbs, std::size_t aabb,
                           std::vector<std::uint32_t>& partitions, std::uint32_t depth);

// The CoD2 world record of a map `validate_d3dbsp` accepted.
world::BspFileV59 cod2_build_world(const D3dbspMap& map);

// Builds the collision set with the clip map attached (mode flag 1) and the
// map world from `world`, and copies the map info's points. The map world's
// refusal of a map with too many areas is the one error.
Result<Cod2LevelWorld> cod2_build_level_world(const std::shared_ptr<const world::BspFileV59>& world,
                                              std::shared_ptr<const world::ClipWorld> clip_map,
                                              const Cod2MapInfo& info);

}  // namespace brov::cod2
