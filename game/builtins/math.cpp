/*
 * Implements the scripts' random, vector and trigonometry builtins so that each rules profile gets
 * the rounding of its own arithmetic. Apart from the inverse sine and cosine, a builtin reads its
 * arguments through the `*_at` helpers, which give nothing for a missing or wrongly typed value,
 * and fails with a type error in that case. Where the modes differ, the host's `MathMode` picks
 * the formula; they differ in where values are rounded and in the order of operations, so
 * algebraically equal rewrites can change the last bit. The random builtins share one state in the
 * host, advanced by `script_random_draw`.
 */
#include "game/builtins/math.h"

#include <cmath>
#include <optional>
#include <string>

#include "game/host/game_host.h"
#include "math/math.h"
#include "math/unit_vec.h"
#include "math/x87.h"

namespace brov::game::builtins {

namespace {

using gsc::Value;
using gsc::VmError;
using gsc::VmResult;
using math::Ext80;
using math::Vec3;

constexpr double PI = math::X87_PI_D;
// The Cod2 mode converts with one multiplication by these factors where others multiply by PI and
// divide by 180; the two routes can round differently, so they are not interchangeable.
constexpr double DEG_TO_RAD_COD2 = 0.017453292519943295;
constexpr double RAD_TO_DEG_COD2 = 57.29577951308232;

MathMode math_mode(const host::GameHost& host) { return host.rules().math_mode; }

// The square root's mode of the x87 library, which numbers its modes as the
// profile's arithmetic does.
std::uint8_t sqrt_mode(MathMode mode) { return static_cast<std::uint8_t>(mode); }

// How `closer` compares: 0 CoD 1.1, 1 CoD 1.5, UO and CoD2, 2 CoD4.
std::uint8_t compare_mode(const host::GameHost& host) {
    const MathMode m = math_mode(host);
    return m == MathMode::Cod1_1_1 ? 0 : (m == MathMode::Cod4 ? 2 : 1);
}

const Value* arg_at(std::span<const Value> args, std::size_t i) { return i < args.size() ? &args[i] : nullptr; }

// Integers are converted to single, which is not exact for every value above 2^24: 16777217
// becomes 16777216. Missing and wrongly typed arguments both give nothing, and callers report them
// alike.
std::optional<float> number_at(std::span<const Value> args, std::size_t i) {
    const Value* v = arg_at(args, i);
    if (v == nullptr) return std::nullopt;
    if (v->is_int()) return static_cast<float>(v->as_int());
    if (v->is_float()) return v->as_float();
    return std::nullopt;
}

// An Int as it is; a Float toward zero, NaN 0, saturated at the Int range.
std::optional<std::int32_t> truncated_at(std::span<const Value> args, std::size_t i) {
    const Value* v = arg_at(args, i);
    if (v == nullptr) return std::nullopt;
    if (v->is_int()) return v->as_int();
    if (!v->is_float()) return std::nullopt;
    const float f = v->as_float();
    // NaN has to be caught first: it fails both range comparisons and would reach the cast, which
    // is undefined for it.
    if (std::isnan(f)) return 0;
    // 2^31 is exact in single while 2147483647 is not, hence the comparison with >=. At the lower
    // end -2^31 is itself a valid Int, so it passes on to the cast.
    if (f >= 2147483648.0f) return 2147483647;
    if (f < -2147483648.0f) return static_cast<std::int32_t>(-2147483647 - 1);
    return static_cast<std::int32_t>(f);
}

std::optional<Vec3> vector_at(std::span<const Value> args, std::size_t i) {
    const Value* v = arg_at(args, i);
    if (v == nullptr || v->kind() != gsc::ValueKind::Vector) return std::nullopt;
    return v->as_vector();
}

// Multiplies as unsigned, where overflow wraps modulo 2^32 instead of being undefined. For
// instance 32767 * 100000 = 3276700000 comes back as -1018267296.
std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

Ext80 ext(float x) { return math::x87_from_f32(x); }
Ext80 ext(double x) { return math::x87_from_f64(x); }

// (dx·dx + dy·dy) + dz·dz in extended precision, the differences widened
// from single (CoD 1.5, UO and CoD2) or taken wide (CoD 1.1).
Ext80 distance_sum_x87(MathMode mode, const Vec3& a, const Vec3& b) {
    std::array<Ext80, 3> d{};
    for (int i = 0; i < 3; ++i) {
        // With a = 16777216 and b = 0.5 the wide difference is 16777215.5, but the single one
        // rounds to 16777216, so the modes can disagree before any squaring.
        d[i] = mode == MathMode::Cod1_1_1 ? math::x87_sub(ext(a[i]), ext(b[i])) : ext(a[i] - b[i]);
    }
    return math::x87_add(math::x87_add(math::x87_mul(d[0], d[0]), math::x87_mul(d[1], d[1])),
                         math::x87_mul(d[2], d[2]));
}

// Rounds to single after each step. The grouping, x and y first and z last, has to stay, as
// another order can change the result. Squares above about 3.4e38 become infinity.
float distance_sum_f32(const Vec3& a, const Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dz * dz + (dy * dy + dx * dx);
}

// Mode 1 rounds the difference to single before squaring; modes 0 and 2 subtract in double. The
// sum is returned in double, and `builtin_closer` decides what to round.
double closer_dist_sq(std::uint8_t cmode, const Vec3& point, const Vec3& ref) {
    std::array<double, 3> d{};
    for (int i = 0; i < 3; ++i) {
        d[i] = cmode == 1 ? static_cast<double>(point[i] - ref[i])
                          : static_cast<double>(point[i]) - static_cast<double>(ref[i]);
    }
    return d[2] * d[2] + (d[1] * d[1] + d[0] * d[0]);
}

float radians_to_degrees_cod2_x87(double radians) {
    return math::x87_to_f32(math::x87_mul(ext(static_cast<float>(radians)), ext(RAD_TO_DEG_COD2)));
}

// CoD4's degrees of single radians: the product in single, the quotient
// in double.
float degrees_cod4(float radians) { return static_cast<float>(static_cast<double>(radians * 180.0f) / PI); }

// (d · pi) / 180 in extended precision.
Ext80 degrees_to_radians_x87(float d) { return math::x87_div(math::x87_mul(ext(d), ext(PI)), ext(180.0f)); }

// An angle of `vector_to_angles_double`: to single, and 360 added when the
// double lies below -2^-150 (so negative once rounded).
float wrapped_angle(double d) {
    // -90 becomes 270. A double from -2^-150 up to 0 rounds to a zero in single and is left alone.
    // One just below that bound gives exactly 360 after the addition, so the result can reach 360.
    float a = static_cast<float>(d);
    if (d < -0x1p-150) a += 360.0f;
    return a;
}

VmResult<Value> number_result(float x) { return Value::number(x); }

// The three rows of the angles' axis: through the extended conversion, or
// in single precision throughout for CoD4.
math::Axis angles_axis(MathMode mode, const Vec3& a) {
    if (mode != MathMode::Cod4) return math::angles_to_axis(a[0], a[1], a[2]);
    const float p = a[0] * 0.017453292f;
    const float y = a[1] * 0.017453292f;
    const float r = a[2] * 0.017453292f;
    const float sp = math::sinf(p);
    const float cp = math::cosf(p);
    const float sy = math::sinf(y);
    const float cy = math::cosf(y);
    const float sr = math::sinf(r);
    const float cr = math::cosf(r);
    const float sp_nsr = sp * -sr;
    const float sp_cr = sp * cr;
    math::Axis axis{};
    // With zero angles the rows come out as (1, 0, 0), (0, -1, 0) and (0, 0, 1): forward, right
    // and up, the second pointing along negative y.
    axis[0] = {cp * cy, cp * sy, -sp};
    axis[1] = {sy * cr + cy * sp_nsr, sp_nsr * sy - cy * cr, -sr * cp};
    axis[2] = {sy * sr + cy * sp_cr, sp_cr * sy - cy * sr, cp * cr};
    return axis;
}

// Builds the whole axis and keeps one row; `row` must be 0, 1 or 2, as the three callers pass.
// Angles are in degrees.
VmResult<Value> anglesto_row(host::GameHost& host, std::span<const Value> args, std::size_t row) {
    const std::optional<Vec3> a = vector_at(args, 0);
    if (!a) return VmError::bad_type("anglesTo* takes an angles vector");
    return Value::vector(angles_axis(math_mode(host), *a)[row]);
}

enum class Trig : std::uint8_t { Sin, Cos };

// Converts degrees to radians and takes the sine or cosine. The modes differ in the precision of
// the radians and in the sine used; the result is narrowed to single only at the end.
float trig_degrees(MathMode mode, float d, Trig which) {
    const auto lib = [which](double r) { return which == Trig::Sin ? math::sin(r) : math::cos(r); };
    switch (mode) {
        // The radians stay in extended precision up to the sine itself.
        case MathMode::Cod1_1_1: {
            const Ext80 r = degrees_to_radians_x87(d);
            return math::x87_to_f32(which == Trig::Sin ? math::x87_sin(r) : math::x87_cos(r));
        }
        case MathMode::Cod1_1_5:
            return static_cast<float>(lib(math::x87_to_f64(degrees_to_radians_x87(d))));
        case MathMode::Cod2:
            return static_cast<float>(lib(math::x87_to_f64(math::x87_mul(ext(d), ext(DEG_TO_RAD_COD2)))));
        default: return static_cast<float>(lib(static_cast<double>(d) * PI / 180.0));
    }
}

enum class Inverse : std::uint8_t { Asin, Acos };

// `x` must lie in [-1, 1], as outside it the root is NaN; `inverse_builtin` runs its range check
// first.
float inverse_degrees(MathMode mode, float x, Inverse which) {
    const double xd = x;
    const double q = std::sqrt(1.0 - xd * xd);
    // Finds the angle from the two sides of a right triangle with hypotenuse 1: for x = 0.5, q is
    // about 0.866, so acos gives 60 degrees and asin 30 once converted. It returns single radians,
    // where `by_library` keeps double.
    const auto by_atan2 = [&] {
        return static_cast<float>(which == Inverse::Acos ? math::atan2(q, xd) : math::atan2(xd, q));
    };
    const auto by_library = [&] { return which == Inverse::Acos ? math::acos(xd) : math::asin(xd); };
    switch (mode) {
        case MathMode::Cod1_1_1:
            return math::x87_rad_to_deg_f32(by_atan2());
        case MathMode::Cod1_1_5:
            return math::x87_rad_to_deg_f32(static_cast<float>(by_library()));
        case MathMode::Cod2:
            return radians_to_degrees_cod2_x87(by_library());
        default: return degrees_cod4(by_atan2());
    }
}

VmResult<Value> inverse_builtin(host::GameHost& host, std::span<const Value> args, Inverse which,
                                std::string_view text) {
    const std::optional<Value> arg = args.empty() ? std::nullopt : std::optional<Value>(args[0]);
    const VmResult<float> x = gsc::number_in_unit_range(arg, text);
    if (!x) return x.error();
    return number_result(inverse_degrees(math_mode(host), *x, which));
}

}  // namespace

// A linear congruential step modulo 2^32; unsigned overflow is part of it. The top 15 bits are
// returned, so a draw lies in 0 to 32767: state 0 becomes 2531011 and yields 19. Callers scale by
// 2^-15.
std::uint32_t script_random_draw(std::uint32_t& state) {
    state = state * 214013u + 2531011u;
    return state >> 17;
}

Vec3 vector_to_angles_double(const Vec3& v) {
    // A vector with no horizontal part has no yaw. Pointing up gives pitch 270, and down gives 90,
    // which the zero vector gets too.
    if (v[0] == 0.0f && v[1] == 0.0f) return {v[2] > 0.0f ? 270.0f : 90.0f, 0.0f, 0.0f};
    const double x = v[0];
    const double y = v[1];
    const double yaw = math::atan2(y, x) * 180.0 / PI;
    // The horizontal length is rounded to single before it is widened again for the arctangent.
    // The factor -180 makes an upward vector's pitch negative before wrapping: (1, 0, 1) gives
    // -45, hence 315.
    const auto f = static_cast<float>(std::sqrt(y * y + x * x));
    const double pitch = math::atan2(static_cast<double>(v[2]), static_cast<double>(f)) * -180.0 / PI;
    return {wrapped_angle(pitch), wrapped_angle(yaw), 0.0f};
}

// Same angles as `vector_to_angles_double` with other roundings: the horizontal sum is built in
// extended precision, then rounded to single, and its root is taken in single.
Vec3 vectortoangles_x87(const Vec3& v) {
    if (v[0] == 0.0f && v[1] == 0.0f) return {v[2] > 0.0f ? 270.0f : 90.0f, 0.0f, 0.0f};
    const float s = math::x87_to_f32(math::x87_add(math::x87_mul(ext(v[0]), ext(v[0])), math::x87_mul(ext(v[1]), ext(v[1]))));
    const float f = std::sqrt(s);
    const float pitch = math::x87_rad_to_deg_wrapped(math::atan2(static_cast<double>(v[2]), static_cast<double>(f)), -180.0);
    const float yaw = math::x87_rad_to_deg_wrapped(math::atan2(static_cast<double>(v[1]), static_cast<double>(v[0])), 180.0);
    return {pitch, yaw, 0.0f};
}

VmResult<Value> builtin_randomint(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value> args) {
    const std::optional<std::int32_t> n = truncated_at(args, 0);
    if (!n) return VmError::bad_type("randomInt takes a number");
    // Tested after truncation, so 0.9 counts as 0 and is refused. No number is drawn before the
    // checks pass, and a refused call leaves the random sequence as it was.
    if (*n <= 0) return VmError::custom("RandomInt parm must be positive integer.");
    const auto r = static_cast<std::int32_t>(script_random_draw(host.randoms.script));
    // Scales the draw to 0 up to n - 1: with n = 10, a draw of 16384 gives 163840 >> 15 = 5 and
    // 32767 gives 9. The product fits in 32 bits up to n = 65538.
    return Value::integer(wrap_mul(r, *n) >> 15);
}

VmResult<Value> builtin_randomfloat(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                    std::span<const Value> args) {
    const std::optional<float> x = number_at(args, 0);
    if (!x) return VmError::bad_type("randomFloat takes a number");
    const double r = script_random_draw(host.randoms.script);
    // The scaled draw is below 1, so x = 2 and r = 16384 give 1. A negative x is accepted and
    // gives values from 0 down. Adding 0.0 turns the -0 of a negative x and a zero draw into +0.
    return number_result(static_cast<float>(0.0 + static_cast<double>(*x) * r * 0x1p-15));
}

VmResult<Value> builtin_randomintrange(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                       std::span<const Value> args) {
    const std::optional<std::int32_t> a = truncated_at(args, 0);
    const std::optional<std::int32_t> b = truncated_at(args, 1);
    if (!a || !b) return VmError::bad_type("randomIntRange takes two numbers");
    if (*a >= *b) return VmError::custom("RandomIntRange range must be positive integer.");
    const auto r = static_cast<std::int32_t>(script_random_draw(host.randoms.script));
    // The upper bound is excluded: for 5 and 8 the largest draw gives 3 * 32767 >> 15 = 2, hence
    // 7.
    return Value::integer(wrap_add(*a, wrap_mul(wrap_sub(*b, *a), r) >> 15));
}

VmResult<Value> builtin_randomfloatrange(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                         std::span<const Value> args) {
    const std::optional<float> a = number_at(args, 0);
    const std::optional<float> b = number_at(args, 1);
    if (!a || !b) return VmError::bad_type("randomFloatRange takes two numbers");
    if (*a >= *b) return VmError::custom("Scr_RandomFloatRange range must be positive float.");
    const double r = script_random_draw(host.randoms.script);
    const double lo = *a;
    const double hi = *b;
    // Computed in double and rounded once. That last rounding can land on the upper bound: with
    // 16777214 and 16777216 the largest draw gives a value just under 16777216, which single
    // cannot hold.
    return number_result(static_cast<float>((hi - lo) * r * 0x1p-15 + lo));
}

VmResult<Value> builtin_vectordot(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value> args) {
    const std::optional<Vec3> a = vector_at(args, 0);
    const std::optional<Vec3> b = vector_at(args, 1);
    if (!a || !b) return VmError::bad_type("vectorDot takes two vectors");
    // The product of two singles is exact in double, barring the extremes of the range, so
    // rounding begins with the sums. The formula does not depend on the mode.
    const double sum = (static_cast<double>((*a)[0]) * (*b)[0] + static_cast<double>((*a)[1]) * (*b)[1]) +
                       static_cast<double>((*a)[2]) * (*b)[2];
    return number_result(static_cast<float>(sum));
}

VmResult<Value> builtin_lengthsquared(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                      std::span<const Value> args) {
    const std::optional<Vec3> v = vector_at(args, 0);
    if (!v) return VmError::bad_type("lengthSquared takes a vector");
    const double x = (*v)[0];
    const double y = (*v)[1];
    const double z = (*v)[2];
    return number_result(static_cast<float>((x * x + y * y) + z * z));
}

VmResult<Value> builtin_length(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value> args) {
    const std::optional<Vec3> v = vector_at(args, 0);
    if (!v) return VmError::bad_type("length takes a vector");
    const MathMode mode = math_mode(host);
    const float x = (*v)[0];
    const float y = (*v)[1];
    const float z = (*v)[2];
    if (mode == MathMode::Cod4) return number_result(std::sqrt(z * z + (y * y + x * x)));
    const Ext80 sum = math::x87_add(math::x87_add(math::x87_mul(ext(x), ext(x)), math::x87_mul(ext(y), ext(y))),
                                    math::x87_mul(ext(z), ext(z)));
    return number_result(math::x87_sqrt_to_f32(sqrt_mode(mode), sum));
}

VmResult<Value> builtin_distancesquared(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                        std::span<const Value> args) {
    const std::optional<Vec3> a = vector_at(args, 0);
    const std::optional<Vec3> b = vector_at(args, 1);
    if (!a || !b) return VmError::bad_type("distanceSquared takes two vectors");
    const MathMode mode = math_mode(host);
    if (mode == MathMode::Cod4) return number_result(distance_sum_f32(*a, *b));
    return number_result(math::x87_to_f32(distance_sum_x87(mode, *a, *b)));
}

VmResult<Value> builtin_distance(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                 std::span<const Value> args) {
    const std::optional<Vec3> a = vector_at(args, 0);
    const std::optional<Vec3> b = vector_at(args, 1);
    if (!a || !b) return VmError::bad_type("distance takes two vectors");
    const MathMode mode = math_mode(host);
    if (mode == MathMode::Cod4) return number_result(std::sqrt(distance_sum_f32(*a, *b)));
    return number_result(math::x87_sqrt_to_f32(sqrt_mode(mode), distance_sum_x87(mode, *a, *b)));
}

VmResult<Value> builtin_closer(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value> args) {
    const std::optional<Vec3> ref = vector_at(args, 0);
    const std::optional<Vec3> a = vector_at(args, 1);
    const std::optional<Vec3> b = vector_at(args, 2);
    if (!ref || !a || !b) return VmError::bad_type("closer takes three vectors");
    const std::uint8_t cmode = compare_mode(host);
    const double da = closer_dist_sq(cmode, *a, *ref);
    const double db = closer_dist_sq(cmode, *b, *ref);
    bool nearer = false;
    switch (cmode) {
        // Rounds just one side. With a and b both at (4096, 1, 0) from ref the square is 16777217;
        // da rounds to 16777216 and db stays above it, so equal points answer 1. The other two
        // modes answer 0.
        case 0: nearer = db > static_cast<double>(static_cast<float>(da)); break;
        case 1: nearer = static_cast<float>(db) > static_cast<float>(da); break;
        default: nearer = db > da; break;
    }
    return Value::integer(nearer ? 1 : 0);
}

VmResult<Value> builtin_vectornormalize(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                        std::span<const Value> args) {
    const std::optional<Vec3> given = vector_at(args, 0);
    if (!given) return VmError::bad_type("vectorNormalize takes a vector");
    const Vec3& v = *given;
    switch (math_mode(host)) {
        case MathMode::Cod1_1_1: {
            const double x = v[0];
            const double y = v[1];
            const double z = v[2];
            const auto length = static_cast<float>(std::sqrt(z * z + (y * y + x * x)));
            // Handing the zero vector back avoids a division by zero. The root is taken in double,
            // so this is reached just by zero components.
            if (length == 0.0f) return Value::vector(v);
            const double g = 1.0 / static_cast<double>(length);
            return Value::vector({static_cast<float>(g * x), static_cast<float>(g * y), static_cast<float>(g * z)});
        }
        case MathMode::Cod4: {
            const float sum = v[2] * v[2] + (v[1] * v[1] + v[0] * v[0]);
            // Squares can underflow in single, so a very short vector such as (1e-30, 0, 0) also
            // ends here and gives the zero vector, where the Cod1_1_1 branch would give length 1.
            if (sum == 0.0f) return Value::vector({0.0f, 0.0f, 0.0f});
            const float length = std::sqrt(sum);
            return Value::vector({v[0] / length, v[1] / length, v[2] / length});
        }
        default: return Value::vector(math::unit_vec3_and_len(v, true).unit);
    }
}

VmResult<Value> builtin_vectortoangles(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                       std::span<const Value> args) {
    const std::optional<Vec3> v = vector_at(args, 0);
    if (!v) return VmError::bad_type("vectorToAngles takes a vector");
    return Value::vector(math_mode(host) == MathMode::Cod2 ? vectortoangles_x87(*v)
                                                           : vector_to_angles_double(*v));
}

VmResult<Value> builtin_anglestoforward(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                        std::span<const Value> args) {
    return anglesto_row(host, args, 0);
}

VmResult<Value> builtin_anglestoright(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                      std::span<const Value> args) {
    return anglesto_row(host, args, 1);
}

VmResult<Value> builtin_anglestoup(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                   std::span<const Value> args) {
    return anglesto_row(host, args, 2);
}

VmResult<Value> builtin_sin(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value> args) {
    const std::optional<float> d = number_at(args, 0);
    if (!d) return VmError::bad_type("sin takes a number");
    return number_result(trig_degrees(math_mode(host), *d, Trig::Sin));
}

VmResult<Value> builtin_cos(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value> args) {
    const std::optional<float> d = number_at(args, 0);
    if (!d) return VmError::bad_type("cos takes a number");
    return number_result(trig_degrees(math_mode(host), *d, Trig::Cos));
}

VmResult<Value> builtin_tan(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value> args) {
    const std::optional<float> d = number_at(args, 0);
    if (!d) return VmError::bad_type("tan takes a number");
    float s = 0.0f;
    float c = 0.0f;
    // Both branches round the radians to single before the sine and cosine, unlike `trig_degrees`,
    // so tan is not simply the quotient of the other two builtins.
    switch (math_mode(host)) {
        case MathMode::Cod4: {
            const auto r = static_cast<float>(static_cast<double>(*d) * PI / 180.0);
            s = math::sinf(r);
            c = math::cosf(r);
            break;
        }
        default: {
            const float r =
                math_mode(host) == MathMode::Cod2
                    ? static_cast<float>(math::x87_to_f64(math::x87_mul(ext(*d), ext(DEG_TO_RAD_COD2))))
                    : math::x87_to_f32(degrees_to_radians_x87(*d));
            s = static_cast<float>(math::sin(static_cast<double>(r)));
            c = static_cast<float>(math::cos(static_cast<double>(r)));
            break;
        }
    }
    // Only an exact zero is refused. 90 degrees does not give one: in the Cod2 mode its cosine is
    // about -4.4e-8 and the result about -2.3e7.
    if (c == 0.0f) return VmError::custom("divide by 0");
    return number_result(s / c);
}

VmResult<Value> builtin_asin(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value> args) {
    return inverse_builtin(host, args, Inverse::Asin, "asin takes a number");
}

VmResult<Value> builtin_acos(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value> args) {
    return inverse_builtin(host, args, Inverse::Acos, "acos takes a number");
}

VmResult<Value> builtin_atan(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value> args) {
    const std::optional<float> x = number_at(args, 0);
    if (!x) return VmError::bad_type("atan takes a number");
    // The arctangent is defined for any number, so no range check is needed; 1 gives 45 degrees.
    // The three conversions below all round the radians to single first.
    const double a = math::atan(static_cast<double>(*x));
    switch (math_mode(host)) {
        case MathMode::Cod2:
            return number_result(radians_to_degrees_cod2_x87(a));
        case MathMode::Cod4:
            return number_result(degrees_cod4(static_cast<float>(a)));
        default: return number_result(math::x87_rad_to_deg_f32(static_cast<float>(a)));
    }
}

}  // namespace brov::game::builtins
