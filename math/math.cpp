#include "math/math.h"

#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace brov::math {

namespace {

// ---------------------------------------------------------------------------
// Double-double arithmetic (Dekker and Knuth), without fused multiply-add.

struct DD {
    double hi;
    double lo;
};

DD two_sum(double a, double b) {
    double s = a + b;
    double bb = s - a;
    double e = (a - (s - bb)) + (b - bb);
    return {s, e};
}

DD fast_two_sum(double a, double b) {  // |a| >= |b| or a == 0
    double s = a + b;
    return {s, b - (s - a)};
}

DD split(double a) {
    double t = 134217729.0 * a;  // 2^27 + 1
    double hi = t - (t - a);
    return {hi, a - hi};
}

DD two_prod(double a, double b) {
    double p = a * b;
    DD as = split(a);
    DD bs = split(b);
    double e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, e};
}

DD dd_mul(DD x, DD y) {
    DD p = two_prod(x.hi, y.hi);
    p.lo += x.hi * y.lo + x.lo * y.hi;
    return fast_two_sum(p.hi, p.lo);
}

DD dd_add(DD x, DD y) {
    DD s = two_sum(x.hi, y.hi);
    s.lo += x.lo + y.lo;
    return fast_two_sum(s.hi, s.lo);
}

// ---------------------------------------------------------------------------
// Constants: pi/2 as four doubles (about 217 bits), 2/pi, and the Taylor
// coefficients (-1)^j / (2j+1)! and (-1)^j / (2j)!, the first five as
// double-doubles and the rest as doubles.

constexpr double PIO2_1 = 0x1.921fb54442d18p+0;
constexpr double PIO2_2 = 0x1.1a62633145c07p-54;
constexpr double PIO2_3 = -0x1.f1976b7ed8fbcp-110;
constexpr double PIO2_4 = 0x1.4cf98e804177dp-164;
constexpr double TWO_OVER_PI = 0x1.45f306dc9c883p-1;

constexpr DD SIN_DD[5] = {
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57}, {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73}, {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},
};
constexpr double SIN_TAIL[6] = {
    0x1.6124613a86d09p-33, -0x1.ae7f3e733b81fp-41, 0x1.952c77030ad4ap-49,
    -0x1.2f49b46814157p-57, 0x1.71b8ef6dcf572p-66, -0x1.761b41316381ap-75,
};
constexpr DD COS_DD[5] = {
    {-0x1.0000000000000p-1, 0.0}, {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65}, {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76},
};
constexpr double COS_TAIL[7] = {
    0x1.1eed8eff8d898p-29, -0x1.93974a8c07c9dp-37, 0x1.ae7f3e733b81fp-45, -0x1.6827863b97d97p-53,
    0x1.e542ba4020225p-62, -0x1.0ce396db7f853p-70, 0x1.f2cf01972f578p-80,
};

// Beyond this the reduction's error bound grows with the quadrant count, and
// game arguments never get there; MPFR takes such arguments.
constexpr double FAST_LIMIT = 0x1p28;

// Error analysis, for |r| <= 0.8 (the reduction leaves |r| <= pi/4 + 2^-23):
// - Reduction: the products k * PIO2_i are exact (two_prod), x - hi(k*PIO2_1)
//   is exact, and every partial sum goes through two_sum, so the only errors
//   are the additions of the low words (at most 8 terms, each below
//   2^-52 * (|r| + |k| * 2^-50)), the rounding of k * PIO2_4 and the
//   truncation of pi/2 (2^-217 * |k|): together below 2^-98 * |r| + |k| * 2^-146.
// - Polynomials: truncation below 2^-91 relative (z <= 0.64); the tails in
//   doubles carry at most 2^-84 relative of their own size, which is below
//   2^-36 of the result; the double-double Horner steps cannot cancel (each
//   term is at most 1/20 of the one before, and 1 + z*c >= 0.68), so each of
//   the dozen steps adds at most 2^-102 relative.
// ERR_REL and ERR_ABS_K below are both at least four times those sums.
constexpr double ERR_REL = 0x1p-80;
constexpr double ERR_ABS_K = 0x1p-140;

struct Reduced {
    DD r;
    std::int64_t quadrant;
    double err;  // bound on |(r.hi + r.lo) - (x - quadrant * pi/2)|
};

Reduced reduce(double x) {
    if (std::fabs(x) <= 0.78) return {{x, 0.0}, 0, 0.0};
    double k = std::nearbyint(x * TWO_OVER_PI);
    DD p1 = two_prod(k, PIO2_1);
    DD p2 = two_prod(k, PIO2_2);
    DD p3 = two_prod(k, PIO2_3);
    DD acc = two_sum(x, -p1.hi);
    double h = acc.hi;
    double l = acc.lo;
    const double terms[6] = {-p1.lo, -p2.hi, -p2.lo, -p3.hi, -p3.lo, -(k * PIO2_4)};
    for (double t : terms) {
        DD s = two_sum(h, t);
        h = s.hi;
        l += s.lo;
    }
    DD r = two_sum(h, l);
    double err = ERR_ABS_K * (std::fabs(k) + 1.0);
    return {r, static_cast<std::int64_t>(k), err};
}

DD sin_poly(DD r) {
    DD z = dd_mul(r, r);
    double t = SIN_TAIL[5];
    for (int j = 4; j >= 0; --j) t = SIN_TAIL[j] + z.hi * t;
    DD acc{t, 0.0};
    for (int j = 4; j >= 0; --j) acc = dd_add(SIN_DD[j], dd_mul(z, acc));
    return dd_add(r, dd_mul(r, dd_mul(z, acc)));
}

DD cos_poly(DD r) {
    DD z = dd_mul(r, r);
    double t = COS_TAIL[6];
    for (int j = 5; j >= 0; --j) t = COS_TAIL[j] + z.hi * t;
    DD acc{t, 0.0};
    for (int j = 4; j >= 0; --j) acc = dd_add(COS_DD[j], dd_mul(z, acc));
    return dd_add(DD{1.0, 0.0}, dd_mul(z, acc));
}

// The double nearest to a value known to lie within err of h + l (h + l
// normalised, so h = RN(h + l)), when that is certain.
std::optional<double> round_test(DD v, double err) {
    double h = v.hi;
    double l = v.lo;
    double up = std::nextafter(h, INFINITY) - h;
    double down = h - std::nextafter(h, -INFINITY);
    // Every true value within err of h + l rounds to h when it stays strictly
    // inside (h - down/2, h + up/2). The comparisons are exact up to one
    // rounding of l +- err, which the fourfold margin of err covers.
    if (l + err < 0.5 * up && l - err > -0.5 * down) return h;
    return std::nullopt;
}

enum class Fn { Sin, Cos, Tan };

std::optional<double> eval_fast(double x, Fn fn) {
    Reduced red = reduce(x);
    // The function of the reduced argument: sin x = sin r, cos r, -sin r,
    // -cos r for quadrants 0 to 3; cos x is one quadrant further on.
    auto q = static_cast<unsigned>(red.quadrant & 3);
    if (fn == Fn::Cos) q = (q + 1) & 3;
    DD v = (q & 1U) != 0 ? cos_poly(red.r) : sin_poly(red.r);
    if ((q & 2U) != 0) v = DD{-v.hi, -v.lo};
    double err = red.err + ERR_REL * std::fabs(v.hi);
    return round_test(v, err);
}

// MPFR keeps its constant caches per thread; a thread that ends without
// freeing its own leaks them, and the bots' workers come and go with levels.
struct MpfrThreadCaches {
    MpfrThreadCaches() = default;
    MpfrThreadCaches(const MpfrThreadCaches&) = delete;
    MpfrThreadCaches& operator=(const MpfrThreadCaches&) = delete;
    ~MpfrThreadCaches() { mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE); }
};

void free_mpfr_caches_at_thread_exit() { thread_local MpfrThreadCaches caches; }

double eval_mpfr(double x, Fn fn) {
    free_mpfr_caches_at_thread_exit();
    mpfr_t v;
    mpfr_init2(v, 53);
    mpfr_set_d(v, x, MPFR_RNDN);
    if (fn == Fn::Sin) {
        mpfr_sin(v, v, MPFR_RNDN);
    } else if (fn == Fn::Cos) {
        mpfr_cos(v, v, MPFR_RNDN);
    } else {
        mpfr_tan(v, v, MPFR_RNDN);
    }
    // Every result reaching here is far from the subnormal range (a sine or
    // cosine of a double of magnitude 2^-27 or more exceeds 2^-70, a tangent
    // is at least as large as its argument and below 2^54), so the 53-bit
    // rounding is the double's.
    double d = mpfr_get_d(v, MPFR_RNDN);
    mpfr_clear(v);
    return d;
}

bool tiny_sin(double ax) { return ax < 0x1p-26; }
bool tiny_cos(double ax) { return ax < 0x1p-27; }

}  // namespace

namespace detail {

std::optional<double> sin_fast(double x) {
    double ax = std::fabs(x);
    // |sin x - x| < x^3/6 < 2^-54 * |x|: below half the gap to the double
    // under x even when x is a power of two.
    if (tiny_sin(ax)) return x;
    if (!(ax <= FAST_LIMIT)) return std::nullopt;
    return eval_fast(x, Fn::Sin);
}

std::optional<double> cos_fast(double x) {
    double ax = std::fabs(x);
    // 1 - cos x < x^2/2 < 2^-55, below half the gap under 1.
    if (tiny_cos(ax)) return 1.0;
    if (!(ax <= FAST_LIMIT)) return std::nullopt;
    return eval_fast(x, Fn::Cos);
}

double sin_exact(double x) {
    if (!std::isfinite(x)) return x - x;
    if (tiny_sin(std::fabs(x))) return x;
    return eval_mpfr(x, Fn::Sin);
}

double cos_exact(double x) {
    if (!std::isfinite(x)) return x - x;
    if (tiny_cos(std::fabs(x))) return 1.0;
    return eval_mpfr(x, Fn::Cos);
}

}  // namespace detail

double sin(double x) {
    if (auto r = detail::sin_fast(x)) return *r;
    return detail::sin_exact(x);
}

double cos(double x) {
    if (auto r = detail::cos_fast(x)) return *r;
    return detail::cos_exact(x);
}

// ---------------------------------------------------------------------------
// Tangent and arc tangent, on the same double-double pieces.

namespace {

// a / b to about 2^-104 relative: three quotient digits, each from the
// remainder left by the ones before (every remainder formed exactly enough
// by the double-double product and sum).
DD dd_div(DD a, DD b) {
    double q1 = a.hi / b.hi;
    DD r = dd_add(a, dd_mul(DD{-q1, 0.0}, b));
    double q2 = r.hi / b.hi;
    r = dd_add(r, dd_mul(DD{-q2, 0.0}, b));
    double q3 = r.hi / b.hi;
    DD q = fast_two_sum(q1, q2);
    return dd_add(q, DD{q3, 0.0});
}

// The division above stays below 2^-100 relative; the bound taken is four
// times that.
constexpr double ERR_DIV = 0x1p-98;

bool tiny_tan(double ax) { return ax < 0x1p-27; }

// The arc tangents of i/64 for i = 0 to 64 as double-doubles, and the
// coefficients 1/(2k+1) of the series. Computed once by MPFR: 2^-106 relative
// each, far inside the bound below.
struct AtanTable {
    DD atan_c[65];
    DD inv_odd[5];  // 1/3, 1/5, 1/7, 1/9, 1/11
};

DD mpfr_to_dd(mpfr_t v) {
    double hi = mpfr_get_d(v, MPFR_RNDN);
    mpfr_sub_d(v, v, hi, MPFR_RNDN);
    double lo = mpfr_get_d(v, MPFR_RNDN);
    return {hi, lo};
}

AtanTable make_atan_table() {
    free_mpfr_caches_at_thread_exit();
    AtanTable t{};
    mpfr_t v;
    mpfr_init2(v, 160);
    for (int i = 0; i <= 64; ++i) {
        mpfr_set_si(v, i, MPFR_RNDN);
        mpfr_div_ui(v, v, 64, MPFR_RNDN);
        mpfr_atan(v, v, MPFR_RNDN);
        t.atan_c[i] = mpfr_to_dd(v);
    }
    for (int k = 0; k < 5; ++k) {
        mpfr_set_ui(v, 1, MPFR_RNDN);
        mpfr_div_ui(v, v, static_cast<unsigned long>(2 * k + 3), MPFR_RNDN);
        t.inv_odd[k] = mpfr_to_dd(v);
    }
    mpfr_clear(v);
    return t;
}

const AtanTable& atan_table() {
    static const AtanTable table = make_atan_table();
    return table;
}

// The series tail 1/13, -1/15, ... in doubles: with z <= 2^-14 their terms
// sit below 2^-84 of the result, where a double's rounding no longer shows.
constexpr double ATAN_TAIL[4] = {1.0 / 13.0, -1.0 / 15.0, 1.0 / 17.0, -1.0 / 19.0};

// atan u for |u| <= 2^-7 + 2^-50: u - u^3/3 + ... to u^19/19; the next term
// is below 2^-140 |u|.
DD atan_small(DD u) {
    const AtanTable& t = atan_table();
    DD z = dd_mul(u, u);
    double tail = ATAN_TAIL[3];
    for (int j = 2; j >= 0; --j) tail = ATAN_TAIL[j] + z.hi * tail;
    DD acc{tail, 0.0};
    for (int k = 4; k >= 0; --k) {
        DD c = (k & 1) == 0 ? DD{-t.inv_odd[k].hi, -t.inv_odd[k].lo} : t.inv_odd[k];
        acc = dd_add(c, dd_mul(z, acc));
    }
    return dd_add(u, dd_mul(u, dd_mul(z, acc)));
}

// Error analysis of the arc tangent, for t = num/den in [2^-900, 1]:
// - t itself: ERR_DIV relative; u = (t - c)/(1 + t c) with c = i/64 nearest
//   to t: t - c and 1 + t c are exact to 2^-104, the division adds ERR_DIV,
//   and u moves by at most twice t's error (|du/dt| <= 1).
// - atan c + atan u: both terms are within 2^-100 relative of their own
//   values and, for c > 0, |atan u| < 2^-7 < atan c, so the sum cannot
//   cancel; for c = 0 the sum is atan u alone.
// - pi/2 - a and pi - a with a <= pi/4 or a <= 3pi/4 leave the result at
//   least as large as a.
// The result is within 2^-96 relative of the true angle; ERR_ATAN takes
// sixty-four times that.
constexpr double ERR_ATAN = 0x1p-90;

constexpr DD PIO2_DD{PIO2_1, PIO2_2};
constexpr DD PI_DD{2.0 * PIO2_1, 2.0 * PIO2_2};

// atan t for t in [2^-900, 1], within ERR_ATAN relative of the true angle of
// the t given.
DD atan_unit(DD t) {
    double i = std::nearbyint(t.hi * 64.0);
    double c = i / 64.0;
    DD u = dd_div(dd_add(t, DD{-c, 0.0}), dd_add(DD{1.0, 0.0}, dd_mul(t, DD{c, 0.0})));
    return dd_add(atan_table().atan_c[static_cast<int>(i)], atan_small(u));
}

// The C standard's answers where an operand is zero, infinite or NaN; none
// for two finite non-zero operands.
std::optional<double> atan2_special(double y, double x) {
    if (std::isnan(x) || std::isnan(y)) return x + y;
    const double pi = PI_DD.hi;
    const double pio2 = PIO2_DD.hi;
    if (y == 0.0) return std::signbit(x) ? std::copysign(pi, y) : y;
    if (x == 0.0) return std::copysign(pio2, y);
    if (std::isinf(y)) {
        if (std::isinf(x)) return std::copysign(std::signbit(x) ? 0x1.2d97c7f3321d2p+1 : 0x1.921fb54442d18p-1, y);
        return std::copysign(pio2, y);
    }
    if (std::isinf(x)) return std::signbit(x) ? std::copysign(pi, y) : std::copysign(0.0, y);
    return std::nullopt;
}

}  // namespace

namespace detail {

std::optional<double> tan_fast(double x) {
    double ax = std::fabs(x);
    // |tan x - x| < x^3/3 * 1.01 < 2^-54 * |x| / 3, below half the gap above x.
    if (tiny_tan(ax)) return x;
    if (!(ax <= FAST_LIMIT)) return std::nullopt;
    Reduced red = reduce(x);
    DD s = sin_poly(red.r);
    DD c = cos_poly(red.r);
    // tan x = tan r in even quadrants and -cot r in odd ones. Each part's
    // error is red.err (the derivatives are at most 1) plus ERR_REL of its
    // size; relative errors of a quotient add.
    double rel = (red.err + ERR_REL * std::fabs(s.hi)) / std::fabs(s.hi) +
                 (red.err + ERR_REL * std::fabs(c.hi)) / std::fabs(c.hi) + ERR_DIV;
    DD v = (red.quadrant & 1) != 0 ? dd_div(c, DD{-s.hi, -s.lo}) : dd_div(s, c);
    if (!(rel < 0x1p-60)) return std::nullopt;  // a tiny reduced argument
    return round_test(v, 2.0 * rel * std::fabs(v.hi));
}

double tan_exact(double x) {
    if (!std::isfinite(x)) return x - x;
    if (tiny_tan(std::fabs(x))) return x;
    return eval_mpfr(x, Fn::Tan);
}

// The angle of (x, y) off the special cases, as a double-double within
// ERR_ATAN of its size; none for quotients too tiny for the fast path.
static std::optional<DD> atan2_dd(double y, double x) {
    double ax = std::fabs(x);
    double ay = std::fabs(y);
    const bool steep = ay > ax;
    double num = steep ? ax : ay;
    double den = steep ? ay : ax;
    // Scale both by the power of two that brings den into [0.5, 1): exact
    // for den, and for num unless it leaves the normal range, which the
    // limit below rules out. Huge operands then cannot overflow the exact
    // products of the division.
    int e = 0;
    std::frexp(den, &e);
    den = std::ldexp(den, -e);
    num = std::ldexp(num, -e);
    // Tiny quotients lose the low words to the subnormal range; MPFR takes them.
    if (!(num >= 0x1p-900)) return std::nullopt;
    DD a = atan_unit(dd_div(DD{num, 0.0}, DD{den, 0.0}));
    if (steep) a = dd_add(PIO2_DD, DD{-a.hi, -a.lo});
    if (std::signbit(x)) a = dd_add(PI_DD, DD{-a.hi, -a.lo});
    if (std::signbit(y)) a = DD{-a.hi, -a.lo};
    return a;
}

std::optional<double> atan2_fast(double y, double x) {
    if (auto special = atan2_special(y, x)) return special;
    const std::optional<DD> a = atan2_dd(y, x);
    if (!a) return std::nullopt;
    return round_test(*a, ERR_ATAN * std::fabs(a->hi));
}

std::optional<float> atan2f_fast(float y, float x) {
    if (auto special = atan2_special(y, x)) return static_cast<float>(*special);
    const std::optional<DD> a = atan2_dd(y, x);
    if (!a) return std::nullopt;
    // Rounding to single is monotonic, so when both ends of the interval
    // that holds the true angle round alike, so does the angle.
    const double e = std::fabs(a->lo) + ERR_ATAN * std::fabs(a->hi) + 0x1p-1074;
    const float lo = static_cast<float>(a->hi - e);
    const float hi = static_cast<float>(a->hi + e);
    if (lo != hi) return std::nullopt;
    return lo;
}

namespace {

// The arc tangent of y / x rounded once to `precision` bits within the
// exponent range [emin, emax], so a subnormal angle is rounded once too. The
// inputs are exact at that precision.
double atan2_mpfr(double y, double x, mpfr_prec_t precision, mpfr_exp_t emin, mpfr_exp_t emax) {
    const mpfr_exp_t old_emin = mpfr_get_emin();
    const mpfr_exp_t old_emax = mpfr_get_emax();
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    mpfr_t vy;
    mpfr_t vx;
    mpfr_t v;
    mpfr_init2(vy, precision);
    mpfr_init2(vx, precision);
    mpfr_init2(v, precision);
    mpfr_set_d(vy, y, MPFR_RNDN);
    mpfr_set_d(vx, x, MPFR_RNDN);
    int inexact = mpfr_atan2(v, vy, vx, MPFR_RNDN);
    mpfr_subnormalize(v, inexact, MPFR_RNDN);
    const double d = mpfr_get_d(v, MPFR_RNDN);
    mpfr_clear(v);
    mpfr_clear(vx);
    mpfr_clear(vy);
    mpfr_set_emin(old_emin);
    mpfr_set_emax(old_emax);
    return d;
}

// Holds MPFR's exponent range at the single's while one result is rounded,
// so a subnormal result rounds once, and gives the old range back.
class SingleExponentRange {
public:
    SingleExponentRange() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
        mpfr_set_emin(-148);
        mpfr_set_emax(128);
    }
    ~SingleExponentRange() {
        mpfr_set_emin(emin_);
        mpfr_set_emax(emax_);
    }
    SingleExponentRange(const SingleExponentRange&) = delete;
    SingleExponentRange& operator=(const SingleExponentRange&) = delete;

private:
    mpfr_exp_t emin_;
    mpfr_exp_t emax_;
};

// v, the result of an operation that reported `inexact`, as a single.
float single_of(mpfr_t v, int inexact) {
    mpfr_subnormalize(v, inexact, MPFR_RNDN);
    return mpfr_get_flt(v, MPFR_RNDN);
}

// op(x) of a finite single, correctly rounded to single.
float mpfr_unary_single(float x, int (*op)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
    const SingleExponentRange range;
    mpfr_t v;
    mpfr_init2(v, 24);
    mpfr_set_flt(v, x, MPFR_RNDN);
    const float f = single_of(v, op(v, v, MPFR_RNDN));
    mpfr_clear(v);
    return f;
}

}  // namespace

float atan2f_exact(float y, float x) {
    if (auto special = atan2_special(y, x)) return static_cast<float>(*special);
    // Rounded to single precision in the single's exponent range, so the
    // double holding it converts exactly.
    return static_cast<float>(atan2_mpfr(y, x, 24, -148, 128));
}

std::optional<float> hypotf_fast(float x, float y) {
    if (std::isinf(x) || std::isinf(y)) return INFINITY;
    if (std::isnan(x) || std::isnan(y)) return NAN;
    // The squares of singles are exact in double, so the sum is off by at
    // most half a double ulp and the root of it, rounded, by about 1.5 ulp
    // in all. The margin of 2^-51 relative covers that and the rounding of
    // the two ends.
    const double dx = x;
    const double dy = y;
    const double r = std::sqrt(dx * dx + dy * dy);
    const double e = r * 0x1p-51;
    const float lo = static_cast<float>(r - e);
    const float hi = static_cast<float>(r + e);
    if (lo != hi) return std::nullopt;
    return lo;
}

float hypotf_exact(float x, float y) {
    if (std::isinf(x) || std::isinf(y)) return INFINITY;
    if (std::isnan(x) || std::isnan(y)) return NAN;
    const SingleExponentRange range;
    mpfr_t vx;
    mpfr_t vy;
    mpfr_t v;
    mpfr_init2(vx, 24);
    mpfr_init2(vy, 24);
    mpfr_init2(v, 24);
    mpfr_set_flt(vx, x, MPFR_RNDN);
    mpfr_set_flt(vy, y, MPFR_RNDN);
    const float f = single_of(v, mpfr_hypot(v, vx, vy, MPFR_RNDN));
    mpfr_clear(v);
    mpfr_clear(vy);
    mpfr_clear(vx);
    return f;
}

float tanf_exact(float x) {
    if (!std::isfinite(x)) return x - x;
    return mpfr_unary_single(x, mpfr_tan);
}

double atan2_exact(double y, double x) {
    if (auto special = atan2_special(y, x)) return *special;
    return atan2_mpfr(y, x, 53, -1073, 1024);
}

std::optional<double> acos_fast(double x) {
    if (!(std::fabs(x) <= 1.0)) return std::nullopt;
    if (x == 1.0) return 0.0;
    if (x == -1.0) return PI_DD.hi;
    // pi/2 lies 2^-54 from the double nearest to it, so pi/2 - x with |x|
    // below 2^-60 rounds there; the arc tangent would need quotients below
    // its range.
    if (std::fabs(x) < 0x1p-60) return PIO2_DD.hi;
    // acos x = atan2(sqrt(1 - x^2), x). 1 - x and 1 + x are exact as
    // double-doubles, their product is within 2^-104 relative, and one Newton
    // step from the double square root leaves s within 2^-102 relative. The
    // quotient handed to the arc tangent then carries at most 2^-100 relative
    // more than atan2's own, whose bound ERR_ATAN has room for sixteen times
    // that; the arc tangent's relative condition is at most 1.
    const DD w = dd_mul(two_sum(1.0, -x), two_sum(1.0, x));
    const double r = std::sqrt(w.hi);
    const DD r2 = two_prod(r, r);
    const double correction = ((w.hi - r2.hi) - r2.lo + w.lo) / (2.0 * r);
    const DD s = fast_two_sum(r, correction);
    const double ax = std::fabs(x);
    DD a;
    if (s.hi > ax) {
        a = atan_unit(dd_div(DD{ax, 0.0}, s));
        a = dd_add(PIO2_DD, DD{-a.hi, -a.lo});
    } else {
        a = atan_unit(dd_div(s, DD{ax, 0.0}));
    }
    if (std::signbit(x)) a = dd_add(PI_DD, DD{-a.hi, -a.lo});
    return round_test(a, ERR_ATAN * std::fabs(a.hi));
}

double acos_exact(double x) {
    if (std::isnan(x) || std::fabs(x) > 1.0) return std::numeric_limits<double>::quiet_NaN();
    // acos of a double below 1 is at least 2^-26, so the 53-bit rounding is
    // the double's.
    mpfr_t v;
    mpfr_init2(v, 53);
    mpfr_set_d(v, x, MPFR_RNDN);
    mpfr_acos(v, v, MPFR_RNDN);
    const double d = mpfr_get_d(v, MPFR_RNDN);
    mpfr_clear(v);
    return d;
}

std::optional<double> asin_fast(double x) {
    if (!(std::fabs(x) <= 1.0)) return std::nullopt;
    if (std::fabs(x) == 1.0) return std::copysign(PIO2_DD.hi, x);
    // asin x = x (1 + x^2/6 + ...): below 2^-27 the excess stays under a
    // quarter of the last place, so x itself is the rounding (zeros and
    // subnormals included).
    if (std::fabs(x) < 0x1p-27) return x;
    // asin x = atan2(x, sqrt(1 - x^2)), with the square root built as for
    // `acos_fast` and the same bound on the quotient.
    const DD w = dd_mul(two_sum(1.0, -x), two_sum(1.0, x));
    const double r = std::sqrt(w.hi);
    const DD r2 = two_prod(r, r);
    const double correction = ((w.hi - r2.hi) - r2.lo + w.lo) / (2.0 * r);
    const DD s = fast_two_sum(r, correction);
    const double ax = std::fabs(x);
    DD a;
    if (ax < s.hi) {
        a = atan_unit(dd_div(DD{ax, 0.0}, s));
    } else {
        a = atan_unit(dd_div(s, DD{ax, 0.0}));
        a = dd_add(PIO2_DD, DD{-a.hi, -a.lo});
    }
    if (std::signbit(x)) a = DD{-a.hi, -a.lo};
    return round_test(a, ERR_ATAN * std::fabs(a.hi));
}

double asin_exact(double x) {
    if (std::isnan(x) || std::fabs(x) > 1.0) return std::numeric_limits<double>::quiet_NaN();
    if (std::fabs(x) < 0x1p-27) return x;
    // The result is at least 2^-27 in magnitude, so the 53-bit rounding is
    // the double's.
    mpfr_t v;
    mpfr_init2(v, 53);
    mpfr_set_d(v, x, MPFR_RNDN);
    mpfr_asin(v, v, MPFR_RNDN);
    const double d = mpfr_get_d(v, MPFR_RNDN);
    mpfr_clear(v);
    return d;
}

}  // namespace detail

double asin(double x) {
    if (auto r = detail::asin_fast(x)) return *r;
    return detail::asin_exact(x);
}

double atan(double x) { return atan2(x, 1.0); }

double acos(double x) {
    if (auto r = detail::acos_fast(x)) return *r;
    return detail::acos_exact(x);
}

double tan(double x) {
    if (auto r = detail::tan_fast(x)) return *r;
    return detail::tan_exact(x);
}

double atan2(double y, double x) {
    if (auto r = detail::atan2_fast(y, x)) return *r;
    return detail::atan2_exact(y, x);
}

float atan2f(float y, float x) {
    if (auto r = detail::atan2f_fast(y, x)) return *r;
    return detail::atan2f_exact(y, x);
}

float hypotf(float x, float y) {
    if (auto r = detail::hypotf_fast(x, y)) return *r;
    return detail::hypotf_exact(x, y);
}

float tanf(float x) {
    if (!std::isfinite(x)) return x - x;
    if (x == 0.0f) return x;  // the interval test below would lose the sign
    // The double tangent lies within half a double ulp of the true value, so
    // when both ends of that interval round to the same single, the true
    // value does too (rounding is monotonic).
    const double t = tan(static_cast<double>(x));
    const auto lo = static_cast<float>(std::nextafter(t, -INFINITY));
    const auto hi = static_cast<float>(std::nextafter(t, INFINITY));
    if (lo == hi) return lo;
    return detail::tanf_exact(x);
}

// atan x is exactly the angle of (1, x), which the single atan2 rounds once.
float atanf(float x) { return atan2f(x, 1.0f); }

namespace {

constexpr double LN2_D = 0x1.62e42fefa39efp-1;

}  // namespace

std::optional<float> detail::logf_fast(float x) {
    if (!(x > 0.0f) || !std::isfinite(x)) return std::nullopt;
    int e = 0;
    if (x < std::numeric_limits<float>::min()) {
        x *= 0x1p24f;  // exact for a subnormal
        e = -24;
    }
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    e += static_cast<int>(bits >> 23) - 127;
    double m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    // m in [sqrt(1/2), sqrt(2)), so that |ln m| stays below half of ln 2.
    if (m > 1.4142135623730951) {
        m *= 0.5;
        e += 1;
    }
    // ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.1716. m - 1 and
    // m + 1 are exact (m has 24 bits), the quotient is rounded once. The
    // series to s^21 leaves a remainder below 2^-56 of its sum, and the
    // eleven Horner steps over a sum within [1, 1.0101] add at most 2^-48,
    // so ln m is within 2^-47.9 of itself relative. e ln 2 is within 2^-52
    // relative, and when e is not 0, |e ln 2| >= 2 |ln m|, so the sum loses
    // at most a factor of 2 to cancellation: the result is within 2^-47
    // relative; 2^-46 is the bound taken.
    const double s = (m - 1.0) / (m + 1.0);
    const double z = s * s;
    double p = 1.0 / 21.0;
    for (int k = 9; k >= 0; --k) p = p * z + 1.0 / static_cast<double>(2 * k + 1);
    const double v = static_cast<double>(e) * LN2_D + 2.0 * s * p;
    const double err = std::fabs(v) * 0x1p-46;
    const auto lo = static_cast<float>(v - err);
    const auto hi = static_cast<float>(v + err);
    if (lo != hi) return std::nullopt;
    return lo;
}

float detail::logf_exact(float x) {
    if (std::isnan(x) || x < 0.0f) return std::numeric_limits<float>::quiet_NaN();
    if (x == 0.0f) return -std::numeric_limits<float>::infinity();
    if (std::isinf(x)) return x;
    return mpfr_unary_single(x, mpfr_log);
}

float logf(float x) {
    if (auto r = detail::logf_fast(x)) return *r;
    return detail::logf_exact(x);
}

// ---------------------------------------------------------------------------
// The sincosf algorithm.

namespace {

struct SincosfTable {
    double sign[4];
    double hpi_inv;
    double hpi;
    double c0, c1, c2, c3, c4;
    double s1, s2, s3;
};

constexpr SincosfTable SINCOSF_T[2] = {
    {{1.0, -1.0, -1.0, 1.0}, 0x1.45F306DC9C883p+23, 0x1.921FB54442D18p0, 0x1p0, -0x1.ffffffd0c621cp-2,
     0x1.55553e1068f19p-5, -0x1.6c087e89a359dp-10, 0x1.99343027bf8c3p-16, -0x1.555545995a603p-3,
     0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13},
    {{1.0, -1.0, -1.0, 1.0}, 0x1.45F306DC9C883p+23, 0x1.921FB54442D18p0, -0x1p0, 0x1.ffffffd0c621cp-2,
     -0x1.55553e1068f19p-5, 0x1.6c087e89a359dp-10, -0x1.99343027bf8c3p-16, -0x1.555545995a603p-3,
     0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13},
};

constexpr double PI64 = 0x1.921FB54442D18p-62;

constexpr std::uint32_t INV_PIO4[24] = {
    0xa2,       0xa2f9,     0xa2f983,   0xa2f9836e, 0xf9836e4e, 0x836e4e44, 0x6e4e4415, 0x4e441529,
    0x441529fc, 0x1529fc27, 0x29fc2757, 0xfc2757d1, 0x2757d1f5, 0x57d1f534, 0xd1f534dd, 0xf534ddc0,
    0x34ddc0db, 0xddc0db62, 0xc0db6295, 0xdb629599, 0x6295993c, 0x95993c43, 0x993c4390, 0x3c439041,
};

std::uint32_t top12(float y) { return (std::bit_cast<std::uint32_t>(y) >> 20) & 0x7ffU; }

double sine_part(double x, double x2, const SincosfTable& p) {
    double x3 = x * x2;
    double t = p.s2 + x2 * p.s3;
    double x5 = x3 * x2;
    double s = x + x3 * p.s1;
    return s + x5 * t;
}

double cosine_part(double x2, const SincosfTable& p) {
    double x4 = x2 * x2;
    double u = p.c3 + x2 * p.c4;
    double v = p.c0 + x2 * p.c1;
    double x6 = x4 * x2;
    double c = v + x4 * p.c2;
    return c + x6 * u;
}

void sincosf_poly(double x, double x2, const SincosfTable& p, std::uint32_t n, float& sine, float& cosine) {
    double s = sine_part(x, x2, p);
    double c = cosine_part(x2, p);
    if ((n & 1U) != 0) {
        sine = static_cast<float>(c);
        cosine = static_cast<float>(s);
    } else {
        sine = static_cast<float>(s);
        cosine = static_cast<float>(c);
    }
}

// The single output whose part quadrant n selects: the sine part for even n.
float sinf_poly(double x, double x2, const SincosfTable& p, std::uint32_t n) {
    if ((n & 1U) == 0) return static_cast<float>(sine_part(x, x2, p));
    return static_cast<float>(cosine_part(x2, p));
}

// hpi split so that n times either half is exact for |n| < 2^27: 25 and 24
// significant bits.
constexpr double HPI_HI = 0x1.921fb5p0;
constexpr double HPI_LO = 0x1.110b46p-26;
static_assert(HPI_HI + HPI_LO == SINCOSF_T[0].hpi && SINCOSF_T[0].hpi == SINCOSF_T[1].hpi);

double reduce_fast(double x, const SincosfTable& p, std::int32_t& n) {
    double r = x * p.hpi_inv;
    auto t = static_cast<std::int32_t>(r);
    // Adding 0x800000 before the shift rounds to the nearest quadrant.
    n = static_cast<std::int32_t>(static_cast<std::uint32_t>(t) + 0x800000U) >> 24;
    // x - n * hpi rounded once, as the algorithm's multiply-subtract is
    // fused: rounding the product first costs up to a quarter of a single's
    // last place where x lies near a multiple of pi/2 and the difference
    // cancels (cos 0x1.019c5p+6 came out 0.78 units off). Both products are
    // exact, and x - n * HPI_HI is too (Sterbenz: n is x's nearest quadrant),
    // so the last subtraction is the only rounding.
    const double nd = n;
    return (x - nd * HPI_HI) - nd * HPI_LO;
}

double reduce_large(std::uint32_t xi, std::int32_t& np) {
    const std::uint32_t* arr = &INV_PIO4[(xi >> 26) & 15U];
    std::uint32_t shift = (xi >> 23) & 7U;
    std::uint32_t m = ((xi & 0xffffffU) | 0x800000U) << shift;
    std::uint64_t a = static_cast<std::uint32_t>(m * arr[0]);
    std::uint64_t b = std::uint64_t{m} * arr[4];
    std::uint64_t c = std::uint64_t{m} * arr[8];
    std::uint64_t w = (c >> 32) | (a << 32);
    w += b;
    std::uint64_t n = (w + (1ULL << 61)) >> 62;
    w -= n << 62;
    np = static_cast<std::int32_t>(n);
    return static_cast<double>(static_cast<std::int64_t>(w)) * PI64;
}

enum class Want { Sine, Cosine, Both };

void sincosf_impl(float y, Want want, float& sine, float& cosine) {
    double x = y;
    std::uint32_t t = top12(y);
    auto out = [&](double xs, double x2, const SincosfTable& p, std::uint32_t n) {
        if (want == Want::Both) {
            sincosf_poly(xs, x2, p, n, sine, cosine);
        } else if (want == Want::Sine) {
            sine = sinf_poly(xs, x2, p, n);
        } else {
            cosine = sinf_poly(xs, x2, p, n ^ 1U);
        }
    };
    if (t < 0x3f4) {
        if (t < 0x398) {
            sine = y;
            cosine = 1.0f;
            return;
        }
        out(x, x * x, SINCOSF_T[0], 0);
        return;
    }
    if (t < 0x42f) {
        std::int32_t n = 0;
        const SincosfTable* p = &SINCOSF_T[0];
        double r = reduce_fast(x, *p, n);
        double s = p->sign[n & 3];
        if ((n & 2) != 0) p = &SINCOSF_T[1];
        out(r * s, r * r, *p, static_cast<std::uint32_t>(n));
        return;
    }
    if (t < 0x7f8) {
        auto xi = std::bit_cast<std::uint32_t>(y);
        std::int32_t n = 0;
        double r = reduce_large(xi, n);
        auto sign_bit = static_cast<std::int32_t>(xi >> 31);
        std::int32_t q = n + sign_bit;
        double s = SINCOSF_T[0].sign[q & 3];
        const SincosfTable* p = (q & 2) != 0 ? &SINCOSF_T[1] : &SINCOSF_T[0];
        out(r * s, r * r, *p, static_cast<std::uint32_t>(n));
        return;
    }
    sine = y - y;
    cosine = y - y;
}

}  // namespace

float sinf(float x) {
    float s = 0.0f;
    float c = 0.0f;
    sincosf_impl(x, Want::Sine, s, c);
    return s;
}

float cosf(float x) {
    float s = 0.0f;
    float c = 0.0f;
    sincosf_impl(x, Want::Cosine, s, c);
    return c;
}

void sincosf(float x, float& sine, float& cosine) { sincosf_impl(x, Want::Both, sine, cosine); }

}  // namespace brov::math
