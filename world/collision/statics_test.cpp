/*
 * Checks how a point segment is clipped against one-sided triangles at three levels: the bare
 * triangle and box tests, static models inside a built collision world, and plain triangle lists.
 * One floor triangle at z = 50, with contents 1 and surface flags 9, serves most cases, so most
 * expected fractions come from the same 100-unit drop. The model tests put triangles into
 * partitions and partitions into a StaticCollisionSet, build a world from that, and then either
 * call clip_static_models directly or go through the world queries.
 */
#include "world/collision/statics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/query.h"
#include "world/collision/walk.h"
#include "world/props.h"
#include "world/xmodel.h"

namespace brov::world {
namespace {

// Faces +z: corners counter-clockwise seen from above.
const StaticTriangle FLOOR_TRIANGLE{{math::Vec3{-100, -100, 50}, math::Vec3{100, -100, 50}, math::Vec3{0, 100, 50}}, 1, 9};

TEST(ClipTriangle, OneSidedAndNeverInItsPlane) {
    struct Case {
        const char* name;
        math::Vec3 start;
        math::Vec3 end;
        bool hit;
    };
    const Case cases[] = {
        {"from above", {0, 0, 100}, {0, 0, 0}, true},
        {"from behind", {0, 0, 0}, {0, 0, 100}, false},
        {"in the plane", {-50, 0, 50}, {50, 0, 50}, false},
        {"beside it", {300, 0, 100}, {300, 0, 0}, false},
        {"stops short", {0, 0, 100}, {0, 0, 60}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceResult r = fresh_trace_result(c.end);
        // The index 3 is only a label here: the clip does not look anything up with it, and a hit
        // must hand it back in hit_index.
        EXPECT_EQ(clip_triangle(r, c.start, c.end, FLOOR_TRIANGLE, 3, false), c.hit);
        if (c.hit) {
            EXPECT_EQ(r.hit_kind, TraceHit::Triangle);
            EXPECT_EQ(r.hit_index, 3u);
            EXPECT_EQ(r.surface_flags, 9u);
            EXPECT_EQ(r.normal, (math::Vec3{0, 0, 1}));
            // The drop meets the plane after 50 of its 100 units and is held 0.125 units in front
            // of it, so the fraction is 49.875 / 100 = 0.49875. The exact comparison pins the
            // rounding along with the formula.
            EXPECT_EQ(r.fraction, (50.0f - 0.125f) / 100.0f);
            EXPECT_EQ(r.hit_fraction, r.fraction);
        } else {
            EXPECT_EQ(r.hit_kind, TraceHit::Nothing);
        }
    }
}

TEST(ClipTriangle, StartWithinTheClearanceClampsTheFraction) {
    TraceResult r = fresh_trace_result({0, 0, 0});
    // The start is 0.0625 above the plane, already inside the 0.125 clearance, so the entry
    // fraction is -0.0625 / 50.0625, about -0.00125. fraction is clamped to 0, since a move cannot
    // end before its start, while hit_fraction keeps the negative value.
    ASSERT_TRUE(clip_triangle(r, {0, 0, 50.0625f}, {0, 0, 0}, FLOOR_TRIANGLE, 0, false));
    EXPECT_EQ(r.fraction, 0.0f);
    EXPECT_LT(r.hit_fraction, 0.0f);
    EXPECT_EQ(r.hit_fraction, (0.0625f - 0.125f) / 50.0625f);
}

TEST(ClipTriangle, EqualFractionNeedsAllowEqual) {
    TraceResult first = fresh_trace_result({0, 0, 0});
    ASSERT_TRUE(clip_triangle(first, {0, 0, 100}, {0, 0, 0}, FLOOR_TRIANGLE, 0, false));
    TraceResult again = first;
    // A marker that matches neither clip index, so the checks below show whether a refused clip
    // wrote to the result.
    again.hit_index = 77;
    EXPECT_FALSE(clip_triangle(again, {0, 0, 100}, {0, 0, 0}, FLOOR_TRIANGLE, 1, false));
    EXPECT_EQ(again.hit_index, 77u);
    EXPECT_TRUE(clip_triangle(again, {0, 0, 100}, {0, 0, 0}, FLOOR_TRIANGLE, 1, true));
    EXPECT_EQ(again.hit_index, 1u);
}

TEST(SegmentOutsideBox, FacesAndFraction) {
    const math::Vec3 mins{-10, -10, -10};
    const math::Vec3 maxs{10, 10, 10};
    EXPECT_FALSE(segment_outside_box({-20, 0, 0}, {20, 0, 0}, mins, maxs, 1.0f));
    // The segment enters the box at x = -10, a quarter of its 40-unit move. A limit of 0.2 only
    // reaches x = -12, so the box is out of range although the full move crosses it.
    EXPECT_TRUE(segment_outside_box({-20, 0, 0}, {20, 0, 0}, mins, maxs, 0.2f));
    EXPECT_TRUE(segment_outside_box({-20, 20, 0}, {20, 20, 0}, mins, maxs, 1.0f));
    // A segment without length has no direction to divide by; inside the box it must still count
    // as touching.
    EXPECT_FALSE(segment_outside_box({0, 0, 0}, {0, 0, 0}, mins, maxs, 1.0f));
    // An unknown (NaN) side culls nothing.
    EXPECT_FALSE(segment_outside_box({-20, 0, 0}, {20, 0, 0}, {NAN, -10, -10}, maxs, 1.0f));
}

// Builds a set with one model whose single partition holds two identical triangles. Both give the
// same fraction, so the reported index tells which of them kept the hit.
StaticCollisionSet one_model(const std::array<math::Vec3, 3>& axis, const math::Vec3& origin) {
    StaticCollisionSet set;
    set.static_triangles = {FLOOR_TRIANGLE, FLOOR_TRIANGLE};
    StaticPartition part;
    part.end_triangle = 2;
    // Wider than the triangles, so the partition cull keeps a hit at exactly
    // the current fraction.
    part.mins = {-100, -100, 40};
    part.maxs = {100, 100, 60};
    set.static_partitions.push_back(part);
    set.static_models.push_back({0, 1, origin, axis});
    return set;
}

const std::array<math::Vec3, 3> IDENTITY_ROWS{math::Vec3{1, 0, 0}, math::Vec3{0, 1, 0}, math::Vec3{0, 0, 1}};

TEST(ClipStaticModels, EqualFractionReplacesASubmodelHitOnlyAndOnlyOnce) {
    const CollisionWorld world =
        build_collision_world(tools::scene_room_with_door_and_trigger().record, one_model(IDENTITY_ROWS, {}));
    TraceRequest request;
    request.start = {0, 0, 100};
    request.end = {0, 0, 0};
    request.mask = 1;
    const TraceWork work = make_trace_work(request);
    TraceResult tri = fresh_trace_result(request.end);
    // This first clip supplies the exact triangle fraction that the cases below plant in a brush
    // hit to force a tie.
    clip_static_models(world, world.static_models_root, work, tri);
    ASSERT_EQ(tri.hit_kind, TraceHit::Triangle);
    EXPECT_EQ(tri.hit_index, 0u);  // the first of the two equal triangles

    struct Case {
        const char* name;
        std::uint32_t brush;
        bool replaced;
    };
    // Brush 0 belongs to the world itself, while the first brush of submodel 1 belongs to the
    // door. On a tie the triangle displaces the door's brush and leaves the world's in place.
    const Case cases[] = {{"world brush", 0, false}, {"door brush", world.submodels[1].first_brush, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceResult r = fresh_trace_result(request.end);
        r.hit_kind = TraceHit::Brush;
        r.hit_index = c.brush;
        r.fraction = tri.fraction;
        clip_static_models(world, world.static_models_root, work, r);
        EXPECT_EQ(r.hit_kind, c.replaced ? TraceHit::Triangle : TraceHit::Brush);
        if (c.replaced) {
            // Index 0 and not 1: after the first triangle has taken over the hit, its twin at the
            // same fraction must not replace it again.
            EXPECT_EQ(r.hit_index, 0u);
        }
    }
}

TEST(ClipStaticModels, TurnedModelReturnsAWorldNormal) {
    // The model's x axis is world z and its z axis world -x.
    const std::array<math::Vec3, 3> axis{math::Vec3{0, 0, 1}, math::Vec3{0, 1, 0}, math::Vec3{-1, 0, 0}};
    const CollisionWorld world = build_collision_world(BspFileV59{}, one_model(axis, {0, 0, 0}));
    ASSERT_EQ(world.static_models.size(), 1u);
    // Model z = 50 is world x = -50; the triangle faces model +z, i.e. world -x.
    const TraceResult r = trace_box_world(world, {-100, 0, 0}, {0, 0, 0}, {}, {}, 1);
    ASSERT_EQ(r.hit_kind, TraceHit::Triangle);
    EXPECT_NEAR(r.normal[0], -1.0f, 1e-6f);
    EXPECT_NEAR(r.normal[1], 0.0f, 1e-6f);
    EXPECT_NEAR(r.normal[2], 0.0f, 1e-6f);
    // The wall plane is at x = -50 and the trace comes from -x, so it stops 0.125 short, at
    // -50.125. The turn into model space and back can round, hence the tolerance.
    EXPECT_NEAR(r.endpos[0], -50.125f, 1e-4f);
}

TEST(TriangleLists, MaskAndMaxFraction) {
    const std::vector<StaticTriangle> list{FLOOR_TRIANGLE};
    const TriangleListHit hit = clip_triangle_list({0, 0, 100}, {0, 0, 0}, list, 1, 1.0f);
    EXPECT_EQ(hit.hit, 1u);
    EXPECT_EQ(hit.surface_flags, 9u);
    // Mask 2 shares no bit with the triangle's contents of 1, so the triangle is skipped.
    EXPECT_EQ(clip_triangle_list({0, 0, 100}, {0, 0, 0}, list, 2, 1.0f).hit, 0u);
    // The hit at 0.49875 lies beyond the limit of 0.25 and must not be reported.
    EXPECT_EQ(clip_triangle_list({0, 0, 100}, {0, 0, 0}, list, 1, 0.25f).hit, 0u);
    StaticPartition part;
    part.end_triangle = 1;
    // The box has no height, as the triangle is flat; the cull must still let the segment through
    // and give the same fraction as the ungrouped list.
    part.mins = {-100, -100, 50};
    part.maxs = {100, 100, 50};
    const std::vector<StaticPartition> parts{part};
    EXPECT_EQ(clip_triangle_group_list({0, 0, 100}, {0, 0, 0}, list, parts, 1, 1.0f).fraction, hit.fraction);
}

// A model whose one collision piece hangs on a bone turned 90 degrees about
// z at (40, 0, 0): a square wall at model x = 50, facing -x, as loading
// leaves it (triangles in model space, the box in the bone's frame, where
// the wall spans x and y = -10).
XModelV14 turned_bone_model() {
    XModelV14 model;
    ModelBone bone;
    // Half of 90 degrees has equal sine and cosine, so sqrt(0.5) for both z and w makes a unit
    // quaternion.
    const float h = std::sqrt(0.5f);
    bone.world_rotation = {0, 0, h, h};
    bone.world_translation = {40, 0, 0};
    model.bones.push_back(bone);
    ModelCollisionSurface wall;
    wall.triangles = {{{50, -10, -10}, {50, -10, 10}, {50, 10, 10}}, {{50, -10, -10}, {50, 10, 10}, {50, 10, -10}}};
    // A wall point (50, y, z) less the bone's translation is (10, y, z), and turning it back by 90
    // degrees gives (y, -10, z). The 0.001 margin gives the flat box some thickness.
    wall.mins = {-10.001f, -10.001f, -10.001f};
    wall.maxs = {10.001f, -9.999f, 10.001f};
    wall.contents = 1;
    model.collision = {wall};
    return model;
}

// Tested without the bone's transform, the box would lie at y = -10 and the segment along y = 0
// would miss it. The hits therefore depend on moving the segment into the bone's frame for the
// cull, and on keeping it in model space for the triangles.
TEST(ClipStaticModels, APieceOnATurnedBoneIsHitWhereItIsDrawn) {
    const PropCollisionLists lists = build_prop_collision(turned_bone_model());
    ASSERT_EQ(lists.partitions.size(), 1u);
    StaticCollisionSet set;
    set.static_triangles = lists.triangles;
    set.static_partitions = lists.partitions;
    set.static_models.push_back({0, 1, {0, 0, 0}, IDENTITY_ROWS});
    const CollisionWorld world = build_collision_world(BspFileV59{}, set);

    struct Case {
        const char* name;
        math::Vec3 start;
        math::Vec3 end;
        bool hit;
    };
    // Both hits cross the wall on the line y = z, the diagonal its two triangles share, so a point
    // on a shared edge must not slip between them.
    const Case cases[] = {
        {"through the wall", {0, 0, 0}, {100, 0, 0}, true},
        {"through its corner", {0, 9, 9}, {100, 9, 9}, true},
        {"beside it", {0, 12, 0}, {100, 12, 0}, false},
        {"from behind", {100, 0, 0}, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TraceResult r = trace_line_world(world, c.start, c.end, 1, 1);
        EXPECT_EQ(r.hit_kind, c.hit ? TraceHit::Triangle : TraceHit::Nothing);
        if (!c.hit) continue;
        EXPECT_NEAR(r.endpos[0], 50.0f - 0.125f, 1e-4f);
        EXPECT_NEAR(r.normal[0], -1.0f, 1e-6f);
    }
    // The model stands at the origin with identity axes, so the list clip without a world must
    // find the same wall at the same fraction.
    const TriangleListHit list = clip_triangle_group_list({0, 0, 0}, {100, 0, 0}, lists.triangles, lists.partitions, 1,
                                                          1.0f);
    EXPECT_EQ(list.hit, 1u);
    EXPECT_NEAR(list.fraction, (50.0f - 0.125f) / 100.0f, 1e-6f);
}

}  // namespace
}  // namespace brov::world
