#pragma once
// Swept tests against the triangle mesh and the borders of a CoD4 clip map:
// a sphere against a segment (a triangle edge or a border), the border's
// segment in space, and a sphere against a segment's end point. Each test
// has a fast variant in bounded double precision that may give up and an
// exact variant in the software extended float; the drivers run the fast
// one and, only when it gave up, the exact one on the same inputs, so the
// results are always the exact variant's.
//
// The fast border setup and the fast end-point sweep report giving up
// through the calling thread's inexact flag; their drivers clear it before
// and after, so it is false between tests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "math/vec3.h"
#include "world/clipmap/clip_map.h"
#include "world/clipmap/trace.h"

namespace brov::world {

enum class SegmentSweepKind : std::uint8_t { Undecided = 0, Miss = 1, Touch = 2, BeyondEnd = 3 };

// A touch carries `fraction`, `normal` and maybe a start-solid value; a
// beyond-end answer carries `end` (0 for A, 1 for A − E).
struct SegmentSweepResult {
    SegmentSweepKind kind = SegmentSweepKind::Miss;
    float fraction = 0;
    math::Vec3 normal{};
    std::optional<std::uint8_t> start_solid;
    std::uint8_t end = 0;
};

struct BorderSegment {
    math::Vec3 a{};
    math::Vec3 b{};
    math::Vec3 e{};  // a − b from the unrounded ends
    float centre_z = 0;
};

struct VertexSweepResult {
    bool touch = false;
    float fraction = 0;
    math::Vec3 normal{};
    bool start_solid = false;
};

// The three corners of triangle `t` in index order; an index past either
// array is an internal error.
std::array<math::Vec3, 3> fetch_triangle(const ClipMesh& mesh, std::size_t t);
// Bit 3·t + e of the walkable array, 0 past its end.
std::uint8_t mesh4_walkable_bit(const ClipMesh& mesh, std::size_t t, std::size_t e);

// A sphere of `radius` (plus the skin 0.125) at p moving by v against the
// segment from a to a − e; only touches below `fmax` count. A skin radius of
// 0 misses. The fast variant may answer undecided; the exact one never does.
SegmentSweepResult mesh4_sweep_segment_fast(const math::Vec3& p, const math::Vec3& a, const math::Vec3& e,
                                            const math::Vec3& v, float radius, float fmax);
SegmentSweepResult mesh4_sweep_segment_exact(const math::Vec3& p, const math::Vec3& a, const math::Vec3& e,
                                             const math::Vec3& v, float radius, float fmax);
// Fast, then exact when the fast one is undecided.
SegmentSweepResult mesh4_sweep_segment(const math::Vec3& p, const math::Vec3& a, const math::Vec3& e,
                                       const math::Vec3& v, float radius, float fmax);
// A touch overwrites `fraction` and `normal` and assigns `startsolid` when it
// carries a value; other answers change nothing.
void apply_segment_sweep(const SegmentSweepResult& r, ClipTraceResult& trace);

enum class EdgeAnswer : std::uint8_t { Nothing = 0, Hit = 1, End = 2 };
struct EdgeSweepOutcome {
    EdgeAnswer answer = EdgeAnswer::Nothing;
    math::Vec3 vertex{};
    bool walkable = false;
};

// Edge `edge` (0 to 2) of triangle `t`: ends[0] is a, ends[1] the other
// vertex, e = a − ends[1] formed in single. A touch also sets `walkable` to
// the edge's walkable bit.
EdgeSweepOutcome mesh4_sweep_edge(const ClipTraceContext& ctx, const math::Vec3& p, const math::Vec3& a,
                                  const math::Vec3& e, const std::array<math::Vec3, 2>& ends, std::size_t t,
                                  std::size_t edge, ClipTraceResult& trace);

// The border's segment for the sphere whose centre sits `offset` above the
// trace start height `start_z`. The fast variant sets the inexact flag when
// it cannot decide a rounding.
BorderSegment mesh4_border_segment_fast(const ClipBorder& border, float offset, float start_z);
BorderSegment mesh4_border_segment_exact(const ClipBorder& border, float offset, float start_z);

// The sphere at centre p moving by v against the point x; `round_x` stores
// the contact's x to single before it is scaled. A zero `length_sq` or a
// zero skin radius misses.
VertexSweepResult mesh4_sweep_vertex_fast(const math::Vec3& p, const math::Vec3& x, bool round_x, const math::Vec3& v,
                                          float length_sq, float radius, float fmax);
VertexSweepResult mesh4_sweep_vertex_exact(const math::Vec3& p, const math::Vec3& x, bool round_x, const math::Vec3& v,
                                           float length_sq, float radius, float fmax);
// Clears the flag, runs the fast variant, reads and clears the flag, and
// when it was set returns the exact variant's result instead.
VertexSweepResult mesh4_sweep_vertex(const math::Vec3& p, const math::Vec3& x, bool round_x, const math::Vec3& v,
                                     float length_sq, float radius, float fmax);

// The capsule end sphere `offset` above the trace's centre against one
// border: its segment, then the end point the segment answer names. A
// segment touch leaves `walkable`; an end-point touch sets it to 0 and ORs
// its start-solid value into `startsolid`.
void mesh4_sweep_border(const ClipTraceContext& ctx, const ClipBorder& border, float offset, ClipTraceResult& trace);

}  // namespace brov::world
