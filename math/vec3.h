#pragma once
// The 3-vector of the games' arithmetic, and the few operations on it whose
// order of rounding the client's prediction fixes.
//
// Each function rounds exactly where its comment says and nowhere else; none
// is reassociated or fused (the build forbids contraction). Two orders of the
// same sum are two functions with two names, so a call site states which one
// the client uses; swapping one for the other changes results in the last bit.

#include <array>

namespace brov::math {

// x, y, z in single precision: positions, directions, box corners, script
// vectors.
using Vec3 = std::array<float, 3>;

// A 3-vector in double precision, for builders that keep their intermediates
// wide before one final rounding.
using Vec3d = std::array<double, 3>;

// The same vector in double precision (exact).
inline Vec3d widen(const Vec3& v) { return {v[0], v[1], v[2]}; }

// a − b per component, each difference rounded to single precision.
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// a − b per component in double precision.
inline Vec3d sub(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// (a.x·b.x + a.y·b.y) + a.z·b.z in single precision: the three products round
// to float, then the x and y products are summed and rounded, then the z
// product is added and the sum rounded.
inline float dot_xy_then_z(const Vec3& a, const Vec3& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

// (a.x·b.x + a.y·b.y) + a.z·b.z in double precision, float operands widened
// first (exactly), so each product of two floats is exact and only the two
// sums round. The one narrowing, if any, is the caller's.
inline double dot_xy_then_z_in_double(const Vec3& a, const Vec3& b) {
    return (static_cast<double>(a[0]) * b[0] + static_cast<double>(a[1]) * b[1]) + static_cast<double>(a[2]) * b[2];
}
inline double dot_xy_then_z_in_double(const Vec3& a, const Vec3d& b) {
    return (static_cast<double>(a[0]) * b[0] + static_cast<double>(a[1]) * b[1]) + static_cast<double>(a[2]) * b[2];
}
inline double dot_xy_then_z_in_double(const Vec3d& a, const Vec3d& b) {
    return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2];
}

// (a.y·b.z − a.z·b.y, a.z·b.x − a.x·b.z, a.x·b.y − a.y·b.x): each product
// rounds, then the difference, in single precision. The order of each
// difference fixes the sign of a zero component.
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The same products and differences in double precision.
inline Vec3d cross(const Vec3d& a, const Vec3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace brov::math
