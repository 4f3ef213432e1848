/*
 * Decides in one pass whether the vehicle has run into something and, if so, rewrites its motion.
 * vehicle_probe_contacts returns early when the clearance box is free; otherwise the probes fill a
 * ProbeScan, and a blocking hit goes to the collision response. The probes leave PhysicsState
 * alone, while the response restores the saved kinematic block first and then applies push, turn
 * and bounce to it. The stored contact entity and the timestamps in PhysicsState carry over from
 * pass to pass. The caller's pushed list must be shared by the passes of a step, since it keeps a
 * vehicle from being pushed twice.
 */
#include "game/vehicle/contact.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/error.h"
#include "game/vehicle/jolt.h"
#include "game/vehicle/vehicle_trace.h"
#include "math/x87.h"

namespace brov::game::vehicle {

using math::Vec3;

namespace {

constexpr std::uint32_t CLEARANCE_BITS = 0x2800000u;
constexpr std::uint32_t PROBE_BITS = TRACE_PLAYERS_BIT | 0x800000u;
// A probe traces again after passing a player or sliding along a slope. The limit ends a probe
// that keeps meeting such surfaces, and the share it has covered by then counts as free.
constexpr int PROBE_ROUNDS = 4;
// Stored as the contact distance together with ENTITY_NUM_NONE, so the two fields change as a pair
// when the contact is dropped.
constexpr float NO_CONTACT_DISTANCE = 99999.0f;
constexpr Vec3 PROBE_MINS{-24.0f, -24.0f, -1.0f};
constexpr Vec3 PROBE_MAXS{24.0f, 24.0f, 10.0f};

// The origin of an entity the probes met: a free player's, another
// vehicle's, or the map origin for the world and anything else.
Vec3 entity_origin(const WorldView& view, std::uint32_t number) {
    for (const FreePlayer& p : view.players) {
        if (p.number == number) return p.origin;
    }
    for (const VehicleBody& b : view.bodies) {
        if (b.number == number) return b.origin;
    }
    return {};
}

// Returns a pointer into the view's bodies, valid only as long as they are. Null means the contact
// is not a vehicle, which the response uses to choose its bounce rule.
const VehicleBody* body_of(const WorldView& view, std::uint32_t number) {
    for (const VehicleBody& b : view.bodies) {
        if (b.number == number) return &b;
    }
    return nullptr;
}

// Converting a float outside the int32 range is undefined in C++, so such values become the
// smallest int32. The negated comparison sends NaN the same way, because any comparison with NaN
// is false.
std::int32_t trunc_or_indefinite(float v) {
    if (!(std::fabs(v) < 2147483648.0f)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Works out the speed given to the other vehicle and the speed the hitter loses. A hitter at its
// top speed of 880 against a parked vehicle with a top speed of 440 gives 1 * (440 / 880) * 100 =
// 50 along the line between the origins.
void push_other_vehicle(StepResult& result, PhysicsState& ps, const VehicleInfo& def, const VehicleBody& body,
                        float severity, const Vec3& v, std::vector<PushedVehicle>& pushed) {
    KinematicBlock& k = ps.published;
    Vec3 other_velocity = body.velocity;
    bool already_pushed = false;
    for (const PushedVehicle& p : pushed) {
        if (p.number == body.number) {
            other_velocity = p.velocity;
            already_pushed = true;
        }
    }
    // Returns before anything is changed, so a repeated contact or a jolting vehicle does not slow
    // the hitter here either.
    if (body.jolting || already_pushed) return;
    VehiclePush push;
    push.push = 1;
    push.direction = normalize_vec3_len(math::sub(body.origin, k.origin));
    push.strength = hold(2.0f * severity, 0.2f, 0.5f);
    push.other = body.number;
    const float own_max = def.max_speed;
    // own_max is a divisor twice, so def.max_speed must not be zero. The hitter's share of its top
    // speed is held to 0.5 to 1, so a slow touch still gives half the push.
    const float k_push = hold(vec3_length(v) / own_max, 0.5f, 1.0f) * (body.max_speed / own_max) * 100.0f;
    Vec3 nv = other_velocity;
    // A vehicle already as fast as the push keeps its velocity, but is still recorded as pushed
    // below. Otherwise the sum is cut to the other's own top speed, keeping its direction.
    if (k_push > vec3_length(other_velocity)) {
        nv = add_scaled(other_velocity, push.direction, k_push);
        if (vec3_length(nv) > body.max_speed) nv = scale(normalize_vec3_len(nv), body.max_speed);
    }
    push.other_velocity = nv;
    // Only a hitter still moving toward the other gives up speed. One with the lower top speed
    // stops dead; otherwise it loses the velocity difference, at most half its top speed. At 880
    // against 50 the difference of 830 is cut to 440.
    if (dot(k.velocity, push.direction) > 0.0f) {
        if (own_max < body.max_speed) {
            k.velocity = {};
        } else {
            const float cut = std::min(vec3_length(math::sub(nv, k.velocity)), 0.5f * own_max);
            k.velocity = add_scaled(k.velocity, push.direction, -cut);
        }
    }
    pushed.push_back({body.number, nv});
    result.pushes.push_back(push);
}

}  // namespace

bool vehicle_clearance_clear(const PhysicsState& ps, const WorldView& view, const DriveCommand& cmd) {
    const Vec3& o = ps.published.origin;
    const Vec3& bm = cmd.bounds_maxs;
    // The box starts 24 above the origin and ends 16 above the hull top. With bounds_maxs of {40,
    // 60, 50} it reaches 108 to each side and spans heights 24 to 90.
    const float reach = std::max(std::max(bm[0], bm[1]), 0.0f) + 48.0f;
    const Vec3 at{o[0], o[1], o[2] + 24.0f};
    const VehicleTraceResult tr =
        vehicle_box_trace(view, at, at, {-reach, -reach, 0.0f}, {reach, reach, bm[2] + 16.0f}, ps.trace_mask | CLEARANCE_BITS);
    // Start and end of this trace are the same point, so an overlap has to be caught through
    // startsolid as well as the fraction.
    return tr.fraction == 1.0f && !tr.startsolid;
}

ProbeScan vehicle_contact_probes(StepResult& result, const PhysicsState& ps, const VehicleInfo& def,
                                 const WorldView& view, const DriveCommand& cmd) {
    const KinematicBlock& k = ps.published;
    const math::Axis axes = math::angles_to_entity_axis(k.angles[0], k.angles[1], k.angles[2]);
    const Vec3 start{k.origin[0], k.origin[1], k.origin[2] + def.suspension_travel};
    ProbeScan scan;
    for (std::size_t index = 0; index < CONTACT_PROBES.size(); ++index) {
        const std::array<float, 2>& probe = CONTACT_PROBES[index];
        // Here only the sign of the probe's x counts: it picks the front or the back distance. The
        // sizes, such as 1.2 against 1.3, matter only when the response needs a probe's direction.
        const float fo = probe[0] > 0.0f ? def.collision_front_dist : -def.collision_back_dist;
        // The probe box is 24 wide on each side of its centre, and taking 24 off keeps its outer
        // edge at maxs[0]. A maxs[0] of 60 puts the corner probes 36 to the side.
        const float lo = probe[1] * (def.maxs[0] - 24.0f);
        const float uo = def.stepsize + 2.0f;
        Vec3 remaining{};
        for (int c = 0; c < 3; ++c) remaining[c] = (axes[0][c] * fo + axes[1][c] * lo) + axes[2][c] * uo;
        Vec3 from = start;
        std::uint32_t mask = ps.trace_mask | PROBE_BITS;
        float share = 0.0f;
        bool hit = false;
        for (int round = 0; round < PROBE_ROUNDS; ++round) {
            const VehicleTraceResult tr = vehicle_box_trace(view, from, add(from, remaining), PROBE_MINS, PROBE_MAXS, mask);
            if (tr.fraction == 1.0f) {
                share = share + (1.0f - share);
                break;
            }
            // The player is noted and the same stretch is traced again without players in the
            // mask. This uses a round but no share, and several probes can report the same player.
            if (tr.entity < cmd.client_slots) {
                result.person_contacts.push_back({tr.entity, k.origin, k.velocity});
                mask &= ~TRACE_PLAYERS_BIT;
                continue;
            }
            // A fraction refers to what was left of the path, not to the whole probe. Stopping at
            // 0.4 on a slope and then at 0.5 of the rest gives 0.4 + 0.5 * 0.6 = 0.7.
            const float left = 1.0f - share;
            // World ground flat enough to drive on deflects the rest of the probe along its
            // surface, unless the vehicle falls at 20 or faster. The next round starts one unit
            // off the surface, along its normal.
            if (tr.entity == world::ENTITY_NUM_WORLD && k.velocity[2] > -20.0f && tr.normal[2] >= 0.7f) {
                remaining = clip_vehicle_velocity(scale(remaining, 1.0f - tr.fraction), tr.normal);
                share = share + tr.fraction * left;
                from = add(tr.endpos, tr.normal);
                continue;
            }
            // The contact stored by an earlier pass does not block a vehicle that is still or
            // moving away from that entity's origin; without this, the vehicle could be held by
            // what it is trying to leave.
            if (tr.entity == ps.contact_entity &&
                dot(k.velocity, math::sub(entity_origin(view, tr.entity), k.origin)) <= 0.0f) {
                share = share + tr.fraction * left;
                scan.left_contact = true;
                break;
            }
            share = share + tr.fraction * left;
            hit = true;
            // The strict comparison keeps the earlier probe when two travel equally far.
            if (!scan.contact_probe || share < scan.contact_share) {
                scan.contact_probe = index;
                scan.contact_trace = tr;
                scan.contact_share = share;
            }
            break;
        }
        if (!hit) scan.free_share = std::min(scan.free_share, share);
    }
    return scan;
}

// Checks that the scan has a trace and a valid probe index before the response uses them, since it
// later indexes CONTACT_PROBES without a check. The reference points into the scan, which must
// outlive it.
const VehicleTraceResult& contact_trace_of(const ProbeScan& scan) {
    if (!scan.contact_trace) brov::internal_error("a hit keeps its trace");
    if (!scan.contact_probe || *scan.contact_probe >= CONTACT_PROBES.size()) {
        brov::internal_error("a contact names one of the six probes");
    }
    return *scan.contact_trace;
}

void vehicle_collision_response(StepResult& result, PhysicsState& ps, const VehicleInfo& def, const WorldView& view,
                                const DriveCommand& cmd, const ProbeScan& scan, int pass, const Vec3& velocity_before,
                                float top_speed, std::vector<PushedVehicle>& pushed) {
    const VehicleTraceResult& contact = contact_trace_of(scan);
    const std::int32_t now = cmd.level_time;
    const Vec3& n = contact.normal;
    // Copied by value because the caller may pass a reference to ps.published.velocity, which the
    // rollback below overwrites.
    const Vec3 v = velocity_before;
    KinematicBlock& k = ps.published;

    ps.contact_entity = contact.entity;
    // Measured from the position the move had reached, so it has to come before the rollback.
    ps.contact_distance = vec3_length(math::sub(k.origin, entity_origin(view, contact.entity)));
    // Restores position, angles, velocity and yaw rate together. What follows works on this
    // restored block, so moving the line down would discard the push, turn and bounce.
    k = ps.saved;
    ps.last_contact_time = now;
    ps.last_contact_normal = n;

    const float speed = vec3_length(v);
    const Vec3 d = normalize_vec3_len(v);
    const float nd = dot(n, d);
    // Impact grows with how directly and how fast the surface is met, and is full from three
    // quarters of top speed. With a top speed of 880, a head-on hit at 400 gives 400 / 660, about
    // 0.61, which sets the damages flag.
    const float impact = nd < 0.0f ? -nd * hold(speed / (0.75f * def.max_speed), 0.0f, 1.0f) : 0.0f;
    const float spin = std::fabs(k.yaw_rate) / 100.0f;
    const float severity = speed == 0.0f ? spin : std::min(spin + impact, 0.5f);
    CollisionReport report;
    report.damages = impact > 0.5f ? 1u : 0u;

    const math::Axis axes = math::angles_to_entity_axis(k.angles[0], k.angles[1], k.angles[2]);
    // A jolt that is still running is left alone. The strength is four times the severity held to
    // 0.2 to 0.6, and the last limit falls from 400 for an upright wall to 100 for a surface
    // facing along the hull's up axis.
    if (ps.jolt.strength <= 0.0f) {
        const float s = std::min(std::max(0.2f, 4.0f * severity), 0.6f);
        start_jolt(ps, def, dot(n, axes[0]), -dot(n, axes[1]), s, 0.0f, 400.0f - 300.0f * std::fabs(dot(n, axes[2])),
                   now);
    }

    const VehicleBody* body = body_of(view, contact.entity);
    if (body != nullptr) push_other_vehicle(result, ps, def, *body, severity, v, pushed);

    const Vec3 e = normalize_vec3_len(math::sub(contact.endpos, k.origin));
    const float a = dot(e, axes[1]);
    const float b = dot(e, axes[0]);
    float kick_sign = 0.0f;
    // The sign depends on the quarter of the hull that was hit: front left and back right give -1,
    // the other two give 1. Within 0.1 of either axis there is no kick, so a centred hit does not
    // turn the hull.
    if (std::fabs(a) > 0.1f && std::fabs(b) > 0.1f) kick_sign = (a > 0.0f) == (b > 0.0f) ? -1.0f : 1.0f;
    const float kick = kick_sign * std::min(speed * 0.5f + std::fabs(k.yaw_rate), 80.0f) * def.rot_accel / 70.0f;
    if (kick != 0.0f) {
        Vec3 w = d;
        // A vehicle at rest has no direction of travel, so the direction of the probe that hit
        // stands in for it.
        if (speed == 0.0f) {
            const std::array<float, 2>& probe = CONTACT_PROBES[*scan.contact_probe];
            w = normalize_vec3_len(add(scale(axes[0], probe[0]), scale(axes[1], probe[1])));
        }
        // The factor is 1 when the direction meets the normal at a dot product of 0.5, and falls
        // to 0 for both a head-on and a purely glancing contact. At 0.75 it is 1 - 2 * 0.25 = 0.5.
        k.yaw_rate = (1.0f - 2.0f * std::fabs(std::fabs(dot(w, n)) - 0.5f)) * kick;
    }

    Vec3 n_bounce{n[0], n[1], n[2] / 2.0f};
    if (is_zero(n_bounce)) n_bounce = scale(e, -1.0f);
    const bool player = contact.entity < cmd.client_slots;
    bool bounce = !player;
    if (body != nullptr) {
        const Vec3 toward = normalize_vec3_len(math::sub(body->origin, k.origin));
        // Against a vehicle, the hull bounces if its own top speed is not the higher one, or if it
        // is still closing in after the push took its share of the speed.
        bounce = def.max_speed <= body->max_speed || dot(k.velocity, toward) > 0.0f;
    }
    if (bounce) {
        const float h = std::max(std::sqrt(k.velocity[0] * k.velocity[0] + k.velocity[1] * k.velocity[1]), 10.0f);
        // A velocity already leading away is replaced by 120 to 160 along the normal. Otherwise
        // the part into the surface is clipped and at least 40 is added back; 400 with a top speed
        // of 880 adds about 58.
        if (dot(k.velocity, n_bounce) >= 0.0f) {
            k.velocity = scale(n_bounce, std::min(std::max(h, 120.0f), 160.0f));
        } else {
            k.velocity = add_scaled(clip_vehicle_velocity(k.velocity, n_bounce), n_bounce,
                                    std::max(40.0f, h / def.max_speed * 127.5f));
        }
    }

    ps.input_lockout_until = now + 150;
    if (vec3_length(k.velocity) > top_speed) k.velocity = scale(normalize_vec3_len(k.velocity), top_speed);
    if (report.damages != 0) report.damage = trunc_or_indefinite((2.0f * severity - 1.0f) * def.collision_damage);
    // Contact lasting over 7000 ms is reported as fatal once. Moving the start 99999 ahead makes
    // the difference negative, so the following contacts do not repeat it.
    if (now - ps.first_contact_time > 7000) {
        report.fatal = 1;
        ps.first_contact_time = now + 99999;
    }
    const bool fresh = now - ps.first_contact_time < 200;
    if (fresh && severity > 0.25f && now - ps.last_scrape_time > 1000 && !is_zero(n)) {
        report.scrape = 1;
        report.scrape_normal = n;
        report.scrape_position = add_scaled(contact.endpos, n_bounce, -24.0f);
        ps.last_scrape_time = now;
    }
    if (fresh && now - ps.last_impact_effect_time > 1000 && !def.sound_aliases[IMPACT_SND].empty()) {
        report.impact_effect = 1;
        const Vec3& p = contact.endpos;
        // A weaker hit places the effect higher: 1250 above the contact at severity 0.5, and 2500
        // at 0.
        report.impact_position = {p[0], p[1], p[2] + (1.0f - severity) * 2500.0f};
        ps.last_impact_effect_time = now;
    }
    // A second pass that still collides replaces the bounce computed above with a straight retreat
    // from the contact point, so this has to stay after the bounce and the top speed limit.
    if (pass == 2) {
        k.velocity = scale(normalize_vec3_len(math::sub(k.origin, contact.endpos)), 0.25f * def.max_speed);
    }
    report.contact_point = contact.endpos;
    report.contact_normal = n;
    report.contact_entity = contact.entity;
    result.collisions.push_back(report);
}

bool vehicle_probe_contacts(StepResult& result, PhysicsState& ps, const VehicleInfo& def, const WorldView& view,
                            const DriveCommand& cmd, int pass, const Vec3& velocity_before, float top_speed,
                            std::vector<PushedVehicle>& pushed) {
    // A clear hull returns before anything is written, so the stored contact and
    // nearest_probe_fraction keep their earlier values.
    if (vehicle_clearance_clear(ps, view, cmd)) return false;
    const ProbeScan scan = vehicle_contact_probes(result, ps, def, view, cmd);
    ps.nearest_probe_fraction = scan.free_share;
    if (!scan.contact_probe) {
        // With no blocking hit the stored contact is forgotten, unless a probe met it while the
        // vehicle was leaving. Forgetting it then would make the same surface block again on the
        // next pass.
        if (ps.contact_entity != world::ENTITY_NUM_NONE && !scan.left_contact) {
            ps.contact_entity = world::ENTITY_NUM_NONE;
            ps.contact_distance = NO_CONTACT_DISTANCE;
        }
        return false;
    }
    vehicle_collision_response(result, ps, def, view, cmd, scan, pass, velocity_before, top_speed, pushed);
    return true;
}

}  // namespace brov::game::vehicle
