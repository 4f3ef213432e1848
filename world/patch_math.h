#pragma once
// Arithmetic steps shared by the patch collision builder and its traces
// (internal to world/patch*.cpp, and the collision builder's patch boxes).
// Every step rounds where it says, so the two agree bit for bit.

#include <cmath>

#include "world/patch.h"

namespace brov::world::patch_math {

// Rounds to single precision in the narrow mode only; the value is then used
// as that float.
inline double narrow_in(PatchArithmetic mode, double x) {
    return mode == PatchArithmetic::Narrow ? static_cast<double>(static_cast<float>(x)) : x;
}

// Minimum and maximum where a NaN operand loses to the other one.
inline float min_ignoring_nan(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}

inline float max_ignoring_nan(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}

inline double min_ignoring_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}

inline double max_ignoring_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}

}  // namespace brov::world::patch_math
