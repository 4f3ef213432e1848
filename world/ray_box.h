#pragma once
// The slab test of a segment against an axis-aligned box: pure geometry,
// shared by the game's traces and the navigation's spot tests. Defined here
// so that the loops over many boxes (a view against every player) inline it.

#include <array>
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

    // `enter(mins, maxs)` when it is below `limit`, else none, for the box
    // `mins` to `maxs` about `origin`, whose corners are summed axis by axis
    // as the slabs need them. The entry only grows from slab to slab and the
    // exit only shrinks, so starting the exit at `limit` (when below 1) gives
    // a box up at the first slab that puts its entry past the limit, with
    // the same sums, products and comparisons as `enter` on the summed
    // corners.
    std::optional<float> enter_about_before(const math::Vec3& origin, const math::Vec3& mins,
                                            const math::Vec3& maxs, float limit) const {
        float t0 = 0.0f;
        float t1 = limit < 1.0f ? limit : 1.0f;
        for (int i = 0; i < 3; ++i) {
            const float lo = origin[i] + mins[i];
            const float hi = origin[i] + maxs[i];
            if (parallel_[i]) {
                if (start_[i] < lo || start_[i] > hi) return std::nullopt;
                continue;
            }
            const float ta = (lo - start_[i]) * inv_[i];
            const float tb = (hi - start_[i]) * inv_[i];
            const float near = ta < tb ? ta : tb;
            const float far = ta < tb ? tb : ta;
            if (near > t0) t0 = near;
            if (far < t1) t1 = far;
            if (t1 < t0) return std::nullopt;
        }
        if (!(t0 < limit)) return std::nullopt;
        return t0;
    }

    // `enter(mins, maxs)` when it is below `limit`, else none, given up as
    // early as `enter_about_before`.
    std::optional<float> enter_before(const math::Vec3& mins, const math::Vec3& maxs, float limit) const {
        float t0 = 0.0f;
        float t1 = limit < 1.0f ? limit : 1.0f;
        for (int i = 0; i < 3; ++i) {
            if (parallel_[i]) {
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
        if (!(t0 < limit)) return std::nullopt;
        return t0;
    }

private:
    math::Vec3 start_;
    math::Vec3 d_;
    math::Vec3 inv_;
    // Per axis, whether the direction counts as parallel to the slab.
    std::array<bool, 3> parallel_{std::fabs(d_[0]) < RAY_BOX_PARALLEL, std::fabs(d_[1]) < RAY_BOX_PARALLEL,
                                  std::fabs(d_[2]) < RAY_BOX_PARALLEL};
};

// Whether the segment enters the box (absolute corners), and its entry
// fraction. A start inside enters at 0.
inline std::optional<float> intersect_ray_box(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                              const math::Vec3& maxs) {
    return RaySlabs(start, end).enter(mins, maxs);
}

}  // namespace brov::world
