#pragma once
// The collision aabb trees of a clip map and the triangle partitions under
// them: the segment-against-box rejection, the position walks (CoD4 through
// the triangle position test, CoD2 with its capsule-against-triangle test),
// the sweep walk, and the CoD2 partition sweep of rays and capsule end
// spheres against precomputed triangles, their shared edges and vertices,
// and the partition's borders.
//
// Every partition, and every CoD2 edge and vertex, is tested at most once
// per trace: its stamp in the thread's scratch is set when it is tested.

#include <cstddef>
#include <cstdint>

#include "math/vec3.h"
#include "world/clipmap/clip_map.h"
#include "world/clipmap/pos4.h"
#include "world/clipmap/trace.h"

namespace brov::world {

// Whether the box test serves a position query or a sweep; mode 1 rounds
// two of its terms differently in the two.
enum class ClipBoxTest : std::uint8_t { Position = 0, Sweep = 1 };

// True when the trace cannot touch the box origin ± half_size (the caller
// skips the subtree); a box touching the widened segment exactly is not
// separated.
bool box_separated(const ClipTraceContext& ctx, const math::Vec3& origin, const math::Vec3& half_size, ClipBoxTest test);

// Position walks of one tree: on contact `fraction` 0, `allsolid` and
// `startsolid`. The CoD4 walk stops at the first contact; the CoD2 walk
// visits every child and triangle.
void position_aabb_tree(const ClipTraceContext& ctx, std::size_t tree, ClipTraceResult& result);
void position_aabb_tree_cod2(const ClipTraceContext& ctx, std::size_t tree, ClipTraceResult& result);
// The sweep walk of one tree; each partition reached goes to the sweep of
// its game.
void sweep_aabb_tree(const ClipTraceContext& ctx, std::size_t tree, ClipTraceResult& result);

// The CoD2 sweep of one partition: rays against its triangles, or the
// capsule's end spheres, then (for a capsule moving sideways) its borders.
void sweep_partition_cod2(const ClipTraceContext& ctx, const ClipPartition& partition, ClipTraceResult& result);
// One capsule end sphere, centre z lowered by `offset`, against triangle
// `triangle`.
void sweep_sphere_cod2(const ClipTraceContext& ctx, std::size_t triangle, float offset, ClipTraceResult& result);

// The CoD4 sweep of one partition: rays or the capsule against its
// triangles, then (for a capsule moving sideways with a height) its borders.
void sweep_partition_cod4(const ClipTraceContext& ctx, const ClipPartition& partition, ClipTraceResult& result);

}  // namespace brov::world
