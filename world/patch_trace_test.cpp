/*
 * Checks the patch traces against hand-made square floors, whose crossing fractions can be worked
 * out on paper, and once against a patch from build_patch_collision. The floors helper makes the
 * shape. The tests then go from the per-plane table, through the single-facet ray test, to
 * whole-shape ray and capsule traces and the resting overlap test. Most hits are compared for
 * exact float equality, with the expected value computed in double and narrowed once. The last
 * test feeds non-finite and huge values and looks at little more than the sign of the fraction.
 */
#include "world/patch_trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brov::world {
namespace {

// Tests that loop over this list expect one and the same exact result from both modes, so a
// rounding difference between the two arithmetics shows up as a failure.
constexpr PatchArithmetic TRACE_MODES[] = {PatchArithmetic::Wide, PatchArithmetic::Narrow};

// The extent of one floor in x and y, and its height. x0 must be below x1 and y0 below y1, or no
// point lies behind all four walls.
struct Floor {
    float x0, x1, y0, y1, z;
};

// Upward-facing square floors, one facet each, in the order given: surface,
// four walls with the facet behind them, then the back plane.
PatchShape floors(std::initializer_list<Floor> list) {
    PatchShape shape;
    for (const Floor& f : list) {
        // Index of this floor's first plane. Planes of all floors share one list and a floor adds
        // five, so the first floor starts at 0 and the second at 5; the facet's indices must be
        // offset by this to stay on its own planes.
        const auto base = static_cast<std::int32_t>(shape.planes.size());
        shape.planes.push_back({{0, 0, 1}, f.z});
        shape.planes.push_back({{1, 0, 0}, f.x1});
        // A lower bound is written as a negated plane: x >= x0 becomes -x <= -x0, which keeps the
        // facet behind the wall, as with the upper bounds.
        shape.planes.push_back({{-1, 0, 0}, -f.x0});
        shape.planes.push_back({{0, 1, 0}, f.y1});
        shape.planes.push_back({{0, -1, 0}, -f.y0});
        PatchFacet facet;
        facet.surface = base;
        // The four walls are used as stored (false). The last border is the surface plane itself
        // with its flag set, so it serves as the back side of the same plane and needs no sixth
        // entry in the plane list.
        facet.borders = {{base + 1, false}, {base + 2, false}, {base + 3, false}, {base + 4, false}, {base, true}};
        shape.facets.push_back(facet);
        // The box is flat, with equal z in mins and maxs, and marked valid. Boxes pair with facets
        // by index, so one must be pushed for each facet.
        shape.facet_boxes.push_back(FacetBox{1, {f.x0, f.y0, f.z}, {f.x1, f.y1, f.z}});
    }
    return shape;
}

const PatchCapsule RAY{0, 0.0f, 0.0f};

// Kind 1 selects the capsule. half_height reaches to the sphere centres, so the lowest point lies
// half_height + radius below the traced point: 28 units for capsule(8, 20).
PatchCapsule capsule(float radius, float half_height) { return PatchCapsule{1, radius, half_height}; }

TEST(PatchTrace, RayPlaneTable) {
    const std::vector<PatchPlane> planes{{{0, 0, 1}, 0}, {{1, 0, 0}, 50}};
    struct Case {
        const char* name;
        math::Vec3 start, end;
        bool front0;
        float fraction0;
        bool front1;
        float fraction1;
    };
    // In the first row the floor distance goes from 10 to -10, giving 10 / 20 = 0.5. The wall at x
    // = 50 is crossed from behind, from -50 to 50, which also gives 0.5 but leaves front false: a
    // crossing is recorded whichever side the ray starts on. A start exactly on a plane counts as
    // not in front, and its crossing at 0 is not ahead of the start, so it reads 99999.
    const Case cases[] = {
        {"down through the floor", {0, 0, 10}, {100, 0, -10}, true, 0.5f, false, 0.5f},
        {"parallel to the floor", {0, 0, 10}, {0, 20, 10}, true, 99999.0f, false, 99999.0f},
        {"moving away", {0, 0, 10}, {0, 0, 20}, true, 99999.0f, false, 99999.0f},
        {"starting on the floor", {0, 0, 0}, {0, 0, -10}, false, 99999.0f, false, 99999.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (PatchArithmetic mode : TRACE_MODES) {
            const RayPlaneTable table = ray_plane_table(planes, c.start, c.end, mode);
            ASSERT_EQ(table.entries.size(), 2u);
            EXPECT_EQ(table.entries[0].front, c.front0);
            EXPECT_EQ(table.entries[0].fraction, c.fraction0);
            EXPECT_EQ(table.entries[1].front, c.front1);
            EXPECT_EQ(table.entries[1].fraction, c.fraction1);
        }
    }
}

// The test for a crossing ahead of the start is made on the narrowed fraction. A positive quotient
// that rounds to 0 in single precision is therefore reported as no crossing, while the smallest
// subnormals still count.
TEST(PatchTrace, CrossingsThatNarrowToZeroDoNotCount) {
    const std::vector<PatchPlane> floor{{{0, 0, 1}, 0}};
    // 1e-30 / 1e10 is subnormal in single precision and kept.
    const RayPlaneTable kept = ray_plane_table(floor, {0, 0, 1e-30f}, {0, 0, -1e10f}, PatchArithmetic::Wide);
    EXPECT_GT(kept.entries[0].fraction, 0.0f);
    EXPECT_LT(kept.entries[0].fraction, std::numeric_limits<float>::min());
    // 1e-36 / 1e10 is below 2^-150 and narrows to 0.
    const RayPlaneTable lost = ray_plane_table(floor, {0, 0, 1e-36f}, {0, 0, -1e10f}, PatchArithmetic::Wide);
    EXPECT_EQ(lost.entries[0].fraction, 99999.0f);
}

TEST(PatchTrace, FacetRayTest) {
    const PatchShape shape = floors({{0, 64, 0, 64, 0}});
    struct Case {
        const char* name;
        math::Vec3 start, end;
        bool hit;
    };
    // The slanting hit enters past x = 0 at fraction 0.25, meets the surface at 0.5 with x = 32,
    // and leaves past x = 64 at 0.75, so the surface crossing falls inside the walls. The corner
    // miss meets the surface at x = -7.5, y = 35, which is outside the x = 0 wall. The last three
    // rows fail on the surface alone: no crossing, a start on the plane, and a start behind it.
    const Case cases[] = {
        {"straight down inside", {32, 32, 10}, {32, 32, -10}, true},
        {"down outside in x", {100, 32, 10}, {100, 32, -10}, false},
        {"slanting in from outside", {-32, 32, 10}, {96, 32, -10}, true},
        {"slanting across the corner outside", {-10, -10, 10}, {-5, 80, -10}, false},
        {"parallel to the surface", {-10, 32, 5}, {100, 32, 5}, false},
        {"starting on the surface", {32, 32, 0}, {32, 32, -10}, false},
        {"from below", {32, 32, -10}, {32, 32, 10}, false},
    };
    // With one facet in the shape, the facet test, the first-facet trace and the full trace must
    // agree on whether there is a hit, although they reach it through different entry points.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RayPlaneTable table = ray_plane_table(shape.planes, c.start, c.end, PatchArithmetic::Wide);
        EXPECT_EQ(facet_ray_test(shape.facets[0], table).hit, c.hit);
        EXPECT_EQ(trace_ray_first_facet(shape, c.start, c.end, PatchArithmetic::Wide).hit, c.hit);
        EXPECT_EQ(trace_patch(shape, c.start, c.end, RAY, 1.0f, PatchArithmetic::Narrow, {}).hit, c.hit ? 1u : 0u);
    }
}

TEST(PatchTrace, FirstFacetVersusNearest) {
    // The lower floor comes first in facet order.
    const PatchShape shape = floors({{0, 64, 0, 64, 0}, {0, 64, 0, 64, 10}});
    // The ray falls 40 units through both floors. Facet order gives the floor at 0 first, at (20 -
    // 0.125) / 40 = 0.496875, while the nearest is the one at 10, at (10 - 0.125) / 40 = 0.246875.
    // The different fractions tell the two functions apart.
    const math::Vec3 start{32, 32, 20};
    const math::Vec3 end{32, 32, -20};
    for (PatchArithmetic mode : TRACE_MODES) {
        const PatchRayHit first = trace_ray_first_facet(shape, start, end, mode);
        EXPECT_TRUE(first.hit);
        EXPECT_EQ(first.fraction, static_cast<float>((20.0 - 0.125) / 40.0));

        const PatchTraceHit nearest = trace_patch(shape, start, end, RAY, 1.0f, mode, {});
        EXPECT_EQ(nearest.hit, 1u);
        EXPECT_EQ(nearest.fraction, static_cast<float>((10.0 - 0.125) / 40.0));
        EXPECT_EQ(nearest.raw_fraction, nearest.fraction);
        EXPECT_EQ(nearest.normal, (math::Vec3{0, 0, 1}));

        // Nothing below a current fraction of 0.1: the previous record stays.
        PatchTraceHit previous;
        // The values here match no possible hit, so a field overwritten by the trace would be
        // noticed. The limit is the separate 0.1 argument, not this 0.77.
        previous.fraction = 0.77f;
        previous.normal = {1, 2, 3};
        const PatchTraceHit none = trace_patch(shape, start, end, RAY, 0.1f, mode, previous);
        EXPECT_EQ(none.hit, 0u);
        EXPECT_EQ(none.fraction, 0.77f);
        EXPECT_EQ(none.normal, (math::Vec3{1, 2, 3}));
    }
}

TEST(PatchTrace, RayStartingCloseToTheSurfaceStopsAtOnce) {
    const PatchShape shape = floors({{0, 64, 0, 64, 0}});
    const math::Vec3 start{32, 32, 0.1f};
    const math::Vec3 end{32, 32, -10};
    // The start is closer to the floor than the 0.125 stopping distance, so the fraction comes out
    // slightly negative, about -0.025 / 10.1 = -0.0025. The hit reports 0 and keeps the negative
    // value in raw_fraction. The sum starts from 0.1f widened to double because that is the height
    // the trace receives.
    const float raw = static_cast<float>((static_cast<double>(0.1f) - 0.125) / (static_cast<double>(0.1f) + 10.0));
    ASSERT_LT(raw, 0.0f);
    for (PatchArithmetic mode : TRACE_MODES) {
        const PatchTraceHit hit = trace_patch(shape, start, end, RAY, 1.0f, mode, {});
        EXPECT_EQ(hit.hit, 1u);
        EXPECT_EQ(hit.fraction, 0.0f);
        EXPECT_EQ(hit.raw_fraction, raw);
        const PatchRayHit first = trace_ray_first_facet(shape, start, end, mode);
        EXPECT_TRUE(first.hit);
        EXPECT_EQ(first.fraction, 0.0f);
    }
}

TEST(PatchTrace, CapsuleSweeps) {
    const PatchShape shape = floors({{0, 64, 0, 64, 0}});
    struct Case {
        const char* name;
        math::Vec3 start, end;
        PatchCapsule shape;
        bool hit;
        double expected;  // the entry fraction before narrowing
    };
    // The centre stops at radius + half_height + 0.125 above the floor: the sphere at 8.125 after
    // (42 - 0.125) / 100 = 0.41875 of the move, the capsule at 28.125 after 0.21875. Moving away
    // is no hit even from z = 7, where the sphere already reaches 1 unit into the floor. Rising
    // from below is no hit although the sphere's top ends at z = 3, and at x = 100 its nearest
    // side stays at 92, beyond the edge at 64.
    const Case cases[] = {
        {"falling sphere", {32, 32, 50}, {32, 32, -50}, capsule(8, 0), true, (42.0 - 0.125) / 100.0},
        {"falling capsule", {32, 32, 50}, {32, 32, -50}, capsule(8, 20), true, (22.0 - 0.125) / 100.0},
        {"moving away from just above", {32, 32, 8.01f}, {32, 32, 50}, capsule(8, 0), false, 0},
        {"moving away from touching", {32, 32, 8}, {32, 32, 50}, capsule(8, 0), false, 0},
        {"moving away from inside", {32, 32, 7}, {32, 32, 50}, capsule(8, 0), false, 0},
        {"rising to the back plane", {32, 32, -50}, {32, 32, -5}, capsule(8, 0), false, 0},
        {"passing beside", {100, 32, 50}, {100, 32, -50}, capsule(8, 0), false, 0},
        {"sliding parallel above", {-50, 32, 20}, {100, 32, 20}, capsule(8, 0), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (PatchArithmetic mode : TRACE_MODES) {
            const PatchTraceHit hit = trace_patch(shape, c.start, c.end, c.shape, 1.0f, mode, {});
            EXPECT_EQ(hit.hit, c.hit ? 1u : 0u);
            // The expected fraction is a placeholder in the rows without a hit, so it is compared
            // just for the others.
            if (c.hit) {
                EXPECT_EQ(hit.fraction, static_cast<float>(c.expected));
                EXPECT_EQ(hit.raw_fraction, hit.fraction);
                EXPECT_EQ(hit.normal, (math::Vec3{0, 0, 1}));
            }
        }
    }
}

TEST(PatchTrace, CapsuleBoxCullsOnlyValidBoxes) {
    PatchShape shape = floors({{0, 64, 0, 64, 0}});
    // A box that does not surround the facet: valid, it culls the facet.
    shape.facet_boxes[0] = FacetBox{1, {1000, 1000, 1000}, {1001, 1001, 1001}};
    const math::Vec3 start{32, 32, 50};
    const math::Vec3 end{32, 32, -50};
    EXPECT_EQ(trace_patch(shape, start, end, capsule(8, 0), 1.0f, PatchArithmetic::Wide, {}).hit, 0u);
    // The far-away box stays in place but is now marked invalid, so it must be ignored and the
    // facet swept.
    shape.facet_boxes[0].valid = 0;
    EXPECT_EQ(trace_patch(shape, start, end, capsule(8, 0), 1.0f, PatchArithmetic::Wide, {}).hit, 1u);
    // Facets past the end of the box list are not swept.
    shape.facet_boxes.clear();
    EXPECT_EQ(trace_patch(shape, start, end, capsule(8, 0), 1.0f, PatchArithmetic::Wide, {}).hit, 0u);
}

TEST(PatchTrace, CapsuleInPatch) {
    const PatchShape shape = floors({{0, 64, 0, 64, 0}});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        math::Vec3 point;
        PatchCapsule shape;
        bool inside;
    };
    // Touching counts as inside: a sphere of radius 8 at z = 8 and a capsule reaching 28 down at z
    // = 28 both have their lowest point exactly on the floor. At 8.01 the sphere is clear of it. A
    // NaN coordinate must come out as no overlap, and a ray kind has no volume, so it is false
    // even on the surface.
    const Case cases[] = {
        {"sphere exactly touching", {32, 32, 8}, capsule(8, 0), true},
        {"sphere just above", {32, 32, 8.01f}, capsule(8, 0), false},
        {"capsule exactly touching", {32, 32, 28}, capsule(8, 20), true},
        {"capsule through the floor", {32, 32, 0}, capsule(8, 20), true},
        {"beside the facet", {100, 32, 4}, capsule(8, 0), false},
        {"NaN point", {nan, 32, 4}, capsule(8, 0), false},
        {"a ray kind", {32, 32, 0}, RAY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (PatchArithmetic mode : TRACE_MODES) EXPECT_EQ(capsule_in_patch(shape, c.point, c.shape, mode), c.inside);
    }
    EXPECT_FALSE(capsule_in_patch(PatchShape{}, {32, 32, 0}, capsule(8, 0), PatchArithmetic::Wide));
}

TEST(PatchTrace, TracesAgainstABuiltPatch) {
    // A flat 3 x 3 grid at z = 0 facing up (rows along +x, columns along -y).
    std::vector<math::Vec3> points;
    // The points cover x from 0 to 128 and y from -128 to 0, stored with y changing fastest.
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) points.push_back({static_cast<float>(j) * 64, -static_cast<float>(i) * 64, 0});
    }
    for (PatchArithmetic mode : TRACE_MODES) {
        const auto shape = build_patch_collision(3, 3, 4, points, mode);
        ASSERT_TRUE(shape.has_value());
        // The point (40, -90) lies between the grid lines, so the hit has to come from a facet's
        // interior and not from a shared edge. The ray gives (10 - 0.125) / 20 and the sphere
        // below (50 - 8 - 0.125) / 100, as on the hand-made floors.
        const PatchTraceHit ray = trace_patch(*shape, {40, -90, 10}, {40, -90, -10}, RAY, 1.0f, mode, {});
        EXPECT_EQ(ray.hit, 1u);
        EXPECT_EQ(ray.fraction, static_cast<float>(9.875 / 20.0));
        const PatchTraceHit sweep = trace_patch(*shape, {40, -90, 50}, {40, -90, -50}, capsule(8, 0), 1.0f, mode, {});
        EXPECT_EQ(sweep.hit, 1u);
        EXPECT_EQ(sweep.fraction, static_cast<float>(41.875 / 100.0));
        EXPECT_EQ(sweep.normal, (math::Vec3{0, 0, 1}));
        EXPECT_TRUE(capsule_in_patch(*shape, {40, -90, 8}, capsule(8, 0), mode));
        EXPECT_FALSE(capsule_in_patch(*shape, {40, -90, 8.5f}, capsule(8, 0), mode));
        // Beside the patch nothing is hit.
        EXPECT_EQ(trace_patch(*shape, {200, -90, 10}, {200, -90, -10}, RAY, 1.0f, mode, {}).hit, 0u);
    }
}

TEST(PatchTrace, HostileTracesNeverCrash) {
    const PatchShape shape = floors({{0, 64, 0, 64, 0}, {0, 64, 0, 64, 10}});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Start and end are both drawn from this list, so the 16 pairs include moves of zero length,
    // infinite minus infinite, and one ordinary point paired with each bad one. 1e38 is finite,
    // but its square overflows single precision.
    const math::Vec3 points[] = {{nan, 0, 0}, {inf, -inf, 0}, {1e38f, 1e38f, -1e38f}, {32, 32, 5}};
    for (const math::Vec3& a : points) {
        for (const math::Vec3& b : points) {
            for (PatchArithmetic mode : TRACE_MODES) {
                (void)trace_ray_first_facet(shape, a, b, mode);
                const PatchTraceHit r = trace_patch(shape, a, b, RAY, 1.0f, mode, {});
                const PatchTraceHit c = trace_patch(shape, a, b, capsule(15, inf), 1.0f, mode, {});
                if (r.hit) {
                    // A NaN fraction fails this comparison too, so a reported hit must carry a
                    // real number, not just a non-negative one.
                    EXPECT_GE(r.fraction, 0.0f);
                }
                if (c.hit) {
                    EXPECT_GE(c.fraction, 0.0f);
                }
                (void)capsule_in_patch(shape, a, capsule(nan, 3), mode);
            }
        }
    }
}

}  // namespace
}  // namespace brov::world
