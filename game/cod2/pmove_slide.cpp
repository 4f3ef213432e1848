// The collision response of a CoD2 movement step: the slide move along what
// the player box hits and the step-slide move that climbs steps, steps down
// onto ground, holds a jump below its peak and raises the step events.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "game/cod2/pmove_steps.h"
#include "game/cod2/stable_sort_room.h"
#include "math/unit_vec.h"

namespace brov::game::cod2::detail {

namespace {

using math::Vec3;

// The plane list holds at most six entries: the ground normal, the heading and one for each of the
// four bumps.
constexpr std::size_t MAX_CLIP_PLANES = 8;
constexpr double ONE_TENTH_F = 0.10000000149011612;  // the single 0.1

Vec3 along(const Vec3& origin, const Vec3& v, float t) {
    return {f32(f64(origin[0]) + f64(v[0]) * f64(t)), f32(f64(origin[1]) + f64(v[1]) * f64(t)),
            f32(f64(origin[2]) + f64(v[2]) * f64(t))};
}
Vec3 lerp(const Vec3& a, const Vec3& b, float fraction) {
    return {f32(f64(a[0]) + f64(fraction) * (f64(b[0]) - f64(a[0]))),
            f32(f64(a[1]) + f64(fraction) * (f64(b[1]) - f64(a[1]))),
            f32(f64(a[2]) + f64(fraction) * (f64(b[2]) - f64(a[2])))};
}
Vec3 cross_d(const Vec3& a, const Vec3& b) {
    return {f32(f64(a[1]) * f64(b[2]) - f64(a[2]) * f64(b[1])), f32(f64(a[2]) * f64(b[0]) - f64(a[0]) * f64(b[2])),
            f32(f64(a[0]) * f64(b[1]) - f64(a[1]) * f64(b[0]))};
}
Vec3 times(const Vec3& v, float s) { return {v[0] * s, v[1] * s, v[2] * s}; }

}  // namespace

// Moves the origin through one frame, turning the velocity along each surface hit and spending the
// remaining time on the new course. Origin and velocity change in place, so `step_slide_move`
// saves both first and can run the slide again from the same start.
bool slide_move(Cod2PmoveContext& pm, Cod2PmoveLocals& pml, bool gravity) {
    Cod2PlayerState& ps = *pm.ps;
    Vec3& v = ps.velocity;
    Vec3 primal = v;
    Vec3 end_velocity = v;
    if (gravity) {
        end_velocity[2] = f32(f64(v[2]) - f64(pml.frametime) * f64(static_cast<float>(ps.gravity)));
        // The move runs at the mean of the old and new vertical speed, which gives the distance of
        // a constant acceleration. From rest with gravity 800 and 0.05 s the end speed is −40 and
        // the move uses −20; `end_velocity` keeps the −40 for the end.
        v[2] = f32((f64(end_velocity[2]) + f64(v[2])) * 0.5);
        primal[2] = end_velocity[2];
        if (pml.ground_plane) {
            v = clip_velocity(v, pml.ground_trace.normal);
            end_velocity = clip_velocity(end_velocity, pml.ground_trace.normal);
        }
    }
    std::array<Vec3, MAX_CLIP_PLANES> planes{};
    std::size_t count = 0;
    if (pml.ground_plane) planes[count++] = pml.ground_trace.normal;
    // The heading counts as a plane too, so a clip that turns the velocity back against the way it
    // started is itself clipped.
    planes[count++] = math::unit_vec3_and_len(v).unit;
    float time_left = pml.frametime;
    bool hit = false;
    std::int32_t bump = 0;
    for (; bump < 4; ++bump) {
        const Vec3 end = along(ps.origin, v, time_left);
        const world::MoveTraceCod2 t = move_trace(pm, ps.origin, end, pm.mins, pm.maxs, pm.tracemask);
        if (t.allsolid) {
            v[2] = 0.0f;
            return true;
        }
        if (t.fraction > 0.0f) ps.origin = lerp(ps.origin, end, t.fraction);
        if (t.fraction == 1.0f) break;
        hit = true;
        add_touch(pm, static_cast<std::int32_t>(t.entity_num));
        // The fraction is of the time left, not of the frame: 0.05 s stopped at 0.4 leaves 0.03 s
        // for the next bump.
        time_left = f32(f64(time_left) - f64(time_left) * f64(t.fraction));
        if (count >= MAX_CLIP_PLANES) {
            v = {};
            return true;
        }
        bool repeated = false;
        for (std::size_t i = 0; i < count; ++i) {
            // A surface already in the list is not stored twice, as two equal normals have no
            // usable cross product below. The velocity is clipped and pushed one unit outward
            // instead. With gravity that push lasts only for the remaining bumps, since
            // `end_velocity` is left alone here.
            if (dot_d(t.normal, planes[i]) > f64(0.999f)) {
                const Vec3 c = clip_velocity(v, t.normal);
                v = {c[0] + t.normal[0], c[1] + t.normal[1], c[2] + t.normal[2]};
                repeated = true;
                break;
            }
        }
        if (repeated) continue;
        planes[count++] = t.normal;
        std::array<std::size_t, MAX_CLIP_PLANES> order{};
        std::array<float, MAX_CLIP_PLANES> into{};
        // Orders the planes by how hard the velocity runs into them, the most opposed first. The
        // reverse fill decides ties because the sort is stable.
        for (std::size_t i = 0; i < count; ++i) {
            order[i] = count - 1 - i;  // later-stored first among equals
            into[i] = f32(dot_d(v, planes[i]));
        }
        std::array<std::size_t, stable_sort_room_size(MAX_CLIP_PLANES)> room{};
        stable_sort_in_room(std::span<std::size_t>(order.data(), count), std::span<std::size_t>(room),
                            [&](std::size_t a, std::size_t b) { return into[a] < into[b]; });
        const std::size_t first = order[0];
        if (into[first] < 0.1f) {
            // A clip leaves a slight outward push: (100, 0, 0) against normal (−1, 0, 0) has
            // backoff −100.1 and ends near −0.1 in x. The end velocity goes through the same clips
            // so that both stay on the same planes.
            Vec3 clipped = clip_velocity(v, planes[first]);
            Vec3 end_clipped = clip_velocity(end_velocity, planes[first]);
            for (std::size_t oj = 1; oj < count; ++oj) {
                const std::size_t j = order[oj];
                if (dot_d(clipped, planes[j]) >= ONE_TENTH_F) continue;
                clipped = clip_velocity(clipped, planes[j]);
                end_clipped = clip_velocity(end_clipped, planes[j]);
                // The second clip may have turned the velocity back into the first plane. Then
                // just the line where both planes meet is open, and the velocities from before the
                // clips are projected onto it.
                if (dot_d(clipped, planes[first]) >= 0.0) continue;
                const Vec3 dir = math::unit_vec3_and_len(cross_d(planes[first], planes[j])).unit;
                clipped = times(dir, f32(dot_d(dir, v)));
                end_clipped = times(dir, f32(dot_d(dir, end_velocity)));
                for (std::size_t ok = 1; ok < count; ++ok) {
                    const std::size_t k = order[ok];
                    if (k == j) continue;
                    if (dot_d(clipped, planes[k]) >= ONE_TENTH_F) continue;
                    // A third plane closes that line as well, so the player stops dead. Returning
                    // here also skips the velocity choices after the loop, so the zero stands even
                    // while `pm_time` runs.
                    v = {};
                    return true;
                }
            }
            v = clipped;
            end_velocity = end_clipped;
        }
    }
    if (gravity) v = end_velocity;
    // While `pm_time` runs, walls bend the path but cost no speed: the velocity is the one at
    // entry, with the gravity drop if asked for.
    if (ps.pm_time != 0) v = primal;
    return hit || bump == 4;
}

// Slides once at floor level, then, if blocked, tries again from a raised start and drops back
// down. The raised result stays only if it lands well and gets further; otherwise the first
// slide's origin and velocity return.
void step_slide_move(Cod2PmoveContext& pm, Cod2PmoveLocals& pml, bool gravity) {
    Cod2PlayerState& ps = *pm.ps;
    const bool ladder = (ps.pm_flags & 0x20) != 0;
    if (ladder) {
        ps.pm_flags &= ~0x80000;
        ps.jumpOriginZ = 0.0f;
    } else if (!pml.ground_plane && (ps.pm_flags & 0x80000) != 0 && ps.pm_time != 0) {
        ps.pm_flags &= ~0x80000;
        ps.jumpOriginZ = 0.0f;
    }
    const bool may_step_down = !ladder && pml.ground_plane;
    const Vec3 start_o = ps.origin;
    const Vec3 start_v = ps.velocity;
    const bool blocked = slide_move(pm, pml, gravity);
    const Vec3 first_o = ps.origin;
    const Vec3 first_v = ps.velocity;
    float step = (ps.pm_flags & 0x1) != 0 ? 10.0f : 18.0f;
    const float peak = ps.jumpOriginZ + pm.settings.jump_height;
    bool jump_step = false;
    if (ps.groundEntityNum == world::ENTITY_NUM_NONE) {
        bool jumped = (ps.pm_flags & 0x80000) != 0;
        if (jumped && ps.pm_time != 0) {
            ps.pm_flags &= ~0x80000;
            jumped = false;
        }
        // A jump may step only up to its peak. With a peak of 39 and a start at 30, a step size of
        // 18 is cut to 9; with less than one unit left, the plain slide stands.
        if (jumped && blocked && start_o[2] < peak) {
            step = pm.settings.jump_step_size;
            if (start_o[2] + step > peak) step = peak - start_o[2];
            if (step < 1.0f) return;
            jump_step = true;
        } else if (!(ladder && ps.velocity[2] > 0.0f)) {
            return;
        }
    }
    const bool on_ground = ps.groundEntityNum != world::ENTITY_NUM_NONE;
    float rise = 0.0f;
    bool rose = false;
    if (blocked) {
        const Vec3 up{start_o[0], start_o[1], start_o[2] + step + 1.0f};
        const world::MoveTraceCod2 t = move_trace(pm, start_o, up, pm.mins, pm.maxs, pm.tracemask);
        // One unit of the upward trace is kept as headroom. With step 18, a free trace gives a
        // rise of 18 and one stopped halfway gives 8.5; a rise below about 1 is not tried.
        const double r = f64(t.fraction) * (f64(step) + 1.0) - 1.0;
        if (r >= 0.9999999701976776) {
            rise = f32(r);
            rose = true;
            ps.origin = {start_o[0], start_o[1], start_o[2] + rise};
            // The second slide must begin from the saved velocity, or gravity would count twice
            // and the first collision would already have slowed it.
            ps.velocity = start_v;
            slide_move(pm, pml, gravity);
        }
    }
    if (rose || (may_step_down && on_ground)) {
        // On the ground the trace reaches 9 units below the old level, so a rise of 18 looks down
        // 27. An unblocked walk looks down just the 9, which keeps the player on descending
        // ground.
        const float depth = rise + (on_ground ? 9.0f : 0.0f);
        const Vec3 down{ps.origin[0], ps.origin[1], ps.origin[2] - depth};
        const world::MoveTraceCod2 t = move_trace(pm, ps.origin, down, pm.mins, pm.maxs, pm.tracemask);
        if (t.fraction < 1.0f) {
            if (t.entity_num < 64 || t.normal[2] < 0.3f) {
                ps.origin = first_o;
                ps.velocity = first_v;
                return;
            }
            ps.origin = lerp(ps.origin, down, t.fraction);
            ps.velocity = clip_velocity(ps.velocity, t.normal);
        } else {
            ps.origin[2] -= rise;
        }
    }
    if (rose) {
        const Vec3 df = math::sub(first_o, start_o);
        const Vec3 dn = math::sub(ps.origin, start_o);
        const Vec3& v = ps.velocity;
        const double first_p = f64(df[0]) * f64(v[0]) + f64(df[1]) * f64(v[1]) + f64(0.001f);
        const float stepped = f32(f64(dn[0]) * f64(v[0]) + f64(dn[1]) * f64(v[1]));
        // Progress is measured along the velocity now held, in x and y only. At speed 190 a first
        // slide that gained nothing scores 0.001, and half a unit gained by stepping scores 95.
        const bool progressed = first_p < f64(stepped);
        if (!(progressed && (!jump_step || f64(ps.origin[2]) < f64(ps.jumpOriginZ) + f64(pm.settings.jump_height)))) {
            ps.origin = first_o;
            ps.velocity = first_v;
            if (on_ground) {
                const Vec3 down{ps.origin[0], ps.origin[1], ps.origin[2] - 9.0f};
                const world::MoveTraceCod2 t = move_trace(pm, ps.origin, down, pm.mins, pm.maxs, pm.tracemask);
                if (t.fraction < 1.0f) {
                    ps.origin = lerp(ps.origin, down, t.fraction);
                    ps.velocity = clip_velocity(ps.velocity, t.normal);
                }
            }
        }
    }
    if (jump_step && ps.origin[2] > first_o[2]) {
        // The upward speed that just reaches the peak is the root of 2 × gravity × remaining
        // height: 9 units at gravity 800 allow 120. Without this cap the height won by the step
        // would add to the jump.
        const double t = f64(ps.jumpOriginZ) + f64(pm.settings.jump_height) - f64(ps.origin[2]);
        if (t < 0.09999999776482583) {
            ps.velocity[2] = 0.0f;
        } else {
            const float tf = f32(t);
            const float cap = std::sqrt(f32((f64(tf) + f64(tf)) * f64(static_cast<float>(ps.gravity))));
            ps.velocity[2] = std::min(ps.velocity[2], cap);
        }
    }
    if (ps.groundEntityNum != world::ENTITY_NUM_NONE && ps.pm_type < 6 && (ps.pm_flags & 0x1) != 0) {
        ProneFit fit;
        fit.yaw = ps.proneDirection;
        fit.length = 66.0f;
        fit.on_ground = true;
        // A prone body that does not fit at the new place undoes the whole move, the first slide
        // included, and no step event is sent.
        if (!prone_fit_check(pm, pml, fit)) {
            ps.origin = start_o;
            ps.velocity = start_v;
            return;
        }
    }
    const float d = ps.origin[2] - first_o[2];
    if (std::fabs(d) > 0.5f) {
        const auto w = static_cast<std::int32_t>(std::floor(f64(d) + 0.5));
        if (w != 0) {
            // The parameter is the rounded height plus 128, so a 16-unit climb sends 144 and a
            // 9-unit drop 119.
            add_event(ps, EV_STEP_VIEW, (std::clamp(w, -16, 24) + 128) & 255);
            const float climbed = std::fabs(ps.origin[2] - start_o[2]);
            // Speed falls with the height changed since the start: level keeps all of it, 9 of 18
            // units keep 0.6 and a full step keeps 0.2.
            const float f = f32((1.0 - f64(climbed) / f64(step)) * f64(0.8f) + 0.19999998807907104);
            for (float& c : ps.velocity) c *= f;
            if (std::abs(w) >= 4 && ps.groundEntityNum != world::ENTITY_NUM_NONE && ps.viewHeightTarget != 11 &&
                ps.viewHeightTarget != 40 && (ps.pm_flags & 0x100) == 0 &&
                pm.xyspeed >= pm.settings.footsteps_threshold) {
                const std::int32_t before = ps.bobCycle;
                // A step of 16 adds 7 + 5 to the bob cycle and one of 4 adds 9.5, cut to a whole
                // number. From 60, adding 12 passes 64 and so sounds a footstep.
                const float add = std::min(static_cast<float>(std::abs(w)) / 2.0f, 4.0f) * 1.25f;
                ps.bobCycle = static_cast<std::int32_t>(static_cast<float>(ps.bobCycle) + 7.0f + add) & 255;
                if (bob_crossed(before, ps.bobCycle)) footstep_event(pm, pml);
            }
        }
    }
}

}  // namespace brov::game::cod2::detail
