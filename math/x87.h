#pragma once
// A software model of the x87 extended float: a 64-bit significand rounded to
// nearest even after every operation, so that the results the retail clients
// computed on their FPU come out bit for bit the same on every CPU.
//
// The model has no infinities or NaNs and no upper exponent limit: the
// exponent just grows. At the bottom it keeps the format's range as the FPU
// does: a product or quotient below the smallest normal value, 2^-16382, is
// rounded once to the denormal grid of 2^-16445 (a value of 2^-16446 or less
// becomes a zero of its sign), and is held normalised like every other
// value. Sums, roots and conversions of values in the range stay in it. Each
// operation stands for one x87 instruction and rounds exactly once. Every
// function is pure and may run on any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "math/vec3.h"

namespace brov::math {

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
// size carrying its fraction bits (a signalling NaN is not quieted).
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

// fsin / fcos: an argument from 2^-2 up to 2^63 in magnitude is reduced with
// the x87's own 66-bit pi and the reduced value's sine taken in correctly
// rounded double precision; a smaller one goes straight to the double's sine
// or cosine. An operand of 2^63 or more in magnitude is returned unchanged,
// as the FPU leaves an out-of-range operand.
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
using Axis = std::array<Vec3, 3>;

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
// The same axis from the six singles it takes of the angles: the sine and
// cosine of pitch, of yaw and of roll. A caller that keeps those singles
// gets the axis without taking them again.
Axis axis_from_sines(float sp, float cp, float sy, float cy, float sr, float cr);
// The same from degrees, through `deg_to_rad_x87`.
Axis angles_to_axis(float pitch, float yaw, float roll);
// (forward, left, up): the right row replaced by 0 - right in single
// precision, so a zero component is +0.
Axis angles_to_entity_axis(float pitch, float yaw, float roll);
// As `angles_to_axis`, with the sines and cosines from the single-precision
// sincosf algorithm.
Axis angles_deg_to_axis(float pitch, float yaw, float roll);

// The (pitch, yaw, roll) in degrees of an axis (forward, left, up), as the
// CoD 1.5 and UO link math reads it back: pitch and yaw from the forward row
// in double precision, each rounded to single and raised by 360 when below
// zero; roll from the left row turned back by them, with the sines and
// cosines in double rounded to single. A forward row with x and y both zero
// gives pitch 270 (z above zero) or 90 and yaw 0. Every input has a result:
// NaN rows give NaN angles.
Vec3 axis_to_angles(const Axis& axis);
// The same reading with the rounding of the CoD2, CoD4, CoD 1.1 and UO
// vehicle code: pitch and yaw in double (times 180 / pi, raised by 360 when
// negative) rounded once to single, then the roll in single precision from
// the left row only. A forward row with x and y both zero gives (270 or 90,
// 0, 0); the up row is not read.
Vec3 axis_to_angles_with_roll(const Axis& axis);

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

// ---------------------------------------------------------------------------
// Extended-precision kernels of game arithmetic, each step in the precision
// the retail x87 code used.

// fl32(fl80(value * k)): one step of scaling three singles by a factor.
float x87_vector_helper_c(float value, const Ext80& k);

// A tree of weighted three-component values. A leaf holds its value; an
// inner node its children, each with its own weight.
struct BlendChild;
struct BlendNode {
    bool is_leaf = true;
    Vec3 value{};
    std::vector<BlendChild> children;
};
struct BlendChild {
    float weight = 0.0f;
    BlendNode node;
};
// The total weight W and the blended vector V.
struct BlendAccumulator {
    float weight = 0.0f;
    Vec3 value{};
};

// The children whose weight is not 0 (a NaN weight counts as not 0), in order.
std::vector<const BlendChild*> nonzero_weight_children(const std::vector<BlendChild>& children);
// Blends `node` into `acc` with weight w. The top-level call passes w = 1,
// reset = true, normalise = false and a zeroed accumulator; the recursion
// passes normalise = true. A zero total weight leaves the vector unscaled.
void x87_level_math(const BlendNode& node, float w, BlendAccumulator& acc, bool reset, bool normalise);

// What the spread update reads of a weapon definition.
struct WeaponSpreadDef {
    float decay_rate = 0.0f;
    float flag4_factor = 0.0f;  // applied on the ground with movement flag 4
    float flag8_factor = 0.0f;  // applied on the ground with movement flag 8
    // The (low, high) spread pairs: in the air or plain ground, flag 4, flag 8.
    std::array<float, 3> spread_low{};
    std::array<float, 3> spread_high{};
    float turn_factor = 0.0f;
    float move_factor = 0.0f;
};

// What it reads of a usercmd: the pitch and yaw words and the two movement
// bytes that follow them.
struct SpreadUsercmd {
    std::uint16_t pitch = 0;
    std::uint16_t yaw = 0;
    std::array<std::int8_t, 2> movement{};
};

// The player-state words the spread update reads; it writes only
// `spread_scale` and `decay_mode`.
struct SpreadPlayerState {
    float spread_scale = 0.0f;  // kept in [0, 255]
    std::int32_t decay_mode = 0;
    std::int32_t reference = 0;
    std::uint32_t movement_flags = 0;  // bits 4 and 8 matter here
    std::int32_t ground_entity = 1023;  // 1023: none
    std::int32_t ground_word = 0;       // 1 also means on the ground
    float fraction = 0.0f;              // 1.0 turns the turn and move terms off
    std::array<float, 2> velocity{};
    std::int32_t speed = 0;
    std::int32_t weapon = 0;
};

// The movement context's view for the spread update. No weapon table
// (null) changes nothing; an index outside 1 .. size - 1 is no weapon.
struct SpreadContext {
    const std::vector<WeaponSpreadDef>* weapons = nullptr;
    SpreadPlayerState* ps = nullptr;
    SpreadUsercmd cmd;
    SpreadUsercmd old_cmd;
    float speed_threshold = 0.0f;
};
struct SpreadFrame {
    float frame_time = 0.0f;  // seconds
};

// The weapon's decay rate, halved in the air and scaled on the ground by the
// factor of movement flag 8, else of flag 4.
Ext80 x87_decay_rate_cod4(std::uint32_t movement_flags, const WeaponSpreadDef& weapon, bool on_ground);
// Updates the player state's spread scale (and its decay-mode flag) for one
// move; the scale ends in [0, 255] unless it was NaN.
void x87_cod4_pmove_math(SpreadContext& ctx, const SpreadFrame& frame);

// x brought into [0, 360) through the double 1/360 and floor, each step
// rounded to single.
float angle_mod_360_f32(float x);
// x on the 360/65536 grid in [0, 360): x times 65536/360 truncated to i32
// (saturating, NaN 0), its low 16 bits.
float angle_quantise_360(float x);
// a - b in single precision brought into [-180, 180]: beyond 131072 in size
// through fmodf first, an infinite or NaN difference giving 0.
float angle_diff_f32(float a, float b);

// Swings `angle` toward `destination` in one of three arithmetic modes: 0
// single precision with floor, 2 quantised to the 360/65536 grid, any other
// extended precision. Changes only `angle` and `swinging`.
void swing_angle_toward(int mode, float clamp_offset, float destination, float swing_tolerance,
                        float clamp_tolerance, float speed, float frame_time, float& angle, bool& swinging);

// Moves each component of `current` by `step` toward `target`, landing on it
// when within one step.
void x87_approach_vec3(const Ext80& step, Vec3& current, const Vec3& target);

// fl80(fl80(fl80(a0*b0) + fl80(a1*b1)) + fl80(a2*b2)).
Ext80 x87_dot3(const std::array<Ext80, 3>& a, const std::array<Ext80, 3>& b);

}  // namespace brov::math
