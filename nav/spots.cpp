/*
 * Picks the first offset around a base point that has a clear line to an eye point. Each candidate
 * has to pass a test against the boxes, then a point trace through the world; a failure in either
 * moves on to the next offset.
 */
#include "nav/spots.h"

#include "world/collision/query.h"
#include "world/ray_box.h"

namespace brov::nav {

namespace {
// How far around a box a sight line counts as blocked.
constexpr float SPOTS_BOX_MARGIN = 8.0f;

math::Vec3 spots_shift(const math::Vec3& a, const math::Vec3& b, float sign) {
    return {a[0] + sign * b[0], a[1] + sign * b[1], a[2] + sign * b[2]};
}

// Growing a box by the margin turns the distance test into a plain ray test: a face 7.5 units from
// the line ends up 0.5 past it.
bool spots_line_meets_a_box(const math::Vec3& from, const math::Vec3& to, std::span<const WalkBox> boxes) {
    const math::Vec3 margin{SPOTS_BOX_MARGIN, SPOTS_BOX_MARGIN, SPOTS_BOX_MARGIN};
    for (const WalkBox& box : boxes)
        if (world::intersect_ray_box(from, to, spots_shift(box.mins, margin, -1.0f),
                                      spots_shift(box.maxs, margin, 1.0f)))
            return true;
    return false;
}
}  // namespace

std::optional<math::Vec3> first_visible_offset(std::span<const math::Vec3>& offsets, const math::Vec3& base,
                                               const math::Vec3& eye, std::span<const WalkBox> boxes,
                                               const world::CollisionWorld& world) {
    while (!offsets.empty()) {
        const math::Vec3 offset = offsets.front();
        // Dropped before it is tested, so after a success another call goes on with the next
        // offset.
        offsets = offsets.subspan(1);
        const math::Vec3 candidate = spots_shift(base, offset, 1.0f);
        if (spots_line_meets_a_box(candidate, eye, boxes)) continue;
        if (world::trace_point_world(world, candidate, eye).fraction >= 1.0f) return offset;
    }
    return std::nullopt;
}

}  // namespace brov::nav
