/*
 * Runs segments down or up through flat triangles whose crossings can be worked out by hand,
 * checking the hit, its fraction and which fields of the running best change. The helpers build
 * one part from a list of heights, and the box test reuses them with altered bounds and limits.
 */
#include "world/collision/shape_hit.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace brov::world {
namespace {

// A triangle in the plane z = height facing up, covering x, y ≥ 0 with
// x + y ≤ 64.
ShapeHitTriangle floor_triangle(float height) {
    // The rows give s = x / 64 and t = y / 64 with no offsets, so the point (8, 8) has s = t =
    // 0.125, well inside.
    return {0, 0, 1, height, 1.0f / 64, 0, 0, 0, 0, 1.0f / 64, 0, 0};
}

CollisionPart floor_part(std::vector<float> heights, std::uint32_t contents = 1) {
    CollisionPart part;
    for (const float h : heights) part.triangles.push_back(floor_triangle(h));
    // The bounds are much taller than the triangles, so in the crossing cases the box does not
    // reject a segment because of its height.
    part.mins = {0, 0, -64};
    part.maxs = {64, 64, 64};
    part.contents = contents;
    part.surface_flags = 0x20;
    return part;
}

TEST(EntityShapeHitCod4, CrossingsAndFractions) {
    struct Case {
        const char* name;
        math::Vec3 start, end;
        std::vector<float> heights;
        std::uint32_t mask;
        bool hit;
        float fraction;
    };
    // The edge cases turn on s + t <= 1.001: 32.03 on both axes gives 1.0009 and still hits, while
    // 32.1 gives 1.0031 and misses. With two heights, -5 gives 14.875 / 20 and 5 gives 4.875 / 20,
    // so the result must be the latter in either order.
    const std::vector<Case> cases = {
        {"front to back", {8, 8, 10}, {8, 8, -10}, {0}, 1, true, static_cast<float>((10 - 0.125) / 20)},
        {"back to front", {8, 8, -10}, {8, 8, 10}, {0}, 1, false, 1},
        {"starts on the plane", {8, 8, 0}, {8, 8, -10}, {0}, 1, false, 1},
        {"closer than the margin", {8, 8, 0.1f}, {8, 8, -10}, {0}, 1, true, 0},
        {"within 0.001 of the edge", {32.03f, 32.03f, 10}, {32.03f, 32.03f, -10}, {0}, 1, true,
         static_cast<float>((10 - 0.125) / 20)},
        {"past the edge", {32.1f, 32.1f, 10}, {32.1f, 32.1f, -10}, {0}, 1, false, 1},
        {"mask misses", {8, 8, 10}, {8, 8, -10}, {0}, 2, false, 1},
        {"nearer of two, far first", {8, 8, 10}, {8, 8, -10}, {-5, 5}, 1, true,
         static_cast<float>((5 - 0.125) / 20)},
        {"nearer of two, near first", {8, 8, 10}, {8, 8, -10}, {5, -5}, 1, true,
         static_cast<float>((5 - 0.125) / 20)},
        {"still outside the box", {80, 8, 10}, {80, 8, -10}, {0}, 1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CollisionPart> parts = {floor_part(c.heights)};
        ClipTraceResult best;
        // Set to non-default values beforehand, so that a hit can be seen to clear startsolid and
        // the hit kind while walkable survives.
        best.walkable = 1;
        best.startsolid = 1;
        best.hit_kind = 1;
        EXPECT_EQ(test_entity_shape_hit_cod4(parts, c.start, c.end, c.mask, best), c.hit);
        EXPECT_EQ(best.fraction, c.fraction);
        EXPECT_EQ(best.walkable, 1);
        if (c.hit) {
            EXPECT_EQ(best.normal, (math::Vec3{0, 0, 1}));
            EXPECT_EQ(best.surface_flags, 0x20u);
            EXPECT_EQ(best.contents, 1u);
            EXPECT_EQ(best.startsolid, 0);
            EXPECT_EQ(best.hit_kind, 0);
        }
    }
}

TEST(EntityShapeHitCod4, AnEqualFractionKeepsTheFirstPart) {
    CollisionPart second = floor_part({0});
    // Both parts have the same triangle, so the surface flags are the one sign of which part was
    // kept.
    second.surface_flags = 0x40;
    const std::vector<CollisionPart> parts = {floor_part({0}), second};
    ClipTraceResult best;
    EXPECT_TRUE(test_entity_shape_hit_cod4(parts, {8, 8, 10}, {8, 8, -10}, 1, best));
    EXPECT_EQ(best.surface_flags, 0x20u);
}

TEST(EntityShapeHitCod4, BoxTest) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        math::Vec3 mins, maxs;
        float limit;
        bool hit;
    };
    // The segment moves only in z, from 10 to -10, so x and y are the still axes. With the limit
    // at 0.4 it gets down to z = 2: a box top at 0.5 is first reached at 9.5 / 20 = 0.475, so the
    // box rejects it. In the last case the box is met, but the triangle's 0.49375 lies beyond the
    // limit.
    const std::vector<Case> cases = {
        {"inside", {0, 0, -64}, {64, 64, 64}, 1, true},
        {"x outside a still axis", {9, 0, -64}, {64, 64, 64}, 1, false},
        {"on the face of a still axis", {8, 8, -64}, {64, 64, 64}, 1, true},
        {"NaN leaves the interval", {0, 0, nan}, {64, 64, nan}, 1, true},
        {"the limit before the box", {0, 0, -64}, {64, 64, 0.5f}, 0.4f, false},
        {"a limit before the triangle", {0, 0, -64}, {64, 64, 64}, 0.4f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollisionPart part = floor_part({0});
        part.mins = c.mins;
        part.maxs = c.maxs;
        const std::vector<CollisionPart> parts = {part};
        ClipTraceResult best;
        // The limit goes in as the best fraction so far, the way an earlier hit would set it.
        best.fraction = c.limit;
        EXPECT_EQ(test_entity_shape_hit_cod4(parts, {8, 8, 10}, {8, 8, -10}, 1, best), c.hit);
    }
}

}  // namespace
}  // namespace brov::world
