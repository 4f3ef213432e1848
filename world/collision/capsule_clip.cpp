/*
 * Sweeps one upright capsule past another, both derived from boxes, and records the contact in a
 * trace result. The pair is treated as one capsule with summed radii and half lengths: a bounded
 * cylinder for its side, and for its caps the moving bottom sphere against the entity's top one
 * and the reverse. Clips built on CapsuleClipState lay out a ClipFrame, let the sweeps lower the
 * fraction in that shared state, then copy it out once through write_clip. clip_entity_capsule
 * instead works in world coordinates and single precision and writes to the result directly.
 */
#include "world/collision/capsule_clip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "world/collision/clip.h"

namespace brov::world {

// The radius is the smaller of the half width along x and the half height; the y extent only
// places the centre. Corners (-15, -15, 0) and (15, 15, 70) give centre (0, 0, 35), radius 15 and
// half_length 20, while a box lower than it is wide gets half_length 0 and is a plain sphere.
BoxCapsule box_capsule(const math::Vec3& mins, const math::Vec3& maxs) {
    BoxCapsule c;
    for (int i = 0; i < 3; ++i) {
        // Summed in double, so that two large corners cannot overflow before the halving.
        c.centre[i] = static_cast<float>((static_cast<double>(mins[i]) + static_cast<double>(maxs[i])) / 2.0);
    }
    const float hz = maxs[2] - c.centre[2];
    const float wx = maxs[0] - c.centre[0];
    c.radius = std::isnan(hz) ? wx : std::min(wx, hz);
    // Measured from the centre to the centre of an end sphere, not to the tip of the capsule.
    c.half_length = hz - c.radius;
    return c;
}

namespace {

// The smallest magnitude the ordered clip of 1.5 counts as non-zero: below it
// a value rounds to zero in single precision.
constexpr double TINY = 0x1p-150;
// The distance a sweep stops short of contact, measured along its normal. It enters as CLEARANCE *
// length / v, where v is negative for an approaching move, so adding the term lowers the fraction.
constexpr double CLEARANCE = CLIP_EPSILON;

// A float argument is widened before the multiplication, so its square is exact; a sum of floats
// written in the argument has already been rounded.
double sq(double v) { return v * v; }

math::Vec3 raised(const math::Vec3& v, float dz) { return {v[0], v[1], v[2] + dz}; }

// Never downgrades AllSolid to Touched.
void mark_touched(CapsuleClipState& state) {
    if (state.touch == CapsuleClipState::Touch::None) state.touch = CapsuleClipState::Touch::Touched;
}

// The solid flags are passed on even when this clip's fraction does not win, while the hit itself
// needs a strictly smaller fraction, so an equal earlier hit stays.
void write_clip(TraceResult& result, const CapsuleClipState& state, std::uint32_t entity_num) {
    if (state.touch == CapsuleClipState::Touch::None) return;
    // Both forms are needed: the double-precision sweeps report a move that is solid throughout in
    // `touch`, the ordered ones in `allsolid`.
    if (state.touch == CapsuleClipState::Touch::AllSolid || state.allsolid != 0) {
        result.allsolid = 1;
    } else if (state.startsolid != 0) {
        result.startsolid = 1;
    }
    if (state.fraction < result.fraction) {
        result.fraction = state.fraction;
        result.normal = state.normal;
        result.surface_flags = 0;
        result.hit_kind = TraceHit::Entity;
        result.hit_index = entity_num;
        result.startsolid |= state.startsolid;
    }
}

// The geometry one double-precision clip shares between its sweeps, in the
// entity's frame (its origin subtracted). Only `clip_frame` makes one, and
// it sets every member: without initialisers of their own, its 124 bytes
// are not cleared first only to be written over, once per clip.
struct ClipFrame {
    // The moving capsule's centre at the start of the move, which the cylinder sweep uses; the end
    // spheres lie half a length above and below it.
    math::Vec3 axis_start;
    math::Vec3 axis_end;
    math::Vec3 bottom_start;  // the moving bottom sphere
    math::Vec3 bottom_end;
    math::Vec3 top_start;  // the moving top sphere
    math::Vec3 top_end;
    math::Vec3 entity_centre;
    // Centre of the entity's upper end sphere, which lies one radius below the top of its capsule.
    math::Vec3 entity_top;
    math::Vec3 entity_bottom;
    // Radius of the moving capsule; `re` is the entity's.
    float rt;
    float re;
    // Sum of both half lengths: the reach above and below the entity's centre within which the
    // moving centre can touch the side.
    float half_length;
    // Only its sign is used, to tell whether a move that starts beyond one end can still come
    // level with the side.
    float dz;
};

// The capsule of the last entity box a clip on this thread read, by the
// exact bits of its corners: a frame's bodies are mostly of a few boxes (a
// standing player's above all), and the capsule depends on the corners
// alone.
struct KeptEntityCapsule {
    std::array<std::uint32_t, 6> corners{};
    BoxCapsule capsule{};
    // Needed because the initial corners are all zero bits and would otherwise match a box whose
    // corners are all zero before any capsule was computed.
    bool filled = false;
};

}  // namespace

BoxCapsule entity_capsule(const EntityShape& shape) {
    // One slot per thread, so no lock is needed; a different box simply replaces the kept one.
    thread_local KeptEntityCapsule kept;
    std::array<std::uint32_t, 6> corners{};
    static_assert(sizeof(math::Vec3) == 3 * sizeof(std::uint32_t));
    std::memcpy(&corners[0], shape.mins.data(), sizeof(math::Vec3));
    std::memcpy(&corners[3], shape.maxs.data(), sizeof(math::Vec3));
    // Compares bits, not values: 0 and -0 count as different boxes and cost a recomputation, while
    // a NaN corner still matches itself.
    if (!kept.filled || kept.corners != corners) {
        kept.corners = corners;
        kept.capsule = box_capsule(shape.mins, shape.maxs);
        kept.filled = true;
    }
    return kept.capsule;
}

namespace {

// Made in place in each clip, so that its values are not written out and
// read back.
[[gnu::always_inline]] inline ClipFrame clip_frame(const math::Vec3& start, const math::Vec3& end,
                                                   const BoxCapsule& moving, const BoxCapsule& entity,
                                                   const EntityShape& shape) {
    ClipFrame f;
    for (int i = 0; i < 3; ++i) {
        // The origin is subtracted before the centre is added; the other order could round
        // differently.
        f.axis_start[i] = (start[i] - shape.origin[i]) + moving.centre[i];
        f.axis_end[i] = (end[i] - shape.origin[i]) + moving.centre[i];
    }
    const float lt = moving.half_length;
    f.bottom_start = raised(f.axis_start, -lt);
    f.bottom_end = raised(f.axis_end, -lt);
    f.top_start = raised(f.axis_start, lt);
    f.top_end = raised(f.axis_end, lt);
    f.entity_centre = entity.centre;
    f.entity_top = raised(entity.centre, entity.half_length);
    f.entity_bottom = raised(entity.centre, -entity.half_length);
    f.rt = moving.radius;
    f.re = entity.radius;
    f.half_length = entity.half_length + lt;
    f.dz = end[2] - start[2];
    return f;
}

}  // namespace

// Solves |d + t * delta|^2 = r2 for the first t, where d runs from the fixed centre to the start.
// With d = (100, 0, 0), delta = (-100, 0, 0) and radii 15 and 15, f is 9100, v is -10000, q is
// 10000 and disc is 9000000, so t is 0.7, less CLEARANCE / 100. Returns true only when it has
// written to the state.
bool sweep_sphere_f64(CapsuleClipState& state, const math::Vec3& s, const math::Vec3& e, const math::Vec3& c, float rt,
                      float re) {
    const math::Vec3d d{static_cast<double>(s[0]) - c[0], static_cast<double>(s[1]) - c[1],
                        static_cast<double>(s[2]) - c[2]};
    const float r2 = static_cast<float>(sq(static_cast<double>(rt) + static_cast<double>(re)));
    // Squared distance outside the summed radii; zero or less means the start already touches or
    // overlaps.
    const double f = ((sq(d[0]) + sq(d[1])) + sq(d[2])) - r2;
    // The length and the normal are made only on the paths that read them:
    // most sweeps near a crowd turn away before, and the square root and the
    // division are most of a sweep's time.
    const auto length = [&] {
        const double l2 = (sq(static_cast<float>(d[0])) + sq(static_cast<float>(d[1]))) + sq(static_cast<float>(d[2]));
        return static_cast<float>(std::sqrt(l2));
    };
    const auto normal_of = [&](float l) {
        math::Vec3 normal{};
        // With the two centres in the same place there is no direction, and the normal stays zero.
        if (l != 0.0f) {
            const double inv = 1.0 / static_cast<double>(l);
            for (int i = 0; i < 3; ++i) normal[i] = static_cast<float>(d[i] * inv);
        }
        return normal;
    };
    if (f <= 0.0) {
        state.fraction = 0.0f;
        state.startsolid = 1;
        state.normal = normal_of(length());
        const math::Vec3d ec{static_cast<double>(e[0]) - c[0], static_cast<double>(e[1]) - c[1],
                             static_cast<double>(e[2]) - c[2]};
        // A sphere is convex, so a start and an end inside it put the whole move inside.
        if (static_cast<double>(r2) >= (sq(ec[0]) + sq(ec[1])) + sq(ec[2])) {
            state.touch = CapsuleClipState::Touch::AllSolid;
        } else {
            mark_touched(state);
        }
        return true;
    }
    const math::Vec3d delta = math::sub(math::widen(e), math::widen(s));
    const double v = math::dot_xy_then_z_in_double(d, delta);
    // Moving away, sideways or not at all. A zero move ends here, which keeps q from being zero in
    // the division below.
    if (v >= 0.0) return false;
    const double q = math::dot_xy_then_z_in_double(delta, delta);
    const double disc = v * v - f * q;
    if (disc < 0.0) return false;
    const float l = length();
    const double candidate =
        static_cast<double>(static_cast<float>((-v - std::sqrt(disc)) / q)) + CLEARANCE * static_cast<double>(l) / v;
    // Written as a negated comparison so that a NaN candidate is rejected too.
    if (!(static_cast<double>(state.fraction) > candidate)) return false;
    // A start already within the clearance gives a negative candidate, which becomes a stop at 0.
    state.fraction = static_cast<float>(std::max(candidate, 0.0));
    state.normal = normal_of(l);
    // Closer than the clearance is still outside, so this contact is not a solid start.
    state.startsolid = 0;
    state.touch = CapsuleClipState::Touch::Touched;
    return true;
}

// Works in x and y as against an endless upright cylinder, then accepts the contact only if the
// moving centre is within half_length of the fixed centre in height. Contacts beyond that belong
// to the end spheres.
bool sweep_cylinder_f64(CapsuleClipState& state, const math::Vec3& s, const math::Vec3& e, const math::Vec3& x, float rt,
                        float re, float half_length) {
    const double dx = static_cast<double>(s[0]) - x[0];
    const double dy = static_cast<double>(s[1]) - x[1];
    const double f = (sq(dx) + sq(dy)) - sq(static_cast<double>(re) + static_cast<double>(rt));
    // As in the sphere sweep, the length and normal only where they are read.
    const auto length = [&] {
        return static_cast<float>(std::sqrt(sq(static_cast<float>(dx)) + sq(static_cast<float>(dy))));
    };
    const auto normal_of = [&](float h) {
        math::Vec3 normal{};
        if (h != 0.0f) normal = {static_cast<float>(dx / h), static_cast<float>(dy / h), 0.0f};
        return normal;
    };
    const double l = half_length;
    if (f <= 0.0) {
        // Within the circle but above or below the side: the move can only enter through an end
        // sphere, so this sweep reports nothing.
        if (!(std::fabs(static_cast<double>(s[2]) - x[2]) <= l)) return false;
        state.fraction = 0.0f;
        state.startsolid = 1;
        state.normal = normal_of(length());
        if (std::fabs(static_cast<double>(e[2]) - x[2]) <= l) {
            state.touch = CapsuleClipState::Touch::AllSolid;
        } else {
            mark_touched(state);
        }
        return true;
    }
    const double ddx = static_cast<double>(e[0]) - s[0];
    const double ddy = static_cast<double>(e[1]) - s[1];
    const double ddz = static_cast<double>(e[2]) - s[2];
    const double b = dx * ddx + dy * ddy;
    // A purely vertical move has b = 0 and leaves here, before q = 0 could be divided by.
    if (b >= 0.0) return false;
    const double q = sq(ddx) + sq(ddy);
    const double disc = b * b - f * q;
    if (disc < 0.0) return false;
    const float h = length();
    const double back = CLEARANCE * static_cast<double>(h) / b;
    const double candidate = static_cast<double>(static_cast<float>((-b - std::sqrt(disc)) / q)) + back;
    if (!(static_cast<double>(state.fraction) > candidate)) return false;
    // The height is taken at the contact itself, so the clearance is removed again. With s[2] -
    // x[2] = 0, ddz = 40 and a contact at 0.5 the height is 20, which needs a half_length of at
    // least 20.
    if (!(std::fabs(ddz * (candidate - back) + static_cast<double>(s[2]) - x[2]) <= l)) return false;
    state.fraction = static_cast<float>(std::max(candidate, 0.0));
    state.normal = normal_of(h);
    state.startsolid = 0;
    state.touch = CapsuleClipState::Touch::Touched;
    return true;
}

// The same quadratic as sweep_sphere_f64, but with the offsets and several intermediate values
// rounded to single precision and TINY in place of zero in the tests. Moving a cast or merging the
// two sweeps can change the last bits of the fraction.
bool sweep_sphere_ordered(CapsuleClipState& state, const math::Vec3& s, const math::Vec3& e, const math::Vec3& c,
                          float rt, float re) {
    const math::Vec3 d = math::sub(s, c);
    const double g = math::dot_xy_then_z_in_double(d, d);
    const float r2 = static_cast<float>(sq(static_cast<double>(rt) + re));
    const float l2 = static_cast<float>(g);
    // Made only on the paths that read it, as in the sweeps above.
    const auto normal_of = [&] {
        math::Vec3 normal{};
        if (l2 != 0.0f) {
            const float m = 1.0f / std::sqrt(l2);
            normal = {d[0] * m, d[1] * m, d[2] * m};
        }
        return normal;
    };
    const double inside = g - r2;
    if (inside <= TINY) {
        state.fraction = 0.0f;
        state.startsolid = 1;
        state.normal = normal_of();
        mark_touched(state);
        const math::Vec3 ec = math::sub(e, c);
        // Kept in its own flag, since mark_touched records only a touch.
        if (static_cast<double>(r2) >= math::dot_xy_then_z_in_double(ec, ec)) state.allsolid = 1;
        return true;
    }
    const math::Vec3 delta = math::sub(e, s);
    const double v = math::dot_xy_then_z_in_double(d, delta);
    // Rejects NaN as well as a move that does not approach. What passes is large enough to stay
    // non-zero when rounded to `t`, which is a divisor below.
    if (!(v < -TINY)) return false;
    const float t = static_cast<float>(v);
    const double q = math::dot_xy_then_z_in_double(delta, delta);
    const double disc = sq(t) - static_cast<double>(static_cast<float>(inside)) * q;
    // A discriminant this slightly negative rounds to zero before the square root, so a grazing
    // move still counts and gives no NaN.
    if (!(disc >= -TINY)) return false;
    const double root = static_cast<double>(
        static_cast<float>((-static_cast<double>(t) - std::sqrt(static_cast<double>(static_cast<float>(disc)))) / q));
    const float candidate =
        static_cast<float>(CLEARANCE * std::sqrt(static_cast<double>(l2)) / static_cast<double>(t) + root);
    if (!(state.fraction > candidate)) return false;
    // A positive candidate too small to survive single precision also becomes exactly 0.
    state.fraction = static_cast<double>(candidate) > TINY ? candidate : 0.0f;
    state.normal = normal_of();
    mark_touched(state);
    return true;
}

// The ordered counterpart of sweep_cylinder_f64: a circle test in x and y, bounded by height, with
// single-precision steps in between.
bool sweep_cylinder_ordered(CapsuleClipState& state, const math::Vec3& s, const math::Vec3& e, const math::Vec3& x,
                            float rt, float re, float half_length) {
    const float mx = s[0] - x[0];
    const float my = s[1] - x[1];
    const double n = sq(mx) + sq(my);
    // The radii are added in single precision here, whereas the ordered sphere sweep adds them in
    // double.
    const double p = n - static_cast<double>(static_cast<float>(sq(re + rt)));
    const float q = static_cast<float>(n);
    const auto normal_of = [&] {
        math::Vec3 normal{};
        if (q != 0.0f) normal = {mx / std::sqrt(q), my / std::sqrt(q), 0.0f};
        return normal;
    };
    if (p <= TINY) {
        if (!(std::fabs(s[2] - x[2]) <= half_length)) return false;
        state.fraction = 0.0f;
        state.startsolid = 1;
        state.normal = normal_of();
        mark_touched(state);
        if (std::fabs(e[2] - x[2]) <= half_length) state.allsolid = 1;
        return true;
    }
    const float vx = e[0] - s[0];
    const float vy = e[1] - s[1];
    const float dz = e[2] - s[2];
    const double mv = static_cast<double>(mx) * vx + static_cast<double>(my) * vy;
    if (!(mv < -TINY)) return false;
    const float a = static_cast<float>(mv);
    const float b = static_cast<float>(sq(vx) + sq(vy));
    const double disc = sq(a) - static_cast<double>(b) * static_cast<double>(static_cast<float>(p));
    if (!(disc >= -TINY)) return false;
    const float y0 = static_cast<float>(CLEARANCE * std::sqrt(static_cast<double>(q)) / static_cast<double>(a));
    const float y1 = static_cast<float>((-static_cast<double>(a) - std::sqrt(static_cast<double>(static_cast<float>(disc)))) /
                                        static_cast<double>(b));
    const float candidate = y1 + y0;
    if (!(state.fraction > candidate)) return false;
    // Subtracting y0 takes the clearance back out; this has to come before the clamp below, which
    // would lose the contact's position.
    if (!(std::fabs(s[2] + dz * (candidate - y0) - x[2]) <= half_length)) return false;
    state.fraction = std::max(candidate, 0.0f);
    state.normal = normal_of();
    mark_touched(state);
    return true;
}

void clip_entity_spheres(TraceResult& result, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                         const math::Vec3& maxs, const EntityShape& shape, bool ordered) {
    clip_entity_spheres(result, start, end, box_capsule(mins, maxs), shape, ordered);
}

void clip_entity_spheres(TraceResult& result, const math::Vec3& start, const math::Vec3& end, const BoxCapsule& moving,
                         const EntityShape& shape, bool ordered) {
    clip_entity_spheres(result, start, end, moving, entity_capsule(shape), shape, ordered);
}

// Does the work for the overloads above. `entity` must be the capsule of this shape's box; from
// the shape itself only the origin and the entity number are read.
void clip_entity_spheres(TraceResult& result, const math::Vec3& start, const math::Vec3& end, const BoxCapsule& moving,
                         const BoxCapsule& entity, const EntityShape& shape, bool ordered) {
    const ClipFrame f = clip_frame(start, end, moving, entity, shape);
    CapsuleClipState state;
    const auto bottom_on_top = [&] { return sweep_sphere_f64(state, f.bottom_start, f.bottom_end, f.entity_top, f.rt, f.re); };
    const auto top_on_bottom = [&] { return sweep_sphere_f64(state, f.top_start, f.top_end, f.entity_bottom, f.rt, f.re); };
    const auto cylinder = [&] {
        return sweep_cylinder_f64(state, f.axis_start, f.axis_end, f.entity_centre, f.rt, f.re, f.half_length);
    };
    if (!ordered) {
        // All three sweeps run and share one state, so the smallest fraction remains whichever
        // part was met first.
        cylinder();
        bottom_on_top();
        top_on_bottom();
        write_clip(result, state, shape.entity_num);
        return;
    }
    // The ordered form tries the part facing the start first and ends at the first hit. With both
    // boxes from (-15, -15, 0) to (15, 15, 70), the entity's sphere centres are at 15 and 55: a
    // mover 60 higher has its bottom sphere at 75 and tries the top cap first, one 30 higher has
    // it at 45 and begins with the cylinder.
    const float top = f.entity_top[2];
    const float bottom = f.entity_bottom[2];
    bool go_on = true;
    if (top < f.bottom_start[2]) {
        // After missing the cap, a move that does not descend never comes level with the side, so
        // nothing is left to test.
        go_on = !bottom_on_top() && f.dz < 0.0f;
    } else if (bottom > f.top_start[2]) {
        go_on = !top_on_bottom() && f.dz > 0.0f;
    }
    if (go_on) go_on = !cylinder();
    if (go_on) {
        if (top < f.bottom_end[2]) {
            // A start above the top has already had this sweep, so it runs only for a move that
            // rises past the top from beside the entity.
            if (top >= f.bottom_start[2]) bottom_on_top();
        } else if (bottom > f.top_end[2] && bottom <= f.top_start[2]) {
            top_on_bottom();
        }
    }
    write_clip(result, state, shape.entity_num);
}

void clip_entity_spheres_ordered(TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                                 const math::Vec3& mins, const math::Vec3& maxs, const EntityShape& shape) {
    clip_entity_spheres(result, start, end, mins, maxs, shape, true);
}

void clip_entity_capsule_ordered(TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                                 const math::Vec3& mins, const math::Vec3& maxs, const EntityShape& shape) {
    clip_entity_capsule_ordered(result, start, end, box_capsule(mins, maxs), shape);
}

void clip_entity_capsule_ordered(TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                                 const BoxCapsule& moving, const EntityShape& shape) {
    clip_entity_capsule_ordered(result, start, end, moving, entity_capsule(shape), shape);
}

// Visits the parts in the same order as the ordered clip_entity_spheres, but with the ordered
// sweeps. At most one sweep succeeds, so they need not clear a solid start left by another.
void clip_entity_capsule_ordered(TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                                 const BoxCapsule& moving, const BoxCapsule& entity, const EntityShape& shape) {
    const ClipFrame f = clip_frame(start, end, moving, entity, shape);
    CapsuleClipState state;
    const auto bottom_on_top = [&] {
        return sweep_sphere_ordered(state, f.bottom_start, f.bottom_end, f.entity_top, f.rt, f.re);
    };
    const auto top_on_bottom = [&] {
        return sweep_sphere_ordered(state, f.top_start, f.top_end, f.entity_bottom, f.rt, f.re);
    };
    const float top = f.entity_top[2];
    const float bottom = f.entity_bottom[2];
    bool stop = false;
    if (f.bottom_start[2] > top) {
        // A NaN dz does not stop the clip here, whereas in clip_entity_spheres it does.
        stop = bottom_on_top() || f.dz >= 0.0f;
    } else if (f.top_start[2] < bottom) {
        stop = top_on_bottom() || f.dz <= 0.0f;
    }
    if (!stop) stop = sweep_cylinder_ordered(state, f.axis_start, f.axis_end, f.entity_centre, f.rt, f.re, f.half_length);
    if (!stop) {
        if (f.bottom_end[2] > top) {
            if (f.bottom_start[2] <= top) bottom_on_top();
        } else if (f.top_end[2] < bottom && f.top_start[2] >= bottom) {
            top_on_bottom();
        }
    }
    write_clip(result, state, shape.entity_num);
}

// Takes the summed radius and writes straight to the result, so the fraction to beat is the one
// earlier clips left there. A solid start overwrites it without comparing.
bool sweep_sphere_f32(TraceResult& result, const math::Vec3& s, const math::Vec3& e, const math::Vec3& c, float radius,
                      std::uint32_t entity_num) {
    const math::Vec3 d = math::sub(s, c);
    const float dd = math::dot_xy_then_z(d, d);
    const float r2 = radius * radius;
    if (dd - r2 <= 0.0f) {
        const float k = 1.0f / std::sqrt(dd);
        // Coinciding centres make k infinite; the normal is then zero.
        const bool valid = k > 0.0f && std::isfinite(k);
        result.startsolid = 1;
        result.fraction = 0.0f;
        result.normal = valid ? math::Vec3{d[0] * k, d[1] * k, d[2] * k} : math::Vec3{};
        result.hit_kind = TraceHit::Entity;
        result.hit_index = entity_num;
        const math::Vec3 ec = math::sub(e, c);
        if (math::dot_xy_then_z(ec, ec) <= r2) result.allsolid = 1;
        return true;
    }
    const math::Vec3 delta = math::sub(e, s);
    const float w = math::dot_xy_then_z(d, delta);
    if (w >= 0.0f) return false;
    const float q = math::dot_xy_then_z(delta, delta);
    const float disc = w * w - (dd - r2) * q;
    if (disc < 0.0f) return false;
    const float root = std::sqrt(dd);
    const float candidate = (-w - std::sqrt(disc)) / q + CLIP_EPSILON * root / w;
    // The negated test also drops a NaN candidate.
    if (!(candidate < result.fraction)) return false;
    result.fraction = std::max(candidate, 0.0f);
    // The direction from the fixed centre to the start, not to the contact point. `root` cannot be
    // zero, since dd exceeded r2 to get here.
    result.normal = {d[0] / root, d[1] / root, d[2] / root};
    result.surface_flags = 0;
    result.hit_kind = TraceHit::Entity;
    result.hit_index = entity_num;
    return true;
}

void clip_entity_capsule(TraceResult& result, const math::Vec3& start, const math::Vec3& end, const CapsuleShape& moving,
                         float moving_half_height, const EntityShape& shape) {
    math::Vec3 centre{};
    // The entity's centre in world coordinates; this clip does not move into the entity's frame.
    for (int i = 0; i < 3; ++i) centre[i] = shape.origin[i] + (shape.mins[i] + shape.maxs[i]) / 2.0f;
    const float hz = (shape.maxs[2] - shape.mins[2]) / 2.0f;
    const float wx = (shape.maxs[0] - shape.mins[0]) / 2.0f;
    const float re = std::isnan(hz) ? wx : std::min(wx, hz);
    const float le = hz - re;
    const float lt = moving.offset[2];
    math::Vec3 s{};
    math::Vec3 e{};
    for (int i = 0; i < 3; ++i) {
        s[i] = start[i] + moving.centre[i];
        e[i] = end[i] + moving.centre[i];
    }
    const float r = moving.radius + re;
    // Total half heights less both radii, which is the reach of the side: half heights of 35 and
    // radii of 15 give 70 - 30 = 40. At zero or less there is no side, and only the spheres are
    // swept.
    const float l = hz + moving_half_height - r;
    if (l > 0.0f) {
        const float tx = s[0] - centre[0];
        const float ty = s[1] - centre[1];
        const float dd = tx * tx + ty * ty;
        const float outside = dd - r * r;
        const float k = 1.0f / std::sqrt(dd);
        const math::Vec3 normal = k > 0.0f && std::isfinite(k) ? math::Vec3{tx * k, ty * k, 0.0f} : math::Vec3{};
        if (std::fabs(s[2] - centre[2]) <= l && outside <= 0.0f) {
            result.startsolid = 1;
            result.fraction = 0.0f;
            result.normal = normal;
            result.hit_kind = TraceHit::Entity;
            result.hit_index = shape.entity_num;
            if (std::fabs(e[2] - centre[2]) <= l) result.allsolid = 1;
        } else {
            const float jx = e[0] - s[0];
            const float jy = e[1] - s[1];
            const float kk = jx * tx + jy * ty;
            if (kk < 0.0f) {
                const float jj = jx * jx + jy * jy;
                const float disc = kk * kk - outside * jj;
                if (disc >= 0.0f) {
                    const float root = (-kk - std::sqrt(disc)) / jj;
                    const float candidate = CLIP_EPSILON * std::sqrt(dd) / kk + root;
                    if (result.fraction > candidate &&
                        std::fabs(root * e[2] + (1.0f - root) * s[2] - centre[2]) <= l) {
                        result.fraction = std::max(candidate, 0.0f);
                        result.normal = normal;
                        result.hit_kind = TraceHit::Entity;
                        result.hit_index = shape.entity_num;
                    }
                }
            }
        }
    }
    const math::Vec3 top = raised(centre, le);
    const math::Vec3 bottom = raised(centre, -le);
    // Both spheres are swept whatever the cylinder found; outside a solid start they replace its
    // hit only with a smaller fraction.
    sweep_sphere_f32(result, raised(s, -lt), raised(e, -lt), top, r, shape.entity_num);
    sweep_sphere_f32(result, raised(s, lt), raised(e, lt), bottom, r, shape.entity_num);
}

}  // namespace brov::world
