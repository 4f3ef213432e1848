/*
 * Emulates the x87 FPU's extended arithmetic with integers and builds on it angle, axis, blend,
 * spread and swing calculations whose rounding has to match. A value enters through the
 * conversions from float or double, passes through operations that round to a 64-bit mantissa, and
 * leaves through a final narrowing. Nonzero mantissas must have their top bit set, since the
 * shifts and comparisons count on it, and a zero mantissa means zero. Some angle functions try
 * plain double arithmetic first and take the extended path when the rounding is in doubt. The one
 * state kept between calls is a per-thread cache of axes.
 */
#include "math/x87.h"

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

#include "base/internal_error.h"
#include "math/math.h"

namespace brov::math {

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

// The lowest normalised mantissa, 2^63. With exponent −63 it is the value 1, the form used below
// for cos 0 and for the floor of small negative values.
constexpr std::uint64_t TOP_BIT = 0x8000000000000000ULL;

// The exponent is unbounded within 32 bits; sums that leave that range wrap
// instead of being undefined.
std::int32_t wrap_exponent(std::int64_t e) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(e)));
}

// Gives 128 for zero, which the rounding functions cannot shift by, so their callers deal with a
// zero before they get there.
int clz128(u128 p) {
    auto hi = static_cast<std::uint64_t>(p >> 64);
    if (hi != 0) return std::countl_zero(hi);
    return 64 + std::countl_zero(static_cast<std::uint64_t>(p));
}

// Rounds the nonzero value p * 2^e to a 64-bit mantissa, nearest even.
Ext80 round128(u128 p, std::int64_t e, std::uint8_t sign) {
    int lz = clz128(p);
    // At most 64 significant bits: shifting up loses nothing, so there is no rounding here.
    if (lz >= 64) {
        int up = lz - 64;
        return Ext80{static_cast<std::uint64_t>(p) << up, wrap_exponent(e - up), sign};
    }
    int s = 64 - lz;
    auto q = static_cast<std::uint64_t>(p >> s);
    u128 rem = p & ((u128{1} << s) - 1);
    u128 half = u128{1} << (s - 1);
    if (rem > half || (rem == half && (q & 1U) != 0)) {
        ++q;
        // A mantissa of all ones that rounds up wraps to 0. The true result is 2^64, written as
        // 2^63 with the exponent one higher.
        if (q == 0) {
            q = TOP_BIT;
            ++s;
        }
    }
    return Ext80{q, wrap_exponent(e + s), sign};
}

// The exponent of the extended format's smallest denormal, 2^-16445, and of
// its smallest normal value, 2^-16382.
constexpr std::int64_t DENORMAL_UNIT_EXPONENT = -16445;
constexpr std::int64_t MIN_NORMAL_EXPONENT = -16382;

// As `round128`, but a result below the format's normal range is rounded to
// the denormal grid of 2^-16445, nearest even, as the FPU does with its
// underflow exception masked: the value 2^-16446 or less becomes a zero of
// the sign. A denormal comes back normalised like every other value. The
// lowest bit of p may be a sticky bit: the callers keep at least three bits
// below the grid, so a sticky bit never decides a tie.
Ext80 round128_bounded(u128 p, std::int64_t e, std::uint8_t sign) {
    // The exponent of p's leading bit, which decides between the normal and the denormal grid
    // before any rounding. For p = 1 and e = 0, clz128 is 127 and top is 0.
    const std::int64_t top = e + 127 - clz128(p);
    if (top >= MIN_NORMAL_EXPONENT) return round128(p, e, sign);
    const std::int64_t s = DENORMAL_UNIT_EXPONENT - e;
    std::uint64_t q = 0;
    if (s <= 0) {
        q = static_cast<std::uint64_t>(p) << -s;  // exact: fewer than 63 bits above the grid
    } else if (s <= 128) {
        // Shifting a 128-bit integer by 128 is undefined, so that case is spelled out. For a
        // larger s the whole of p is below half a grid step, and q stays 0.
        const u128 kept = s == 128 ? 0 : p >> s;
        const u128 rem = s == 128 ? p : p & ((u128{1} << s) - 1);
        const u128 half = u128{1} << (s - 1);
        q = static_cast<std::uint64_t>(kept);
        if (rem > half || (rem == half && (q & 1U) != 0)) ++q;
    }
    if (q == 0) return Ext80{0, 0, sign};
    const int up = std::countl_zero(q);
    // A q that rounded up to 2^63 needs no special case: up is 0 and the result is 2^63 ·
    // 2^−16445, the smallest normal value.
    return Ext80{q << up, static_cast<std::int32_t>(DENORMAL_UNIT_EXPONENT - up), sign};
}

// Shifts m right by s (0 <= s, any size) rounding to nearest even.
std::uint64_t round_shift_right(std::uint64_t m, int s) {
    if (s == 0) return m;
    if (s > 64) return 0;  // the remainder m < 2^64 <= half
    // Widened so that s = 64 is a valid shift. There q is 0 and m is compared with 2^63: above it
    // the result is 1, and exactly on it the tie goes to the even 0.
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
    // The clamp keeps the exponent within int for ldexp without changing a result: with q below
    // 2^54, 2^4000 still overflows to infinity and 2^−4000 still underflows to zero.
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
    // Zero has no leading bit to normalise on, so it leaves here with its sign.
    if (biased == 0 && frac == 0) return Ext80{0, 0, sign};
    std::uint64_t sig = biased != 0 ? (frac | (1ULL << 52)) : frac;
    // 1075 is the bias 1023 plus the 52 fraction bits, and subnormals share the fixed unit
    // 2^−1074. For 1.0, e is −52 and the shift 11 gives mantissa 2^63 with exponent −63. An
    // all-ones exponent is not singled out, so an infinity enters as the finite 2^1024.
    std::int32_t e = biased != 0 ? biased - 1075 : -1074;
    int shift = std::countl_zero(sig);
    return Ext80{sig << shift, e - shift, sign};
}

Ext80 x87_from_f32(float x) {
    auto bits = std::bit_cast<std::uint32_t>(x);
    // A biased exponent of 0xFF is read as a finite 2^128-sized value too:
    // the hardware widening to double would turn an infinity into 2^1024 and
    // quiet a signalling NaN.
    if (((bits >> 23) & 0xFFU) == 0xFFU) {
        std::uint64_t sig = (bits & 0x7FFFFFULL) | 0x800000ULL;
        // Shifting by 40 brings the implicit bit from 2^23 to 2^63. With exponent 65 an infinity
        // therefore reads as 2^128.
        return Ext80{sig << 40, 128 - 63, static_cast<std::uint8_t>(bits >> 31)};
    }
    return x87_from_f64(static_cast<double>(x));
}

float x87_to_f32(const Ext80& a) {
    if (a.mantissa == 0) return a.sign != 0 ? -0.0f : 0.0f;
    std::int64_t e = a.exponent;
    // Dropping 40 of 64 bits leaves the 24 of a normal single. Below 2^−126 the shift grows until
    // the last kept bit is worth 2^−149, so a subnormal is rounded once, on its own grid. For
    // 2^−149 itself the exponent is −212, the shift 63 and q is 1.
    int shift = 40;
    if (e + 63 < -126) {
        std::int64_t s = -149 - e;
        shift = s > 127 ? 127 : static_cast<int>(s);
    }
    std::uint64_t q = round_shift_right(a.mantissa, shift);
    // q has at most 24 bits, or is 2^24 after a carry, so neither step rounds again. A magnitude
    // that reaches 2^128 becomes an infinity.
    auto f = static_cast<float>(scale_to_double(q, e + shift));
    return a.sign != 0 ? -f : f;
}

double x87_to_f64(const Ext80& a) {
    if (a.mantissa == 0) return a.sign != 0 ? -0.0 : 0.0;
    std::uint64_t q = a.mantissa >> 11;
    std::uint64_t low11 = a.mantissa & 0x7FF;
    // The second test is the tie to even: 0xC00 in the low 12 bits means a remainder of exactly
    // half (0x400) under an odd q (0x800).
    if (low11 > 0x400 || (a.mantissa & 0xFFF) == 0xC00) ++q;
    double d = scale_to_double(q, std::int64_t{a.exponent} + 11);
    return a.sign != 0 ? -d : d;
}

Ext80 x87_add_core(const Ext80& a, const Ext80& b) {
    bool az = a.mantissa == 0;
    bool bz = b.mantissa == 0;
    // Two zeros sum to −0 just when both are negative. Otherwise the sum is +0.
    if (az && bz) return Ext80{0, a.exponent, static_cast<std::uint8_t>(a.sign != 0 ? b.sign : 0)};
    if (bz) return a;
    if (az) return b;
    bool a_big = a.exponent > b.exponent || (a.exponent == b.exponent && a.mantissa >= b.mantissa);
    const Ext80& big = a_big ? a : b;
    const Ext80& small = a_big ? b : a;
    std::int64_t d = std::int64_t{big.exponent} - small.exponent;
    // The larger mantissa sits at bit 62, leaving a free bit on top for the carry of a sum and 62
    // below for the rounding. The smaller one moves down by the exponent difference d.
    u128 B = u128{big.mantissa} << 62;
    u128 S;
    if (d <= 126) {
        u128 placed = u128{small.mantissa} << 62;
        S = placed >> d;
        // Up to d = 62 no bits are lost, as the low 62 are zero. Past that, a lost remainder is
        // recorded as a set lowest bit, so that a value just beside a tie is not taken for one.
        if (d > 0 && (placed & ((u128{1} << d) - 1)) != 0) S |= 1;
    } else {
        // The smaller operand is now far below the rounding position. One unit stands for it,
        // enough to show on which side of the larger value the exact result lies.
        S = 1;
    }
    u128 P;
    if (big.sign == small.sign) {
        P = B + S;
    } else {
        // Exact cancellation gives +0 whatever the operands' signs. It has to leave here because
        // round128 takes no zero.
        if (B == S) return Ext80{0, 0, 0};
        P = B - S;
    }
    return round128(P, std::int64_t{big.exponent} - 62, big.sign);
}

Ext80 x87_add(const Ext80& a, const Ext80& b) { return x87_add_core(a, b); }

Ext80 x87_sub(const Ext80& a, const Ext80& b) { return x87_add_core(a, x87_neg(b)); }

Ext80 x87_mul(const Ext80& a, const Ext80& b) {
    auto sign = static_cast<std::uint8_t>(a.sign != b.sign ? 1 : 0);
    // Two 64-bit mantissas fit exactly in 128 bits, so the product is rounded a single time, to
    // the normal or the denormal grid.
    u128 p = u128{a.mantissa} * b.mantissa;
    if (p == 0) return Ext80{0, 0, sign};
    return round128_bounded(p, std::int64_t{a.exponent} + b.exponent, sign);
}

Ext80 x87_div(const Ext80& a, const Ext80& b) {
    auto sign = static_cast<std::uint8_t>(a.sign != b.sign ? 1 : 0);
    // The dividend is tested before the divisor, so zero divided by zero also returns a zero. A
    // nonzero value over zero is an internal error.
    if (a.mantissa == 0) return Ext80{0, a.exponent, sign};
    if (b.mantissa == 0) internal_error("x87 division of a nonzero value by zero");
    u128 n = u128{a.mantissa} << 64;
    u128 q = n / b.mantissa;
    u128 r = n % b.mantissa;
    u128 twice_r = r << 1;
    // The quotient has 64 or 65 bits. A guard bit for the next binary place and a sticky bit for
    // the rest are appended, and the 66 in the exponent undoes the shifts by 64 and 2. For 1/3 the
    // fraction left is 2/3: doubled it passes 1, so guard and sticky are both set and the quotient
    // rounds up.
    bool guard = twice_r >= b.mantissa;
    bool sticky = guard ? twice_r != b.mantissa : r != 0;
    u128 p = (q << 2) | (u128{guard} << 1) | u128{sticky};
    return round128_bounded(p, std::int64_t{a.exponent} - b.exponent - 66, sign);
}

int x87_cmp(const Ext80& a, const Ext80& b) {
    Ext80 d = x87_add_core(a, x87_neg(b));
    // The sign of the rounded difference is enough, because the sum's exponent has no lower limit
    // and a nonzero difference cannot round to zero. +0 and −0 compare equal.
    if (d.mantissa == 0) return 0;
    return d.sign != 0 ? -1 : 1;
}

Ext80 x87_sqrt(const Ext80& a) {
    if (a.mantissa == 0) return a;
    // Halving the exponent needs it even, so an odd one passes a factor of 2 between mantissa and
    // exponent. For 4.0 (2^63 with exponent −61) p is 1, n is 2^126, g is 2^63 and e is −62, which
    // makes 2.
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
    // (g + ½)² is g² + g + ¼, so a remainder above g means that the root lies above g + ½. The
    // quarter rules out a tie between integers.
    u128 root = r > g ? g + 1 : g;
    if (root > MAX_G) return Ext80{TOP_BIT, wrap_exponent(e + 1), 0};
    return Ext80{static_cast<std::uint64_t>(root), wrap_exponent(e), 0};
}

Ext80 x87_floor(const Ext80& a) {
    if (a.mantissa == 0 || a.exponent >= 0) return a;
    std::int64_t k = -std::int64_t{a.exponent};
    // The magnitude is below 1: the floor is 0 for a positive value and −1 for a negative one.
    if (k > 63) {
        if (a.sign == 0) return Ext80{0, 0, 0};
        return Ext80{TOP_BIT, -63, 1};
    }
    std::uint64_t c = a.mantissa >> k;
    // A negative value with a fraction moves away from zero: −2.5 has c = 2, which becomes 3, for
    // −3.
    if (a.sign != 0 && (a.mantissa & ((1ULL << k) - 1)) != 0) ++c;
    if (c == 0) return Ext80{0, 0, 0};
    int shift = std::countl_zero(c);
    return Ext80{c << shift, -shift, a.sign};
}

namespace {

// The nearest double to a signed 128-bit integer, ties to even.
double i128_to_double(i128 v) {
    // The magnitude is formed in unsigned arithmetic, since negating the lowest signed value would
    // overflow.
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

// The high half of the 256-bit product of a and b.
u128 mul_high(u128 a, u128 b) {
    const u128 mask = 0xFFFFFFFFFFFFFFFFULL;
    u128 a0 = a & mask, a1 = a >> 64, b0 = b & mask, b1 = b >> 64;
    u128 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    // Sums what lands in bits 64 to 127. Three terms below 2^64 cannot overflow, and the part
    // above 64 bits is the carry into the high half.
    u128 mid = (p00 >> 64) + (p01 & mask) + (p10 & mask);
    u128 hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
    return hi;
}

// pi/2 * 2^65 with the FPU's 66-bit pi, twice that, and floor(2^194 / PI65) + 1,
// which is within 0.17 above 2^194 / PI65: q comes out exact for every Z
// below 2^129.9.
constexpr u128 PIH = (u128{3} << 64) | 0x243F6A8885A308D3ULL;
constexpr u128 PI65 = (u128{6} << 64) | 0x487ED5110B4611A6ULL;
constexpr u128 K_INV = (u128{0xA2F9836E4E44152AULL} << 64) | 0x00062BC40DA276BFULL;

}  // namespace

Ext80 x87_sin_cos(const Ext80& x, X87Trig which) {
    bool cosine = which == X87Trig::Cosine;
    // The cosine of zero is 1, and the sine of zero is the argument itself, sign included.
    if (x.mantissa == 0) return cosine ? Ext80{TOP_BIT, -63, 0} : x;
    // From 2^63 on the argument comes back unchanged, as the FPU's own sine and cosine leave an
    // operand outside their range.
    if (x.exponent >= 0) return x;
    // This branch reduces magnitudes from 0.25 up. The cosine is taken as a sine shifted by π/2; q
    // is floor((Y + π/2) / π), which leaves R within about ±π/2. For the sine of 3, q is 1 and R
    // is 3 − π, about −0.1416; its sine is negated to about 0.1411.
    if (x.exponent >= -65) {
        // Up to 2^63, X needs all 128 bits and Y and Z a 129th, kept as a
        // carry. R is small, so Y - q * PI65 taken modulo 2^128 is exact.
        u128 X = u128{x.mantissa} << (x.exponent + 65);
        u128 Y = cosine ? X + PIH : X;
        bool carry = Y < X;
        u128 Z = Y + PIH;
        carry = carry || Z < Y;
        // floor((carry * 2^128 + Z) * K / 2^194), from the high half of
        // Z * K (the product / 2^128) plus K for the carry.
        u128 hi = mul_high(Z, K_INV);
        u128 sum = hi + (carry ? K_INV : 0);
        u128 q = (sum >> 66) | (sum < hi ? u128{1} << 62 : 0);
        auto R = static_cast<i128>(Y - q * PI65);
        double r = i128_to_double(R) * 0x1p-65;
        double s = math::sin(r);
        bool q_odd = (q & 1U) != 0;
        // An odd q flips the sign. A negative argument flips the sine once more but leaves the
        // cosine alone, since the reduction works on the magnitude.
        bool negate = x.sign == 0 ? q_odd : (q_odd == cosine);
        return x87_from_f64(negate ? -s : s);
    }
    // Below 0.25 there is nothing to reduce, so the argument is narrowed to double and passed on
    // directly.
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

// Computes p·q + r·s in extended precision, where the final narrowing is the one rounding to
// single.
float round_f32_slow(double p, double q, double r, double s) {
    return x87_to_f32(x87_add(x87_mul(x87_from_f64(p), x87_from_f64(q)), x87_mul(x87_from_f64(r), x87_from_f64(s))));
}

}  // namespace

std::optional<float> round_f32_fast(double a, double b) {
    auto f = static_cast<float>(a);
    // Zeros, infinities and NaNs take the exact path, and so does all below
    // 2^-126 (even what rounds up to the smallest normal single): the grid
    // there is the subnormal one, which the 29 bits the narrowing drops from
    // a normal double do not measure.
    if (!(std::fabs(a) >= 0x1p-126) || f32_biased_exponent(f) == 255) return std::nullopt;
    // a is the double sum and b a measure of the size of its terms. If a is at least half of b,
    // little has cancelled and the error is a few of a's own last places, which the margin of 16
    // covers.
    if (2.0 * std::fabs(a) >= b) {
        if (clear_of_midpoint(a)) return f;
        return std::nullopt;
    }
    // Heavy cancellation: the double sum is only known to within e, so both
    // neighbouring midpoints must be farther than that. Past FLT_MAX the
    // rounding still splits at the midpoint below 2^128, so that is the
    // neighbour there, not the infinity.
    double e = b * 0x1p-51;
    double m = f;
    double up = f == FLT_MAX ? 0x1p128 : static_cast<double>(std::nextafter(f, INFINITY));
    double down = f == -FLT_MAX ? -0x1p128 : static_cast<double>(std::nextafter(f, -INFINITY));
    // Each expression is the distance from a to the midpoint between f and one neighbour. Farther
    // than e from both, the exact sum must round to f as well.
    if (std::fabs(a + (up + m) * -0.5) > e && std::fabs(a + (down + m) * -0.5) > e) return f;
    return std::nullopt;
}

// The caller must pass a as the double value of p·q + r·s, because the fast path sees just a and b
// and the slow path just the four factors.
float round_f32_exact(double a, double b, double p, double q, double r, double s) {
    if (auto f = round_f32_fast(a, b)) return *f;
    return round_f32_slow(p, q, r, s);
}

std::optional<float> deg_to_rad_x87_fast(float degrees) {
    double b = static_cast<double>(degrees) * X87_RAD;
    auto f = static_cast<float>(b);
    std::uint32_t be = f32_biased_exponent(f);
    // Zeros, subnormals and overflowed results go to the exact path, where the midpoint test does
    // not apply.
    if (be != 0 && be != 255 && clear_of_midpoint(b)) return f;
    return std::nullopt;
}

float deg_to_rad_x87_exact(float degrees) {
    // Handled before the conversion, which would read an infinity as 2^128 and multiply it like a
    // finite number. A NaN also becomes an infinity, with the sign of its sign bit.
    if (!std::isfinite(degrees)) return std::signbit(degrees) ? -INFINITY : INFINITY;
    return x87_to_f32(x87_mul(x87_from_f32(degrees), x87_from_f64(X87_RAD)));
}

float deg_to_rad_x87(float degrees) {
    if (auto f = deg_to_rad_x87_fast(degrees)) return *f;
    return deg_to_rad_x87_exact(degrees);
}

namespace {

// Sines and cosines of pitch, yaw and roll, already rounded to single, so the matrix does not
// depend on how they were obtained.
struct SinCos3 {
    float sp, cp, sy, cy, sr, cr;
};

Axis axis_from_sincos(const SinCos3& t) {
    const double sp = t.sp, cp = t.cp, sy = t.sy, cy = t.cy, sr = t.sr, cr = t.cr;
    Axis axis{};
    axis[0] = {t.cy * t.cp, t.sy * t.cp, -t.sp};
    // A product of two singles is exact in double, so t1 and t2 carry no error into the sums. The
    // four two-term entries below then round once to single.
    const double t1 = sp * -sr;
    const double t2 = sp * cr;
    {
        double u = t1 * cy;
        double a = sy * cr + u;
        axis[1][0] = round_f32_exact(a, std::fabs(a) + std::fabs(u), t1, cy, cr, sy);
    }
    {
        double u = t1 * sy;
        // The subtraction reaches the exact path as a sum, with −cr as the third factor. At zero
        // angles this entry is −1, so the second row points along −y.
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

Axis axis_from_sines(float sp, float cp, float sy, float cy, float sr, float cr) {
    return axis_from_sincos(SinCos3{sp, cp, sy, cy, sr, cr});
}

Axis radians_to_axis(float pitch, float yaw, float roll) {
    auto sc = [](float v, float& s, float& c) {
        // The sine and cosine are taken in double and then narrowed. angles_deg_to_axis uses the
        // single-precision sincosf instead, so the two routes may differ in the last bit.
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
    // Turns the second row from −y to +y at zero angles. Subtracting from 0 gives +0 for a zero of
    // either sign, where a plain negation could leave −0.
    for (float& v : axis[1]) v = 0.0f - v;
    return axis;
}

Axis angles_deg_to_axis(float pitch, float yaw, float roll) {
    // A player's view is turned into its axis by several steps of a frame,
    // so the last few angles' axes are kept (per thread) by their bits.
    struct Kept {
        std::array<std::uint32_t, 3> key{};
        bool used = false;
        Axis axis{};
    };
    thread_local std::array<Kept, 64> kept{};
    // Comparing bits keeps +0 and −0 apart and lets a NaN match itself.
    const std::array<std::uint32_t, 3> key{std::bit_cast<std::uint32_t>(pitch), std::bit_cast<std::uint32_t>(yaw),
                                           std::bit_cast<std::uint32_t>(roll)};
    const std::uint32_t mix = key[0] * 0x9E3779B1u ^ key[1] * 0x85EBCA77u ^ key[2] * 0xC2B2AE3Du;
    // The top six bits of the mix pick one of 64 slots. Different angles can share a slot, so the
    // full key is compared and a newcomer overwrites the old entry.
    Kept& slot = kept[(mix >> 26) & 63u];
    // Without the flag, the angles (0, 0, 0) would match an unfilled slot and return its zeroed
    // axis.
    if (slot.used && slot.key == key) return slot.axis;
    SinCos3 t{};
    math::sincosf(deg_to_rad_x87(pitch), t.sp, t.cp);
    math::sincosf(deg_to_rad_x87(yaw), t.sy, t.cy);
    math::sincosf(deg_to_rad_x87(roll), t.sr, t.cr);
    slot = {key, true, axis_from_sincos(t)};
    return slot.axis;
}

namespace {

// Pitch and yaw of a forward row with a horizontal part, in double, rounded
// once to single; `raise_in_single` adds the 360 after the rounding.
std::pair<float, float> forward_pitch_yaw(const Vec3& f, bool raise_in_single) {
    const double fx = f[0];
    const double fy = f[1];
    const double horizontal = std::sqrt(fx * fx + fy * fy);
    const double yaw_d = math::atan2(fy, fx) * 180.0 / X87_PI_D;
    // The two forms differ in where they round: this one also narrows the horizontal length before
    // the arctangent. In both, a tiny negative angle plus 360 can round to exactly 360, so the
    // range includes 360.
    if (raise_in_single) {
        const double pitch_d = math::atan2(static_cast<double>(f[2]), static_cast<double>(static_cast<float>(horizontal))) *
                               -180.0 / X87_PI_D;
        float yaw = static_cast<float>(yaw_d);
        float pitch = static_cast<float>(pitch_d);
        if (yaw < 0.0f) yaw += 360.0f;
        if (pitch < 0.0f) pitch += 360.0f;
        return {pitch, yaw};
    }
    double pitch_d = -(math::atan2(static_cast<double>(f[2]), horizontal) * 180.0 / X87_PI_D);
    double yaw_w = yaw_d;
    if (yaw_w < 0.0) yaw_w += 360.0;
    if (pitch_d < 0.0) pitch_d += 360.0;
    return {static_cast<float>(pitch_d), static_cast<float>(yaw_w)};
}

}  // namespace

Vec3 axis_to_angles(const Axis& axis) {
    const Vec3& f = axis[0];
    const Vec3& left = axis[1];
    float pitch = 0.0f;
    float yaw = 0.0f;
    // A vertical forward row has no heading, so yaw is taken as 0. Up is pitch 270, which is −90,
    // and down is 90.
    if (f[0] == 0.0f && f[1] == 0.0f) {
        pitch = f[2] > 0.0f ? 270.0f : 90.0f;
    } else {
        std::tie(pitch, yaw) = forward_pitch_yaw(f, true);
    }
    // The angles back to radians with the sign turned, so the left row is
    // rotated back into the frame of the forward row.
    const auto to_rad = [](float a) { return static_cast<float>(static_cast<double>(a) * X87_PI_D / -180.0); };
    const double p = to_rad(pitch);
    const double y = to_rad(yaw);
    const double sp = static_cast<float>(math::sin(p));
    const double cp = static_cast<float>(math::cos(p));
    const double sy = static_cast<float>(math::sin(y));
    const double cy = static_cast<float>(math::cos(y));
    const double lx = left[0];
    const double ly = left[1];
    const double lz = left[2];
    // Undoes the yaw and then the pitch on the left row. t1 is then its sideways part and s its
    // height, which together give the roll. The narrowings between the steps are part of the
    // result.
    const double l = static_cast<float>(lx * cy - sy * ly);
    const double t0 = l * cp + lz * sp;
    const double t1 = ly * cy + lx * sy;
    const double s = lz * cp - sp * l;
    const double u0 = static_cast<float>(t0);
    const double u1 = static_cast<float>(t1);
    float roll = 0.0f;
    if (u0 == 0.0 && u1 == 0.0) {
        roll = s > 0.0 ? -90.0f : 90.0f;
    } else {
        const double across = static_cast<float>(std::sqrt(u1 * u1 + u0 * u0));
        roll = static_cast<float>(math::atan2(static_cast<double>(static_cast<float>(s)), across) * -180.0 / X87_PI_D);
    }
    // A negative t1 means a roll past a quarter turn, which the arctangent cannot tell. For a left
    // row (0, −0.5, 0.866) under a level forward row, roll is −60 here and becomes 120; with +0.5
    // it would become 60.
    if (!(t1 < 0.0)) {
        roll = -roll;
    } else if (roll < 0.0f) {
        roll += 180.0f;
    } else {
        roll -= 180.0f;
    }
    return {pitch, yaw, roll};
}

Vec3 axis_to_angles_with_roll(const Axis& axis) {
    const Vec3& f = axis[0];
    const Vec3& left = axis[1];
    if (f[0] == 0.0f && f[1] == 0.0f) return {f[2] > 0.0f ? 270.0f : 90.0f, 0.0f, 0.0f};
    // Unlike axis_to_angles, this adds the 360 in double before narrowing, and the remaining steps
    // are in single precision.
    const auto [pitch, yaw] = forward_pitch_yaw(f, false);
    const float psi = yaw * 0.017453292f;
    const float theta = pitch * 0.017453292f;
    float s_psi = 0.0f;
    float c_psi = 0.0f;
    float s_theta = 0.0f;
    float c_theta = 0.0f;
    math::sincosf(psi, s_psi, c_psi);
    math::sincosf(theta, s_theta, c_theta);
    const float lx = left[0] * c_psi + left[1] * s_psi;
    const float ly = left[1] * c_psi - left[0] * s_psi;
    const float u = left[2] * c_theta + lx * s_theta;
    const float w = lx * c_theta - left[2] * s_theta;
    if (ly == 0.0f && u == 0.0f) return {pitch, yaw, -90.0f};
    float roll = math::atan2f(u, std::sqrt(ly * ly + w * w)) * 57.29578f;
    // With the left row's sideways part negative, the roll is mirrored about 90: a measured 60
    // means 120, and −60 means −120.
    if (ly < 0.0f) roll = roll > 0.0f ? 180.0f - roll : -180.0f - roll;
    return {pitch, yaw, roll};
}

// The mode sets where precision is lost: 0 takes the root in extended and then narrows, 2 narrows
// first and takes a single root, and other values take a double root and then narrow.
float x87_sqrt_to_f32(std::uint8_t mode, const Ext80& x) {
    if (mode == 0) return x87_to_f32(x87_sqrt(x));
    if (mode == 2) return std::sqrt(x87_to_f32(x));
    return static_cast<float>(std::sqrt(x87_to_f64(x)));
}

float x87_rad_to_deg_f32(float radians) {
    // The product is rounded before the division. Multiplying by a ready-made 180/π would round
    // differently.
    return x87_to_f32(x87_div(x87_mul(x87_from_f32(radians), x87_from_f32(180.0f)), x87_from_f64(X87_PI_D)));
}

float x87_rad_to_deg_wrapped_ext(const Ext80& pi, double radians, float scale) {
    // The quotient is narrowed before its sign is tested, so the 360 is added to the rounded angle
    // and not to the wider one.
    float g = x87_to_f32(x87_div(x87_mul(x87_from_f64(radians), x87_from_f32(scale)), pi));
    return x87_to_f32(x87_add(x87_from_f32(g < 0.0f ? 360.0f : 0.0f), x87_from_f32(g)));
}

float x87_rad_to_deg_wrapped(double radians, double scale) {
    float g = x87_to_f32(x87_div(x87_mul(x87_from_f64(radians), x87_from_f64(scale)), x87_from_f64(X87_PI_D)));
    return g < 0.0f ? 360.0f + g : g;
}

Ext80 x87_angle_normalize_360(float degrees) {
    const Ext80 full = x87_from_f32(360.0f);
    // Keeps the fraction of a turn: −90 is about −0.25 turns, its floor is −1, and the remaining
    // 0.75 gives 270.
    Ext80 t = x87_mul(x87_from_f32(degrees), x87_from_f32(X87_INV_360));
    Ext80 frac = x87_add(t, x87_neg(x87_floor(t)));
    Ext80 d = x87_mul(frac, full);
    Ext80 s = x87_add(d, x87_neg(full));
    // A d that rounded up to 360 wraps to 0.
    if (s.mantissa != 0 && s.sign != 0) return d;
    return s;
}

}  // namespace brov::math

// ---------------------------------------------------------------------------
// Extended-precision kernels.

namespace brov::math {

namespace {

Ext80 e32(float f) { return x87_from_f32(f); }
Ext80 e64(double d) { return x87_from_f64(d); }

// A zero test that counts a NaN as not zero.
bool nonzero(float f) { return !(f == 0.0f); }

bool positive(const Ext80& a) { return a.mantissa != 0 && a.sign == 0; }

}  // namespace

float x87_vector_helper_c(float value, const Ext80& k) { return x87_to_f32(x87_mul(e32(value), k)); }

// The pointers refer into the given vector and hold as long as it is neither changed nor
// destroyed.
std::vector<const BlendChild*> nonzero_weight_children(const std::vector<BlendChild>& children) {
    std::vector<const BlendChild*> out;
    for (const BlendChild& c : children) {
        if (nonzero(c.weight)) out.push_back(&c);
    }
    return out;
}

// Adds w times the weighted mean of a node's subtree to acc. `reset` makes acc start afresh, and
// `normalise`, which matters together with it, chooses whether the result carries w or the
// children's own total. Children of weight 1 and 3 with values 10 and 20 sum to 70; with w = 2 the
// factor is 2/4, giving 35 and weight 2.
void x87_level_math(const BlendNode& node, float w, BlendAccumulator& acc, bool reset, bool normalise) {
    if (node.is_leaf) {
        if (reset) acc = BlendAccumulator{};
        acc.weight = w + acc.weight;  // one rounding: the sum of two singles
        const Ext80 ew = e32(w);
        for (int i = 0; i < 3; ++i) {
            acc.value[i] = x87_to_f32(x87_add(x87_mul(ew, e32(node.value[i])), e32(acc.value[i])));
        }
        return;
    }
    // Walks the nonzero children in place; the blend runs every frame.
    const BlendChild* first = nullptr;
    std::size_t count = 0;
    for (const BlendChild& c : node.children) {
        if (!nonzero(c.weight)) continue;
        if (first == nullptr) first = &c;
        ++count;
    }
    if (count == 0) {
        // With nothing to add, a reset still has to clear what an earlier blend left in acc.
        if (reset) acc = BlendAccumulator{};
        return;
    }
    if (count == 1) {
        // A lone child takes the node's weight w and its own weight drops out, as it would in a
        // mean over one value. No rounding from a scaling is added.
        x87_level_math(first->node, w, acc, reset, normalise);
        return;
    }
    BlendAccumulator local{};
    // On a reset the children can add up directly in acc. Otherwise acc holds the siblings' sum,
    // which must not be scaled, so a local one is used.
    BlendAccumulator& t = reset ? acc : local;
    bool is_first = true;
    for (const BlendChild& c : node.children) {
        if (!nonzero(c.weight)) continue;
        x87_level_math(c.node, c.weight, t, is_first, true);
        is_first = false;
    }
    if (reset) {
        // Nonzero weights can still cancel, such as 1 and −1. Leaving here avoids the division by
        // zero that x87_div treats as an internal error.
        if (!nonzero(t.weight)) return;
        // The top level scales by 1/W and keeps W; inner levels by w/W.
        Ext80 k = x87_div(e32(normalise ? w : 1.0f), e32(t.weight));
        for (float& v : t.value) v = x87_vector_helper_c(v, k);
        if (normalise) t.weight = w;
        return;
    }
    if (!nonzero(local.weight)) return;
    Ext80 k = x87_div(e32(w), e32(local.weight));
    for (int i = 0; i < 3; ++i) {
        acc.value[i] = x87_to_f32(x87_add(x87_mul(e32(local.value[i]), k), e32(acc.value[i])));
    }
    acc.weight = w + acc.weight;
}

Ext80 x87_decay_rate_cod4(std::uint32_t movement_flags, const WeaponSpreadDef& weapon, bool on_ground) {
    Ext80 r = e32(weapon.decay_rate);
    // Being off the ground is tested first and halves the rate whatever the flags say. On the
    // ground, bit 8 takes precedence over bit 4.
    if (!on_ground) return x87_mul(r, e32(0.5f));
    if ((movement_flags & 8U) != 0) return x87_mul(r, e32(weapon.flag8_factor));
    if ((movement_flags & 4U) != 0) return x87_mul(r, e32(weapon.flag4_factor));
    return r;
}

namespace {

// 360/65536 as a double, and the single 1/360.
constexpr double A16 = 0.0054931640625;

float spread_update(const SpreadContext& ctx, const SpreadFrame& frame, SpreadPlayerState& ps) {
    const std::vector<WeaponSpreadDef>& table = *ctx.weapons;
    float s = ps.spread_scale;
    // Index 0 and anything outside the table count as no weapon. The drop of 255 takes a spread
    // within range to 0 once the caller has clamped it.
    if (ps.weapon < 1 || static_cast<std::size_t>(ps.weapon) >= table.size()) return s - 255.0f;
    const WeaponSpreadDef& weapon = table[static_cast<std::size_t>(ps.weapon)];
    const bool on_ground = ps.ground_entity != 1023 || ps.ground_word == 1;
    const float dt = frame.frame_time;

    if (weapon.decay_rate == 0.0f) return x87_to_f32(x87_add(e32(-255.0f), e32(s)));

    if (ps.decay_mode == 1) {
        double r = x87_to_f64(x87_decay_rate_cod4(ps.movement_flags, weapon, on_ground));
        std::size_t pair = 0;
        if (on_ground && (ps.movement_flags & 8U) != 0) {
            pair = 2;
        } else if (on_ground && (ps.movement_flags & 4U) != 0) {
            pair = 1;
        }
        double low = weapon.spread_low[pair];
        double high = weapon.spread_high[pair];
        // Places the reference value between the low and high spread of the chosen pair, and both
        // the decay and the result are scaled by it. With e = 2, a rate of 1 and a frame of 0.05,
        // a spread of 130 falls by 6.375 to 123.625; times 2 that is 247.25, below 255, so the
        // mode ends.
        double e = (static_cast<double>(ps.reference) - low) / (high - low);
        auto t = static_cast<float>(static_cast<double>(s) - ((r * dt) / e) * 255.0);
        double u = static_cast<double>(t) * e;
        if (u < 255.0) {
            ps.decay_mode = 0;
            return static_cast<float>(u);
        }
        return t;
    }

    Ext80 g{};
    // When this is false no growth is computed and the spread can just decay. It also guards the
    // division by dt below.
    const bool active = dt != 0.0f && ps.fraction != 1.0f;
    if (active && weapon.turn_factor != 0.0f) {
        const std::uint16_t cur[2] = {ctx.cmd.pitch, ctx.cmd.yaw};
        const std::uint16_t prev[2] = {ctx.old_cmd.pitch, ctx.old_cmd.yaw};
        // Turns the change of pitch and yaw into growth per second, by way of the shortest arc.
        // From 65000 to 500 the raw change is −64500 steps, or −0.984 turns; taking off the
        // nearest whole turn leaves 1036 steps, about 5.69 degrees.
        for (int i = 0; i < 2; ++i) {
            Ext80 delta = x87_sub(x87_mul(e64(A16), e64(cur[i])), x87_mul(e64(A16), e64(prev[i])));
            Ext80 k = x87_mul(delta, e32(X87_INV_360));
            // Yaw alone is narrowed to single before the wrap, so the two axes round differently.
            if (i == 1) k = e32(x87_to_f32(k));
            Ext80 n = x87_floor(x87_add(k, e32(0.5f)));
            float x = x87_to_f32(x87_mul(x87_sub(k, n), e32(360.0f)));
            Ext80 term = x87_div(x87_mul(x87_mul(e32(std::fabs(x)), e32(0.01f)), e32(weapon.turn_factor)), e32(dt));
            g = x87_add(g, term);
        }
    }
    if (active && weapon.move_factor != 0.0f && (ctx.cmd.movement[0] != 0 || ctx.cmd.movement[1] != 0)) {
        Ext80 vx = e32(ps.velocity[0]);
        Ext80 vy = e32(ps.velocity[1]);
        Ext80 q = x87_add(x87_mul(vx, vx), x87_mul(vy, vy));
        Ext80 th = e32(ctx.speed_threshold);
        // Squares are compared, so the root is taken only for a player who moves faster than the
        // threshold.
        if (x87_cmp(q, x87_mul(th, th)) > 0) {
            // Returns the full spread at once, which also keeps the zero speed out of the division
            // below.
            if (ps.speed == 0) return 255.0f;
            g = x87_add(g, x87_div(x87_mul(e32(weapon.move_factor), x87_sqrt(q)), e64(ps.speed)));
        }
    }
    // Two additions of 1.28, each rounded, stand in place of a single one of 2.56.
    if (active && !on_ground) g = x87_add(x87_add(g, e32(1.28f)), e32(1.28f));
    Ext80 d = active ? x87_mul(g, e32(dt)) : Ext80{};
    // Growth replaces the decay for this frame. Otherwise the spread falls by rate · dt · 255: a
    // rate of 4 over 0.05 seconds takes off about 51.
    if (positive(d)) return x87_to_f32(x87_add(x87_mul(d, e32(255.0f)), e32(s)));
    float m = x87_to_f32(x87_mul(x87_decay_rate_cod4(ps.movement_flags, weapon, on_ground), e32(dt)));
    return x87_to_f32(x87_add(x87_mul(e32(m), e32(-255.0f)), e32(s)));
}

}  // namespace

void x87_cod4_pmove_math(SpreadContext& ctx, const SpreadFrame& frame) {
    if (ctx.weapons == nullptr || ctx.ps == nullptr) return;
    SpreadPlayerState& ps = *ctx.ps;
    float s = spread_update(ctx, frame, ps);
    // The update returns unclamped values, among them a spread less 255, so the range 0 to 255 is
    // enforced here before the value is stored.
    if (s < 0.0f) s = 0.0f;
    if (s > 255.0f) s = 255.0f;
    ps.spread_scale = s;
}

// ---------------------------------------------------------------------------
// Swinging an angle toward a destination.

float angle_mod_360_f32(float x) {
    auto p = static_cast<float>(static_cast<double>(x) * (1.0 / 360.0));
    auto r = static_cast<float>((static_cast<double>(p) - static_cast<double>(std::floor(p))) * 360.0);
    // If the fraction rounds up to a full 360, m is 0 and is returned in its place. For −90, r is
    // 270 and m is negative, so r is the answer.
    float m = r - 360.0f;
    return m < 0.0f ? r : m;
}

float angle_quantise_360(float x) {
    double q = static_cast<double>(x) * static_cast<double>(182.04444885253906f);
    std::int32_t i = 0;
    // Converting an out-of-range double to an integer is undefined, so the ends saturate and a NaN
    // keeps i at 0.
    if (q >= 2147483647.0) {
        i = 2147483647;
    } else if (q <= -2147483648.0) {
        i = INT32_MIN;
    } else if (q == q) {
        i = static_cast<std::int32_t>(q);
    }
    // Keeping 16 bits wraps the angle: −90 truncates to −16384, whose low bits are 49152, or 270
    // degrees.
    auto low = static_cast<std::uint16_t>(static_cast<std::uint32_t>(i) & 0xFFFFU);
    return static_cast<float>(low) * 0.0054931640625f;
}

float angle_diff_f32(float a, float b) {
    float t = a - b;
    // Large differences are reduced first: subtracting 360 from a huge single may not change it,
    // and the loops would not end. Infinities and NaNs count as no difference.
    if (!(std::fabs(t) <= 131072.0f)) t = std::isfinite(t) ? std::fmod(t, 360.0f) : 0.0f;
    while (t > 180.0f) t -= 360.0f;
    while (t < -180.0f) t += 360.0f;
    return t;
}

namespace {

constexpr double INV_360_D = 1.0 / 360.0;

// Mode 0: single precision with floor.
float wrap0(float x, float y, double* wide = nullptr) {
    // Takes off the nearest whole turn. A difference of exactly 180 gives q = 0.5 and n = 1, so it
    // comes out as −180.
    auto q = static_cast<float>(static_cast<double>(x - y) * INV_360_D);
    float n = std::floor(q + 0.5f);
    double w = (static_cast<double>(q) - static_cast<double>(n)) * 360.0;
    if (wide != nullptr) *wide = w;
    return static_cast<float>(w);
}


void swing_mode0(float d, float ts, float tc, float sp, float ft, float& a, bool& swinging) {
    if (!swinging) {
        float s0 = wrap0(a, d);
        // Within the swing tolerance the angle rests and the clamp at the end is not reached
        // either. Once started, the swing runs on until it arrives, even inside the tolerance.
        if (!(s0 > ts || s0 < -ts)) return;
        swinging = true;
    }
    float s = wrap0(d, a);
    float v = std::fabs(s) * 0.05f;
    // The step grows with the distance, at a twentieth of it, but not below 0.5. At 40 degrees the
    // scale is 2, so with speed 0.2 and frame time 50 the move is 20.
    float scale = v > 0.5f ? v : 0.5f;
    double f = static_cast<double>(ft) * static_cast<double>(scale);
    bool up = s >= 0.0f;
    auto move = static_cast<float>(up ? f * static_cast<double>(sp) : f * -static_cast<double>(sp));
    // A step that would reach or pass the destination is cut to the exact distance and ends the
    // swing.
    if (up ? s <= move : s >= move) {
        move = s;
        swinging = false;
    }
    a = angle_mod_360_f32(a + move);
    // If the destination is still more than tc away, the angle is pulled along to trail it by
    // exactly tc before rounding.
    float s2 = wrap0(d, a);
    if (s2 > tc) {
        a = angle_mod_360_f32(d - tc);
    } else if (s2 < -tc) {
        a = angle_mod_360_f32(d + tc);
    }
}

// Mode 2: single precision quantised to 360/65536.


void swing_mode2(float b, float d, float ts, float tc, float sp, float ft, float& a, bool& swinging) {
    bool swing = swinging;
    if (!swing) {
        float s0 = angle_diff_f32(a, d);
        if (s0 > ts || s0 < -ts) {
            swinging = true;
            swing = true;
        }
    }
    if (swing) {
        float s = angle_diff_f32(d, a);
        float v = std::fabs(s) * 0.05f;
        float scale = v > 0.5f ? v : 0.5f;
        bool up = s >= 0.0f;
        float move = sp * ((up ? ft : -ft) * scale);
        if (up ? s <= move : s >= move) {
            move = s;
            swinging = false;
        }
        a = angle_quantise_360(a + move);
    }
    float s2 = angle_diff_f32(d, a);
    // This clamp runs whether or not a swing is under way. It pulls the angle closer than the
    // tolerance that triggers it: with tc = 40 and b = 5, an angle more than 40 behind is placed
    // 35 behind.
    float offset = tc - b;
    if (s2 > tc) {
        a = angle_quantise_360(d - offset);
    } else if (s2 < -tc) {
        a = angle_quantise_360(d + offset);
    }
}

// Mode 1: extended precision.
Ext80 wrap1(const Ext80& x, const Ext80& y) {
    // The same nearest-turn reduction as wrap0, with every intermediate and the result left in
    // extended precision.
    Ext80 k = x87_mul(x87_add(x, x87_neg(y)), e32(X87_INV_360));
    Ext80 n = x87_floor(x87_add(k, e32(0.5f)));
    return x87_mul(x87_add(k, x87_neg(n)), e32(360.0f));
}

void swing_mode1(float d, float ts, float tc, float sp, float ft, float& a, bool& swinging) {
    const Ext80 ed = e32(d);
    if (!swinging) {
        double s0 = x87_to_f64(wrap1(e32(a), ed));
        if (!(s0 > static_cast<double>(ts) || s0 < -static_cast<double>(ts))) return;
        swinging = true;
    }
    Ext80 s = wrap1(ed, e32(a));
    double sd = x87_to_f64(s);
    // The distance is narrowed to single just for the scale. The move itself stays extended until
    // it has been added to the angle.
    auto u = static_cast<float>(sd);
    Ext80 scale = x87_mul(e32(std::fabs(u)), e32(0.05f));
    if (!(x87_to_f64(scale) > 0.5)) scale = e32(0.5f);
    Ext80 move = x87_mul(x87_mul(e32(ft), scale), e32(sp));
    bool up = !(sd < 0.0);
    if (!up) move = x87_neg(move);
    double md = x87_to_f64(move);
    if (up ? sd <= md : sd >= md) {
        move = s;
        swinging = false;
    }
    // The stored angle is the narrowed one, while the clamp test below reads the wider `norm`, so
    // the two can differ slightly.
    Ext80 norm = x87_angle_normalize_360(x87_to_f32(x87_add(e32(a), move)));
    a = x87_to_f32(norm);
    double s2 = x87_to_f64(wrap1(ed, norm));
    if (s2 > static_cast<double>(tc)) {
        a = x87_to_f32(x87_angle_normalize_360(x87_to_f32(x87_add(ed, x87_neg(e32(tc))))));
    } else if (s2 < -static_cast<double>(tc)) {
        a = x87_to_f32(x87_angle_normalize_360(x87_to_f32(x87_add(ed, e32(tc)))));
    }
}

}  // namespace

void swing_angle_toward(int mode, float clamp_offset, float destination, float swing_tolerance,
                        float clamp_tolerance, float speed, float frame_time, float& angle, bool& swinging) {
    // Values other than 0 and 2 select the extended-precision variant. The clamp offset has an
    // effect in mode 2 alone.
    if (mode == 0) {
        swing_mode0(destination, swing_tolerance, clamp_tolerance, speed, frame_time, angle, swinging);
    } else if (mode == 2) {
        swing_mode2(clamp_offset, destination, swing_tolerance, clamp_tolerance, speed, frame_time, angle,
                    swinging);
    } else {
        swing_mode1(destination, swing_tolerance, clamp_tolerance, speed, frame_time, angle, swinging);
    }
}

void x87_approach_vec3(const Ext80& step, Vec3& current, const Vec3& target) {
    // The distance is judged in double but the step is added in extended and rounded once. From 0
    // toward 10 with a step of 3 the component goes 3, 6, 9 and then lands on 10 exactly.
    const double s = x87_to_f64(step);
    for (int i = 0; i < 3; ++i) {
        double diff = static_cast<double>(target[i]) - static_cast<double>(current[i]);
        if (diff > s) {
            current[i] = x87_to_f32(x87_add(e32(current[i]), step));
        } else if (diff < -s) {
            current[i] = x87_to_f32(x87_sub(e32(current[i]), step));
        } else {
            current[i] = target[i];
        }
    }
}

Ext80 x87_dot3(const std::array<Ext80, 3>& a, const std::array<Ext80, 3>& b) {
    // The x and y products are summed before z is added. Each step rounds to extended, and
    // narrowing is left to the caller.
    return x87_add(x87_add(x87_mul(a[0], b[0]), x87_mul(a[1], b[1])), x87_mul(a[2], b[2]));
}

}  // namespace brov::math
