/*
 * Sweeps a vehicle's box through the collision world and the free players, and builds ground
 * contact, sliding, step climbing and skid damping on that. The movement functions work in place
 * on the origin and velocity in ps.published, and the slide and step-up share one clipping rule
 * for what a surface leaves of a velocity. The slide and the step-up both take the result of a
 * ground check. The step-up needs the origin and velocity saved before the slide, because it
 * repeats the move from there.
 */
#include "game/vehicle/vehicle_trace.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "game/traces/shapes.h"
#include "math/unit_vec.h"
#include "math/x87.h"
#include "world/collision/entities.h"
#include "world/collision/query.h"

namespace brov::game::vehicle {

using math::Vec3;

namespace {

constexpr float NORMAL_EPSILON = 0.001f;
constexpr int SLIDE_ROUNDS = 4;
// On ground the list starts with two planes, so three rounds can fill it and a hit in the fourth
// stops the vehicle. Off the ground it starts with one and four rounds cannot reach the limit
// before their last push.
constexpr std::size_t MAX_PLANES = 5;
constexpr std::size_t TOUCH_LIMIT = 4;

// The 26 unit offsets a vehicle stuck in solid tries, in order.
constexpr std::array<Vec3, 26> UNSTICK_OFFSETS = {{
    {0, 0, 1},   {-1, 0, 1},   {0, -1, 1},  {1, 0, 1},   {0, 1, 1},   {-1, 0, 0},  {0, -1, 0},
    {1, 0, 0},   {0, 1, 0},    {0, 0, -1},  {-1, 0, -1}, {0, -1, -1}, {1, 0, -1},  {0, 1, -1},
    {-1, -1, 1}, {1, -1, 1},   {1, 1, 1},   {-1, 1, 1},  {-1, -1, 0}, {1, -1, 0},  {1, 1, 0},
    {-1, 1, 0},  {-1, -1, -1}, {1, -1, -1}, {1, 1, -1},  {-1, 1, -1},
}};

// Strict on all sides: a point on a face is outside, so a box that merely touches a player is not
// stuck in it.
bool strictly_inside(const Vec3& p, const Vec3& lo, const Vec3& hi) {
    return p[0] > lo[0] && p[0] < hi[0] && p[1] > lo[1] && p[1] < hi[1] && p[2] > lo[2] && p[2] < hi[2];
}

// Merges the players into r, which already holds the world's result; a player replaces it only
// when hit sooner or when the start lies inside its box.
void test_free_players(const WorldView& view, const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                       VehicleTraceResult& r) {
    for (const FreePlayer& p : view.players) {
        // Growing the player's box by the traced box turns the sweep into a ray test. The low
        // corner takes the traced maxs and the high corner the mins, which matters for a box that
        // is not centred.
        const Vec3 lo = add(p.origin, math::sub(p.mins, maxs));
        const Vec3 hi = add(p.origin, math::sub(p.maxs, mins));
        if (strictly_inside(start, lo, hi)) {
            // A result already solid at fraction 0 stands, so the first one found keeps its entity
            // number.
            if (r.fraction <= 0.0f && r.startsolid) continue;
            r.fraction = 0.0f;
            r.endpos = start;
            r.normal = {};
            r.surface_flags = 0;
            r.startsolid = true;
            r.allsolid = start == end;
            r.entity = p.number;
            continue;
        }
        const std::optional<float> hit = host::intersect_ray_box(start, end, lo, hi);
        // Strictly nearer only: on a tie the world, or the earlier player, keeps the hit. The
        // negated form also drops a NaN.
        if (!hit || !(*hit < r.fraction)) continue;
        const float f = *hit;
        const Vec3 at = world::interpolated_endpos(start, end, f);
        Vec3 n{};
        for (int i = 0; i < 3; ++i) {
            // The normal is read off the faces the hit point lies on. On an edge two axes match,
            // giving (-1, -1, 0) for example, which the normalising below turns into a diagonal
            // unit vector.
            if (std::fabs(at[i] - lo[i]) <= NORMAL_EPSILON) {
                n[i] = -1.0f;
            } else if (std::fabs(at[i] - hi[i]) <= NORMAL_EPSILON) {
                n[i] = 1.0f;
            }
        }
        r.fraction = f;
        r.endpos = at;
        r.normal = normalize_vec3_len(n);
        r.surface_flags = 0;
        r.entity = p.number;
        r.startsolid = false;
        r.allsolid = false;
    }
}

Vec3 down_by(const Vec3& p, float d) { return {p[0], p[1], p[2] - d}; }
Vec3 up_by(const Vec3& p, float d) { return {p[0], p[1], p[2] + d}; }

VehicleTraceResult box_trace(const PhysicsState& ps, const VehicleInfo& def, const WorldView& view, const Vec3& start,
                             const Vec3& end) {
    return vehicle_box_trace(view, start, end, vehicle_box_mins(def), vehicle_box_maxs(def), ps.trace_mask);
}

}  // namespace

float quantise_angle16(float angle) {
    // The factor is slightly above 65536/360, so 90 becomes 16384.0004 and truncates to 16384
    // instead of risking the step below.
    const double steps = static_cast<double>(angle) * 182.04444885253906;
    // Written negated so that NaN fails too; converting a value outside the i32 range would be
    // undefined.
    if (!(std::fabs(steps) < 2147483648.0)) return 0.0f;
    // Keeping the low 16 bits wraps whole turns and negatives: -90 gives -16384, then 49152, which
    // is 270 and ends as -90 below.
    const auto bits = static_cast<std::uint16_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(steps)) & 0xFFFFu);
    float c = static_cast<float>(static_cast<double>(bits) * 0.0054931640625);
    // Exactly 180 stays, so an input of -180 comes out as 180.
    if (c > 180.0f) c -= 360.0f;
    return c;
}

float wrap_angle_180(float angle) {
    if (!std::isfinite(angle)) return 0.0f;
    // At very large magnitudes subtracting 360 no longer changes a float and the loops below would
    // not end. Under the limit they run at most about 364 times.
    if (std::fabs(angle) > 131072.0f) angle = std::fmod(angle, 360.0f);
    while (angle > 180.0f) angle -= 360.0f;
    while (angle < -180.0f) angle += 360.0f;
    return angle;
}

Vec3 normalize_vec3_len(const Vec3& v) { return math::unit_vec3_and_len(v).unit; }

float vec3_length(const Vec3& v) { return math::unit_vec3_and_len(v).length; }

Vec3 clip_vehicle_velocity(const Vec3& v, const Vec3& n) {
    if (n[2] < 0.7f || v[2] * v[2] > v[0] * v[0] + v[1] * v[1]) {
        float b = dot(v, n);
        // With a unit normal both cases end up pointing slightly away from the plane. Speed 100
        // into a wall gives b = -101 and leaves 1 unit outward; speed 100 away from it keeps about
        // 0.99.
        b = b < 0.0f ? b * 1.01f : b / 1.01f;
        return {v[0] - n[0] * b, v[1] - n[1] * b, v[2] - n[2] * b};
    }
    // Chosen so that the result lies in the plane, its dot product with n being zero; the incoming
    // z is dropped. For v (100, 50, 10) and n (-0.6, 0, 0.8) the result is (80, 40, 60).
    const float z = -(n[0] * v[0] + n[1] * v[1]);
    return {v[0] * n[2], v[1] * n[2], z};
}

Vec3 vehicle_box_mins(const VehicleInfo& def) { return scale(def.mins, 0.5f); }
Vec3 vehicle_box_maxs(const VehicleInfo& def) { return scale(def.maxs, 0.5f); }

VehicleTraceResult vehicle_box_trace(const WorldView& view, const Vec3& start, const Vec3& end, const Vec3& mins,
                                     const Vec3& maxs, std::uint32_t mask) {
    ++view.trace_count;
    VehicleTraceResult r;
    r.endpos = end;
    if (view.world != nullptr) {
        world::TraceRequest request;
        request.start = start;
        request.end = end;
        request.mins = mins;
        request.maxs = maxs;
        request.mask = mask;
        request.pass = view.pass;
        const world::TraceResult t = world::trace_world(*view.world, request);
        r.fraction = t.fraction;
        r.endpos = t.endpos;
        r.normal = t.normal;
        r.surface_flags = t.surface_flags;
        r.entity = world::trace_hit_entity_num(*view.world, t);
        r.startsolid = t.startsolid != 0;
        r.allsolid = t.allsolid != 0;
    }
    // Last, because the players are compared with the fraction the world trace left.
    if ((mask & TRACE_PLAYERS_BIT) != 0) test_free_players(view, start, end, mins, maxs, r);
    return r;
}

GroundCheck vehicle_ground_check(PhysicsState& ps, const VehicleInfo& def, const WorldView& view, bool driver_present) {
    KinematicBlock& k = ps.published;
    const float reach = driver_present ? 0.25f : def.suspension_travel;
    // Starting 0.25 above the origin keeps a vehicle resting on a surface, or sunk in by less than
    // that, from counting as stuck.
    VehicleTraceResult tr = box_trace(ps, def, view, up_by(k.origin, 0.25f), down_by(k.origin, reach));
    GroundCheck g;
    if (tr.startsolid) {
        const Vec3* free_offset = nullptr;
        for (const Vec3& off : UNSTICK_OFFSETS) {
            const Vec3 p = add(k.origin, off);
            // A trace of no length asks only whether the box fits there. The table's order
            // decides, so straight up wins when it is free.
            if (!box_trace(ps, def, view, p, p).startsolid) {
                free_offset = &off;
                break;
            }
        }
        if (free_offset == nullptr) return g;
        const Vec3 p = add(k.origin, *free_offset);
        // Lowers the freed vehicle by at most 1, back onto the surface it was lifted from. This
        // trace also replaces the first one as the source of the ground result below.
        tr = box_trace(ps, def, view, p, down_by(p, 1.0f));
        k.origin = tr.endpos;
        if (tr.allsolid) return g;
    }
    g.normal = tr.normal;
    // Speed along the normal is tested, not just upward speed: driving up a slope moves along the
    // plane and stays on ground, while leaving it faster than 10 does not.
    const bool rising = k.velocity[2] > 0.0f && dot(k.velocity, tr.normal) > 10.0f;
    g.on_ground = tr.fraction != 1.0f && !rising;
    g.walkable = g.on_ground && tr.normal[2] >= 0.7f;
    return g;
}

bool slide_move(PhysicsState& ps, const VehicleInfo& def, const WorldView& view, const GroundCheck& ground,
                bool airborne, std::vector<std::uint32_t>* touched) {
    KinematicBlock& k = ps.published;
    Vec3 v = k.velocity;
    Vec3 end_v = v;
    if (airborne) {
        end_v[2] = v[2] - 40.0f;
        // The position moves with the average of the start and end speeds, while end_v is what
        // remains after the pass. From rest that is -20 for the move and -40 kept.
        v[2] = (v[2] + end_v[2]) / 2.0f;
        if (ground.on_ground) {
            v = clip_vehicle_velocity(v, ground.normal);
            end_v = clip_vehicle_velocity(end_v, ground.normal);
        }
    }
    std::vector<Vec3> planes;
    planes.reserve(MAX_PLANES);
    if (ground.on_ground) planes.push_back(ground.normal);
    // The starting direction counts as a plane, so that clipping cannot turn the vehicle back
    // against its own motion.
    planes.push_back(normalize_vec3_len(v));

    float time_left = PASS_SECONDS;
    bool blocked = false;
    for (int round = 0; round < SLIDE_ROUNDS; ++round) {
        const Vec3 end = add_scaled(k.origin, v, time_left);
        const VehicleTraceResult tr = box_trace(ps, def, view, k.origin, end);
        if (tr.startsolid) {
            v[2] = 0.0f;
            k.velocity = v;
            return true;
        }
        if (tr.fraction > 0.0f) k.origin = tr.endpos;
        if (tr.fraction == 1.0f) break;
        blocked = true;
        if (touched != nullptr && tr.entity != world::ENTITY_NUM_WORLD && touched->size() < TOUCH_LIMIT &&
            std::find(touched->begin(), touched->end(), tr.entity) == touched->end()) {
            touched->push_back(tr.entity);
        }
        // Only the unused part of the pass is left: a hit at 0.4 of 0.05 s leaves 0.03 s.
        time_left -= tr.fraction * time_left;
        if (planes.size() >= MAX_PLANES) {
            k.velocity = {};
            return true;
        }
        bool near_duplicate = false;
        for (const Vec3& p : planes) {
            if (dot(tr.normal, p) > 0.99f) {
                // The same surface again, within about 8 degrees: adding its normal nudges the
                // vehicle off it, where another clip would change little.
                v = add(tr.normal, v);
                near_duplicate = true;
                break;
            }
        }
        if (near_duplicate) continue;
        planes.push_back(tr.normal);

        for (std::size_t i = 0; i < planes.size(); ++i) {
            // Only the first plane the velocity runs into is handled; the break at the end of the
            // loop leaves the rest to the next trace.
            if (dot(v, planes[i]) >= 0.1f) continue;
            Vec3 clip_v = clip_vehicle_velocity(v, planes[i]);
            Vec3 clip_end = clip_vehicle_velocity(end_v, planes[i]);
            bool stopped = false;
            for (std::size_t j = 0; j < planes.size() && !stopped; ++j) {
                if (j == i || dot(clip_v, planes[j]) >= 0.1f) continue;
                clip_v = clip_vehicle_velocity(clip_v, planes[j]);
                clip_end = clip_vehicle_velocity(clip_end, planes[j]);
                if (dot(clip_v, planes[i]) >= 0.0f) continue;
                // Clipping against the second plane pushed back into the first, so only motion
                // along the line shared by both is left. Two upright walls share a vertical line,
                // which stops level motion in their corner.
                const Vec3 crease = normalize_vec3_len(math::cross(planes[i], planes[j]));
                clip_v = scale(crease, dot(crease, v));
                clip_end = scale(crease, dot(crease, end_v));
                for (std::size_t m = 0; m < planes.size(); ++m) {
                    if (m == i || m == j || dot(clip_v, planes[m]) >= 0.1f) continue;
                    stopped = true;
                    break;
                }
            }
            if (stopped) {
                k.velocity = {};
                return true;
            }
            v = clip_v;
            end_v = clip_end;
            break;
        }
    }
    k.velocity = airborne ? end_v : v;
    return blocked;
}

void vehicle_step_up(PhysicsState& ps, const VehicleInfo& def, const WorldView& view, const GroundCheck& ground,
                     bool airborne, const Vec3& before_origin, const Vec3& before_velocity,
                     const std::vector<std::uint32_t>& touched) {
    KinematicBlock& k = ps.published;
    const VehicleTraceResult down = box_trace(ps, def, view, before_origin, down_by(before_origin, def.stepsize));
    // A rising vehicle may step only with walkable ground within stepsize below it, which rules
    // out climbing in mid-jump.
    if (before_velocity[2] > 0.0f && (down.fraction == 1.0f || down.normal[2] < 0.7f)) return;
    for (const std::uint32_t t : touched) {
        for (const VehicleBody& b : view.bodies) {
            if (b.number == t) return;
        }
    }
    const VehicleTraceResult up = box_trace(ps, def, view, before_origin, up_by(before_origin, def.stepsize));
    if (up.startsolid) return;
    // A ceiling can cut the lift short. Settling by the height really gained keeps the vehicle
    // from being pulled below its starting level.
    const float climbed = up.endpos[2] - before_origin[2];
    k.origin = up.endpos;
    k.velocity = before_velocity;
    slide_move(ps, def, view, ground, airborne, nullptr);
    const VehicleTraceResult settle = box_trace(ps, def, view, k.origin, down_by(k.origin, climbed));
    if (!settle.startsolid) k.origin = settle.endpos;
    if (settle.fraction < 1.0f) k.velocity = clip_vehicle_velocity(k.velocity, settle.normal);
}

void apply_skid_friction(PhysicsState& ps, bool is_tank) {
    KinematicBlock& k = ps.published;
    const math::Axis axes = math::angles_to_entity_axis(k.angles[0], k.angles[1], k.angles[2]);
    const float lateral = std::fabs(dot(k.velocity, axes[1]));
    const Vec3 unit = normalize_vec3_len(k.velocity);
    // The loss acts along the direction of travel: 5% of a sideways speed below 20, then a flat 1,
    // which meets it at 20.
    k.velocity = add_scaled(k.velocity, unit, -(lateral < 20.0f ? PASS_SECONDS * lateral : 1.0f));
    const float f = dot(k.velocity, axes[0]);
    const float s = dot(k.velocity, axes[1]);
    if (is_tank && std::fabs(s) > 20.0f && std::fabs(s) > std::fabs(f)) {
        const float u = dot(k.velocity, axes[2]);
        const float side = s > 0.0f ? 20.0f : -20.0f;
        for (int i = 0; i < 3; ++i) k.velocity[i] = (axes[0][i] * f + axes[1][i] * side) + axes[2][i] * u;
    }
    if (f > 100.0f && s > 1.0f) {
        const float len = vec3_length(k.velocity);
        // The target is the same speed straight along the heading. The velocity moves at most 5
        // toward it and is then scaled back to len, so only its direction changes.
        const Vec3 t = math::sub(scale(axes[0], len), k.velocity);
        const float t_len = vec3_length(t);
        const Vec3 turned = add_scaled(k.velocity, normalize_vec3_len(t), std::min(5.0f, t_len));
        k.velocity = scale(normalize_vec3_len(turned), len);
    }
}

}  // namespace brov::game::vehicle
