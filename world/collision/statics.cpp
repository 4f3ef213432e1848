/*
 * Clips a segment against static triangles and keeps the nearest hit. `clip_static_models` walks
 * the BVH, culls by box, moves the segment into each model's space and passes the model's
 * partitions to `clip_triangle_groups`, which culls again and calls `clip_triangle`. The trace
 * result is shared all the way down: its fraction shrinks with each accepted hit, and every later
 * cull and comparison reads the shrunken value. The two list functions run the same clipping
 * without a world, on triangles given by the caller. Separately, a per-thread record gathers the
 * bounds of traced paths while recording is on.
 */
#include "world/collision/statics.h"

#include <algorithm>
#include <cmath>

#include "base/internal_error.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "world/collision/build.h"
#include "world/collision/bvh_walk.h"
#include "world/collision/clip.h"

namespace brov::world {

namespace {

// One record per thread, so traces on different threads don't widen each other's bounds.
thread_local TracedBounds traced_bounds_state;

// Tests the box around the path up to `f`, grown by the traced box and one unit more on each side.
// A path from 0 to 100 with f = 0.5 and a box of ±15 covers −16 to 66 on that axis. Touching
// counts as meeting.
bool swept_box_meets(const TraceWork& work, float f, const math::Vec3& mins, const math::Vec3& maxs) {
    for (int i = 0; i < 3; ++i) {
        const float cur = work.start[i] + f * (work.end[i] - work.start[i]);
        const float lo = std::min(work.start[i], cur) + work.mins[i] - 1.0f;
        const float hi = std::max(work.start[i], cur) + work.maxs[i] + 1.0f;
        if (!(maxs[i] >= lo && mins[i] <= hi)) return false;
    }
    return true;
}

// The comparison is exact, so an axis that is off by a single rounding step counts as turned.
bool is_identity(const std::array<float, 9>& m) {
    static constexpr std::array<float, 9> IDENTITY{1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (std::size_t i = 0; i < 9; ++i) {
        if (!(m[i] == IDENTITY[i])) return false;
    }
    return true;
}

// A hit of a submodel's brush, terrain partition or patch may be replaced by
// a triangle at exactly its fraction; a hit of the world's own may not.
bool hit_is_submodel_piece(const CollisionWorld& world, const TraceResult& result) {
    switch (result.hit_kind) {
        case TraceHit::Brush:
            return at(world.brushes, result.hit_index).model != 0;
        case TraceHit::TerrainPartition:
            return at(world.terrain_partition_models, result.hit_index) != 0;
        case TraceHit::Patch:
            return at(world.patches, result.hit_index).model != 0;
        case TraceHit::Nothing:
        case TraceHit::TerrainTriangle:
        case TraceHit::Triangle:
        case TraceHit::Entity:
        case TraceHit::ClipWorld:
            return false;
    }
    return false;
}

// Rotation comes first and the translation is in the rotated frame; swapping them would put the
// segment elsewhere.
math::Vec3 into_partition(const StaticPartition& partition, const math::Vec3& p) {
    const math::Vec3 r = math::rotate_by_quat(partition.rotation, p);
    return {r[0] + partition.translation[0], r[1] + partition.translation[1], r[2] + partition.translation[2]};
}

}  // namespace

TracedBounds& thread_traced_bounds() { return traced_bounds_state; }

// Does nothing unless recording is exactly 1. The whole path to `end` is counted, not just the
// part before a hit, and the bounds only widen here, so they have to be reset elsewhere before a
// new recording.
void grow_traced_bounds(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs) {
    TracedBounds& b = traced_bounds_state;
    if (b.recording != 1) return;
    for (int i = 0; i < 3; ++i) {
        b.bounds_min[i] = std::min(b.bounds_min[i], std::min(start[i], end[i]) + mins[i]);
        b.bounds_max[i] = std::max(b.bounds_max[i], std::max(start[i], end[i]) + maxs[i]);
    }
}

// Subtracts the origin first, then applies the inverse axis with m[0], m[3], m[6] feeding x.
// `static_model_normal_to_world` reads the same matrix the other way round.
math::Vec3 static_model_point(const StaticModel& model, const math::Vec3& point) {
    const std::array<float, 9>& m = model.inverse_axis;
    const math::Vec3 d = math::sub(point, model.origin);
    return {(m[0] * d[0] + m[3] * d[1]) + m[6] * d[2], (m[1] * d[0] + m[4] * d[1]) + m[7] * d[2],
            (m[2] * d[0] + m[5] * d[1]) + m[8] * d[2]};
}

// Uses the transpose of the matrix that `static_model_point` applies, which keeps normals
// perpendicular to their surface even when the model is scaled unevenly. Scaling changes the
// length, hence the normalisation: with an inverse axis of 0.5, (0, 0, 1) becomes (0, 0, 0.5) and
// is brought back to length 1.
math::Vec3 static_model_normal_to_world(const StaticModel& model, const math::Vec3& n) {
    const std::array<float, 9>& m = model.inverse_axis;
    const math::Vec3 w{(m[0] * n[0] + m[1] * n[1]) + m[2] * n[2], (m[3] * n[0] + m[4] * n[1]) + m[5] * n[2],
                   (m[6] * n[0] + m[7] * n[1]) + m[8] * n[2]};
    const float scale = 1.0f / std::sqrt(math::dot_xy_then_z(w, w));
    return {w[0] * scale, w[1] * scale, w[2] * scale};
}

bool static_box_touched(const TraceWork& work, const math::Vec3& mins, const math::Vec3& maxs, float fraction) {
    // Looks slightly past the current hit, but not past the end of the path, so that a box holding
    // a triangle at an equal fraction is not culled before the tie can be decided.
    const float f =
        static_cast<float>(std::min(static_cast<double>(fraction) + static_cast<double>(NEAR_TIE_WINDOW), 1.0));
    if (!swept_box_meets(work, f, mins, maxs)) return false;
    return !segment_misses_box(work, mins, maxs);
}

// Accepts a hit only when the segment goes from the front of the triangle, or its plane, to
// strictly behind it. The result is left untouched on every false return, so callers can try
// triangles one after another on the same result.
bool clip_triangle(TraceResult& result, const math::Vec3& start, const math::Vec3& end, const StaticTriangle& triangle,
                   std::uint32_t index, bool allow_equal) {
    const math::Vec3& a = triangle.vertices[0];
    const math::Vec3 e1 = math::sub(triangle.vertices[1], a);
    const math::Vec3 e2 = math::sub(triangle.vertices[2], a);
    math::Vec3 n = math::cross(e1, e2);
    const float scale = 1.0f / std::sqrt(math::dot_xy_then_z(n, n));
    n = {n[0] * scale, n[1] * scale, n[2] * scale};
    const float d2 = math::dot_xy_then_z(n, math::sub(end, a));
    // The negated comparisons also reject NaN. A triangle without area has a zero cross product,
    // its normal becomes NaN, and it drops out here.
    if (!(d2 < 0.0f)) return false;
    const float d1 = math::dot_xy_then_z(n, math::sub(start, a));
    if (!(d1 >= 0.0f)) return false;
    // Stops the trace CLIP_EPSILON before the plane. With d1 = 10, d2 = −10 and an epsilon of
    // 0.125, f is 9.875 / 20 = 0.49375, while the true crossing `t` below is 0.5.
    const float f = (d1 - CLIP_EPSILON) / (d1 - d2);
    if (f > result.fraction) return false;
    if (f == result.fraction && !allow_equal) return false;
    // The inside test needs the point on the plane itself; the point at `f` lies in front of it
    // and, on a slanted path, off to the side.
    const float t = d1 / (d1 - d2);
    math::Vec3 p{};
    for (int i = 0; i < 3; ++i) p[i] = start[i] + t * (end[i] - start[i]);
    const math::Vec3 q = math::sub(p, a);
    const float e11 = math::dot_xy_then_z(e1, e1);
    const float e22 = math::dot_xy_then_z(e2, e2);
    const float e12 = math::dot_xy_then_z(e1, e2);
    // Solves q = u·e1 + v·e2 by dot products. The determinant is the squared doubled area, so a
    // value near zero would make the divisions below meaningless.
    const float det = e11 * e22 - e12 * e12;
    if (std::fabs(det) < 1e-12f) return false;
    const float q1 = math::dot_xy_then_z(q, e1);
    const float q2 = math::dot_xy_then_z(q, e2);
    const float u = (e22 * q1 - e12 * q2) / det;
    const float v = (e11 * q2 - e12 * q1) / det;
    // The margin of 0.001 lets neighbouring triangles overlap a little, so a segment through their
    // shared edge doesn't slip between them because of rounding.
    if (!(u >= -0.001f && v >= -0.001f && u + v <= 1.001f)) return false;
    // A start closer to the plane than the epsilon makes `f` negative: d1 = 0.05 and d2 = −0.95
    // give −0.075. The fraction is held at 0, and `hit_fraction` keeps the raw value.
    result.fraction = std::max(f, 0.0f);
    result.hit_fraction = f;
    result.normal = n;
    result.surface_flags = triangle.surface_flags;
    result.hit_kind = TraceHit::Triangle;
    result.hit_index = index;
    return true;
}

// Narrows the interval in which the segment is inside all the slabs seen so far, and reports
// outside once it is empty. For a path from 0 to 10 and a box starting at 20, entry is at 2,
// beyond a leave of at most 1. Starting `leave` at `fraction` also drops boxes that begin behind
// the current hit.
bool segment_outside_box(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                         float fraction) {
    float enter = 0.0f;
    float leave = fraction;
    for (int face = 0; face < 6; ++face) {
        const int i = face % 3;
        const bool low = face < 3;
        const float plane = low ? mins[i] : maxs[i];
        const float d = end[i] - start[i];
        // Distance outside the face at the start.
        const float outside = low ? plane - start[i] : start[i] - plane;
        // A segment parallel to the face has no crossing to divide for. It misses if it starts
        // outside that face; lying exactly on the face is still inside.
        if (d == 0.0f) {
            if (outside > 0.0f) return true;
            continue;
        }
        const float t = (plane - start[i]) / d;
        const bool entering = low ? d > 0.0f : d < 0.0f;
        if (entering) {
            if (t > enter) enter = t;
        } else {
            if (t < leave) leave = t;
        }
        if (enter > leave) return true;
    }
    return false;
}

bool clip_triangle_groups(TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                          std::span<const StaticTriangle> triangles, std::span<const StaticPartition> partitions,
                          std::uint32_t mask, bool allow_equal) {
    bool any = false;
    for (const StaticPartition& partition : partitions) {
        // Empty partitions must be skipped first, because the contents test below reads their
        // first triangle.
        if (partition.first_triangle >= partition.end_triangle) continue;
        if (partition.end_triangle > triangles.size()) internal_error("a static partition past its triangles");
        // The first triangle's contents decide for the whole partition, so the triangles of one
        // partition need to share them.
        if ((triangles[partition.first_triangle].contents & mask) == 0) continue;
        // The box is in the bone's frame, the triangles in model space: only
        // the cull moves the segment, so a piece on a turned bone is hit
        // where it is drawn.
        const math::Vec3 ls = into_partition(partition, start);
        const math::Vec3 le = into_partition(partition, end);
        if (segment_outside_box(ls, le, partition.mins, partition.maxs, result.fraction)) continue;
        for (std::uint64_t t = partition.first_triangle; t < partition.end_triangle; ++t) {
            if (clip_triangle(result, start, end, triangles[t], static_cast<std::uint32_t>(t), allow_equal)) {
                any = true;
                // Equality may only replace the hit that was there before this call. From now on a
                // triangle holds the result, and among equal ones the first stays.
                allow_equal = false;
            }
        }
    }
    return any;
}

void clip_static_models(const CollisionWorld& world, std::uint32_t node_index, const TraceWork& work,
                        TraceResult& result) {
    const auto enter = [&](std::uint32_t, const BvhNode& node) {
        // `result` is captured by reference, so a hit found in one leaf tightens the test for
        // nodes visited later.
        return static_box_touched(work, node.mins, node.maxs, result.fraction);
    };
    const auto leaf = [&](std::uint32_t, const BvhNode& node) {
        for (std::uint32_t k = 0; k < node.count; ++k) {
            const BvhItem& item = at(world.bvh_items, static_cast<std::size_t>(node.first) + k);
            if (item.kind != BVH_ITEM_STATIC_MODEL) continue;
            if (!static_box_touched(work, item.mins, item.maxs, result.fraction)) continue;
            const StaticModel& model = at(world.static_models, item.index);
            // Both checks must precede the span: a first partition beyond the end would wrap its
            // length round to a huge number.
            if (model.first_partition > model.end_partition || model.end_partition > world.static_partitions.size()) {
                internal_error("a static model past its partitions");
            }
            // The mapping is affine, so a fraction along the mapped segment is the same fraction
            // along the original. That is why hits of different models can be compared without
            // converting them.
            const math::Vec3 ms = static_model_point(model, work.start);
            const math::Vec3 me = static_model_point(model, work.end);
            // Asked again for each model, because a triangle hit from an earlier model turns the
            // answer to false.
            const bool allow_equal = hit_is_submodel_piece(world, result);
            const std::span<const StaticPartition> parts(world.static_partitions.data() + model.first_partition,
                                                         model.end_partition - model.first_partition);
            // The normal is turned only if this model supplied the hit; otherwise it already
            // belongs to world space and would be turned twice. An identity axis is skipped, which
            // keeps the normal's exact bits.
            if (clip_triangle_groups(result, ms, me, world.static_triangles, parts, work.mask, allow_equal) &&
                !is_identity(model.inverse_axis)) {
                result.normal = static_model_normal_to_world(model, result.normal);
            }
        }
        return true;
    };
    for_each_bvh_leaf(world, node_index, BvhChildOrder::near_first(work), enter, leaf);
}

// Tests the contents of each triangle separately, unlike the grouped version. A triangle exactly
// at `max_fraction` is not a hit, and of equal ones the lowest index wins.
TriangleListHit clip_triangle_list(const math::Vec3& start, const math::Vec3& end, std::span<const StaticTriangle> triangles,
                                   std::uint32_t mask, float max_fraction) {
    TraceResult r = fresh_trace_result(end);
    r.fraction = max_fraction;
    bool any = false;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        if ((triangles[t].contents & mask) == 0) continue;
        // The clip call stands before `|| any`; the other way round, short-circuiting would skip
        // every triangle after the first hit.
        any = clip_triangle(r, start, end, triangles[t], static_cast<std::uint32_t>(t), false) || any;
    }
    TriangleListHit hit;
    if (any) {
        hit.hit = 1;
        hit.fraction = r.fraction;
        hit.normal = r.normal;
        hit.surface_flags = r.surface_flags;
    } else {
        hit.fraction = max_fraction;
    }
    return hit;
}

// The segment and the triangles must share one space, and the normal is returned in that space
// without being turned. On a miss the fraction is `max_fraction`, so the caller can carry it on
// into its next test.
TriangleListHit clip_triangle_group_list(const math::Vec3& start, const math::Vec3& end,
                                         std::span<const StaticTriangle> triangles,
                                         std::span<const StaticPartition> partitions, std::uint32_t mask,
                                         float max_fraction) {
    TraceResult r = fresh_trace_result(end);
    r.fraction = max_fraction;
    TriangleListHit hit;
    hit.fraction = max_fraction;
    if (clip_triangle_groups(r, start, end, triangles, partitions, mask, false)) {
        hit.hit = 1;
        hit.fraction = r.fraction;
        hit.normal = r.normal;
        hit.surface_flags = r.surface_flags;
    }
    return hit;
}

}  // namespace brov::world
