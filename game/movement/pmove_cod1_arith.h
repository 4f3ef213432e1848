#pragma once
// The few conversions and constants both halves of the CoD1 move share:
// rounding to single and widening to double where the client does, and the
// f32 radians-to-degrees factor of its angle code.

#include <cmath>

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

}  // namespace brov::game::movement::detail
