#pragma once
// The exact segment test against a model's collision parts: the parts of a
// placed static model, a script model or a vehicle, each already brought
// into the parts' own frame by the caller. Only a segment crossing a
// triangle from its front to its back hits it.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "math/vec3.h"
#include "world/collision/clip_world.h"

namespace brov::world {

// Twelve floats: plane normal and distance, then the rows (3 floats and an
// offset each) giving s = row_s · p − offset_s and t = row_t · p − offset_t;
// the triangle is s ≥ 0, t ≥ 0, s + t ≤ 1.
using ShapeHitTriangle = std::array<float, 12>;

struct CollisionPart {
    std::vector<ShapeHitTriangle> triangles;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::int32_t bone = 0;
    std::uint32_t contents = 0;
    std::uint32_t surface_flags = 0;
};

// Whether start..end meets the box mins..maxs for a parameter in [0, limit]
// (the slab test in single precision; on an axis the segment does not move
// along, the start must lie in the box, faces included; NaN parameters
// leave the interval unchanged).
bool segment_meets_box_cod4(const math::Vec3& mins, const math::Vec3& maxs, const math::Vec3& start,
                            const math::Vec3& end, float limit);

// Tests the parts in order against start..end, taking `best.fraction` as
// the limit. A triangle nearer than the running best replaces its fraction,
// normal, surface flags and contents and clears the hit kind, allsolid and
// startsolid; walkable is left as it was. Whether any triangle was hit.
bool test_entity_shape_hit_cod4(std::span<const CollisionPart> parts, const math::Vec3& start,
                                const math::Vec3& end, std::uint32_t mask, ClipTraceResult& best);

}  // namespace brov::world
