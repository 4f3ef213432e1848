#pragma once
// The number types behind the CoD4 mesh tests. Each test is one operation
// sequence written once as a template over a number policy:
//
// - `Mesh4Exact` is the x87 code's own arithmetic on `Ext80`: every step
//   rounded to a 64-bit mantissa, every comparison exact; it always decides.
// - `Mesh4Fast` runs the same steps in double, each value carrying a bound on
//   its distance from the extended value (`BoundedF64`). Where a sign, a
//   comparison or a rounding to single lies within the bound it cannot tell;
//   it then records that it gave up (`gave_up`) and carries on with the
//   double's own answer, so the caller discards its results and reruns the
//   exact policy. Whenever it decides everything, its results are the exact
//   policy's, bit for bit.
// - `Mesh4Double` is plain double precision with no bounds: the working
//   precision of the triangle position test for triangles whose corners are
//   distinct.
//
// These bounds are this module's own: u is one unit in the last place of
// 1.0 and k widens every accumulated bound at a decision to cover the
// rounding of the bound arithmetic itself. They are deliberately separate
// from the generic bounded operations in math/, whose rules differ.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "math/bounded_f64.h"
#include "math/x87.h"

namespace brov::world {

inline constexpr double MESH4_U = 0x1p-52;
inline constexpr double MESH4_K = 1.0 + 4504 * 0x1p-52;

namespace mesh4_detail {

inline std::uint64_t bits_of(double x) { return std::bit_cast<std::uint64_t>(x); }
// Whether the lowest `n` bits of the encoding are zero.
inline bool low_bits_zero(double x, int n) { return (bits_of(x) & ((std::uint64_t{1} << n) - 1)) == 0; }

}  // namespace mesh4_detail

// Zero when the double sum s = fl(a + b) is exact.
inline double mesh4_two_sum_residual(double a, double b, double s) { return (b - (s - a)) + (a - (s - (s - a))); }

inline math::BoundedF64 mesh4_add(const math::BoundedF64& a, const math::BoundedF64& b) {
    const double v = a.v + b.v;
    if (a.e == 0.0 && b.e == 0.0 && mesh4_two_sum_residual(a.v, b.v, v) == 0.0) return {v, 0.0};
    return {v, a.e + b.e + MESH4_U * std::fabs(v)};
}

inline math::BoundedF64 mesh4_sub(const math::BoundedF64& a, const math::BoundedF64& b) {
    return mesh4_add(a, {-b.v, b.e});
}

inline math::BoundedF64 mesh4_mul(const math::BoundedF64& a, const math::BoundedF64& b) {
    const double v = a.v * b.v;
    // Two operands of at most 24 significant bits multiply exactly.
    if (a.e == 0.0 && b.e == 0.0 && mesh4_detail::low_bits_zero(a.v, 29) && mesh4_detail::low_bits_zero(b.v, 29)) {
        return {v, 0.0};
    }
    return {v, (std::fabs(a.v) + a.e) * b.e + std::fabs(b.v) * a.e + MESH4_U * std::fabs(v)};
}

// x·x of a computed x: exact when x carries at most 26 significant bits.
inline math::BoundedF64 mesh4_square(const math::BoundedF64& x) {
    const double v = x.v * x.v;
    if (x.e == 0.0 && mesh4_detail::low_bits_zero(x.v, 27)) return {v, 0.0};
    return {v, (std::fabs(x.v) + x.e) * x.e + std::fabs(x.v) * x.e + MESH4_U * std::fabs(v)};
}

// a / d for an exact d (an f32 value, not zero).
inline math::BoundedF64 mesh4_div_exact(const math::BoundedF64& a, double d) {
    const double v = a.v / d;
    return {v, a.e / std::fabs(d) + MESH4_U * std::fabs(v)};
}

// 1 / x of a bounded x; infinite bound when the interval holds 0.
inline math::BoundedF64 mesh4_recip(const math::BoundedF64& x) {
    const double v = 1.0 / x.v;
    if (!(std::fabs(x.v) > x.e)) return {v, INFINITY};
    return {v, std::fabs(v) * x.e / (std::fabs(x.v) - x.e) + MESH4_U * std::fabs(v)};
}

// √x; a non-positive x gives 0 with the bound √e (undecidable when e is 0
// and x negative, since the extended root would take the magnitude).
inline math::BoundedF64 mesh4_sqrt(const math::BoundedF64& x) {
    if (!(x.v > 0.0)) {
        if (x.v < 0.0 && x.e == 0.0) return {0.0, INFINITY};
        return {0.0, std::sqrt(x.e)};
    }
    const double v = std::sqrt(x.v);
    return {v, MESH4_U * v + std::min(x.e / v, std::sqrt(x.e))};
}

// Sign of v: -1, 0 or +1, or nothing when the bound holds 0.
inline std::optional<int> mesh4_sign(const math::BoundedF64& a) {
    if (std::isnan(a.v)) return std::nullopt;
    if (a.e == 0.0 || std::fabs(a.v) > MESH4_K * a.e) return a.v > 0.0 ? 1 : (a.v < 0.0 ? -1 : 0);
    return std::nullopt;
}

// Sign of v − c for an exact c.
inline std::optional<int> mesh4_compare(const math::BoundedF64& a, double c) {
    if (std::isnan(a.v) || std::isnan(c)) return std::nullopt;
    if (a.e == 0.0 || std::fabs(a.v - c) > MESH4_K * a.e) return a.v > c ? 1 : (a.v < c ? -1 : 0);
    return std::nullopt;
}

// The single the extended value rounds to, when the bound shows it.
inline std::optional<float> mesh4_round(const math::BoundedF64& a) {
    if (std::isnan(a.v)) return std::nullopt;
    const float f = static_cast<float>(a.v);
    if (a.e == 0.0) return f;
    const double m = MESH4_U * std::fabs(a.v) + MESH4_K * a.e;
    const auto same = [f](double x) {
        return std::bit_cast<std::uint32_t>(static_cast<float>(x)) == std::bit_cast<std::uint32_t>(f);
    };
    if (std::isfinite(m) && same(a.v - m) && same(a.v + m)) return f;
    return std::nullopt;
}

// The rounding of a short chain on exact inputs: decided from the discarded
// bits of the double when it lies well inside the single normal range and
// more than `threshold` units from the halfway point, else only when the
// chain was exact in double (bound 0).
inline std::optional<float> mesh4_round_short(const math::BoundedF64& a, std::uint32_t threshold) {
    if (std::isnan(a.v)) return std::nullopt;
    const std::uint64_t bits = mesh4_detail::bits_of(a.v);
    const std::uint32_t exponent = static_cast<std::uint32_t>((bits >> 52) & 0x7FF) & ~1U;
    if (exponent >= 898 && exponent <= 1148) {
        const std::int64_t low = static_cast<std::int64_t>(bits & ((std::uint64_t{1} << 29) - 1));
        const std::int64_t distance = low > 0x10000000 ? low - 0x10000000 : 0x10000000 - low;
        if (distance > static_cast<std::int64_t>(threshold)) return static_cast<float>(a.v);
    }
    if (a.e == 0.0) return static_cast<float>(a.v);
    return std::nullopt;
}

// The bounded double policy. An undecided step sets `gave_up` and takes the
// double's answer.
struct Mesh4Fast {
    using N = math::BoundedF64;
    bool gave_up = false;

    static N from_f32(float x) { return {x, 0.0}; }
    static N constant(double c) { return {c, 0.0}; }
    static N add(const N& a, const N& b) { return mesh4_add(a, b); }
    static N sub(const N& a, const N& b) { return mesh4_sub(a, b); }
    static N neg(const N& a) { return {-a.v, a.e}; }
    static N mul(const N& a, const N& b) { return mesh4_mul(a, b); }
    static N square(const N& a) { return mesh4_square(a); }
    // a / d for an exact positive d that a comparison has shown non-zero.
    static N div_exact(const N& a, const N& d) { return mesh4_div_exact(a, d.v); }
    static N recip(const N& a) { return a.e == 0.0 ? N{1.0 / a.v, MESH4_U * std::fabs(1.0 / a.v)} : mesh4_recip(a); }
    static N sqrt(const N& a) { return mesh4_sqrt(a); }
    static N dot3(const std::array<N, 3>& a, const std::array<N, 3>& b) {
        return add(add(mul(a[0], b[0]), mul(a[1], b[1])), mul(a[2], b[2]));
    }
    static double guess(const N& a) { return a.v; }

    int sign(const N& a) {
        const auto s = mesh4_sign(a);
        if (s) return *s;
        gave_up = true;
        return a.v > 0.0 ? 1 : (a.v < 0.0 ? -1 : 0);
    }
    int compare(const N& a, const N& b) {
        const auto s = b.e == 0.0 ? mesh4_compare(a, b.v) : mesh4_sign(sub(a, b));
        if (s) return *s;
        gave_up = true;
        return a.v > b.v ? 1 : (a.v < b.v ? -1 : 0);
    }
    float round(const N& a) {
        const auto f = mesh4_round(a);
        if (f) return *f;
        gave_up = true;
        return static_cast<float>(a.v);
    }
    float round_short(const N& a, std::uint32_t threshold) {
        const auto f = mesh4_round_short(a, threshold);
        if (f) return *f;
        gave_up = true;
        return static_cast<float>(a.v);
    }
};

// The x87 code's arithmetic in software; always decides.
struct Mesh4Exact {
    using N = math::Ext80;
    bool gave_up = false;

    static N from_f32(float x) { return math::x87_from_f32(x); }
    static N constant(double c) { return math::x87_from_f64(c); }
    static N add(const N& a, const N& b) { return math::x87_add_core(a, b); }
    static N sub(const N& a, const N& b) { return math::x87_add_core(a, math::x87_neg(b)); }
    static N neg(const N& a) { return math::x87_neg(a); }
    static N mul(const N& a, const N& b) { return math::x87_mul(a, b); }
    static N square(const N& a) { return math::x87_mul(a, a); }
    static N div_exact(const N& a, const N& d) { return math::x87_div(a, d); }
    static N div(const N& a, const N& d) { return math::x87_div(a, d); }
    static N recip(const N& a) { return math::x87_div(math::x87_from_f32(1.0f), a); }
    static N sqrt(const N& a) { return math::x87_sqrt(a); }
    static N dot3(const std::array<N, 3>& a, const std::array<N, 3>& b) { return math::x87_dot3(a, b); }

    static int sign(const N& a) { return math::x87_is_zero(a) ? 0 : (a.sign != 0 ? -1 : 1); }
    static int compare(const N& a, const N& b) { return math::x87_cmp(a, b); }
    static float round(const N& a) { return math::x87_to_f32(a); }
    static float round_short(const N& a, std::uint32_t) { return math::x87_to_f32(a); }
};

// Plain double precision, for the position test of ordinary triangles.
struct Mesh4Double {
    using N = double;
    bool gave_up = false;

    static N from_f32(float x) { return x; }
    static N constant(double c) { return c; }
    static N add(N a, N b) { return a + b; }
    static N sub(N a, N b) { return a - b; }
    static N neg(N a) { return -a; }
    static N mul(N a, N b) { return a * b; }
    static N square(N a) { return a * a; }
    static N div_exact(N a, N d) { return a / d; }
    static N div(N a, N d) { return a / d; }
    static N recip(N a) { return 1.0 / a; }
    static N sqrt(N a) { return std::sqrt(a); }
    static N dot3(const std::array<N, 3>& a, const std::array<N, 3>& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

    static int sign(N a) { return a > 0 ? 1 : (a < 0 ? -1 : 0); }
    static int compare(N a, N b) { return a > b ? 1 : (a < b ? -1 : 0); }
    static float round(N a) { return static_cast<float>(a); }
    static float round_short(N a, std::uint32_t) { return static_cast<float>(a); }
};

}  // namespace brov::world
