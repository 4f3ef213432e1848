// The project's sine and cosine against GNU MPFR.
#include "math/math.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <vector>

#include "math/bits_testing.h"

namespace brov::math {
namespace {

// The correctly rounded double of sin or cos, with the double's exponent
// range (subnormals rounded once).
double oracle(double x, bool cosine) {
    mpfr_exp_t emin = mpfr_get_emin();
    mpfr_exp_t emax = mpfr_get_emax();
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_t v;
    mpfr_init2(v, 53);
    mpfr_set_d(v, x, MPFR_RNDN);
    int t = cosine ? mpfr_cos(v, v, MPFR_RNDN) : mpfr_sin(v, v, MPFR_RNDN);
    mpfr_subnormalize(v, t, MPFR_RNDN);
    double d = mpfr_get_d(v, MPFR_RNDN);
    mpfr_clear(v);
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    return d;
}

void expect_correct(double x) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << x);
    double s = sin(x);
    double c = cos(x);
    if (std::isnan(x) || std::isinf(x)) {
        EXPECT_TRUE(std::isnan(s));
        EXPECT_TRUE(std::isnan(c));
        return;
    }
    ASSERT_EQ(dbits(s), dbits(oracle(x, false)));
    ASSERT_EQ(dbits(c), dbits(oracle(x, true)));
}

TEST(MathSinCos, SpecialValues) {
    EXPECT_EQ(dbits(sin(0.0)), dbits(0.0));
    EXPECT_EQ(dbits(sin(-0.0)), dbits(-0.0));
    EXPECT_EQ(cos(-0.0), 1.0);
    for (double x : {INFINITY, -INFINITY, NAN}) expect_correct(x);
    for (double x : {0x1p-1074, -0x1p-1074, 0x1p-1022, 0x1.fffffffffffffp-1023, 0x1p-27, 0x1p-26,
                     0x1.fffffffffffffp-27, 0x1.6a09e667f3bcdp-27, 0x1p-20, DBL_MAX, -DBL_MAX, 1e300, 0x1p28,
                     0x1.0000000000001p28, 0x1.fffffffffffffp27, 0x1p1023, 0.78, 0.7800000000000001, M_PI / 4})
        expect_correct(x);
}

TEST(MathSinCos, RandomInputsMatchMpfr) {
    std::mt19937_64 rng(0x51c05);
    for (int i = 0; i < 30000; ++i) {
        // Any finite bit pattern: the whole exponent range.
        double any = std::bit_cast<double>(rng());
        if (std::isfinite(any)) expect_correct(any);
        // Game-sized angles.
        std::uniform_real_distribution<double> small(-10.0, 10.0);
        expect_correct(small(rng));
        std::uniform_real_distribution<double> large(-1e7, 1e7);
        expect_correct(large(rng));
        // Singles widened, as the axis code passes them.
        expect_correct(static_cast<float>(small(rng)));
    }
}

// The doubles nearest to multiples of pi/2 and their neighbours, where the
// reduced argument is smallest and the result closest to a midpoint.
TEST(MathSinCos, NearMultiplesOfHalfPi) {
    mpfr_t t;
    mpfr_init2(t, 300);
    std::vector<double> ks;
    for (int k = 1; k <= 3000; ++k) ks.push_back(k);
    for (double k : {1e5, 123456789.0, 170891318.0, 2.7e8, 1e12, 6381956970095103.0}) ks.push_back(k);
    for (double k : ks) {
        mpfr_const_pi(t, MPFR_RNDN);
        mpfr_mul_d(t, t, k / 2, MPFR_RNDN);
        double x = mpfr_get_d(t, MPFR_RNDN);
        double y = x;
        for (int j = 0; j < 3; ++j) y = std::nextafter(y, INFINITY);
        for (int j = 0; j < 7; ++j) {
            expect_correct(y);
            expect_correct(-y);
            y = std::nextafter(y, -INFINITY);
        }
    }
    mpfr_clear(t);
    // A famously close approach of a double to a multiple of pi/2.
    expect_correct(std::ldexp(6381956970095103.0, 797));
}

TEST(MathSinCos, FastPathDecidesAlmostAlways) {
    std::mt19937_64 rng(0xfa57);
    std::uniform_real_distribution<double> angle(-100.0, 100.0);
    int declined = 0;
    constexpr int N = 100000;
    for (int i = 0; i < N; ++i) {
        double x = angle(rng);
        if (!detail::sin_fast(x)) ++declined;
        if (!detail::cos_fast(x)) ++declined;
    }
    EXPECT_LT(declined, N / 1000);
}

// ---------------------------------------------------------------------------
// Tangent and arc tangent.

// The correctly rounded double of tan x or atan2(y, x), subnormals rounded once.
double oracle2(double y, double x, bool arc) {
    mpfr_exp_t emin = mpfr_get_emin();
    mpfr_exp_t emax = mpfr_get_emax();
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_t v;
    mpfr_t a;
    mpfr_t b;
    mpfr_inits2(53, v, a, b, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(a, y, MPFR_RNDN);
    mpfr_set_d(b, x, MPFR_RNDN);
    int t = arc ? mpfr_atan2(v, a, b, MPFR_RNDN) : mpfr_tan(v, b, MPFR_RNDN);
    mpfr_subnormalize(v, t, MPFR_RNDN);
    double d = mpfr_get_d(v, MPFR_RNDN);
    mpfr_clears(v, a, b, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    return d;
}

void expect_tan_correct(double x) {
    SCOPED_TRACE(::testing::Message() << "tan " << std::hexfloat << x);
    double r = tan(x);
    if (!std::isfinite(x)) {
        EXPECT_TRUE(std::isnan(r));
        return;
    }
    ASSERT_EQ(dbits(r), dbits(oracle2(0.0, x, false)));
}

void expect_atan2_correct(double y, double x) {
    SCOPED_TRACE(::testing::Message() << "atan2 " << std::hexfloat << y << " " << x);
    double r = atan2(y, x);
    double o = oracle2(y, x, true);
    if (std::isnan(o)) {
        EXPECT_TRUE(std::isnan(r));
        return;
    }
    ASSERT_EQ(dbits(r), dbits(o));
    // The fallback alone agrees too.
    ASSERT_EQ(dbits(detail::atan2_exact(y, x)), dbits(o));
}

TEST(MathTan, SpecialValuesAndEdges) {
    EXPECT_EQ(dbits(tan(0.0)), dbits(0.0));
    EXPECT_EQ(dbits(tan(-0.0)), dbits(-0.0));
    for (double x : {INFINITY, -INFINITY, NAN}) expect_tan_correct(x);
    for (double x : {0x1p-1074, -0x1p-1074, 0x1p-1022, 0x1p-27, 0x1.fffffffffffffp-28, 0x1p-26, 0.78,
                     0.7800000000000001, M_PI / 4, M_PI / 2, -M_PI / 2, M_PI, 3 * M_PI / 2, 0x1p28,
                     0x1.0000000000001p28, 1e300, DBL_MAX, -DBL_MAX, 0.017453292519943295 * 45.0})
        expect_tan_correct(x);
}

TEST(MathTan, RandomInputsMatchMpfr) {
    std::mt19937_64 rng(0x7a9);
    std::uniform_real_distribution<double> small(-4.0, 4.0);
    std::uniform_real_distribution<double> large(-1e7, 1e7);
    // Huge arguments are slow for the MPFR oracle; half as many rounds as
    // the sine's keep the two alike in time.
    for (int i = 0; i < 15000; ++i) {
        double any = std::bit_cast<double>(rng());
        if (std::isfinite(any)) expect_tan_correct(any);
        expect_tan_correct(small(rng));
        expect_tan_correct(large(rng));
        // Degrees of a spread angle turned into radians, as the aim code does.
        expect_tan_correct(static_cast<double>(static_cast<float>(small(rng))) * (M_PI / 180.0));
    }
}

// Near the multiples of pi/2 the reduced argument is tiny: the poles and
// zeros of the tangent, where the fast path declines and MPFR answers.
TEST(MathTan, NearMultiplesOfHalfPi) {
    mpfr_t t;
    mpfr_init2(t, 300);
    for (int k = 1; k <= 2000; ++k) {
        mpfr_const_pi(t, MPFR_RNDN);
        mpfr_mul_d(t, t, k / 2.0, MPFR_RNDN);
        double y = mpfr_get_d(t, MPFR_RNDN);
        for (int j = 0; j < 3; ++j) y = std::nextafter(y, INFINITY);
        for (int j = 0; j < 7; ++j) {
            expect_tan_correct(y);
            expect_tan_correct(-y);
            y = std::nextafter(y, -INFINITY);
        }
    }
    mpfr_clear(t);
}

TEST(MathAtan2, SpecialValues) {
    const double pi = 0x1.921fb54442d18p+1;
    struct Case {
        double y, x, want;
    };
    const Case cases[] = {
        {0.0, 1.0, 0.0},           {-0.0, 1.0, -0.0},         {0.0, 0.0, 0.0},
        {-0.0, 0.0, -0.0},         {0.0, -0.0, pi},           {-0.0, -0.0, -pi},
        {0.0, -3.0, pi},           {-0.0, -3.0, -pi},         {2.0, 0.0, pi / 2},
        {-2.0, -0.0, -pi / 2},     {INFINITY, 5.0, pi / 2},   {-INFINITY, -5.0, -pi / 2},
        {INFINITY, INFINITY, pi / 4}, {-INFINITY, INFINITY, -pi / 4},
        {INFINITY, -INFINITY, 0x1.2d97c7f3321d2p+1}, {-INFINITY, -INFINITY, -0x1.2d97c7f3321d2p+1},
        {5.0, INFINITY, 0.0},      {-5.0, INFINITY, -0.0},    {5.0, -INFINITY, pi},
        {-5.0, -INFINITY, -pi},    {1.0, 1.0, pi / 4},        {-1.0, -1.0, -0x1.2d97c7f3321d2p+1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.y << " " << c.x);
        EXPECT_EQ(dbits(atan2(c.y, c.x)), dbits(c.want));
        expect_atan2_correct(c.y, c.x);
    }
    EXPECT_TRUE(std::isnan(atan2(NAN, 1.0)));
    EXPECT_TRUE(std::isnan(atan2(1.0, NAN)));
    EXPECT_TRUE(std::isnan(atan2(NAN, INFINITY)));
}

TEST(MathAtan2, ExtremeRatios) {
    // Subnormal and underflowing angles, huge operands whose products would
    // overflow unscaled, and neighbours of the diagonal.
    const double values[] = {0x1p-1074, 0x1p-1022, 0x1.8p-1000, 1e-300, 0x1p-900, 0x1p-899, 1e-10, 1.0,
                             0x1.0000000000001p0, 0x1.fffffffffffffp-1, 1e10, 1e300, DBL_MAX};
    for (double y : values) {
        for (double x : values) {
            for (int s = 0; s < 4; ++s) expect_atan2_correct((s & 1) ? -y : y, (s & 2) ? -x : x);
        }
    }
}

TEST(MathAtan2, RandomInputsMatchMpfr) {
    std::mt19937_64 rng(0xa7a2);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> wide(-1e4, 1e4);
    for (int i = 0; i < 30000; ++i) {
        double ay = std::bit_cast<double>(rng());
        double ax = std::bit_cast<double>(rng());
        if (std::isfinite(ay) && std::isfinite(ax)) expect_atan2_correct(ay, ax);
        expect_atan2_correct(unit(rng), unit(rng));
        expect_atan2_correct(wide(rng), wide(rng));
        // Singles widened, as the slope code passes them; with a neighbour
        // of x on the diagonal.
        auto fy = static_cast<float>(unit(rng));
        expect_atan2_correct(fy, std::nextafter(static_cast<double>(fy), 2.0));
    }
}

TEST(MathTanAtan2, FastPathDecidesAlmostAlways) {
    std::mt19937_64 rng(0xfa58);
    std::uniform_real_distribution<double> angle(-10.0, 10.0);
    int declined = 0;
    constexpr int N = 100000;
    for (int i = 0; i < N; ++i) {
        if (!detail::tan_fast(angle(rng))) ++declined;
        if (!detail::atan2_fast(angle(rng), angle(rng))) ++declined;
    }
    EXPECT_LT(declined, N / 1000);
}

// ---------------------------------------------------------------------------
// Arc cosine.

// An arc function with its exact and fast members and its MPFR twin.
struct ArcFunction {
    const char* name;
    double (*rounded)(double);
    double (*exact)(double);
    std::optional<double> (*fast)(double);
    int (*oracle)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
};

const ArcFunction ACOS{"acos", acos, detail::acos_exact, detail::acos_fast, mpfr_acos};
const ArcFunction ASIN{"asin", asin, detail::asin_exact, detail::asin_fast, mpfr_asin};

double arc_oracle(const ArcFunction& f, double x) {
    mpfr_t v;
    mpfr_init2(v, 53);
    mpfr_set_d(v, x, MPFR_RNDN);
    f.oracle(v, v, MPFR_RNDN);
    const double d = mpfr_get_d(v, MPFR_RNDN);
    mpfr_clear(v);
    return d;
}

void expect_arc_correct(const ArcFunction& f, double x) {
    SCOPED_TRACE(::testing::Message() << f.name << " " << std::hexfloat << x);
    ASSERT_EQ(dbits(f.rounded(x)), dbits(arc_oracle(f, x)));
    ASSERT_EQ(dbits(f.exact(x)), dbits(arc_oracle(f, x)));
}

void expect_arc_nan_outside_domain(const ArcFunction& f) {
    for (double x : {0x1.0000000000001p0, -2.0, double{INFINITY}, -double{INFINITY}, double{NAN}}) {
        EXPECT_TRUE(std::isnan(f.rounded(x))) << f.name << " " << x;
        EXPECT_TRUE(std::isnan(f.exact(x))) << f.name << " " << x;
    }
}

// Seeded inputs over [-1, 1], next to both ends, and single-precision values
// widened (as the mantle passes its dot products); the fast member may
// decline only rarely.
void expect_arc_random_inputs_correct(const ArcFunction& f, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> near_one(0.0, 0x1p-20);
    int declined = 0;
    constexpr int N = 20000;
    for (int i = 0; i < N; ++i) {
        const double x = unit(rng);
        expect_arc_correct(f, x);
        expect_arc_correct(f, 1.0 - near_one(rng));
        expect_arc_correct(f, near_one(rng) - 1.0);
        expect_arc_correct(f, static_cast<float>(x));
        if (!f.fast(x)) ++declined;
    }
    EXPECT_LT(declined, N / 1000) << f.name;
}

TEST(MathAcos, EdgesAndOutOfDomain) {
    for (double x : {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 0x1p-1074, -0x1p-1074, 0x1p-61, 0x1p-60, 0x1.fffffffffffffp-1,
                     -0x1.fffffffffffffp-1, 0x1p-900, 1e-10, 0.7, 0.70710678118654757, -0.70710678118654757}) {
        expect_arc_correct(ACOS, x);
    }
    expect_arc_nan_outside_domain(ACOS);
}

TEST(MathAcos, RandomInputsMatchMpfr) { expect_arc_random_inputs_correct(ACOS, 0xac05); }

TEST(MathAsin, EdgesAndOutOfDomain) {
    for (double x : {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 0x1p-1074, -0x1p-1074, 0x1p-28, 0x1p-27, -0x1.0000000000001p-27,
                     0x1.fffffffffffffp-1, -0x1.fffffffffffffp-1, 1e-10, 0.7, 0.70710678118654757,
                     -0.70710678118654757, 0.70710678118654746}) {
        expect_arc_correct(ASIN, x);
    }
    expect_arc_nan_outside_domain(ASIN);
}

TEST(MathAsin, RandomInputsMatchMpfr) { expect_arc_random_inputs_correct(ASIN, 0xa5196); }

TEST(MathAtan, IsTheAngleOfOneAndX) {
    std::mt19937_64 rng(0xa7a);
    std::uniform_real_distribution<double> wide(-1e6, 1e6);
    for (int i = 0; i < 2000; ++i) {
        const double x = wide(rng);
        mpfr_t v;
        mpfr_init2(v, 53);
        mpfr_set_d(v, x, MPFR_RNDN);
        mpfr_atan(v, v, MPFR_RNDN);
        const double want = mpfr_get_d(v, MPFR_RNDN);
        mpfr_clear(v);
        ASSERT_EQ(dbits(atan(x)), dbits(want)) << x;
    }
    EXPECT_EQ(dbits(atan(-0.0)), dbits(-0.0));
    EXPECT_EQ(atan(INFINITY), 0x1.921fb54442d18p0);
}

// ---------------------------------------------------------------------------
// The single-precision algorithm.

TEST(MathSincosf, Checks) {
    EXPECT_EQ(fbits(sinf(0x1p-13f)), fbits(0x1p-13f));
    EXPECT_EQ(cosf(0x1p-13f), 1.0f);
    EXPECT_EQ(fbits(sinf(-0.0f)), fbits(-0.0f));
    EXPECT_EQ(fbits(sinf(0.0f)), fbits(0.0f));
    EXPECT_EQ(cosf(-0.0f), 1.0f);
    EXPECT_TRUE(std::isnan(sinf(INFINITY)));
    EXPECT_TRUE(std::isnan(sinf(-INFINITY)));
    EXPECT_TRUE(std::isnan(cosf(NAN)));
    EXPECT_TRUE(std::isnan(cosf(INFINITY)));
    float s = 0.0f;
    float c = 0.0f;
    sincosf(NAN, s, c);
    EXPECT_TRUE(std::isnan(s) && std::isnan(c));
    sincosf(0x1p-140f, s, c);
    EXPECT_EQ(fbits(s), fbits(0x1p-140f));
    EXPECT_EQ(c, 1.0f);
}

// The error of r against the true value in units of the single's last place
// there, and whether r is the correctly rounded single.
struct UlpError {
    double ulps;
    bool correct;
};

UlpError ulp_error(float y, float r, bool cosine) {
    mpfr_t v;
    mpfr_init2(v, 200);
    mpfr_set_flt(v, y, MPFR_RNDN);
    if (cosine) {
        mpfr_cos(v, v, MPFR_RNDN);
    } else {
        mpfr_sin(v, v, MPFR_RNDN);
    }
    // The true value to 200 bits; the error is measured in it.
    mpfr_t d;
    mpfr_init2(d, 200);
    mpfr_sub_d(d, v, static_cast<double>(r), MPFR_RNDN);
    double err = std::fabs(mpfr_get_d(d, MPFR_RNDN));
    double mag = std::fabs(mpfr_get_d(v, MPFR_RNDN));
    int e = 0;
    std::frexp(mag, &e);  // mag in [2^(e-1), 2^e)
    double ulp = std::ldexp(1.0, std::max(e - 24, -149));
    float rounded = mpfr_get_flt(v, MPFR_RNDN);
    mpfr_clear(d);
    mpfr_clear(v);
    return {err / ulp, fbits(rounded) == fbits(r)};
}

// Both outputs of y, each a pure function's and the pair's alike, within
// the algorithm's bound of the true value.
void expect_within_bound(float y) {
    float s = 0.0f;
    float c = 0.0f;
    sincosf(y, s, c);
    ASSERT_EQ(fbits(s), fbits(sinf(y))) << std::hexfloat << y;
    ASSERT_EQ(fbits(c), fbits(cosf(y))) << std::hexfloat << y;
    ASSERT_LE(ulp_error(y, s, false).ulps, 0.5607) << "sine of " << std::hexfloat << y << " is " << s;
    ASSERT_LE(ulp_error(y, c, true).ulps, 0.5607) << "cosine of " << std::hexfloat << y << " is " << c;
}

// Near a zero of the cosine the reduction's difference cancels down to a few
// bits, so it must be rounded once: with the product n * hpi rounded first,
// the cosine of 0x1.019c5p+6 (near 20.5 pi) came out 0.78 units off. The
// table holds it and the other inputs below 120 where the two roundings give
// different singles.
TEST(MathSincosf, ReductionNearZerosOfTheCosine) {
    float s = 0.0f;
    float c = 0.0f;
    sincosf(0x1.019c5p+6f, s, c);
    EXPECT_EQ(fbits(c), fbits(0x1.fbace4p-22f));
    EXPECT_EQ(fbits(cosf(-0x1.019c5p+6f)), fbits(0x1.fbace4p-22f));
    const std::uint32_t cases[] = {
        0x4280ce28U, 0x418a3adbU, 0x418a3adcU, 0x418a3addU, 0x418a3adeU, 0x41bc76d9U,
        0x4202eb4bU, 0x42687a55U, 0x42870e40U, 0x42c55faaU,
    };
    for (std::uint32_t bits : cases) {
        expect_within_bound(std::bit_cast<float>(bits));
        expect_within_bound(-std::bit_cast<float>(bits));
    }
}

// The worst outputs of the sweep over every single in [-2^20, 2^20]: the sine
// of 0x1.0c05ccp-1 (0.560697 units) and the cosine of 0x1.882ce8p+9
// (0.560678 units, through the large reduction).
TEST(MathSincosf, WorstCasesOfTheFullSweep) {
    for (float y : {0x1.0c05ccp-1f, 0x1.882ce8p+9f}) {
        expect_within_bound(y);
        expect_within_bound(-y);
    }
    EXPECT_GT(ulp_error(0x1.0c05ccp-1f, sinf(0x1.0c05ccp-1f), false).ulps, 0.5606);
    EXPECT_GT(ulp_error(0x1.882ce8p+9f, cosf(0x1.882ce8p+9f), true).ulps, 0.5606);
}

// The singles around the multiples of pi/2 up to 2^20, where the reduced
// argument is smallest: every multiple below 120 (the fast reduction), a
// stride of them beyond (the large one).
TEST(MathSincosf, NearMultiplesOfHalfPi) {
    mpfr_t t;
    mpfr_init2(t, 200);
    auto multiple = [&](long k) {
        mpfr_const_pi(t, MPFR_RNDN);
        mpfr_mul_si(t, t, k, MPFR_RNDN);
        mpfr_div_2ui(t, t, 1, MPFR_RNDN);
        return mpfr_get_flt(t, MPFR_RNDN);
    };
    auto around = [&](long k, std::uint32_t width) {
        std::uint32_t mid = fbits(multiple(k));
        for (std::uint32_t b = mid - width; b <= mid + width; ++b) {
            expect_within_bound(std::bit_cast<float>(b));
            expect_within_bound(-std::bit_cast<float>(b));
        }
    };
    for (long k = 1; k <= 77; ++k) around(k, 16);
    for (long k = 78; k < 667544; k += 2003) around(k, 4);  // up to 2^20 / (pi/2)
    mpfr_clear(t);
}

// A strided sample of every single in [-2^20, 2^20].
TEST(MathSincosf, StridedSampleWithinBound) {
    constexpr std::uint32_t TOP_BITS = 0x49800000U;  // 2^20
    for (std::uint32_t b = 0; b <= TOP_BITS; b += 100003) {
        expect_within_bound(std::bit_cast<float>(b));
        expect_within_bound(-std::bit_cast<float>(b));
    }
}

TEST(MathSincosf, WithinBoundOfMpfr) {
    std::mt19937 rng(0x5f0c05);
    struct Range {
        float lo;
        float hi;
    };
    // Each range of the algorithm: tiny, below pi/4, the fast reduction, the
    // large-argument reduction past 120, and huge values.
    const Range ranges[] = {{1e-6f, 0x1p-12f}, {0x1p-12f, 0.785f}, {0.785f, 120.0f}, {120.0f, 1e5f},
                            {1e5f, 1e20f},     {1e20f, 3e38f}};
    double worst = 0.0;
    long differ = 0;
    long total = 0;
    for (const Range& range : ranges) {
        std::uniform_real_distribution<double> lg(std::log(range.lo), std::log(range.hi));
        for (int i = 0; i < 40000; ++i) {
            auto y = static_cast<float>(std::exp(lg(rng)));
            if ((i & 1) != 0) y = -y;
            float s = 0.0f;
            float c = 0.0f;
            sincosf(y, s, c);
            ASSERT_EQ(fbits(s), fbits(sinf(y)));
            ASSERT_EQ(fbits(c), fbits(cosf(y)));
            for (int k = 0; k < 2; ++k) {
                UlpError err = ulp_error(y, k == 0 ? s : c, k == 1);
                ASSERT_LE(err.ulps, 0.5607) << std::hexfloat << y << " " << k;
                worst = std::max(worst, err.ulps);
                differ += err.correct ? 0 : 1;
                ++total;
            }
        }
    }
    std::printf("sincosf: worst %.4f ulp, %ld of %ld outputs (%.4f%%) differ from the correctly rounded single\n",
                worst, differ, total, 100.0 * static_cast<double>(differ) / static_cast<double>(total));
    RecordProperty("differ_from_correctly_rounded", static_cast<int>(differ));
    EXPECT_LT(differ, total / 50);
}

}  // namespace
}  // namespace brov::math

namespace brov::math {
namespace {

// The single nearest the angle, from a 200-bit angle rounded once more: the
// second rounding cannot meet a midpoint of singles at this width.
float atan2f_oracle(float y, float x) {
    mpfr_t vy, vx, v;
    mpfr_init2(vy, 24);
    mpfr_init2(vx, 24);
    mpfr_init2(v, 200);
    mpfr_set_flt(vy, y, MPFR_RNDN);
    mpfr_set_flt(vx, x, MPFR_RNDN);
    mpfr_atan2(v, vy, vx, MPFR_RNDN);
    const float f = mpfr_get_flt(v, MPFR_RNDN);
    mpfr_clear(v);
    mpfr_clear(vx);
    mpfr_clear(vy);
    return f;
}

TEST(MathAtan2f, SpecialValuesAndSigns) {
    const float pi = 3.14159274f;
    struct Case {
        float y, x, want;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f},   {-0.0f, 1.0f, -0.0f}, {0.0f, -0.0f, pi},           {-0.0f, -1.0f, -pi},
        {1.0f, 0.0f, pi / 2}, {1.0f, 1.0f, 0.785398185f}, {INFINITY, INFINITY, 0.785398185f},
        {-1.0f, -1.0f, -2.35619450f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.y << " " << c.x);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(atan2f(c.y, c.x)), std::bit_cast<std::uint32_t>(c.want));
    }
    EXPECT_TRUE(std::isnan(atan2f(NAN, 1.0f)));
}

TEST(MathAtan2f, RandomInputsAreCorrectlyRounded) {
    std::mt19937 rng(0xa7a2f);
    std::uniform_int_distribution<std::uint32_t> bits(0, 0x7f7fffffu);  // finite magnitudes
    std::uniform_real_distribution<float> unit(-2.0f, 2.0f);
    int fast = 0;
    for (int i = 0; i < 20000; ++i) {
        // Half the pairs over the whole range, half of ordinary size.
        float y = i % 2 == 0 ? std::bit_cast<float>(static_cast<std::uint32_t>(bits(rng) | (rng() & 0x80000000u))) : unit(rng);
        float x = i % 2 == 0 ? std::bit_cast<float>(static_cast<std::uint32_t>(bits(rng) | (rng() & 0x80000000u))) : unit(rng);
        SCOPED_TRACE(::testing::Message() << std::hexfloat << y << " " << x);
        const float want = atan2f_oracle(y, x);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(atan2f(y, x)), std::bit_cast<std::uint32_t>(want));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(detail::atan2f_exact(y, x)), std::bit_cast<std::uint32_t>(want));
        if (const auto f = detail::atan2f_fast(y, x)) {
            ++fast;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(*f), std::bit_cast<std::uint32_t>(want));
        }
    }
    EXPECT_GT(fast, 19900);
}

}  // namespace
}  // namespace brov::math

namespace brov::math {
namespace {

// `fn` of the float `x` worked out to 200 bits and rounded once to float.
float mpfr_float_oracle(int (*fn)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), float x) {
    mpfr_t v;
    mpfr_t w;
    mpfr_init2(v, 24);
    mpfr_init2(w, 200);
    mpfr_set_flt(v, x, MPFR_RNDN);
    fn(w, v, MPFR_RNDN);
    const float f = mpfr_get_flt(w, MPFR_RNDN);
    mpfr_clear(w);
    mpfr_clear(v);
    return f;
}

float tanf_oracle(float x) { return mpfr_float_oracle(mpfr_tan, x); }
float atanf_oracle(float x) { return mpfr_float_oracle(mpfr_atan, x); }

TEST(MathTanfAtanf, SpecialValuesKeepSigns) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(tanf(0.0f)), 0u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(tanf(-0.0f)), 0x80000000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(atanf(-0.0f)), 0x80000000u);
    EXPECT_TRUE(std::isnan(tanf(INFINITY)));
    EXPECT_TRUE(std::isnan(tanf(NAN)));
    EXPECT_TRUE(std::isnan(atanf(NAN)));
    EXPECT_EQ(atanf(INFINITY), 1.57079637f);
    EXPECT_EQ(atanf(-INFINITY), -1.57079637f);
    EXPECT_EQ(atanf(1.0f), 0.785398185f);
    EXPECT_EQ(tanf(0.785398185f), 1.0f);
}

TEST(MathTanfAtanf, RandomInputsAreCorrectlyRounded) {
    std::mt19937 rng(0x7a2f);
    std::uniform_int_distribution<std::uint32_t> bits(0, 0x7f7fffffu);
    std::uniform_real_distribution<float> unit(-4.0f, 4.0f);
    for (int i = 0; i < 20000; ++i) {
        const float x = i % 2 == 0 ? std::bit_cast<float>(static_cast<std::uint32_t>(bits(rng) | (rng() & 0x80000000u)))
                                   : unit(rng);
        SCOPED_TRACE(::testing::Message() << std::hexfloat << x);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(tanf(x)), std::bit_cast<std::uint32_t>(tanf_oracle(x)));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(detail::tanf_exact(x)), std::bit_cast<std::uint32_t>(tanf_oracle(x)));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(atanf(x)), std::bit_cast<std::uint32_t>(atanf_oracle(x)));
    }
}

float logf_oracle(float x) { return mpfr_float_oracle(mpfr_log, x); }

TEST(MathLogf, SpecialValues) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(logf(1.0f)), 0u);
    EXPECT_EQ(logf(0.0f), -INFINITY);
    EXPECT_EQ(logf(-0.0f), -INFINITY);
    EXPECT_EQ(logf(INFINITY), INFINITY);
    EXPECT_TRUE(std::isnan(logf(-1.0f)));
    EXPECT_TRUE(std::isnan(logf(-INFINITY)));
    EXPECT_TRUE(std::isnan(logf(NAN)));
    EXPECT_EQ(logf(0x1p-24f), logf_oracle(0x1p-24f));
    EXPECT_EQ(logf(std::numeric_limits<float>::denorm_min()), -103.278931f);
}

// The whole positive range by a stride over the bit patterns, subnormals
// included, and every float near 1, where the result is smallest.
TEST(MathLogf, StridedSweepMatchesMpfr) {
    int undecided = 0;
    int count = 0;
    const auto check = [&](std::uint32_t b) {
        const float x = std::bit_cast<float>(b);
        SCOPED_TRACE(::testing::Message() << std::hexfloat << x);
        const float want = logf_oracle(x);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(logf(x)), std::bit_cast<std::uint32_t>(want));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(detail::logf_exact(x)), std::bit_cast<std::uint32_t>(want));
        if (!detail::logf_fast(x)) ++undecided;
        ++count;
    };
    for (std::uint32_t b = 1; b < 0x7f800000u; b += 0x1d1d1u) check(b);
    for (std::uint32_t b = 0x3f800000u - 2000; b < 0x3f800000u + 2000; ++b) check(b);
    EXPECT_LT(undecided * 100, count);
}

}  // namespace
}  // namespace brov::math

namespace brov::math {
namespace {

// sqrt(x^2 + y^2) to 200 bits, rounded once to single: a root that is not a
// midpoint of singles is no closer to one than 200 bits can see, and one
// that is exactly a midpoint is exact at 200 bits too.
float hypotf_oracle(float x, float y) {
    mpfr_t vx, vy, v;
    mpfr_init2(vx, 24);
    mpfr_init2(vy, 24);
    mpfr_init2(v, 200);
    mpfr_set_flt(vx, x, MPFR_RNDN);
    mpfr_set_flt(vy, y, MPFR_RNDN);
    mpfr_hypot(v, vx, vy, MPFR_RNDN);
    const float f = mpfr_get_flt(v, MPFR_RNDN);
    mpfr_clear(v);
    mpfr_clear(vy);
    mpfr_clear(vx);
    return f;
}

TEST(MathHypotf, SpecialValuesAndExactRoots) {
    struct Case {
        float x, y, want;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},          {-0.0f, -0.0f, 0.0f},          {3.0f, 4.0f, 5.0f},
        {-3.0f, 4.0f, 5.0f},         {0.0f, -2.5f, 2.5f},           {INFINITY, NAN, INFINITY},
        {NAN, -INFINITY, INFINITY},  {FLT_MAX, FLT_MAX, INFINITY},  {3e38f, 1.0f, 3e38f},
        {0x1p-149f, 0.0f, 0x1p-149f}, {0x1p-149f, 0x1p-149f, 0x1p-149f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hexfloat << c.x << " " << c.y);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(hypotf(c.x, c.y)), std::bit_cast<std::uint32_t>(c.want));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(detail::hypotf_exact(c.x, c.y)),
                  std::bit_cast<std::uint32_t>(c.want));
    }
    EXPECT_TRUE(std::isnan(hypotf(NAN, 1.0f)));
    EXPECT_TRUE(std::isnan(hypotf(0.0f, NAN)));
}

// A root exactly halfway between two singles rounds to the even one: the
// triple (m^2 - n^2, 2mn, m^2 + n^2) with m = 4096 and n = 1 has the
// hypotenuse 2^24 + 1, the midpoint of 2^24 and 2^24 + 2.
TEST(MathHypotf, AMidpointRootRoundsToEven) {
    const float x = 16777215.0f;
    const float y = 8192.0f;
    EXPECT_EQ(hypotf_oracle(x, y), 16777216.0f);
    EXPECT_EQ(hypotf(x, y), 16777216.0f);
    EXPECT_EQ(detail::hypotf_exact(x, y), 16777216.0f);
}

TEST(MathHypotf, RandomInputsMatchMpfrAndTheX87) {
    std::mt19937 rng(0x4b907);
    std::uniform_int_distribution<std::uint32_t> bits(0, 0x7f7fffffu);
    std::uniform_real_distribution<float> unit(-2.0f, 2.0f);
    int fast = 0;
    int x87_checked = 0;
    for (int i = 0; i < 20000; ++i) {
        const float x = i % 2 == 0 ? std::bit_cast<float>(static_cast<std::uint32_t>(bits(rng) | (rng() & 0x80000000u)))
                                   : unit(rng);
        const float y = i % 3 == 0 ? std::bit_cast<float>(static_cast<std::uint32_t>(bits(rng) | (rng() & 0x80000000u)))
                                   : unit(rng);
        SCOPED_TRACE(::testing::Message() << std::hexfloat << x << " " << y);
        const float want = hypotf_oracle(x, y);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(hypotf(x, y)), std::bit_cast<std::uint32_t>(want));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(detail::hypotf_exact(x, y)), std::bit_cast<std::uint32_t>(want));
        if (const auto f = detail::hypotf_fast(x, y)) {
            ++fast;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(*f), std::bit_cast<std::uint32_t>(want));
        }
        // The x87's root of the extended sum, where it lies clear of every
        // midpoint of singles, is a second oracle.
        const long double lx = x;
        const long double ly = y;
        const long double r = sqrtl(lx * lx + ly * ly);
        const float near = static_cast<float>(r);
        const float side = std::nextafter(near, r < near ? -INFINITY : INFINITY);
        const long double ulp = fabsl(static_cast<long double>(side) - near);
        if (std::isfinite(static_cast<double>(ulp)) && ulp > 0 && fabsl(r - near) < 0.49L * ulp) {
            ++x87_checked;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(hypotf(x, y)), std::bit_cast<std::uint32_t>(near));
        }
    }
    EXPECT_GT(fast, 19900);
    EXPECT_GT(x87_checked, 19000);
}

}  // namespace
}  // namespace brov::math
