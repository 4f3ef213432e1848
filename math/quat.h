#pragma once
// Quaternion rotations of the models' bones, in the single-precision order of
// operations the clients use: every product rounds to float before it is
// summed, and each sum is grouped as written. Reordering a sum changes the
// last bit of a bone position and so the hit boxes the server traces.

#include <array>

#include "math/vec3.h"

namespace brov::math {

// x, y, z, w in single precision.
using Quat = std::array<float, 4>;

inline constexpr Quat IDENTITY_QUAT{0.0f, 0.0f, 0.0f, 1.0f};

// v rotated by q, taken as a unit quaternion: with s = w² − ((y² + x²) + z²),
// d = dot + dot for dot = (v.y·q.y + v.x·q.x) + v.z·q.z, c = q × v and k = w + w,
// component i is (d·q_i + s·v_i) + k·c_i. A q that is not of unit length
// scales the result; nothing fails.
Vec3 rotate_by_quat(const Quat& q, const Vec3& v);

// The Hamilton product q ⊗ l: the rotation l followed by q.
Quat quat_mul(const Quat& q, const Quat& l);

// (−x, −y, −z, w): the inverse rotation of a unit quaternion.
inline Quat quat_conjugate(const Quat& q) { return {-q[0], -q[1], -q[2], q[3]}; }

// The rotation of three angles in radians in one of the 24 Euler axis
// orders. Order 0, the only one built, turns about z by a, then about y by b,
// then about x by c, from the single-precision sines and cosines of the half
// angles (`brov::math::sinf`/`cosf`) and single products. Any other order is
// an internal error.
Quat euler_to_quat(int order, float a, float b, float c);

// `euler_to_quat` order 0 of (yaw, pitch, roll) for angles given as
// (pitch, yaw, roll) in degrees, each multiplied by 0.017453292 in single.
Quat angles_to_vectors_deg(const Vec3& degrees);

// The angles (pitch, yaw, roll) in degrees of a unit quaternion, such that
// its rotation is Rz(yaw)·Ry(pitch)·Rx(roll). Everything is single
// precision: the matrix of the quaternion, our `atan2f`, and × 57.29578. At
// a pitch of ±90° (the matrix's c = sqrt(R22² + R21²) at most 1.9073486e-6)
// yaw and roll turn about one axis, so roll is given as 0 and the yaw
// carries the whole turn. A quaternion that is not of unit length gives the
// angles of its unnormalised matrix; nothing fails.
Vec3 quat_to_angles(const Quat& q);

}  // namespace brov::math
