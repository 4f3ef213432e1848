/*
 * Traces a box through a clip map, moving or at rest, and reads the contents at a point.
 * setup_clip_sweep recentres the box and derives the extents, bounds and reciprocals that later
 * steps read; begin_trace then prepares the thread's scratch, held by a ClipScratchLease until the
 * trace returns. A moving world trace descends to leaves and their brush trees, and hits lower
 * result.fraction, which prunes the rest; a resting one gathers leaves first and stops at the
 * first solid. ClipArithMode, set by whether the map has a mesh, decides where values are rounded,
 * so the order of operations matters.
 */
#include "world/clipmap/trace.h"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/internal_error.h"
#include "math/x87.h"
#include "world/clipmap/mesh.h"
#include "world/float_steps.h"

namespace brov::world {

namespace {

// The calling thread's trace state. It lives until the thread ends and keeps
// its storage between traces.
// Set once the thread's state is destroyed; it has no destructor itself,
// so a trace run from a later thread-exit destructor can still read it.
thread_local bool thread_state_gone = false;

// Copying is deleted because a ClipScratchLease keeps pointers to these members.
struct ThreadClipState {
    ThreadClipState() = default;
    ThreadClipState(const ThreadClipState&) = delete;
    ThreadClipState& operator=(const ThreadClipState&) = delete;
    ~ThreadClipState() { thread_state_gone = true; }

    ClipTraceScratch scratch;
    std::vector<std::uint32_t> leaf_list;
    // True while a lease is out; this flag is what turns a second lease on the same thread into an
    // error.
    bool taken = false;
};

ThreadClipState& thread_state() {
    // Must come before the thread_local below is used: once its destructor has run, that storage
    // holds no live state.
    if (thread_state_gone) internal_error("clip trace scratch used while its thread ends");
    thread_local ThreadClipState state;
    return state;
}

bool same_point(const math::Vec3& a, const math::Vec3& b) {
    // Plain float equality: +0 equals −0, and a NaN coordinate makes the points differ, which
    // sends the trace down the moving path.
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// z·nz + (y·ny + x·nx) in double: the brush sides' order.
double dot_zyx(const math::Vec3& a, const math::Vec3& n) {
    // The grouping is part of the result: y and x are added first, then z. Another order can
    // change the last bit and tip a comparison.
    return static_cast<double>(a[2]) * n[2] +
           (static_cast<double>(a[1]) * n[1] + static_cast<double>(a[0]) * n[0]);
}

std::size_t checked_axis(std::uint8_t axis) {
    // The axis indexes three-element arrays, so a larger value from a node stops here.
    if (axis > 2) internal_error("clip map brush node axis past z");
    return axis;
}

// Where a segment crossing a slab of half width `offset` splits: the side
// to visit first and the fractions that end the first part and start the
// second.
struct SlabSplit {
    int side = 0;
    // With these defaults both parts span the whole segment, which is the answer when it hardly
    // moves across the plane.
    float frac1 = 1;
    float frac2 = 0;
};

SlabSplit split_slab(float t1, float t2, float offset) {
    SlabSplit s;
    const float diff = t2 - t1;
    if (std::fabs(diff) > 4.76837158203125e-7f) {
        // A rising distance starts behind the plane, so side 1 comes first. For t1 = 4, t2 = −4
        // and offset = 1, side is 0, frac1 = 5 / 8 = 0.625 and frac2 = 3 / 8 = 0.375: the two
        // parts overlap while the path is within the slab.
        s.side = diff >= 0 ? 1 : 0;
        const float t = diff >= 0 ? -t1 : t1;
        const float idist = f32(1.0 / std::fabs(static_cast<double>(diff)));
        s.frac1 = f32((static_cast<double>(offset) + t) * idist);
        s.frac2 = f32((static_cast<double>(t) - offset) * idist);
    }
    // A segment that ends inside the slab would give frac1 above 1, and one that starts inside it
    // frac2 below 0; the clamps keep both parts within the segment.
    if (s.frac1 > 1) s.frac1 = 1;
    if (s.frac2 < 0) s.frac2 = 0;
    return s;
}

ClipSegmentPoint lerp_point(const ClipSegmentPoint& p1, const ClipSegmentPoint& p2, float frac) {
    ClipSegmentPoint m;
    for (int a = 0; a < 3; ++a) {
        // The difference is formed in double and rounded to single once. The fraction is
        // interpolated like the position, so it stays a fraction of the whole sweep however often
        // a segment is split.
        m.pos[a] = f32(p1.pos[a] + frac * (static_cast<double>(p2.pos[a]) - p1.pos[a]));
    }
    m.fraction = f32(p1.fraction + frac * (static_cast<double>(p2.fraction) - p1.fraction));
    return m;
}

// The slab test of the centre path against a leaf box widened by the half
// extents, over [0, fraction].
bool centre_path_meets_box(const ClipSweep& sw, const math::Vec3& mins, const math::Vec3& maxs,
                           float fraction) {
    // The path is inside the widened box between tmin and tmax. tmax starts at the best hit so
    // far, so a box entered no sooner than that hit is rejected.
    float tmin = 0;
    float tmax = fraction;
    for (int a = 0; a < 3; ++a) {
        const float b = mins[a] - sw.half_extents[a];
        const float s = sw.start[a] - b;
        if (s < 0) {
            if (b > sw.end[a]) return false;
            // The path enters through the min face. inv_neg_delta is 1 / (start − end): from 0 to
            // 10 with b = 4, s = −4 and the reciprocal is −0.1, so t = 0.4. The reciprocal's zero
            // for an axis without motion is not reached, since start and end then lie on the same
            // side.
            const float t = -sw.inv_neg_delta[a] * -s;
            if (t >= tmax) return false;
            tmin = std::max(tmin, t);
        } else if (b > sw.end[a]) {
            // The path starts past this face and ends before it, so t is where it leaves; leaving
            // no later than tmin means the intervals do not overlap.
            const float t = sw.inv_neg_delta[a] * s;
            if (t <= tmin) return false;
            tmax = std::min(tmax, t);
        }
    }
    // The max faces, with the comparisons turned round.
    for (int a = 0; a < 3; ++a) {
        const float b = maxs[a] + sw.half_extents[a];
        const float s = sw.start[a] - b;
        if (s > 0) {
            if (sw.end[a] > b) return false;
            const float t = sw.inv_neg_delta[a] * s;
            if (t >= tmax) return false;
            tmin = std::max(tmin, t);
        } else if (sw.end[a] > b) {
            const float t = sw.inv_neg_delta[a] * s;
            if (t <= tmin) return false;
            tmax = std::min(tmax, t);
        }
    }
    return true;
}

void set_all_solid(const ClipSweep& sw, std::uint32_t contents, ClipTraceResult& result) {
    result.allsolid = 1;
    result.startsolid = 1;
    result.fraction = 0;
    result.contents = contents;
    // Cod4 mode also clears the surface flags; in the other mode they keep what they held. The
    // normal is left alone in both.
    if (sw.mode == ClipArithMode::Cod4) result.surface_flags = 0;
}

// Whether the capsule at the start lies inside every side of the brush.
bool capsule_inside_sides(const ClipTraceContext& ctx, const ClipBrush& brush) {
    const ClipSweep& sw = ctx.sweep;
    for (const ClipBrushSide& side : brush.sides) {
        // A side's plane is pushed out by the capsule's reach along its normal. For normal (0, 0,
        // 1), dist 10, radius 15 and half height 20 the offset is 45, so a centre up to 45 high,
        // plus CLIP_TINY, is inside. A brush without sides passes, its box having been tested by
        // the caller.
        const ClipPlane& plane = at(ctx.clip_map.planes, side.plane);
        const double offset =
            std::fabs(sw.half_height * plane.normal[2]) + (static_cast<double>(plane.dist) + sw.radius);
        if (dot_zyx(sw.start, plane.normal) - offset > CLIP_TINY) return false;
    }
    return true;
}

void position_test_brush_leaf(const ClipTraceContext& ctx, const LeafBrushNode& node,
                              ClipTraceResult& result) {
    const ClipSweep& sw = ctx.sweep;
    // In Cod4 mode boxes that merely touch do not overlap; in the other mode they do.
    const bool strict = sw.mode == ClipArithMode::Cod4;
    for (std::size_t k = 0; k < node.count; ++k) {
        const std::uint16_t index = at(ctx.clip_map.leaf_brushes, std::size_t{node.first_leaf_brush} + k);
        const ClipBrush& brush = at(ctx.clip_map.brushes, index);
        if ((brush.contents & sw.content_mask) == 0) continue;
        bool overlap = true;
        for (int a = 0; a < 3 && overlap; ++a) {
            overlap = strict ? (brush.mins[a] < sw.capsule_maxs[a] && sw.capsule_mins[a] < brush.maxs[a])
                             : (brush.mins[a] <= sw.capsule_maxs[a] && sw.capsule_mins[a] <= brush.maxs[a]);
        }
        if (!overlap || !capsule_inside_sides(ctx, brush)) continue;
        // The first solid brush settles a position test, so the rest of the leaf is not read.
        set_all_solid(sw, brush.contents, result);
        return;
    }
}

// The plane distances of face `f` of a brush: the six box faces (min x, y,
// z, then max x, y, z) and then the sides. `k` is 1/(d1 − d2) of a box face.
struct FaceDistances {
    double d1 = 0;
    double d2 = 0;
    // Meaningful for box faces only; a side divides by d1 − d2 itself.
    double k = 0;
    bool box = false;
};

FaceDistances face_distances(const ClipTraceContext& ctx, const ClipBrush& brush, std::size_t f) {
    const ClipSweep& sw = ctx.sweep;
    FaceDistances out;
    if (f < 6) {
        out.box = true;
        const std::size_t a = f % 3;
        const float e = a == 0 ? sw.radius_x : (a == 1 ? sw.radius_y : sw.capsule_half_z);
        if (f < 3) {
            // A positive d1 or d2 means that the start or end lies outside this face after it is
            // pushed out by the capsule's extent on the axis.
            const double b = brush.mins[a];
            out.d1 = (b - sw.start[a]) - e;
            out.d2 = (b - sw.end[a]) - e;
            // For a min face d1 − d2 is end − start, hence the minus sign; for a max face it is
            // start − end. Without motion on the axis k is 0, but then d1 equals d2 and neither an
            // entry nor an exit is computed from it.
            out.k = -sw.inv_neg_delta[a];
        } else {
            const double b = brush.maxs[a];
            out.d1 = (static_cast<double>(sw.start[a]) - b) - e;
            out.d2 = (static_cast<double>(sw.end[a]) - b) - e;
            out.k = sw.inv_neg_delta[a];
        }
        if (sw.mode == ClipArithMode::Cod2) {
            out.d1 = f32(out.d1);
            out.d2 = f32(out.d2);
        }
        return out;
    }
    const ClipPlane& plane = at(ctx.clip_map.planes, at(brush.sides, f - 6).plane);
    double offset =
        std::fabs(sw.half_height * plane.normal[2]) + (static_cast<double>(plane.dist) + sw.radius);
    // Cod2 mode rounds the offset before it is subtracted and the distances after; Cod4 mode
    // carries doubles through.
    if (sw.mode == ClipArithMode::Cod2) offset = f32(offset);
    out.d1 = dot_zyx(sw.start, plane.normal) - offset;
    out.d2 = dot_zyx(sw.end, plane.normal) - offset;
    if (sw.mode == ClipArithMode::Cod2) {
        out.d1 = f32(out.d1);
        out.d2 = f32(out.d2);
    }
    return out;
}

// The face a brush hit enters through, or none (-1) when the start lies
// inside every face; `missed` when the path misses the brush.
struct BrushEntry {
    bool missed = false;
    int face = -1;
    double enter = 0;
    // Stays true until some face finds the end point outside.
    bool end_inside = true;
};

BrushEntry brush_entry_cod4(const ClipTraceContext& ctx, const ClipBrush& brush, float fraction) {
    BrushEntry out;
    // Starts at the best hit so far, so a brush entered no sooner is reported as missed.
    float leave = fraction;
    const std::size_t faces = 6 + brush.sides.size();
    for (std::size_t f = 0; f < faces; ++f) {
        const FaceDistances d = face_distances(ctx, brush, f);
        if (d.d1 > 0) {
            // Missed if the end stays at least 0.125 outside the face, or is no closer to it than
            // the start.
            if (d.d2 >= std::min(0.125, d.d1)) return BrushEntry{true};
            if (!(d.d2 <= 0)) out.end_inside = false;
            // The hit is placed 0.125 short of the face: d1 = 4 and d2 = −4 give 3.875 / 8 =
            // 0.484375.
            const double fr = d.box ? (d.d1 - 0.125) * d.k : (d.d1 - 0.125) / (d.d1 - d.d2);
            if (fr >= leave) return BrushEntry{true};
            // The first face outside is taken even when its fraction is negative, as for d1 =
            // 0.05; enter then stays 0 and the hit is at the start. On equal fractions the earlier
            // face keeps the hit.
            if (out.face < 0 || fr > out.enter) {
                out.enter = std::max(out.enter, fr);
                out.face = static_cast<int>(f);
            }
        } else if (d.d2 > 0) {
            // The path leaves through this face, with no 0.125 margin: d1 = −2 and d2 = 6 give
            // 0.25. A start exactly on the face gives 0, which is not after enter, so moving off a
            // surface misses.
            const double fr = d.box ? d.d1 * d.k : d.d1 / (d.d1 - d.d2);
            if (d.box || fr < leave) {
                if (fr <= out.enter) return BrushEntry{true};
                // leave is narrowed in single precision, while enter stays a double until the hit
                // is stored.
                leave = std::min(leave, f32(fr));
            }
            out.end_inside = false;
        }
    }
    return out;
}

// One face's step of the CoD2 entry test over distances already rounded to
// single precision; false when the path misses the brush.
struct Cod2EntryState {
    BrushEntry out;
    // Kept in single precision during the steps; the caller sets leave to the current fraction
    // before the first one.
    float enter = 0;
    float leave = 0;
};

inline bool cod2_face_step(Cod2EntryState& st, float d1, float d2, bool box, double k, std::size_t f) {
    BrushEntry& out = st.out;
    if (d1 > 0) {
        if (d2 >= std::min(0.125f, d1)) return false;
        if (!(d2 <= 0)) out.end_inside = false;
        if (box) {
            const float fr = f32((static_cast<double>(d1) - 0.125) * k);
            if (fr >= st.leave) return false;
            if (out.face < 0 || fr > st.enter) {
                st.enter = std::max(st.enter, fr);
                out.face = static_cast<int>(f);
            }
        } else {
            // For a side the quotient num / den is compared by multiplying out in double, and the
            // division is done only when the face is accepted. den is positive here, because d2 is
            // below d1.
            const float num = d1 - 0.125f;
            const float den = d1 - d2;
            if (static_cast<double>(num) >= static_cast<double>(den) * st.leave) return false;
            if (out.face < 0 || static_cast<double>(num) > static_cast<double>(den) * st.enter) {
                st.enter = std::max(st.enter, num / den);
                out.face = static_cast<int>(f);
            }
        }
    } else if (d2 > 0) {
        if (box) {
            const float fr = f32(static_cast<double>(d1) * k);
            if (fr <= st.enter) return false;
            st.leave = std::min(st.leave, fr);
        } else {
            // d1/(d1 − d2) with the signs of both turned, so that the
            // denominator is positive and the comparisons keep their sense.
            const float num = -d1;
            const float den = d2 - d1;
            // An exit later than the current leave changes nothing but end_inside; an earlier one
            // must still come after enter.
            if (static_cast<double>(num) < static_cast<double>(den) * st.leave) {
                if (static_cast<double>(num) <= static_cast<double>(den) * st.enter) return false;
                st.leave = num / den;
            }
        }
        out.end_inside = false;
    }
    return true;
}

// The faces in `face_distances` order with its CoD2 roundings, the six box
// faces unrolled and the sides read in place.
BrushEntry brush_entry_cod2(const ClipTraceContext& ctx, const ClipBrush& brush, float fraction) {
    const ClipSweep& sw = ctx.sweep;
    Cod2EntryState st;
    st.leave = fraction;
    const float extent[3] = {sw.radius_x, sw.radius_y, sw.capsule_half_z};
    for (std::size_t a = 0; a < 3; ++a) {
        const double b = brush.mins[a];
        const float d1 = f32((b - sw.start[a]) - extent[a]);
        const float d2 = f32((b - sw.end[a]) - extent[a]);
        // The same signs of the reciprocal as in face_distances; the face numbers 0 to 2 here and
        // 3 to 5 below let brush_sweep_test recover axis and direction.
        if (!cod2_face_step(st, d1, d2, true, -sw.inv_neg_delta[a], a)) return BrushEntry{true};
    }
    for (std::size_t a = 0; a < 3; ++a) {
        const double b = brush.maxs[a];
        const float d1 = f32((static_cast<double>(sw.start[a]) - b) - extent[a]);
        const float d2 = f32((static_cast<double>(sw.end[a]) - b) - extent[a]);
        if (!cod2_face_step(st, d1, d2, true, sw.inv_neg_delta[a], 3 + a)) return BrushEntry{true};
    }
    const std::vector<ClipPlane>& planes = ctx.clip_map.planes;
    for (std::size_t i = 0; i < brush.sides.size(); ++i) {
        const ClipPlane& plane = at(planes, brush.sides[i].plane);
        const double offset =
            f32(std::fabs(sw.half_height * plane.normal[2]) + (static_cast<double>(plane.dist) + sw.radius));
        const float d1 = f32(dot_zyx(sw.start, plane.normal) - offset);
        const float d2 = f32(dot_zyx(sw.end, plane.normal) - offset);
        // k is passed as 0 because a side never reads it.
        if (!cod2_face_step(st, d1, d2, false, 0, 6 + i)) return BrushEntry{true};
    }
    // The steps update st.enter, so the value in the returned entry has to be filled in at the
    // end.
    st.out.enter = st.enter;
    return st.out;
}

// The first tests of `brush_sweep_test`, which turn most brushes of a leaf
// away: asked by the leaf's loop too, a brush turned away costs no call of
// the whole test.
bool brush_turned_away(const ClipSweep& sw, const ClipBrush& brush) {
    if ((brush.contents & sw.content_mask) == 0) return true;
    for (int a = 0; a < 3; ++a) {
        // The centre bounds already include the capsule's reach and a margin for a moving trace,
        // so the brush box is used as it is. Boxes that just touch are kept.
        if (brush.mins[a] > sw.centre_maxs[a] || sw.centre_mins[a] > brush.maxs[a]) return true;
    }
    return false;
}

// The test of `brush_turned_away` made of a leaf brush box.
[[gnu::always_inline]] inline bool box_turned_away(const ClipSweep& sw, const LeafBrushBox& box) {
    // The fourth float of mins carries the contents as raw bits. It has to be read with bit_cast,
    // as a numeric conversion would change it.
    if ((std::bit_cast<std::uint32_t>(box.mins[3]) & sw.content_mask) == 0) return true;
#if defined(__SSE2__)
    // Lane by lane the scalar test's comparisons; the fourth lanes (the
    // contents and the index) are dropped.
    const __m128 lo = _mm_setr_ps(sw.centre_mins[0], sw.centre_mins[1], sw.centre_mins[2], 0.0f);
    const __m128 hi = _mm_setr_ps(sw.centre_maxs[0], sw.centre_maxs[1], sw.centre_maxs[2], 0.0f);
    // _mm_load_ps needs 16-byte aligned data, which LeafBrushBox must keep providing. As in the
    // scalar form, a comparison with NaN is false and does not turn the box away.
    const __m128 away = _mm_or_ps(_mm_cmpgt_ps(_mm_load_ps(box.mins.data()), hi),
                                  _mm_cmpgt_ps(lo, _mm_load_ps(box.maxs.data())));
    // Bits 0 to 2 are x, y and z. A mask of 8 comes from the fourth lane alone, so it gives 0
    // after the and, and the box is kept.
    return (_mm_movemask_ps(away) & 7) != 0;
#else
    for (std::size_t a = 0; a < 3; ++a) {
        if (box.mins[a] > sw.centre_maxs[a] || sw.centre_mins[a] > box.maxs[a]) return true;
    }
    return false;
#endif
}

void sweep_brush_leaf(const ClipTraceContext& ctx, const LeafBrushNode& node, ClipTraceResult& result) {
    const std::size_t first = node.first_leaf_brush;
    // The boxes are used only if they cover the node's whole range. An empty span sends a node
    // with brushes to the loop below, which reads each brush through the leaf brush list.
    if (first + node.count <= ctx.leaf_brush_boxes.size()) {
        // Most brushes of a leaf are turned away by their boxes: those are
        // read side by side, and only a brush let through is read itself.
        const LeafBrushBox* const boxes = ctx.leaf_brush_boxes.data() + first;
        for (std::size_t k = 0; k < node.count; ++k) {
            const LeafBrushBox& box = boxes[k];
            if (box_turned_away(ctx.sweep, box)) continue;
            // The fourth float of maxs holds the brush index as raw bits, so the leaf brush list
            // is not needed here.
            const std::uint32_t index = std::bit_cast<std::uint32_t>(box.maxs[3]);
            brush_sweep_test(ctx, at(ctx.clip_map.brushes, index), result);
        }
        return;
    }
    for (std::size_t k = 0; k < node.count; ++k) {
        const std::uint16_t index = at(ctx.clip_map.leaf_brushes, std::size_t{node.first_leaf_brush} + k);
        const ClipBrush& brush = at(ctx.clip_map.brushes, index);
        if (brush_turned_away(ctx.sweep, brush)) continue;
        brush_sweep_test(ctx, brush, result);
    }
}

}  // namespace

ClipScratchLease::ClipScratchLease() {
    ThreadClipState& state = thread_state();
    // One scratch exists per thread, so a trace started inside another on the same thread would
    // overwrite its stamps and leaf list.
    if (state.taken) internal_error("clip trace scratch taken twice on one thread");
    state.taken = true;
    taken_ = &state.taken;
    scratch_ = &state.scratch;
    leaf_list_ = &state.leaf_list;
}

// Only the flag is cleared; the vectors keep their capacity for the thread's next trace.
ClipScratchLease::~ClipScratchLease() { *taken_ = false; }

ClipArithMode clip_arith_mode(const SharedClipMap& map) {
    return map.mesh ? ClipArithMode::Cod4 : ClipArithMode::Cod2;
}

namespace {

// The sweep of one arithmetic mode: every trace asks for one, and with the
// mode fixed no step of it tests the mode again.
template <ClipArithMode MODE>
ClipSweep clip_sweep_in_mode(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                             const math::Vec3& maxs, std::uint32_t content_mask) {
    ClipSweep sw;
    sw.mode = MODE;
    sw.content_mask = content_mask;
    math::Vec3& h = sw.half_extents;
    for (int i = 0; i < 3; ++i) {
        // The trace moves the centre of the box, not its origin. With mins z = 0 and maxs z = 72,
        // c is 36 and the half extent is 36, so a start at z = 100 becomes 136.
        const double c = (static_cast<double>(mins[i]) + maxs[i]) * 0.5;
        if constexpr (MODE == ClipArithMode::Cod2) {
            // Cod2 mode rounds the centre first and builds on the rounded value.
            const float cf = f32(c);
            h[i] = maxs[i] - cf;
            sw.start[i] = start[i] + cf;
            sw.end[i] = cf + end[i];
            sw.delta[i] = sw.end[i] - sw.start[i];
            sw.midpoint[i] = f32((static_cast<double>(sw.end[i]) + sw.start[i]) * 0.5);
        } else {
            h[i] = f32(maxs[i] - c);
            sw.start[i] = f32(start[i] + c);
            // e is kept in double so that delta and midpoint are formed from the unrounded end,
            // not from sw.end.
            const double e = end[i] + c;
            sw.end[i] = f32(e);
            sw.delta[i] = f32(e - sw.start[i]);
            sw.midpoint[i] = f32((e + sw.start[i]) * 0.5);
        }
    }
    // The box becomes an upright capsule: half extents (15, 15, 36) give radius 15 and half height
    // 21. If the box is lower than it is wide in x, the radius is the z extent and the half height
    // is 0. The y extent has no part in it.
    const float r = h[2] < h[0] ? h[2] : h[0];
    const float hc = h[2] - r;
    sw.radius = r;
    sw.half_height = hc;
    float wr = 1;
    float wz = 1;
    // A resting trace leaves the three capsule extents and is_point at their ClipSweep defaults
    // and widens the centre bounds by 1 only.
    if (!same_point(start, end)) {
        sw.radius_x = r;
        sw.radius_y = r;
        sw.capsule_half_z = r + hc;
        wr = std::fabs(r) + 1;
        wz = std::fabs(r + hc) + 1;
        sw.is_point = (static_cast<double>(h[0]) + h[1]) + h[2] == 0 ? 1 : 0;
    }
    // Three bounds of the whole motion are built: the tight capsule bounds, the centre bounds with
    // a margin of 1 added, and below them the box bounds from the full half extents plus 1.
    for (int i = 0; i < 3; ++i) {
        const float lo = std::min(sw.start[i], sw.end[i]);
        const float hi = std::max(sw.start[i], sw.end[i]);
        if (i < 2) {
            sw.capsule_mins[i] = lo - r;
            sw.capsule_maxs[i] = hi + r;
            sw.centre_mins[i] = lo - wr;
            sw.centre_maxs[i] = hi + wr;
        } else {
            sw.capsule_mins[i] = f32((static_cast<double>(lo) - hc) - r);
            sw.capsule_maxs[i] = f32((static_cast<double>(hi) + hc) + r);
            sw.centre_mins[i] = lo - wz;
            sw.centre_maxs[i] = hi + wz;
        }
        const float margin = std::fabs(h[i]) + 1;
        sw.box_mins[i] = lo - margin;
        sw.box_maxs[i] = hi + margin;
    }
    double q = static_cast<double>(h[2]) * h[2] +
               (static_cast<double>(h[1]) * h[1] + static_cast<double>(h[0]) * h[0]);
    // Cod2 mode rounds the sum before the root and again after it; Cod4 mode rounds once.
    if constexpr (MODE == ClipArithMode::Cod2) q = f32(q);
    sw.box_radius = f32(std::sqrt(q));
    const math::Vec3& d = sw.delta;
    sw.length_sq = f32(static_cast<double>(d[2]) * d[2] +
                       (static_cast<double>(d[1]) * d[1] + static_cast<double>(d[0]) * d[0]));
    sw.length = std::sqrt(sw.length_sq);
    for (int i = 0; i < 3; ++i) {
        sw.half_delta[i] = d[i] * 0.5f;
        sw.abs_half_delta[i] = std::fabs(sw.half_delta[i]);
        const float back = sw.start[i] - sw.end[i];
        // The reciprocal of start − end, with 0 instead of an infinity for an axis that does not
        // move. Readers have to exclude that case or tolerate the zero.
        sw.inv_neg_delta[i] = back == 0 ? 0.0f : 1.0f / back;
    }
    const float w0 = sw.capsule_maxs[0] - sw.capsule_mins[0];
    const float w1 = sw.capsule_maxs[1] - sw.capsule_mins[1];
    const float w2 = sw.capsule_maxs[2] - sw.capsule_mins[2];
    // The box's volume is 8·h0·h1·h2, so this compares the path length times twice that volume
    // with the volume of the capsule bounds. Half extents (15, 15, 36) moved 100 along x give
    // 12960000 against 130·30·72 = 280800, which sets the flag.
    const double lhs = static_cast<double>(sw.length) * (((static_cast<double>(h[0]) * 16) * h[1]) * h[2]);
    const double rhs = (static_cast<double>(w1) * w0) * w2;
    sw.axes_only = lhs > rhs ? 1 : 0;
    return sw;
}

}  // namespace

ClipSweep setup_clip_sweep(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                           const math::Vec3& maxs, std::uint32_t content_mask, ClipArithMode mode) {
    // The mode is tested once here and is a compile-time constant in the body.
    if (mode == ClipArithMode::Cod2)
        return clip_sweep_in_mode<ClipArithMode::Cod2>(start, end, mins, maxs, content_mask);
    return clip_sweep_in_mode<ClipArithMode::Cod4>(start, end, mins, maxs, content_mask);
}

void begin_trace(ClipTraceScratch& scratch, const SharedClipMap& map) {
    // Marks left by earlier traces carry other stamps, so raising the number discards them without
    // touching the arrays.
    ++scratch.trace_stamp;
    // After the counter wraps, old marks could match again and 0 would match untouched entries.
    // The arrays are cleared and counting restarts at 1.
    if (scratch.trace_stamp == 0) {
        std::fill(scratch.edge_stamps.begin(), scratch.edge_stamps.end(), 0u);
        std::fill(scratch.vert_stamps.begin(), scratch.vert_stamps.end(), 0u);
        std::fill(scratch.partition_stamps.begin(), scratch.partition_stamps.end(), 0u);
        scratch.trace_stamp = 1;
    }
    // The arrays only ever grow, and most traces find them long enough.
    if (scratch.edge_stamps.size() < map.edges.size()) scratch.edge_stamps.resize(map.edges.size(), 0u);
    if (scratch.vert_stamps.size() < map.verts.size()) scratch.vert_stamps.resize(map.verts.size(), 0u);
    if (scratch.partition_stamps.size() < map.partitions.size()) {
        scratch.partition_stamps.resize(map.partitions.size(), 0u);
    }
}

float widen_bound_x87(float centre, float half, float margin) {
    // Both additions run in the extended format and only the final result is rounded to single,
    // whereas the Cod2 path of trace_box_over rounds after each step.
    const math::Ext80 sum = math::x87_add_core(math::x87_from_f32(centre), math::x87_from_f32(half));
    return math::x87_to_f32(math::x87_add_core(sum, math::x87_from_f32(margin)));
}

void gather_leafs(const SharedClipMap& map, const math::Vec3& lower, const math::Vec3& upper,
                  std::int32_t node, ClipArithMode mode, std::vector<std::uint32_t>& list) {
    while (node >= 0) {
        const ClipNode& n = at(map.nodes, static_cast<std::size_t>(node));
        const ClipPlane& p = at(map.planes, n.plane);
        math::Vec3 a{};
        math::Vec3 b{};
        for (int i = 0; i < 3; ++i) {
            const bool negative = (p.signbits >> i & 1u) != 0;
            // a is the box corner furthest along the normal and b the one furthest against it, so
            // two dot products bound the whole box. For normal (0.6, −0.8, 0), a takes the upper x
            // and the lower y.
            a[i] = negative ? lower[i] : upper[i];
            b[i] = negative ? upper[i] : lower[i];
        }
        bool front = false;
        bool back = false;
        if (mode == ClipArithMode::Cod4) {
            front = dot_d(a, p.normal) > p.dist;
            back = p.dist > dot_d(b, p.normal);
        } else if (p.type < 3) {
            // An axial plane needs one coordinate. A box that just touches the plane goes to one
            // side only.
            if (lower[p.type] >= p.dist) {
                front = true;
            } else if (p.dist >= upper[p.type]) {
                back = true;
            } else {
                front = back = true;
            }
        } else {
            const auto dot_x_yz = [&](const math::Vec3& c) {
                return f32(
                    static_cast<double>(c[0]) * p.normal[0] +
                    (static_cast<double>(c[1]) * p.normal[1] + static_cast<double>(c[2]) * p.normal[2]));
            };
            front = dot_x_yz(a) >= p.dist;
            back = p.dist > dot_x_yz(b);
        }
        if (front && !back) {
            node = n.children[0];
        } else if (back && !front) {
            node = n.children[1];
        } else {
            // Reached when the box spans the plane, and also when neither flag is set. The front
            // is handled by recursion and the back by the loop, so leaves are listed front first.
            gather_leafs(map, lower, upper, n.children[0], mode, list);
            node = n.children[1];
        }
    }
    // A negative child encodes a leaf as its complement: −1 is leaf 0, −2 is leaf 1. Once the list
    // is at its limit, further leaves are not added.
    if (list.size() < CLIP_LEAF_LIST_LIMIT) list.push_back(static_cast<std::uint32_t>(~node));
}

namespace {

ClipTraceResult trace_box_over(const SharedClipMap& map, const math::Vec3& start, const math::Vec3& end,
                               const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t content_mask,
                               bool brush_boxes) {
    const ClipArithMode mode = clip_arith_mode(map);
    const ClipSweep sw = setup_clip_sweep(start, end, mins, maxs, content_mask, mode);
    ClipTraceResult result;
    // The lease lives until the function returns, since ctx refers to its scratch throughout the
    // descent.
    ClipScratchLease lease;
    begin_trace(lease.scratch(), map);
    // With brush_boxes false the span is empty, and sweep_brush_leaf then reads the brushes
    // themselves.
    const ClipTraceContext ctx{map, lease.scratch(), sw,
                               brush_boxes ? std::span<const LeafBrushBox>(map.leaf_brush_boxes())
                                           : std::span<const LeafBrushBox>()};
    // Without motion there is no path to split, so the leaves under the box, widened by 1, are
    // gathered and tested for overlap.
    if (same_point(start, end)) {
        math::Vec3 lower{};
        math::Vec3 upper{};
        for (int i = 0; i < 3; ++i) {
            const float h = sw.half_extents[i];
            if (mode == ClipArithMode::Cod4) {
                lower[i] = widen_bound_x87(sw.start[i], -h, -1.0f);
                upper[i] = widen_bound_x87(sw.start[i], h, 1.0f);
            } else {
                lower[i] = (sw.start[i] - h) - 1.0f;
                upper[i] = (sw.start[i] + h) + 1.0f;
            }
        }
        std::vector<std::uint32_t>& leaves = lease.leaf_list();
        leaves.clear();
        // Reserving the limit once keeps gather_leafs from reallocating in this and later traces
        // of the thread.
        if (leaves.capacity() < CLIP_LEAF_LIST_LIMIT) leaves.reserve(CLIP_LEAF_LIST_LIMIT);
        gather_leafs(map, lower, upper, 0, mode, leaves);
        for (const std::uint32_t leaf : leaves) {
            // An all-solid result is final, so the remaining leaves are skipped.
            if (result.allsolid != 0) break;
            position_test_leaf(ctx, at(map.leafs, leaf), result);
        }
        leaves.clear();
    } else {
        // The segment covers the whole sweep, from fraction 0 to the result's initial fraction.
        descend_world_tree(ctx, 0, ClipSegmentPoint{sw.start, 0}, ClipSegmentPoint{sw.end, result.fraction},
                           result);
    }
    return result;
}

}  // namespace

ClipTraceResult clipmap_trace_box(const SharedClipMap& map, const math::Vec3& start, const math::Vec3& end,
                                  const math::Vec3& mins, const math::Vec3& maxs,
                                  std::uint32_t content_mask) {
    return trace_box_over(map, start, end, mins, maxs, content_mask, true);
}

ClipTraceResult clipmap_trace_box_by_brushes(const SharedClipMap& map, const math::Vec3& start,
                                             const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                                             std::uint32_t content_mask) {
    return trace_box_over(map, start, end, mins, maxs, content_mask, false);
}

ClipTraceResult trace_clip_model(const SharedClipMap& map, const ClipLeaf& leaf, const math::Vec3& start,
                                 const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                                 std::uint32_t content_mask) {
    const ClipSweep sw = setup_clip_sweep(start, end, mins, maxs, content_mask, clip_arith_mode(map));
    ClipTraceResult result;
    ClipScratchLease lease;
    begin_trace(lease.scratch(), map);
    const ClipTraceContext ctx{map, lease.scratch(), sw, map.leaf_brush_boxes()};
    // A submodel is a single leaf, so both cases go straight to the leaf tests without a tree
    // descent or a leaf list.
    if (same_point(start, end)) {
        position_test_leaf(ctx, leaf, result);
    } else {
        sweep_test_leaf(ctx, leaf, result);
    }
    return result;
}

void apply_walkable_rule(ClipTraceResult& result) {
    // A normal with z of at least 0.7, a slope of up to about 45.6 degrees, is walkable. A flag
    // that is already set stays, and a trace that started in solid is left alone, since its normal
    // need not come from a hit.
    if (result.walkable == 0 && result.startsolid == 0) result.walkable = result.normal[2] >= 0.7f ? 1 : 0;
}

ClipTraceResult trace_set_walkable(const ClipWorld& clip, const math::Vec3& start, const math::Vec3& end,
                                   const math::Vec3& mins, const math::Vec3& maxs,
                                   std::uint32_t content_mask) {
    ClipTraceResult r = clip.clipmap_trace_box(start, end, mins, maxs, content_mask);
    apply_walkable_rule(r);
    return r;
}

std::uint32_t clipmap_point_contents(const SharedClipMap& map, const math::Vec3& point) {
    return clip_map_point_contents(map, point);
}

std::uint32_t clip_map_point_contents(const SharedClipMap& map, const math::Vec3& point) {
    std::int32_t node = 0;
    while (node >= 0) {
        const ClipNode& n = at(map.nodes, static_cast<std::size_t>(node));
        const ClipPlane& p = at(map.planes, n.plane);
        // Axial planes subtract in single precision; others are computed in double and rounded
        // once before the sign is read.
        const float d = p.type < 3 ? point[p.type] - p.dist : f32(dot_d(point, p.normal) - p.dist);
        // A point exactly on the plane has d = 0 and goes to child 0.
        node = n.children[d < 0 ? 1 : 0];
    }
    return leaf_point_contents(map, at(map.leafs, static_cast<std::size_t>(~node)), point);
}

std::uint32_t leaf_point_contents(const SharedClipMap& map, const ClipLeaf& leaf, const math::Vec3& point) {
    // Node 0 stands for a leaf without brushes, so it is never walked from here.
    if (leaf.leaf_brush_node == 0) return 0;
    for (int a = 0; a < 3; ++a) {
        // The bounds are exclusive, and the negated form also returns 0 for a NaN coordinate.
        if (!(point[a] > leaf.mins[a] && point[a] < leaf.maxs[a])) return 0;
    }
    return brush_tree_point_contents(map, leaf.leaf_brush_node, point);
}

std::uint32_t brush_tree_point_contents(const SharedClipMap& map, std::uint32_t node,
                                        const math::Vec3& point) {
    std::uint32_t contents = 0;
    for (;;) {
        const LeafBrushNode& n = at(map.leaf_brush_nodes, node);
        if (n.flags == 1) {
            // next == 1 marks a subtree stored directly after this node that applies on both sides
            // of the split, so it is visited in addition to the chosen child.
            if (n.next == 1) contents |= brush_tree_point_contents(map, node + 1, point);
            // Child offsets are relative to the current node. A point exactly on the split takes
            // the second child.
            node += point[checked_axis(n.axis)] > n.dist ? n.child_offset[0] : n.child_offset[1];
            continue;
        }
        for (std::size_t k = 0; k < n.count; ++k) {
            const ClipBrush& brush =
                at(map.brushes, at(map.leaf_brushes, std::size_t{n.first_leaf_brush} + k));
            bool inside = true;
            // Here the bounds are inclusive, as are the sides below. Brushes that contain the
            // point are combined by or, so the result can hold several contents bits.
            for (int a = 0; a < 3 && inside; ++a)
                inside = brush.mins[a] <= point[a] && point[a] <= brush.maxs[a];
            for (std::size_t s = 0; s < brush.sides.size() && inside; ++s) {
                const ClipPlane& p = at(map.planes, brush.sides[s].plane);
                // This sum adds y to x and then z, its own order beside dot_zyx and dot_d.
                const double d = (static_cast<double>(p.normal[1]) * point[1] +
                                  static_cast<double>(p.normal[0]) * point[0]) +
                                 static_cast<double>(p.normal[2]) * point[2];
                inside = d <= static_cast<double>(p.dist);
            }
            if (inside) contents |= brush.contents;
        }
        return contents;
    }
}

void descend_world_tree(const ClipTraceContext& ctx, std::int32_t node, ClipSegmentPoint p1,
                        ClipSegmentPoint p2, ClipTraceResult& result) {
    const SharedClipMap& map = ctx.clip_map;
    const ClipSweep& sw = ctx.sweep;
    const std::vector<ClipNodeBounds>& bounds = map.node_bounds();
    // The half width used at planes that are not axial. In Cod2 mode a box gets 2048, so both
    // children are visited unless the path is far from the plane; in Cod4 mode the box radius plus
    // 0.125 is enough.
    float general_offset = 2048.0f;
    if (sw.is_point != 0) {
        general_offset = 0.125f;
    } else if (sw.mode == ClipArithMode::Cod4) {
        general_offset = sw.box_radius + 0.125f;
    }
    while (node >= 0) {
        const auto index = static_cast<std::size_t>(node);
        const ClipNodeBounds& box = at(bounds, index);
        for (int a = 0; a < 3; ++a) {
            // The node's bounds are tested against the whole sweep, not the current part of it.
            if (box.mins[a] > sw.box_maxs[a] || sw.box_mins[a] > box.maxs[a]) return;
        }
        const ClipNode& n = at(map.nodes, index);
        const ClipPlane& p = at(map.planes, n.plane);
        float t1 = 0;
        float t2 = 0;
        float offset = general_offset;
        if (p.type < 3) {
            t1 = p1.pos[p.type] - p.dist;
            t2 = p2.pos[p.type] - p.dist;
            // At an axial plane the box's reach is exactly its half extent on that axis.
            offset = sw.half_extents[p.type] + 0.125f;
        } else {
            t1 = f32(dot_d(p1.pos, p.normal) - p.dist);
            t2 = f32(dot_d(p2.pos, p.normal) - p.dist);
        }
        if (t1 >= offset && t2 >= offset) {
            node = n.children[0];
            continue;
        }
        if (t1 <= -offset && t2 <= -offset) {
            node = n.children[1];
            continue;
        }
        // The best hit already lies at or before the start of this part, so nothing below can
        // improve on it.
        if (!(result.fraction > p1.fraction)) return;
        const SlabSplit split = split_slab(t1, t2, offset);
        // The part nearer the start goes first, so that its hits can prune the other side. It has
        // to use p1 before the next statement moves it.
        descend_world_tree(ctx, n.children[static_cast<std::size_t>(split.side)], p1,
                           lerp_point(p1, p2, split.frac1), result);
        p1 = lerp_point(p1, p2, split.frac2);
        node = n.children[static_cast<std::size_t>(1 - split.side)];
    }
    // The leaf is swept with the whole path up to the current fraction; the split points only
    // select which leaves are reached.
    sweep_test_leaf(ctx, at(map.leafs, static_cast<std::size_t>(~node)), result);
}

void position_test_leaf(const ClipTraceContext& ctx, const ClipLeaf& leaf, ClipTraceResult& result) {
    const SharedClipMap& map = ctx.clip_map;
    const ClipSweep& sw = ctx.sweep;
    if ((leaf.brush_contents & sw.content_mask) != 0) {
        bool overlap = true;
        for (int a = 0; a < 3 && overlap; ++a) {
            // Strict in both modes, so a leaf that merely touches the capsule bounds is passed
            // over for brushes.
            overlap = leaf.mins[a] < sw.capsule_maxs[a] && sw.capsule_mins[a] < leaf.maxs[a];
        }
        if (overlap) {
            descend_position_tree(ctx, leaf.leaf_brush_node, result);
            // A solid brush wins over terrain, which is then not tested.
            if (result.allsolid != 0) return;
        }
    }
    if ((leaf.terrain_contents & sw.content_mask) == 0) return;
    for (std::size_t k = 0; k < leaf.coll_aabb_count; ++k) {
        const std::size_t tree_index = std::size_t{leaf.first_coll_aabb} + k;
        const CollisionAabbTree& tree = at(map.aabb_trees, tree_index);
        const ClipMaterial& material = at(map.materials, tree.material);
        if ((material.contents & sw.content_mask) == 0) continue;
        if (map.mesh) {
            position_aabb_tree(ctx, tree_index, result);
        } else {
            position_aabb_tree_cod2(ctx, tree_index, result);
        }
        if (result.allsolid != 0) {
            // The tree's material describes the contact and replaces whatever the tree test left
            // in these fields.
            result.surface_flags = material.surface_flags;
            result.contents = material.contents;
            result.hit_kind = 1;
            result.material = tree.material;
            return;
        }
    }
}

void sweep_test_leaf(const ClipTraceContext& ctx, const ClipLeaf& leaf, ClipTraceResult& result) {
    const SharedClipMap& map = ctx.clip_map;
    const ClipSweep& sw = ctx.sweep;
    // A hit at the start cannot be improved.
    if (result.fraction == 0) return;
    if ((leaf.brush_contents & sw.content_mask) != 0 &&
        centre_path_meets_box(sw, leaf.mins, leaf.maxs, result.fraction)) {
        descend_sweep_tree(ctx, leaf.leaf_brush_node, ClipSegmentPoint{sw.start, 0},
                           ClipSegmentPoint{sw.end, result.fraction}, result);
        if (result.fraction == 0) return;
    }
    if ((leaf.terrain_contents & sw.content_mask) == 0) return;
    for (std::size_t k = 0; k < leaf.coll_aabb_count && result.fraction != 0; ++k) {
        const std::size_t tree_index = std::size_t{leaf.first_coll_aabb} + k;
        const CollisionAabbTree& tree = at(map.aabb_trees, tree_index);
        const ClipMaterial& material = at(map.materials, tree.material);
        if ((material.contents & sw.content_mask) == 0) continue;
        // Remembering the fraction shows whether this tree gave a nearer hit. Without the
        // comparison a tree further away would replace the material of the closer one.
        const float before = result.fraction;
        sweep_aabb_tree(ctx, tree_index, result);
        if (result.fraction < before) {
            result.surface_flags = material.surface_flags;
            result.contents = material.contents;
            result.hit_kind = 1;
            result.material = tree.material;
        }
    }
}

void descend_position_tree(const ClipTraceContext& ctx, std::uint32_t node, ClipTraceResult& result) {
    const ClipSweep& sw = ctx.sweep;
    for (;;) {
        const LeafBrushNode& n = at(ctx.clip_map.leaf_brush_nodes, node);
        if (n.flags != 1) {
            if ((n.contents & sw.content_mask) != 0) position_test_brush_leaf(ctx, n, result);
            return;
        }
        // split_contents covers the whole subtree, so a mask without a common bit prunes it here.
        if ((n.split_contents & sw.content_mask) == 0) return;
        if (n.next == 1) {
            // The subtree stored directly after the node is not divided by the split and is tested
            // first.
            descend_position_tree(ctx, node + 1, result);
            if (result.allsolid != 0) return;
        }
        const std::size_t axis = checked_axis(n.axis);
        // A side is skipped only if the capsule bounds lie strictly beyond the split; touching it
        // visits both children.
        if (sw.capsule_mins[axis] > n.dist) {
            node += n.child_offset[0];
        } else if (sw.capsule_maxs[axis] < n.dist) {
            node += n.child_offset[1];
        } else {
            descend_position_tree(ctx, node + n.child_offset[0], result);
            if (result.allsolid != 0) return;
            node += n.child_offset[1];
        }
    }
}

void descend_sweep_tree(const ClipTraceContext& ctx, std::uint32_t node, ClipSegmentPoint p1,
                        const ClipSegmentPoint& p2, ClipTraceResult& result) {
    const ClipSweep& sw = ctx.sweep;
    for (;;) {
        const LeafBrushNode& n = at(ctx.clip_map.leaf_brush_nodes, node);
        if (n.flags != 1) {
            if ((n.contents & sw.content_mask) != 0) sweep_brush_leaf(ctx, n, result);
            return;
        }
        if ((n.split_contents & sw.content_mask) == 0) return;
        // The undivided subtree gets the full segment, and its hits can already lower the fraction
        // tested below.
        if (n.next == 1) descend_sweep_tree(ctx, node + 1, p1, p2, result);
        const std::size_t axis = checked_axis(n.axis);
        const float t1 = p1.pos[axis] - n.dist;
        const float t2 = p2.pos[axis] - n.dist;
        // range shrinks the slab around the split. A half extent of 15 and a range of 4 give
        // 11.125; a range of 20 gives −4.875, which describes a gap between the two children
        // instead of an overlap.
        const float offset = (sw.half_extents[axis] + 0.125f) - n.range;
        if (t1 >= offset && t2 >= offset) {
            // Possible only when offset is zero or negative: the segment stays within the gap, for
            // example t1 = t2 = 0 with offset −4.875, and neither child is visited.
            if (t1 <= -offset && t2 <= -offset) return;
            node += n.child_offset[0];
            continue;
        }
        if (t1 <= -offset && t2 <= -offset) {
            node += n.child_offset[1];
            continue;
        }
        if (!(result.fraction > p1.fraction)) return;
        // With a negative offset the parts no longer meet: t1 = 10, t2 = −10 and offset = −5 give
        // a first part ending at 0.25 and a second starting at 0.75.
        const SlabSplit split = split_slab(t1, t2, offset);
        const auto side = static_cast<std::size_t>(split.side);
        descend_sweep_tree(ctx, node + n.child_offset[side], p1, lerp_point(p1, p2, split.frac1), result);
        p1 = lerp_point(p1, p2, split.frac2);
        node += n.child_offset[1 - side];
    }
}

void brush_sweep_test(const ClipTraceContext& ctx, const ClipBrush& brush, ClipTraceResult& result) {
    const ClipSweep& sw = ctx.sweep;
    if (brush_turned_away(sw, brush)) return;
    const BrushEntry entry = sw.mode == ClipArithMode::Cod4 ? brush_entry_cod4(ctx, brush, result.fraction)
                                                            : brush_entry_cod2(ctx, brush, result.fraction);
    if (entry.missed) return;
    // Written before the face is looked at, so a brush that only contains the start also leaves
    // its contents in the result.
    result.contents = brush.contents;
    if (entry.face < 0) {
        result.startsolid = 1;
        // Starting inside and leaving sets startsolid but keeps the fraction, so later brushes can
        // still stop the path. Only a path that also ends inside becomes all-solid at fraction 0.
        if (entry.end_inside) {
            result.allsolid = 1;
            result.fraction = 0;
            if (sw.mode == ClipArithMode::Cod4) result.surface_flags = 0;
        }
        return;
    }
    const auto face = static_cast<std::size_t>(entry.face);
    std::uint16_t material = 0;
    // Faces 0 to 2 face down their axis and 3 to 5 up it. Face 4 gives a = 1, normal (0, 1, 0) and
    // the material at axial_material[1][1].
    if (face < 6) {
        const std::size_t a = face % 3;
        result.normal = math::Vec3{};
        result.normal[a] = face < 3 ? -1.0f : 1.0f;
        material = at(brush.axial_material[face < 3 ? 0 : 1], a);
    } else {
        const ClipBrushSide& side = at(brush.sides, face - 6);
        result.normal = at(ctx.clip_map.planes, side.plane).normal;
        material = side.material;
    }
    // The entry tests accept only faces reached before the previous fraction, so this replaces a
    // later hit with a nearer one.
    result.fraction = f32(entry.enter);
    result.material = material;
    result.surface_flags = at(ctx.clip_map.materials, material).surface_flags;
    result.hit_kind = 1;
    // Clears the flag of an earlier hit, so that apply_walkable_rule judges the new normal.
    result.walkable = 0;
}

}  // namespace brov::world
