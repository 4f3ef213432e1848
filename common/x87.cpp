/*
 * Computes extended-precision results with integer arithmetic on a mantissa and an exponent, then
 * builds angle and axis math on top. Add, multiply and divide form a 128-bit intermediate and
 * leave the rounding to round128; subtraction and comparison go through addition. The
 * single-precision helpers try plain doubles first and fall back to the extended path when a
 * double can't settle the rounding. Degrees thus pass through deg_to_rad_x87, sine and cosine, and
 * axis_from_sincos to become rows.
 */
#include "common/x87.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "common/internal_error.h"
#include "common/math.h"

namespace brov {

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

constexpr std::uint64_t TOP_BIT = 0x8000000000000000ULL;

// The exponent is unbounded within 32 bits; sums that leave that range wrap
// instead of being undefined.
std::int32_t wrap_exponent(std::int64_t e) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(e)));
}

int clz128(u128 p) {
    auto hi = static_cast<std::uint64_t>(p >> 64);
    if (hi != 0) return std::countl_zero(hi);
    return 64 + std::countl_zero(static_cast<std::uint64_t>(p));
}

// Rounds the nonzero value p * 2^e to a 64-bit mantissa, nearest even.
Ext80 round128(u128 p, std::int64_t e, std::uint8_t sign) {
    int lz = clz128(p);
    // The value fits in 64 bits, so it moves up until bit 63 is set and nothing is lost: p = 1
    // becomes 2^63 with the exponent lowered by 63. A zero p would ask for an undefined shift by
    // 64, which is why callers return zeros first.
    if (lz >= 64) {
        int up = lz - 64;
        return Ext80{static_cast<std::uint64_t>(p) << up, wrap_exponent(e - up), sign};
    }
    int s = 64 - lz;
    auto q = static_cast<std::uint64_t>(p >> s);
    u128 rem = p & ((u128{1} << s) - 1);
    u128 half = u128{1} << (s - 1);
    // On a tie the even neighbour wins: p = 2^64 + 1 stays at q = 2^63, while p = 2^64 + 3 goes
    // from 2^63 + 1 to 2^63 + 2.
    if (rem > half || (rem == half && (q & 1U) != 0)) {
        ++q;
        // All ones rounded up wraps to 0, meaning 2^64, so the mantissa restarts at 2^63 one
        // exponent higher.
        if (q == 0) {
            q = TOP_BIT;
            ++s;
        }
    }
    return Ext80{q, wrap_exponent(e + s), sign};
}

// Shifts m right by s (0 <= s, any size) rounding to nearest even.
std::uint64_t round_shift_right(std::uint64_t m, int s) {
    if (s == 0) return m;
    if (s > 64) return 0;  // the remainder m < 2^64 <= half
    u128 p = m;
    auto q = static_cast<std::uint64_t>(p >> s);
    u128 rem = p & ((u128{1} << s) - 1);
    u128 half = u128{1} << (s - 1);
    if (rem > half || (rem == half && (q & 1U) != 0)) ++q;
    return q;
}

// q * 2^e for an integer q of at most 54 bits, with one rounding at most
// (only where the result leaves the normal double range).
double scale_to_double(std::uint64_t q, std::int64_t e) {
    // The limits keep the cast to int in range without changing the result: beyond them a nonzero
    // q is already infinite or zero as a double.
    if (e > 4000) e = 4000;
    if (e < -4000) e = -4000;
    return std::ldexp(static_cast<double>(q), static_cast<int>(e));
}

}  // namespace

Ext80 x87_from_f64(double x) {
    auto bits = std::bit_cast<std::uint64_t>(x);
    auto sign = static_cast<std::uint8_t>(bits >> 63);
    auto biased = static_cast<std::int32_t>((bits >> 52) & 0x7FF);
    std::uint64_t frac = bits & 0xFFFFFFFFFFFFFULL;
    if (biased == 0 && frac == 0) return Ext80{0, 0, sign};
    // Normal doubles get their implicit top bit back; subnormals have none. For 1.0 the
    // significand 2^52 with e = -52 moves up by 11 to mantissa 2^63 and exponent -63.
    std::uint64_t sig = biased != 0 ? (frac | (1ULL << 52)) : frac;
    std::int32_t e = biased != 0 ? biased - 1075 : -1074;
    int shift = std::countl_zero(sig);
    return Ext80{sig << shift, e - shift, sign};
}

Ext80 x87_from_f32(float x) { return x87_from_f64(static_cast<double>(x)); }

float x87_to_f32(const Ext80& a) {
    if (a.mantissa == 0) return a.sign != 0 ? -0.0f : 0.0f;
    std::int64_t e = a.exponent;
    int shift = 40;
    // The leading bit is worth 2^(e + 63). Below 2^-126 the result is subnormal, and the shift
    // makes q count units of 2^-149: the value 2^-149 has e = -212, is shifted by 63 and gives q =
    // 1. Rounding at the final width here keeps the cast below from rounding again.
    if (e + 63 < -126) {
        std::int64_t s = -149 - e;
        shift = s > 127 ? 127 : static_cast<int>(s);
    }
    std::uint64_t q = round_shift_right(a.mantissa, shift);
    auto f = static_cast<float>(scale_to_double(q, e + shift));
    return a.sign != 0 ? -f : f;
}

double x87_to_f64(const Ext80& a) {
    if (a.mantissa == 0) return a.sign != 0 ? -0.0 : 0.0;
    std::uint64_t q = a.mantissa >> 11;
    std::uint64_t low11 = a.mantissa & 0x7FF;
    // Of the 11 dropped bits 0x400 is half. Low twelve bits of 0xC00 are a tie above an odd q and
    // round up; 0x400 is a tie above an even q and stays.
    if (low11 > 0x400 || (a.mantissa & 0xFFF) == 0xC00) ++q;
    double d = scale_to_double(q, std::int64_t{a.exponent} + 11);
    return a.sign != 0 ? -d : d;
}

Ext80 x87_add_core(const Ext80& a, const Ext80& b) {
    bool az = a.mantissa == 0;
    bool bz = b.mantissa == 0;
    if (az && bz) return Ext80{0, a.exponent, static_cast<std::uint8_t>(a.sign != 0 ? b.sign : 0)};
    if (bz) return a;
    if (az) return b;
    // Ordering by magnitude keeps B at least as large as S, so the subtraction can't go below zero
    // and the result takes the larger operand's sign.
    bool a_big = a.exponent > b.exponent || (a.exponent == b.exponent && a.mantissa >= b.mantissa);
    const Ext80& big = a_big ? a : b;
    const Ext80& small = a_big ? b : a;
    std::int64_t d = std::int64_t{big.exponent} - small.exponent;
    // Placed 62 bits up, each operand stays below 2^126 and the sum fits. 1.0 + 0.5 gives B =
    // 2^125 and S = 2^124, which the exponent -63 - 62 turns into 1.5.
    u128 B = u128{big.mantissa} << 62;
    u128 S;
    if (d <= 126) {
        u128 placed = u128{small.mantissa} << 62;
        S = placed >> d;
        // Bits shifted out are folded into bit 0, so the rounding still sees that the value is not
        // exact and not a tie. With d above 126 this mark is all that is left of the smaller
        // operand.
        if (d > 0 && (placed & ((u128{1} << d) - 1)) != 0) S |= 1;
    } else {
        S = 1;
    }
    u128 P;
    if (big.sign == small.sign) {
        P = B + S;
    } else {
        if (B == S) return Ext80{0, 0, 0};
        P = B - S;
    }
    return round128(P, std::int64_t{big.exponent} - 62, big.sign);
}

Ext80 x87_add(const Ext80& a, const Ext80& b) { return x87_add_core(a, b); }

Ext80 x87_sub(const Ext80& a, const Ext80& b) { return x87_add_core(a, x87_neg(b)); }

Ext80 x87_mul(const Ext80& a, const Ext80& b) {
    auto sign = static_cast<std::uint8_t>(a.sign != b.sign ? 1 : 0);
    u128 p = u128{a.mantissa} * b.mantissa;
    if (p == 0) return Ext80{0, 0, sign};
    return round128(p, std::int64_t{a.exponent} + b.exponent, sign);
}

Ext80 x87_div(const Ext80& a, const Ext80& b) {
    auto sign = static_cast<std::uint8_t>(a.sign != b.sign ? 1 : 0);
    // Tested before the divisor, so 0 / 0 yields a zero instead of an internal error.
    if (a.mantissa == 0) return Ext80{0, a.exponent, sign};
    if (b.mantissa == 0) internal_error("x87 division of a nonzero value by zero");
    // With both mantissas at least 2^63 the quotient lies between 2^63 and 2^65, so it has the
    // full 64 bits and room for two more.
    u128 n = u128{a.mantissa} << 64;
    u128 q = n / b.mantissa;
    u128 r = n % b.mantissa;
    u128 twice_r = r << 1;
    // Guard says that the remainder is at least half the divisor, sticky that something is left
    // beyond that. For 1 / 3 the remainder is two thirds of the divisor, both are set and the
    // mantissa rounds up. These two bits and the shift by 64 make the 66 taken from the exponent.
    bool guard = twice_r >= b.mantissa;
    bool sticky = guard ? twice_r != b.mantissa : r != 0;
    u128 p = (q << 2) | (u128{guard} << 1) | u128{sticky};
    return round128(p, std::int64_t{a.exponent} - b.exponent - 66, sign);
}

int x87_cmp(const Ext80& a, const Ext80& b) {
    Ext80 d = x87_add_core(a, x87_neg(b));
    if (d.mantissa == 0) return 0;
    return d.sign != 0 ? -1 : 1;
}

Ext80 x87_sqrt(const Ext80& a) {
    if (a.mantissa == 0) return a;
    // An odd exponent gives one shift bit back so that the remaining exponent halves exactly. For
    // 4.0, with mantissa 2^63 and exponent -61, p is 1, n is 2^126, the root 2^63 and e -62, which
    // is 2.
    int p = static_cast<int>(static_cast<std::uint32_t>(a.exponent) & 1U);
    u128 n = u128{a.mantissa} << (64 - p);
    // floor(sqrt(n)): a double estimate, integer Newton steps, then the exact
    // correction. Every candidate is kept below 2^64 so g*g fits in 128 bits.
    constexpr u128 MAX_G = 0xFFFFFFFFFFFFFFFFULL;
    auto clamp = [&](u128 g) { return g > MAX_G ? MAX_G : (g == 0 ? u128{1} : g); };
    u128 g = clamp(static_cast<u128>(std::sqrt(static_cast<double>(n))));
    for (int i = 0; i < 3; ++i) g = clamp((n / g + g) >> 1);
    while (g * g > n) --g;
    while (g < MAX_G && (g + 1) * (g + 1) <= n) ++g;
    u128 r = n - g * g;
    std::int64_t e = (std::int64_t{a.exponent} + p - 64) / 2;
    // The root lies above g + 1/2 exactly when n exceeds g*g + g, so the integer remainder settles
    // the rounding and no tie can occur.
    u128 root = r > g ? g + 1 : g;
    if (root > MAX_G) return Ext80{TOP_BIT, wrap_exponent(e + 1), 0};
    return Ext80{static_cast<std::uint64_t>(root), wrap_exponent(e), 0};
}

Ext80 x87_floor(const Ext80& a) {
    if (a.mantissa == 0 || a.exponent >= 0) return a;
    std::int64_t k = -std::int64_t{a.exponent};
    // Here the magnitude is below 1, so the floor is 0 or -1; leaving early also keeps the shifts
    // below 64.
    if (k > 63) {
        if (a.sign == 0) return Ext80{0, 0, 0};
        return Ext80{TOP_BIT, -63, 1};
    }
    std::uint64_t c = a.mantissa >> k;
    // The shift truncates toward zero, so a negative value with a fraction needs one more in
    // magnitude: -2.5 has c = 2, which becomes 3 for -3.
    if (a.sign != 0 && (a.mantissa & ((1ULL << k) - 1)) != 0) ++c;
    if (c == 0) return Ext80{0, 0, 0};
    int shift = std::countl_zero(c);
    return Ext80{c << shift, -shift, a.sign};
}

namespace {

// The nearest double to a signed 128-bit integer, ties to even.
double i128_to_double(i128 v) {
    bool neg = v < 0;
    u128 m = neg ? u128(0) - static_cast<u128>(v) : static_cast<u128>(v);
    if (m == 0) return 0.0;
    int lz = clz128(m);
    int bits = 128 - lz;
    double d;
    if (bits <= 53) {
        d = static_cast<double>(static_cast<std::uint64_t>(m));
    } else {
        int s = bits - 53;
        auto q = static_cast<std::uint64_t>(m >> s);
        u128 rem = m & ((u128{1} << s) - 1);
        u128 half = u128{1} << (s - 1);
        if (rem > half || (rem == half && (q & 1U) != 0)) ++q;
        d = std::ldexp(static_cast<double>(q), s);
    }
    return neg ? -d : d;
}

// The high 128 bits of the 256-bit product of a and b, shifted right by a
// further `extra` bits (0 <= extra < 128).
u128 mul_high(u128 a, u128 b, int extra) {
    const u128 mask = 0xFFFFFFFFFFFFFFFFULL;
    u128 a0 = a & mask, a1 = a >> 64, b0 = b & mask, b1 = b >> 64;
    u128 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    // The three parts of weight 2^64 can sum to more than 64 bits; the upper half of mid is the
    // carry into hi.
    u128 mid = (p00 >> 64) + (p01 & mask) + (p10 & mask);
    u128 hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
    u128 lo = (mid << 64) | (p00 & mask);
    if (extra == 0) return hi;
    (void)lo;
    return hi >> extra;
}

// pi/2 * 2^65 with the FPU's 66-bit pi, twice that, and floor(2^194 / PI65) + 1.
constexpr u128 PIH = (u128{3} << 64) | 0x243F6A8885A308D3ULL;
constexpr u128 PI65 = (u128{6} << 64) | 0x487ED5110B4611A6ULL;
constexpr u128 K_INV = (u128{0xA2F9836E4E44152AULL} << 64) | 0x00062BC40DA276BFULL;

}  // namespace

Ext80 x87_sin_cos(const Ext80& x, X87Trig which) {
    bool cosine = which == X87Trig::Cosine;
    if (x.mantissa == 0) return cosine ? Ext80{TOP_BIT, -63, 0} : x;
    if (x.exponent >= 0) return x;
    // For magnitudes from 0.25 to below 2^62 the argument is an exact integer count of 2^-65, and
    // adding pi/2 turns the cosine into a sine.
    if (x.exponent >= -65 && x.exponent <= -2) {
        u128 X = u128{x.mantissa} << (x.exponent + 65);
        u128 Y = cosine ? X + PIH : X;
        u128 Z = Y + PIH;
        // floor(Z * K / 2^194): the high half of the product is / 2^128.
        u128 q = mul_high(Z, K_INV, 66);
        // q is the nearest multiple of pi, so R lies within about pi/2 of zero; the unsigned
        // difference may wrap, and the cast restores its sign. For the sine of 3, q is 1, R stands
        // for -0.1416, and flipping its sine for the odd q gives 0.1411.
        auto R = static_cast<i128>(Y - q * PI65);
        double r = i128_to_double(R) * 0x1p-65;
        double s = math::sin(r);
        bool q_odd = (q & 1U) != 0;
        // An odd q flips the sign. A negative x leaves the cosine alone but reverses the sine,
        // hence the flip at even q there.
        bool negate = x.sign == 0 ? q_odd : (q_odd == cosine);
        return x87_from_f64(negate ? -s : s);
    }
    double d = x87_to_f64(x);
    return x87_from_f64(cosine ? math::cos(d) : math::sin(d));
}

Ext80 x87_sin(const Ext80& x) { return x87_sin_cos(x, X87Trig::Sine); }

Ext80 x87_cos(const Ext80& x) { return x87_sin_cos(x, X87Trig::Cosine); }

// ---------------------------------------------------------------------------
// Exact single-precision conversions and angle math.

namespace {

std::uint32_t f32_bits(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint32_t f32_biased_exponent(float f) { return (f32_bits(f) >> 23) & 0xFFU; }

// Whether the double d, narrowed to single, lies more than 16 of its own
// last-place units from a single-precision rounding midpoint: the 29 bits the
// narrowing drops, against the half-way pattern 0x10000000.
bool clear_of_midpoint(double d) {
    auto low = static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(d) & 0x1FFFFFFFULL);
    std::int64_t dist = low - 0x10000000;
    if (dist < 0) dist = -dist;
    return dist > 16;
}

float round_f32_slow(double p, double q, double r, double s) {
    return x87_to_f32(x87_add(x87_mul(x87_from_f64(p), x87_from_f64(q)), x87_mul(x87_from_f64(r), x87_from_f64(s))));
}

}  // namespace

std::optional<float> round_f32_fast(double a, double b) {
    auto f = static_cast<float>(a);
    std::uint32_t be = f32_biased_exponent(f);
    // Narrowing to a subnormal drops more than 29 bits, so the midpoint test wouldn't apply.
    if (be == 0 || be == 255) return std::nullopt;
    // With b = |a| + |u| this holds when the sum is at least as large as the product u, so little
    // precision was cancelled away.
    if (2.0 * std::fabs(a) >= b) {
        if (clear_of_midpoint(a)) return f;
        return std::nullopt;
    }
    // Heavy cancellation: the double sum is only known to within e, so both
    // neighbouring midpoints must be farther than that.
    double e = b * 0x1p-51;
    double m = f;
    double up = std::nextafter(f, INFINITY);
    double down = std::nextafter(f, -INFINITY);
    if (std::fabs(a + (up + m) * -0.5) > e && std::fabs(a + (down + m) * -0.5) > e) return f;
    return std::nullopt;
}

float round_f32_exact(double a, double b, double p, double q, double r, double s) {
    if (auto f = round_f32_fast(a, b)) return *f;
    return round_f32_slow(p, q, r, s);
}

std::optional<float> deg_to_rad_x87_fast(float degrees) {
    double b = static_cast<double>(degrees) * X87_RAD;
    auto f = static_cast<float>(b);
    std::uint32_t be = f32_biased_exponent(f);
    if (be != 0 && be != 255 && clear_of_midpoint(b)) return f;
    return std::nullopt;
}

float deg_to_rad_x87_exact(float degrees) {
    // The model would take an infinity for 2^128 and narrow the product to a finite single, so
    // this case is answered first.
    if (!std::isfinite(degrees)) return std::signbit(degrees) ? -INFINITY : INFINITY;
    return x87_to_f32(x87_mul(x87_from_f32(degrees), x87_from_f64(X87_RAD)));
}

float deg_to_rad_x87(float degrees) {
    if (auto f = deg_to_rad_x87_fast(degrees)) return *f;
    return deg_to_rad_x87_exact(degrees);
}

namespace {

struct SinCos3 {
    float sp, cp, sy, cy, sr, cr;
};

Axis axis_from_sincos(const SinCos3& t) {
    const double sp = t.sp, cp = t.cp, sy = t.sy, cy = t.cy, sr = t.sr, cr = t.cr;
    Axis axis{};
    axis[0] = {t.cy * t.cp, t.sy * t.cp, -t.sp};
    // A product of two singles has at most 48 bits and is exact in a double, so t1 and t2 bring no
    // error into the sums.
    const double t1 = sp * -sr;
    const double t2 = sp * cr;
    {
        double u = t1 * cy;
        double a = sy * cr + u;
        axis[1][0] = round_f32_exact(a, std::fabs(a) + std::fabs(u), t1, cy, cr, sy);
    }
    {
        double u = t1 * sy;
        double a = u - cy * cr;
        axis[1][1] = round_f32_exact(a, std::fabs(a) + std::fabs(u), t1, sy, -cr, cy);
    }
    axis[1][2] = static_cast<float>(cp * -sr);
    {
        double u = t2 * cy;
        double a = sy * sr + u;
        axis[2][0] = round_f32_exact(a, std::fabs(a) + std::fabs(u), t2, cy, sr, sy);
    }
    {
        double u = t2 * sy;
        double a = u - cy * sr;
        axis[2][1] = round_f32_exact(a, std::fabs(a) + std::fabs(u), t2, sy, -sr, cy);
    }
    axis[2][2] = t.cp * t.cr;
    return axis;
}

}  // namespace

Axis radians_to_axis(float pitch, float yaw, float roll) {
    auto sc = [](float v, float& s, float& c) {
        s = static_cast<float>(math::sin(static_cast<double>(v)));
        c = static_cast<float>(math::cos(static_cast<double>(v)));
    };
    SinCos3 t{};
    sc(pitch, t.sp, t.cp);
    sc(yaw, t.sy, t.cy);
    sc(roll, t.sr, t.cr);
    return axis_from_sincos(t);
}

Axis angles_to_axis(float pitch, float yaw, float roll) {
    return radians_to_axis(deg_to_rad_x87(pitch), deg_to_rad_x87(yaw), deg_to_rad_x87(roll));
}

Axis angles_to_entity_axis(float pitch, float yaw, float roll) {
    Axis axis = angles_to_axis(pitch, yaw, roll);
    // Subtraction differs from negation at zero: for zero angles the right row (0, -1, -0) becomes
    // (0, 1, 0).
    for (float& v : axis[1]) v = 0.0f - v;
    return axis;
}

Axis angles_deg_to_axis(float pitch, float yaw, float roll) {
    SinCos3 t{};
    math::sincosf(deg_to_rad_x87(pitch), t.sp, t.cp);
    math::sincosf(deg_to_rad_x87(yaw), t.sy, t.cy);
    math::sincosf(deg_to_rad_x87(roll), t.sr, t.cr);
    return axis_from_sincos(t);
}

float x87_sqrt_to_f32(std::uint8_t mode, const Ext80& x) {
    if (mode == 0) return x87_to_f32(x87_sqrt(x));
    // Mode 2 rounds the operand to single before the root; the last line takes a double root and
    // narrows it afterwards.
    if (mode == 2) return std::sqrt(x87_to_f32(x));
    return static_cast<float>(std::sqrt(x87_to_f64(x)));
}

float x87_rad_to_deg_f32(float radians) {
    return x87_to_f32(x87_div(x87_mul(x87_from_f32(radians), x87_from_f32(180.0f)), x87_from_f64(X87_PI_D)));
}

float x87_rad_to_deg_wrapped_ext(const Ext80& pi, double radians, float scale) {
    // The quotient is narrowed to single before its sign is tested, so the wrap starts from an
    // already rounded value.
    float g = x87_to_f32(x87_div(x87_mul(x87_from_f64(radians), x87_from_f32(scale)), pi));
    return x87_to_f32(x87_add(x87_from_f32(g < 0.0f ? 360.0f : 0.0f), x87_from_f32(g)));
}

float x87_rad_to_deg_wrapped(double radians, double scale) {
    float g = x87_to_f32(x87_div(x87_mul(x87_from_f64(radians), x87_from_f64(scale)), x87_from_f64(X87_PI_D)));
    return g < 0.0f ? 360.0f + g : g;
}

Ext80 x87_angle_normalize_360(float degrees) {
    const Ext80 full = x87_from_f32(360.0f);
    Ext80 t = x87_mul(x87_from_f32(degrees), x87_from_f32(X87_INV_360));
    // For -90, t is near -0.25, its floor -1, frac near 0.75 and d near 270; s is then negative
    // and d is returned.
    Ext80 frac = x87_add(t, x87_neg(x87_floor(t)));
    Ext80 d = x87_mul(frac, full);
    // A tiny negative angle makes frac round to 1 and d to 360, so s is +0 and is returned.
    Ext80 s = x87_add(d, x87_neg(full));
    // A d that rounded up to 360 wraps to 0.
    if (s.mantissa != 0 && s.sign != 0) return d;
    return s;
}

}  // namespace brov
