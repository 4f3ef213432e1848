/*
 * Traces rays, boxes and capsules against small maps and checks the fractions, normals and solid
 * flags that the Cod2 and Cod4 mesh routines return. Tests of inner routines go through Trace,
 * which sets up a sweep and its scratch; the others call clipmap_trace_box, or trace_world with
 * the map attached. The scratch holds stamps that mark partitions and shared edges as already
 * tested, so calls under one stamp affect each other, and begin_trace must separate runs meant to
 * be independent. A result starts at fraction 1 and is lowered by a contact, so 1 means that
 * nothing stopped the sweep.
 */
#include "world/clipmap/mesh.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/internal_error.h"
#include "tools/fixtures/clipmap_fixture.h"
#include "world/collision/query.h"
#include "world/collision/world.h"

namespace brov::world {
namespace {

using math::Vec3;

// One trace's record and stamps, for calling the tests below the entries.
struct Trace {
    // Keeps a reference to the map, so the map must outlive the Trace. The arithmetic mode comes
    // from the map, which lets one helper serve both kinds of fixture.
    Trace(const SharedClipMap& m, const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs)
        : map(m), sweep(setup_clip_sweep(start, end, mins, maxs, 1, clip_arith_mode(m))) {
        // Without a begun trace the scratch would have no current stamp for this map, and the
        // once-per-trace checks below would mean nothing.
        begin_trace(scratch, map);
    }
    // Built anew at each call but over the same scratch: stamps left by one routine are seen by
    // the next, and a change to sweep between calls takes effect.
    ClipTraceContext ctx() { return ClipTraceContext{map, scratch, sweep}; }
    const SharedClipMap& map;
    ClipSweep sweep;
    ClipTraceScratch scratch;
};

// Half width and half height are both 4, so as a capsule this is a sphere of radius 4 with no
// straight part. With the 0.125 skin its centre stops 4.125 from a surface.
const Vec3 BOX4_MIN{-4, -4, -4};
const Vec3 BOX4_MAX{4, 4, 4};

// The sweep's midpoint is (5, 0, 0) with half length 5. A box centred at x = 20 with half size 10
// is 15 away, and 10 + 5 = 15, so the two just touch and must not count as separated.
TEST(BoxSeparated, TouchingIsNotSeparatedAndAxesOnlySkipsCrossAxes) {
    for (SharedClipMap map : {tools::fixture_cod2_room(), tools::fixture_cod4_room()}) {
        Trace along(map, {0, 0, 0}, {10, 0, 0}, {}, {});
        for (const ClipBoxTest test : {ClipBoxTest::Position, ClipBoxTest::Sweep}) {
            EXPECT_FALSE(box_separated(along.ctx(), {20, 0, 0}, {10, 1, 1}, test));  // |m| = E + ad exactly
            // Two float steps above 20. The distance from the midpoint becomes about 15.000004,
            // which still differs from 15 in single precision, so the smallest gaps are not
            // rounded away.
            EXPECT_TRUE(box_separated(along.ctx(), {20.000004f, 0, 0}, {10, 1, 1}, test));
        }
        // Midpoint (5, 5, 0), half delta (5, 5, 0). On x and y the distance 5 is within 1 + 5 = 6,
        // so no box axis separates. The cross axis along z does: |5·5 + 5·5| = 50 against 1·5 +
        // 1·5 = 10.
        Trace diagonal(map, {0, 0, 0}, {10, 10, 0}, {}, {});
        EXPECT_TRUE(box_separated(diagonal.ctx(), {10, 0, 0}, {1, 1, 1}, ClipBoxTest::Sweep));
        // With the cross axes skipped the 50 against 10 is never compared, and the same box now
        // counts as reached.
        diagonal.sweep.axes_only = 1;
        EXPECT_FALSE(box_separated(diagonal.ctx(), {10, 0, 0}, {1, 1, 1}, ClipBoxTest::Sweep));
    }
}

TEST(AabbTrees, APartitionReachedTwiceIsTestedOnce) {
    const SharedClipMap map = tools::fixture_cod2_room();
    std::vector<std::size_t> trees;  // the records of the one partition, one per leaf that holds it
    for (std::size_t t = 0; t < map.aabb_trees.size(); ++t) {
        // On a record without children first_child is taken as the partition index, so this
        // collects the leaf records that lead to partition 0.
        if (map.aabb_trees[t].child_count == 0 && map.aabb_trees[t].first_child == 0) trees.push_back(t);
    }
    // The test needs two different routes to the same partition; with one it could not tell a
    // skipped repeat from a tree that was never entered.
    ASSERT_GE(trees.size(), 2u);
    Trace ray(map, {80, 144, 64}, {80, 144, 0}, {}, {});
    ClipTraceResult first;
    sweep_aabb_tree(ray.ctx(), trees[0], first);
    // The patch lies at height 32 and the ray stops the 0.125 skin short of it: (64 − 32 − 0.125)
    // / 64 = 0.498046875.
    EXPECT_EQ(first.fraction, 0.498046875f);
    ClipTraceResult second;
    sweep_aabb_tree(ray.ctx(), trees[1], second);
    // Still the same stamp, so the partition is passed over and the fresh result keeps its
    // starting fraction.
    EXPECT_EQ(second.fraction, 1.0f);
    // A new stamp makes the old marks stale. The second tree then finds the same stop, which shows
    // that the miss above came from the stamp and not from the tree.
    begin_trace(ray.scratch, map);
    ClipTraceResult next;
    sweep_aabb_tree(ray.ctx(), trees[1], next);
    EXPECT_EQ(next.fraction, 0.498046875f);

    // The position test shares the rule. The centre is 6 above the patch, inside the radius of 8,
    // so the first tree reports solid and the second, under the same stamp, does not.
    Trace still(map, {80, 144, 38}, {80, 144, 38}, {-8, -8, -8}, {8, 8, 8});
    ClipTraceResult p1;
    position_aabb_tree_cod2(still.ctx(), trees[0], p1);
    EXPECT_EQ(p1.allsolid, 1);
    ClipTraceResult p2;
    position_aabb_tree_cod2(still.ctx(), trees[1], p2);
    EXPECT_EQ(p2.allsolid, 0);
}

// The comparison with the radius is strict: a distance of exactly 8 is no contact, 7.99 is one.
TEST(Cod2CapsulePosition, ContactAtLessThanTheRadius) {
    const SharedClipMap map = tools::fixture_cod2_room();
    struct Case {
        const char* name;
        Vec3 at, mins, maxs;
        bool contact;
    };
    // A capsule's lower sphere centre sits one radius above its foot, so in the first two rows it
    // is at z = 40 and 39.99 over the patch at 32. Beside the edge at x = 32, starting from x = 28
    // gives sqrt(4² + 4²) ≈ 5.66, within 8, while x = 20 is already 12 away sideways. In the last
    // two rows the axis runs from 26 to 34, which crosses 32, and from 10 to 18, which stays
    // clear.
    const Case cases[] = {
        {"capsule foot exactly r above", {80, 144, 40}, {-8, -8, -8}, {8, 8, 24}, false},
        {"capsule foot just under r", {80, 144, 39.99f}, {-8, -8, -8}, {8, 8, 24}, true},
        {"sphere exactly r above", {80, 144, 40}, {-8, -8, -8}, {8, 8, 8}, false},
        {"sphere just under r", {80, 144, 39.99f}, {-8, -8, -8}, {8, 8, 8}, true},
        {"beside the patch, the edge out of reach", {20, 144, 36}, {-8, -8, -8}, {8, 8, 8}, false},
        {"beside the patch, the edge in reach", {28, 144, 36}, {-8, -8, -8}, {8, 8, 8}, true},
        {"below the patch, the axis crossing it", {80, 144, 26}, {-4, -4, -4}, {4, 4, 12}, true},
        {"far below the patch", {80, 144, 10}, {-4, -4, -4}, {4, 4, 12}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Equal start and end select the position test instead of a sweep. It reports either
        // fraction 0 with allsolid, or an untouched fraction of 1.
        const ClipTraceResult r = clipmap_trace_box(map, c.at, c.at, c.mins, c.maxs, 1);
        EXPECT_EQ(r.allsolid, c.contact ? 1 : 0);
        EXPECT_EQ(r.fraction, c.contact ? 0.0f : 1.0f);
        if (c.contact) {
            EXPECT_EQ(r.material, 2);
            EXPECT_EQ(r.surface_flags, 0x40u);
        }
    }
}

// The two triangles form one square split along x = y, each in its own partition, and the sphere
// stands over that diagonal, 2 above it with radius 4.
TEST(Cod2CapsulePosition, EveryPartitionIsVisitedAfterAContact) {
    tools::ClipMapBuilder b;
    b.material(0, 1);
    const std::uint32_t t0 = b.triangle({0, 0, 0}, {64, 0, 0}, {64, 64, 0});
    const std::uint32_t t1 = b.triangle({0, 0, 0}, {64, 64, 0}, {0, 64, 0});
    const std::uint32_t p0 = b.partition(t0, 1, 0, 0);
    const std::uint32_t p1 = b.partition(t1, 1, 0, 0);
    const std::uint32_t group = b.terrain({p0, p1}, 0);
    const std::int32_t root = b.reserve_node();
    const std::int32_t empty = b.leaf({}, {});
    const std::int32_t ground = b.leaf({}, {group});
    // The plane is x = 1000, so the trace at x = 32 lies wholly behind it and goes to the ground
    // leaf, the second child.
    b.set_node(root, b.plane({1, 0, 0}, 1000), empty, ground);
    const SharedClipMap map = b.finish();
    ASSERT_TRUE(check_clip_map_trees(map).has_value());
    // Over the diagonal both triangles touch; the first contact does not end the walk.
    const ClipTraceResult r = clipmap_trace_box(map, {32, 32, 2}, {32, 32, 2}, BOX4_MIN, BOX4_MAX, 1);
    EXPECT_EQ(r.allsolid, 1);
    // Relies on the lease handing back the scratch that the trace above has just used, with its
    // stamps intact. Another trace in between would move trace_stamp on and break the comparison.
    ClipScratchLease lease;
    const std::uint32_t stamp = lease.scratch().trace_stamp;
    EXPECT_EQ(lease.scratch().partition_stamps.at(p0), stamp);
    EXPECT_EQ(lease.scratch().partition_stamps.at(p1), stamp);
}

TEST(Cod2PartitionSweep, RaysAgainstTriangles) {
    const SharedClipMap map = tools::fixture_cod2_room();
    const ClipPartition& patch = map.partitions.at(0);
    struct Case {
        const char* name;
        Vec3 start, end;
        float fraction;
    };
    // Only a ray that starts in front of the plane and moves towards it can hit. Edges have a
    // small tolerance: at x = 31.95 the ray is 0.05 outside the edge at 32 and still hits, at 31.8
    // it is 0.2 outside and misses.
    const Case cases[] = {
        {"starting on the plane", {80, 144, 32}, {80, 144, 0}, 1.0f},
        {"through the face", {80, 144, 64}, {80, 144, 0}, 0.498046875f},
        {"0.0005 of an edge outside", {31.95f, 160, 64}, {31.95f, 160, 0}, 0.498046875f},
        {"0.002 of an edge outside", {31.8f, 160, 64}, {31.8f, 160, 0}, 1.0f},
        {"from behind", {80, 144, 0}, {80, 144, 64}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trace t(map, c.start, c.end, {}, {});
        ClipTraceResult r;
        sweep_partition_cod2(t.ctx(), patch, r);
        EXPECT_EQ(r.fraction, c.fraction);
        if (c.fraction < 1.0f) {
            EXPECT_EQ(r.normal, (Vec3{0, 0, 1}));
        }
    }
}

TEST(Cod2PartitionSweep, SphereFaces) {
    const SharedClipMap map = tools::fixture_cod2_room();
    const ClipPartition& patch = map.partitions.at(0);
    {
        // The centre is 4 above the patch, less than the 4.125 contact distance, but a sweep
        // parallel to the face gets no contact from it.
        Trace t(map, {80, 144, 36}, {100, 144, 36}, BOX4_MIN, BOX4_MAX);  // parallel, already within R
        ClipTraceResult r;
        sweep_partition_cod2(t.ctx(), patch, r);
        EXPECT_EQ(r.fraction, 1.0f);
    }
    // Falling onto the patch: (32 − 4.125) / 64.
    const float face = 0.435546875f;
    // A face contact replaces the current result when its fraction is lower or equal. The preset
    // 0.4355 is just below 0.435546875, so there the earlier hit is kept.
    for (const float preset : {1.0f, face, 0.4355f}) {
        SCOPED_TRACE(preset);
        Trace t(map, {80, 144, 64}, {80, 144, 0}, BOX4_MIN, BOX4_MAX);
        ClipTraceResult r;
        r.fraction = preset;
        // An impossible normal, so that a rewritten result can be told from an untouched one even
        // when the fractions are equal.
        r.normal = {9, 9, 9};
        sweep_partition_cod2(t.ctx(), patch, r);
        if (preset >= face) {
            EXPECT_EQ(r.fraction, face);
            EXPECT_EQ(r.normal, (Vec3{0, 0, 1}));
        } else {
            EXPECT_EQ(r.normal, (Vec3{9, 9, 9}));
        }
    }
    {
        // Only 2 above the patch with radius 4: the sphere already overlaps, so the result is
        // fraction 0 with startsolid rather than a negative or skipped contact.
        Trace t(map, {80, 144, 34}, {80, 144, 0}, BOX4_MIN, BOX4_MAX);  // starts within r
        ClipTraceResult r;
        sweep_partition_cod2(t.ctx(), patch, r);
        EXPECT_EQ(r.fraction, 0.0f);
        EXPECT_EQ(r.startsolid, 1);
    }
}

// A roof: two slopes meeting in a ridge along y at x = 0, z = 10.
SharedClipMap roof() {
    // The second triangle lists the ridge ends in reverse so that both slopes face upwards. The
    // partition covers two consecutive triangles, so only the first index is needed.
    tools::ClipMapBuilder b;
    b.material(0, 1);
    const std::uint32_t left = b.triangle({-20, -100, 0}, {0, -100, 10}, {0, 100, 10});
    b.triangle({20, -100, 0}, {0, 100, 10}, {0, -100, 10});
    b.partition(left, 2, 0, 0);
    return b.finish();
}

TEST(Cod2PartitionSweep, ASharedEdgeIsTestedOncePerTrace) {
    const SharedClipMap map = roof();
    // The ridge is the one side the triangles have in common, and the rest of the test depends on
    // both records naming the same edge.
    ASSERT_EQ(map.triangles[0].edges[0], map.triangles[1].edges[0]);
    Trace t(map, {0, 0, 30}, {0, 0, 0}, BOX4_MIN, BOX4_MAX);
    ClipTraceResult left;
    // Falling straight at the ridge, the sphere would meet the left slope's plane at a point past
    // x = 0, outside that triangle. The stop therefore comes from the edge, at height 10 + 4.125,
    // with a normal pointing straight up.
    sweep_sphere_cod2(t.ctx(), 0, 0, left);
    EXPECT_NEAR(left.fraction, (30.0 - 14.125) / 30.0, 1e-5);
    EXPECT_NEAR(left.normal[2], 1.0f, 1e-5);
    ClipTraceResult right;
    // The left triangle has stamped the ridge, so the right one skips it and, having no face
    // contact either, reports nothing.
    sweep_sphere_cod2(t.ctx(), 1, 0, right);
    EXPECT_EQ(right.fraction, 1.0f);

    // Under a new stamp the right triangle finds the ridge itself, so the order in which the two
    // are visited does not change the stop.
    begin_trace(t.scratch, map);
    ClipTraceResult again;
    sweep_sphere_cod2(t.ctx(), 1, 0, again);
    EXPECT_EQ(again.fraction, left.fraction);

    // An edge contact must lie strictly below the current fraction.
    begin_trace(t.scratch, map);
    ClipTraceResult equal;
    // Unlike a face, an edge does not overwrite a hit at the same fraction, so the marker normal
    // has to survive.
    equal.fraction = left.fraction;
    equal.normal = {9, 9, 9};
    sweep_sphere_cod2(t.ctx(), 0, 0, equal);
    EXPECT_EQ(equal.normal, (Vec3{9, 9, 9}));
}

TEST(Cod2PartitionSweep, WalkableFloorEdgeTakesTheFloorNormalOnlyMovingDown) {
    tools::ClipMapBuilder b;
    b.material(0, 1);
    b.triangle({0, -50, 0}, {40, 0, 30}, {0, 50, 0});  // faces up and towards −x: n = (−0.6, 0, 0.8)
    const SharedClipMap map = b.finish();
    const Vec3 n = map.triangles[0].plane.normal;
    ASSERT_NEAR(n[2], 0.8f, 1e-6);
    // The sphere meets the edge at x = 0 when its centre is near x = −4, which is 16 of 40 units,
    // or 0.4. Since z falls from 1 to 0.9, the contact takes the plane normal exactly instead of
    // the direction from the edge.
    Trace down(map, {-20, 0, 1}, {20, 0, 0.9f}, BOX4_MIN, BOX4_MAX);
    ClipTraceResult d;
    sweep_sphere_cod2(down.ctx(), 0, 0, d);
    EXPECT_NEAR(d.fraction, 0.4f, 0.01f);
    EXPECT_EQ(d.normal, n);
    // The same approach with z rising to 1.1. The normal now runs from the edge to the centre,
    // about (−4, 0, 1.04) / 4.125, which is nearly horizontal.
    Trace up(map, {-20, 0, 1}, {20, 0, 1.1f}, BOX4_MIN, BOX4_MAX);
    ClipTraceResult u;
    sweep_sphere_cod2(up.ctx(), 0, 0, u);
    EXPECT_NEAR(u.fraction, 0.4f, 0.01f);
    EXPECT_NEAR(u.normal[0], -0.97f, 0.01f);
    EXPECT_NEAR(u.normal[2], 0.24f, 0.02f);
}

TEST(Cod2PartitionSweep, Borders) {
    const SharedClipMap map = tools::fixture_cod2_room();
    const ClipPartition& patch = map.partitions.at(0);
    struct Case {
        const char* name;
        Vec3 start, end, mins, maxs;
        float fraction;
    };
    // The border runs along x = 32 at height 32 and faces +x.
    const float hit = static_cast<float>((4.125 - 48.0) / -80.0);
    // In the first row the capsule spans z = 20 to 60 and so crosses the patch's plane all the
    // way. Moving parallel to the face gives no face contact, which leaves the border as the only
    // thing that can stop it.
    const Case cases[] = {
        {"capsule height within hc", {80, 144, 40}, {0, 144, 40}, {-4, -4, -20}, {4, 4, 20}, hit},
        {"capsule height beyond hc", {80, 144, 60}, {0, 144, 60}, {-4, -4, -20}, {4, 4, 20}, 1.0f},
        {"zero half height", {80, 144, 32}, {0, 144, 32}, BOX4_MIN, BOX4_MAX, 1.0f},
        {"moving away", {40, 144, 40}, {120, 144, 40}, {-4, -4, -20}, {4, 4, 20}, 1.0f},
        {"vertical", {36, 144, 90}, {36, 144, 70}, {-4, -4, -20}, {4, 4, 20}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trace t(map, c.start, c.end, c.mins, c.maxs);
        ClipTraceResult r;
        sweep_partition_cod2(t.ctx(), patch, r);
        EXPECT_EQ(r.fraction, c.fraction);
        if (c.fraction < 1.0f) {
            EXPECT_EQ(r.normal, (Vec3{1, 0, 0}));
        }
    }
}

// The distance to the triangle is 0, so there is no direction from the nearest point to the
// centre; the test must still answer contact.
TEST(Cod4Mesh, ASphereCentredOnATriangleIsInContact) {
    EXPECT_TRUE(pos4_test_triangle({0, 0, 0}, 8, 0, {-10, -10, 0}, {10, -10, 0}, {0, 10, 0}));
}

TEST(ClipMapInCollisionWorld, TraceWorldAnswersWithTheClipMap) {
    const auto map = std::make_shared<const SharedClipMap>(tools::fixture_cod2_room());
    CollisionWorld world;
    world.attach_clip_world(map);
    struct Case {
        const char* name;
        Vec3 start, end, mins, maxs;
        Vec3 normal;
    };
    // Both rows must hit, since two misses would agree without showing that trace_world consulted
    // the clip map at all.
    const Case cases[] = {
        {"a box dropped on the triangle floor", {80, 144, 64}, {80, 144, 0}, {-4, -4, -4}, {4, 4, 4}, {0, 0, 1}},
        {"a box pushed into a wall", {200, 100, 64}, {300, 100, 64}, {-4, -4, -4}, {4, 4, 4}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipTraceResult direct = clipmap_trace_box(*map, c.start, c.end, c.mins, c.maxs, 1);
        ASSERT_LT(direct.fraction, 1.0f);
        EXPECT_EQ(direct.normal, c.normal);
        const TraceResult r = trace_world(world, c.start, c.end, c.mins, c.maxs, 1, 0, TracePass::nothing(), 1);
        // Compared exactly: going through the collision world must not recompute or round the clip
        // map's answer.
        EXPECT_EQ(r.fraction, direct.fraction);
        EXPECT_EQ(r.normal, direct.normal);
        EXPECT_EQ(r.hit_kind, TraceHit::ClipWorld);
    }
}

}  // namespace
}  // namespace brov::world

namespace brov::world {
namespace {

// As a capsule: radius 8, with sphere centres 16 above and below the middle.
const Vec3 TALL_MIN{-8, -8, -24};
const Vec3 TALL_MAX{8, 8, 24};

TEST(Cod4PartitionSweep, ABoxDroppedOntoTheFloorStopsAboveIt) {
    const SharedClipMap map = tools::fixture_cod4_mesh_room();
    // mins.z is 0, so the traced origin is the bottom of the box and 80 − 120 · fraction is the
    // height at which it stops.
    const ClipTraceResult r = clipmap_trace_box(map, {32, 32, 80}, {32, 32, -40}, {-15, -15, 0}, {15, 15, 70}, 1);
    ASSERT_LT(r.fraction, 1.0f);
    EXPECT_EQ(r.normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(r.startsolid, 0);
    // The box bottom stops at the floor, less the skin.
    EXPECT_NEAR(80.0f - 120.0f * r.fraction, 0.125f, 0.01f);
}

// Checked for a box and for a point, both rising from below the floor through to its upper side.
TEST(Cod4PartitionSweep, ATriangleSeenFromBehindNeverStops) {
    const SharedClipMap map = tools::fixture_cod4_mesh_room();
    const ClipTraceResult up = clipmap_trace_box(map, {32, 32, -30}, {32, 32, 40}, {-4, -4, -4}, {4, 4, 4}, 1);
    EXPECT_EQ(up.fraction, 1.0f);
    const ClipTraceResult ray_up = clipmap_trace_box(map, {32, 20, -30}, {32, 20, 40}, {}, {}, 1);
    EXPECT_EQ(ray_up.fraction, 1.0f);
}

TEST(Cod4PartitionSweep, APointTraceHitsWithTheQuotientOfSingles) {
    const SharedClipMap map = tools::fixture_cod4_mesh_room();
    const ClipTraceResult r = clipmap_trace_box(map, {20, 20, 10}, {20, 20, -30}, {}, {}, 1);
    // 10 of 40 units down to the floor at 0. A point trace takes no skin off here; taking 0.125
    // off would give 0.246875.
    EXPECT_EQ(r.fraction, 0.25f);
    EXPECT_EQ(r.normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(r.walkable, 0);
}

TEST(Cod4PartitionSweep, ACapsuleReachingThroughThePlaneIsStartSolid) {
    const SharedClipMap map = tools::fixture_cod4_mesh_room();
    // The lower sphere centre starts at 20 − 16 = 4, less than the radius 8 above the floor, so
    // the foot is already at −4.
    const ClipTraceResult r = clipmap_trace_box(map, {20, 20, 20}, {20, 20, -10}, TALL_MIN, TALL_MAX, 1);
    EXPECT_EQ(r.fraction, 0.0f);
    EXPECT_EQ(r.startsolid, 1);
    // The same place without motion goes through the position test, which must agree with the
    // sweep and also set allsolid.
    const ClipTraceResult rest = clipmap_trace_box(map, {20, 20, 20}, {20, 20, 20}, TALL_MIN, TALL_MAX, 1);
    EXPECT_EQ(rest.fraction, 0.0f);
    EXPECT_EQ(rest.startsolid, 1);
    EXPECT_EQ(rest.allsolid, 1);
}

TEST(Cod4PartitionSweep, ASlideIntoTheWallsEdgeTakesTheEdgesNormal) {
    const SharedClipMap map = tools::fixture_cod4_mesh_room();
    const ClipTraceResult face = clipmap_trace_box(map, {40, 32, 32}, {140, 32, 32}, TALL_MIN, TALL_MAX, 1);
    ASSERT_LT(face.fraction, 1.0f);
    EXPECT_EQ(face.normal, (Vec3{-1, 0, 0}));
    // At y = 68 the centre has passed the end of the wall but the radius still reaches it. The
    // normal points from the edge to the centre, so it gains a positive y part.
    const ClipTraceResult edge = clipmap_trace_box(map, {40, 68, 32}, {140, 68, 32}, TALL_MIN, TALL_MAX, 1);
    ASSERT_LT(edge.fraction, 1.0f);
    EXPECT_LT(edge.normal[0], 0.0f);
    EXPECT_GT(edge.normal[1], 0.0f);
}

TEST(Cod4PartitionSweep, BordersStopSidewaysCapsulesWithTheLinesNormal) {
    const SharedClipMap map = tools::fixture_cod4_mesh_room();
    struct Case {
        const char* name;
        Vec3 start;
        Vec3 end;
        bool hit;
    };
    // The second row meets the border at its end, yet the expected normal is still the line's own
    // (1, 0, 0), not one turned towards the capsule as at a mesh edge.
    const Case cases[] = {
        {"between the ends", {230, 32, 16}, {160, 32, 16}, true},
        {"at an end of the border", {230, 70, 30}, {160, 70, 30}, true},
        {"far above", {230, 32, 200}, {160, 32, 200}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipTraceResult r = clipmap_trace_box(map, c.start, c.end, TALL_MIN, TALL_MAX, 1);
        if (!c.hit) {
            EXPECT_EQ(r.fraction, 1.0f);
            continue;
        }
        ASSERT_LT(r.fraction, 1.0f);
        EXPECT_EQ(r.normal, (Vec3{1, 0, 0}));
        EXPECT_EQ(r.walkable, 0);
    }
}

TEST(Cod4PartitionSweep, ABoxWithMinsAboveMaxsMissesABorderEdge) {
    const SharedClipMap map = tools::fixture_cod4_mesh_room();
    // maxs.x = mins.x − 0.25 makes the skin radius 0.
    const ClipTraceResult r = clipmap_trace_box(map, {230, 70, 30}, {160, 70, 30}, {0.125f, -8, -24}, {-0.125f, 8, 24}, 1);
    EXPECT_EQ(r.startsolid, 0);
}

TEST(Cod4Position, DegenerateTrianglesNeverTouch) {
    const SharedClipMap map = tools::fixture_cod4_mesh_room();
    const ClipTraceResult r = clipmap_trace_box(map, {210, 202, 0}, {210, 202, 0}, TALL_MIN, TALL_MAX, 1);
    EXPECT_EQ(r.startsolid, 0);
    EXPECT_EQ(r.fraction, 1.0f);
}

}  // namespace
}  // namespace brov::world

namespace brov::world {
namespace {

// Both leaves of the split floor hold its one partition. A box dropped
// across the split reaches both; the trace stamps the partition when it
// first sweeps it, so walking either leaf's tree again under the same stamp
// sweeps nothing, while under a new stamp one leaf alone finds the stop. The
// stop is a face contact, which writes walkable 0 whatever the floor's edge
// bits.
TEST(Cod4PartitionSweep, APartitionSharedByTwoLeavesIsSweptOnce) {
    const SharedClipMap map = tools::fixture_cod4_split_floor();
    std::vector<std::size_t> trees;
    for (std::size_t t = 0; t < map.aabb_trees.size(); ++t) {
        if (map.aabb_trees[t].child_count == 0 && map.aabb_trees[t].first_child == 0) trees.push_back(t);
    }
    ASSERT_EQ(trees.size(), 2u);
    const Vec3 start{128, 32, 80};
    const Vec3 end{128, 32, -40};
    const Vec3 mins{-15, -15, 0};
    const Vec3 maxs{15, 15, 70};
    const ClipTraceResult r = clipmap_trace_box(map, start, end, mins, maxs, 1);
    ASSERT_LT(r.fraction, 1.0f);
    EXPECT_EQ(r.normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(r.walkable, 0);
    // The low six bits are set, so the walkable 0 above cannot come from an edge bit being clear.
    EXPECT_EQ(map.mesh->walkable_bits, (std::vector<std::uint8_t>{0x3F}));
    EXPECT_NEAR(80.0f - 120.0f * r.fraction, 0.125f, 0.01f);

    ClipScratchLease lease;
    ClipTraceScratch& scratch = lease.scratch();
    // Confirms that the lease returned the scratch of the trace just made; otherwise the loop
    // below would sweep the partition afresh.
    ASSERT_EQ(at(scratch.partition_stamps, 0), scratch.trace_stamp);
    // Rebuilds the sweep that clipmap_trace_box used, so that the trees can be walked directly
    // with the same input.
    const ClipSweep sweep = setup_clip_sweep(start, end, mins, maxs, 1, ClipArithMode::Cod4);
    const ClipTraceContext ctx{map, scratch, sweep};
    for (const std::size_t tree : trees) {
        ClipTraceResult again;
        sweep_aabb_tree(ctx, tree, again);
        EXPECT_EQ(again.fraction, 1.0f);
    }
    // The context refers to this scratch, so it picks up the new stamp without being rebuilt.
    begin_trace(scratch, map);
    ClipTraceResult fresh;
    sweep_aabb_tree(ctx, trees[1], fresh);
    EXPECT_EQ(fresh.fraction, r.fraction);
    ClipTraceResult after;
    // Reversed from the order above: whichever leaf comes first does the sweep and the other finds
    // nothing.
    sweep_aabb_tree(ctx, trees[0], after);
    EXPECT_EQ(after.fraction, 1.0f);
}

// The sloped strip's border index is moved past the border array, so any
// trace that reads its borders raises an internal error: only a capsule
// that moves sideways and has a height may read them.
TEST(Cod4PartitionSweep, OnlySidewaysCapsulesWithAHeightTestBorders) {
    SharedClipMap map = tools::fixture_cod4_mesh_room();
    // With no border in the partition the bad index would never be read, and the rows that expect
    // no throw would prove nothing.
    ASSERT_EQ(at(map.partitions, 2).border_count, 1);
    at(map.partitions, 2).first_border = static_cast<std::int32_t>(map.borders.size());
    struct Case {
        const char* name;
        Vec3 start;
        Vec3 end;
        Vec3 mins;
        Vec3 maxs;
        bool reads_borders;
    };
    // The cube's half height equals its radius, so it has no straight part and counts as having no
    // height, while the last row makes the same move with TALL_MIN and TALL_MAX.
    const Case cases[] = {
        {"a vertical capsule dropped onto the strip", {160, 32, 100}, {160, 32, -40}, TALL_MIN, TALL_MAX, false},
        {"a vertical capsule rising through it", {160, 32, -40}, {160, 32, 100}, TALL_MIN, TALL_MAX, false},
        {"a point moving sideways", {230, 32, 16}, {160, 32, 16}, {}, {}, false},
        {"a cube, which has no height, moving sideways", {230, 32, 16}, {160, 32, 16}, {-8, -8, -8}, {8, 8, 8},
         false},
        {"a capsule moving sideways", {230, 32, 16}, {160, 32, 16}, TALL_MIN, TALL_MAX, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reads_borders) {
            EXPECT_THROW((void)clipmap_trace_box(map, c.start, c.end, c.mins, c.maxs, 1), InternalError);
        } else {
            EXPECT_NO_THROW((void)clipmap_trace_box(map, c.start, c.end, c.mins, c.maxs, 1));
        }
    }
    // Shows that the drop really lands on something, so its lack of a throw is not just a trace
    // that met nothing.
    const ClipTraceResult drop = clipmap_trace_box(map, {160, 32, 100}, {160, 32, -40}, TALL_MIN, TALL_MAX, 1);
    EXPECT_LT(drop.fraction, 1.0f);
}

}  // namespace
}  // namespace brov::world
