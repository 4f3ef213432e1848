#pragma once
// The slab test of a segment against an axis-aligned box: pure geometry,
// shared by the game's traces and the navigation's spot tests.

#include <optional>

#include "math/vec3.h"

namespace brov::world {

// Whether the segment enters the box (absolute corners), and its entry
// fraction. A start inside enters at 0.
std::optional<float> intersect_ray_box(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                       const math::Vec3& maxs);

}  // namespace brov::world
