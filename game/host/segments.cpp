/*
 * Tests segments against capsules and convex brushes, and picks the look-at trigger under a view
 * ray. Places along a segment are fractions, 0 at its start and 1 at its end, so hits on walls,
 * triggers and bodies of one ray compare directly. The pick works with a shrinking limit: the
 * wall's fraction first, then the nearest trigger before it, and last the bodies, which can only
 * veto the choice. Shapes are relative to an entity origin, which is either subtracted from the
 * segment or added to the box.
 */
#include "game/host/segments.h"

#include <algorithm>
#include <cmath>

#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/host/small_routines.h"
#include "math/math.h"
#include "world/collision/query.h"

namespace brov::game::host {

namespace {

using math::Vec3;

// Below this a direction component or plane slope counts as parallel, which keeps the divisions
// away from zero.
constexpr float PARALLEL = 1e-6f;
constexpr std::uint32_t LOOKAT_MASK = 0x802001u;
constexpr float LOOKAT_RANGE = 8192.0f;

// The smaller of a pair; a NaN gives way to the other.
double low(float a, float b) { return std::fmin(static_cast<double>(a), static_cast<double>(b)); }
double high(float a, float b) { return std::fmax(static_cast<double>(a), static_cast<double>(b)); }

// The view ray's slab test of [lo, hi]: its entry fraction, or none.
std::optional<float> view_ray_box(const Vec3& p, const Vec3& d, const Vec3& lo, const Vec3& hi) {
    // Starting at 0 and 1 limits the overlap to the segment itself; a start inside the box gives
    // 0.
    float enter = 0.0f;
    float leave = 1.0f;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(d[i]) < PARALLEL) {
            // A ray parallel to this pair of faces never crosses them, so it must already lie
            // between them.
            if (!(p[i] >= lo[i] && p[i] <= hi[i])) return std::nullopt;
            continue;
        }
        const float inv = 1.0f / d[i];
        const float t1 = (lo[i] - p[i]) * inv;
        const float t2 = (hi[i] - p[i]) * inv;
        // With p 0, d 100 and faces at 20 and 40 the fractions are 0.2 and 0.4; min and max sort
        // them when the ray runs the other way.
        enter = std::max(enter, std::min(t1, t2));
        leave = std::min(leave, std::max(t1, t2));
        if (enter > leave) return std::nullopt;
    }
    return enter;
}

}  // namespace

// Rejects by the box first, then fits an upright capsule into it and tries the cap nearest the
// start, the cylinder side and the cap at the end.
bool segment_hits_capsule(const Vec3& start, const Vec3& end, const Vec3& origin, const Vec3& mins,
                          const Vec3& maxs) {
    const Vec3 s{start[0] - origin[0], start[1] - origin[1], start[2] - origin[2]};
    const Vec3 e{end[0] - origin[0], end[1] - origin[1], end[2] - origin[2]};
    const Vec3 d{e[0] - s[0], e[1] - s[1], e[2] - s[2]};
    // Cheap rejection: both ends lie more than 1 unit beyond the same face of the box.
    if (low(s[2], e[2]) > static_cast<double>(maxs[2]) + 1.0) return false;
    if (low(s[0], e[0]) > static_cast<double>(maxs[0]) + 1.0) return false;
    if (low(s[1], e[1]) > static_cast<double>(maxs[1]) + 1.0) return false;
    if (static_cast<double>(mins[0]) - 1.0 > high(s[0], e[0])) return false;
    if (static_cast<double>(mins[1]) - 1.0 > high(s[1], e[1])) return false;
    if (static_cast<double>(mins[2]) - 1.0 > high(s[2], e[2])) return false;

    double c[3];
    for (int i = 0; i < 3; ++i) c[i] = (static_cast<double>(mins[i]) + maxs[i]) * 0.5;
    // The radius is the smaller of half the height and half the x width. Bounds (-15, -15, 0) to
    // (15, 15, 70) give centre height 35, radius 15 and `half` 20, so the cap centres are at
    // heights 55 and 15. A box lower than it is wide gives `half` 0, a sphere.
    const float rho = static_cast<float>(std::min(maxs[2] - c[2], maxs[0] - c[0]));
    const double half = (maxs[2] - c[2]) - rho;
    const Vec3 top{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2] + half)};
    const Vec3 bottom{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2] - half)};

    if (s[2] > top[2]) {
        if (ray_sphere_hit(s, d, top, rho)) return true;
        // Starting above the upper cap centre and not descending, the segment cannot reach the
        // rest of the capsule.
        if (d[2] >= 0.0f) return false;
    } else if (s[2] < bottom[2]) {
        if (ray_sphere_hit(s, d, bottom, rho)) return true;
        if (d[2] <= 0.0f) return false;
    }

    const double i = s[0] - c[0];
    const double h = s[1] - c[1];
    // Squared horizontal distance from the axis less the squared radius: 0 or less means the start
    // is within the endless cylinder, and only its height is left to check.
    const double j = i * i + h * h - static_cast<double>(rho) * rho;
    const float half32 = static_cast<float>(half);
    if (j <= 0.0) {
        if (half32 >= std::fabs(static_cast<float>(s[2] - c[2]))) return true;
    } else {
        const double dd = i * d[0] + h * d[1];
        // Negative only when the segment moves towards the axis. A purely vertical one gives 0 and
        // so never reaches the division by `k`.
        if (dd < 0.0) {
            const double k = static_cast<double>(d[0]) * d[0] + static_cast<double>(d[1]) * d[1];
            // Discriminant of the circle equation; below 0 the line passes beside the cylinder.
            const double q = dd * dd - j * k;
            if (q >= 0.0) {
                const double dd32 = static_cast<float>(dd);
                const float i32 = static_cast<float>(i);
                const float h32 = static_cast<float>(h);
                const double r = static_cast<float>(std::sqrt(static_cast<double>(i32) * i32 + static_cast<double>(h32) * h32));
                const double a = 0.125 * dd32 / r;
                // The earlier root, where the side is entered. From 25 units out with d (-20, 0)
                // and radius 15: dd -500, k 400, j 400, q 90000, so b = (500 - 300) / 400 = 0.5,
                // which is 15 units from the axis.
                const double b = (-dd32 - std::sqrt(static_cast<double>(static_cast<float>(q)))) /
                                 static_cast<double>(static_cast<float>(k));
                if (a + b < 1.0 &&
                    half32 >= std::fabs(static_cast<float>(b * d[2] + s[2] - static_cast<float>(c[2])))) {
                    return true;
                }
            }
        }
    }

    // A start beyond this cap centre has had the same sphere test above, so the cap is tried only
    // for a segment that began at or below it.
    if (e[2] > top[2]) return top[2] >= s[2] && ray_sphere_hit(s, d, top, rho);
    if (e[2] < bottom[2]) return s[2] >= bottom[2] && ray_sphere_hit(s, d, bottom, rho);
    return false;
}

// Zero bounds make the centre, the radius and `half` all 0, so the capsule shrinks to the origin
// point.
bool segment_hits_capsule_default(const Vec3& start, const Vec3& end, const Vec3& origin) {
    return segment_hits_capsule(start, end, origin, Vec3{}, Vec3{});
}

std::optional<float> segment_brush_list_entry_fraction(const Vec3& start, const Vec3& end, const Vec3& origin,
                                                       std::span<const std::vector<world::CollisionPlane>> brushes) {
    const Vec3 s{start[0] - origin[0], start[1] - origin[1], start[2] - origin[2]};
    // Taken from the unshifted points, since the origin cancels out of a difference.
    const Vec3 d{end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    std::optional<float> best;
    for (const std::vector<world::CollisionPlane>& brush : brushes) {
        float enter = 0.0f;
        float leave = 1.0f;
        bool missed = false;
        for (const world::CollisionPlane& plane : brush) {
            const Vec3& n = plane.normal;
            // Positive outside the plane. For normal (1, 0, 0) and distance 16, a start at x 48
            // moving by -64 gives 32 / 64, so it enters at 0.5.
            const float dist = ((s[0] * n[0] + s[1] * n[1]) + s[2] * n[2]) - plane.dist;
            const float den = (n[0] * d[0] + n[1] * d[1]) + n[2] * d[2];
            if (std::fabs(den) < PARALLEL) {
                // Parallel and outside one plane means outside the whole brush; lying on the plane
                // counts as inside.
                if (dist > 0.0f) {
                    missed = true;
                    break;
                }
                continue;
            }
            const float t = -dist / den;
            // Moving along the normal leaves the half-space and moving against it enters. The
            // brush is the overlap of all its half-spaces, hence the latest entry and the earliest
            // exit.
            if (den > 0.0f) {
                if (t < leave) leave = t;
            } else if (t > enter) {
                enter = t;
            }
            if (enter > leave) {
                missed = true;
                break;
            }
        }
        if (missed) continue;
        // The brushes may come in any order, so the smallest entry fraction is kept.
        if (!best || enter < *best) best = enter;
    }
    return best;
}

std::optional<entity::EntityHandle> view_ray_entity_pick(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                         std::uint32_t viewer, const ViewRay& ray, std::int32_t,
                                                         std::span<const HitBody> bodies, const PoseContext* pose) {
    // Most levels have no look-at trigger, so the ray is drawn only when
    // one is there.
    const auto candidates = lookat_triggers(host);
    if (candidates.empty()) return std::nullopt;
    const Vec3 p{std::trunc(ray.eye[0]), std::trunc(ray.eye[1]), std::trunc(ray.eye[2])};
    // Degrees to radians with the sign turned, so a positive pitch looks down: 30 gives an end
    // 4096 units below the eye.
    const float pitch = ray.pitch * -0.017453292f;
    const float yaw = ray.yaw * 0.017453292f;
    const float cp = math::cosf(pitch);
    const Vec3 end{math::cosf(yaw) * cp * LOOKAT_RANGE + p[0], math::sinf(yaw) * cp * LOOKAT_RANGE + p[1],
                   math::sinf(pitch) * LOOKAT_RANGE + p[2]};
    const float wall =
        host.geometry.collision_world != nullptr ? world::trace_line_world(*host.geometry.collision_world, p, end, LOOKAT_MASK, 0).fraction
                                        : 1.0f;
    const Vec3 d{end[0] - p[0], end[1] - p[1], end[2] - p[2]};
    const gsc::Atom origin_atom = ctx.atoms().intern_atom("origin");
    std::optional<entity::EntityHandle> kept;
    // Starts at the wall, so a trigger behind it or level with it loses the strict comparison
    // below; of two equal triggers the earlier stays.
    float kept_fraction = wall;
    for (const auto& [handle, record] : candidates) {
        const std::optional<gsc::Value> v =
            fields::read_script_field(host, ctx, handle.number, handle.generation, origin_atom);
        // Without a vector origin the trigger's bounds are taken as world coordinates.
        const Vec3 origin = v && v->kind() == gsc::ValueKind::Vector ? v->as_vector() : Vec3{};
        const std::uint32_t model = record.shape.model;
        std::optional<float> t;
        // The exact planes are used when the model has some; otherwise the trigger's box stands
        // in.
        if (record.shape.brush_model != 0 && model < host.geometry.brush_plane_lists.size() &&
            !host.geometry.brush_plane_lists[model].empty()) {
            t = segment_brush_list_entry_fraction(p, end, origin, host.geometry.brush_plane_lists[model]);
        } else {
            const Vec3 lo{record.shape.mins[0] + origin[0], record.shape.mins[1] + origin[1],
                          record.shape.mins[2] + origin[2]};
            const Vec3 hi{record.shape.maxs[0] + origin[0], record.shape.maxs[1] + origin[1],
                          record.shape.maxs[2] + origin[2]};
            t = view_ray_box(p, d, lo, hi);
        }
        if (t && *t < kept_fraction) {
            kept = handle;
            kept_fraction = *t;
        }
    }
    if (!kept) return std::nullopt;
    const std::optional<entity::EntityHandle> pass = host.table().entity_handle_at(viewer);
    const world::HitPriorities& table = ray.graded_table ? world::GRADED_HIT_PRIORITIES : world::FLAT_HIT_PRIORITIES;
    const std::optional<BodyHit> body = trace_hit_bodies_posed(p, end, pass, bodies, kept_fraction, table, pose);
    // A body nearer than the trigger blocks the view, and no other trigger is tried, since the
    // kept one was already the nearest.
    if (body && body->fraction < kept_fraction) return std::nullopt;
    return kept;
}

}  // namespace brov::game::host
