/*
 * Sweeps a moving sphere against triangle edges and borders of a CoD4 clip map by running shared
 * kernel templates with two number policies, the bounded double first and the extended one when a
 * decision could not be proven. The edge and border sweeps both go through the segment driver,
 * which takes the trace's current fraction as its limit, and write only the settled answer into
 * the trace. When the contact lies past an end of the segment, the edge sweep hands the end vertex
 * back, while the border sweep tests that end itself. Segment sweeps report giving up in their
 * result kind; border setup and end-point sweeps report it through the thread's inexact flag.
 */
#include "world/clipmap/mesh4.h"

#include "base/internal_error.h"
#include "math/bounded_f64.h"
#include "world/clipmap/mesh4_arith.h"
#include "world/clipmap/mesh4_kernels.h"

namespace brov::world {

std::array<math::Vec3, 3> fetch_triangle(const ClipMesh& mesh, std::size_t t) {
    const auto& tri = at(mesh.tri_indices, t);
    return {at(mesh.verts, tri[0]), at(mesh.verts, tri[1]), at(mesh.verts, tri[2])};
}

std::uint8_t mesh4_walkable_bit(const ClipMesh& mesh, std::size_t t, std::size_t e) {
    // Three bits per triangle, lowest bit first within a byte: triangle 5, edge 2 is bit 17, found
    // in byte 2 at position 1.
    const std::size_t bit = 3 * t + e;
    if (bit / 8 >= mesh.walkable_bits.size()) return 0;
    return static_cast<std::uint8_t>((mesh.walkable_bits[bit / 8] >> (bit % 8)) & 1U);
}

SegmentSweepResult mesh4_sweep_segment_fast(const math::Vec3& p, const math::Vec3& a, const math::Vec3& e,
                                            const math::Vec3& v, float radius, float fmax) {
    Mesh4Fast pol;
    SegmentSweepResult r = mesh4_kernel::sweep_segment(pol, p, a, e, v, radius, fmax);
    // The policy keeps this set once any step was undecided, so the whole result is dropped even
    // if later steps were certain.
    if (pol.gave_up) {
        SegmentSweepResult undecided{};
        undecided.kind = SegmentSweepKind::Undecided;
        return undecided;
    }
    return r;
}

SegmentSweepResult mesh4_sweep_segment_exact(const math::Vec3& p, const math::Vec3& a, const math::Vec3& e,
                                             const math::Vec3& v, float radius, float fmax) {
    Mesh4Exact pol;
    return mesh4_kernel::sweep_segment(pol, p, a, e, v, radius, fmax);
}

SegmentSweepResult mesh4_sweep_segment(const math::Vec3& p, const math::Vec3& a, const math::Vec3& e,
                                       const math::Vec3& v, float radius, float fmax) {
    SegmentSweepResult r = mesh4_sweep_segment_fast(p, a, e, v, radius, fmax);
    // Nothing has reached the trace yet, so a discarded fast answer leaves no mark.
    if (r.kind == SegmentSweepKind::Undecided) r = mesh4_sweep_segment_exact(p, a, e, v, radius, fmax);
    return r;
}

void apply_segment_sweep(const SegmentSweepResult& r, ClipTraceResult& trace) {
    if (r.kind != SegmentSweepKind::Touch) return;
    trace.fraction = r.fraction;
    trace.normal = r.normal;
    // Tests whether a value is present, not what it is: a carried 0 clears an earlier
    // `startsolid`, and an absent value keeps it.
    if (r.start_solid) trace.startsolid = *r.start_solid;
}

EdgeSweepOutcome mesh4_sweep_edge(const ClipTraceContext& ctx, const math::Vec3& p, const math::Vec3& a,
                                  const math::Vec3& e, const std::array<math::Vec3, 2>& ends, std::size_t t,
                                  std::size_t edge, ClipTraceResult& trace) {
    const ClipSweep& sw = ctx.sweep;
    // The fraction reached so far is the limit, so each touch narrows what later sweeps can
    // report.
    const SegmentSweepResult r = mesh4_sweep_segment(p, a, e, sw.delta, sw.radius, trace.fraction);
    apply_segment_sweep(r, trace);
    EdgeSweepOutcome out{};
    switch (r.kind) {
    case SegmentSweepKind::Miss:
    case SegmentSweepKind::Undecided:
        return out;
    case SegmentSweepKind::Touch:
        trace.walkable = mesh4_walkable_bit(*ctx.clip_map.mesh, t, edge);
        out.answer = EdgeAnswer::Hit;
        return out;
    case SegmentSweepKind::BeyondEnd:
        // `r.end` indexes the two-element `ends` just below.
        if (r.end > 1) internal_error("segment sweep end index out of range");
        out.answer = EdgeAnswer::End;
        out.vertex = ends[r.end];
        out.walkable = mesh4_walkable_bit(*ctx.clip_map.mesh, t, edge);
        return out;
    }
    return out;
}

BorderSegment mesh4_border_segment_fast(const ClipBorder& border, float offset, float start_z) {
    Mesh4Fast pol;
    BorderSegment s = mesh4_kernel::border_segment(pol, border, offset, start_z);
    // Only ever sets the flag, so the caller must clear it first or an old 1 would look like a
    // fresh failure.
    if (pol.gave_up) *math::inexact_flag_ptr() = 1;
    return s;
}

BorderSegment mesh4_border_segment_exact(const ClipBorder& border, float offset, float start_z) {
    Mesh4Exact pol;
    return mesh4_kernel::border_segment(pol, border, offset, start_z);
}

VertexSweepResult mesh4_sweep_vertex_fast(const math::Vec3& p, const math::Vec3& x, bool round_x, const math::Vec3& v,
                                          float length_sq, float radius, float fmax) {
    Mesh4Fast pol;
    VertexSweepResult r = mesh4_kernel::sweep_vertex(pol, p, x, round_x, v, length_sq, radius, fmax);
    if (pol.gave_up) *math::inexact_flag_ptr() = 1;
    return r;
}

VertexSweepResult mesh4_sweep_vertex_exact(const math::Vec3& p, const math::Vec3& x, bool round_x, const math::Vec3& v,
                                           float length_sq, float radius, float fmax) {
    Mesh4Exact pol;
    return mesh4_kernel::sweep_vertex(pol, p, x, round_x, v, length_sq, radius, fmax);
}

VertexSweepResult mesh4_sweep_vertex(const math::Vec3& p, const math::Vec3& x, bool round_x, const math::Vec3& v,
                                     float length_sq, float radius, float fmax) {
    std::uint8_t* flag = math::inexact_flag_ptr();
    *flag = 0;
    VertexSweepResult r = mesh4_sweep_vertex_fast(p, x, round_x, v, length_sq, radius, fmax);
    // Read before the clear that follows, which would otherwise erase the request for the exact
    // run.
    const bool gave_up = *flag != 0;
    *flag = 0;
    if (gave_up) r = mesh4_sweep_vertex_exact(p, x, round_x, v, length_sq, radius, fmax);
    return r;
}

void mesh4_sweep_border(const ClipTraceContext& ctx, const ClipBorder& border, float offset, ClipTraceResult& trace) {
    const ClipSweep& sw = ctx.sweep;
    std::uint8_t* flag = math::inexact_flag_ptr();
    *flag = 0;
    BorderSegment seg = mesh4_border_segment_fast(border, offset, sw.start[2]);
    const bool gave_up = *flag != 0;
    *flag = 0;
    // Must be settled here, since the centre height, both ends and the direction feed every test
    // below.
    if (gave_up) seg = mesh4_border_segment_exact(border, offset, sw.start[2]);
    const math::Vec3 p{sw.start[0], sw.start[1], seg.centre_z};
    const float fmax = trace.fraction;
    const SegmentSweepResult r = mesh4_sweep_segment(p, seg.a, seg.e, sw.delta, sw.radius, fmax);
    apply_segment_sweep(r, trace);
    if (r.kind != SegmentSweepKind::BeyondEnd) return;
    if (r.end > 1) internal_error("segment sweep end index out of range");
    // Takes the stored `b` rather than computing `a` − `e`: `e` comes from the unrounded ends, so
    // the difference need not equal `b` in single.
    const math::Vec3& x = r.end == 0 ? seg.a : seg.b;
    // `fmax` still equals the trace's fraction, because a beyond-end answer changed nothing. Only
    // end 0 asks for the contact's x to be rounded.
    const VertexSweepResult vr = mesh4_sweep_vertex(p, x, r.end == 0, sw.delta, sw.length_sq, sw.radius, fmax);
    if (!vr.touch) return;
    trace.fraction = vr.fraction;
    trace.normal = vr.normal;
    trace.walkable = 0;
    // Keeps a start-solid state found earlier, unlike a segment touch, which may overwrite it.
    trace.startsolid = trace.startsolid || vr.start_solid;
}

}  // namespace brov::world
