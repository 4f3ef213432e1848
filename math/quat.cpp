#include "math/quat.h"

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

}  // namespace brov::math
