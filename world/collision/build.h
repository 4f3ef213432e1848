#pragma once
// Building the collision world of a level from a map record and a static
// collision set: which brushes, terrain partitions and patches collide and
// who owns them, inline-model geometry moved to its entity's origin, the
// point-contents volumes, the placed static models, the hierarchy and the
// leaf tables.
//
// A record not made by the map file reader passes `check_bsp_record` first
// (records without models are allowed: triangle soups have none); a record or
// set that breaks the builder's guarantees is an internal error, never an
// unchecked read.

#include <array>
#include <cstdint>
#include <vector>

#include "math/quat.h"
#include "world/bsp.h"
#include "world/collision/world.h"

namespace brov::world {

// Brush contents that make a collision brush, and those that make any piece.
inline constexpr std::uint32_t BRUSH_KEEP_CONTENTS = 0x82C166B1u;
inline constexpr std::uint32_t COLLISION_BRUSH_CONTENTS = 0x2C16691u;

// Per map model: the origin of the entity that names it and the trigger mark.
struct ModelInfo {
    math::Vec3 origin{};
    bool is_trigger = false;
};

// The entity pass: the origins and trigger marks of the map's models.
std::vector<ModelInfo> read_model_infos(const BspFileV59& map);

// A brush's planes in side order and its box, moved by `offset`.
struct BrushSidePlanes {
    std::vector<CollisionPlane> planes;
    math::Vec3 mins{};
    math::Vec3 maxs{};
};
BrushSidePlanes brush_side_planes(const BspFileV59& map, std::uint32_t brush, const math::Vec3& offset);


// The inverse of the matrix whose rows are `axis`, row by row, from the
// cofactors and one division of 1 by the determinant, single precision.
std::array<float, 9> inverse_axis_of(const std::array<math::Vec3, 3>& axis);

// The finished world. Does not fail on a record that passed the map checks.
CollisionWorld build_collision_world(const BspFileV59& map, const StaticCollisionSet& statics);

}  // namespace brov::world
