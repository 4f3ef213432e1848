#pragma once
// The few conversions and constants both halves of the CoD1 move share:
// rounding to single and widening to double where the client does, and the
// f32 radians-to-degrees factor of its angle code.

#include <cmath>

namespace brov::game::movement::detail {

inline constexpr float RAD_TO_DEG = 57.29578f;

inline float f32(double v) { return static_cast<float>(v); }
inline double f64(float v) { return static_cast<double>(v); }
// Half away from zero, in single precision.
inline float round_away(float v) { return std::round(v); }

}  // namespace brov::game::movement::detail
