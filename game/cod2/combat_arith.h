#pragma once
// Small conversions the CoD2 combat code shares: truncation to 32 bits with
// saturation, and the double sine of a single argument rounded to single.

#include <cmath>
#include <cstdint>
#include <limits>

#include "math/math.h"

namespace brov::game::cod2 {

// Truncated toward zero, saturated to the signed 32-bit range; NaN gives 0.
inline std::int32_t saturate_i32(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

// The 32-bit sum saturated at the limits.
inline std::int32_t saturating_add_i32(std::int32_t a, std::int32_t b) {
    const std::int64_t s = std::int64_t{a} + b;
    if (s > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (s < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(s);
}

inline float sin_f(float x) { return static_cast<float>(brov::math::sin(static_cast<double>(x))); }

}  // namespace brov::game::cod2
