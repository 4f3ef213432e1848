/*
 * Checks which triangles the soup filter keeps, that the kept ones are numbered without gaps, and
 * that the resulting world can be traced, down to a world with no triangles at all.
 */
#include "world/collision/soup.h"

#include <gtest/gtest.h>

#include <cmath>

#include "world/collision/query.h"

namespace brov::world {
namespace {

TEST(TriangleSoup, DegenerateTrianglesAreDroppedAndNaNsKept) {
    // e1 = (1, 0, 0), e2 = (0, y, z): s = (0 + z*z) + y*y, exactly 1e-6f here.
    const float y = 0x1.0624d4p-10f;
    // z·z is about 1e-12 and tops y·y up to the limit. One float step down in y then falls below
    // it, which gives a row on either side.
    const float z = 0x1.0c6f7ap-20f;
    // If this fails, the two boundary rows would test nothing, so the test stops here.
    ASSERT_EQ((0.0f + z * z) + y * y, 1e-6f);
    struct Case {
        const char* name;
        StaticTriangle triangle;
        bool kept;
    };
    const Case cases[] = {
        {"two equal vertices", {{math::Vec3{1, 2, 3}, math::Vec3{1, 2, 3}, math::Vec3{4, 5, 6}}, 1, 0}, false},
        {"plain", {{math::Vec3{0, 0, 0}, math::Vec3{10, 0, 0}, math::Vec3{0, 10, 0}}, 1, 0}, true},
        {"s exactly the limit", {{math::Vec3{0, 0, 0}, math::Vec3{1, 0, 0}, math::Vec3{0, y, z}}, 1, 0}, true},
        {"s just below it", {{math::Vec3{0, 0, 0}, math::Vec3{1, 0, 0}, math::Vec3{0, std::nextafter(y, 0.0f), z}}, 1, 0}, false},
        {"NaN coordinate", {{math::Vec3{NAN, 0, 0}, math::Vec3{10, 0, 0}, math::Vec3{0, 10, 0}}, 1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(soup_keeps_triangle(c.triangle), c.kept);
    }
    std::vector<StaticTriangle> soup;
    for (const Case& c : cases) soup.push_back(c.triangle);
    const CollisionWorld world = build_collision_world_from_triangles(BspFileV59{}, soup);
    // Kept are the plain triangle, the one at the limit and the NaN one.
    ASSERT_EQ(world.static_triangles.size(), 3u);
    ASSERT_EQ(world.static_models.size(), 3u);
    // The triangle at the limit is third in the input but second among the kept, so its index must
    // be 1.
    EXPECT_EQ(world.static_partitions[1].first_triangle, 1u);
    EXPECT_EQ(world.static_models[1].first_partition, 1u);
    EXPECT_TRUE(std::isnan(world.static_triangles[2].vertices[0][0]));
}

TEST(TriangleSoup, EmptySoupGivesAnEmptyWorld) {
    const CollisionWorld world = build_collision_world_from_triangles(BspFileV59{}, {});
    EXPECT_EQ(world.piece_count(), 0u);
    EXPECT_TRUE(world.bvh_nodes.empty());
    EXPECT_EQ(world.static_models_root, NO_STATIC_MODELS_ROOT);
    EXPECT_EQ(trace_point_world(world, {0, 0, 10}, {0, 0, -10}).fraction, 1.0f);
}

TEST(TriangleSoup, SoupTrianglesAreTraced) {
    // The winding gives an upward normal, so the trace from above meets the front side; triangles
    // are hit from that side only.
    const std::vector<StaticTriangle> soup{{{math::Vec3{-10, -10, 0}, math::Vec3{10, -10, 0}, math::Vec3{0, 10, 0}}, 1, 3}};
    const CollisionWorld world = build_collision_world_from_triangles(BspFileV59{}, soup);
    const TraceResult r = trace_line_world(world, {0, 0, 10}, {0, 0, -10}, 1, 1);
    EXPECT_EQ(r.hit_kind, TraceHit::Triangle);
    EXPECT_EQ(r.surface_flags, 3u);
    // The plane lies 10 units along a path of 20, and the trace stops 0.125 short of it: 9.875 /
    // 20 = 0.49375.
    EXPECT_EQ(r.fraction, (10.0f - 0.125f) / 20.0f);
}

}  // namespace
}  // namespace brov::world
