#pragma once
// Hand-built collision parts for the entity, vehicle and missile trace tests.

#include <cstdint>

#include "cod4/assets/model.h"
#include "world/collision/shape_hit.h"

namespace brov::game::cod4 {

// A square plate facing −x at local x = `x`, covering y and z within
// `half` of 0: two triangles in the part test's twelve-float form.
inline world::CollisionPart plate_part(float x, std::int32_t bone, float half = 16.0f, std::uint32_t contents = 0x2000) {
    const float inv = 1.0f / (2 * half);
    world::CollisionPart part;
    part.triangles.push_back({-1, 0, 0, -x, 0, inv, 0, -half * inv, 0, 0, inv, -half * inv});
    part.triangles.push_back({-1, 0, 0, -x, 0, -inv, 0, -half * inv, 0, 0, -inv, -half * inv});
    part.mins = {x - 1, -half, -half};
    part.maxs = {x + 1, half, half};
    part.bone = bone;
    part.contents = contents;
    part.surface_flags = 0x1500000;
    return part;
}

// The same plate as a model's collision surface, as a zone holds it.
inline brov::cod4::assets::model::XModelCollSurface plate_coll_surface(float x, std::int32_t bone, float half = 16.0f,
                                                                       std::uint32_t contents = 0x2000) {
    const world::CollisionPart part = plate_part(x, bone, half, contents);
    brov::cod4::assets::model::XModelCollSurface s;
    s.triangles = part.triangles;
    s.mins = part.mins;
    s.maxs = part.maxs;
    s.value = static_cast<std::uint32_t>(bone);
    s.contents = part.contents;
    s.surface_flags = part.surface_flags;
    return s;
}

}  // namespace brov::game::cod4
