/*
 * Checks the triangle position test by hand-worked cases and against other arithmetic. The plain
 * cases go through pos4_test_triangle and fix the answer per region and at exact boundaries, where
 * touching is not contact but a point on the triangle's border is inside. When
 * BROV_HAVE_X87_ORACLE is set, the kernels are also instantiated with Mesh4Exact and Mesh4Oracle,
 * and their answers must agree.
 */
#include "world/clipmap/pos4.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "world/clipmap/mesh4_testing.h"

namespace brov::world {
namespace {

using math::Vec3;

// A right triangle in the plane z = 0 with legs of 10, which keeps the numbers short: a = c = 100,
// b = 0 and det = 10000.
const Vec3 P0{0, 0, 0};
const Vec3 P1{10, 0, 0};
const Vec3 P2{0, 10, 0};

TEST(Pos4Degenerate, CornersCompareAsSingles) {
    const float nan = std::nanf("");
    EXPECT_TRUE(pos4_degenerate({0, 0, 0}, {-0.0f, 0, 0}, {1, 1, 1}));
    EXPECT_TRUE(pos4_degenerate({1, 2, 3}, {4, 5, 6}, {1, 2, 3}));
    EXPECT_TRUE(pos4_degenerate({1, 2, 3}, {4, 5, 6}, {4, 5, 6}));
    // A NaN is unequal even to itself, so two corners holding the same NaN still count as
    // distinct.
    EXPECT_FALSE(pos4_degenerate({nan, 0, 0}, {nan, 0, 0}, {1, 1, 1}));
    EXPECT_FALSE(pos4_degenerate(P0, P1, P2));
}

TEST(Pos4Sphere, TheWorkedCaseAndTheStrictComparison) {
    // Inner case: s = t = 0.1, nearest point (1, 1, 0), q = 0.25.
    EXPECT_TRUE(pos4_test_triangle({1, 1, 0.5f}, 1, 0, P0, P1, P2));
    EXPECT_FALSE(pos4_test_triangle({1, 1, 0.5f}, 0.5f, 0, P0, P1, P2));  // q equal to r·r
    // 0.5001 squared is about 0.2501, just over q, so the smallest step past the boundary already
    // touches.
    EXPECT_TRUE(pos4_test_triangle({1, 1, 0.5f}, 0.5001f, 0, P0, P1, P2));
    EXPECT_TRUE(pos4_test_triangle({1, 1, 0.5f}, 1, -0.0f, P0, P1, P2));  // −0 counts as a sphere
}

// One centre per region of the sphere test's coefficient table: over the
// face, past each edge, past each corner, on both sides of the plane.
TEST(Pos4Sphere, EveryRegionOfTheTable) {
    struct Case {
        const char* name;
        Vec3 p;
        float r;
        bool contact;
    };
    const Case cases[] = {
        {"over the face", {2, 3, 0.75f}, 1, true},
        {"under the face", {2, 3, -0.75f}, 1, true},
        {"over the face, far", {2, 3, 1.5f}, 1, false},
        {"past edge 0 (y < 0)", {5, -0.5f, 0.5f}, 1, true},
        {"past edge 0, far", {5, -1, 0.5f}, 1, false},
        {"past edge 1 (x < 0)", {-0.5f, 5, 0.5f}, 1, true},
        {"past edge 1, far", {-1, 5, 0.5f}, 1, false},
        {"past the far edge", {5.5f, 5.5f, 0}, 1, true},
        {"past the far edge, far", {6, 6, 0}, 1, false},
        {"past corner p0", {-0.5f, -0.5f, 0}, 1, true},
        {"past corner p0, far", {-0.75f, -0.75f, 0}, 1, false},
        {"past corner p1 below edge 0", {10.5f, -0.5f, 0}, 1, true},
        {"past corner p1 beyond the far edge", {10.9f, 0.2f, 0}, 1, true},
        {"past corner p1, far", {11, -0.1f, 0}, 1, false},
        {"past corner p2 left of edge 1", {-0.5f, 10.5f, 0}, 1, true},
        {"past corner p2 beyond the far edge", {0.2f, 10.9f, 0}, 1, true},
        {"past corner p2, far", {-0.1f, 11, 0}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pos4_test_triangle(c.p, c.r, 0, P0, P1, P2), c.contact);
#if BROV_HAVE_X87_ORACLE
        // Calls the kernel directly, because these distinct corners would send pos4_test_triangle
        // to Mesh4Double.
        EXPECT_EQ(pos4_kernel::test_triangle<Mesh4Exact>(c.p, c.r, 0, P0, P1, P2),
                  pos4_kernel::test_triangle<Mesh4Oracle>(c.p, c.r, 0, P0, P1, P2));
#endif
    }
}

TEST(Pos4Degenerate, TwoEqualCornersNeverTouch) {
    // Both triangles repeat p0, which makes one edge exactly zero. In the sphere test that gives
    // det = 0 in the inner case; in the capsule test it gives a zero normal, so no end is within
    // reach.
    const Vec3 corners[][3] = {{P0, P0, P2}, {P0, P1, P0}};
    for (const auto& t : corners) {
        for (float h : {0.0f, 4.0f}) {
            SCOPED_TRACE(h);
            // The centre lies on the repeated corner itself, and the answer is still no contact.
            EXPECT_FALSE(pos4_test_triangle({0, 0, 0}, 2, h, t[0], t[1], t[2]));
            EXPECT_FALSE(pos4_test_triangle({1, 1, 0.25f}, 8, h, t[0], t[1], t[2]));
        }
    }
}

TEST(Pos4Capsule, Cases) {
    struct Case {
        const char* name;
        Vec3 p;
        float r;
        float h;
        bool contact;
    };
    // The boundary rows come in pairs. At (5, −1, 0) the axis passes edge 0 at distance 1, so
    // radius 1 compares 1 > 1 and fails, while 1.001 succeeds. A lower end at height 3 − 2 = 1 is
    // likewise out of reach for radius 1, and one at 0.75 is within it.
    const Case cases[] = {
        {"axis crossing inside, tiny radius", {3, 3, 0.5f}, 0.001f, 2, true},
        {"crossing on edge 0 (V = 0)", {5, 0, 0.5f}, 0.001f, 2, true},
        {"crossing on edge 1 (U = 0)", {0, 5, 0.5f}, 0.001f, 2, true},
        {"crossing on the far edge (U + V = det)", {5, 5, 0.5f}, 0.001f, 2, true},
        {"both ends above at exactly r", {3, 3, 3}, 1, 2, false},
        {"both ends above, within r", {3, 3, 2.75f}, 1, 2, true},
        {"lower end exactly on the plane", {3, 3, 2}, 0.5f, 2, true},
        {"edge at squared distance exactly rr", {5, -1, 0}, 1, 1, false},
        {"edge just within reach", {5, -1, 0}, 1.001f, 1, true},
        {"crossing outside, edges far", {5, -3, 0}, 1, 1, false},
        {"corner within reach of the axis", {-0.5f, -0.5f, 0}, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pos4_test_triangle(c.p, c.r, c.h, P0, P1, P2), c.contact);
#if BROV_HAVE_X87_ORACLE
        EXPECT_EQ(pos4_kernel::test_triangle<Mesh4Exact>(c.p, c.r, c.h, P0, P1, P2),
                  pos4_kernel::test_triangle<Mesh4Oracle>(c.p, c.r, c.h, P0, P1, P2));
#endif
    }
}

TEST(Pos4Inside, BoundaryCountsAsInside) {
    // a = c = 100, b = 0, det = 10000.
    EXPECT_TRUE(pos4_inside_triangle<Mesh4Double>(-50, 0, 100, 0, 100, 10000));
    EXPECT_TRUE(pos4_inside_triangle<Mesh4Double>(0, -50, 100, 0, 100, 10000));
    EXPECT_TRUE(pos4_inside_triangle<Mesh4Double>(-50, -50, 100, 0, 100, 10000));
    // q1 = −50.5 makes U = 5050 and V = 5000; the sum 10050 exceeds det.
    EXPECT_FALSE(pos4_inside_triangle<Mesh4Double>(-50.5, -50, 100, 0, 100, 10000));
    // q1 = 1 makes U = −100, which puts the point outside edge 1.
    EXPECT_FALSE(pos4_inside_triangle<Mesh4Double>(1, -50, 100, 0, 100, 10000));
}

#if BROV_HAVE_X87_ORACLE
// The segment distance, one case per branch (the step that chooses τ, then
// the rule taken), in both working precisions against the hardware x87.
TEST(Pos4SegmentDistance, EveryBranchAgainstTheOracle) {
    struct Case {
        const char* name;
        Vec3 u, g, w;
    };
    // In the first row the segments are parallel: A = 1, B = −0.5, C = 0.25, D = −2.5, E = 1.25, F
    // = 12.5, so sn and det are both 0. E ≥ C then selects far_end and B − D = 2 ≥ A selects σ =
    // 1, for a squared distance of 7.25.
    const Case cases[] = {
        {"SN ≤ 0, far:K", {0, 0, -1}, {0, 0, 0.5f}, {-1.5f, 2, 2.5f}},
        {"SN ≤ 0, far:sigma", {0.5f, -1, -4}, {-0.5f, 1, 0}, {-2, 3, 0}},
        {"SN ≤ 0, near:A+2D", {-1, 1.5f, -1}, {-1.5f, 1.5f, -2}, {2, -1.5f, 2}},
        {"SN ≤ 0, near:F", {-0.5f, -1, -1}, {1.5f, -1, -2}, {-1, -3, 2.5f}},
        {"SN ≤ 0, near:sigma", {-1, -1.5f, -3}, {0, 0.5f, -1.5f}, {-2.5f, 0, 3}},
        {"SN ≤ 0, tau", {-1, 1.5f, -4}, {-1, 1.5f, -1}, {-2, -3, -3}},
        {"SN ≥ DET, far:C-2E", {-0.5f, -1.5f, -1}, {1, -1.5f, -1}, {3, -1.5f, -2.5f}},
        {"SN ≥ DET, far:K", {-0.5f, 0, -4}, {0, -1, -2}, {0.5f, -2, 2.5f}},
        {"SN ≥ DET, far:sigma", {-1.5f, -1.5f, -3}, {0, -1.5f, -1.5f}, {2, -3, -0.5f}},
        {"SN ≥ DET, near:A+2D", {1.5f, 0, -2}, {1.5f, 0, -1}, {-2, 0.5f, 2.5f}},
        {"SN ≥ DET, near:F", {-1.5f, 0.5f, -1}, {0.5f, -1, 2}, {1.5f, 2, -2.5f}},
        {"SN ≥ DET, near:sigma", {1, 1.5f, -1}, {-1.5f, -1, 1}, {-0.5f, -2, -3}},
        {"SN ≥ DET, tau", {1.5f, -1.5f, -1}, {-2, -1, -0.5f}, {-2.5f, 3, -1.5f}},
        {"between, far:C-2E", {-0.5f, 0.5f, -4}, {-0.5f, 1, -1.5f}, {-2.5f, 1.5f, -1.5f}},
        {"between, far:K", {-0.5f, 0, -1}, {1, -1, 0}, {2.5f, -1, 0.5f}},
        {"between, far:sigma", {0.5f, -0.5f, -2}, {2, -2, 1.5f}, {3, -1.5f, 2}},
        {"between, interior", {-1, 1.5f, -3}, {-1, -1, 0}, {-0.5f, -1.5f, 1}},
        {"between, near:A+2D", {1, 1.5f, -3}, {0, 1.5f, -1.5f}, {-1, -3, 2.5f}},
        {"between, near:F", {-1.5f, -1, -2}, {0, 1.5f, 1}, {-2, -3, 2}},
        {"between, near:sigma", {0, -1, -3}, {0, -1.5f, 0.5f}, {-1, 1.5f, 1.5f}},
    };
    // The table's components are small multiples of 0.5, so these single precision dot products
    // are exact and the policies start from equal inputs.
    const auto dot = [](const Vec3& a, const Vec3& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float args[6] = {dot(c.u, c.u), dot(c.u, c.g), dot(c.g, c.g), dot(c.u, c.w), dot(c.g, c.w), dot(c.w, c.w)};
        const auto ext = [&](float x) { return Mesh4Exact::from_f32(x); };
        const float exact = pos4_segment_distance_sq<Mesh4Exact>(ext(args[0]), ext(args[1]), ext(args[2]), ext(args[3]),
                                                                 ext(args[4]), ext(args[5]));
        const float oracle =
            pos4_segment_distance_sq<Mesh4Oracle>(args[0], args[1], args[2], args[3], args[4], args[5]);
        // Compared as bit patterns, which also tells +0 from −0.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(exact), std::bit_cast<std::uint32_t>(oracle));
        const float dbl = pos4_segment_distance_sq<Mesh4Double>(args[0], args[1], args[2], args[3], args[4], args[5]);
        // Double precision may differ from the x87 result in the last bits, so the tolerance grows
        // with the distance: at 7.25 it is 0.000825.
        EXPECT_NEAR(dbl, oracle, 1e-4f * (1 + oracle));
        EXPECT_GE(oracle, 0.0f);
    }
}

TEST(Pos4Oracle, DegenerateTrianglesMatchTheHardwareX87) {
    Mesh4Inputs in(0x706f7334);
    for (int i = 0; i < 4000; ++i) {
        const Vec3 p = in.vec();
        const Vec3 a = in.vec();
        // A pick of 0 repeats a, so p0 and p1 coincide. Otherwise three corners are drawn, and
        // they too run in the extended float because the kernel is called directly.
        const Vec3 b = in.pick(2) == 0 ? a : in.vec();
        const Vec3 c = in.vec();
        const float r = in.radius();
        // A half height of 0 leads to the sphere test, other values to the capsule test, so one
        // loop feeds both.
        const float h = in.pick(2) == 0 ? 0.0f : in.radius();
        // Stops at the first mismatch and prints its index, as later draws would add little.
        ASSERT_EQ(pos4_kernel::test_triangle<Mesh4Exact>(p, r, h, a, b, c),
                  pos4_kernel::test_triangle<Mesh4Oracle>(p, r, h, a, b, c))
            << i;
    }
}
#endif

}  // namespace
}  // namespace brov::world
