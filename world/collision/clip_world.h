#pragma once
// The interface through which a collision world reaches the clip map of a
// CoD2 or CoD4 level. The world holds it as a shared pointer; traces and
// point contents call it from any thread, so implementations are read-only
// after they are attached.

#include <cstdint>
#include <vector>

#include "world/collision/trace.h"
#include "world/collision/world.h"

namespace brov::world {

// The clip map's answer to one trace. A hit is a fraction below 1.0 or a
// set startsolid; `contents` names the hit material's contents. `hit_kind`
// is 1 once the hit is a face that carries a material, which `material`
// then names; `walkable` is the walkable bit of a CoD4 triangle contact.
struct ClipTraceResult {
    std::uint16_t hit_kind = 0;
    std::uint16_t material = 0;
    float fraction = 1.0f;
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
    std::uint32_t contents = 0;
    bool allsolid = false;
    bool startsolid = false;
    bool walkable = false;
};

struct ClipBounds {
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

class ClipWorld {
public:
    virtual ~ClipWorld() = default;
    // Called with the caller's mins and maxs as they are, also when both are
    // zero and when start equals end. Does not fail.
    virtual ClipTraceResult clipmap_trace_box(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                              const math::Vec3& maxs, std::uint32_t mask) const = 0;
    // The OR of the contents of the clip map's brushes holding the point.
    virtual std::uint32_t clipmap_point_contents(const math::Vec3& point) const = 0;
    // The mask of line traces that give none.
    virtual std::uint32_t clip_world_default_mask() const = 0;
    // A fresh list of the boxes of the clip map's flagged brushes.
    virtual std::vector<ClipBounds> flagged_brush_bounds() const = 0;
};

// The attached clip map's flagged brush boxes; empty without one.
std::vector<ClipBounds> gather_flagged_brush_bounds(const CollisionWorld& world);

}  // namespace brov::world
