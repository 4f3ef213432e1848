#pragma once
// Point segments against a brush model's own brushes, as the script host's
// entity shapes test them: the cull of a segment against an axis-aligned
// box, and the clip against a brush list, with or without the model's plane
// list. Both sit on `clip_trace_to_planes`, so a hit stops the usual clip
// epsilon before the surface. Pure functions.

#include <cstdint>
#include <optional>
#include <span>

#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::world {

// True (culled) when the segment cannot meet the box (absolute corners)
// before `limit`; a start inside the box is never culled.
bool clip_box_to_brush(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                       const math::Vec3& maxs, float limit);

// The nearest hit below `limit` of the segment (in the brush model's frame):
// its fraction, the plane normal in that frame and the surface flags of the
// side it entered through.
struct BrushListHit {
    float fraction = 1.0f;
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
    friend bool operator==(const BrushListHit&, const BrushListHit&) = default;
};

// Brushes whose contents do not meet `mask` are passed over. A segment that
// starts and stays inside a brush is hit at 0.
std::optional<BrushListHit> clip_brush_list(const math::Vec3& start, const math::Vec3& end,
                                            std::span<const CollisionBrush> brushes, std::uint32_t mask,
                                            float limit);

// As `clip_brush_list`, each brush further bounded by the model's plane list
// (its sides, then the model's planes, which report no surface flags).
std::optional<BrushListHit> clip_brush_list_b(const math::Vec3& start, const math::Vec3& end,
                                              std::span<const CollisionBrush> brushes,
                                              std::span<const CollisionPlane> planes, std::uint32_t mask,
                                              float limit);

}  // namespace brov::world
