#pragma once
// The few conversions and constants the CoD-family moves share (both halves
// of the CoD1 move, the CoD2 move and the lean): rounding to single and
// widening to double where the client does, and the f32 radians-to-degrees
// factor of its angle code.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "net/codec.h"

namespace brov::game::movement::detail {

inline constexpr float RAD_TO_DEG = 57.29578f;
// Angle units per degree (the f32 nearest 65536 / 360, widened) and degrees
// per unit.
inline constexpr double UNITS_PER_DEGREE = 182.04444885253906;
inline constexpr float DEGREES_PER_UNIT = 0.0054931640625f;

inline float f32(double v) { return static_cast<float>(v); }
inline double f64(float v) { return static_cast<double>(v); }
// Half away from zero, in single precision.
inline float round_away(float v) { return std::round(v); }

// Degrees to angle units: multiplied in double, clamped to the i32 range,
// truncated, NaN 0.
inline std::int32_t degrees_to_units(double degrees) {
    const std::int64_t v = net::trunc_to_i64(degrees * UNITS_PER_DEGREE);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Into [0, 360): small magnitudes by whole turns, larger ones through fmodf
// first; an infinite or NaN angle becomes 0.
inline float normalise_360(float a) {
    if (!std::isfinite(a)) return 0.0f;
    if (std::fabs(a) > 131072.0f) a = std::fmod(a, 360.0f);
    while (a < 0.0f) a += 360.0f;
    while (a >= 360.0f) a -= 360.0f;
    return a;
}

}  // namespace brov::game::movement::detail
