#pragma once
// Doubles that carry a bound on their distance from the x87 extended
// result of the same operations, so that a fast double evaluation can tell
// whether rounding to single gives what the x87 code gives; and the
// per-thread flag the fast paths raise when it cannot tell. Callers clear
// the flag, run the fast path, and redo the work exactly when it is set.
//
// Each operation adds the double rounding error it makes (found from a fused
// multiply-add residual or the two-sum correction), the x87 rounding the
// exact path makes when either may be inexact (a relative 2⁻⁶² covers it)
// and the operands' bounds
// carried through; the bound arithmetic itself is widened by 1 + 2⁻⁵⁰. Tiny,
// infinite and NaN values are never certain.

#include <bit>
#include <cmath>
#include <cstdint>

namespace brov::math {

// The calling thread's inexact flag: one byte, set to 1 by a fast path.
inline std::uint8_t* inexact_flag_ptr() {
    thread_local std::uint8_t flag = 0;
    return &flag;
}

struct BoundedF64 {
    double v = 0.0;
    double e = 0.0;  // |v − the x87 value| is at most e

    static BoundedF64 exact(double x) { return {x, 0.0}; }
};

namespace bounded_detail {
inline constexpr double SLACK = 1.0 + 0x1p-50;
inline constexpr double X87 = 0x1p-62;
inline constexpr double TINY = 0x1p-960;

// Never certain for values a double cannot bound relatively.
inline bool untrusted(double v) { return !std::isfinite(v) || (v != 0.0 && std::fabs(v) < TINY); }

// An operation exact in double on exact operands is exact in x87 too, so
// its result keeps a bound of 0.
inline BoundedF64 finish(double v, double local, double carried) {
    if (untrusted(v)) return {v, INFINITY};
    if (local == 0.0 && carried == 0.0) return {v, 0.0};
    return {v, (local + carried + std::fabs(v) * X87) * SLACK};
}
}  // namespace bounded_detail

inline BoundedF64 bounded_mul(const BoundedF64& a, const BoundedF64& b) {
    const double v = a.v * b.v;
    const double residual = std::fma(a.v, b.v, -v);
    const double local = residual != 0.0 ? std::fabs(v) * 0x1p-52 : 0.0;
    const double carried = std::fabs(a.v) * b.e + std::fabs(b.v) * a.e + a.e * b.e;
    return bounded_detail::finish(v, local, carried);
}

inline BoundedF64 bounded_add(const BoundedF64& a, const BoundedF64& b) {
    const double v = a.v + b.v;
    // Two-sum: the exact error of the double sum.
    const double bb = v - a.v;
    const double err = (a.v - (v - bb)) + (b.v - bb);
    return bounded_detail::finish(v, std::fabs(err), a.e + b.e);
}

inline BoundedF64 bounded_sub(const BoundedF64& a, const BoundedF64& b) { return bounded_add(a, {-b.v, b.e}); }

inline BoundedF64 bounded_div(const BoundedF64& n, const BoundedF64& d) {
    const double q = n.v / d.v;
    const double residual = std::fma(-q, d.v, n.v);
    const double local = residual != 0.0 ? std::fabs(q) * 0x1p-52 : 0.0;
    const double ad = std::fabs(d.v);
    if (!(ad > 2.0 * d.e)) return {q, INFINITY};
    const double carried = (n.e + std::fabs(q) * d.e) / (ad - d.e);
    return bounded_detail::finish(q, local, carried);
}

// The single that the x87 value rounds to, when the bound shows it; else
// sets the inexact flag and gives the double's own rounding.
inline float bounded_to_f32(const BoundedF64& a) {
    const float f = static_cast<float>(a.v);
    if (a.e == 0.0 && !std::isnan(a.v)) return f;
    const double margin = std::fabs(a.v) * 0x1p-52 + 2.0 * a.e;
    // Compared as bits, so that a zero of the other sign is not taken.
    const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
    if (std::isnan(a.v) || !std::isfinite(margin) || bits(static_cast<float>(a.v - margin)) != bits(f) ||
        bits(static_cast<float>(a.v + margin)) != bits(f)) {
        *inexact_flag_ptr() = 1;
    }
    return f;
}

}  // namespace brov::math
