#pragma once
// The short extended-precision routines of the CoD4 frame, movement, turret
// think and vehicle code: each is a fixed sequence of x87 operations (one
// `Ext80` operation per instruction) and rounds back to single or double
// only where its comment says, so the results match the retail client bit
// for bit. Every function is pure.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "math/vec3.h"
#include "math/x87.h"

namespace brov::math {

// x wrapped to about [-180, 180) through the single 1/360:
// f64((q - floor(q + 0.5)) * 360) with q = x * (1/360)f, all extended.
double angle_normalize_180_x87(double x);

// The wrapped difference a - b, as above but kept extended.
Ext80 vector_op_x87_b(const Ext80& a, const Ext80& b);

// m when x - m is above 0 (read as a double), -m when x + m is not at least
// 0, else x.
Ext80 clamp_symmetric_x87(const Ext80& x, const Ext80& m);

// One frame of a turret's aim state (goal, angle, second angle, lag): the
// base (angle + lag) and the second angle move toward the goal and toward 0
// by at most 0.05f * 200 degrees, the angle follows the base by at most 10.
void vector_op_x87_a(std::array<float, 4>& aim);

// The sine and cosine (single-precision sincosf) of x degrees turned to
// radians in extended precision and stored as a single, both widened.
std::pair<Ext80, Ext80> missile_helper_a_cod4(float degrees);
// f32(a + (b - a) * t).
float missile_helper_b_cod4(float t, float a, float b);
// Component i of p times the row-major matrix m plus o:
// f32(((p.x * m[i] + p.y * m[i+3]) + p.z * m[i+6]) + o[i]). An index above 2
// is an internal error.
float missile_helper_c_cod4(const Vec3& p, const std::array<float, 9>& m, const Vec3& o, std::size_t i);
// f32(a[k] * s + b[k]); f32(p[k] + q[k] * s). An index above 2 is an
// internal error.
float missile_param_component_cod4(const Vec3& a, const Vec3& b, float s, std::size_t k);
float missile_param_component_b_cod4(const Vec3& p, const Vec3& q, const Ext80& s, std::size_t k);

// f32((a0 * v.x + a1 * v.y) + a2 * v.z).
float dot_x87(const std::array<Ext80, 3>& a, const Vec3& v);

// For each of `names` in order, the value of the first (name, value) entry
// whose name equals it ignoring ASCII case; "" for a name no entry has.
std::vector<std::string> find_vehicle_info_field(std::span<const std::pair<std::string, std::string>> entries,
                                                 std::span<const std::string_view> names);

}  // namespace brov::math
