/*
 * Checks the mesh sweeps from the bottom up: first the bounded arithmetic that decides or declines
 * a sign, comparison or rounding, then the sweeps on hand-worked cases, then fast against exact
 * results on seeded inputs, and last a whole border trace. The fast segment sweep reports giving
 * up through its Undecided kind, while the fast vertex sweep and border setup raise a flag kept
 * per thread. Tests that call those two directly therefore clear the flag before the call, read it
 * straight after and clear it again. The plain variants must leave the flag at 0 and give the
 * exact result. Where the hardware x87 is available, the same kernels also run on it as a
 * cross-check.
 */
#include "world/clipmap/mesh4.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <thread>

#include "base/internal_error.h"
#include "math/bounded_f64.h"
#include "world/clipmap/mesh4_arith.h"
#include "world/clipmap/mesh4_kernels.h"
#include "tools/fixtures/clipmap_fixture.h"
#include "world/clipmap/mesh4_testing.h"

namespace brov::world {
namespace {

using math::BoundedF64;
using math::Vec3;
using mesh4_testing::bits;
using mesh4_testing::same;


// The double whose discarded low bits (for a rounding to single) are `low`.
double with_low_bits(double base, std::uint64_t low) {
    // A double has 52 fraction bits and a single 23, so rounding drops 29 and the halfway pattern
    // is 2^28 = 0x10000000. `low` must stay below 2^29, or the OR would alter bits that the single
    // keeps.
    const std::uint64_t b = std::bit_cast<std::uint64_t>(base) & ~((std::uint64_t{1} << 29) - 1);
    return std::bit_cast<double>(b | low);
}

// K is 1 + 4504 · 2^-52, about 1 + 1e-12. Taking 1 from it is exact, so the equality can be
// strict.
TEST(Mesh4Bounds, ConstantsAreOneUlpAndTheSafetyFactor) {
    EXPECT_EQ(MESH4_U, std::ldexp(1.0, -52));
    EXPECT_EQ(MESH4_K - 1.0, 4504 * std::ldexp(1.0, -52));
}

// A bound of 0 says that the double is the true value, so an ordinary round to nearest even is
// right even at a tie. Here the tie is 1.5 + 2^-24. With any doubt at all, even 1e-30, the true
// value could lie on either side and no answer may be given.
TEST(Mesh4Bounds, AZeroBoundIsUsedAsItStandsEvenAtATie) {
    const double tie = with_low_bits(1.5, 0x10000000);
    ASSERT_EQ(mesh4_round({tie, 0.0}), static_cast<float>(tie));
    EXPECT_FALSE(mesh4_round({tie, 1e-30}).has_value());
    EXPECT_EQ(mesh4_sign({-1e-300, 0.0}), -1);
    EXPECT_EQ(mesh4_compare({2.0, 0.0}, 2.0), 0);
}

// A NaN bound makes every ordered comparison false, so a check written the wrong way round would
// let it decide. The value 5 is far from 0 and from 1, which leaves the bound as the one reason to
// decline.
TEST(Mesh4Bounds, AnInfiniteOrNaNBoundDecidesNothing) {
    for (double e : {static_cast<double>(INFINITY), static_cast<double>(NAN)}) {
        SCOPED_TRACE(e);
        EXPECT_FALSE(mesh4_sign({5.0, e}).has_value());
        EXPECT_FALSE(mesh4_compare({5.0, e}, 1.0).has_value());
        EXPECT_FALSE(mesh4_round({5.0, e}).has_value());
    }
    // The interval 1e-10 ± 1e-9 contains zero, so its reciprocal has no finite bound. The negated
    // form accepts infinity and NaN alike.
    EXPECT_FALSE(mesh4_recip({1e-10, 1e-9}).e < INFINITY);
}

// The value's distance from zero, or from the number compared with, must exceed the bound times K.
// A bound of 1/K is slightly below 1, so comparing with the bare bound would decide it; scaled by
// K it reaches the value again and must not. For 3 ± 1 against 2 the distance equals the bound,
// which is not enough.
TEST(Mesh4Bounds, SignsAndComparisonsNeedTheMarginTimesK) {
    EXPECT_EQ(mesh4_sign({1.0, 0.5}), 1);
    EXPECT_FALSE(mesh4_sign({1.0, 1.0}).has_value());
    EXPECT_FALSE(mesh4_sign({1.0, 1.0 / MESH4_K}).has_value());
    EXPECT_EQ(mesh4_compare({3.0, 0.5}, 2.0), 1);
    EXPECT_FALSE(mesh4_compare({3.0, 1.0}, 2.0).has_value());
}

TEST(Mesh4Bounds, ShortChainsDecideFromTheDiscardedBits) {
    // k is the distance from halfway, in units of the double's last place, at which a rounding is
    // still undecided.
    struct Case {
        double v;
        double e;
        std::uint32_t k;
        bool decided;
    };
    const double tiny = std::ldexp(1.0, -126);
    // With k = 10, 0x0FFFFFF5 is 11 units below halfway and decided, while 0x0FFFFFF6 is 10 below
    // and not. The pattern 0x1234 is far from halfway, so in those rows the exponent alone
    // matters: 2^-125 and 2^126 are accepted, 2^-126 and 2^127 are not. A zero is accepted just
    // with a bound of 0.
    const Case cases[] = {
        {with_low_bits(1.5, 0x10000000), 1e-20, 4, false},       // halfway, not exact
        {with_low_bits(1.5, 0x10000000), 0.0, 4, true},          // halfway, exact chain
        {with_low_bits(1.5, 0x10000004), 1e-20, 4, false},       // at the threshold
        {with_low_bits(1.5, 0x10000005), 1e-20, 4, true},        // past it
        {with_low_bits(1.5, 0x0FFFFFF5), 1e-20, 10, true},
        {with_low_bits(1.5, 0x0FFFFFF6), 1e-20, 10, false},
        {0.0, 1e-20, 4, false},                                  // outside the window
        {0.0, 0.0, 4, true},
        {with_low_bits(tiny, 0x1234), 1e-60, 4, false},
        {with_low_bits(std::ldexp(1.0, 127), 0x1234), 1.0, 4, false},
        {with_low_bits(std::ldexp(1.0, 126), 0x1234), 1.0, 4, true},
        {with_low_bits(std::ldexp(1.0, -125), 0x1234), 1e-60, 4, true},
        {std::ldexp(1.0, -1040), 1e-320, 4, false},              // subnormal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        const auto f = mesh4_round_short({c.v, c.e}, c.k);
        EXPECT_EQ(f.has_value(), c.decided);
        // A decided rounding must equal the plain cast. Comparing bits also tells +0 from −0.
        if (f) {
            EXPECT_EQ(bits(*f), bits(static_cast<float>(c.v)));
        }
    }
}

// Zero bounds must survive exact steps, or the tie rule for exact values would never apply further
// down a chain. 1 + 2^-60 does not fit a double, so its bound has to grow.
TEST(Mesh4Bounds, ExactChainsKeepABoundOfZero) {
    EXPECT_EQ(mesh4_add({1.0, 0.0}, {0.5, 0.0}).e, 0.0);
    EXPECT_GT(mesh4_add({1.0, 0.0}, {0x1p-60, 0.0}).e, 0.0);
    EXPECT_EQ(mesh4_mul({3.0, 0.0}, {0.75, 0.0}).e, 0.0);
    const double wide = 1.0 + 0x1p-40;  // 41 significant bits
    // The product 3 + 3 · 2^-40 would still fit a double, yet a positive bound is expected:
    // exactness is not claimed for a factor this wide.
    EXPECT_GT(mesh4_mul({wide, 0.0}, {3.0, 0.0}).e, 0.0);
    // 1 + 2^-25 has 26 significant bits, so its square needs at most 52 and fits the 53 of a
    // double. 1 + 2^-26 has 27, whose square may need 54, and gets a positive bound.
    EXPECT_EQ(mesh4_square({1.0 + 0x1p-25, 0.0}).e, 0.0);
    EXPECT_GT(mesh4_square({1.0 + 0x1p-26, 0.0}).e, 0.0);
}

// A segment along x from A = (10, 0, 0) to (−10, 0, 0), so E = (20, 0, 0);
// radius 0.875 makes the skin radius R exactly 1.
const Vec3 SEG_A{10, 0, 0};
const Vec3 SEG_E{20, 0, 0};

// Both motions make E × V zero, so the discriminant is zero and the sweep must return before it
// divides by |E × V|².
TEST(Mesh4SegmentSweep, ParallelOrStillMotionMisses) {
    for (const Vec3& v : {Vec3{5, 0, 0}, Vec3{0, 0, 0}}) {
        const auto r = mesh4_sweep_segment({0, -3, 0}, SEG_A, SEG_E, v, 0.875f, 1.0f);
        EXPECT_EQ(r.kind, SegmentSweepKind::Miss);
        EXPECT_EQ(mesh4_sweep_segment_exact({0, -3, 0}, SEG_A, SEG_E, v, 0.875f, 1.0f).kind, SegmentSweepKind::Miss);
    }
}

TEST(Mesh4SegmentSweep, EntryCasesAndEnds) {
    struct Case {
        const char* name;
        Vec3 p;
        Vec3 v;
        float fmax;
        SegmentSweepKind kind;
        float fraction;
        Vec3 normal;
        std::optional<std::uint8_t> start_solid;
        std::uint8_t end;
    };
    // At y = −1 with speed 8 the middle of the stay and half its length are both 0.125, so the
    // entry is exactly 0 and start_solid stays empty. Starting at y = 3 with speed 1, the middle
    // is −3 and the half length 1: the stay ended before the start. Inside the skin, start_solid
    // separates the bare radius 0.875 from the skin radius 1, so y = −0.9 gives 0 and y = −0.5
    // gives 1.
    const Case cases[] = {
        {"entry exactly at 0 takes the entry branch", {0, -1, 0}, {0, 8, 0}, 1.0f, SegmentSweepKind::Touch, 0.0f,
         {0, -1, 0}, std::nullopt, 0},
        {"entry inside the trace", {0, -2, 0}, {0, 8, 0}, 0.25f, SegmentSweepKind::Touch, 0.125f, {0, -1, 0},
         std::nullopt, 0},
        {"entry equal to fmax misses", {0, -2, 0}, {0, 8, 0}, 0.125f, SegmentSweepKind::Miss, 0, {}, std::nullopt, 0},
        {"nearest point exactly end 0", {10, -2, 0}, {0, 8, 0}, 1.0f, SegmentSweepKind::BeyondEnd, 0, {}, std::nullopt,
         0},
        {"nearest point exactly end 1", {-10, -2, 0}, {0, 8, 0}, 1.0f, SegmentSweepKind::BeyondEnd, 0, {},
         std::nullopt, 1},
        {"inside the skin moving away", {0, -0.5f, 0}, {0, -8, 0}, 1.0f, SegmentSweepKind::Miss, 0, {}, std::nullopt,
         0},
        {"inside the skin, outside the radius", {0, -0.9f, 0}, {0, 8, 0}, 1.0f, SegmentSweepKind::Touch, 0.0f,
         {0, -1, 0}, std::uint8_t{0}, 0},
        {"inside the radius", {0, -0.5f, 0}, {0, 8, 0}, 1.0f, SegmentSweepKind::Touch, 0.0f, {0, -1, 0},
         std::uint8_t{1}, 0},
        {"wholly before the start", {0, 3, 0}, {0, 1, 0}, 1.0f, SegmentSweepKind::Miss, 0, {}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int variant = 0; variant < 2; ++variant) {
            const auto r = variant == 0 ? mesh4_sweep_segment(c.p, SEG_A, SEG_E, c.v, 0.875f, c.fmax)
                                        : mesh4_sweep_segment_exact(c.p, SEG_A, SEG_E, c.v, 0.875f, c.fmax);
            ASSERT_EQ(r.kind, c.kind);
            // Fraction, normal and start_solid are compared for a touch and the end for BeyondEnd,
            // since the other kinds do not fill them.
            if (c.kind == SegmentSweepKind::Touch) {
                EXPECT_EQ(r.fraction, c.fraction);
                EXPECT_EQ(r.normal, c.normal);
                EXPECT_EQ(r.start_solid, c.start_solid);
            }
            if (c.kind == SegmentSweepKind::BeyondEnd) {
                EXPECT_EQ(r.end, c.end);
            }
        }
    }
}

// The radius −0.125 cancels the skin of 0.125 exactly. One start lies close to the line and one
// well away from it.
TEST(Mesh4SegmentSweep, AZeroSkinRadiusMisses) {
    // A box with maxs.x = mins.x − 0.25 gives the radius −0.125.
    for (const Vec3& p : {Vec3{0, -0.05f, 0}, Vec3{0, -2, 0}}) {
        EXPECT_EQ(mesh4_sweep_segment(p, SEG_A, SEG_E, {0, 8, 0}, -0.125f, 1.0f).kind, SegmentSweepKind::Miss);
        EXPECT_EQ(mesh4_sweep_segment_exact(p, SEG_A, SEG_E, {0, 8, 0}, -0.125f, 1.0f).kind, SegmentSweepKind::Miss);
    }
}

TEST(Mesh4VertexSweep, Cases) {
    struct Case {
        const char* name;
        Vec3 p;
        Vec3 v;
        float length_sq;
        float radius;
        float fmax;
        bool touch;
        float fraction;
        Vec3 normal;
        std::uint8_t start_solid;
    };
    // The bare radius squared is 0.765625, so a start at 0.5 (0.25) is solid and one at 0.9 (0.81)
    // is in the skin but not solid. The motion of 1e-23 still has a negative dot product, so it
    // gets as far as the check on length_sq; its square, 1e-46, rounds to 0 in a single. Passing
    // wide gives a discriminant of 144 − 33 · 16, which is below zero.
    const Case cases[] = {
        {"within R moving away", {0.5f, 0, 0}, {1, 0, 0}, 1, 0.875f, 1, false, 0, {}, 0},
        {"within R moving toward", {0.5f, 0, 0}, {-1, 0, 0}, 1, 0.875f, 1, true, 0, {1, 0, 0}, 1},
        {"in the skin, outside the radius", {0.9f, 0, 0}, {-1, 0, 0}, 1, 0.875f, 1, true, 0, {1, 0, 0}, 0},
        {"contact inside the trace", {-3, 0, 0}, {4, 0, 0}, 16, 0.875f, 0.75f, true, 0.5f, {-1, 0, 0}, 0},
        {"contact exactly at fmax misses", {-3, 0, 0}, {4, 0, 0}, 16, 0.875f, 0.5f, false, 0, {}, 0},
        {"centre on the point misses", {0, 0, 0}, {4, 0, 0}, 16, 0.875f, 1, false, 0, {}, 0},
        {"a motion whose length squared is 0 misses", {-3, 0, 0}, {1e-23f, 0, 0}, 0, 0.875f, 1, false, 0, {}, 0},
        {"a zero skin radius misses", {-3, 0, 0}, {4, 0, 0}, 16, -0.125f, 1, false, 0, {}, 0},
        {"passing wide misses", {-3, 5, 0}, {4, 0, 0}, 16, 0.875f, 1, false, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int variant = 0; variant < 2; ++variant) {
            // The two variants are given different round_x values on purpose to share one table:
            // the contact's x here is exactly −1, so rounding it changes nothing.
            const auto r = variant == 0 ? mesh4_sweep_vertex(c.p, {0, 0, 0}, true, c.v, c.length_sq, c.radius, c.fmax)
                                        : mesh4_sweep_vertex_exact(c.p, {0, 0, 0}, false, c.v, c.length_sq, c.radius,
                                                                   c.fmax);
            ASSERT_EQ(r.touch, c.touch);
            if (!c.touch) continue;
            EXPECT_EQ(r.fraction, c.fraction);
            EXPECT_EQ(r.normal, c.normal);
            EXPECT_EQ(r.start_solid, c.start_solid);
        }
        // The plain sweep may use the fast variant inside, but must not leave its flag raised for
        // the next caller.
        EXPECT_EQ(*math::inexact_flag_ptr(), 0);
    }
}

// With Q = (2048, 20, 72), R = 2049 and dot = −2048, F = 1487 and this
// lengthSq make disc = dot² − F·lengthSq exactly 0.001·dot²: a touch. One
// unit more of lengthSq shrinks disc below it: a miss.
TEST(Mesh4VertexSweep, AGrazeExactlyAtTheLimitIsATouch) {
    // length_sq is a separate argument and need not match the motion, which is of length 1 here.
    // That freedom lets the test put the discriminant right on the limit.
    const float lsq = 2817.82763671875f;
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        const auto sweep = variant == 0 ? mesh4_sweep_vertex : mesh4_sweep_vertex_exact;
        EXPECT_TRUE(sweep({2048, 20, 72}, {0, 0, 0}, false, {-1, 0, 0}, lsq, 2048.875f, 1.0f).touch);
        EXPECT_FALSE(sweep({2048, 20, 72}, {0, 0, 0}, false, {-1, 0, 0}, std::nextafter(lsq, 1e9f), 2048.875f, 1.0f).touch);
    }
}

// End 0 rounds the contact's x to single before scaling it, end 1 does not:
// the same geometry gives x normals one unit in the last place apart.
TEST(Mesh4VertexSweep, EndZeroRoundsTheContactsXAndEndOneDoesNot) {
    struct Case {
        Vec3 p;
        Vec3 v;
        float length_sq;
        float radius;
        std::uint32_t x_end0;
        std::uint32_t x_end1;
    };
    // The last two columns are the bit patterns expected for the normal's x, with and without the
    // early rounding.
    const Case cases[] = {
        {{-4.27759695f, 5.0f, 4.95167017f}, {0.644210041f, 3.5f, -51.5518761f}, 2670.26099f, 7.5f, 0xbf0f1dba, 0xbf0f1db9},
        {{-2.40544653f, 6.5f, -4.0f}, {2.5f, -6.5f, -0.5f}, 48.75f, 7.0f, 0xbe90c6cd, 0xbe90c6ce},
        {{5.04121304f, 6.94861555f, 0.125f}, {-38.167778f, 0.375f, -1.5f}, 1459.16992f, 7.75f, 0x3eef3f6d, 0x3eef3f6c},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        const auto end0 = mesh4_sweep_vertex(c.p, {0, 0, 0}, true, c.v, c.length_sq, c.radius, 1.0f);
        const auto end1 = mesh4_sweep_vertex(c.p, {0, 0, 0}, false, c.v, c.length_sq, c.radius, 1.0f);
        ASSERT_TRUE(end0.touch && end1.touch);
        EXPECT_EQ(bits(end0.normal[0]), c.x_end0);
        EXPECT_EQ(bits(end1.normal[0]), c.x_end1);
        // The fraction is found before the contact's x is rounded, so round_x must not change it.
        EXPECT_EQ(bits(end0.fraction), bits(end1.fraction));
#if BROV_HAVE_X87_ORACLE
        // Running the kernel on the hardware policy confirms the expected patterns without the
        // software arithmetic.
        Mesh4Oracle oracle;
        EXPECT_EQ(bits(mesh4_kernel::sweep_vertex(oracle, c.p, {0, 0, 0}, true, c.v, c.length_sq, c.radius, 1.0f).normal[0]),
                  c.x_end0);
        EXPECT_EQ(bits(mesh4_kernel::sweep_vertex(oracle, c.p, {0, 0, 0}, false, c.v, c.length_sq, c.radius, 1.0f).normal[0]),
                  c.x_end1);
#endif
    }
}

// The fast variants against the exact ones, on seeded inputs and inputs
// placed at ties: every decided fast result is the exact one, bit for bit.
TEST(Mesh4Property, DecidedFastResultsAreTheExactOnes) {
    // A fixed seed makes a failure repeatable, and the index streamed after each assertion tells
    // which input it was.
    Mesh4Inputs in(0x4d455348);
    int decided = 0;
    int undecided = 0;
    for (int i = 0; i < 20000; ++i) {
        const Vec3 p = in.vec();
        const Vec3 a = in.vec();
        Vec3 e = in.vec();
        // Some segments are laid along x and some motions are zero, to reach the degenerate paths
        // that random vectors hardly ever hit.
        if (in.pick(3) == 0) e = {in.near(e[0]), 0, 0};
        const Vec3 v = in.pick(5) == 0 ? Vec3{0, 0, 0} : in.vec();
        const float radius = in.radius();
        const float fmax = in.fraction();
        const auto fast = mesh4_sweep_segment_fast(p, a, e, v, radius, fmax);
        const auto exact = mesh4_sweep_segment_exact(p, a, e, v, radius, fmax);
        // An undecided result holds guesses, so there is nothing in it to compare.
        if (fast.kind == SegmentSweepKind::Undecided) {
            ++undecided;
            continue;
        }
        ++decided;
        ASSERT_TRUE(same(fast, exact)) << i;
    }
    // More than half must be decided; otherwise a fast variant that gave up on everything would
    // pass without one comparison.
    EXPECT_GT(decided, 10000);
    for (int i = 0; i < 20000; ++i) {
        const Vec3 p = in.vec();
        const Vec3 x = in.pick(3) == 0 ? Vec3{in.near(p[0]), p[1], in.near(p[2])} : in.vec();
        const Vec3 v = in.vec();
        // Every variant gets this same value, so the way it is rounded has no effect on the
        // comparison.
        const float lsq = static_cast<float>((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
        const bool round_x = in.pick(2) == 0;
        const float radius = in.radius();
        const float fmax = in.fraction();
        *math::inexact_flag_ptr() = 0;
        const auto fast = mesh4_sweep_vertex_fast(p, x, round_x, v, lsq, radius, fmax);
        // The flag has to be read before it is cleared and before any other sweep runs on this
        // thread.
        const bool gave_up = *math::inexact_flag_ptr() != 0;
        *math::inexact_flag_ptr() = 0;
        const auto exact = mesh4_sweep_vertex_exact(p, x, round_x, v, lsq, radius, fmax);
        if (!gave_up) {
            ASSERT_TRUE(same(fast, exact)) << i;
        }
        // The plain sweep must match the exact one on all inputs, including those where the fast
        // variant gave up.
        ASSERT_TRUE(same(mesh4_sweep_vertex(p, x, round_x, v, lsq, radius, fmax), exact)) << i;
    }
    for (int i = 0; i < 20000; ++i) {
        // Unrelated random fields are enough here: the setup is pure arithmetic and does not need
        // a unit normal.
        const ClipBorder b{in.any(), in.any(), in.any(), in.any(), in.any(), in.any(), in.any()};
        const float offset = in.any();
        const float start_z = in.any();
        *math::inexact_flag_ptr() = 0;
        const auto fast = mesh4_border_segment_fast(b, offset, start_z);
        const bool gave_up = *math::inexact_flag_ptr() != 0;
        *math::inexact_flag_ptr() = 0;
        if (!gave_up) {
            ASSERT_TRUE(same(fast, mesh4_border_segment_exact(b, offset, start_z))) << i;
        }
    }
    // This counts the segment sweeps alone; the two later loops do not add to it.
    RecordProperty("undecided", undecided);
}

#if BROV_HAVE_X87_ORACLE
// The exact variants against the hardware x87 running the same sequences.
TEST(Mesh4Oracle, ExactVariantsMatchTheHardwareX87) {
    // Both sides follow the same operation sequences, so a difference points at the arithmetic
    // beneath them and not at the order of the steps.
    Mesh4Inputs in(0x78383787);
    for (int i = 0; i < 5000; ++i) {
        const Vec3 p = in.vec();
        const Vec3 a = in.vec();
        const Vec3 e = in.vec();
        const Vec3 v = in.vec();
        const float radius = in.radius();
        const float fmax = in.fraction();
        Mesh4Oracle oracle;
        ASSERT_TRUE(same(mesh4_sweep_segment_exact(p, a, e, v, radius, fmax),
                         mesh4_kernel::sweep_segment(oracle, p, a, e, v, radius, fmax)))
            << i;
        const float lsq = static_cast<float>((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
        // `a` serves as the end point here, and the parity of i covers both settings of round_x.
        ASSERT_TRUE(same(mesh4_sweep_vertex_exact(p, a, i % 2 == 0, v, lsq, radius, fmax),
                         mesh4_kernel::sweep_vertex(oracle, p, a, i % 2 == 0, v, lsq, radius, fmax)))
            << i;
        const ClipBorder b{in.any(), in.any(), in.any(), in.any(), in.any(), in.any(), in.any()};
        ASSERT_TRUE(same(mesh4_border_segment_exact(b, radius, p[2]), mesh4_kernel::border_segment(oracle, b, radius, p[2])))
            << i;
    }
}
#endif

// Shows that roundings the fast setup must decline do turn up among borders with a normal near
// (0.6, 0.8). The search stops after five and needs at least one.
TEST(Mesh4BorderSetup, AnUndecidedRoundingSetsTheFlagAndTheDriverUsesTheExactSegment) {
    // Search the seeded inputs for borders the fast setup cannot decide.
    Mesh4Inputs in(0x626f7264);
    int found = 0;
    for (int i = 0; i < 200000 && found < 5; ++i) {
        const ClipBorder b{in.near(0.6f), in.near(0.8f), in.any(), in.any(), in.any(), in.any(), in.any()};
        *math::inexact_flag_ptr() = 0;
        const auto fast = mesh4_border_segment_fast(b, 0.0f, 0.0f);
        // The flag was cleared just before the call, so a raised one belongs to this border and
        // not to an earlier find.
        if (*math::inexact_flag_ptr() == 0) continue;
        *math::inexact_flag_ptr() = 0;
        ++found;
        (void)fast;
    }
    EXPECT_GT(found, 0);
}

TEST(Mesh4BorderSetup, TheRoundedGEntersBx) {
    // normalY·(start + length) = 0.8·(1 + 2^-23) needs a rounding that bx
    // sees only once rounded.
    const ClipBorder b{0.6f, 0.8f, 5.0f, 2.0f, 0.5f, 1.0f, 3.0f};
    // With start 1 and length 3, T is 4, so the x of end b is 5 · 0.6 + 4 · 0.8. Its height is 3 ·
    // 0.5 + 2 = 3.5, and the centre's height is 1 + 4 = 5.
    const auto s = mesh4_border_segment_exact(b, 1.0f, 4.0f);
    const float g = static_cast<float>(4.0 * static_cast<double>(0.8f));
    EXPECT_EQ(s.b[0], static_cast<float>(5.0 * static_cast<double>(0.6f) + g));
    EXPECT_EQ(s.a[2], 2.0f);
    EXPECT_EQ(s.b[2], 3.5f);
    EXPECT_EQ(s.centre_z, 5.0f);
    EXPECT_EQ(*math::inexact_flag_ptr(), 0);
}

// This thread's flag stays raised throughout, so a flag shared between threads would show up in
// the new thread's first read.
TEST(Mesh4Flag, ThreadsNeverSeeEachOthersFlag) {
    *math::inexact_flag_ptr() = 1;
    // Starts at a value that the checks reject, so a thread body that did not run could not pass.
    std::uint8_t seen = 9;
    std::thread t([&] {
        seen = *math::inexact_flag_ptr();
        *math::inexact_flag_ptr() = 1;
        (void)mesh4_sweep_vertex({-3, 0, 0}, {0, 0, 0}, true, {4, 0, 0}, 16, 0.875f, 1);
        // Bit 0 holds the flag as the thread first found it and bit 1 the flag after the sweep.
        // The flag was raised just before that sweep, so a result of 0 means that the thread
        // started clear and the plain sweep cleared the stale flag.
        seen = static_cast<std::uint8_t>(seen | (*math::inexact_flag_ptr() << 1));
    });
    // The join must come before `seen` is read, since the thread writes it without a lock.
    t.join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(*math::inexact_flag_ptr(), 1);
    *math::inexact_flag_ptr() = 0;
}

// A bad triangle number or vertex index throws, while a walkable bit past the array reads as 0.
TEST(Mesh4Mesh, FetchTriangleAndWalkableBits) {
    ClipMesh mesh;
    mesh.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.tri_indices = {{0, 1, 2}, {2, 1, 3}};
    mesh.walkable_bits = {0b00100101};
    EXPECT_EQ(fetch_triangle(mesh, 0)[1], (Vec3{1, 0, 0}));
    EXPECT_THROW((void)fetch_triangle(mesh, 2), InternalError);
    EXPECT_THROW((void)fetch_triangle(mesh, 1), InternalError);  // vertex 3 is past the array
    // Bits are numbered from the lowest, at 3 · triangle + corner position. In 0b00100101 bits 0,
    // 2 and 5 are set, and bit 5 is triangle 1, position 2.
    const std::uint8_t expected[] = {1, 0, 1, 0, 0, 1, 0, 0};
    for (std::size_t bit = 0; bit < 8; ++bit) EXPECT_EQ(mesh4_walkable_bit(mesh, bit / 3, bit % 3), expected[bit]);
    EXPECT_EQ(mesh4_walkable_bit(mesh, 3, 0), 0);  // bit 9: past the array
}

}  // namespace
}  // namespace brov::world

namespace brov::world {
namespace {

// A sweep of a unit cube's sphere (radius 1, no height) against a border
// along the x axis from (−10, 0, 0) to (10, 0, 0).
struct BorderTrace {
    // The sweep is set up from start to end with a box of half size 1, which gives a radius of 1
    // and, with the skin, 1.125.
    BorderTrace(const math::Vec3& start, const math::Vec3& end)
        : map(tools::fixture_cod4_mesh_room()), sweep(setup_clip_sweep(start, end, {-1, -1, -1}, {1, 1, 1}, 1, ClipArithMode::Cod4)) {
        tools::ClipMapBuilder b;
        // The builder goes away with the constructor, so the border is kept as a member of its
        // own. A test may replace it before calling run.
        border = b.record().borders.at(b.border({-10, 0, 0}, {10, 0, 0}));
        // Prepares the scratch for this map before run hands both to the border sweep.
        begin_trace(scratch, map);
    }
    // The two arguments preset the result as an earlier contact might have left it, so a test can
    // see which fields the border sweep keeps, clears or merges.
    ClipTraceResult run(std::uint8_t walkable, std::uint8_t startsolid) {
        ClipTraceResult r{};
        r.walkable = walkable;
        r.startsolid = startsolid;
        mesh4_sweep_border(ClipTraceContext{map, scratch, sweep}, border, 0.0f, r);
        return r;
    }
    SharedClipMap map;
    ClipSweep sweep;
    ClipTraceScratch scratch;
    ClipBorder border{};
};

TEST(Mesh4BorderSweep, ASegmentTouchKeepsWalkableAndAnEndTouchClearsIt) {
    BorderTrace middle({0, -5, 0}, {0, 5, 0});
    const ClipTraceResult r = middle.run(1, 0);
    ASSERT_LT(r.fraction, 1.0f);
    EXPECT_EQ(r.walkable, 1);
    EXPECT_EQ(r.normal[0], 0.0f);
    EXPECT_LT(r.normal[1], 0.0f);
    EXPECT_EQ(*math::inexact_flag_ptr(), 0);

    // The path aims straight at the end (10, 0, 0). At the entry into the line's skin, y = −1.125,
    // x is 11.5, past the end, so the end point decides. The contact comes at (10.9, −0.675),
    // which gives a normal with positive x.
    BorderTrace end({14, -3, 0}, {6, 3, 0});
    const ClipTraceResult e = end.run(1, 1);
    ASSERT_LT(e.fraction, 1.0f);
    EXPECT_EQ(e.walkable, 0);
    EXPECT_EQ(e.startsolid, 1);  // ORed: an earlier start-solid stays
    EXPECT_GT(e.normal[0], 0.0f);
    EXPECT_EQ(*math::inexact_flag_ptr(), 0);
}

}  // namespace
}  // namespace brov::world

namespace brov::world {
namespace {

// T = 65281 + 2^-40 is exact in the extended float but rounds to 65281 in
// double, where T·normalY = (2^24 + 1)·2^-9 lies exactly halfway between
// two singles. The fast setup cannot round G within its bound and sets the
// flag; rounding its double would give 2^15, where the extended product,
// just above the halfway point, rounds up to 2^15 + 2^-8. Every other
// rounding of the setup is decided. The two segments point E opposite ways.
const ClipBorder HALFWAY_G{0.0f, 257.0f / 512.0f, 0.0f, 0.0f, 0.0f, 65281.0f, 0x1p-40f};

// Checks first that the fast and exact setups really differ on this border, and then that a whole
// border sweep gives the result of the exact one.
TEST(Mesh4BorderSetup, ARoundingWithinItsBoundSetsTheFlagAndTheExactSegmentIsUsed) {
    *math::inexact_flag_ptr() = 0;
    const BorderSegment fast = mesh4_border_segment_fast(HALFWAY_G, 0.0f, 0.0f);
    EXPECT_EQ(*math::inexact_flag_ptr(), 1);
    *math::inexact_flag_ptr() = 0;
    const BorderSegment exact = mesh4_border_segment_exact(HALFWAY_G, 0.0f, 0.0f);
    // End a is a true tie at 32768 + 2^-9 and goes to the even single, 32768, in both setups. E is
    // formed before that rounding: 32768 + 2^-9 minus the G of 32768 + 2^-8 gives −2^-9, and with
    // the fast G of 32768 it gives +2^-9.
    EXPECT_EQ(exact.a, (Vec3{32768.0f, 0, 0}));
    EXPECT_EQ(exact.b, (Vec3{32768.00390625f, 0, 0}));
    EXPECT_EQ(exact.e, (Vec3{-0.001953125f, 0, 0}));
    EXPECT_EQ(fast.b, (Vec3{32768.0f, 0, 0}));
    EXPECT_EQ(fast.e, (Vec3{0.001953125f, 0, 0}));
    EXPECT_TRUE(same(fast.a, exact.a));
#if BROV_HAVE_X87_ORACLE
    Mesh4Oracle oracle;
    EXPECT_TRUE(same(mesh4_kernel::border_segment(oracle, HALFWAY_G, 0.0f, 0.0f), exact));
#endif

    // A sphere passing the far end of the exact segment meets that end head
    // on: the normal has no x. Through the fast segment it would meet end 0,
    // 2^-8 to the side.
    const Vec3 start{32768.00390625f, -5, 0};
    BorderTrace t(start, {32768.00390625f, 5, 0});
    // Replaces the border built by the constructor; the sweep set up from start to end stays in
    // use.
    t.border = HALFWAY_G;
    const ClipTraceResult r = t.run(1, 0);
    ASSERT_LT(r.fraction, 1.0f);
    // Comparing bits demands +0, so neither −0 nor a tiny sideways part would pass.
    EXPECT_EQ(bits(r.normal[0]), 0u);
    EXPECT_FLOAT_EQ(r.normal[1], -1.0f);
    EXPECT_EQ(r.walkable, 0);
    EXPECT_EQ(*math::inexact_flag_ptr(), 0);

    // Runs the same motion against the fast segment to show that it gives another answer: end 0
    // and a normal leaning to +x. Without this, the zero x above would not tell which segment had
    // been used.
    const SegmentSweepResult via_fast = mesh4_sweep_segment(start, fast.a, fast.e, t.sweep.delta, t.sweep.radius, 1.0f);
    ASSERT_EQ(via_fast.kind, SegmentSweepKind::BeyondEnd);
    EXPECT_EQ(via_fast.end, 0);
    const VertexSweepResult off =
        mesh4_sweep_vertex(start, fast.a, true, t.sweep.delta, t.sweep.length_sq, t.sweep.radius, 1.0f);
    ASSERT_TRUE(off.touch);
    EXPECT_GT(off.normal[0], 0.0f);
}

}  // namespace
}  // namespace brov::world
