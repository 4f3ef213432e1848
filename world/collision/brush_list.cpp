/*
 * Tests a point segment against a box or a list of brushes by clipping one running trace result
 * against sets of planes. The result starts with its fraction at the caller's limit, each clip may
 * lower it, and a final comparison with the same limit decides whether anything was hit. The two
 * list walks share this path and differ in the planes they hand to the clip.
 */
#include "world/collision/brush_list.h"

#include <array>
#include <vector>

#include "world/collision/clip.h"
#include "world/collision/trace.h"

namespace brov::world {

namespace {

// Seeding the fraction with the limit makes an untouched result read as a miss: with limit 0.5,
// `hit_of` tests 0.5 < 0.5 and returns nothing.
TraceResult limited_result(const math::Vec3& end, float limit) {
    TraceResult r = fresh_trace_result(end);
    r.fraction = limit;
    return r;
}

std::optional<BrushListHit> hit_of(const TraceResult& r, float limit) {
    if (!(r.fraction < limit)) return std::nullopt;
    return BrushListHit{r.fraction, r.normal, r.surface_flags};
}

}  // namespace

bool clip_box_to_brush(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                       const math::Vec3& maxs, float limit) {
    std::array<CollisionPlane, 6> planes{};
    for (int axis = 0; axis < 3; ++axis) {
        math::Vec3 n{};
        // The low face points outward along the negative axis, so its distance is negated: mins of
        // -8 gives normal -1 and distance 8.
        n[axis] = -1.0f;
        planes[static_cast<std::size_t>(2 * axis)] = {n, -mins[axis]};
        n[axis] = 1.0f;
        planes[static_cast<std::size_t>(2 * axis + 1)] = {n, maxs[axis]};
    }
    TraceResult r = limited_result(end, limit);
    clip_trace_to_planes(r, start, end, planes, {}, math::Vec3{}, TraceHit::Brush, 0);
    // The `startsolid` test keeps a box that holds the start even if the fraction was not lowered.
    return !(r.fraction < limit || r.startsolid != 0);
}

std::optional<BrushListHit> clip_brush_list(const math::Vec3& start, const math::Vec3& end,
                                            std::span<const CollisionBrush> brushes, std::uint32_t mask,
                                            float limit) {
    TraceResult r = limited_result(end, limit);
    for (std::size_t i = 0; i < brushes.size(); ++i) {
        const CollisionBrush& brush = brushes[i];
        if ((brush.contents & mask) == 0) continue;
        clip_trace_to_planes(r, start, end, brush.planes, brush.side_surface_flags, math::Vec3{}, TraceHit::Brush,
                             static_cast<std::uint32_t>(i));
        // Later brushes cannot improve on a segment that lies wholly inside this one.
        if (r.allsolid != 0) break;
    }
    return hit_of(r, limit);
}

std::optional<BrushListHit> clip_brush_list_b(const math::Vec3& start, const math::Vec3& end,
                                              std::span<const CollisionBrush> brushes,
                                              std::span<const CollisionPlane> planes, std::uint32_t mask,
                                              float limit) {
    TraceResult r = limited_result(end, limit);
    std::vector<CollisionPlane> sides;
    for (std::size_t i = 0; i < brushes.size(); ++i) {
        const CollisionBrush& brush = brushes[i];
        if ((brush.contents & mask) == 0) continue;
        // The brush's own planes go first so that `side_surface_flags` lines up with them by
        // position.
        sides.assign(brush.planes.begin(), brush.planes.end());
        sides.insert(sides.end(), planes.begin(), planes.end());
        clip_trace_to_planes(r, start, end, sides, brush.side_surface_flags, math::Vec3{}, TraceHit::Brush,
                             static_cast<std::uint32_t>(i));
        if (r.allsolid != 0) break;
    }
    return hit_of(r, limit);
}

}  // namespace brov::world
