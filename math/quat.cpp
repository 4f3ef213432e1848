#include "math/quat.h"

#include <cmath>

#include "base/internal_error.h"
#include "math/math.h"

namespace brov::math {

Vec3 rotate_by_quat(const Quat& q, const Vec3& v) {
    const float s = q[3] * q[3] - ((q[1] * q[1] + q[0] * q[0]) + q[2] * q[2]);
    const float dot = (v[1] * q[1] + v[0] * q[0]) + v[2] * q[2];
    const float d = dot + dot;
    const Vec3 c{q[1] * v[2] - v[1] * q[2], q[2] * v[0] - v[2] * q[0], q[0] * v[1] - v[0] * q[1]};
    const float k = q[3] + q[3];
    Vec3 out{};
    for (int i = 0; i < 3; ++i) out[i] = (d * q[i] + s * v[i]) + k * c[i];
    return out;
}

Quat quat_mul(const Quat& q, const Quat& l) {
    const float qx = q[0], qy = q[1], qz = q[2], qw = q[3];
    const float lx = l[0], ly = l[1], lz = l[2], lw = l[3];
    return {(qy * lz - qz * ly) + (qx * lw + qw * lx), (qz * lx + qy * lw) + (qw * ly - qx * lz),
            (qz * lw - qy * lx) + (qx * ly + qw * lz), (qw * lw - qx * lx) - (qy * ly + qz * lz)};
}

Quat euler_to_quat(int order, float a, float b, float c) {
    if (order != 0) internal_error("only Euler axis order 0 is built");
    float sa = 0.0f, ca = 0.0f, sb = 0.0f, cb = 0.0f, sc = 0.0f, cc = 0.0f;
    sincosf(a * 0.5f, sa, ca);
    sincosf(b * 0.5f, sb, cb);
    sincosf(c * 0.5f, sc, cc);
    return {cb * ca * sc - sb * cc * sa, cb * sc * sa + sb * cc * ca, cb * cc * sa - sb * ca * sc,
            cb * cc * ca + sb * sc * sa};
}

Quat angles_to_vectors_deg(const Vec3& degrees) {
    constexpr float RAD = 0.017453292f;
    return euler_to_quat(0, degrees[1] * RAD, degrees[0] * RAD, degrees[2] * RAD);
}

Vec3 quat_to_angles(const Quat& q) {
    constexpr float DEGREES = 57.29578f;
    constexpr float GIMBAL = 1.9073486e-6f;
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float r00 = 1.0f - 2.0f * (y * y + z * z);
    const float r01 = 2.0f * (x * y - z * w);
    const float r10 = 2.0f * (x * y + z * w);
    const float r11 = 1.0f - 2.0f * (x * x + z * z);
    const float r20 = 2.0f * (x * z - y * w);
    const float r21 = 2.0f * (y * z + x * w);
    const float r22 = 1.0f - 2.0f * (x * x + y * y);
    const float c = std::sqrt(r22 * r22 + r21 * r21);
    float yaw = 0.0f, roll = 0.0f;
    const float pitch = atan2f(-r20, c);
    if (c > GIMBAL) {
        yaw = atan2f(r10, r00);
        roll = atan2f(r21, r22);
    } else {
        yaw = atan2f(-r01, r11);
    }
    return {pitch * DEGREES, yaw * DEGREES, roll * DEGREES};
}

}  // namespace brov::math
