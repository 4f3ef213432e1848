#pragma once
// A unit vector together with the length it was scaled by, rounded the way
// the CoD2 movement's normalisation rounds: the squared length is one double
// sum of exact single products narrowed once, the root, its reciprocal and
// the three scalings are single.

#include "math/vec3.h"

namespace brov::math {

struct UnitAndLength {
    Vec3 unit{};
    float length = 0.0f;
};

// (x² + y²) + z² in double from the exact products, rounded once to single;
// a zero sum gives the zero vector and length 0 (`keep_zero` false) or the
// input unchanged with length 0 (`keep_zero` true). Otherwise each component
// times the single 1 / sqrt, and the length is the single sqrt. Non-finite
// inputs give non-finite results; nothing is refused.
UnitAndLength unit_vec3_and_len(const Vec3& v, bool keep_zero = false);

}  // namespace brov::math
