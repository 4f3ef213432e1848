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

// A segment made ready for slab tests against many boxes: its direction and
// the direction's reciprocals are worked out once, and every box is tested
// with exactly the arithmetic of a single test.
class RaySlabs {
public:
    RaySlabs(const math::Vec3& start, const math::Vec3& end)
        : start_(start), d_(math::sub(end, start)), inv_{1.0f / d_[0], 1.0f / d_[1], 1.0f / d_[2]} {}

    // Whether the segment enters the box (absolute corners), and its entry
    // fraction. A start inside enters at 0.
    std::optional<float> enter(const math::Vec3& mins, const math::Vec3& maxs) const {
        float t0 = 0.0f;
        float t1 = 1.0f;
        for (int i = 0; i < 3; ++i) {
            if (std::fabs(d_[i]) < RAY_BOX_PARALLEL) {
                if (start_[i] < mins[i] || start_[i] > maxs[i]) return std::nullopt;
                continue;
            }
            const float ta = (mins[i] - start_[i]) * inv_[i];
            const float tb = (maxs[i] - start_[i]) * inv_[i];
            const float near = ta < tb ? ta : tb;
            const float far = ta < tb ? tb : ta;
            if (near > t0) t0 = near;
            if (far < t1) t1 = far;
            if (t1 < t0) return std::nullopt;
        }
        return t0;
    }

private:
    math::Vec3 start_;
    math::Vec3 d_;
    math::Vec3 inv_;
};

// Whether the segment enters the box (absolute corners), and its entry
// fraction. A start inside enters at 0.
inline std::optional<float> intersect_ray_box(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                              const math::Vec3& maxs) {
    return RaySlabs(start, end).enter(mins, maxs);
}

}  // namespace brov::world
