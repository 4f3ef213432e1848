#pragma once
// An axial box that grows to hold what is added to it; it starts empty
// (mins above maxs), so the first point sets it.

#include <algorithm>

#include "world/collision/trace.h"

namespace brov::world {

struct GrowBox {
    static constexpr float EMPTY_MIN = 3.4028235e38f;
    static constexpr float EMPTY_MAX = -3.4028235e38f;

    math::Vec3 mins{EMPTY_MIN, EMPTY_MIN, EMPTY_MIN};
    math::Vec3 maxs{EMPTY_MAX, EMPTY_MAX, EMPTY_MAX};

    void grow(const math::Vec3& lo, const math::Vec3& hi) {
        for (int i = 0; i < 3; ++i) {
            mins[i] = std::min(mins[i], lo[i]);
            maxs[i] = std::max(maxs[i], hi[i]);
        }
    }
    void add(const math::Vec3& p) { grow(p, p); }
    bool empty() const {
        for (int i = 0; i < 3; ++i) {
            if (mins[i] > maxs[i]) return true;
        }
        return false;
    }
};

}  // namespace brov::world
