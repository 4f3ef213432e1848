#pragma once
// The yaw of a 2D direction in degrees, as the games' movement computes it:
// atan2 in double, rounded once to single, moved into [0, 360).

namespace brov::math {

// The yaw of (x, y) in degrees, 0 to 360; 0 for (±0, ±0). CoD2 keeps the sign
// of a negative zero angle, CoD4 makes it positive.
float vector_to_yaw_cod2(float x, float y);
float vector_to_yaw_cod4(float x, float y);

}  // namespace brov::math
