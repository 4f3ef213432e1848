#pragma once
// The one record of a bone's pose that the CoD2 and CoD4 skeleton arithmetic
// hands around: a rotation, a translation and a fourth value whose meaning
// belongs to the holder. While animations accumulate into it the fourth
// value is the weight sum; in a CoD2 world pose it is the quaternion scale
// (2 over the rotation's squared length); a local pose given to an
// evaluation may hold anything there. All zero marks a bone that was not
// evaluated. A plain value, copied freely.

#include <array>

namespace brov::world {

struct DObjPose {
    std::array<float, 4> q{};  // x, y, z, w
    std::array<float, 3> t{};
    float weight = 0.0f;
};

}  // namespace brov::world
