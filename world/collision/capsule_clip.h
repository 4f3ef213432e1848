#pragma once
// Players and the other entities that movement and bullets meet are vertical
// capsules, not boxes. These clips sweep a moving capsule (a trace's box seen
// as its inscribed capsule) against one entity's capsule and lower the trace
// result when it hits.
//
// The retail releases computed this three ways, and the way decides which
// moves touch and where they stop: the double-precision clip (CoD1 1.1 and
// CoD4 levels) in an unordered or an ordered order of sweeps, the ordered clip
// whose comparisons with zero are made against ±2^−150 (CoD1 1.5, UO, CoD2),
// and the all-single-precision clip of the CoD2 bullet trace.
//
// Every sweep starts a move inside the solid at fraction 0, stops a hit
// 0.125 units back along the start offset, and takes the normal from the
// start offset; a zero-length offset gives a zero normal, never NaN.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "world/collision/trace.h"

namespace brov::world {

// One entity as the movement trace context holds it: mins and maxs are
// relative to the origin.
struct EntityShape {
    std::uint32_t entity_num = 0;
    math::Vec3 origin{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t contents = 0;
};

// The local state of one double-precision clip over its sweeps.
struct CapsuleClipState {
    enum class Touch : std::uint8_t { None, Touched, AllSolid };

    float fraction = 1.0f;
    math::Vec3 normal{};
    bool startsolid = false;
    Touch touch = Touch::None;
    // The ordered clip of 1.5 keeps all-solid apart from the touch.
    bool allsolid = false;
};

// Sphere sweeps of the point s → e against a fixed sphere centre c of the
// combined radius rt + re; true on a hit (inside or a nearer entry).
bool sweep_sphere_f64(CapsuleClipState& state, const math::Vec3& s, const math::Vec3& e, const math::Vec3& c, float rt,
                      float re);
bool sweep_sphere_ordered(CapsuleClipState& state, const math::Vec3& s, const math::Vec3& e, const math::Vec3& c,
                          float rt, float re);
// The vertical cylinder of radius rt + re around the axis point x, limited
// to |z − x.z| ≤ half_length.
bool sweep_cylinder_f64(CapsuleClipState& state, const math::Vec3& s, const math::Vec3& e, const math::Vec3& x, float rt,
                        float re, float half_length);
bool sweep_cylinder_ordered(CapsuleClipState& state, const math::Vec3& s, const math::Vec3& e, const math::Vec3& x,
                            float rt, float re, float half_length);
// All single precision, straight into the result; `radius` is combined.
bool sweep_sphere_f32(TraceResult& result, const math::Vec3& s, const math::Vec3& e, const math::Vec3& c, float radius,
                      std::uint32_t entity_num);

// The capsule of a box as the double-precision clips read it: the centre
// relative to the box's origin, averaged in double and rounded once, the
// radius and the half length of its axis.
struct BoxCapsule {
    math::Vec3 centre{};
    float radius = 0.0f;
    float half_length = 0.0f;
};
BoxCapsule box_capsule(const math::Vec3& mins, const math::Vec3& maxs);

// The capsule of `shape`'s box, as the clips below read it.
BoxCapsule entity_capsule(const EntityShape& shape);

// The two tests below, of one shape capsule `entity` against the capsule
// `moving` swept from `start` (to `end`, `sweep_length` apart), with the
// parts that read only the sweep's start, the two capsules and the length
// made once: a trace asks them of most shapes its sweep's box meets, and a
// crowd's shapes are mostly of one box, so a trace makes those parts about
// once. Every value is summed, multiplied and compared as the tests state
// it, so the answers are theirs bit for bit.
class CapsuleSweepRejects {
  public:
    // Unset: a trace keeps one in its frame for the shapes it meets and
    // sets it from the first shape on, so the first is not zeroed only to
    // be written over. Reading an unset one is undefined.
    CapsuleSweepRejects() = default;
    CapsuleSweepRejects(const math::Vec3& start, double sweep_length, const BoxCapsule& moving,
                        const BoxCapsule& entity)
        : start_(start),
          start_xy_{static_cast<double>(start[0]), static_cast<double>(start[1])},
          moving_centre_(moving.centre),
          entity_centre_(entity.centre) {
        centres_[0] = static_cast<double>(moving.centre[0]) - entity.centre[0];
        centres_[1] = static_cast<double>(moving.centre[1]) - entity.centre[1];
        // The sweeps square the sum of the radii, so its sign does not count.
        const double r = std::fabs(static_cast<double>(moving.radius) + static_cast<double>(entity.radius));
        // From √(16/15) times the radii outwards, cos a ≥ 1/4: the stop is at
        // most 0.5 units. The other 0.25 units and the relative part are room
        // for rounding.
        double reach = r + sweep_length + 0.75;
        reach += reach * 0x1p-16;
        reach_squared_ = reach * reach;
        sixteen_radii_squared_ = 16.0 * (r * r);
        radii_squared_ = r * r * (1.0 + 0x1p-20);
        moving_half_length_ = std::fabs(static_cast<double>(moving.half_length));
        entity_half_length_ = std::fabs(static_cast<double>(entity.half_length));
    }

    // True when neither the double-precision clip (either order) nor the
    // clip of collision variant 1 can touch the shape at `origin`, so that
    // the clip would leave any trace result as it found it. Every sweep of
    // those clips meets the shape only where the moving axis comes within
    // the sum of the radii of the shape's axis in the horizontal plane, and
    // stops a hit at most 0.125 / cos a short of it (a the angle between
    // the sweep and the way to the axis); this asks that the start lie
    // farther from the axis than the radii, the sweep's length and that
    // stop, with room for the clips' rounding. False wherever a value is not
    // finite, which leaves the answer to the clip.
    bool misses(const math::Vec3& origin) const {
        // The moving axis's start in the horizontal plane, from the shape's axis.
        const double dx = (start_xy_[0] - origin[0]) + centres_[0];
        const double dy = (start_xy_[1] - origin[1]) + centres_[1];
        const double h2 = dx * dx + dy * dy;
        if (!(h2 > reach_squared_) || !(15.0 * h2 >= sixteen_radii_squared_)) return false;
        return h2 <= std::numeric_limits<double>::max();
    }

    // True when the clip of the sweep to `end` against the shape at `origin`
    // (the double-precision clip with all three sweeps, or with `variant1`
    // the clip of collision variant 1) cannot touch the shape because the
    // sweep starts outside the sum of the radii in the horizontal plane and
    // does not close in on the shape's axis there: the horizontal distance
    // then never shrinks along the sweep, so no sweep of the clip has an
    // entry ahead. The start and the direction are the clip's own, summed in
    // single precision as it sums them, and the distance must clear the
    // radii by far more than the clips' rounding. False wherever a value is
    // not finite.
    bool moves_off(const math::Vec3& end, const math::Vec3& origin, bool variant1) const {
        // The moving axis at the sweep's two ends, in the shape's frame.
        const float ax = (start_[0] - origin[0]) + moving_centre_[0];
        const float ay = (start_[1] - origin[1]) + moving_centre_[1];
        const float az = (start_[2] - origin[2]) + moving_centre_[2];
        const float bx = (end[0] - origin[0]) + moving_centre_[0];
        const float by = (end[1] - origin[1]) + moving_centre_[1];
        double h2 = 0.0;
        double closing = 0.0;
        if (variant1) {
            const float mx = ax - entity_centre_[0];
            const float my = ay - entity_centre_[1];
            const float vx = bx - ax;
            const float vy = by - ay;
            h2 = static_cast<double>(mx) * mx + static_cast<double>(my) * my;
            closing = static_cast<double>(mx) * vx + static_cast<double>(my) * vy;
        } else {
            const double dx = static_cast<double>(ax) - entity_centre_[0];
            const double dy = static_cast<double>(ay) - entity_centre_[1];
            const double ddx = static_cast<double>(bx) - ax;
            const double ddy = static_cast<double>(by) - ay;
            h2 = dx * dx + dy * dy;
            closing = dx * ddx + dy * ddy;
        }
        if (!(closing >= 0.0)) return false;
        // The most the spheres' centres lie apart vertically at the start.
        const double z =
            std::fabs(static_cast<double>(az) - entity_centre_[2]) + moving_half_length_ + entity_half_length_;
        const double spread = h2 + z * z;
        if (!(h2 - radii_squared_ > 0x1p-12 * spread)) return false;
        return spread <= std::numeric_limits<double>::max();
    }

  private:
    math::Vec3 start_;
    // Its horizontal part in double.
    std::array<double, 2> start_xy_;
    math::Vec3 moving_centre_;
    math::Vec3 entity_centre_;
    // The moving capsule's centre from the shape's, in the horizontal plane.
    std::array<double, 2> centres_;
    double reach_squared_;
    double sixteen_radii_squared_;
    double radii_squared_;
    double moving_half_length_;
    double entity_half_length_;
};

// `CapsuleSweepRejects::misses` of one shape: `entity` the capsule of a
// shape at `origin`, `sweep_length` |end − start|.
inline bool capsule_sweep_misses(const math::Vec3& start, double sweep_length, const BoxCapsule& moving,
                                 const math::Vec3& origin, const BoxCapsule& entity) {
    return CapsuleSweepRejects(start, sweep_length, moving, entity).misses(origin);
}

// `CapsuleSweepRejects::moves_off` of one shape (the length is not read).
inline bool capsule_sweep_moves_off(const math::Vec3& start, const math::Vec3& end, const BoxCapsule& moving,
                                    const math::Vec3& origin, const BoxCapsule& entity, bool variant1) {
    return CapsuleSweepRejects(start, 0.0, moving, entity).moves_off(end, origin, variant1);
}

// The double-precision clip; `ordered` picks the ordered order of sweeps
// (the CoD4 bullet code), else all three sweeps run.
void clip_entity_spheres(TraceResult& result, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                         const math::Vec3& maxs, const EntityShape& shape, bool ordered);
// The same with the mover's capsule made already (`box_capsule` of its box),
// as a trace over many shapes makes it once.
void clip_entity_spheres(TraceResult& result, const math::Vec3& start, const math::Vec3& end, const BoxCapsule& moving,
                         const EntityShape& shape, bool ordered);
// The same with the shape's capsule made already (`entity_capsule`).
void clip_entity_spheres(TraceResult& result, const math::Vec3& start, const math::Vec3& end, const BoxCapsule& moving,
                         const BoxCapsule& entity, const EntityShape& shape, bool ordered);
void clip_entity_spheres_ordered(TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                                 const math::Vec3& mins, const math::Vec3& maxs, const EntityShape& shape);
// The clip of collision variant 1.
void clip_entity_capsule_ordered(TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                                 const math::Vec3& mins, const math::Vec3& maxs, const EntityShape& shape);
void clip_entity_capsule_ordered(TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                                 const BoxCapsule& moving, const EntityShape& shape);
void clip_entity_capsule_ordered(TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                                 const BoxCapsule& moving, const BoxCapsule& entity, const EntityShape& shape);
// The single-precision clip. `moving` gives the centre offset, the radius and
// the axis offset (its z the half length); `moving_half_height` the height
// from the centre to the top.
void clip_entity_capsule(TraceResult& result, const math::Vec3& start, const math::Vec3& end, const CapsuleShape& moving,
                         float moving_half_height, const EntityShape& shape);

}  // namespace brov::world
