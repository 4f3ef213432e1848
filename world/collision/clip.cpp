/*
 * Narrows a TraceResult by sweeping a point, box or capsule against brushes, terrain, patches and
 * plain boxes. The result is both input and output: its fraction is the nearest hit so far, later
 * clips are measured against it, and a miss leaves it as it was. Convex shapes are clipped plane
 * by plane, with distances positive in front of a plane, keeping the last entry and the first
 * exit. One family does this through BrushClipState and clip_plane_step, the other through
 * PlaneCrossing, and their tolerances and tie rules differ. Collision variant 1 rounds chosen
 * intermediates to float, so the order and width of the arithmetic are part of the answer.
 */
#include "world/collision/clip.h"

#include <algorithm>
#include <cmath>

#include "base/internal_error.h"
#include "world/collision/walk.h"
#include "world/float_steps.h"

namespace brov::world {

namespace {

// A side past the end of the table has flags 0, so a caller with no flags can pass an empty span
// and still index by side.
std::uint32_t flag_of(std::span<const std::uint32_t> flags, std::uint32_t side) {
    return side < flags.size() ? flags[side] : 0;
}

// The window is inclusive and the difference is taken in double, so two close fractions are not
// rounded together before they are compared.
bool within_tie(double a, double b) { return std::fabs(a - b) <= static_cast<double>(NEAR_TIE_WINDOW); }

// The side visiting order of both brush forms: -x, -y, -z, +x, +y, +z.
constexpr std::array<std::uint32_t, 6> AXIAL_ORDER{0, 2, 4, 1, 3, 5};

// Must run before anything is written to the result, since it takes a snapshot of the earlier hit
// for the tie checks.
BrushClipState start_brush_clip(const TraceResult& result, std::span<const std::uint32_t> flags,
                                std::uint8_t variant, bool same_model) {
    BrushClipState state;
    // Starting the exit at the current fraction rather than 1 makes clip_plane_step reject a brush
    // that is entered no sooner than the hit already held. With a hit at 0.4, a plane entered at
    // 0.6 ends the clip at once.
    state.leave = result.fraction;
    state.variant = variant;
    state.previous = previous_hit_of(result, same_model);
    state.side_flags = flags;
    return state;
}

// Reached once no plane has rejected the sweep. A chosen side means the start was in front of some
// plane, so this is a real entry; no side means the start was behind or on every plane, which is a
// solid start.
void finish_brush_clip(TraceResult& result, const BrushClipState& state, TraceHit hit_kind,
                       std::uint32_t hit_index) {
    if (state.clip_side >= 0) {
        const auto side = static_cast<std::uint32_t>(state.clip_side);
        const std::uint32_t flags = flag_of(state.side_flags, side);
        // Meeting the same surface again at the same fraction is no tie. A different surface
        // within the window of the old fraction is one, and it is flagged before the old hit is
        // overwritten.
        if (state.previous.had_hit && !same_as_previous_hit(state.previous, state.enter, state.clip_normal, flags) &&
            within_tie(state.enter, state.previous.fraction)) {
            set_near_tie_flag();
        }
        result.fraction = state.enter;
        result.hit_fraction = state.enter;
        result.normal = state.clip_normal;
        result.surface_flags = flags;
        result.hit_kind = hit_kind;
        result.hit_index = hit_index;
        return;
    }
    // A sweep that starts inside and gets out sets startsolid alone and keeps the fraction, so it
    // can still be stopped by something else. Fraction 0 is kept for the case where no plane had
    // the end in front of it.
    result.startsolid = 1;
    if (state.end_inside) {
        result.allsolid = 1;
        result.fraction = 0.0f;
        result.surface_flags = 0;
        result.hit_kind = hit_kind;
        result.hit_index = hit_index;
    }
}

// The axial loops index planes 0 to 5 directly, and a span does not check its index, so the count
// has to be tested first.
void require_six(std::span<const CollisionPlane> planes) {
    if (planes.size() < 6) internal_error("a brush with fewer than six planes");
}

}  // namespace

// The fraction is kept in two fields because they serve different tests: `fraction` for the tie
// window and for spotting that the exit limit is still the old hit, `fraction32` for exact
// equality with a float fraction.
PreviousHit previous_hit_of(const TraceResult& result, bool same_model) {
    PreviousHit p;
    p.had_hit = result.hit_kind != TraceHit::Nothing;
    p.fraction = result.fraction;
    p.fraction32 = result.fraction;
    p.normal = result.normal;
    p.surface_flags = result.surface_flags;
    p.same_model = same_model;
    return p;
}

// Equality is exact, with no tolerance, and same_model is required as well: equal numbers on
// brushes of two different models still count as two hits.
bool same_as_previous_hit(const PreviousHit& previous, float fraction, const math::Vec3& normal,
                          std::uint32_t side_surface_flags) {
    return previous.same_model && fraction == previous.fraction32 && normal[0] == previous.normal[0] &&
           normal[1] == previous.normal[1] && normal[2] == previous.normal[2] &&
           side_surface_flags == previous.surface_flags;
}

// Feeds one plane to the clip, with d1 and d2 the distances of the start and end in front of it.
// False means the brush is missed or is no nearer than the current hit, and the caller must then
// return without calling finish_brush_clip. True means carry on with the next plane.
bool clip_plane_step(BrushClipState& state, double d1, double d2, const CollisionPlane& plane, std::uint32_t side) {
    const bool narrow = state.variant == 1;
    // Variant 1 works on distances already rounded to float, so its difference, quotients and
    // comparisons can land on the other side of a limit from the wide ones.
    if (narrow) {
        d1 = static_cast<float>(d1);
        d2 = static_cast<float>(d2);
    }
    const double e = d1 - d2;
    const double e32 = static_cast<float>(e);
    const double denominator = narrow ? e32 : e;
    if (d1 <= 0.0) {
        // Both ends behind or on the plane: it neither delays the entry nor hastens the exit.
        if (d2 <= 0.0) return true;
        state.end_inside = false;
        // Here d1 <= 0 < d2, so the denominator is negative and this reads as d1 / denominator <
        // leave without dividing. With d1 = -1, d2 = 3 and leave = 1, -1 > -4 holds and leave
        // becomes 0.25.
        if (d1 > state.leave * denominator) {
            state.leave = d1 / denominator;
            if (narrow) state.leave = static_cast<float>(state.leave);
            // The entry found so far is not before the new exit, so the sweep is never inside all
            // the planes at once.
            if (static_cast<double>(state.enter) >= state.leave) return false;
        }
        return true;
    }
    if (d2 > 0.0) {
        // An end still at least the epsilon in front never touches the plane, and a sweep that
        // runs level or away cannot enter it. What passes has come closer and ended within the
        // epsilon, which counts as contact though the end is outside.
        if (d2 >= static_cast<double>(CLIP_EPSILON) || denominator <= 0.0) return false;
        state.end_inside = false;
    }
    // The entry is put where the distance has dropped to the epsilon, not to zero, so the sweep
    // stops just short of the surface. From d1 = 4 to d2 = -4 the fraction is (4 - epsilon) / 8.
    double q = d1 - static_cast<double>(CLIP_EPSILON);
    if (narrow) q = static_cast<float>(q);
    // The comparison is multiplied out, which is sound because the denominator is positive here.
    // Being strict, it lets the plane visited first keep the hit when two are entered at the same
    // fraction.
    if (q > static_cast<double>(state.enter) * denominator) {
        double f = q / denominator;
        state.enter = static_cast<float>(f);
        // The stored entry is a float in both variants. Variant 1 also compares that float with
        // the exit, while the wide form compares the unrounded quotient.
        if (narrow) f = state.enter;
        if (f >= state.leave) {
            const PreviousHit& prev = state.previous;
            // If the exit limit is still the old hit's fraction, it was that hit and not one of
            // this brush's own planes that turned the entry away. Losing to it by a hair is a near
            // tie and gets flagged, unless it is the same surface again.
            if (prev.had_hit && state.leave == prev.fraction) {
                const bool same = prev.same_model && static_cast<float>(f) == prev.fraction32 &&
                                  plane.normal[0] == prev.normal[0] && plane.normal[1] == prev.normal[1] &&
                                  plane.normal[2] == prev.normal[2] &&
                                  flag_of(state.side_flags, side) == prev.surface_flags;
                if (!same && within_tie(f, prev.fraction)) set_near_tie_flag();
            }
            return false;
        }
        state.clip_side = static_cast<std::int32_t>(side);
        state.clip_normal = plane.normal;
        return true;
    }
    // The start is in front of this plane but its entry is no later than the one held, as when it
    // begins within the epsilon. Recording the side, if there is none yet, makes finish_brush_clip
    // report a hit at the held entry instead of a solid start.
    if (state.clip_side < 0) {
        state.clip_side = static_cast<std::int32_t>(side);
        state.clip_normal = plane.normal;
    }
    return true;
}

// Turns a moving box into a moving point by pushing each plane outward by the box's reach towards
// it. The first six planes must be the axial ones in the order -x, +x, -y, +y, -z, +z, because
// their normals are not read for the distances; any later planes may face any way.
void clip_box_brush(TraceResult& result, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                    const math::Vec3& maxs, std::span<const CollisionPlane> planes,
                    std::span<const std::uint32_t> side_surface_flags, TraceHit hit_kind, std::uint32_t hit_index,
                    std::uint8_t variant, bool same_model) {
    require_six(planes);
    math::Vec3 c{};
    math::Vec3 s{};
    math::Vec3 e{};
    math::Vec3 half{};
    for (int i = 0; i < 3; ++i) {
        // The sweep is carried to the middle of the box, so that the reach is the same half extent
        // on both sides of an axis even when mins and maxs are lopsided.
        c[i] = (mins[i] + maxs[i]) / 2.0f;
        s[i] = start[i] + c[i];
        e[i] = end[i] + c[i];
        half[i] = maxs[i] - c[i];
    }
    BrushClipState state = start_brush_clip(result, side_surface_flags, variant, same_model);
    for (const std::uint32_t side : AXIAL_ORDER) {
        const std::uint32_t axis = side / 2;
        const CollisionPlane& plane = planes[side];
        const double dist = plane.dist;
        const double h = half[axis];
        double d1 = 0.0;
        double d2 = 0.0;
        if (side % 2 == 0) {
            // A minus side has its normal pointing down the axis, so the coordinate is negated.
            // For a brush starting at x = 10 the distance is -10; a centre at 0 with half extent 1
            // gives -(0 - 10) - 1 = 9 units to go.
            d1 = -(static_cast<double>(s[axis]) + dist) - h;
            d2 = -(static_cast<double>(e[axis]) + dist) - h;
        } else {
            d1 = static_cast<double>(s[axis]) - dist - h;
            d2 = static_cast<double>(e[axis]) - dist - h;
        }
        if (!clip_plane_step(state, d1, d2, plane, side)) return;
    }
    for (std::size_t side = 6; side < planes.size(); ++side) {
        const CollisionPlane& plane = planes[side];
        math::Vec3 k{};
        // Picks the box corner that reaches furthest back through the plane, choosing per axis by
        // the sign of the normal.
        for (int i = 0; i < 3; ++i) k[i] = plane.normal[i] < 0.0f ? maxs[i] - c[i] : mins[i] - c[i];
        // The dot with that corner is zero or negative, so subtracting it moves the plane out.
        // Normal (0.6, 0.8, 0) and a box of half extent 1 give -1.4, so r is dist + 1.4.
        double r = static_cast<double>(plane.dist) - dot_d(plane.normal, k);
        if (variant == 1) r = static_cast<float>(r);
        const double d1 = dot_d(plane.normal, s) - r;
        const double d2 = dot_d(plane.normal, e) - r;
        if (!clip_plane_step(state, d1, d2, plane, static_cast<std::uint32_t>(side))) return;
    }
    finish_brush_clip(result, state, hit_kind, hit_index);
}

// Clips the capsule as a point too, but with its own reach: axis_offset runs from the centre to
// the middle of one end sphere, and the other end is its negation. The plane order and the steps
// match clip_box_brush.
void clip_capsule_brush(TraceResult& result, const TerrainCapsule& capsule, const math::Vec3& axis_offset,
                        std::span<const CollisionPlane> planes, std::span<const std::uint32_t> side_surface_flags,
                        TraceHit hit_kind, std::uint32_t hit_index, std::uint8_t variant, bool same_model) {
    require_six(planes);
    const float r = capsule.radius;
    BrushClipState state = start_brush_clip(result, side_surface_flags, variant, same_model);
    for (const std::uint32_t side : AXIAL_ORDER) {
        const std::uint32_t axis = side / 2;
        const CollisionPlane& plane = planes[side];
        const double dist = plane.dist;
        // Along an axis the capsule reaches as far as its end sphere's middle plus the radius. An
        // offset of (0, 0, 20) and radius 16 give 16 in x and y and 36 in z.
        const double h = std::fabs(axis_offset[axis]) + r;
        double d1 = 0.0;
        double d2 = 0.0;
        if (side % 2 == 0) {
            d1 = -(static_cast<double>(capsule.start[axis]) + dist) - h;
            d2 = -(static_cast<double>(capsule.end[axis]) + dist) - h;
        } else {
            d1 = static_cast<double>(capsule.start[axis]) - dist - h;
            d2 = static_cast<double>(capsule.end[axis]) - dist - h;
        }
        if (!clip_plane_step(state, d1, d2, plane, side)) return;
    }
    for (std::size_t side = 6; side < planes.size(); ++side) {
        const CollisionPlane& plane = planes[side];
        math::Vec3 o = axis_offset;
        // Of the two end spheres, the one lying deeper against the normal meets the plane first.
        // Flipping the offset when its dot is positive selects that one, so the other needs no
        // test.
        if (dot_d(plane.normal, axis_offset) > 0.0) o = {-o[0], -o[1], -o[2]};
        // Moving the plane out by the radius leaves a sphere's middle to test as a point. The sum
        // is made in float and widened afterwards, which is part of the result's rounding.
        const float rr = plane.dist + r;
        math::Vec3 sp{};
        math::Vec3 ep{};
        for (int i = 0; i < 3; ++i) {
            sp[i] = capsule.start[i] + o[i];
            ep[i] = capsule.end[i] + o[i];
        }
        const double d1 = dot_d(plane.normal, sp) - static_cast<double>(rr);
        const double d2 = dot_d(plane.normal, ep) - static_cast<double>(rr);
        if (!clip_plane_step(state, d1, d2, plane, static_cast<std::uint32_t>(side))) return;
    }
    finish_brush_clip(result, state, hit_kind, hit_index);
}

// Sweeps a bare point and writes no more than the fraction and what was hit: no normal, surface
// flags or solid marks. It applies no epsilon and treats all planes alike, so it does not need six
// of them.
void clip_brush_fraction_only(TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                              std::span<const CollisionPlane> planes, std::uint32_t hit_index) {
    float enter = 0.0f;
    float leave = 1.0f;
    bool start_outside = false;
    for (const CollisionPlane& plane : planes) {
        const float d1 = (plane.normal[0] * start[0] + plane.normal[1] * start[1]) + plane.normal[2] * start[2] -
                         plane.dist;
        const float d2 =
            (plane.normal[0] * end[0] + plane.normal[1] * end[1]) + plane.normal[2] * end[2] - plane.dist;
        // Level motion makes this a division by zero, but the quotient is not used then: with d1
        // equal to d2, a start in front returns below and a start behind enters neither branch.
        const float k = d1 / (d1 - d2);
        if (d1 > 0.0f) {
            // An end exactly on the plane counts as a miss here, whereas clip_plane_step takes it
            // as contact.
            if (d2 >= 0.0f) return;
            if (k > enter) enter = k;  // a NaN k is ignored
            start_outside = true;
        } else if (d2 > 0.0f) {
            if (k < leave) leave = k;
        }
    }
    // A start inside the brush leaves enter at 0 and needs no exit check, so it reports fraction 0
    // if the current fraction is above that. A start outside must enter before it leaves.
    if (enter < result.fraction && (!start_outside || enter < leave)) {
        result.fraction = enter;
        result.hit_kind = TraceHit::Brush;
        result.hit_index = hit_index;
    }
}

namespace {

// A sweep from start to end through a convex set of planes, plane by plane:
// where it enters the set last and leaves it first, and whether either end
// lies outside. One record serves every convex clip here, so that they all
// make the same sums, comparisons and quotients in the same order.
struct PlaneCrossing {
    // Below zero so that a start already within the epsilon of a plane, whose entry fraction is
    // negative, can still register that plane.
    double enter = -1.0;
    double leave = 1.0;
    bool start_outside = false;
    bool end_outside = false;
    std::size_t hit_plane = 0;
    bool have_plane = false;

    // Plane `i`, which the start lies `d1` and the end `d2` in front of.
    // False when the sweep stays in front of it, so misses the set.
    [[gnu::always_inline]] bool cross(std::size_t i, double d1, double d2) {
        if (d1 > 0.0) {
            // The first test is an end that stays clear, the second a sweep that runs level or
            // away. Past this point d1 > 0 implies d1 > d2, so the divisions below have a nonzero
            // divisor.
            if (d2 >= static_cast<double>(CLIP_EPSILON) || d1 <= d2) return false;
            start_outside = true;
        }
        if (d2 > 0.0) end_outside = true;
        if (d1 <= 0.0 && d2 <= 0.0) return true;
        if (d1 > d2) {
            // Goes negative when the start is nearer than the epsilon: with d1 at half of it and
            // d2 at minus half, the result is -0.5. finish() later clamps this to 0 but keeps the
            // raw value.
            const double f = (d1 - static_cast<double>(CLIP_EPSILON)) / (d1 - d2);
            if (f > enter) {
                enter = f;
                hit_plane = i;
                have_plane = true;
            }
        } else {
            // The epsilon makes the exit earlier, as it does the entry. From d1 = -4 to d2 = 4 the
            // exit is (4 - epsilon) / 8 and not one half.
            const double f = (d1 + static_cast<double>(CLIP_EPSILON)) / (d1 - d2);
            if (f < leave) leave = f;
        }
        return true;
    }

    // After every plane crossed: the hit, if nearer than `result`'s, with
    // the normal and surface flags of the plane entered last.
    template <typename NormalOf, typename FlagsOf>
    [[gnu::always_inline]] void finish(TraceResult& result, TraceHit hit_kind, std::uint32_t hit_index,
                                       NormalOf normal_of, FlagsOf flags_of) const {
        // No plane had the start in front, so the start is solid. If the end got outside, the
        // fraction and earlier hit stay as they are; otherwise the whole move is solid and the
        // fraction drops to 0.
        if (!start_outside) {
            result.startsolid = 1;
            if (end_outside) return;
            result.allsolid = 1;
            result.fraction = 0.0f;
            result.surface_flags = 0;
            result.hit_kind = hit_kind;
            result.hit_index = hit_index;
            return;
        }
        if (!(enter < leave && enter > -1.0) || !have_plane) return;
        const float enter32 = static_cast<float>(enter);
        const float f = std::max(enter32, 0.0f);
        // Compared before the result is overwritten, and whether or not the new hit wins, since a
        // narrow loss depends on rounding just as a narrow win does.
        if (result.hit_kind != TraceHit::Nothing && within_tie(f, result.fraction)) set_near_tie_flag();
        // Several surfaces touched at the start all clamp to fraction 0, so the raw entry decides
        // between them: -0.2 replaces -0.5, because it is the later entry. A complete tie keeps
        // the earlier hit.
        if (f < result.fraction || (f == result.fraction && enter32 > result.hit_fraction)) {
            result.fraction = f;
            result.hit_fraction = enter32;
            result.normal = normal_of(hit_plane);
            result.surface_flags = flags_of(hit_plane);
            result.hit_kind = hit_kind;
            result.hit_index = hit_index;
        }
    }
};

// The body of `clip_trace_to_planes`. With `ZERO_OFFSET` the offset is zero:
// its dot with any normal is then zero or NaN, never above zero, so no plane
// turns it round and every plane meets the same two points, worked out once.
// With `AXIAL_BOX` as well, the planes are the six of a box, -x, +x, -y, +y,
// -z, +z, and both points are finite: each dot then holds the one coordinate
// of its axis, negated for a minus side, and differs from the full sum at
// most in the sign of a zero, which no test or quotient below can tell (a
// zero distance only ever meets a comparison or a nonzero difference).
template <bool ZERO_OFFSET, bool AXIAL_BOX = false>
void clip_planes(TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                 std::span<const CollisionPlane> planes, std::span<const std::uint32_t> side_surface_flags,
                 const math::Vec3& offset, TraceHit hit_kind, std::uint32_t hit_index) {
    PlaneCrossing crossing;
    math::Vec3 fixed_sp{};
    math::Vec3 fixed_ep{};
    if constexpr (ZERO_OFFSET) {
        fixed_sp = {start[0] + offset[0], start[1] + offset[1], start[2] + offset[2]};
        fixed_ep = {end[0] + offset[0], end[1] + offset[1], end[2] + offset[2]};
    }
    for (std::size_t i = 0; i < planes.size(); ++i) {
        const CollisionPlane& plane = planes[i];
        math::Vec3 sp = fixed_sp;
        math::Vec3 ep = fixed_ep;
        if constexpr (!ZERO_OFFSET) {
            math::Vec3 o = offset;
            // Turns the offset to point against the normal, so the point tested is the end of the
            // shape nearest the plane.
            if (dot_d(plane.normal, offset) > 0.0) o = {-o[0], -o[1], -o[2]};
            sp = {start[0] + o[0], start[1] + o[1], start[2] + o[2]};
            ep = {end[0] + o[0], end[1] + o[1], end[2] + o[2]};
        }
        double d1 = 0.0;
        double d2 = 0.0;
        if constexpr (AXIAL_BOX) {
            const std::size_t axis = i / 2;
            const double s = sp[axis];
            const double e = ep[axis];
            d1 = (i % 2 == 0 ? -s : s) - static_cast<double>(plane.dist);
            d2 = (i % 2 == 0 ? -e : e) - static_cast<double>(plane.dist);
        } else {
            d1 = dot_d(plane.normal, sp) - static_cast<double>(plane.dist);
            d2 = dot_d(plane.normal, ep) - static_cast<double>(plane.dist);
        }
        if (!crossing.cross(i, d1, d2)) return;
    }
    crossing.finish(
        result, hit_kind, hit_index, [&](std::size_t plane) { return planes[plane].normal; },
        [&](std::size_t plane) { return flag_of(side_surface_flags, static_cast<std::uint32_t>(plane)); });
}

}  // namespace

// Takes planes that already allow for the shape's size; offset is the remaining reach to either
// end of a capsule's core. The sorts of planes are not assumed, so a normal may face any way and
// no minimum count applies.
void clip_trace_to_planes(TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                          std::span<const CollisionPlane> planes, std::span<const std::uint32_t> side_surface_flags,
                          const math::Vec3& offset, TraceHit hit_kind, std::uint32_t hit_index) {
    // Negative zero compares equal to zero and takes the short path as well, while a NaN component
    // fails the test and takes the general one.
    if (offset[0] == 0.0f && offset[1] == 0.0f && offset[2] == 0.0f) {
        clip_planes<true>(result, start, end, planes, side_surface_flags, offset, hit_kind, hit_index);
    } else {
        clip_planes<false>(result, start, end, planes, side_surface_flags, offset, hit_kind, hit_index);
    }
}

namespace {

// `clip_planes<true, true>` over the six planes of the box, with the planes
// never laid out: plane 2a is -axis a at trace_maxs[a] - box_mins[a], plane
// 2a + 1 is +axis a at box_maxs[a] - trace_mins[a]. The same sums,
// comparisons and quotients in the same order, so the same answer; most
// boxes a sweep's bounds meet are turned away by one plane, before any
// quotient.
void clip_axial_box(TraceResult& result, const math::Vec3& start, const math::Vec3& end,
                    const math::Vec3& trace_mins, const math::Vec3& trace_maxs, const math::Vec3& box_mins,
                    const math::Vec3& box_maxs, std::uint32_t hit_index) {
    PlaneCrossing crossing;
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t axis = i / 2;
        // The points the plane clip meets: the start and end with the zero
        // offset added.
        const double s = start[axis] + 0.0f;
        const double e = end[axis] + 0.0f;
        // The box face is pushed out by the trace's opposite face. A trace reaching 16 forward and
        // a box starting at x = 100 give 16 - 100 = -84, so a start at 0 is 84 units from contact.
        const float dist = i % 2 == 0 ? trace_maxs[axis] - box_mins[axis] : box_maxs[axis] - trace_mins[axis];
        const double d1 = (i % 2 == 0 ? -s : s) - static_cast<double>(dist);
        const double d2 = (i % 2 == 0 ? -e : e) - static_cast<double>(dist);
        if (!crossing.cross(i, d1, d2)) return;
    }
    crossing.finish(
        result, TraceHit::ClipWorld, hit_index,
        [](std::size_t plane) {
            math::Vec3 normal{};
            normal[plane / 2] = plane % 2 == 0 ? -1.0f : 1.0f;
            return normal;
        },
        [](std::size_t) { return std::uint32_t{0}; });
}

}  // namespace

// Clips against one entity's box and then claims the result for that entity if the clip changed
// it. The clippers do not say whether they hit, so the change is found by comparing the fields
// saved here beforehand.
void clip_to_entities_host(TraceResult& result, const math::Vec3& start, const math::Vec3& end, const math::Vec3& trace_mins,
                           const math::Vec3& trace_maxs, const math::Vec3& box_mins, const math::Vec3& box_maxs,
                           std::uint32_t hit_index, std::uint32_t entity_num) {
    const float fraction_before = result.fraction;
    const bool startsolid_before = result.startsolid;
    const TraceHit kind_before = result.hit_kind;
    const std::uint32_t index_before = result.hit_index;
    const auto finite = [](const math::Vec3& v) {
        return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
    };
    // The short form reads one coordinate per plane. With an infinite or NaN coordinate the full
    // dot product multiplies it by the normal's zeros and gets NaN on the other axes too, so such
    // sweeps go through real planes to keep that outcome.
    if (finite(start) && finite(end)) {
        clip_axial_box(result, start, end, trace_mins, trace_maxs, box_mins, box_maxs, hit_index);
    } else {
        std::array<CollisionPlane, 6> planes{};
        for (int axis = 0; axis < 3; ++axis) {
            math::Vec3 n{};
            n[axis] = -1.0f;
            // The order -x, +x, -y, +y, -z, +z and the distances are the ones clip_axial_box works
            // out in place; a change to either must be made in both.
            planes[static_cast<std::size_t>(2 * axis)] = {n, trace_maxs[axis] - box_mins[axis]};
            n[axis] = 1.0f;
            planes[static_cast<std::size_t>(2 * axis + 1)] = {n, box_maxs[axis] - trace_mins[axis]};
        }
        clip_trace_to_planes(result, start, end, planes, {}, math::Vec3{}, TraceHit::ClipWorld, hit_index);
    }
    // The index is not compared while both kinds are Nothing, as it then names no hit. Otherwise
    // kind and index must both match, so replacing a hit at an equal fraction still counts as a
    // change.
    const bool same_hit = (kind_before == TraceHit::Nothing && result.hit_kind == TraceHit::Nothing) ||
                          (kind_before == result.hit_kind && index_before == result.hit_index);
    if (fraction_before != result.fraction || startsolid_before != result.startsolid || !same_hit) {
        result.entity_known = 1;
        result.entity_num = entity_num;
    }
}

// Clips the trace as a capsule against each of the world's bit5 volumes and merges what it finds.
// If the fraction ends lower than it came in, the hit no longer belongs to an entity and the end
// position is worked out again.
void clip_bit5_volumes(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                       const math::Vec3& maxs, TraceResult& result) {
    const CapsuleShape shape = capsule_shape(mins, maxs, 0);
    TerrainCapsule capsule;
    for (int i = 0; i < 3; ++i) {
        capsule.start[i] = start[i] + shape.centre[i];
        capsule.end[i] = end[i] + shape.centre[i];
        capsule.delta[i] = capsule.end[i] - capsule.start[i];
    }
    capsule.delta_length_squared =
        (capsule.delta[0] * capsule.delta[0] + capsule.delta[1] * capsule.delta[1]) + capsule.delta[2] * capsule.delta[2];
    capsule.radius = shape.radius;
    capsule.half_height = shape.half_extents[2];
    math::Vec3 lo{};
    math::Vec3 hi{};
    for (int i = 0; i < 3; ++i) {
        // Bounds of the whole sweep: the lower of the two ends plus mins, the higher plus maxs.
        // Volumes that do not meet them are skipped before any plane is looked at, and touching
        // counts as meeting.
        lo[i] = std::min(start[i], end[i]) + mins[i];
        hi[i] = std::max(start[i], end[i]) + maxs[i];
    }
    const float incoming = result.fraction;
    for (const ConvexVolume& volume : world.bit5_volumes) {
        bool meets = true;
        for (int i = 0; i < 3; ++i) meets = meets && volume.maxs[i] >= lo[i] && volume.mins[i] <= hi[i];
        if (!meets) continue;
        // Each volume gets a result of its own, so its solid marks and fraction can be told from
        // those of earlier clips. No earlier hit is passed on, hence same_model is false.
        TraceResult fresh = fresh_trace_result(end);
        clip_capsule_brush(fresh, capsule, shape.offset, volume.planes, volume.side_surface_flags,
                           TraceHit::ClipWorld, 0x20, world.collision_variant, false);
        // A solid start is recorded even if the sweep then gets out, but the fraction drops to 0
        // only when the volume holds the end as well.
        if (fresh.startsolid != 0) {
            result.startsolid = 1;
            result.hit_kind = TraceHit::ClipWorld;
            result.hit_index = 0x20;
            if (fresh.allsolid != 0) {
                result.allsolid = 1;
                result.fraction = 0.0f;
                result.surface_flags = 0;
            }
        } else if (fresh.fraction < result.fraction) {
            // Compared with the current fraction, so an all-solid volume met
            // earlier is never undone by a later, farther one.
            result.fraction = fresh.fraction;
            result.normal = fresh.normal;
            result.surface_flags = fresh.surface_flags;
            result.hit_kind = TraceHit::ClipWorld;
            result.hit_index = 0x20;
        }
    }
    // Skipped when no volume was nearer, which keeps the entity and end position set by earlier
    // clips.
    if (result.fraction < incoming) {
        result.entity_known = 0;
        const math::Vec3& c = shape.centre;
        for (int i = 0; i < 3; ++i) {
            // The centre is added to both ends and cancels out, yet it stays in the sums because
            // it changes how they round. d is thus the motion of the capsule's centre and can
            // differ in the last bits from end - start.
            double a = static_cast<double>(end[i]) + c[i];
            if (world.collision_variant == 1) a = static_cast<float>(a);
            const float b = c[i] + start[i];
            const float d = static_cast<float>(a - static_cast<double>(b));
            result.endpos[i] =
                static_cast<float>(static_cast<double>(start[i]) + static_cast<double>(result.fraction) * d);
        }
    }
}

// Separating axis test between a segment and a box; touching counts as overlap. The bounds check
// covers the box's three face directions, and the three tests after it cover the cross products of
// the segment with each axis.
bool segment_box_overlap(const math::Vec3& box_mins, const math::Vec3& box_maxs, const math::Vec3& p, const math::Vec3& q,
                         std::uint8_t variant) {
    for (int i = 0; i < 3; ++i) {
        if (std::min(p[i], q[i]) > box_maxs[i] || std::max(p[i], q[i]) < box_mins[i]) return false;
    }
    math::Vec3 c{};
    math::Vec3 d{};
    math::Vec3 a{};
    math::Vec3 h{};
    for (int i = 0; i < 3; ++i) {
        // All quantities are kept at double size to avoid halving: c is twice the distance between
        // centres, d the full segment and h the full box. Both sides of each test grow by the same
        // factor of four.
        c[i] = (p[i] + q[i]) - (box_mins[i] + box_maxs[i]);
        d[i] = q[i] - p[i];
        a[i] = std::fabs(d[i]);
        h[i] = box_maxs[i] - box_mins[i];
    }
    const auto test = [&](double lhs, double rhs) {
        if (variant == 1) {
            lhs = static_cast<float>(lhs);
            rhs = static_cast<float>(rhs);
        }
        // Squaring stands in for the absolute value of lhs; rhs is a sum of products of sizes, so
        // it is not negative for an ordered box.
        return lhs * lhs <= rhs * rhs;
    };
    const auto m = [](float x, float y) { return static_cast<double>(x) * y; };
    if (!test(m(c[2], d[1]) - m(d[2], c[1]), m(h[1], a[2]) + m(a[1], h[2]))) return false;
    if (!test(m(d[2], c[0]) - m(c[2], d[0]), m(h[2], a[0]) + m(a[2], h[0]))) return false;
    // A segment from (0, 0) to (4, 4) and a box from (3, 0) to (4, 1) overlap in bounds, but here
    // lhs is 24 and rhs is 8, so 576 <= 64 fails and they are apart.
    if (!test(m(d[0], c[1]) - m(d[1], c[0]), m(h[0], a[1]) + m(a[0], h[1]))) return false;
    return true;
}

// A cheap early rejection. True means the sweep misses the box grown by the trace's size and a
// margin; false proves nothing and the caller must still clip.
bool segment_misses_box(const TraceWork& work, const math::Vec3& box_mins, const math::Vec3& box_maxs) {
    math::Vec3 d{};
    for (int i = 0; i < 3; ++i) d[i] = work.end[i] - work.start[i];
    const float length_squared = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
    // Applies to sweeps of 256 units or longer, as 65536 is 256 squared. The negated form also
    // sends a NaN length to the cautious answer.
    if (!(length_squared >= 65536.0f)) return false;
    float side = 0.0f;
    for (int i = 0; i < 3; ++i) side = std::max(side, box_maxs[i] - box_mins[i]);
    // The offset's component sum bounds its length from above, so the margin
    // never narrows.
    const float offset = std::fabs(work.local_offset[0]) + std::fabs(work.local_offset[1]) +
                         std::fabs(work.local_offset[2]);
    // One hundredth of the longest side plus one unit plus the offset. A box 100 units long and no
    // offset gives a margin of 2, which absorbs rounding in the quotients below.
    const float g = 0.01f * side + 1.0f + offset;
    float t0 = 0.0f;
    float t1 = 1.0f;
    for (int i = 0; i < 3; ++i) {
        const float low = box_mins[i] - work.maxs[i] - g;
        const float high = box_maxs[i] - work.mins[i] + g;
        // No motion on this axis, so dividing is not possible: the start is either between the two
        // limits for the whole sweep or outside them for good.
        if (d[i] == 0.0f) {
            if (work.start[i] < low || work.start[i] > high) return true;
            continue;
        }
        float a = (low - work.start[i]) / d[i];
        float b = (high - work.start[i]) / d[i];
        // Moving down the axis meets the high limit first, so the two fractions have to be put in
        // order before they narrow the interval.
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        // The interval in which the sweep lies within the limits of the axes tried so far is
        // empty, so it cannot be inside all three.
        if (t0 > t1) return true;
    }
    return false;
}

// Broad check before a patch is traced. The shape is the one chosen by variant, and the bounds
// must come from the same one as the later trace.
bool patch_bounds_touched(const math::Vec3& start, const math::Vec3& end, const PieceCapsule& capsule,
                          const PatchCollision& patch, std::uint8_t variant) {
    // A sweep that does not move is let through untested; clip_patch decides that case by testing
    // the capsule in place.
    if (start == end) return true;
    math::Vec3 p{};
    math::Vec3 q{};
    for (int i = 0; i < 3; ++i) {
        p[i] = start[i] + capsule.centre[i];
        q[i] = end[i] + capsule.centre[i];
    }
    const PatchShape& shape = patch_variant(patch, variant);
    if (capsule.radius == 0.0f) return segment_box_overlap(shape.mins, shape.maxs, p, q, variant);
    for (int i = 0; i < 3; ++i) {
        // The upright reach is the end sphere's offset plus the radius, the sideways reach the
        // radius alone. Offset 20 and radius 16 give 36 in z and 16 in x and y.
        const float w = i == 2 ? std::fabs(capsule.offset[2]) + capsule.radius : capsule.radius;
        const float low = std::min(p[i], q[i]) - w;
        // The high bound is summed in double and rounded once, while the low one is plain float
        // arithmetic. The comparison below is negated so that a NaN bound counts as a miss.
        const auto high = static_cast<float>(static_cast<double>(std::max(p[i], q[i])) + w);
        if (!(shape.maxs[i] >= low && shape.mins[i] <= high)) return false;
    }
    return true;
}

// True means the result was changed. A moving capsule is traced for its first contact, and one
// that stands still is tested for lying in the patch, which makes the whole trace solid at
// fraction 0.
bool clip_patch(TraceResult& result, const math::Vec3& start, const math::Vec3& end, const PieceCapsule& capsule,
                const PatchCollision& patch, std::uint8_t variant, TraceHit hit_kind, std::uint32_t hit_index) {
    const PatchShape& shape = patch_variant(patch, variant);
    const auto mode = variant == 1 ? PatchArithmetic::Narrow : PatchArithmetic::Wide;
    PatchCapsule moving;
    // Radius zero selects the point form; any other radius selects the capsule. half_height here
    // takes the offset to the end sphere's middle, not the full half size.
    moving.kind = capsule.radius == 0.0f ? 0 : 1;
    moving.radius = capsule.radius;
    moving.half_height = capsule.offset[2];
    math::Vec3 p{};
    math::Vec3 q{};
    for (int i = 0; i < 3; ++i) {
        p[i] = start[i] + capsule.centre[i];
        q[i] = end[i] + capsule.centre[i];
    }
    const bool moves = start[0] != end[0] || start[1] != end[1] || start[2] != end[2];
    if (moves) {
        if (!patch_bounds_touched(start, end, capsule, patch, variant)) return false;
        // The current fraction goes in as the limit of the trace. A reported hit is then stored
        // without comparing the fractions again.
        const PatchTraceHit hit = trace_patch(shape, p, q, moving, result.fraction, mode, PatchTraceHit{});
        if (hit.hit == 0) return false;
        result.fraction = hit.fraction;
        result.hit_fraction = hit.raw_fraction;
        result.normal = hit.normal;
        result.surface_flags = patch.surface_flags;
        result.hit_kind = hit_kind;
        result.hit_index = hit_index;
        return true;
    }
    if (!capsule_in_patch(shape, p, moving, mode)) return false;
    result.startsolid = 1;
    result.allsolid = 1;
    result.fraction = 0.0f;
    result.hit_kind = hit_kind;
    result.hit_index = hit_index;
    return true;
}

// True means skip the piece. Brushes of model 0 go through these tests too, while terrain and
// patches ask only when their model is not 0.
bool piece_model_filtered(const CollisionWorld& world, std::uint32_t model, const TraceWork& work) {
    if (world.submodel_enabled.load(model, 1) == 0) return true;
    // The model has to be inside the moved table before it is looked up there; an index beyond it
    // stops with an internal error instead of passing for a model at rest.
    if (model >= world.submodel_moved.size()) internal_error("a piece of a model the world does not list");
    if (world.submodel_moved.load(model, 0) == 1) return true;
    if (work.has_pass_model != 0 && work.pass_model == model) return true;
    // A world-only trace keeps model 0 and drops the pieces of every other model.
    return work.world_only != 0 && model != 0;
}

namespace {

void clip_brush_piece(const CollisionWorld& world, std::uint32_t index, const TraceWork& work, TraceResult& result) {
    const CollisionBrush& brush = at(world.brushes, index);
    // The contents mask is the cheapest test and comes first, so a brush the trace does not care
    // about costs no model lookup.
    if ((brush.contents & work.mask) == 0) return;
    if (piece_model_filtered(world, brush.model, work)) return;
    // hit_index is an index of brushes only while the kind is Brush. The kind must therefore be
    // tested first, or an index of another table would be looked up here.
    const bool same_model = result.hit_kind == TraceHit::Brush &&
                            at(world.brushes, result.hit_index).model == brush.model;
    const std::uint8_t v = world.collision_variant;
    // Tested before the box flag, so a trace that wants just the fraction runs as a bare point
    // whatever shape it was given.
    if (work.fraction_only != 0) {
        clip_brush_fraction_only(result, work.start, work.end, brush.planes, index);
        return;
    }
    if (work.box != 0) {
        clip_box_brush(result, work.start, work.end, work.mins, work.maxs, brush.planes, brush.side_surface_flags,
                       TraceHit::Brush, index, v, same_model);
        return;
    }
    TerrainCapsule capsule;
    math::Vec3 half{};
    for (int i = 0; i < 3; ++i) {
        capsule.start[i] = work.start[i] + work.centre[i];
        capsule.end[i] = work.end[i] + work.centre[i];
        capsule.delta[i] = capsule.end[i] - capsule.start[i];
        half[i] = work.maxs[i] - work.centre[i];
    }
    capsule.delta_length_squared =
        (capsule.delta[0] * capsule.delta[0] + capsule.delta[1] * capsule.delta[1]) + capsule.delta[2] * capsule.delta[2];
    // The radius is limited by the smaller of the upright and sideways half sizes, so a shape
    // wider than it is tall becomes a sphere-like capsule of its half height.
    capsule.radius = half[2] < half[0] ? half[2] : half[0];
    capsule.half_height = half[2];
    // Uses local_offset, which clip_entity_model has turned into the model's frame, because the
    // planes are in that frame.
    clip_capsule_brush(result, capsule, work.local_offset, brush.planes, brush.side_surface_flags, TraceHit::Brush,
                       index, v, same_model);
}

void clip_terrain_piece(const CollisionWorld& world, std::uint32_t index, const TraceWork& work,
                        TraceResult& result) {
    const std::uint32_t model = at(world.terrain_partition_models, index);
    if (model != 0 && piece_model_filtered(world, model, work)) return;
    const TerrainPartition& part = at(world.terrain.partitions, index);
    // One triangle speaks for the whole partition: its contents and surface flags are taken from
    // the first, whichever triangle is hit. A trace already at fraction 0 cannot be shortened, so
    // it stops here too.
    const std::uint32_t contents = at(world.terrain_triangle_contents, part.first_triangle);
    if ((contents & work.mask) == 0 || result.fraction <= 0.0f) return;
    const std::uint32_t sf = at(world.terrain_triangle_surface_flags, part.first_triangle);
    const std::uint8_t v = world.collision_variant;
    if (work.radius != 0.0f) {
        TerrainCapsule capsule;
        for (int i = 0; i < 3; ++i) {
            capsule.start[i] = work.start[i] + work.centre[i];
            capsule.end[i] = work.end[i] + work.centre[i];
            // Subtracted in double and rounded once, and the squared length below likewise, unlike
            // the plain float sums of the brush path.
            capsule.delta[i] =
                static_cast<float>(static_cast<double>(capsule.end[i]) - static_cast<double>(capsule.start[i]));
        }
        const math::Vec3& d = capsule.delta;
        capsule.delta_length_squared = static_cast<float>(
            (static_cast<double>(d[0]) * d[0] + static_cast<double>(d[1]) * d[1]) + static_cast<double>(d[2]) * d[2]);
        capsule.radius = work.radius;
        capsule.half_height = work.maxs[2] - work.centre[2];
        for (int i = 0; i < 3; ++i) {
            // For half height 36 and radius 16 this is 16 + 20 = 36, the half height itself. The
            // absolute value keeps the reach at or above the radius when the half height is the
            // smaller.
            const float w = i == 2 ? capsule.radius + std::fabs(capsule.half_height - capsule.radius) : capsule.radius;
            const float lo_point = std::min(capsule.start[i], capsule.end[i]);
            const float hi_point = std::max(capsule.start[i], capsule.end[i]);
            const float low = i == 2 ? static_cast<float>(static_cast<double>(lo_point) - w) : lo_point - w;
            const auto high = static_cast<float>(static_cast<double>(hi_point) + w);
            if (!(part.maxs[i] >= low && part.mins[i] <= high)) return;
        }
        // With no motion there is nothing to sweep, so the capsule is tested where it stands. A
        // hit names the partition, not a triangle, and index means something different under each
        // kind.
        if (capsule.start == capsule.end) {
            if (terrain_capsule_in_solid(world.terrain, index, capsule, v)) {
                result.startsolid = 1;
                result.allsolid = 1;
                result.fraction = 0.0f;
                result.normal = {};
                result.surface_flags = sf;
                result.hit_kind = TraceHit::TerrainPartition;
                result.hit_index = index;
            }
            return;
        }
        const TerrainSweepResult sweep = trace_terrain_capsule(world.terrain, index, capsule, result.fraction, v);
        if (sweep.outcome == TERRAIN_SWEEP_NOTHING) return;
        result.fraction = sweep.fraction;
        // Stored slightly above the fraction, where the ray path below stores the two equal.
        // PlaneCrossing::finish reads this value when fractions tie.
        result.hit_fraction = sweep.fraction + 0.00001f;
        result.normal = sweep.normal;
        result.surface_flags = sf;
        result.hit_kind = TraceHit::TerrainTriangle;
        result.hit_index = sweep.triangle;
        // A sweep that starts touching still carries a fraction, normal and triangle; startsolid
        // is added to them, and allsolid is left alone.
        if (sweep.outcome == TERRAIN_SWEEP_START_SOLID) result.startsolid = 1;
        return;
    }
    math::Vec3 p{};
    math::Vec3 q{};
    for (int i = 0; i < 3; ++i) {
        p[i] = work.start[i] + work.centre[i];
        q[i] = work.end[i] + work.centre[i];
    }
    // With radius zero the trace is a segment through the shape's centre, so the partition's
    // bounds can be tested exactly against it and need no widening.
    if (!segment_box_overlap(part.mins, part.maxs, p, q, v)) return;
    const TerrainRayResult ray = trace_terrain_ray(world.terrain, index, p, q, result.fraction, v);
    if (!ray.hit) return;
    result.fraction = ray.fraction;
    result.hit_fraction = ray.fraction;
    result.normal = ray.normal;
    result.surface_flags = sf;
    result.hit_kind = TraceHit::TerrainTriangle;
    result.hit_index = ray.triangle;
}

void clip_patch_piece(const CollisionWorld& world, std::uint32_t index, const TraceWork& work, TraceResult& result) {
    const PatchCollision& patch = at(world.patches, index);
    if ((patch.content_flags & work.mask) == 0) return;
    if (patch.model != 0 && piece_model_filtered(world, patch.model, work)) return;
    const PieceCapsule capsule{work.centre, work.radius, work.offset};
    const std::uint8_t v = world.collision_variant;
    // The full trace goes to clip_patch. The fraction-only form below follows the centre as a ray
    // and leaves normal, surface flags and solid marks untouched.
    if (work.fraction_only == 0) {
        clip_patch(result, work.start, work.end, capsule, patch, v, TraceHit::Patch, index);
        return;
    }
    if (!patch_bounds_touched(work.start, work.end, capsule, patch, v)) return;
    math::Vec3 p{};
    math::Vec3 q{};
    for (int i = 0; i < 3; ++i) {
        p[i] = work.start[i] + work.centre[i];
        q[i] = work.end[i] + work.centre[i];
    }
    const PatchRayHit hit = trace_ray_first_facet(patch_variant(patch, v), p, q,
                                                  v == 1 ? PatchArithmetic::Narrow : PatchArithmetic::Wide);
    // The ray is not told the current fraction, so the comparison has to be made here or a farther
    // facet would replace a nearer hit.
    if (hit.hit && hit.fraction < result.fraction) {
        result.fraction = hit.fraction;
        result.hit_kind = TraceHit::Patch;
        result.hit_index = index;
    }
}

}  // namespace

// Sends one piece to the clipper for its kind; index counts within that kind's own table. The
// internal_error cases have no return after them, so they rely on that call not coming back.
void clip_piece(const CollisionWorld& world, std::uint32_t kind, std::uint32_t index, const TraceWork& work,
                TraceResult& result) {
    switch (kind) {
    case BVH_ITEM_BRUSH: clip_brush_piece(world, index, work, result); return;
    case 1: internal_error("the BVH holds partitions");
    case BVH_ITEM_TERRAIN: clip_terrain_piece(world, index, work, result); return;
    case BVH_ITEM_PATCH: clip_patch_piece(world, index, work, result); return;
    case BVH_ITEM_STATIC_MODEL: internal_error("static models clip after the walk");
    default: internal_error("a piece of an unknown kind");
    }
}

// Moves the sweep into the entity's frame, walks the world there, and turns the normal back. The
// world then needs no moving, and the clippers work as for a trace at rest.
TraceResult clip_entity_model(const CollisionWorld& world, const PlacedCopy& record, const math::Vec3& start,
                              const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask,
                              std::uint8_t box, std::uint8_t fraction_only) {
    const CapsuleShape shape = capsule_shape(mins, maxs, 0);
    const auto into_frame = [&](const math::Vec3& point) {
        math::Vec3 a{};
        // The shape's centre, not the start point, is what gets moved and turned, so a shape whose
        // centre lies off its origin turns about the right point. With no rotation, a centre at 90
        // and an origin at 100 give -10.
        for (int i = 0; i < 3; ++i) a[i] = point[i] + shape.centre[i] - record.origin[i];
        if (record.rotated == 0) return a;
        math::Vec3 moved{};
        for (int i = 0; i < 3; ++i) {
            const math::Vec3 row{record.axis[static_cast<std::size_t>(3 * i)],
                             record.axis[static_cast<std::size_t>(3 * i + 1)],
                             record.axis[static_cast<std::size_t>(3 * i + 2)]};
            moved[i] = static_cast<float>(dot_d(row, a));
        }
        return moved;
    };
    const math::Vec3 ms = into_frame(start);
    const math::Vec3 me = into_frame(end);
    TraceWork work;
    for (int i = 0; i < 3; ++i) {
        // The centre is taken off again because the clippers add work.centre themselves; their sum
        // then lands on the moved centre. mins, maxs and centre keep their unturned values.
        work.start[i] = ms[i] - shape.centre[i];
        work.end[i] = me[i] - shape.centre[i];
    }
    work.mins = mins;
    work.maxs = maxs;
    work.centre = shape.centre;
    work.radius = shape.radius;
    work.offset = shape.offset;
    work.local_offset = shape.offset;
    if (record.rotated != 0) {
        for (int i = 0; i < 3; ++i) {
            const math::Vec3 row{record.axis[static_cast<std::size_t>(3 * i)],
                             record.axis[static_cast<std::size_t>(3 * i + 1)],
                             record.axis[static_cast<std::size_t>(3 * i + 2)]};
            // The capsule's axis has to turn with the frame, or slanted planes would be met by the
            // wrong end. The unturned offset stays in work.offset, which the patch clip reads.
            work.local_offset[i] = static_cast<float>(dot_d(row, shape.offset));
        }
    }
    work.mask = mask;
    work.box = box;
    work.fraction_only = fraction_only;
    // Keeps the walk to pieces of model 0, so pieces belonging to other models are filtered out.
    work.world_only = 1;
    TraceResult result = fresh_trace_result(work.end);
    walk_trace_leafs(world, work, result);
    if (record.rotated != 0) {
        math::Vec3 n{};
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int i = 0; i < 3; ++i) {
                // Sums down the columns where into_frame sums along the rows, which undoes the
                // turn when the rows are perpendicular unit vectors. With first row (0, 1, 0), a
                // local normal (1, 0, 0) comes back as (0, 1, 0).
                sum += static_cast<double>(result.normal[i]) * record.axis[static_cast<std::size_t>(3 * i + j)];
            }
            n[j] = static_cast<float>(sum);
        }
        result.normal = n;
    }
    // A solid start counts as touching the entity even with the fraction still at 1. The number is
    // filled in either way, so readers must look at entity_known first.
    result.entity_known = (result.fraction < 1.0f || result.startsolid != 0) ? 1 : 0;
    result.entity_num = record.entity_num;
    return result;
}

}  // namespace brov::world

namespace brov::world {

// The answer shows whether product and difference are rounded once or twice. For a = b = 1 + 2^-30
// and c = 1 + 2^-29, rounding the product first gives 0, while a fused multiply-subtract gives
// 2^-60.
double collision_fp_probe_mul_sub(double a, double b, double c) { return a * b - c; }
// The float result drops what does not fit in 24 bits: 4097 times 4097 is 16785409, and under
// round-to-nearest this returns 16785408.
float collision_fp_probe_mul(float a, float b) { return a * b; }

}  // namespace brov::world
