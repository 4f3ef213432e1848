// The software extended float against fixed values and, differentially,
// against the hardware x87 `long double` of x86-64.
#include "math/x87.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>

#include "base/internal_error.h"
#include "math/bits_testing.h"

namespace brov::math {
namespace {

constexpr std::uint64_t TOP = 0x8000000000000000ULL;
// The exponent of the extended format's smallest denormal.
constexpr std::int32_t DENORMAL_UNIT = -16445;

Ext80 ext(std::uint64_t m, std::int32_t e, std::uint8_t s = 0) { return Ext80{m, e, s}; }

void expect_ext(const Ext80& got, std::uint64_t m, std::int32_t e, std::uint8_t s = 0) {
    EXPECT_EQ(got.mantissa, m) << std::hex << got.mantissa;
    EXPECT_EQ(got.exponent, e);
    EXPECT_EQ(got.sign, s);
}

TEST(X87Convert, FromF64) {
    expect_ext(x87_from_f64(1.0), TOP, -63);
    expect_ext(x87_from_f64(0x1p-1074), TOP, -1137);
    Ext80 nz = x87_from_f64(-0.0);
    EXPECT_EQ(nz.mantissa, 0U);
    EXPECT_EQ(nz.sign, 1);
    expect_ext(x87_from_f64(360.0), 0xB400000000000000ULL, -55);
    expect_ext(x87_from_f32(-1.5f), 0xC000000000000000ULL, -63, 1);
}

// A single's biased exponent 0xFF is not special: the value is its
// significand times 2^(128 - 23), a NaN keeps every fraction bit (a signalling
// one is not quieted) and an infinity is 2^128.
TEST(X87Convert, FromF32NonFinite) {
    struct Case {
        std::uint32_t bits;
        std::uint64_t mantissa;
        std::uint8_t sign;
    };
    const Case cases[] = {
        {0x7F800000U, TOP, 0},                        // +inf
        {0xFF800000U, TOP, 1},                        // -inf
        {0x7FC00000U, 0xC000000000000000ULL, 0},      // the default quiet NaN
        {0x7F800001U, 0x8000010000000000ULL, 0},      // the smallest signalling NaN
        {0xFFBFFFFFU, 0xBFFFFF0000000000ULL, 1},      // the largest signalling NaN, negative
        {0xFFFFFFFFU, 0xFFFFFF0000000000ULL, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.bits);
        expect_ext(x87_from_f32(std::bit_cast<float>(c.bits)), c.mantissa, 128 - 63, c.sign);
    }
    EXPECT_EQ(x87_to_f64(x87_from_f32(INFINITY)), 0x1p128);
    EXPECT_EQ(x87_to_f32(x87_from_f32(-INFINITY)), -INFINITY);

    // All 2^24 such patterns. The hardware load keeps the same significand
    // and sign for an infinity and a quiet NaN (it quiets a signalling NaN
    // and gives its own special exponent, where the model does neither).
    for (std::uint32_t low = 0; low < (1U << 24); ++low) {
        std::uint32_t bits = 0x7F800000U | ((low & 0x800000U) << 8) | (low & 0x7FFFFFU);
        Ext80 got = x87_from_f32(std::bit_cast<float>(bits));
        std::uint64_t want = (std::uint64_t{low & 0x7FFFFFU} | 0x800000U) << 40;
        if (got.mantissa != want || got.exponent != 65 || got.sign != bits >> 31) {
            FAIL() << std::hex << bits << ": " << got.mantissa << " " << std::dec << got.exponent;
        }
        if ((bits & 0x7FFFFFU) == 0 || (bits & 0x400000U) != 0) {
            volatile float f = std::bit_cast<float>(bits);
            volatile long double lf = f;
            long double l = lf;
            unsigned char bytes[16] = {};
            std::memcpy(bytes, &l, 10);
            std::uint64_t hw_mantissa;
            std::memcpy(&hw_mantissa, bytes, 8);
            if (hw_mantissa != got.mantissa || (bytes[9] >> 7) != got.sign) {
                FAIL() << std::hex << bits << ": hardware " << hw_mantissa;
            }
        }
    }
}

TEST(X87Convert, ToF32) {
    struct Case {
        Ext80 in;
        float out;
    };
    const Case cases[] = {
        {ext(0x8000008000000000ULL, -63), 1.0f},                     // 1 + 2^-24: tie to even
        {ext(0x8000018000000000ULL, -63), 1.0f + 0x1p-22f},          // 1 + 3 * 2^-24: tie up
        {ext(TOP, -150 - 63), 0.0f},                                 // 2^-150: tie to zero
        {ext(0xC000000000000000ULL, -151 - 62), 0x1p-149f},          // 3 * 2^-151
        {ext(TOP, 128 - 63), INFINITY},                              // 2^128
        {ext(0xFFFFFF8000000000ULL, 127 - 63), INFINITY},            // rounds up to 2^128
        {ext(0xFFFFFF7FFFFFFFFFULL, 127 - 63), 0x1.fffffep127f},     // just below
        {ext(TOP, -63, 1), -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in.mantissa) + " e" + std::to_string(c.in.exponent));
        EXPECT_EQ(fbits(x87_to_f32(c.in)), fbits(c.out));
    }
    EXPECT_EQ(fbits(x87_to_f32(ext(0, 0, 1))), fbits(-0.0f));
}

TEST(X87Arith, AddSubEdges) {
    Ext80 one = x87_from_f64(1.0);
    Ext80 tiny = ext(TOP, -127);  // 2^-64
    EXPECT_EQ(x87_add(one, tiny), one);
    expect_ext(x87_sub(one, tiny), 0xFFFFFFFFFFFFFFFFULL, -64);
    expect_ext(x87_sub(one, one), 0, 0);
    Ext80 pz = x87_from_f64(0.0);
    Ext80 nz = x87_from_f64(-0.0);
    EXPECT_EQ(x87_add(nz, nz).sign, 1);
    EXPECT_EQ(x87_add(pz, nz).sign, 0);
    EXPECT_EQ(x87_add(nz, pz).sign, 0);
    // A far smaller operand still breaks a tie through the sticky bit.
    Ext80 odd = ext(TOP | 1, -63);
    EXPECT_EQ(x87_add(odd, ext(TOP, -500)), odd);
}

TEST(X87Arith, MulDivEdges) {
    expect_ext(x87_mul(ext(~0ULL, 0), ext(~0ULL, 0)), 0xFFFFFFFFFFFFFFFEULL, 64);
    expect_ext(x87_div(x87_from_f64(1.0), x87_from_f64(3.0)), 0xAAAAAAAAAAAAAAABULL, -65);
    Ext80 z = x87_div(x87_from_f64(0.0), x87_from_f64(0.0));
    EXPECT_EQ(z.mantissa, 0U);
    EXPECT_THROW(x87_div(x87_from_f64(1.0), x87_from_f64(0.0)), InternalError);
}

TEST(X87Arith, SqrtFloorCmp) {
    expect_ext(x87_sqrt(x87_from_f64(2.0)), 0xB504F333F9DE6484ULL, -63);
    expect_ext(x87_sqrt(x87_from_f64(-4.0)), TOP, -62);
    Ext80 nz = x87_sqrt(x87_from_f64(-0.0));
    EXPECT_EQ(nz.mantissa, 0U);
    EXPECT_EQ(nz.sign, 1);
    // The root of 2^64 - 1 lies just below the midpoint under 2^32.
    expect_ext(x87_sqrt(ext(~0ULL, 0)), ~0ULL, -32);

    struct Case {
        double in;
        double out;
    };
    const Case floors[] = {{-0.5, -1.0}, {0.5, 0.0}, {-2.0, -2.0}, {0x1p70, 0x1p70}, {2.75, 2.0}, {-2.25, -3.0}};
    for (const Case& c : floors) {
        SCOPED_TRACE(c.in);
        Ext80 f = x87_floor(x87_from_f64(c.in));
        EXPECT_EQ(dbits(x87_to_f64(f)), dbits(c.out));
        if (c.out == 0.0) {
            EXPECT_EQ(f, ext(0, 0));
        }
    }
    EXPECT_EQ(x87_cmp(x87_from_f64(0.0), x87_from_f64(-0.0)), 0);
    EXPECT_EQ(x87_cmp(x87_from_f64(1.0), ext(TOP | 1, -63)), -1);
    EXPECT_EQ(x87_cmp(x87_from_f64(1.0 + 0x1p-52), x87_from_f64(1.0)), 1);
}

TEST(X87Trig, Edges) {
    Ext80 big = ext(TOP, 0);  // 2^63
    EXPECT_EQ(x87_sin(big), big);
    EXPECT_EQ(x87_cos(big), big);
    EXPECT_EQ(x87_cos(x87_from_f64(0.0)), x87_from_f64(1.0));
    Ext80 nz = x87_sin(x87_from_f64(-0.0));
    EXPECT_EQ(nz.mantissa, 0U);
    EXPECT_EQ(nz.sign, 1);
    // pi/2 rounded to 64 bits.
    Ext80 half_pi = ext(0xC90FDAA22168C235ULL, -63);
    EXPECT_EQ(x87_sin(half_pi), x87_from_f64(1.0));
    // Symmetries of the reduction: sin is odd, cos even.
    Ext80 three = x87_from_f64(3.0);
    EXPECT_EQ(x87_sin(x87_neg(three)), x87_neg(x87_sin(three)));
    EXPECT_EQ(x87_cos(x87_neg(three)), x87_cos(three));
    EXPECT_EQ(x87_to_f64(x87_sin(x87_from_f64(0.5))), 0.479425538604203);
}

// ---------------------------------------------------------------------------
// Differential tests against the hardware.

// The hardware value of a model value in the format's range, denormals
// included.
long double to_ld(const Ext80& a) {
    if (a.mantissa == 0) return a.sign != 0 ? -0.0L : 0.0L;
    // Biased exponent of the x87 format: value = m * 2^(E - 16383 - 63),
    // and a denormal m * 2^-16445 with a biased exponent of 0.
    int biased = a.exponent + 63 + 16383;
    std::uint64_t mantissa = a.mantissa;
    if (biased <= 0) {
        EXPECT_GE(biased, -62);
        EXPECT_EQ(mantissa & ((2ULL << -biased) - 1), 0U) << "off the denormal grid";
        mantissa >>= 1 - biased;
        biased = 0;
    }
    EXPECT_LT(biased, 0x7FFF);
    unsigned char bytes[16] = {};
    std::memcpy(bytes, &mantissa, 8);
    auto se = static_cast<std::uint16_t>((a.sign != 0 ? 0x8000 : 0) | (biased & 0x7FFF));
    std::memcpy(bytes + 8, &se, 2);
    long double r;
    std::memcpy(&r, bytes, sizeof r);
    return r;
}

Ext80 from_ld(long double v) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, &v, 10);
    Ext80 r;
    std::memcpy(&r.mantissa, bytes, 8);
    std::uint16_t se;
    std::memcpy(&se, bytes + 8, 2);
    r.sign = static_cast<std::uint8_t>(se >> 15);
    if (r.mantissa == 0) return Ext80{0, 0, r.sign};
    const int biased = se & 0x7FFF;
    // A denormal (and a pseudo-denormal) counts as biased exponent 1.
    const int shift = std::countl_zero(r.mantissa);
    r.mantissa <<= shift;
    r.exponent = (biased == 0 ? 1 : biased) - 16383 - 63 - shift;
    return r;
}

// Compares values, ignoring the meaningless exponent of a zero.
bool same(const Ext80& a, const Ext80& b) {
    if (a.mantissa == 0 || b.mantissa == 0) return a.mantissa == b.mantissa && a.sign == b.sign;
    return a == b;
}

class Operands {
public:
    explicit Operands(std::uint64_t seed) : rng_(seed) {}

    // A random value whose magnitude lies within 2^+-range.
    Ext80 random(int range) { return random_between(-range, range); }

    // A random value whose magnitude is 2^low to 2^high, an end within the
    // format's range; one that falls below its normal range is cut to the
    // denormal grid, as the hardware holds it.
    Ext80 random_between(int low, int high) {
        std::uint64_t m = rng_() | TOP;
        switch (rng_() % 8) {
            case 0: m = TOP | (rng_() & 0xFF); break;           // few low bits
            case 1: m = ~0ULL ^ (rng_() & 0xFF); break;         // nearly all ones
            case 2: m &= ~0ULL << (rng_() % 64); break;         // trailing zeros
            default: break;
        }
        const auto span = static_cast<std::uint64_t>(high - low + 1);
        auto e = static_cast<std::int32_t>(low + static_cast<int>(rng_() % span) - 63);
        if (e < DENORMAL_UNIT - 63) {
            m = TOP;
            e = DENORMAL_UNIT - 63;
        } else if (e < DENORMAL_UNIT) {
            const int cut = DENORMAL_UNIT - e;
            m = m >> cut << cut;
        }
        return Ext80{m, e, static_cast<std::uint8_t>(rng_() & 1)};
    }

    // A second operand close to a in ways that exercise ties, carries and
    // cancellation.
    Ext80 partner(const Ext80& a) {
        Ext80 b = random(60);
        switch (rng_() % 6) {
            case 0:  // cancellation: same exponent, nearby mantissa
                b = a;
                b.mantissa = a.mantissa ^ (rng_() & 0xFFFF);
                b.mantissa |= TOP;
                b.sign = static_cast<std::uint8_t>(rng_() & 1);
                break;
            case 1:  // a tie or near tie one word below
                b = Ext80{TOP | (rng_() % 3 == 0 ? 0 : (rng_() & 0xF)), a.exponent - 64 - static_cast<int>(rng_() % 3),
                          static_cast<std::uint8_t>(rng_() & 1)};
                break;
            case 2:  // far below: only the sticky bit remains
                b = Ext80{rng_() | TOP, a.exponent - 70 - static_cast<int>(rng_() % 200),
                          static_cast<std::uint8_t>(rng_() & 1)};
                break;
            default:
                b.exponent = a.exponent + static_cast<int>(rng_() % 130) - 65;
                break;
        }
        return b;
    }

    std::uint64_t bits() { return rng_(); }

private:
    std::mt19937_64 rng_;
};

// The FPU's own fsin and fcos: they reduce with the same 66-bit pi for every
// operand below 2^63 in magnitude.
long double hw_sin(long double v) {
    asm("fsin" : "+t"(v));
    return v;
}
long double hw_cos(long double v) {
    asm("fcos" : "+t"(v));
    return v;
}

// The top of the reduced range, where the fixed-point operand fills all 128
// bits and the shifted one needs a 129th, and its lower edges, each stored as
// a single against the hardware's.
TEST(X87Differential, SinCosTopOfRange) {
    struct Case {
        Ext80 x;
        X87Trig which;
    };
    const Case cases[] = {
        {ext(TOP, -1), X87Trig::Sine},                        // 2^62
        {ext(TOP, -1), X87Trig::Cosine},
        {ext(TOP, -1, 1), X87Trig::Sine},                     // -2^62
        {ext(TOP, -1, 1), X87Trig::Cosine},
        {ext(TOP | 1, -1), X87Trig::Sine},
        {ext(0xC000000000000000ULL, -1), X87Trig::Sine},      // 3 * 2^61
        {ext(0xC000000000000000ULL, -1), X87Trig::Cosine},
        {ext(~0ULL, -1), X87Trig::Sine},                      // 2^63 - 1: the shifted operands carry
        {ext(~0ULL, -1), X87Trig::Cosine},
        {ext(~0ULL, -1, 1), X87Trig::Cosine},
        {ext(0xFFFFFFFFFFFFFFF0ULL, -1), X87Trig::Cosine},
        {ext(~0ULL, -2), X87Trig::Sine},                      // just below 2^62
        {ext(~0ULL, -2), X87Trig::Cosine},
        {ext(TOP, -65), X87Trig::Sine},                       // 1/4, the bottom of the reduction
        {ext(~0ULL, -66), X87Trig::Cosine},                   // just below, the double's sine
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.x.mantissa << " " << std::dec << c.x.exponent << " "
                                          << int(c.x.sign) << (c.which == X87Trig::Sine ? " sin" : " cos"));
        volatile long double lx = to_ld(c.x);
        long double hw = c.which == X87Trig::Sine ? hw_sin(lx) : hw_cos(lx);
        volatile float want = static_cast<float>(hw);
        EXPECT_EQ(fbits(x87_to_f32(x87_sin_cos(c.x, c.which))), fbits(want)) << std::hexfloat << want;
    }
    EXPECT_EQ(fbits(x87_to_f32(x87_sin(x87_from_f64(0x1p62)))), fbits(-0x1.6a0d54p-1f));
}

// Across the whole range the FPU reduces, and below it: the model rounds the
// reduced argument to a double, so it agrees with the hardware to about that
// precision, relative to the result.
TEST(X87Differential, SinCos) {
    Operands gen(0x5eed0004);
    for (int i = 0; i < 100000; ++i) {
        Ext80 x = gen.random(0);
        x.exponent = -1 - static_cast<std::int32_t>(gen.bits() % 70);
        volatile long double lx = to_ld(x);
        for (X87Trig which : {X87Trig::Sine, X87Trig::Cosine}) {
            double got = x87_to_f64(x87_sin_cos(x, which));
            volatile long double hw = which == X87Trig::Sine ? hw_sin(lx) : hw_cos(lx);
            double want = static_cast<double>(hw);
            ASSERT_LE(std::fabs(got - want), 0x1p-50 * std::fabs(want))
                << std::hex << x.mantissa << " " << std::dec << x.exponent << " " << int(x.sign) << " "
                << static_cast<int>(which) << ": " << std::hexfloat << got << " vs " << want;
        }
    }
}

TEST(X87Differential, AddSubMulDiv) {
    Operands gen(0x5eed0001);
    for (int i = 0; i < 200000; ++i) {
        Ext80 a = gen.random(1000);
        Ext80 b = (i & 1) != 0 ? gen.partner(a) : gen.random(1000);
        volatile long double la = to_ld(a);
        volatile long double lb = to_ld(b);
        SCOPED_TRACE(::testing::Message() << std::hex << a.mantissa << " " << std::dec << a.exponent << " "
                                          << int(a.sign) << " / " << std::hex << b.mantissa << " " << std::dec
                                          << b.exponent << " " << int(b.sign));
        ASSERT_TRUE(same(x87_add(a, b), from_ld(la + lb)));
        ASSERT_TRUE(same(x87_sub(a, b), from_ld(la - lb)));
        ASSERT_TRUE(same(x87_mul(a, b), from_ld(la * lb)));
        ASSERT_TRUE(same(x87_div(a, b), from_ld(la / lb)));
        long double d = la - lb;
        ASSERT_EQ(x87_cmp(a, b), d < 0 ? -1 : (d > 0 ? 1 : 0));
    }
}

// Products and quotients at the bottom of the format's range and below
// it, where the FPU rounds to its denormal grid or to zero: each row gives
// the magnitude ranges of the two operands (as powers of two) and is run
// for BROV_X87_UNDERFLOW_PAIRS pairs per operation (default 20000). Pairs
// whose hardware result overflows are left out: the model has no infinity.
// The sums, differences, comparisons and square roots of the same operands
// are checked too, since they meet the same denormals.
TEST(X87Differential, MulDivDot3Underflow) {
    struct Row {
        const char* name;
        int a_low, a_high, b_low, b_high;
    };
    const Row rows[] = {
        {"both operands wide", -16445, 16383, -16445, 16383},
        {"small times anything", -16445, -8000, -9000, 9000},
        {"a denormal and a value near one", -16445, -16382, -80, 80},
        {"just above the normal bottom", -16400, -16300, -100, 10},
        {"a small by a large", -16445, -10000, 0, 16383},
        {"both near the middle", -8300, -8100, -8300, -8100},
    };
    const char* asked = std::getenv("BROV_X87_UNDERFLOW_PAIRS");
    const long pairs = asked != nullptr ? std::strtol(asked, nullptr, 10) : 20000;
    Operands gen(0x5EED2026);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        long mul_wrong = 0, div_wrong = 0, dot_wrong = 0, left_out = 0;
        long add_wrong = 0, sub_wrong = 0, cmp_wrong = 0, sqrt_wrong = 0;
        for (long i = 0; i < pairs; ++i) {
            const Ext80 a = gen.random_between(row.a_low, row.a_high);
            const Ext80 b = gen.random_between(row.b_low, row.b_high);
            volatile long double la = to_ld(a);
            volatile long double lb = to_ld(b);
            volatile long double product = la * lb;
            volatile long double quotient = la / lb;
            // The dot product of (a, b, a) with (b, a, -b), summed in that
            // order: twice the product, then less it once.
            volatile long double twice = product + lb * la;
            volatile long double dot = twice + la * -lb;
            if (std::isinf(product) || std::isinf(quotient) || std::isinf(twice)) {
                ++left_out;
                continue;
            }
            volatile long double sum = la + lb;
            volatile long double difference = la - lb;
            volatile long double magnitude = std::fabs(la);
            volatile long double root = std::sqrt(magnitude);
            if (!same(x87_add(a, b), from_ld(sum))) ++add_wrong;
            if (!same(x87_sub(a, b), from_ld(difference))) ++sub_wrong;
            if (x87_cmp(a, b) != (difference < 0 ? -1 : (difference > 0 ? 1 : 0))) ++cmp_wrong;
            if (!same(x87_sqrt(x87_abs(a)), from_ld(root))) ++sqrt_wrong;
            if (!same(x87_mul(a, b), from_ld(product))) ++mul_wrong;
            if (!same(x87_div(a, b), from_ld(quotient))) ++div_wrong;
            const std::array<Ext80, 3> u{a, b, a};
            const std::array<Ext80, 3> v{b, a, x87_neg(b)};
            if (!same(x87_dot3(u, v), from_ld(dot))) ++dot_wrong;
        }
        EXPECT_EQ(mul_wrong, 0);
        EXPECT_EQ(div_wrong, 0);
        EXPECT_EQ(dot_wrong, 0);
        EXPECT_EQ(add_wrong, 0);
        EXPECT_EQ(sub_wrong, 0);
        EXPECT_EQ(cmp_wrong, 0);
        EXPECT_EQ(sqrt_wrong, 0);
        if (asked != nullptr) {
            std::printf("%s: %ld pairs, %ld left out (overflow), mismatches mul %ld div %ld dot3 %ld add %ld "
                        "sub %ld cmp %ld sqrt %ld\n",
                        row.name, pairs, left_out, mul_wrong, div_wrong, dot_wrong, add_wrong, sub_wrong,
                        cmp_wrong, sqrt_wrong);
        }
    }
}

// The grid itself: ties on it round to even, a half of the smallest
// denormal or less gives a zero of the sign, and a carry out of the
// denormals gives the smallest normal value.
TEST(X87Arith, MulDivUnderflowEdges) {
    const Ext80 one = x87_from_f64(1.0);
    const Ext80 smallest = ext(TOP, DENORMAL_UNIT - 63);
    const Ext80 half = ext(TOP, -64);
    expect_ext(x87_mul(smallest, one), TOP, DENORMAL_UNIT - 63);
    // 2^-16446 is a tie between 0 and the smallest denormal: zero is even.
    expect_ext(x87_mul(smallest, half), 0, 0);
    expect_ext(x87_mul(x87_neg(smallest), half), 0, 0, 1);
    // Three units halved tie between 1 and 2 units: 2 is even.
    expect_ext(x87_mul(ext(0xC000000000000000ULL, DENORMAL_UNIT - 62), half), TOP, DENORMAL_UNIT - 62);
    // Just over the tie of half a unit rounds up to one unit.
    expect_ext(x87_mul(smallest, ext(TOP | 1, -64)), TOP, DENORMAL_UNIT - 63);
    // The largest denormal times a value just over one carries into 2^-16382.
    expect_ext(x87_mul(ext(~0ULL << 1, DENORMAL_UNIT - 1), ext(TOP | 1, -63)), TOP, DENORMAL_UNIT);
    // Keeps 62 bits of 2/3 at 2^-16384: the denormal grid, not 64 bits.
    expect_ext(x87_div(ext(TOP, -16384 - 63), x87_from_f64(1.5)), 0xAAAAAAAAAAAAAAA8ULL, -16385 - 63);
    expect_ext(x87_div(smallest, x87_from_f64(3.0)), 0, 0);
    // Far below the range.
    expect_ext(x87_mul(ext(TOP, -16000), ext(TOP, -16000)), 0, 0);
    expect_ext(x87_div(ext(TOP, -4085 - 63), ext(TOP, 16383 - 63)), 0, 0);
}

TEST(X87Differential, SqrtAndFloor) {
    Operands gen(0x5eed0002);
    for (int i = 0; i < 200000; ++i) {
        Ext80 a = gen.random(2000);
        volatile long double la = to_ld(a);
        SCOPED_TRACE(::testing::Message() << std::hex << a.mantissa << " " << std::dec << a.exponent);
        ASSERT_TRUE(same(x87_floor(a), from_ld(std::floor(la))));
        a.sign = 0;
        volatile long double pa = to_ld(a);
        ASSERT_TRUE(same(x87_sqrt(a), from_ld(std::sqrt(pa))));
    }
    // Near-squares: integers around the square of a random 32-bit value.
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t g = (gen.bits() >> 32) | 0x80000000ULL;
        std::uint64_t n = g * g + (gen.bits() % 5) - 2;
        int shift = std::countl_zero(n);
        Ext80 a{n << shift, -shift, 0};
        volatile long double la = to_ld(a);
        ASSERT_TRUE(same(x87_sqrt(a), from_ld(std::sqrt(la))));
    }
}

TEST(X87Differential, Conversions) {
    Operands gen(0x5eed0003);
    for (int i = 0; i < 200000; ++i) {
        // Every bit pattern of a finite single and double, subnormals included.
        auto fb = static_cast<std::uint32_t>(gen.bits());
        float f = std::bit_cast<float>(fb);
        if (std::isfinite(f)) {
            volatile long double lf = f;
            ASSERT_TRUE(same(x87_from_f32(f), from_ld(lf))) << fb;
        }
        double d = std::bit_cast<double>(gen.bits());
        if (std::isfinite(d)) {
            volatile long double ld = d;
            ASSERT_TRUE(same(x87_from_f64(d), from_ld(ld)));
        }
        // Narrowing: to single across its whole range, subnormals and
        // overflow included; to double within its normal range.
        Ext80 a = gen.random(160);
        volatile long double la = to_ld(a);
        float nf = static_cast<float>(la);
        ASSERT_EQ(fbits(x87_to_f32(a)), fbits(nf)) << std::hex << a.mantissa << " " << std::dec << a.exponent;
        Ext80 b = gen.random(1000);
        volatile long double lb = to_ld(b);
        double nd = static_cast<double>(lb);
        ASSERT_EQ(dbits(x87_to_f64(b)), dbits(nd)) << std::hex << b.mantissa << " " << std::dec << b.exponent;
    }
    // Ties on the single and double boundaries.
    for (std::uint64_t low : {0x8000000000ULL, 0x18000000000ULL, 0x7FFFFFFFFFULL, 0x400ULL, 0xC00ULL, 0x3FFULL}) {
        Ext80 a{TOP | low, -63, 0};
        volatile long double la = to_ld(a);
        float nf = static_cast<float>(la);
        double nd = static_cast<double>(la);
        EXPECT_EQ(fbits(x87_to_f32(a)), fbits(nf)) << low;
        EXPECT_EQ(dbits(x87_to_f64(a)), dbits(nd)) << low;
    }
}

}  // namespace
}  // namespace brov::math
