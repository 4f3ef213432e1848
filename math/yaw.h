#pragma once
// The yaw of a 2D direction in degrees, as the games' movement computes it:
// atan2 in double, rounded once to single, moved into [0, 360).

#include <optional>

namespace brov::math {

// The yaw of (x, y) in degrees, 0 to 360; 0 for (±0, ±0). CoD2 keeps the sign
// of a negative zero angle, CoD4 makes it positive.
float vector_to_yaw_cod2(float x, float y);
float vector_to_yaw_cod4(float x, float y);

namespace detail {

// An interval of doubles that holds the correctly rounded angle of (x, y)
// in radians, and the short evaluation it is centred on.
struct AngleBracket {
    double approx = 0.0;
    double lo = 0.0;
    double hi = 0.0;
};

// The bracket of the angle of (x, y) from a double evaluation with a proven
// error bound, for finite non-zero x and y; none otherwise (a zero, an
// infinity or a NaN operand). lo and hi carry the angle's sign.
std::optional<AngleBracket> yaw_angle_bracket(float x, float y);

// The signed yaw in degrees rounded once to single, from `math::atan2`
// alone: the plain evaluation the bracket only ever shortcuts.
float yaw_degrees_plain(float x, float y);

}  // namespace detail

}  // namespace brov::math
