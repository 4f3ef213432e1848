#pragma once
// Clipping one trace against one piece of a collision world: the box and
// capsule brush clips with their near-tie marks, the point clip against a
// list of planes, the piece dispatch by kind with its model filters, the
// patch clips, the segment-versus-box culls and the clip against a placed
// copy of the world's own geometry.
//
// Every distance is formed from single-precision inputs in double precision;
// with `collision_variant` 1 the values named below are rounded back to
// single precision, as the retail 1.5, UO and CoD2 clients did. A result is
// only ever lowered: a clip replaces the caller's hit only with a nearer one
// (or an equal one where a rule says so). The functions are pure apart from
// the calling thread's near-tie flag, which they only ever set.

#include <cstdint>
#include <span>

#include "world/collision/trace.h"
#include "world/collision/world.h"
#include "world/patch_trace.h"

namespace brov::world {

// Two candidate fractions within this of each other are a near tie.
inline constexpr float NEAR_TIE_WINDOW = 2.1e-5f;
// Clips stop a moving shape this far before the surface.
inline constexpr float CLIP_EPSILON = 0.125f;

// The hit a brush clip started from.
struct PreviousHit {
    bool had_hit = false;
    double fraction = 1.0;
    float fraction32 = 1.0f;
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
    bool same_model = false;  // the previous hit is a brush of this brush's model
};

PreviousHit previous_hit_of(const TraceResult& result, bool same_model);

// The state of one brush clip over its planes.
struct BrushClipState {
    float enter = 0.0f;
    double leave = 1.0;
    bool end_inside = true;
    std::int32_t clip_side = -1;  // none yet
    math::Vec3 clip_normal{};
    std::uint8_t variant = 0;
    PreviousHit previous;
    std::span<const std::uint32_t> side_flags;
};

// One plane of either brush form, with the start and end distances d1 and
// d2. False: the brush is missed and the clip stops.
bool clip_plane_step(BrushClipState& state, double d1, double d2, const CollisionPlane& plane, std::uint32_t side);

bool same_as_previous_hit(const PreviousHit& previous, float fraction, const math::Vec3& normal,
                          std::uint32_t side_surface_flags);

// The box form. A brush with fewer than six planes is an internal error.
void clip_box_brush(TraceResult& result, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                    const math::Vec3& maxs, std::span<const CollisionPlane> planes,
                    std::span<const std::uint32_t> side_surface_flags, TraceHit hit_kind, std::uint32_t hit_index,
                    std::uint8_t variant, bool same_model);

// The capsule form; `axis_offset` is the capsule's axis offset in the
// brush's frame.
void clip_capsule_brush(TraceResult& result, const TerrainCapsule& capsule, const math::Vec3& axis_offset,
                        std::span<const CollisionPlane> planes, std::span<const std::uint32_t> side_surface_flags,
                        TraceHit hit_kind, std::uint32_t hit_index, std::uint8_t variant, bool same_model);

// A point segment against the brush's sides in stored order, single
// precision; a hit sets only `fraction`, kind 0 and the index.
void clip_brush_fraction_only(TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                              std::span<const CollisionPlane> planes, std::uint32_t hit_index);

// A point trace displaced by `offset` against one convex solid.
void clip_trace_to_planes(TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                          std::span<const CollisionPlane> planes, std::span<const std::uint32_t> side_surface_flags,
                          const math::Vec3& offset, TraceHit hit_kind, std::uint32_t hit_index);

// A point trace against an axis-aligned box grown by the trace's box (hit
// kind 7); a changed result names `entity_num`.
void clip_to_entities_host(TraceResult& result, const math::Vec3& start, const math::Vec3& end, const math::Vec3& trace_mins,
                           const math::Vec3& trace_maxs, const math::Vec3& box_mins, const math::Vec3& box_maxs,
                           std::uint32_t hit_index, std::uint32_t entity_num);

// True when the sweep, start and end finite, stays in front of one of the
// six planes `clip_to_entities_host` clips it against (the box grown by the
// trace's box), so that the clip would leave any result as it found it. The
// planes are tested with the clip's own sums and comparisons; the clip stops
// at the first plane the sweep stays in front of and changes nothing before
// it, so which plane turns it away does not count. Inline: a trace over a
// crowd asks it of every box its sweep's bounds meet, and the clip's call
// and its checks cost more than the test. A sweep that is not finite is for
// the clip alone.
[[gnu::always_inline]] inline bool box_sweep_stays_outside(const math::Vec3& start, const math::Vec3& end,
                                                           const math::Vec3& trace_mins, const math::Vec3& trace_maxs,
                                                           const math::Vec3& box_mins, const math::Vec3& box_maxs) {
    const auto outside = [](double d1, double d2) {
        return d1 > 0.0 && (d2 >= static_cast<double>(CLIP_EPSILON) || d1 <= d2);
    };
    bool away = false;
    for (int axis = 0; axis < 3; ++axis) {
        const double s = start[axis] + 0.0f;
        const double e = end[axis] + 0.0f;
        const float below = trace_maxs[axis] - box_mins[axis];
        const float above = box_maxs[axis] - trace_mins[axis];
        away = away || outside(-s - static_cast<double>(below), -e - static_cast<double>(below)) ||
               outside(s - static_cast<double>(above), e - static_cast<double>(above));
    }
    return away;
}

// The capsule of the box against every bit-0x20 volume (hit kind 7, index 0x20).
void clip_bit5_volumes(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                       const math::Vec3& maxs, TraceResult& result);

// The capsule a patch is traced with: box centre, radius (0 for a ray) and
// axis offset in world axes.
struct PieceCapsule {
    math::Vec3 centre{};
    float radius = 0.0f;
    math::Vec3 offset{};
};

bool clip_patch(TraceResult& result, const math::Vec3& start, const math::Vec3& end, const PieceCapsule& capsule,
                const PatchCollision& patch, std::uint8_t variant, TraceHit hit_kind, std::uint32_t hit_index);

bool patch_bounds_touched(const math::Vec3& start, const math::Vec3& end, const PieceCapsule& capsule,
                          const PatchCollision& patch, std::uint8_t variant);

// True when the trace certainly misses the box; never for a move shorter
// than 256 units.
bool segment_misses_box(const TraceWork& work, const math::Vec3& box_mins, const math::Vec3& box_maxs);

// Whether the segment p -> q meets the box (separating axes, double).
bool segment_box_overlap(const math::Vec3& box_mins, const math::Vec3& box_maxs, const math::Vec3& p, const math::Vec3& q,
                         std::uint8_t variant);

// Whether the piece of model `model` is left out of this trace.
bool piece_model_filtered(const CollisionWorld& world, std::uint32_t model, const TraceWork& work);

// Clips one piece (a hierarchy item kind and index). Kind 1 is the internal
// error "the BVH holds partitions", kind 5 "static models clip after the
// walk"; an index out of range is an internal error.
void clip_piece(const CollisionWorld& world, std::uint32_t kind, std::uint32_t index, const TraceWork& work,
                TraceResult& result);

// Traces the world's model-0 pieces in the frame of a placed copy. The end
// position is in the copy's frame.
TraceResult clip_entity_model(const CollisionWorld& world, const PlacedCopy& record, const math::Vec3& start,
                              const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask,
                              std::uint8_t box, std::uint8_t fraction_only);

}  // namespace brov::world

namespace brov::world {

// a·b − c and a·b rounded as the collision code rounds them; the float
// environment test calls these to prove the library is built without
// contraction and keeps subnormals.
double collision_fp_probe_mul_sub(double a, double b, double c);
float collision_fp_probe_mul(float a, float b);

}  // namespace brov::world
