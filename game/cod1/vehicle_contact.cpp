/*
 * Finds the vehicle a player's box overlaps, decides how the two react, and later turns that
 * decision into damage. check_vehicle_contact looks for the overlap and hands the vehicle to
 * vehicle_contact_response, which may rewrite the player's velocity and pm_time and describes the
 * outcome in a VehicleContactResult. That result is the input of apply_vehicle_contact_damage,
 * which sends a push through the rate-limited hit path and a crush through the unlimited one.
 * Vehicle data, client health and the hit times come from the host, so nothing is kept here
 * between calls.
 */
#include "game/cod1/vehicle_contact.h"

#include <cmath>
#include <limits>

namespace brov::game::cod1 {

namespace {

double length_double(const math::Vec3& v) {
    const double x = v[0], y = v[1], z = v[2];
    return std::sqrt(x * x + y * y + z * z);
}

// Squares summed in double, rounded to f32, the root in f32.
float length_f32(const math::Vec3& v) {
    const double x = v[0], y = v[1], z = v[2];
    return std::sqrt(static_cast<float>(x * x + y * y + z * z));
}

math::Vec3 scaled(const math::Vec3& v, float s) { return {v[0] * s, v[1] * s, v[2] * s}; }

std::int32_t trunc_damage(float f) {
    if (std::isnan(f)) return 0;
    if (!(f > -2147483648.0f && f < 2147483648.0f)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(f);
}

constexpr float CONTACT_PUSH_SPEED = 200.0f;
constexpr std::int32_t CONTACT_PM_TIME = 200;

}  // namespace

NormalizedVec3 normalize_vec3_with_length(const math::Vec3& v) {
    const float length = length_f32(v);
    if (length == 0.0f) return {v, length};
    return {{v[0] / length, v[1] / length, v[2] / length}, length};
}

std::optional<VehiclePushRecord> vehicle_impact_response(const math::Vec3& ov, const math::Vec3& vv,
                                                         const math::Vec3& op, const math::Vec3& pv) {
    const double s = length_double(vv);
    if (s < 0.009999999310821295) return std::nullopt;
    const math::Vec3 dir = normalize_vec3_with_length({op[0] - ov[0], op[1] - ov[1], op[2] - ov[2]}).unit;
    // The push takes its size from the vehicle's speed but its direction from the line between the
    // two origins, not from where the vehicle is heading.
    math::Vec3 push = scaled(dir, static_cast<float>(s));
    const double e = length_double(push);
    const float f = e < 399.99998474121094 ? static_cast<float>(e / 400.0) : 1.0f;
    // The dot product is positive only while the vehicle closes in on the player. One driving away
    // still pushes, but with damage 0.
    const double toward = static_cast<double>(vv[0]) * push[0] + static_cast<double>(vv[1]) * push[1] +
                          static_cast<double>(vv[2]) * push[2];
    VehiclePushRecord out;
    out.damage = toward > 0.009999999776482582 ? trunc_damage(150.0f * f) : 0;
    // Slow pushes are raised to 200 before the 1.3 factor, so 50 ends at 260. Damage and `f` were
    // taken from the speed before this raise and must stay ahead of it.
    if (e < 199.99999237060547) push = scaled(normalize_vec3_with_length(push).unit, CONTACT_PUSH_SPEED);
    push = scaled(push, 1.3f);
    math::Vec3 next{pv[0] + push[0], pv[1] + push[1], pv[2] + push[2]};
    const float r = length_f32(push);
    const float next_length = length_f32(next);
    // The player's own motion may not carry him past 1.3 times the push. With a push of 260 and
    // 200 of his own in the same direction, 460 is cut to 338. Only x and y are scaled, since z is
    // replaced below.
    if (next_length > 1.3f * r) {
        next[0] = next[0] / next_length * 1.3f * r;
        next[1] = next[1] / next_length * 1.3f * r;
    }
    // Here the raised push counts: a vehicle at 200 gives 260 / 400 = 0.65 and an upward speed of
    // 242.25. The cap at 1 holds the throw to 300.
    const float q = length_double(push) < 399.99998474121094 ? r / 400.0f : 1.0f;
    out.velocity = {next[0], next[1], 100.0f * q * q + 200.0f};
    out.value = {op[0], op[1], op[2] + (1.0f - f) * 1500.0f};
    return out;
}

VehicleContactResult vehicle_contact_response(PlayerMoveState& ps, const ContactVehicleCod1& vehicle) {
    VehicleContactResult out;
    out.kind = VehicleContactKind::Contact;
    out.vehicle = vehicle.number;
    out.generation = vehicle.generation;
    out.point = ps.origin;
    const math::Vec3 d{ps.origin[0] - vehicle.origin[0], ps.origin[1] - vehicle.origin[1],
                       ps.origin[2] - vehicle.origin[2]};
    const float dist = length_f32(d);
    // On coinciding origins the zero offset is kept instead of dividing by zero. The divisor is
    // the 3D distance, so a height difference makes the horizontal part shorter than 1.
    const float away_x = dist != 0.0f ? d[0] / dist : d[0];
    const float away_y = dist != 0.0f ? d[1] / dist : d[1];
    const double speed = length_double(ps.velocity);
    const bool prone = ps.stance == Stance::Prone;
    if (speed < 0.9999999701976776) {
        // Returns before velocity and pm_time are touched: a still, prone player is crushed where
        // he lies, not thrown out.
        if (prone) {
            out.ignore_vehicle = true;
            out.crushed = true;
            return out;
        }
        if (length_double(vehicle.velocity) > 1.0000000596046448) {
            if (const std::optional<VehiclePushRecord> push =
                    vehicle_impact_response(vehicle.origin, vehicle.velocity, ps.origin, ps.velocity)) {
                ps.velocity = push->velocity;
                out.push = *push;
                out.kind = VehicleContactKind::Push;
            }
            const NormalizedVec3 n = normalize_vec3_with_length(ps.velocity);
            if (n.length < CONTACT_PUSH_SPEED) ps.velocity = scaled(n.unit, CONTACT_PUSH_SPEED);
        } else {
            // Pushes straight away from a nearly parked vehicle: an offset of (30, 40) at equal
            // height gives (120, 160).
            ps.velocity = {away_x * CONTACT_PUSH_SPEED, away_y * CONTACT_PUSH_SPEED, 0.0f};
        }
        ps.pm_time = CONTACT_PM_TIME;
        out.knockback = true;
        out.ignore_vehicle = true;
        return out;
    }
    const float ux = static_cast<float>(ps.velocity[0] / speed);
    const float uy = static_cast<float>(ps.velocity[1] / speed);
    // Compares the cosine between the player's heading and the way out with 0.8, about 37 degrees.
    // A player walking out that directly is let through; otherwise the vehicle keeps blocking him.
    out.ignore_vehicle = ux * away_x + uy * away_y > 0.800000011920929f;
    out.crushed = prone;
    return out;
}

VehicleContactResult check_vehicle_contact(PlayerMoveState& ps, const ContactPlayerCod1& player,
                                           const world::TraceContext& trace, VehicleContactHost& host) {
    if (player.seated || player.intermission) return {};
    const math::Vec3 mins = ps.small_box ? math::Vec3{-8.0f, -8.0f, -8.0f} : math::Vec3{-15.0f, -15.0f, 0.0f};
    math::Vec3 maxs = player_maxs_for_stance(ps);
    if (ps.stance == Stance::Crouch) maxs[2] = 50.0f;
    if (ps.stance == Stance::Prone) maxs[2] = 30.0f;
    // Start and end are the same point, so the trace only tests whether the box is already inside
    // something solid.
    const world::TraceResult r = world::trace_box_with_entities(
        trace, ps.origin, ps.origin, mins, maxs, player.dead ? VEHICLE_CONTACT_MASK_DEAD : VEHICLE_CONTACT_MASK);
    if (r.startsolid == 0 && r.allsolid == 0) return {};
    const std::optional<ContactVehicleCod1> vehicle = host.vehicle_for_entity(world::pmove_hit_entity_num(trace, r));
    if (!vehicle) return {};
    return vehicle_contact_response(ps, *vehicle);
}

void vehicle_crush_damage(VehicleContactHost& host, std::uint32_t client, std::int32_t vehicle,
                          std::uint32_t generation, std::int32_t damage, const math::Vec3& point) {
    const std::optional<VehicleDamageInfoCod1> info = host.vehicle_info(vehicle, generation);
    if (!info) return;
    VehicleDamageCod1 out;
    out.client = client;
    out.means_of_death = info->type == VEHICLE_INFO_JEEP ? "MOD_CRUSH_JEEP" : "MOD_CRUSH_TANK";
    out.weapon = info->weapon.empty() ? "none" : info->weapon;
    out.damage = damage;
    out.point = point;
    out.inflictor = vehicle;
    out.inflictor_generation = generation;
    if (info->driver) {
        out.from_event = true;
        out.attacker = info->driver;
    } else {
        out.from_event = false;
        out.attacker = vehicle;
    }
    host.damage_player(out);
}

void vehicle_hit_player(VehicleContactHost& host, std::uint32_t client, std::int32_t vehicle,
                        std::uint32_t generation, const VehiclePushRecord& push, bool crushed, const math::Vec3& point,
                        std::int32_t time) {
    VehicleHitTimes& last = host.last_hit_times();
    // A client without an entry is treated as last hit at time 0, so his first hit needs a time
    // above 500. After a hit at 1000, 1500 is still refused and 1501 accepted.
    const std::int32_t since = time - VEHICLE_HIT_INTERVAL_MS;
    const auto it = last.find(client);
    if (it != last.end() ? it->second >= since : since <= 0) return;
    // Stored before the info lookup, so a hit by a vehicle that is no longer known still uses up
    // the interval.
    last[client] = time;
    const std::optional<VehicleDamageInfoCod1> info = host.vehicle_info(vehicle, generation);
    if (!info) return;
    vehicle_crush_damage(host, client, vehicle, generation, push.damage, point);
    if (!crushed && info->hit_person_event != 0) host.queue_hit_event(info->hit_person_event, push.value);
}

void apply_vehicle_contact_damage(VehicleContactHost& host, std::uint32_t client, const VehicleContactResult& result,
                                  std::int32_t game_time, const std::string& weapon) {
    if (result.kind == VehicleContactKind::Push)
        vehicle_hit_player(host, client, result.vehicle, result.generation, result.push, result.crushed, result.point,
                           game_time - 50);
    if (!result.crushed || game_time <= VEHICLE_CRUSH_START_MS) return;
    // The comparison relies on damage_player changing the health before it returns. A crush
    // skipped because the vehicle is unknown also leaves the health equal and leads to the suicide
    // damage.
    const std::int32_t before = host.client_health(client);
    vehicle_crush_damage(host, client, result.vehicle, result.generation, VEHICLE_CRUSH_DAMAGE, result.point);
    if (host.client_health(client) != before) return;
    VehicleDamageCod1 suicide;
    suicide.from_event = true;
    suicide.client = client;
    suicide.attacker = static_cast<std::int32_t>(client);
    suicide.means_of_death = "MOD_SUICIDE";
    suicide.weapon = weapon.empty() ? "none" : weapon;
    suicide.damage = VEHICLE_CRUSH_DAMAGE;
    suicide.point = result.point;
    host.damage_player(suicide);
}

}  // namespace brov::game::cod1
