#include "math/yaw.h"

#include "math/math.h"

namespace brov::math {
namespace {

// The signed angle of a non-zero (x, y) in degrees, rounded once to single.
float yaw_degrees(float x, float y) {
    const double a = math::atan2(static_cast<double>(y), static_cast<double>(x)) * 180.0 / 3.141592653589793;
    return static_cast<float>(a);
}

}  // namespace

float vector_to_yaw_cod2(float x, float y) {
    if (x == 0.0f && y == 0.0f) return 0.0f;
    const float a = yaw_degrees(x, y);
    return a < 0.0f ? a + 360.0f : a;
}

float vector_to_yaw_cod4(float x, float y) {
    if (x == 0.0f && y == 0.0f) return 0.0f;
    const float a = yaw_degrees(x, y);
    return a < 0.0f ? a + 360.0f : 0.0f + a;
}

}  // namespace brov::math
