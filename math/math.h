#pragma once
// The project's own sine, cosine, tangent, arc tangent, arc cosine and
// natural logarithm, the same on every CPU (the C library's pick
// CPU-dependent variants, so their last bits differ between machines).
//
// Double precision: correctly rounded to nearest. A double-double evaluation
// with a proven error bound answers when its rounding test can decide, and
// GNU MPFR answers when it cannot (near a rounding midpoint, or for
// arguments beyond 2^28 in magnitude).
//
// Single precision: the sincosf algorithm, evaluated in doubles operation by
// operation (no fused multiply-add; the one multiply-subtract of the
// reduction is rounded once, as the algorithm fuses it, through exact
// products) and rounded once to single. Its results are within 0.5607 units
// in the last place of the true value and equal the correctly rounded single
// on all but a small fraction of inputs.
//
// Every function is pure and thread-safe.

#include <optional>

namespace brov::math {

// Correctly rounded; sin(+-0) = +-0, cos(+-0) = 1, an infinity or NaN gives
// a NaN.
double sin(double x);
double cos(double x);
// Correctly rounded; tan(+-0) = +-0, an infinity or NaN gives a NaN.
double tan(double x);
// Correctly rounded angle of (x, y) in [-pi, pi]; zeros, infinities and NaNs
// give the C standard's values (atan2(+-0, -0) = +-pi, atan2(+-0, +0) = +-0,
// atan2(+-inf, +inf) = +-pi/4, a NaN operand a NaN). Subnormal results are
// rounded once.
double atan2(double y, double x);
// The same angle correctly rounded to single (not the double angle rounded
// again, which can differ near a midpoint).
float atan2f(float y, float x);
// sqrt(x^2 + y^2) correctly rounded to single, without overflow or
// underflow in between: an infinity operand gives +inf (also beside a NaN),
// else a NaN operand gives a NaN.
float hypotf(float x, float y);
// The tangent and arc tangent correctly rounded to single (not the double
// result rounded again). tanf(+-0) = +-0, an infinity or NaN gives a NaN;
// atanf(+-inf) = +-pi/2 rounded, a NaN gives a NaN.
float tanf(float x);
float atanf(float x);
// The natural logarithm correctly rounded to single. logf(+-0) = -inf,
// logf(1) = +0, logf(+inf) = +inf, a negative argument or a NaN gives a NaN.
float logf(float x);
// Correctly rounded arc cosine in [0, pi]; an argument beyond [-1, 1] or a
// NaN gives a NaN.
double acos(double x);
// Correctly rounded arc sine in [-pi/2, pi/2], a zero keeping its sign; an
// argument beyond [-1, 1] or a NaN gives a NaN.
double asin(double x);
// Correctly rounded arc tangent in [-pi/2, pi/2]: the angle of (1, x), which
// is the same number.
double atan(double x);

// The sincosf algorithm. sinf(-0) = -0; an infinity or NaN gives a NaN.
float sinf(float x);
float cosf(float x);
void sincosf(float x, float& sine, float& cosine);

namespace detail {
// The fast evaluation alone: the correctly rounded result when its rounding
// test decides, else none (the callers then ask MPFR). For the benchmarks'
// hit rates and the tests.
std::optional<double> sin_fast(double x);
std::optional<double> cos_fast(double x);
// MPFR's correctly rounded result, the fallback.
double sin_exact(double x);
double cos_exact(double x);
std::optional<double> tan_fast(double x);
double tan_exact(double x);
std::optional<double> atan2_fast(double y, double x);
double atan2_exact(double y, double x);
// The single tangent from MPFR at 24 bits, the fallback of `tanf`.
float tanf_exact(float x);
std::optional<float> atan2f_fast(float y, float x);
float atan2f_exact(float y, float x);
// The double evaluation behind `logf` when its rounding test decides, else
// none; and MPFR's single logarithm at 24 bits, the fallback.
std::optional<float> logf_fast(float x);
float logf_exact(float x);
std::optional<float> hypotf_fast(float x, float y);
float hypotf_exact(float x, float y);
std::optional<double> acos_fast(double x);
double acos_exact(double x);
std::optional<double> asin_fast(double x);
double asin_exact(double x);
}  // namespace detail

}  // namespace brov::math
