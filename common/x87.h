#pragma once
// A software model of the x87 extended float: a 64-bit significand rounded to
// nearest even after every operation, so that the results the retail clients
// computed on their FPU come out bit for bit the same on every CPU.
//
// The model has no infinities, NaNs, subnormals or exponent limits: the
// exponent just grows or shrinks. Each operation stands for one x87
// instruction and rounds exactly once. Every function is pure and may run on
// any thread.

#include <array>
#include <cstdint>
#include <optional>

namespace brov {

// (-1)^sign * mantissa * 2^exponent. Bit 63 of the mantissa is set in every
// nonzero value; a zero mantissa is a zero whose exponent carries no meaning.
struct Ext80 {
    std::uint64_t mantissa = 0;
    std::int32_t exponent = 0;
    std::uint8_t sign = 0;

    friend bool operator==(const Ext80&, const Ext80&) = default;
};

inline bool x87_is_zero(const Ext80& a) { return a.mantissa == 0; }
// The value with its sign flipped (fchs); zeros flip too.
inline Ext80 x87_neg(const Ext80& a) { return Ext80{a.mantissa, a.exponent, static_cast<std::uint8_t>(a.sign ^ 1U)}; }
// The magnitude (fabs).
inline Ext80 x87_abs(const Ext80& a) { return Ext80{a.mantissa, a.exponent, 0}; }

// Exact widenings. The biased exponent 0x7FF is not special: an infinity
// converts as 2^1024 (2^128 for a single) and a NaN as a finite value of that
// size carrying its fraction bits.
Ext80 x87_from_f32(float x);
Ext80 x87_from_f64(double x);

// Narrowings, rounded to nearest even. `x87_to_f32` keeps single subnormals
// and gives an infinity for a rounded magnitude of 2^128 or more.
// `x87_to_f64` has no special treatment of the double's subnormal range: the
// 53-bit rounded significand is scaled by the exponent as one double would.
float x87_to_f32(const Ext80& a);
double x87_to_f64(const Ext80& a);

// a + b. Both zero: -0 only for (-0) + (-0). Exact cancellation gives +0
// with exponent 0.
Ext80 x87_add_core(const Ext80& a, const Ext80& b);
Ext80 x87_add(const Ext80& a, const Ext80& b);
Ext80 x87_sub(const Ext80& a, const Ext80& b);
Ext80 x87_mul(const Ext80& a, const Ext80& b);
// a / b. A zero dividend gives a zero whatever b is; a zero divisor of a
// nonzero dividend is an internal error.
Ext80 x87_div(const Ext80& a, const Ext80& b);
// -1, 0 or +1: the sign of a - b (so +0 and -0 compare equal).
int x87_cmp(const Ext80& a, const Ext80& b);
// The root of the magnitude (the sign of a nonzero operand is ignored); a
// zero is returned unchanged, so the root of -0 is -0.
Ext80 x87_sqrt(const Ext80& a);
// The largest integral value not above a.
Ext80 x87_floor(const Ext80& a);

// fsin / fcos: the argument is reduced with the x87's own 66-bit pi and the
// reduced value's sine taken in correctly rounded double precision. An
// operand of 2^63 or more in magnitude is returned unchanged, as the FPU
// leaves an out-of-range operand.
enum class X87Trig : std::uint8_t { Sine = 0, Cosine = 1 };
Ext80 x87_sin_cos(const Ext80& x, X87Trig which);
Ext80 x87_sin(const Ext80& x);
Ext80 x87_cos(const Ext80& x);

// ---------------------------------------------------------------------------
// Exact single-precision conversions and angle math. A double-precision fast
// path answers when its single result provably equals the x87 one; the Ext80
// path answers otherwise. Each Ext80 step stands for one x87 instruction and
// each narrowing for one store to a 32-bit float.

// The double nearest pi/180, and the double nearest pi.
inline constexpr double X87_RAD = 0x1.1df46a2529d39p-6;
inline constexpr double X87_PI_D = 0x1.921fb54442d18p+1;
// The single nearest 1/360 (not exact, which the callers' results show).
inline constexpr float X87_INV_360 = 0x1.6c16c2p-9f;

// Three rows of three singles: forward, right (left for the entity axis), up.
using Vec3f = std::array<float, 3>;
using Axis = std::array<Vec3f, 3>;

// fl32(fl80(fl80(p * q) + fl80(r * s))): the single the x87 stores for
// p*q + r*s. `a` is the same sum computed in doubles and `b` a bound on the
// magnitudes involved (|a| + |the larger product|); from them the fast path
// decides whether the double's rounding is certain.
float round_f32_exact(double a, double b, double p, double q, double r, double s);
// The fast path alone: the single, or none when the exact path must decide.
std::optional<float> round_f32_fast(double a, double b);

// fl32(fl80(x * X87_RAD)). Zeros keep their sign; an infinite or NaN x gives
// an infinity of x's sign.
float deg_to_rad_x87(float degrees);
// Its two paths, for the tests and the sweep: the fast one declines (none)
// near a single-precision midpoint, the exact one always answers.
std::optional<float> deg_to_rad_x87_fast(float degrees);
float deg_to_rad_x87_exact(float degrees);

// Angles (pitch, yaw, roll) in radians to (forward, right, up), with the
// correctly rounded double sine and cosine narrowed to single.
Axis radians_to_axis(float pitch, float yaw, float roll);
// The same from degrees, through `deg_to_rad_x87`.
Axis angles_to_axis(float pitch, float yaw, float roll);
// (forward, left, up): the right row replaced by 0 - right in single
// precision, so a zero component is +0.
Axis angles_to_entity_axis(float pitch, float yaw, float roll);
// As `angles_to_axis`, with the sines and cosines from the single-precision
// sincosf algorithm.
Axis angles_deg_to_axis(float pitch, float yaw, float roll);

// The square root of a script value to single: mode 0 in extended precision
// (a zero keeps its sign, a negative value gives the root of its magnitude),
// mode 2 in single precision, any other mode in double precision (negative
// values give a NaN in both).
float x87_sqrt_to_f32(std::uint8_t mode, const Ext80& x);
// fl32(x * 180 / X87_PI_D) in extended precision.
float x87_rad_to_deg_f32(float radians);
// Radians times scale over pi, in extended precision, then brought into
// [0, 360) by adding 360 to a negative value in extended precision (a -0
// becomes +0).
float x87_rad_to_deg_wrapped_ext(const Ext80& pi, double radians, float scale);
// As above with the double scale and X87_PI_D, the wrap added in single
// precision (a -0 stays -0).
float x87_rad_to_deg_wrapped(double radians, double scale);
// x brought into [0, 360) in extended precision through the single 1/360;
// 0 and -0 give +0.
Ext80 x87_angle_normalize_360(float degrees);

}  // namespace brov
