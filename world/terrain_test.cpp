/*
 * Checks the terrain builder and its three queries (line, resting capsule, swept capsule) against
 * answers worked out by hand, pinned bit patterns and a second, slower edge list builder. Most
 * tests build a one-triangle floor or ceiling through `build_one`, place a capsule with
 * `capsule_at` or `sweep`, and run the same positions through variants 0 and 1. Exact comparison
 * is used where the arithmetic can be followed step by step, and a tolerance where a square root
 * enters. The near-tie flag is state that outlives a sweep, so the tests that read it clear it
 * first and leave it clear behind them.
 */
#include "world/terrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "base/internal_error.h"
#include "math/bits_testing.h"

namespace brov::world {
namespace {

using Tri = std::array<std::uint16_t, 3>;

using math::fbits;

// Flattens a face to raw bits so that two faces compare by representation: a change in the last
// bit shows, and 0.0 and -0.0 differ, which a float comparison would let pass. The word order here
// is the order of the pinned tables.
std::array<std::uint32_t, 12> face_bits(const TerrainFace& f) {
    return {fbits(f.normal[0]), fbits(f.normal[1]), fbits(f.normal[2]), fbits(f.dist),
            fbits(f.u_axis[0]), fbits(f.u_axis[1]), fbits(f.u_axis[2]), fbits(f.u_offset),
            fbits(f.v_axis[0]), fbits(f.v_axis[1]), fbits(f.v_axis[2]), fbits(f.v_offset)};
}

// Same idea for an edge frame. The origin is left out because it is a plain copy of a vertex, and
// the tests compare it on its own.
std::array<std::uint32_t, 10> frame_bits(const TerrainEdge& e) {
    return {fbits(e.axis1[0]), fbits(e.axis1[1]), fbits(e.axis1[2]), fbits(e.axis2[0]), fbits(e.axis2[1]),
            fbits(e.axis2[2]), fbits(e.dir[0]),   fbits(e.dir[1]),   fbits(e.dir[2]),   fbits(e.length)};
}

// A floor triangle at z = 0 facing up: u = y / 64, v = x / 64.
const std::vector<math::Vec3> FLOOR = {{0, 0, 0}, {0, 64, 0}, {64, 0, 0}};
// The same triangle at z = 100 facing down.
const std::vector<math::Vec3> CEILING = {{0, 0, 100}, {64, 0, 100}, {0, 64, 100}};
// Serves both point lists above. The facing comes from the order of the points, not from these
// indices: `CEILING` lists its last two corners the other way round, which turns its normal down.
const std::vector<Tri> ONE = {{0, 1, 2}};

// Drops the returned index, since a fresh `TerrainCollision` makes it 0. Tests that need a second
// partition call the builder directly on a shared object.
TerrainCollision build_one(const std::vector<math::Vec3>& v, const std::vector<Tri>& t) {
    TerrainCollision terrain;
    build_terrain_collision(terrain, v, t);
    return terrain;
}

// A capsule of radius 15 and half height 35 (spheres 20 from the centre).
TerrainCapsule capsule_at(const math::Vec3& start, const math::Vec3& end, float radius = 15.0f, float half_height = 35.0f) {
    TerrainCapsule c;
    c.start = start;
    c.end = end;
    // The delta and its squared length are stored in the capsule, so they must agree with `start`
    // and `end`. A capsule at rest passes the same point twice and gets a zero delta.
    for (int q = 0; q < 3; ++q) c.delta[q] = end[q] - start[q];
    // Summed x, then y, then z in single precision, the sum order the traces are held to;
    // regrouping could change the last bit of the result.
    c.delta_length_squared = c.delta[0] * c.delta[0] + c.delta[1] * c.delta[1] + c.delta[2] * c.delta[2];
    c.radius = radius;
    c.half_height = half_height;
    return c;
}

// ---------------------------------------------------------------------------
// Building.

TEST(TerrainBuild, LoneTriangleEntriesCornersAndSides) {
    TerrainCollision terrain;
    build_terrain_collision(terrain, FLOOR, ONE);  // a first partition: 3 edges, 3 corners
    // Three different points, so that an origin identifies its vertex. The triangle (2, 0, 1)
    // starts at vertex 2, which keeps corner order and vertex order apart: a builder that numbered
    // corners by vertex index would fail here.
    const std::vector<math::Vec3> v = {{1, 0, 0}, {2, 0, 0}, {3, 5, 0}};
    const std::uint32_t p = build_terrain_collision(terrain, v, std::vector<Tri>{{2, 0, 1}});
    EXPECT_EQ(p, 1u);
    const TerrainPartition& part = terrain.partitions[1];
    EXPECT_EQ(part.first_triangle, 1u);
    EXPECT_EQ(part.triangle_count, 1u);
    ASSERT_EQ(terrain.edges_a.size(), 6u);
    ASSERT_EQ(terrain.edges_a_single.size(), 6u);
    // Entries (2, 0, 1), (0, 1, 2), (1, 2, 0): each edge starts at its first end point.
    EXPECT_EQ(terrain.edges_a[3].origin, v[2]);
    EXPECT_EQ(terrain.edges_a[4].origin, v[0]);
    EXPECT_EQ(terrain.edges_a[5].origin, v[1]);
    EXPECT_EQ(terrain.edges_a_single[3].origin, v[2]);
    EXPECT_EQ(terrain.edges_a[4].length, 1.0f);
    // Corner points in the order i0, i1, i2, numbered after the first partition's.
    ASSERT_EQ(terrain.vertices_a.size(), 6u);
    EXPECT_EQ(terrain.vertices_a[3], v[2]);
    EXPECT_EQ(terrain.vertices_a[4], v[0]);
    EXPECT_EQ(terrain.vertices_a[5], v[1]);
    const TerrainTriangle& tri = terrain.triangles[1];
    EXPECT_EQ(tri.corner_a, (std::array<std::int32_t, 3>{3, 4, 5}));
    // Side 0 {i2, i1} is entry 1, side 1 {i2, i0} entry 2, side 2 {i0, i1} entry 0.
    EXPECT_EQ(tri.edge_a, (std::array<std::int32_t, 3>{3 + 1, 3 + 2, 3 + 0}));
    // The earlier partition's indices must survive the second build: side 0 {2, 1} is entry 1,
    // side 1 {2, 0} entry 2 and side 2 {0, 1} entry 0, with no offset added.
    EXPECT_EQ(terrain.triangles[0].edge_a, (std::array<std::int32_t, 3>{1, 2, 0}));
}

// A repeated side is removed only when the stored far corner lies strictly in front of the new
// triangle. In a flat pair that distance is 0, so the entry survives and six sides give five
// entries.
TEST(TerrainBuild, CoplanarNeighboursKeepTheSharedEntry) {
    const std::vector<math::Vec3> v = {{0, 0, 0}, {0, 64, 0}, {64, 0, 0}, {64, 64, 0}};
    const TerrainCollision terrain = build_one(v, {{0, 1, 2}, {1, 3, 2}});
    ASSERT_EQ(terrain.edges_a.size(), 5u);
    // Entries (0,1) (1,2) (2,0) (1,3) (3,2): the shared {1, 2} is entry 1 for both.
    EXPECT_EQ(terrain.triangles[0].edge_a[0], 1);
    EXPECT_EQ(terrain.triangles[1].edge_a[1], 1);
    // The corners are (1, 3, 2), so side 0 is {2, 3}, stored as (3,2) in entry 4, side 1 is the
    // shared {2, 1} and side 2 is {1, 3} in entry 3. Lookup ignores the direction in which an
    // entry was stored.
    EXPECT_EQ(terrain.triangles[1].edge_a, (std::array<std::int32_t, 3>{4, 1, 3}));
    EXPECT_EQ(terrain.vertices_a.size(), 4u);
    EXPECT_EQ(terrain.triangles[1].corner_a, (std::array<std::int32_t, 3>{1, 3, 2}));
}

// A sliver on edge {0, 1} (x from 0 to 10) whose normal points along +y: a
// far corner with y > 0 lies in front of it and closes the edge.
const std::vector<math::Vec3> SLIVER_SET = {
    {0, 0, 0}, {10, 0, 0}, {5, 10, 0}, {5, 0, 1e-5f}, {5, -10, 0},
};

// For the sliver the normal is (0, 1e-4, 0), so its squared length is 1e-8. The far corner 2 is
// 125 squared units from both ends, and 6.4e-9 * 125 = 8e-7 is larger, so the triangle counts as
// thin enough to remove the entry.
TEST(TerrainBuild, SliverRemovesTheEntryAndAThirdTriangleAppendsAnew) {
    // (0,1,2) makes {0,1} with far corner 2; the sliver (0,1,3) removes it,
    // the last entry moving into its place; (0,1,4) then appends a fresh one.
    const TerrainCollision terrain = build_one(SLIVER_SET, {{0, 1, 2}, {0, 1, 3}, {0, 1, 4}});
    // Three entries, minus the removed one, plus (1,3) and (3,0), plus the three sides of the last
    // triangle: 3 - 1 + 2 + 3 = 7.
    ASSERT_EQ(terrain.edges_a.size(), 7u);
    const std::array<int, 7> origins = {2, 1, 1, 3, 0, 1, 4};  // (2,0) (1,2) (1,3) (3,0) (0,1) (1,4) (4,0)
    for (std::size_t i = 0; i < origins.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(terrain.edges_a[i].origin, SLIVER_SET[static_cast<std::size_t>(origins[i])]);
    }
    // Side 2 {0, 1} of every triangle is the new entry 4.
    for (int t = 0; t < 3; ++t) EXPECT_EQ(terrain.triangles[static_cast<std::size_t>(t)].edge_a[2], 4);
    // Corner points in entry order: 2, 0, 1, 3, 4.
    ASSERT_EQ(terrain.vertices_a.size(), 5u);
    // Corner points follow the finished edge list, not the triangles. Entry 0 is now (2,0) because
    // the last entry moved into the gap, so vertex 2 is numbered first.
    EXPECT_EQ(terrain.vertices_a[0], SLIVER_SET[2]);
    EXPECT_EQ(terrain.vertices_a[1], SLIVER_SET[0]);
    EXPECT_EQ(terrain.vertices_a[4], SLIVER_SET[4]);
}

TEST(TerrainBuild, ThirdTriangleIsTestedAgainstTheFirstFarCorner) {
    // (1,0,4) meets {0,1} without closing it; the sliver (0,1,3) is then tested
    // against far corner 2 (in front: removed), not 4 (behind: kept).
    const TerrainCollision removed = build_one(SLIVER_SET, {{0, 1, 2}, {1, 0, 4}, {0, 1, 3}});
    // The first triangle adds 3 entries, the second 2, the sliver takes 1 away and adds 2, which
    // leaves 6.
    EXPECT_EQ(removed.edges_a.size(), 6u);
    for (std::size_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        // Sides are looked up in the finished list, so the removal also reaches the two triangles
        // that came before the sliver.
        EXPECT_EQ(removed.triangles[t].edge_a[2], -1);
    }
    // With the far corner behind the sliver the entry stays.
    const TerrainCollision kept = build_one(SLIVER_SET, {{0, 1, 4}, {1, 0, 2}, {0, 1, 3}});
    // Here the stored far corner is 4, at y = -10, behind the sliver's +y normal. Nothing is
    // removed and the count is 3 + 2 + 2 = 7.
    EXPECT_EQ(kept.edges_a.size(), 7u);
    EXPECT_EQ(kept.triangles[2].edge_a[2], 0);
}

// A repeated corner gives a zero cross product. The normal must stay exactly zero instead of
// turning into NaN through a division by its length, and the flag belongs to the one triangle: its
// neighbour in the same partition stays usable.
TEST(TerrainBuild, TwoEqualCornersAreDegenerate) {
    const TerrainCollision terrain = build_one(FLOOR, {{0, 0, 1}, {0, 1, 2}});
    const TerrainTriangle& tri = terrain.triangles[0];
    EXPECT_EQ(tri.degenerate, true);
    EXPECT_EQ(tri.face0.normal, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(tri.face0.dist, 0.0f);
    EXPECT_EQ(terrain.triangles[1].degenerate, false);
}

// The flag later decides which end sphere of the capsule is tested, so one upward triangle is
// enough to clear it. A vertical wall has normal z 0, inside the ±0.001 band, and votes neither
// way: beside a down triangle it changes nothing, alone it leaves the flag false.
TEST(TerrainBuild, FacesDownNeedsADownTriangleAndNoUpOne) {
    const std::vector<math::Vec3> v = {
        {0, 0, 0}, {0, 64, 0}, {64, 0, 0},   // up as (0,1,2), down as (0,2,1)
        {0, 0, 0}, {64, 0, 0}, {0, 0, 64},   // vertical wall in the x-z plane
    };
    struct Case {
        const char* name;
        std::vector<Tri> tris;
        bool down;
    };
    const Case cases[] = {
        {"all down", {{0, 2, 1}, {0, 2, 1}}, true},
        {"one up among down", {{0, 2, 1}, {0, 1, 2}}, false},
        {"down and vertical", {{0, 2, 1}, {3, 4, 5}}, true},
        {"vertical only", {{3, 4, 5}}, 0},
        {"up and vertical", {{0, 1, 2}, {3, 4, 5}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build_one(v, c.tris).partitions[0].faces_down, c.down);
    }
}

// The fourth vertex belongs to no triangle but still widens the partition box to x = -5 and y =
// 200, while the triangle box ignores it. Its NaN z must leave the z bounds at 0, so a NaN may not
// replace a bound already found.
TEST(TerrainBuild, BoundsCoverUnusedVerticesAndStayEmptyWithoutAny) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<math::Vec3> v = {{0, 0, 0}, {0, 64, 0}, {64, 0, 0}, {-5, 200, nan}};
    const TerrainCollision terrain = build_one(v, ONE);
    EXPECT_EQ(terrain.partitions[0].mins, (math::Vec3{-5, 0, 0}));
    EXPECT_EQ(terrain.partitions[0].maxs, (math::Vec3{64, 200, 0}));
    EXPECT_EQ(terrain.triangles[0].mins, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(terrain.triangles[0].maxs, (math::Vec3{64, 64, 0}));
    const TerrainCollision empty = build_one({}, {});
    // With no vertices the bounds keep their inverted start values, the largest float as minimum
    // and its negative as maximum. Such a box contains no point.
    EXPECT_EQ(empty.partitions[0].mins, (math::Vec3{3.4028235e38f, 3.4028235e38f, 3.4028235e38f}));
    EXPECT_EQ(empty.partitions[0].maxs, (math::Vec3{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}));
    EXPECT_EQ(empty.partitions[0].triangle_count, 0u);
}

// Edge and corner indices are global: the first partition used 0 to 2 of both lists, so the
// ceiling's sides 1, 2, 0 become 4, 5, 3 and its corners start at 3.
TEST(TerrainBuild, SecondPartitionContinuesTheNumbering) {
    TerrainCollision terrain;
    build_terrain_collision(terrain, FLOOR, ONE);
    EXPECT_EQ(build_terrain_collision(terrain, CEILING, ONE), 1u);
    EXPECT_EQ(terrain.partitions[1].first_triangle, terrain.partitions[0].triangle_count);
    EXPECT_EQ(terrain.triangles[1].edge_a, (std::array<std::int32_t, 3>{4, 5, 3}));
    EXPECT_EQ(terrain.triangles[1].corner_a, (std::array<std::int32_t, 3>{3, 4, 5}));
    EXPECT_EQ(terrain.partitions[1].faces_down, true);
}

// Expected bits come from an independent script that rounds every step with
// IEEE single and double arithmetic.
TEST(TerrainBuild, SlopedTriangleFacesAndFramesArePinned) {
    // Uneven coordinates make nearly every step round, so the two variants end in different bits.
    // The two tables below differ in several words; taking one variant's rounding for the other
    // fails this test.
    const std::vector<math::Vec3> v = {{0.1f, 0.2f, 0.3f}, {10.7f, 1.3f, 2.9f}, {0.9f, 9.1f, 5.3f}};
    const TerrainCollision terrain = build_one(v, ONE);
    const TerrainTriangle& tri = terrain.triangles[0];
    const std::array<std::uint32_t, 12> face0 = {0x3e276f35, 0x3ef1a8eb, 0xbf5dc64e, 0xbe18b8e1,
                                                 0x3dbf2a61, 0xbc656941, 0x3c23a8fa, 0x3c1c25f2,
                                                 0xbca58b7f, 0x3db6649e, 0x3d371fd3, 0x3cef3c0a};
    const std::array<std::uint32_t, 12> face1 = {0x3e276f37, 0x3ef1a8eb, 0xbf5dc64f, 0xbe18b8e2,
                                                 0x3dbf2a61, 0xbc656942, 0x3c23a8fb, 0x3c1c25f2,
                                                 0xbca58b7e, 0x3db6649e, 0x3d371fd3, 0x3cef3c0a};
    EXPECT_EQ(face_bits(tri.face0), face0);
    EXPECT_EQ(face_bits(tri.face1), face1);
    EXPECT_EQ(tri.degenerate, false);
    // The first entry runs from corner 0 to corner 1.
    const std::array<std::uint32_t, 10> edge0 = {0xbdc774fa, 0x3f7eb5aa, 0xbcc3b191, 0xbe73f05a, 0x2edc19b0,
                                                 0x3f78a147, 0x3f776073, 0x3dcd5e8f, 0x3e72b594, 0x412f8315};
    const std::array<std::uint32_t, 10> edge1 = {0xbdc774f7, 0x3f7eb5a9, 0xbcc3b18e, 0xbe73f059, 0xabfc0800,
                                                 0x3f78a146, 0x3f776073, 0x3dcd5e8f, 0x3e72b594, 0x412f8315};
    // Both lists describe the same edge under the same index, one in each variant's rounding, so
    // an index taken from a triangle is valid in either list.
    EXPECT_EQ(frame_bits(terrain.edges_a[0]), edge0);
    EXPECT_EQ(frame_bits(terrain.edges_a_single[0]), edge1);
    EXPECT_EQ(terrain.edges_a[0].origin, v[0]);
}

// Every result here is a small integer or 1/64, which floats hold exactly, so both variants must
// agree to the value and a failure points to the formula and not to rounding.
TEST(TerrainBuild, AxisAlignedFloorIsExact) {
    const TerrainCollision terrain = build_one(FLOOR, ONE);
    for (const TerrainFace* f : {&terrain.triangles[0].face0, &terrain.triangles[0].face1}) {
        EXPECT_EQ(f->normal, (math::Vec3{0, 0, 1}));
        EXPECT_EQ(f->dist, 0.0f);
        // u is the weight of corner 1 at (0, 64, 0): 64 * 1/64 = 1 there and 0 at the other two
        // corners. v does the same for corner 2 along x.
        EXPECT_EQ(f->u_axis, (math::Vec3{0, 1.0f / 64, 0}));
        EXPECT_EQ(f->v_axis, (math::Vec3{1.0f / 64, 0, 0}));
        EXPECT_EQ(f->u_offset, 0.0f);
        EXPECT_EQ(f->v_offset, 0.0f);
    }
    // Entry 0 runs from (0,0,0) along +y: axis1 is x, axis2 is dir × x.
    for (const TerrainEdge* e : {&terrain.edges_a[0], &terrain.edges_a_single[0]}) {
        EXPECT_EQ(e->dir, (math::Vec3{0, 1, 0}));
        EXPECT_EQ(e->axis1, (math::Vec3{1, 0, 0}));
        EXPECT_EQ(e->axis2, (math::Vec3{0, 0, -1}));
        EXPECT_EQ(e->length, 64.0f);
    }
}

// The sides are walked as (0,0), (0,1), (1,0). The last one finds {0, 1}, and since the triangle
// has no area the far corner is not in front of it, so the entry stays and two remain. The
// direction must stay zero, not NaN, when the length is 0.
TEST(TerrainBuild, ZeroLengthEdgeKeepsAFrame) {
    const TerrainCollision terrain = build_one(FLOOR, {{0, 0, 1}});
    // {0, 0} and {0, 1}; the third side meets {0, 1} again without closing it.
    ASSERT_EQ(terrain.edges_a.size(), 2u);
    EXPECT_EQ(terrain.edges_a[0].length, 0.0f);
    EXPECT_EQ(terrain.edges_a[0].dir, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(terrain.edges_a_single[0].length, 0.0f);
}

// Index 3 with three vertices is the first value out of range, so this catches a bounds check that
// is off by one.
TEST(TerrainBuild, IndexBeyondTheVerticesIsAnInternalError) {
    TerrainCollision terrain;
    EXPECT_THROW(build_terrain_collision(terrain, FLOOR, std::vector<Tri>{{0, 1, 3}}), InternalError);
}

TEST(TerrainBuild, TriangleInLeafs) {
    TerrainCollision terrain;
    build_terrain_collision(terrain, FLOOR, ONE);
    // The second partition holds the same triangle twice, so the expected bytes show one answer
    // per triangle and not one per partition.
    build_terrain_collision(terrain, CEILING, std::vector<Tri>{{0, 1, 2}, {0, 1, 2}});
    std::vector<std::uint32_t> seen;
    const TerrainLeafTest only_partition_1 = [&](const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t p) {
        // The box passed in is the triangle's own, with the top raised by 1.0 and the bottom
        // unchanged: the floor reaches 1, the ceiling 101.
        EXPECT_EQ(mins, (math::Vec3{0, 0, p == 0 ? 0.0f : 100.0f}));
        EXPECT_EQ(maxs, (math::Vec3{64, 64, p == 0 ? 1.0f : 101.0f}));
        seen.push_back(p);
        return p == 1;
    };
    EXPECT_EQ(terrain_triangle_in_leafs(terrain, std::vector<std::uint32_t>{0, 0}, true, only_partition_1),
              (std::vector<std::uint8_t>{0, 1, 1}));
    // The order of the calls and their number are checked too: one call for each triangle, with
    // the partition index and not the triangle index.
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, 1, 1}));
    const TerrainLeafTest always = [](const math::Vec3&, const math::Vec3&, std::uint32_t) { return true; };
    // Partition 1 now belongs to model 3, so its two triangles get 0 even though the leaf test
    // accepts everything. Only world triangles can be marked.
    EXPECT_EQ(terrain_triangle_in_leafs(terrain, std::vector<std::uint32_t>{0, 3}, true, always),
              (std::vector<std::uint8_t>{1, 0, 0}));
    EXPECT_EQ(terrain_triangle_in_leafs(terrain, std::vector<std::uint32_t>{0, 0}, false, always),
              (std::vector<std::uint8_t>{0, 0, 0}));
    // One model entry for two partitions: the list must cover every partition, and a short one is
    // reported instead of being read past its end.
    EXPECT_THROW(terrain_triangle_in_leafs(terrain, std::vector<std::uint32_t>{0}, true, always), InternalError);
}

// The edge set as first written: a linear search from the start of the list.
struct RefEntry {
    // `a` to `b` keeps the direction of the triangle that created the entry, which fixes the
    // edge's origin. `far` is that triangle's third corner and is not updated when later triangles
    // meet the same side, so the outcome depends on triangle order.
    std::uint16_t a, b, far;
};

// Walks the sides (0,1), (1,2), (2,0) of each triangle. An unknown side is appended; a known one
// is either left alone or removed, depending on the current triangle's shape and the stored far
// corner. The result gives the exact order the real builder must reach by its faster lookup.
std::vector<RefEntry> reference_edge_set(const std::vector<math::Vec3>& v, const std::vector<Tri>& tris) {
    std::vector<RefEntry> list;
    for (const Tri& t : tris) {
        for (int j = 0; j < 3; ++j) {
            const std::uint16_t s0 = t[static_cast<std::size_t>(j)];
            const std::uint16_t s1 = t[static_cast<std::size_t>((j + 1) % 3)];
            const std::uint16_t o = t[static_cast<std::size_t>((j + 2) % 3)];
            std::size_t found = list.size();
            for (std::size_t i = 0; i < list.size(); ++i) {
                // Sides match in both directions, since two neighbours with the same facing run
                // along their common side in opposite ways. A side is appended only when no match
                // exists, so the list holds at most one entry for it and the first match is the
                // right one.
                if ((list[i].a == s0 && list[i].b == s1) || (list[i].a == s1 && list[i].b == s0)) {
                    found = i;
                    break;
                }
            }
            if (found == list.size()) {
                list.push_back({s0, s1, o});
                continue;
            }
            const math::Vec3 &p0 = v[s0], &p1 = v[s1], &po = v[o], &pf = v[list[found].far];
            float a[3], b[3], n[3], g[3];
            for (int q = 0; q < 3; ++q) {
                // These differences are rounded to single here, before the products. Working in
                // double throughout would move borderline triangles to the other side of the
                // thresholds below.
                a[q] = p1[q] - po[q];
                b[q] = p0[q] - po[q];
                g[q] = pf[q] - po[q];
            }
            // Products and their difference are taken in double and rounded once on storing. The
            // normal is not normalised, so its length is twice the triangle's area.
            n[0] = static_cast<float>(double(a[1]) * b[2] - double(a[2]) * b[1]);
            n[1] = static_cast<float>(double(a[2]) * b[0] - double(a[0]) * b[2]);
            n[2] = static_cast<float>(double(a[0]) * b[1] - double(a[1]) * b[0]);
            const double d = (double(g[0]) * n[0] + double(g[1]) * n[1]) + double(g[2]) * n[2];
            double m0 = 0, m1 = 0;
            for (int q = 0; q < 3; ++q) {
                m0 += (double(pf[q]) - p0[q]) * (double(pf[q]) - p0[q]);
                m1 += (double(pf[q]) - p1[q]) * (double(pf[q]) - p1[q]);
            }
            // The larger squared distance from the stored far corner to the two ends. The first
            // one is rounded to single for the comparison alone; the value kept is the unrounded
            // double.
            const double m = static_cast<float>(m0) < m1 ? m1 : m0;
            const double n2 = (double(n[0]) * n[0] + double(n[1]) * n[1]) + double(n[2]) * n[2];
            // Both conditions must hold: the far corner strictly in front of the current triangle,
            // and a squared normal below 6.4e-9 times the distance above. A triangle of normal
            // size fails the second one by a wide margin, so in practice slivers remove entries.
            if (d > 0 && double(6.4e-9f) * m > n2) {
                // The last entry fills the gap, so the order changes and every index taken before
                // this point may be stale. That is why sides and corners are resolved after the
                // list is finished. The current side is not appended in exchange.
                list[found] = list.back();
                list.pop_back();
            }
        }
    }
    return list;
}

TEST(TerrainBuild, IndexedEdgeSetAgreesWithTheLinearSearch) {
    // A constant seed makes the engine produce the same sequence on each run, so a failing round
    // can be found again by its trace number.
    std::mt19937 rng(20);
    std::uniform_real_distribution<float> coord(-100.0f, 100.0f);
    int removals_seen = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::vector<math::Vec3> v;
        // Few vertices (4 to 11) against up to 31 triangles, so the same sides come up again and
        // again; with many vertices most would occur once and neither sharing nor removal would be
        // exercised.
        const int base = 4 + static_cast<int>(rng() % 8);
        for (int i = 0; i < base; ++i) v.push_back({coord(rng), coord(rng), coord(rng)});
        std::vector<Tri> tris;
        const int count = 2 + static_cast<int>(rng() % 30);
        for (int i = 0; i < count; ++i) {
            const auto a = static_cast<std::uint16_t>(rng() % static_cast<unsigned>(base));
            auto b = static_cast<std::uint16_t>(rng() % static_cast<unsigned>(base));
            // Keeps the first two corners apart, so a sliver below has a real edge to lie on. The
            // third corner of the other triangles may still repeat one of them, which brings
            // degenerate triangles into the mix.
            if (b == a) b = static_cast<std::uint16_t>((a + 1) % base);
            if (rng() % 3 == 0) {
                // A sliver over {a, b}: a new vertex just off the edge's midpoint.
                math::Vec3 mid{};
                for (int q = 0; q < 3; ++q) mid[q] = (v[a][q] + v[b][q]) * 0.5f;
                // The offset of 1e-4 is tiny beside edges up to hundreds of units long, so the
                // triangle is nearly flat against its edge. The random axis and sign put the
                // stored far corner in front of it in some cases and behind it in others.
                mid[static_cast<std::size_t>(rng() % 3)] += (rng() % 2 ? 1e-4f : -1e-4f);
                v.push_back(mid);
                tris.push_back({a, b, static_cast<std::uint16_t>(v.size() - 1)});
            } else {
                tris.push_back({a, b, static_cast<std::uint16_t>(rng() % static_cast<unsigned>(base))});
            }
        }
        const std::vector<RefEntry> ref = reference_edge_set(v, tris);
        const TerrainCollision terrain = build_one(v, tris);
        ASSERT_EQ(terrain.edges_a.size(), ref.size());
        // Replays the corner numbering: a vertex gets the next number when an entry first mentions
        // it, start before end. A vertex whose sides were all removed keeps -1, which is also what
        // its triangles must then hold.
        std::vector<std::int32_t> corner(v.size(), -1);
        std::vector<math::Vec3> corners;
        for (std::size_t i = 0; i < ref.size(); ++i) {
            EXPECT_EQ(terrain.edges_a[i].origin, v[ref[i].a]);
            EXPECT_EQ(terrain.edges_a_single[i].origin, v[ref[i].a]);
            for (const std::uint16_t p : {ref[i].a, ref[i].b}) {
                if (corner[p] < 0) {
                    corner[p] = static_cast<std::int32_t>(corners.size());
                    corners.push_back(v[p]);
                }
            }
        }
        EXPECT_EQ(terrain.vertices_a, corners);
        // Looks a side up in the finished reference list, in either direction, and gives -1 when
        // it was removed and not added again.
        auto side = [&](std::uint16_t p, std::uint16_t q) {
            for (std::size_t i = 0; i < ref.size(); ++i) {
                if ((ref[i].a == p && ref[i].b == q) || (ref[i].a == q && ref[i].b == p)) {
                    return static_cast<std::int32_t>(i);
                }
            }
            return -1;
        };
        for (std::size_t t = 0; t < tris.size(); ++t) {
            const Tri& tr = tris[t];
            EXPECT_EQ(terrain.triangles[t].corner_a,
                      (std::array<std::int32_t, 3>{corner[tr[0]], corner[tr[1]], corner[tr[2]]}));
            EXPECT_EQ(terrain.triangles[t].edge_a,
                      (std::array<std::int32_t, 3>{side(tr[2], tr[1]), side(tr[2], tr[0]), side(tr[0], tr[1])}));
        }
        // Counts the different sides of the input without regard to removal, to tell whether this
        // round removed anything.
        std::size_t distinct = 0;
        {
            std::vector<std::uint32_t> keys;
            for (const Tri& tr : tris) {
                for (int j = 0; j < 3; ++j) {
                    const std::uint16_t p = tr[static_cast<std::size_t>(j)];
                    const std::uint16_t q = tr[static_cast<std::size_t>((j + 1) % 3)];
                    // The smaller index goes into the high half, so both directions give one key:
                    // (3, 7) and (7, 3) both become 3 * 65536 + 7 = 196615.
                    keys.push_back(p < q ? (std::uint32_t(p) << 16 | q) : (std::uint32_t(q) << 16 | p));
                }
            }
            std::sort(keys.begin(), keys.end());
            distinct = static_cast<std::size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
        }
        // Undercounts on purpose of safety for the check below: a side that was removed and later
        // appended again leaves the sizes equal and is not seen.
        if (ref.size() < distinct) ++removals_seen;
    }
    EXPECT_GT(removals_seen, 10);  // the slivers did exercise the removal
}

// 106 * 106 = 11236 vertices fit 16-bit indices, and 21845 triangles have 65535 indices, the
// largest count 16 bits can hold. Each of those sides must be looked up in a list that grows past
// 21845 entries, which a linear search would make slow.
TEST(TerrainBuild, FullSizeRecordBuilds) {
    constexpr int side = 106;
    std::vector<math::Vec3> v;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            v.push_back({x * 64.0f, y * 64.0f, static_cast<float>((x * 7 + y * 13) % 23)});
        }
    }
    std::vector<Tri> tris;
    for (int y = 0; y + 1 < side && tris.size() < 21845; ++y) {
        for (int x = 0; x + 1 < side && tris.size() < 21845; ++x) {
            const auto i = static_cast<std::uint16_t>(y * side + x);
            tris.push_back({i, static_cast<std::uint16_t>(i + side), static_cast<std::uint16_t>(i + 1)});
            // The limit is odd, so it is reached after the first triangle of a cell. Without this
            // second check the last cell would add one too many.
            if (tris.size() < 21845) {
                tris.push_back({static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + side),
                                static_cast<std::uint16_t>(i + side + 1)});
            }
        }
    }
    ASSERT_EQ(tris.size() * 3, 65535u);
    const TerrainCollision terrain = build_one(v, tris);
    EXPECT_EQ(terrain.partitions[0].triangle_count, 21845u);
    EXPECT_EQ(terrain.partitions[0].faces_down, false);
    // A grid triangle shares most sides with neighbours, giving about three sides for two
    // triangles. More entries than triangles therefore shows that ordinary slopes do not lose
    // their sides.
    EXPECT_GT(terrain.edges_a.size(), tris.size());
}

// ---------------------------------------------------------------------------
// Line and position tests.

TEST(TerrainRay, HitsFromTheFrontWithTheBackedOffFraction) {
    const TerrainCollision terrain = build_one(FLOOR, ONE);
    for (std::uint8_t variant : {0, 1}) {
        SCOPED_TRACE(int(variant));
        // ds 40, de -40: (40 - 0.125) / 80.
        const TerrainRayResult r = trace_terrain_ray(terrain, 0, {10, 10, 40}, {10, 10, -40}, 1.0f, variant);
        EXPECT_EQ(r.hit, true);
        EXPECT_EQ(r.fraction, static_cast<float>(39.875 / 80));
        EXPECT_EQ(r.normal, (math::Vec3{0, 0, 1}));
        EXPECT_EQ(r.triangle, 0u);
        // From behind, or beyond best, nothing.
        EXPECT_EQ(trace_terrain_ray(terrain, 0, {10, 10, -40}, {10, 10, 40}, 1.0f, variant).hit, false);
        // The contact at about 0.498 lies beyond the best of 0.25, so it is refused and the best
        // comes back unchanged.
        const TerrainRayResult beyond = trace_terrain_ray(terrain, 0, {10, 10, 40}, {10, 10, -40}, 0.25f, variant);
        EXPECT_EQ(beyond.hit, false);
        EXPECT_EQ(beyond.fraction, 0.25f);
    }
}

// The crossing itself decides the hit, and the back-off is subtracted afterwards. All distances
// here are powers of two, so the expected -0.5 is exact in both variants.
TEST(TerrainRay, StartInsideTheEpsilonGivesANegativeFraction) {
    const TerrainCollision terrain = build_one(FLOOR, ONE);
    for (std::uint8_t variant : {0, 1}) {
        SCOPED_TRACE(int(variant));
        const TerrainRayResult r =
            trace_terrain_ray(terrain, 0, {10, 10, 0.0625f}, {10, 10, -0.0625f}, 1.0f, variant);
        EXPECT_EQ(r.hit, true);
        EXPECT_EQ(r.fraction, -0.5f);  // (0.0625 - 0.125) / 0.125, not clamped
    }
}

// A distance of exactly 0 at either end is no crossing: the start must be strictly in front and
// the end strictly behind. The path from 40 to -40 hits, while its two halves, cut at the plane,
// both miss.
TEST(TerrainRay, EndingOrStartingOnThePlaneMisses) {
    const TerrainCollision terrain = build_one(FLOOR, ONE);
    for (std::uint8_t variant : {0, 1}) {
        SCOPED_TRACE(int(variant));
        EXPECT_EQ(trace_terrain_ray(terrain, 0, {10, 10, 40}, {10, 10, 0}, 1.0f, variant).hit, false);
        EXPECT_EQ(trace_terrain_ray(terrain, 0, {10, 10, 0}, {10, 10, -40}, 1.0f, variant).hit, false);
    }
}

// A point counts as inside while u and v are at least about -0.001 and their sum at most about
// 1.001. Neighbouring triangles thus overlap by a thin strip, and a line through their common side
// is not lost to rounding.
TEST(TerrainRay, BarycentricTolerance) {
    const TerrainCollision terrain = build_one(FLOOR, ONE);
    struct Case {
        float x, y;  // u = y / 64, v = x / 64
        bool hit;
    };
    const Case cases[] = {
        {10, -0.0009f * 64, true},  {10, -0.0011f * 64, false},  // u
        {-0.0009f * 64, 10, true},  {-0.0011f * 64, 10, false},  // v
        {32, 32.032f, true},        {32, 32.096f, false},        // u + v of 1.0005 and 1.0015
    };
    for (std::uint8_t variant : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << int(variant) << " " << c.x << " " << c.y);
            EXPECT_EQ(trace_terrain_ray(terrain, 0, {c.x, c.y, 40}, {c.x, c.y, -40}, 1.0f, variant).hit,
                      c.hit);
        }
    }
}

TEST(TerrainRay, NearestOfTwoAndDegenerateSkipped) {
    const std::vector<math::Vec3> v = {{0, 0, 0}, {0, 64, 0}, {64, 0, 0}, {0, 0, 8}, {0, 64, 8}, {64, 0, 8}};
    // The nearer triangle, at z = 8, comes second in the list, so taking the first hit would give
    // the wrong index. Its fraction is (40 - 8 - 0.125) / 80.
    const TerrainCollision terrain = build_one(v, {{0, 1, 2}, {3, 4, 5}, {3, 3, 4}});
    EXPECT_EQ(terrain.triangles[2].degenerate, true);
    for (std::uint8_t variant : {0, 1}) {
        SCOPED_TRACE(int(variant));
        const TerrainRayResult r = trace_terrain_ray(terrain, 0, {10, 10, 40}, {10, 10, -40}, 1.0f, variant);
        EXPECT_EQ(r.triangle, 1u);
        EXPECT_EQ(r.fraction, static_cast<float>(31.875 / 80));
    }
    const TerrainCollision only_degenerate = build_one(FLOOR, {{0, 0, 1}, {2, 1, 1}});
    for (std::uint8_t variant : {0, 1}) {
        EXPECT_EQ(trace_terrain_ray(only_degenerate, 0, {0, 0, 40}, {0, 0, -40}, 1.0f, variant).hit, false);
        // The bottom sphere is centred exactly on vertex 0, as close as it can be, and still
        // nothing is reported: a flagged triangle takes its edges and corners out of the test
        // along with its face.
        EXPECT_FALSE(terrain_capsule_in_solid(only_degenerate, 0, capsule_at({0, 0, 20}, {0, 0, 20}), variant));
        EXPECT_EQ(trace_terrain_capsule(only_degenerate, 0, capsule_at({0, 0, 60}, {0, 0, -60}), 1.0f, variant)
                      .outcome,
                  TERRAIN_SWEEP_NOTHING);
    }
}

// A normal without a z part makes sure that neither the barycentric axes nor the line test relies
// on a triangle having some slope to the horizontal.
TEST(TerrainRay, VerticalWall) {
    // The wall x = 0 facing +x.
    const std::vector<math::Vec3> v = {{0, 0, 0}, {0, 0, 64}, {0, 64, 0}};
    const TerrainCollision terrain = build_one(v, ONE);
    EXPECT_EQ(terrain.triangles[0].face0.normal, (math::Vec3{1, 0, 0}));
    for (std::uint8_t variant : {0, 1}) {
        const TerrainRayResult r = trace_terrain_ray(terrain, 0, {40, 10, 10}, {-40, 10, 10}, 1.0f, variant);
        EXPECT_EQ(r.hit, true);
        EXPECT_EQ(r.normal, (math::Vec3{1, 0, 0}));
    }
}

TEST(TerrainInSolid, ChoosesTheSphereByFacing) {
    const TerrainCollision floor = build_one(FLOOR, ONE);
    const TerrainCollision ceiling = build_one(CEILING, ONE);
    ASSERT_EQ(ceiling.partitions[0].faces_down, true);
    for (std::uint8_t variant : {0, 1}) {
        SCOPED_TRACE(int(variant));
        // Bottom sphere 14 above the floor: in solid; 15 above: the plain radius, not.
        EXPECT_TRUE(terrain_capsule_in_solid(floor, 0, capsule_at({10, 10, 34}, {10, 10, 34}), variant));
        // Exactly 15 above the plane is touching, not overlapping: the comparison is strict.
        EXPECT_FALSE(terrain_capsule_in_solid(floor, 0, capsule_at({10, 10, 35}, {10, 10, 35}), variant));
        // 15.05 lies between the radius 15 and the 15.125 a sweep uses, so testing at rest with
        // the enlarged radius would fail here.
        EXPECT_FALSE(terrain_capsule_in_solid(floor, 0, capsule_at({10, 10, 35.05f}, {10, 10, 35.05f}), variant));
        // Top sphere 14 below the ceiling at 100; the bottom one would be 54 away.
        EXPECT_TRUE(terrain_capsule_in_solid(ceiling, 0, capsule_at({10, 10, 66}, {10, 10, 66}), variant));
        // The top sphere sits at 85, exactly its radius below the ceiling, and again touching is
        // not solid.
        EXPECT_FALSE(terrain_capsule_in_solid(ceiling, 0, capsule_at({10, 10, 65}, {10, 10, 65}), variant));
    }
}

TEST(TerrainInSolid, SphereBelowTheFloorWithTheAxisThroughOrBeside) {
    const TerrainCollision floor = build_one(FLOOR, ONE);
    for (std::uint8_t variant : {0, 1}) {
        SCOPED_TRACE(int(variant));
        // Bottom sphere at z = -20, top sphere at z = 20.
        EXPECT_TRUE(terrain_capsule_in_solid(floor, 0, capsule_at({10, 10, 0}, {10, 10, 0}), variant));
        // The bottom sphere is 20 below the plane and cannot reach it with radius 15, so the line
        // between the two sphere centres decides. At (10, 10) it passes through the triangle, at
        // (100, 100) beside it.
        EXPECT_FALSE(terrain_capsule_in_solid(floor, 0, capsule_at({100, 100, 0}, {100, 100, 0}), variant));
        // Wholly below, top sphere too: K <= -rho.
        EXPECT_FALSE(terrain_capsule_in_solid(floor, 0, capsule_at({10, 10, -40}, {10, 10, -40}), variant));
    }
}

// The sphere centre lies in the floor's plane, so its distance to the triangle is purely
// horizontal. Corner 2 is at x = 64, so x = 79 is exactly 15 away. For edge 0, the line x + y =
// 64, the point (42, 42) is 20 / √2 = 14.14 away and (43, 43) is 15.56 away.
TEST(TerrainInSolid, TouchingACornerOrAnEdgeIsNotSolid) {
    const TerrainCollision floor = build_one(FLOOR, ONE);
    struct Case {
        const char* name;
        math::Vec3 centre;  // of the bottom sphere, in the plane
        bool solid;
    };
    const Case cases[] = {
        {"corner 2 at the radius", {79, 0, 0}, false},
        {"corner 2 inside", {78.9f, 0, 0}, true},
        {"edge 2 at the radius", {-15, 32, 0}, false},
        {"edge 2 inside", {-14.5f, 32, 0}, true},
        {"edge 1 at the radius", {32, -15, 0}, false},
        {"edge 1 inside", {32, -14.5f, 0}, true},
        {"edge 0 inside", {42, 42, 0}, true},
        {"edge 0 outside", {43, 43, 0}, false},
    };
    for (std::uint8_t variant : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << int(variant) << " " << c.name);
            // Raises the capsule centre by 20 so that the bottom sphere ends up at the listed
            // point.
            const math::Vec3 start = {c.centre[0], c.centre[1], c.centre[2] + 20};
            EXPECT_EQ(terrain_capsule_in_solid(floor, 0, capsule_at(start, start), variant), c.solid);
        }
    }
}

// These two positions are solid in the test above. With the edge set to -1 and the corner to 99 of
// 3 they are not, so no other feature stands in for the one skipped. A sweep is stricter and
// reports an index beyond its list as an error.
TEST(TerrainInSolid, BadFeatureIndicesAreSkipped) {
    TerrainCollision floor = build_one(FLOOR, ONE);
    floor.triangles[0].edge_a[2] = -1;
    floor.triangles[0].corner_a[2] = 99;
    for (std::uint8_t variant : {0, 1}) {
        EXPECT_FALSE(terrain_capsule_in_solid(floor, 0, capsule_at({-14.5f, 32, 20}, {-14.5f, 32, 20}), variant));
        EXPECT_FALSE(terrain_capsule_in_solid(floor, 0, capsule_at({78.9f, 0, 20}, {78.9f, 0, 20}), variant));
    }
}

TEST(TerrainClip, BadIndicesAreInternalErrors) {
    TerrainCollision floor = build_one(FLOOR, ONE);
    const TerrainCapsule cap = capsule_at({10, 10, 60}, {10, 10, -60});
    EXPECT_THROW(trace_terrain_ray(floor, 1, {0, 0, 1}, {0, 0, -1}, 1.0f, 0), InternalError);
    EXPECT_THROW(terrain_capsule_in_solid(floor, 1, cap, 0), InternalError);
    EXPECT_THROW(trace_terrain_capsule(floor, 1, cap, 1.0f, 0), InternalError);
    EXPECT_THROW(trace_terrain_capsule(floor, 0, cap, 1.0f, 2), InternalError);
    // The partition now claims two triangles while the list has one, so the run ends past the list
    // and must be refused before it is read.
    floor.partitions[0].triangle_count = 2;
    EXPECT_THROW(trace_terrain_ray(floor, 0, {0, 0, 1}, {0, 0, -1}, 1.0f, 0), InternalError);
    EXPECT_THROW(trace_terrain_capsule(floor, 0, cap, 1.0f, 1), InternalError);
}

// 1/3 and 0.7 have no finite binary form, so the products carry more bits than a single holds.
// Variant 0 adds both in double and rounds once; variant 1 rounds the axis1 product to single
// before the sum.
TEST(TerrainEdgeNormal, RoundsAsTheVariant) {
    TerrainEdge e;
    e.axis1 = {0.1f, 0.0f, 0.0f};
    e.axis2 = {0.3f, 0.0f, 0.0f};
    const double a = 1.0 / 3.0;
    const double b = 0.7;
    EXPECT_EQ(edge_contact_normal(e, a, b, 0)[0], static_cast<float>(b * double(0.3f) + a * double(0.1f)));
    EXPECT_EQ(edge_contact_normal(e, a, b, 1)[0],
              static_cast<float>(b * double(0.3f) + double(static_cast<float>(a * double(0.1f)))));
}

// ---------------------------------------------------------------------------
// Capsule sweep. The capsule is radius 15, half height 35; its bottom sphere
// lies 20 below the centre and sweeps with radius 15.125.

TerrainSweepResult sweep(const TerrainCollision& t, const math::Vec3& sphere_start, const math::Vec3& sphere_end, float best,
                         std::uint8_t variant) {
    // Callers give positions of the bottom sphere; the capsule centre lies 20 above it. This fits
    // partitions that do not face down, since a ceiling is tested with the top sphere.
    const math::Vec3 s = {sphere_start[0], sphere_start[1], sphere_start[2] + 20};
    const math::Vec3 e = {sphere_end[0], sphere_end[1], sphere_end[2] + 20};
    return trace_terrain_capsule(t, 0, capsule_at(s, e), best, variant);
}

TEST(TerrainSweep, FaceContact) {
    const TerrainCollision floor = build_one(FLOOR, ONE);
    for (std::uint8_t variant : {0, 1}) {
        SCOPED_TRACE(int(variant));
        const TerrainSweepResult r = sweep(floor, {10, 10, 40}, {10, 10, 0}, 1.0f, variant);
        EXPECT_EQ(r.outcome, TERRAIN_SWEEP_HIT);
        // Contact is at height 15.125, after 40 - 15.125 = 24.875 of the 40 units. The literal is
        // a double, so the comparison happens in double and the digits must spell the
        // single-precision result in full.
        EXPECT_EQ(r.fraction, 0.6218649744987488f);  // r(24.875 / 40 - 1e-5)
        EXPECT_EQ(r.normal, (math::Vec3{0, 0, 1}));
        EXPECT_EQ(r.triangle, 0u);
        // Sweeping away never hits.
        const TerrainSweepResult away = sweep(floor, {10, 10, 20}, {10, 10, 60}, 1.0f, variant);
        EXPECT_EQ(away.outcome, TERRAIN_SWEEP_NOTHING);
        EXPECT_EQ(away.fraction, 1.0f);
    }
}

TEST(TerrainSweep, StartSolidCases) {
    const TerrainCollision floor = build_one(FLOOR, ONE);
    struct Case {
        const char* name;
        float from_z, to_z;
        std::uint8_t outcome;
    };
    // The two contact cases start 2^-13 and 2^-10 above this radius and move about 15.13 down.
    // Contact comes at t = 8.1e-6 and 6.5e-5, one on each side of the 1e-5 limit below which the
    // capsule counts as starting in solid.
    const float r = 15.125f;
    const Case cases[] = {
        {"sphere cuts the plane inside", 10, 0, TERRAIN_SWEEP_START_SOLID},
        {"contact at t <= 1e-5", r + 0.0001220703125f, 0, TERRAIN_SWEEP_START_SOLID},
        {"contact just after 1e-5", r + 0.0009765625f, 0, TERRAIN_SWEEP_HIT},
        {"behind with the axis through", -20, -21, TERRAIN_SWEEP_START_SOLID},
        {"behind moving up", -20, -19, TERRAIN_SWEEP_NOTHING},
    };
    for (std::uint8_t variant : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << int(variant) << " " << c.name);
            const TerrainSweepResult res = sweep(floor, {10, 10, c.from_z}, {10, 10, c.to_z}, 1.0f, variant);
            EXPECT_EQ(res.outcome, c.outcome);
            // Start solid reports fraction 0 and the face normal together with the triangle, so a
            // caller has a plane to work with even though no contact time was found.
            if (c.outcome == TERRAIN_SWEEP_START_SOLID) {
                EXPECT_EQ(res.fraction, 0.0f);
                EXPECT_EQ(res.normal, (math::Vec3{0, 0, 1}));
                EXPECT_EQ(res.triangle, 0u);
            }
        }
    }
    // Beside the triangle, the axis misses it.
    EXPECT_EQ(sweep(floor, {100, 100, -20}, {100, 100, -21}, 1.0f, 0).outcome, TERRAIN_SWEEP_NOTHING);
}

TEST(TerrainSweep, NearTieKeepsTheEarlierTriangle) {
    const float dz = 0.000244140625f;  // 2^-12 lower: 6.1e-6 later
    const std::vector<math::Vec3> v = {{0, 0, 0}, {0, 64, 0}, {64, 0, 0}, {0, 0, -dz}, {0, 64, -dz}, {64, 0, -dz}};
    // The first contact is at 0.621875 and becomes a best of 0.621865 after the back-off. The
    // second, at about 0.6218811, is 1.6e-5 above that: too late to replace it, but inside the
    // 2.1e-5 band that sets the flag.
    const TerrainCollision terrain = build_one(v, {{0, 1, 2}, {3, 4, 5}});
    for (std::uint8_t variant : {0, 1}) {
        SCOPED_TRACE(int(variant));
        clear_near_tie_flag();
        const TerrainSweepResult r = sweep(terrain, {10, 10, 40}, {10, 10, 0}, 1.0f, variant);
        EXPECT_TRUE(near_tie_flag());
        EXPECT_EQ(r.triangle, 0u);
        EXPECT_EQ(r.fraction, 0.6218649744987488f);
        // A lone triangle has nothing to tie with.
        clear_near_tie_flag();
        sweep(build_one(FLOOR, ONE), {10, 10, 40}, {10, 10, 0}, 1.0f, variant);
        EXPECT_FALSE(near_tie_flag());
    }
    // The flag belongs to the thread, so it is reset here to keep later tests on this thread from
    // seeing it.
    clear_near_tie_flag();
}

// Corner 2 at (64, 0, 0) seen from (79, 0): a sphere falling straight down
// meets it at the height sqrt(R² - 15²) above the floor.
const double CORNER_HEIGHT = std::sqrt(15.125 * 15.125 - 225.0);

TEST(TerrainSweep, TieRuleNeedsBestBelowOne) {
    // The corner contact lies just beyond the end: t is about 1 + 2e-6.
    const TerrainCollision floor = build_one(FLOOR, ONE);
    const float end_z = 1.9406f;
    // Guards the setup: the path must stop short of the contact, here by about 7.8e-5 units, or
    // the first sweep would be a real hit.
    ASSERT_GT(end_z, CORNER_HEIGHT);
    for (std::uint8_t variant : {0, 1}) {
        SCOPED_TRACE(int(variant));
        clear_near_tie_flag();
        TerrainSweepResult r = sweep(floor, {79, 0, end_z + 40}, {79, 0, end_z}, 1.0f, variant);
        EXPECT_EQ(r.outcome, TERRAIN_SWEEP_NOTHING);
        EXPECT_FALSE(near_tie_flag());
        // Same path with a best just below 1. The candidate at about 1.000002 is 1.2e-5 above it,
        // so the flag is set while the outcome and the fraction stay untouched.
        r = sweep(floor, {79, 0, end_z + 40}, {79, 0, end_z}, 0.99999f, variant);
        EXPECT_EQ(r.outcome, TERRAIN_SWEEP_NOTHING);
        EXPECT_EQ(r.fraction, 0.99999f);
        EXPECT_TRUE(near_tie_flag());
        clear_near_tie_flag();
    }
}

TEST(TerrainSweep, OutsideASideTestsItsEdgeInsideItsCorner) {
    // Spheres falling from 40 to -40 beside the floor triangle. Each (a, b) is
    // the horizontal offset from the feature met to the sphere; the contact
    // height is sqrt(R² - a² - b²) and the normal (a, b, height) / R.
    const TerrainCollision floor = build_one(FLOOR, ONE);
    const double r = 15.125;
    struct Case {
        const char* name;
        float x, y;
        double a, b;
    };
    const Case cases[] = {
        {"edge 0", 42, 42, 10, 10},  // outside side 0, 14.14 from the hypotenuse
        {"corner 0", -5, -5, -5, -5},        // inside side 0: corner 0 (edges 1 and 2 end before it)
        {"edge 1", 32, -10, 0, -10},         // outside side 1
        {"corner 1", -5, 70, -5, 6},         // inside side 1
        {"edge 2", -10, 32, -10, 0},         // outside side 2
        {"corner 2", 70, -5, 6, -5},         // inside side 2
    };
    for (std::uint8_t variant : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << int(variant) << " " << c.name);
            const TerrainSweepResult res = sweep(floor, {c.x, c.y, 40}, {c.x, c.y, -40}, 1.0f, variant);
            ASSERT_EQ(res.outcome, TERRAIN_SWEEP_HIT);
            // For edge 0 the nearest edge point is (32, 32), so the height is sqrt(228.77 - 200) =
            // 5.36 and the contact comes at (40 - 5.36) / 80 = 0.433.
            const double height = std::sqrt(r * r - c.a * c.a - c.b * c.b);
            EXPECT_NEAR(res.normal[0], c.a / r, 1e-5);
            EXPECT_NEAR(res.normal[1], c.b / r, 1e-5);
            EXPECT_NEAR(res.normal[2], height / r, 1e-5);
            // The tolerance is ten times smaller than the 1e-5 back-off, so leaving the back-off
            // out would fail here.
            EXPECT_NEAR(res.fraction, (40 - height) / 80 - 1e-5, 1e-6);
            EXPECT_EQ(res.triangle, 0u);
        }
    }
}

TEST(TerrainSweep, FeatureContactWhileBestIsTinyStartsSolid) {
    // Corner 2 met at t of about 2e-6 by a sphere starting just above it.
    const TerrainCollision floor = build_one(FLOOR, ONE);
    const float z = 1.9406f;
    for (std::uint8_t variant : {0, 1}) {
        SCOPED_TRACE(int(variant));
        const TerrainSweepResult solid = sweep(floor, {79, 0, z}, {79, 0, z - 40}, 1e-5f, variant);
        EXPECT_EQ(solid.outcome, TERRAIN_SWEEP_START_SOLID);
        EXPECT_EQ(solid.fraction, 0.0f);
        // The normal is the face's, not the corner's. The hit below, at the same place, reports
        // the corner direction, which leans almost fully along +x.
        EXPECT_EQ(solid.normal, (math::Vec3{0, 0, 1}));
        // With a larger best the same contact is a hit whose backed-off
        // fraction goes below zero: best, not t, decides start solid.
        const TerrainSweepResult hit = sweep(floor, {79, 0, z}, {79, 0, z - 40}, 1.0f, variant);
        EXPECT_EQ(hit.outcome, TERRAIN_SWEEP_HIT);
        EXPECT_LT(hit.fraction, 0.0f);
        EXPECT_GT(hit.fraction, -1e-5f);
        EXPECT_NEAR(hit.normal[0], 15 / 15.125, 1e-5);
    }
}

TEST(TerrainSweep, MissingFeatureSkipsAndOnePastIsAnInternalError) {
    TerrainCollision floor = build_one(FLOOR, ONE);
    floor.triangles[0].edge_a[2] = -1;
    for (std::uint8_t variant : {0, 1}) {
        // At (-10, 32) edge 2 is the one feature within reach, so skipping it leaves nothing to
        // hit.
        EXPECT_EQ(sweep(floor, {-10, 32, 40}, {-10, 32, -40}, 1.0f, variant).outcome, TERRAIN_SWEEP_NOTHING);
    }
    floor.triangles[0].edge_a[2] = static_cast<std::int32_t>(floor.edges_a.size());
    EXPECT_THROW(sweep(floor, {-10, 32, 40}, {-10, 32, -40}, 1.0f, 0), InternalError);
    // Puts the edge index back first, so the error expected next can come only from the corner
    // index.
    floor.triangles[0].edge_a[2] = 0;
    floor.triangles[0].corner_a[2] = static_cast<std::int32_t>(floor.vertices_a.size());
    EXPECT_THROW(sweep(floor, {70, -5, 40}, {70, -5, -40}, 1.0f, 1), InternalError);
}

// The sphere ends with its centre right on edge 2 and still nothing is reported: without motion
// against the face normal the triangle is passed over, its edges and corners included.
TEST(TerrainSweep, MovingAlongThePlaneNeverHits) {
    const TerrainCollision floor = build_one(FLOOR, ONE);
    for (std::uint8_t variant : {0, 1}) {
        EXPECT_EQ(sweep(floor, {-40, 32, 0}, {0, 32, 0}, 1.0f, variant).outcome, TERRAIN_SWEEP_NOTHING);
    }
}

TEST(TerrainSweep, CeilingUsesTheTopSphere) {
    const TerrainCollision ceiling = build_one(CEILING, ONE);
    for (std::uint8_t variant : {0, 1}) {
        SCOPED_TRACE(int(variant));
        // Centre from 40 to 80: the top sphere from 60 to 100 meets the ceiling
        // at 100 - 15.125; the bottom one would never reach it.
        const TerrainSweepResult r =
            trace_terrain_capsule(ceiling, 0, capsule_at({10, 10, 40}, {10, 10, 80}), 1.0f, variant);
        EXPECT_EQ(r.outcome, TERRAIN_SWEEP_HIT);
        // The top sphere meets the ceiling after the same 24.875 of 40 units as in the floor case,
        // so the fraction matches that test, here written out with the back-off constant rounded
        // to single first.
        EXPECT_EQ(r.fraction, static_cast<float>(24.875 / 40 - double(1e-5f)));
        EXPECT_EQ(r.normal, (math::Vec3{0, 0, -1}));
    }
}

TEST(TerrainSweep, HeightFieldSweepFindsTheNearestCell) {
    // A 2×2 height field: 3×3 vertices 64 apart, the middle raised by 16.
    std::vector<math::Vec3> v;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) v.push_back({x * 64.0f, y * 64.0f, (x == 1 && y == 1) ? 16.0f : 0.0f});
    }
    std::vector<Tri> tris;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            const auto i = static_cast<std::uint16_t>(y * 3 + x);
            tris.push_back({i, static_cast<std::uint16_t>(i + 3), static_cast<std::uint16_t>(i + 1)});
            tris.push_back({static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + 3),
                            static_cast<std::uint16_t>(i + 4)});
        }
    }
    const TerrainCollision field = build_one(v, tris);
    EXPECT_EQ(field.partitions[0].faces_down, false);
    // Six sides along x, six along y and four diagonals make 16.
    EXPECT_EQ(field.edges_a.size(), 16u);  // every shared edge once
    for (std::uint8_t variant : {0, 1}) {
        SCOPED_TRACE(int(variant));
        // Straight down onto the raised middle vertex: a corner contact.
        const TerrainSweepResult r = sweep(field, {64, 64, 80}, {64, 64, 0}, 1.0f, variant);
        EXPECT_EQ(r.outcome, TERRAIN_SWEEP_HIT);
        // The tolerance of 1e-4 is wide enough to cover the 1e-5 back-off, which the expected
        // value leaves out.
        EXPECT_NEAR(r.fraction, (80.0 - 16 - 15.125) / 80, 1e-4);
        // A ray down a cell lands on a face of that cell.
        const TerrainRayResult ray = trace_terrain_ray(field, 0, {10, 100, 50}, {10, 100, -50}, 1.0f, variant);
        EXPECT_EQ(ray.hit, true);
        // x = 10 and y = 100 fall into the cell in column 0, row 1. It is the third cell built,
        // and at two triangles a cell it owns triangles 4 and 5.
        EXPECT_GE(ray.triangle, 4u);
        EXPECT_LT(ray.triangle, 6u);
    }
}

}  // namespace
}  // namespace brov::world
