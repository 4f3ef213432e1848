/*
 * Scales a vector to unit length, testing for zero after the narrowing, so a squared length that
 * underflows single skips the division.
 */
#include "math/unit_vec.h"

#include <cmath>

namespace brov::math {

UnitAndLength unit_vec3_and_len(const Vec3& v, bool keep_zero) {
    const float sum = static_cast<float>(dot_xy_then_z_in_double(v, v));
    if (sum == 0.0f) return {keep_zero ? v : Vec3{}, 0.0f};
    const float length = std::sqrt(sum);
    const float inv = 1.0f / length;
    return {{v[0] * inv, v[1] * inv, v[2] * inv}, length};
}

}  // namespace brov::math
