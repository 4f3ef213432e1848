/*
 * Sweeps a ray or an upright capsule against a patch, a set of facets that each combine one
 * surface plane with border planes from a shared list. trace_patch picks the method from the
 * capsule's kind. Rays first get a table of plane crossings, which facet_ray_test compares for
 * each facet, while capsules clip the movement against each facet's planes as against a convex
 * solid. Both pass the nearest fraction so far from facet to facet, so a later facet replaces the
 * result only by beating it.
 */
#include "world/patch_trace.h"

#include <algorithm>
#include <cmath>

#include "base/internal_error.h"
#include "math/vec3.h"
#include "world/patch_math.h"

namespace brov::world {
namespace {

using namespace patch_math;
using math::dot_xy_then_z_in_double;

// Stored when the ray does not cross a plane ahead of its start. Being so large, it lets a border
// the ray starts inside pass, and makes one it starts outside fail.
constexpr float NO_CROSSING = 99999.0f;
// Distance kept between a reported stop and the plane. With d1 = 10 and d2 = -10 the crossing is
// at 0.5, but the stop is 9.875 / 20 = 0.49375.
constexpr double PUSH_OFF = 0.125;

double plane_distance(const math::Vec3& p, const PatchPlane& plane, PatchArithmetic mode) {
    return narrow_in(mode, dot_xy_then_z_in_double(p, plane.normal) - plane.distance);
}

const PatchPlane& plane_at(const PatchShape& shape, std::int32_t index) {
    return at(shape.planes, static_cast<std::size_t>(index));
}

// A facet plane as the capsule tests see it: the border plane negated when
// the facet lies on its front side, so the facet is always behind it.
PatchPlane outward_plane(const PatchShape& shape, std::int32_t index, bool inward) {
    PatchPlane plane = plane_at(shape, index);
    if (inward) {
        for (auto& c : plane.normal) c = -c;
        plane.distance = -plane.distance;
    }
    return plane;
}

// Distance of the capsule's end sphere nearest the plane, past the radius.
double capsule_plane_distance(const math::Vec3& p, const PatchPlane& plane, const PatchCapsule& capsule) {
    // The end is chosen against the normal's vertical direction. Over a floor with normal (0,0,1)
    // and distance 0, a centre at z = 36 with half height 20 and radius 10 uses z = 16 and gives
    // 6.
    const float offset =
        static_cast<double>(capsule.half_height) * plane.normal[2] > 0.0 ? -capsule.half_height : capsule.half_height;
    const float z = p[2] + offset;
    const float limit = plane.distance + capsule.radius;
    return ((static_cast<double>(p[0]) * plane.normal[0] + static_cast<double>(p[1]) * plane.normal[1]) +
            static_cast<double>(z) * plane.normal[2]) -
           limit;
}

// True only if the whole movement stays outside the box on some axis. A facet without a valid box
// is never culled and goes to the full plane tests.
bool box_culls(const FacetBox& box, const math::Vec3& start, const math::Vec3& end, const PatchCapsule& capsule) {
    if (!box.valid) return false;
    // The extra unit keeps near misses for the exact test. With radius 15, a path from x = 0 to 80
    // is culled by a box starting at 100, since 80 + 16 is less than 100.
    const float side = capsule.radius + 1.0f;
    const float vertical = (std::fabs(capsule.half_height) + capsule.radius) + 1.0f;
    for (int c = 0; c < 3; ++c) {
        const float widen = c == 2 ? vertical : side;
        if (box.mins[c] > max_ignoring_nan(start[c], end[c]) + widen) return true;
        if (min_ignoring_nan(start[c], end[c]) - widen > box.maxs[c]) return true;
    }
    return false;
}

PatchTraceHit trace_patch_ray(const PatchShape& shape, const math::Vec3& start, const math::Vec3& end, float fraction,
                              PatchArithmetic mode, PatchTraceHit result) {
    const RayPlaneTable table = ray_plane_table(shape.planes, start, end, mode);
    float current = fraction;
    for (const PatchFacet& facet : shape.facets) {
        const FacetRayHit test = facet_ray_test(facet, table);
        // The true crossing is compared with a fraction that was already pushed off. A second
        // facet crossed at the same 0.5 therefore loses to an earlier one stored as 0.49375.
        if (!test.hit || !(test.intersection <= current)) continue;
        const PatchPlane& surface = plane_at(shape, facet.surface);
        const double d1 = plane_distance(start, surface, mode);
        const double d2 = plane_distance(end, surface, mode);
        const float raw = static_cast<float>((d1 - PUSH_OFF) / (d1 - d2));
        // A start closer than the push-off gives a negative value. The reported fraction stops at
        // 0, while raw_fraction keeps the sign.
        const float clamped = raw > 0.0f ? raw : 0.0f;
        result.hit = 1;
        result.fraction = clamped;
        result.normal = surface.normal;
        result.raw_fraction = raw;
        current = clamped;
    }
    return result;
}

PatchTraceHit trace_patch_capsule(const PatchShape& shape, const math::Vec3& start, const math::Vec3& end,
                                  const PatchCapsule& capsule, float fraction, PatchArithmetic mode,
                                  PatchTraceHit result) {
    float current = fraction;
    // Facets and boxes pair up by index, so the smaller count keeps both lookups in range.
    const std::size_t count = std::min(shape.facets.size(), shape.facet_boxes.size());
    for (std::size_t f = 0; f < count; ++f) {
        if (box_culls(shape.facet_boxes[f], start, end, capsule)) continue;
        const PatchFacet& facet = shape.facets[f];

        // Below any clamped entry, so a plane entered at exactly 0 still registers. If it stays
        // -1, the capsule entered through no plane and the facet gives no hit.
        double entry = -1.0;
        double entry_raw = 0.0;
        double exit = current;
        // -2 no entering plane, -1 the surface, else the border position.
        std::ptrdiff_t entering = -2;
        math::Vec3 entering_normal{};
        bool in_front = false;
        const std::ptrdiff_t border_count = static_cast<std::ptrdiff_t>(facet.borders.size());
        // The surface is tested first, and one plane that keeps the capsule in front is enough to
        // rule out the facet.
        for (std::ptrdiff_t b = -1; b < border_count && !in_front; ++b) {
            const PatchPlane plane =
                b < 0 ? plane_at(shape, facet.surface)
                      : outward_plane(shape, facet.borders[static_cast<std::size_t>(b)].plane,
                                      facet.borders[static_cast<std::size_t>(b)].inward);
            const double d1 = narrow_in(mode, capsule_plane_distance(start, plane, capsule));
            const double d2 = narrow_in(mode, capsule_plane_distance(end, plane, capsule));
            if (d1 > 0.0 && (d2 >= PUSH_OFF || d2 >= d1)) {
                in_front = true;
            } else if (d1 <= 0.0 && d2 <= 0.0) {
                // This plane does not limit the movement.
            } else if (d1 > d2) {
                const double e = narrow_in(mode, (d1 - PUSH_OFF) / (d1 - d2));
                const double clamped = max_ignoring_nan(e, 0.0);
                // The latest entry counts, because the capsule is inside the solid only once it is
                // behind all the planes. On a tie the earlier plane keeps the normal.
                if (clamped > entry) {
                    entry = clamped;
                    entry_raw = e;
                    entering = b;
                    entering_normal = plane.normal;
                }
            } else {
                // Leaving is counted slightly early: d1 = -5 and d2 = 5 give -4.875 / -10 = 0.4875
                // rather than 0.5. The earliest exit wins.
                const double l = min_ignoring_nan(narrow_in(mode, (d1 + PUSH_OFF) / (d1 - d2)), 1.0);
                exit = min_ignoring_nan(exit, l);
            }
        }
        if (in_front) continue;
        // Entering through the back plane means the capsule comes from behind.
        if (border_count > 0 && entering == border_count - 1) continue;
        if (entry >= 0.0 && entry < exit && entry < current) {
            result.hit = 1;
            result.fraction = static_cast<float>(entry);
            result.normal = entering_normal;
            result.raw_fraction = static_cast<float>(entry_raw);
            current = result.fraction;
        }
    }
    return result;
}

}  // namespace

// Each plane is computed once and shared by the facets that refer to it, so entries must keep the
// order of planes.
RayPlaneTable ray_plane_table(const std::vector<PatchPlane>& planes, const math::Vec3& start, const math::Vec3& end,
                              PatchArithmetic mode) {
    RayPlaneTable table;
    table.entries.resize(planes.size());
    for (std::size_t k = 0; k < planes.size(); ++k) {
        const double d1 = plane_distance(start, planes[k], mode);
        const double d2 = plane_distance(end, planes[k], mode);
        RayPlaneTable::Entry& entry = table.entries[k];
        entry.front = d1 > 0.0;
        entry.fraction = NO_CROSSING;
        // Equal distances mean a parallel ray and would divide by zero. Fractions above 1 are
        // kept, so callers must limit the range themselves.
        if (!(d1 == d2)) {
            const float t = static_cast<float>(d1 / (d1 - d2));
            if (t > 0.0f) entry.fraction = t;
        }
    }
    return table;
}

FacetRayHit facet_ray_test(const PatchFacet& facet, const RayPlaneTable& table) {
    const RayPlaneTable::Entry& surface = at(table.entries, static_cast<std::size_t>(facet.surface));
    const float f = surface.fraction;
    if (f < 0.0f || !surface.front) return {};
    for (const FacetBorder& border : facet.borders) {
        const RayPlaneTable::Entry& entry = at(table.entries, static_cast<std::size_t>(border.plane));
        // True when the ray starts on the facet's side of the border, so it must reach the surface
        // before crossing out. Otherwise it must cross in first: a surface at 0.5 passes with a
        // border at 0.3 and fails with one at 0.7.
        if (entry.front == border.inward) {
            if (f > entry.fraction) return {};
        } else {
            if (f < entry.fraction) return {};
        }
    }
    return FacetRayHit{true, f};
}

// Returns the first facet in list order that is hit, which need not be the nearest along the ray.
PatchRayHit trace_ray_first_facet(const PatchShape& shape, const math::Vec3& start, const math::Vec3& end,
                                  PatchArithmetic mode) {
    const RayPlaneTable table = ray_plane_table(shape.planes, start, end, mode);
    for (const PatchFacet& facet : shape.facets) {
        if (!facet_ray_test(facet, table).hit) continue;
        const PatchPlane& surface = plane_at(shape, facet.surface);
        const double d1 = plane_distance(start, surface, mode);
        const double d2 = plane_distance(end, surface, mode);
        const double e = (d1 - PUSH_OFF) / (d1 - d2);
        // The bound e < 1 amounts to the end lying less than PUSH_OFF in front of the surface, so
        // a ray stopping just short still hits.
        if (d1 - d2 > 0.0 && e < 1.0) return PatchRayHit{true, std::max(static_cast<float>(e), 0.0f)};
    }
    return {};
}

// If nothing is hit within fraction, previous comes back unchanged, which lets a caller chain
// several patches.
PatchTraceHit trace_patch(const PatchShape& shape, const math::Vec3& start, const math::Vec3& end,
                          const PatchCapsule& capsule, float fraction, PatchArithmetic mode,
                          PatchTraceHit previous) {
    if (capsule.kind != 1) return trace_patch_ray(shape, start, end, fraction, mode, previous);
    return trace_patch_capsule(shape, start, end, capsule, fraction, mode, previous);
}

bool capsule_in_patch(const PatchShape& shape, const math::Vec3& point, const PatchCapsule& capsule,
                      PatchArithmetic /*mode: the test is never narrowed*/) {
    if (capsule.kind != 1 || shape.facets.empty()) return false;
    for (const PatchFacet& facet : shape.facets) {
        // Touching counts as inside, since a distance of exactly 0 passes. The capsule need only
        // reach behind each plane of one facet, not fit wholly within it.
        bool inside = capsule_plane_distance(point, plane_at(shape, facet.surface), capsule) <= 0.0;
        for (std::size_t b = 0; b < facet.borders.size() && inside; ++b) {
            const PatchPlane plane = outward_plane(shape, facet.borders[b].plane, facet.borders[b].inward);
            inside = capsule_plane_distance(point, plane, capsule) <= 0.0;
        }
        if (inside) return true;
    }
    return false;
}

}  // namespace brov::world
