#pragma once
// The static models of a world (CoD1/UO props, CoD2/CoD4 triangle soups),
// clipped after the world walk as a point segment against one-sided
// triangles; the triangle clips the entity code uses for triangle lists; and
// the per-thread recorder of the region a run of traces swept, which the
// navigation code reads to know what a probe depended on.

#include <cstdint>
#include <span>

#include "world/collision/trace.h"
#include "world/collision/world.h"

namespace brov::world {

// The calling thread's traced-bounds recorder. The navigation code switches
// it on with an empty box (+inf, -inf), runs its probes, reads the box and
// puts the previous state back; traces only ever grow it.
struct TracedBounds {
    bool recording = false;
    math::Vec3 bounds_min{};
    math::Vec3 bounds_max{};
};

TracedBounds& thread_traced_bounds();

// While recording: widens the box by the swept box of the move.
void grow_traced_bounds(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs);

// A world point in a static model's coordinates, and a model-space normal
// back in world space at unit length.
math::Vec3 static_model_point(const StaticModel& model, const math::Vec3& point);
math::Vec3 static_model_normal_to_world(const StaticModel& model, const math::Vec3& normal);

// Whether the trace may touch the box at the current fraction.
bool static_box_touched(const TraceWork& work, const math::Vec3& mins, const math::Vec3& maxs, float fraction);

// Clips the work record's line against the static models under `node`.
void clip_static_models(const CollisionWorld& world, std::uint32_t node, const TraceWork& work,
                        TraceResult& result);

// A point segment against the triangles of a run of partitions: each
// partition's box is tested in its bone's frame (the segment moved by the
// partition's rotation and translation), its triangles in model space.
bool clip_triangle_groups(TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                          std::span<const StaticTriangle> triangles, std::span<const StaticPartition> partitions,
                          std::uint32_t mask, bool allow_equal);

// A point segment against one one-sided triangle; `index` names it in a hit.
bool clip_triangle(TraceResult& result, const math::Vec3& start, const math::Vec3& end, const StaticTriangle& triangle,
                   std::uint32_t index, bool allow_equal);

// Whether the segment misses the box within [0, fraction] of the move.
bool segment_outside_box(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                         float fraction);

struct TriangleListHit {
    std::uint32_t hit = 0;
    float fraction = 1.0f;
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
};

TriangleListHit clip_triangle_list(const math::Vec3& start, const math::Vec3& end, std::span<const StaticTriangle> triangles,
                                   std::uint32_t mask, float max_fraction);
TriangleListHit clip_triangle_group_list(const math::Vec3& start, const math::Vec3& end,
                                         std::span<const StaticTriangle> triangles,
                                         std::span<const StaticPartition> partitions, std::uint32_t mask,
                                         float max_fraction);

}  // namespace brov::world
