#pragma once
// Terrain collision of CoD1/UO maps: every terrain record of the map becomes a
// `TerrainPartition` whose triangles carry their face data twice (one face per
// collision variant), plus the corner points and edge frames the capsule tests
// need besides the faces. Lines, capsules at rest and swept capsules are then
// clipped against one partition at a time.
//
// Variant 0 (CoD1 1.1, CoD4) computes in double precision from single inputs;
// variant 1 (CoD1 1.5, UO, CoD2) rounds to single precision at fixed points.
// Every rounding, sum order and comparison here reproduces the retail game of
// the variant bit for bit: sums of three products are evaluated x, then y, then
// z, and a changed rounding is a different result. Nothing is normalised or
// allocated at trace time.
//
// The lists are built while a map loads and read-only afterwards; any number of
// threads may clip against them at once. The sweep writes only the calling
// thread's near-tie flag.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "world/collision/trace.h"

namespace brov::world {

// A face plane with its barycentric axes. Points P with normal·P - dist > 0 lie
// in front. For P in the plane, u = u_axis·P - u_offset is the weight of corner
// 1 and v = v_axis·P - v_offset that of corner 2.
struct TerrainFace {
    math::Vec3 normal{};
    float dist = 0.0f;
    math::Vec3 u_axis{};
    float u_offset = 0.0f;
    math::Vec3 v_axis{};
    float v_offset = 0.0f;
};

// One triangle. Side i lies opposite corner i: side 0 is {corner 2, corner 1},
// side 1 {corner 2, corner 0}, side 2 {corner 0, corner 1}. Corner and edge
// indices are global into `vertices_a` and `edges_a`/`edges_a_single`, -1 when
// the corner or side is not part of edge set A.
struct TerrainTriangle {
    TerrainFace face0;  // variant 0
    std::array<std::int32_t, 3> corner_a{-1, -1, -1};
    std::array<std::int32_t, 3> edge_a{-1, -1, -1};
    math::Vec3 mins{};
    math::Vec3 maxs{};
    TerrainFace face1;  // variant 1
    // Set when the face0 normal had zero length or a face0 barycentric value
    // is infinite or NaN; every clip skips such a triangle.
    bool degenerate = false;
};

// An orthonormal frame along an edge from its first end point.
struct TerrainEdge {
    math::Vec3 origin{};
    math::Vec3 axis1{};  // perpendicular to the edge
    math::Vec3 axis2{};  // dir × axis1
    math::Vec3 dir{};    // unit direction; unnormalised for a zero-length edge
    float length = 0.0f;
};

struct TerrainPartition {
    std::uint32_t first_triangle = 0;
    std::uint32_t triangle_count = 0;
    math::Vec3 mins{};  // bounds of every vertex of the record, used or not
    math::Vec3 maxs{};
    // Set when some triangle's face0 normal z is below -0.001 and none above
    // 0.001.
    bool faces_down = false;
};

// The terrain of a whole map; the lists only grow while it loads.
struct TerrainCollision {
    std::vector<TerrainTriangle> triangles;   // partition after partition
    std::vector<math::Vec3> vertices_a;           // corner points of edge set A
    std::vector<TerrainEdge> edges_a;         // edge frames, variant 0 form
    std::vector<TerrainEdge> edges_a_single;  // the same edges, variant 1 form
    std::vector<TerrainPartition> partitions;
};

// Appends one partition built from a record's vertices (already moved by the
// owning model's offset) and triangles (indices relative to `vertices`), and
// returns its index. A triangle index at or beyond the vertex count is an
// internal error (the map checks keep them below). Degenerate triangles are
// stored flagged, not rejected. Runs in n log n time or better in the record's
// size.
std::uint32_t build_terrain_collision(TerrainCollision& terrain, std::span<const math::Vec3> vertices,
                                      std::span<const std::array<std::uint16_t, 3>> triangles);

// Answers whether every BSP leaf that a box reaches lists the item (kind 1,
// partition index) for `partition`.
using TerrainLeafTest = std::function<bool(const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t partition)>;

// One byte per terrain triangle, by global triangle index: 1 when the owning
// model of the triangle's partition (`partition_models`, one per partition) is
// the world (0), the world has a leaf tree, and `box_leafs_all_hold` accepts
// the triangle's box with its top raised by 1.0; else 0. A partition without an
// entry in `partition_models` is an internal error.
std::vector<std::uint8_t> terrain_triangle_in_leafs(const TerrainCollision& terrain,
                                                    std::span<const std::uint32_t> partition_models,
                                                    bool has_leaf_tree,
                                                    const TerrainLeafTest& box_leafs_all_hold);

// The answer of a line trace. On a miss `hit` is false, `fraction` is the best
// passed in and `normal`/`triangle` are unset (0): the caller keeps its own.
struct TerrainRayResult {
    bool hit = false;
    float fraction = 0.0f;
    math::Vec3 normal{};
    std::uint32_t triangle = 0;
};

// The nearest triangle of `partition` that the segment from `start` to `end`
// crosses from the front at a fraction below `best`. The fraction is backed off
// by 0.125 units and not clamped: a start closer than that gives a negative
// fraction. `variant` is 0 or 1; anything else, a bad partition index or a
// triangle run outside `triangles` is an internal error.
TerrainRayResult trace_terrain_ray(const TerrainCollision& terrain, std::uint32_t partition, const math::Vec3& start,
                                   const math::Vec3& end, float best, std::uint8_t variant);

// Whether the capsule placed at its `start` overlaps a triangle of
// `partition`, tested through its bottom sphere (its top sphere under a
// partition that faces down) with the plain radius. Feature indices of -1 or
// beyond their lists skip the feature.
bool terrain_capsule_in_solid(const TerrainCollision& terrain, std::uint32_t partition,
                              const TerrainCapsule& capsule, std::uint8_t variant);

// a·axis1 + b·axis2 of an edge frame, rounded as the variant does.
math::Vec3 edge_contact_normal(const TerrainEdge& edge, double a, double b, std::uint8_t variant);

enum : std::uint8_t {
    TERRAIN_SWEEP_HIT = 0,          // fraction lowered
    TERRAIN_SWEEP_START_SOLID = 1,  // fraction 0, the triangle's face normal
    TERRAIN_SWEEP_NOTHING = 2,
};

struct TerrainSweepResult {
    float fraction = 0.0f;
    math::Vec3 normal{};
    std::uint32_t triangle = 0;
    std::uint8_t outcome = TERRAIN_SWEEP_NOTHING;
};

// The first contact, at a fraction below `best`, of the capsule moving from
// `start` to `end` with a face, an edge cylinder or a corner sphere of
// `partition`, or the report that it starts in solid. A hit is backed off by
// 1e-5. Sets the calling thread's near-tie flag when a candidate lies within
// 2.1e-5 above the best fraction while that is below 1. An edge or corner index
// beyond its list is an internal error; -1 skips the feature.
TerrainSweepResult trace_terrain_capsule(const TerrainCollision& terrain, std::uint32_t partition,
                                         const TerrainCapsule& capsule, float best, std::uint8_t variant);

}  // namespace brov::world
