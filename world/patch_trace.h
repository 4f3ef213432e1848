#pragma once
// Traces against one patch shape (common/patch.h): a ray or a vertical
// capsule moving from start to end, and a capsule at rest. The arithmetic
// mode is the collision world's variant (0 or 1), also when the shape is the
// variant-0 fallback of a variant-1 world. A hit stops the mover 0.125 units
// in front of the surface it meets.
//
// The functions only read the shape and keep their scratch per call, so any
// number of threads may trace the same shape at once. Facet plane indices
// must be valid for the shape's planes (the builder guarantees it); an
// invalid one is an internal error.

#include <cstdint>
#include <vector>

#include "world/patch.h"

namespace brov::world {

// The moving shape. kind 1 is a vertical capsule whose end spheres have
// centres `half_height` above and below the traced point; any other kind is a
// ray.
struct PatchCapsule {
    std::uint32_t kind = 0;
    float radius = 0.0f;
    float half_height = 0.0f;
};

// Per plane of a shape, in plane order: whether the ray starts in front of it
// and where it crosses it (99999 when it does not cross ahead of the start).
struct RayPlaneTable {
    struct Entry {
        bool front = false;
        float fraction = 0.0f;
    };
    std::vector<Entry> entries;
};

struct PatchTraceHit {
    std::uint32_t hit = 0;
    // The hit fraction, at least 0.
    float fraction = 0.0f;
    // The plane that stopped the movement, as the facet sees it.
    math::Vec3 normal{};
    // The fraction before it was clamped at 0.
    float raw_fraction = 0.0f;
};

struct FacetRayHit {
    bool hit = false;
    float intersection = 0.0f;
};

struct PatchRayHit {
    bool hit = false;
    float fraction = 0.0f;
};

RayPlaneTable ray_plane_table(const std::vector<PatchPlane>& planes, const math::Vec3& start, const math::Vec3& end,
                              PatchArithmetic mode);

// Whether the ray enters the facet, and the fraction where it crosses the
// facet's surface plane.
FacetRayHit facet_ray_test(const PatchFacet& facet, const RayPlaneTable& table);

// The first facet in facet order that the ray enters (not necessarily the
// nearest), with its fraction. The caller keeps it only when it lowers the
// trace's fraction.
PatchRayHit trace_ray_first_facet(const PatchShape& shape, const math::Vec3& start, const math::Vec3& end,
                                  PatchArithmetic mode);

// Traces the shape from start to end up to `fraction` (the trace's current
// fraction). A ray takes the nearest facet it enters; a capsule sweeps every
// facet its box does not cull. Returns `previous` unchanged when nothing is
// hit below the current fraction, else the nearest hit with `hit` 1.
PatchTraceHit trace_patch(const PatchShape& shape, const math::Vec3& start, const math::Vec3& end,
                          const PatchCapsule& capsule, float fraction, PatchArithmetic mode,
                          PatchTraceHit previous);

// Whether the capsule centred at `point` overlaps a facet. Always false for a
// ray kind and for a shape without facets.
bool capsule_in_patch(const PatchShape& shape, const math::Vec3& point, const PatchCapsule& capsule,
                      PatchArithmetic mode);

}  // namespace brov::world
