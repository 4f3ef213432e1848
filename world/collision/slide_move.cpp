/*
 * Moves a player's box through the world for a span of time, sliding along whatever it meets. The
 * move traces to the wanted end, advances to the hit, clips the velocity against the planes
 * collected so far and repeats with the time left, until the way is clear or the bump limit is
 * reached. The variant in the state selects the arithmetic and the trace function, and the
 * rounding steps are part of the result, so expressions here must not be regrouped or simplified.
 * The box comes from the stance helpers at the end.
 */
#include "world/collision/slide_move.h"

#include <array>
#include <cmath>

#include "world/collision/entities.h"

namespace brov::world {

namespace {

// Below this magnitude a value rounds to zero in single precision.
constexpr double SINGLE_TINY = 0x1p-150;
// Slightly more than the whole component into a plane is removed, so the clipped velocity points a
// little away from it: -100 along the normal becomes +0.1.
constexpr float OVER_CLIP = 1.001f;
// Two unit normals whose dot product exceeds this count as one plane.
constexpr float SAME_PLANE = 0.999f;
// A velocity with less than this along a plane's normal counts as moving into the plane, so one
// that merely runs along it is clipped as well.
constexpr double CLIP_LIMIT = 0.1;

// The arithmetic of one release.
struct Arith {
    bool wide = true;  // variant 0

    double dot(const math::Vec3& a, const math::Vec3& b) const {
        if (wide) return math::dot_xy_then_z_in_double(a, b);
        return math::dot_xy_then_z(a, b);
    }

    // In the narrow arithmetic a negative value too small for single precision counts as zero, as
    // it would once stored.
    bool negative(double v) const { return wide ? v < 0.0 : v < -SINGLE_TINY; }

    // The wide form divides by the length in double, while the narrow one multiplies by a rounded
    // reciprocal, so the last bits can differ. A zero length must be caught before the division:
    // the wide form then gives the zero vector, the narrow one its input.
    math::Vec3 normalised(const math::Vec3& v) const {
        if (wide) {
            const double length = std::sqrt(math::dot_xy_then_z_in_double(v, v));
            if (length == 0.0) return {};
            return {static_cast<float>(v[0] / length), static_cast<float>(v[1] / length),
                    static_cast<float>(v[2] / length)};
        }
        const float l2 = math::dot_xy_then_z(v, v);
        if (l2 == 0.0f) return v;
        const float r = 1.0f / std::sqrt(l2);
        return {v[0] * r, v[1] * r, v[2] * r};
    }

    // The unit direction of the line where two planes meet. Parallel planes have no such line and
    // give a zero cross product, which the length test catches.
    math::Vec3 crease(const math::Vec3& a, const math::Vec3& b) const {
        if (wide) {
            const math::Vec3d c = math::cross(math::widen(a), math::widen(b));
            const double length = std::sqrt(math::dot_xy_then_z_in_double(c, c));
            if (length == 0.0) return {};
            return {static_cast<float>(c[0] / length), static_cast<float>(c[1] / length),
                    static_cast<float>(c[2] / length)};
        }
        return normalised(math::cross(a, b));
    }

    // d × (d · v).
    math::Vec3 along(const math::Vec3& d, const math::Vec3& v) const {
        const double s = dot(d, v);
        if (wide) {
            return {static_cast<float>(d[0] * s), static_cast<float>(d[1] * s), static_cast<float>(d[2] * s)};
        }
        const auto f = static_cast<float>(s);
        return {d[0] * f, d[1] * f, d[2] * f};
    }
};

Arith arith_of(std::uint8_t variant) { return Arith{variant == 0}; }

// The planes one slide has met, at most SLIDE_MAX_PLANES, on the stack: the
// move adds one only below that count.
class PlaneRoom {
public:
    // Does no bounds check: the caller must have seen size() below SLIDE_MAX_PLANES.
    void push_back(const math::Vec3& plane) { planes_[count_++] = plane; }
    std::size_t size() const { return count_; }
    const math::Vec3& operator[](std::size_t i) const { return planes_[i]; }
    const math::Vec3* begin() const { return planes_.data(); }
    const math::Vec3* end() const { return planes_.data() + count_; }

private:
    std::array<math::Vec3, SLIDE_MAX_PLANES> planes_{};
    std::size_t count_ = 0;
};

}  // namespace

// Takes the component along n out of v. A negative component is multiplied by the factor and a
// positive one divided by it, so both leave a small remainder along +n: -100 leaves 0.1, and 100
// leaves about 0.1 too.
math::Vec3 over_clip_cod1(const math::Vec3& v, const math::Vec3& n, std::uint8_t variant) {
    if (variant == 0) {
        double b = math::dot_xy_then_z_in_double(v, n);
        b = b < 0.0 ? b * static_cast<double>(OVER_CLIP) : b / static_cast<double>(OVER_CLIP);
        return {static_cast<float>(v[0] - n[0] * b), static_cast<float>(v[1] - n[1] * b),
                static_cast<float>(v[2] - n[2] * b)};
    }
    // Here the component is rounded to single both before and after scaling, where variant 0 stays
    // in double until the final store.
    const auto b = static_cast<float>(math::dot_xy_then_z_in_double(v, n));
    const double scaled =
        static_cast<double>(b) < -SINGLE_TINY ? static_cast<double>(b) * OVER_CLIP : static_cast<double>(b) / OVER_CLIP;
    const auto s = static_cast<float>(scaled);
    return {v[0] - n[0] * s, v[1] - n[1] * s, v[2] - n[2] * s};
}

// Returns true when the move hit something or was stopped early, and false when it ran clear.
// Origin and velocity are updated in place.
bool slide_move_cod1(PmoveStateCod1& state, const TraceContext& context, float time, bool gravity, std::uint32_t mask) {
    const std::uint8_t variant = state.variant;
    const Arith a = arith_of(variant);
    const math::Vec3 mins = player_mins_for_state(state);
    const math::Vec3 maxs = player_maxs_for_stance(state);
    const std::optional<math::Vec3> ground = ground_plane_of(state);

    // The velocity as it would be without any clipping. It is put back at the end while pm_time is
    // running.
    math::Vec3 primal = state.velocity;
    // Clipped alongside the moving velocity in the loop, so that the final velocity with full
    // gravity has met the same planes.
    math::Vec3 end_velocity = state.velocity;
    if (gravity) {
        const double end_z = static_cast<double>(state.velocity[2]) -
                             static_cast<double>(time) * static_cast<double>(state.gravity);
        if (variant == 0) {
            end_velocity[2] = static_cast<float>(end_z);
            // The move uses the mean of the first and last vertical speed: from 0 with gravity 800
            // over 0.05 the end speed is -40 and the move uses -20. This variant averages with the
            // unrounded end speed, the other with the stored one.
            state.velocity[2] = static_cast<float>((static_cast<double>(state.velocity[2]) + end_z) * 0.5);
        } else {
            end_velocity[2] = static_cast<float>(end_z);
            state.velocity[2] = (state.velocity[2] + end_velocity[2]) * 0.5f;
        }
        primal[2] = end_velocity[2];
        if (ground) state.velocity = over_clip_cod1(state.velocity, *ground, variant);
    }

    PlaneRoom planes;
    if (ground) planes.push_back(*ground);
    // The starting direction is kept as if it were a plane, so that clipping does not turn the
    // move back against the way it began.
    planes.push_back(a.normalised(state.velocity));

    float time_left = time;
    int bumps = 0;
    for (; bumps < SLIDE_MAX_BUMPS;) {
        math::Vec3 end{};
        for (int i = 0; i < 3; ++i) {
            end[i] = static_cast<float>(static_cast<double>(state.origin[i]) +
                                        static_cast<double>(time_left) * static_cast<double>(state.velocity[i]));
        }
        const TraceResult trace = variant == 0 ? trace_box_with_entities(context, state.origin, end, mins, maxs, mask)
                                               : pm_trace(context, state.origin, end, mins, maxs, mask);
        // The box is solid for the whole trace, so there is nowhere to slide to. Clearing the
        // vertical speed keeps falling speed from building up while stuck.
        if (trace.allsolid != 0) {
            state.velocity[2] = 0.0f;
            return true;
        }
        if (trace.fraction > 0.0f) state.origin = trace.endpos;
        if (trace.fraction == 1.0f) break;
        if (context.touches != nullptr) add_touch(*context.touches, pmove_hit_entity_num(context, trace));
        // The fraction refers to the remaining time, not the full span: 0.05 left and a hit at 0.4
        // leaves 0.03.
        time_left -= time_left * trace.fraction;
        ++bumps;
        // Must come before the push_back below, which relies on there being room.
        if (planes.size() >= SLIDE_MAX_PLANES) {
            state.velocity = {};
            return true;
        }
        bool same = false;
        for (const math::Vec3& p : planes) {
            if (a.dot(trace.normal, p) > static_cast<double>(SAME_PLANE)) {
                same = true;
                break;
            }
        }
        // Hitting a known plane again means that clipping against it was not enough. The velocity
        // is nudged outward by one unit of the normal instead, and no duplicate plane is stored.
        if (same) {
            for (int i = 0; i < 3; ++i) state.velocity[i] = trace.normal[i] + state.velocity[i];
            continue;
        }
        planes.push_back(trace.normal);
        // Looks for the first plane the velocity enters. One clipped velocity is settled per bump,
        // which is why the loop breaks after storing it.
        for (std::size_t i = 0; i < planes.size(); ++i) {
            if (!(a.dot(state.velocity, planes[i]) < CLIP_LIMIT)) continue;
            math::Vec3 clipped = over_clip_cod1(state.velocity, planes[i], variant);
            math::Vec3 end_clipped = over_clip_cod1(end_velocity, planes[i], variant);
            for (std::size_t j = 0; j < planes.size(); ++j) {
                if (j == i || !(a.dot(clipped, planes[j]) < CLIP_LIMIT)) continue;
                clipped = over_clip_cod1(clipped, planes[j], variant);
                end_clipped = over_clip_cod1(end_clipped, planes[j], variant);
                // Clipping against the second plane may push the velocity back into the first.
                // Then the one direction that suits both is their crease, and the unclipped
                // velocities are projected onto it.
                if (!a.negative(a.dot(clipped, planes[i]))) continue;
                const math::Vec3 d = a.crease(planes[i], planes[j]);
                clipped = a.along(d, state.velocity);
                end_clipped = a.along(d, end_velocity);
                for (std::size_t k = 0; k < planes.size(); ++k) {
                    if (k == i || k == j) continue;
                    // The crease runs into a third plane, so the box is in a corner and stops
                    // dead.
                    if (a.dot(clipped, planes[k]) < CLIP_LIMIT) {
                        state.velocity = {};
                        return true;
                    }
                }
            }
            state.velocity = clipped;
            end_velocity = end_clipped;
            break;
        }
    }
    // The averaged speed was only for the move itself; the state leaves with the speed at the end
    // of the span.
    if (gravity) state.velocity = end_velocity;
    if (state.pm_time != 0) state.velocity = primal;
    return bumps != 0;
}

// The normal from the ground trace comes first, then the stored ground normal if its flag is set.
// An empty result means no ground plane is put in the slide's list.
std::optional<math::Vec3> ground_plane_of(const PmoveStateCod1& state) {
    if (state.ground_trace_normal) return state.ground_trace_normal;
    if (state.ground_plane) return state.ground_normal;
    return std::nullopt;
}

namespace {

// Gives the box's top. The view height is compared exactly, so a value between 40 and 11, as while
// changing stance, counts as neither crouched nor prone.
float stance_height(const StanceBoxCod1& s) {
    const bool crouched = s.view_height == 40.0f;
    const bool prone = s.view_height == 11.0f;
    switch (s.variant) {
        case 0:
            if (s.stance == Stance::Prone && s.prone_flag_1) return 50.0f;
            return s.stance == Stance::Stand    ? 70.0f
                   : s.stance == Stance::Crouch ? 50.0f
                   : s.stance == Stance::Prone  ? 30.0f
                                                : 70.0f;
        case 1:
            return crouched ? 50.0f : prone ? 30.0f : 70.0f;
        default:
            // Stance and view height are both consulted here: prone at view height 11 gives 30, or
            // 50 with prone_flag_2 set, while prone at any height other than 40 or 11 gives 70.
            if (s.stance == Stance::Prone) {
                if (crouched) return 50.0f;
                if (prone) return s.prone_flag_2 ? 50.0f : 30.0f;
                return 70.0f;
            }
            if (crouched) return s.prone_flag_2 ? 50.0f : 70.0f;
            if (prone && s.prone_flag_2) return 50.0f;
            return 70.0f;
    }
}

}  // namespace

// The small box takes precedence over full height, and both over the stance.
math::Vec3 player_maxs_for_stance(const StanceBoxCod1& box) {
    if (box.small_box) return {8.0f, 8.0f, 16.0f};
    if (box.full_height) return {15.0f, 15.0f, 70.0f};
    return {15.0f, 15.0f, stance_height(box)};
}

math::Vec3 player_maxs_for_stance(const PmoveStateCod1& state) {
    return player_maxs_for_stance(StanceBoxCod1{state.stance, state.view_height, state.small_box,
                                                state.full_height, state.prone_flag_1, state.prone_flag_2,
                                                state.variant});
}

// The small box also reaches 8 below the origin, making it 24 tall with its top at 16. The normal
// box starts at the origin, so its top is also its height.
math::Vec3 player_mins_for_state(const PmoveStateCod1& state) {
    if (state.small_box) return {-8.0f, -8.0f, -8.0f};
    return {-15.0f, -15.0f, 0.0f};
}

}  // namespace brov::world
