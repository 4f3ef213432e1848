#pragma once
// The slab test of a segment against an axis-aligned box: pure geometry,
// shared by the game's traces and the navigation's spot tests. Defined here
// so that the loops over many boxes (a view against every player) inline it.

#include <cmath>
#include <optional>

#include "math/vec3.h"

namespace brov::world {

// Below this a segment's direction counts as parallel to the slab.
inline constexpr float RAY_BOX_PARALLEL = 1e-6f;

// Whether the segment enters the box (absolute corners), and its entry
// fraction. A start inside enters at 0.
inline std::optional<float> intersect_ray_box(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                              const math::Vec3& maxs) {
    const math::Vec3 d = math::sub(end, start);
    const math::Vec3 inv{1.0f / d[0], 1.0f / d[1], 1.0f / d[2]};
    float t0 = 0.0f;
    float t1 = 1.0f;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(d[i]) < RAY_BOX_PARALLEL) {
            if (start[i] < mins[i] || start[i] > maxs[i]) return std::nullopt;
            continue;
        }
        const float ta = (mins[i] - start[i]) * inv[i];
        const float tb = (maxs[i] - start[i]) * inv[i];
        const float near = ta < tb ? ta : tb;
        const float far = ta < tb ? tb : ta;
        if (near > t0) t0 = near;
        if (far < t1) t1 = far;
        if (t1 < t0) return std::nullopt;
    }
    return t0;
}

}  // namespace brov::world
