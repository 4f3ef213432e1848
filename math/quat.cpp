#include "math/quat.h"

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

}  // namespace brov::math
