/*
 * Finds the nearest front-to-back crossing of a segment with the triangles of a list of parts.
 * Each part is filtered by contents, then by its bounding box, before its triangles are tested.
 * The running best fraction links these steps: it limits the box test and shrinks with each hit,
 * so later parts have less of the segment left to meet.
 */
#include "world/collision/shape_hit.h"

#include <cmath>

namespace brov::world {

namespace {

double plane_dot(const ShapeHitTriangle& tri, std::size_t row, const double (&p)[3]) {
    return (double{tri[row]} * p[0] + double{tri[row + 1]} * p[1]) + double{tri[row + 2]} * p[2];
}

}  // namespace

bool segment_meets_box_cod4(const math::Vec3& mins, const math::Vec3& maxs, const math::Vec3& start,
                            const math::Vec3& end, float limit) {
    float tmin = 0;
    float tmax = limit;
    for (std::size_t i = 0; i < 3; ++i) {
        const float d = end[i] - start[i];
        // Handled apart because dividing by zero would give infinities or NaN.
        if (d == 0) {
            if (start[i] < mins[i] || start[i] > maxs[i]) return false;
            continue;
        }
        const float t1 = (mins[i] - start[i]) / d;
        const float t2 = (maxs[i] - start[i]) / d;
        const float lo = t1 > t2 ? t2 : t1;
        const float hi = t1 > t2 ? t1 : t2;
        tmin = (tmin > lo || std::isnan(lo)) ? tmin : lo;
        tmax = (tmax < hi || std::isnan(hi)) ? tmax : hi;
        if (tmin > tmax) return false;
    }
    return true;
}

bool test_entity_shape_hit_cod4(std::span<const CollisionPart> parts, const math::Vec3& start,
                                const math::Vec3& end, std::uint32_t mask, ClipTraceResult& best) {
    bool hit = false;
    const double s0[3] = {start[0], start[1], start[2]};
    const double e0[3] = {end[0], end[1], end[2]};
    for (const CollisionPart& part : parts) {
        if ((part.contents & mask) == 0) continue;
        if (!segment_meets_box_cod4(part.mins, part.maxs, start, end, best.fraction)) continue;
        for (const ShapeHitTriangle& tri : part.triangles) {
            const double ds = plane_dot(tri, 0, s0) - double{tri[3]};
            const double de = plane_dot(tri, 0, e0) - double{tri[3]};
            // Both signs are strict, so a start on the plane is no hit, and the divisor ds - de
            // below is positive.
            if (!(ds > 0 && de < 0)) continue;
            // Stops an eighth of a unit before the plane: from 10 above to 10 below gives 9.875 /
            // 20 = 0.49375. A start nearer than the margin goes negative and is clamped to 0.
            double f = (ds - 0.125) / (ds - de);
            if (f < 0) f = 0;
            // Compared as it would be stored, so that a second triangle at
            // the same fraction never replaces the first.
            const auto fraction = static_cast<float>(f);
            if (!(fraction < best.fraction)) continue;
            // The edges are tested at the true crossing, not at the point pulled back by the
            // margin.
            const double along = ds / (ds - de);
            const double p[3] = {s0[0] + along * (e0[0] - s0[0]), s0[1] + along * (e0[1] - s0[1]),
                                 s0[2] + along * (e0[2] - s0[2])};
            const double s = plane_dot(tri, 4, p) - double{tri[7]};
            const double t = plane_dot(tri, 8, p) - double{tri[11]};
            if (!(s <= 1.001 && s + t <= 1.001 && s >= -0.001 && t >= -0.001)) continue;
            best.fraction = fraction;
            best.normal = {tri[0], tri[1], tri[2]};
            best.surface_flags = part.surface_flags;
            best.contents = part.contents;
            best.hit_kind = 0;
            best.allsolid = 0;
            best.startsolid = 0;
            hit = true;
        }
    }
    return hit;
}

}  // namespace brov::world
