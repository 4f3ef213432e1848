/*
 * Answers questions about missiles from the host state's records and updates vehicle and item
 * records in place, leaving the collision tests to the caller's trace interface. The owner lookup
 * feeds the path trace, which takes the player hit first and then lets the bodies compete against
 * the nearest fraction so far. The other functions stand alone: a filter over a missile list, an
 * argument builder, two forwards to the vehicle steps and an item update.
 */
#include "game/cod4/missile_services.h"

#include <cmath>

#include "gsc/vm/ctx.h"

namespace brov::game::cod4 {

// An entry with this number in the missile list settles the answer even when it yields none; only
// a number absent there reaches the second list. Both lists are matched by number, without the
// generation.
std::optional<std::uint32_t> missile_owner_cod4(const HostState& state, entity::EntityHandle missile) {
    for (const MissileRecordCod4& m : state.missiles) {
        if (m.entity.number != missile.number) continue;
        if ((m.owner_override & 1U) != 0) return m.override_owner;
        if (m.owner_kind == 1) return m.owner;
        return std::nullopt;
    }
    for (const MissileOwnerCod4& o : state.missile_owners) {
        if (o.entity == missile.number) return o.has_owner ? std::optional<std::uint32_t>(o.owner) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<MissileHitCod4> missile_trace_cod4(const HostState& state, MissileTracesCod4& traces,
                                                 entity::EntityHandle missile, const math::Vec3& start,
                                                 const math::Vec3& end) {
    // The player hit sets the first bound. With a player at 0.25, a body at 0.2 replaces it and
    // one at 0.9 does not; on a tie the earlier hit stays.
    MissileHitCod4 best = traces.trace_players(start, end, missile.number, MISSILE_TRACE_MASK_COD4);
    const std::optional<std::uint32_t> owner = missile_owner_cod4(state, missile);
    for (const MissileBodyCod4& body : traces.collect_bodies(MISSILE_TRACE_MASK_COD4)) {
        // The missile is skipped by its whole handle, so an entity of another generation under the
        // same number can still be hit. The owner is known by number alone.
        if (body.entity == missile) continue;
        if (owner && (body.entity.number == *owner || (body.linked && body.linked_to == *owner))) continue;
        const std::optional<MissileHitCod4> hit =
            traces.trace_body(body, start, end, best.fraction, MISSILE_TRACE_MASK_COD4);
        if (hit && hit->fraction < best.fraction) best = *hit;
    }
    // The negated test also turns a NaN fraction into no hit.
    if (!(best.fraction < 1.0f)) return std::nullopt;
    return best;
}

std::vector<gsc::Value> projectile_impact_args_cod4(gsc::vm::ScriptCtx& ctx, std::string_view weapon_name,
                                                    std::int32_t weapon_value, const math::Vec3& point) {
    return {gsc::Value::string(ctx.intern_exact(weapon_name)), gsc::Value::vector(point),
            gsc::Value::integer(weapon_value)};
}

std::vector<NearMissileCod4> missiles_near_point_cod4(std::span<const MissileRecordCod4> missiles,
                                                      const math::Vec3& point, std::uint32_t player,
                                                      const std::array<float, 2>& centre, float radius,
                                                      float speed_limit) {
    std::vector<NearMissileCod4> out;
    for (const MissileRecordCod4& m : missiles) {
        if (!m.in_flight || m.state != 0) continue;
        // Limits are inclusive, and the negated form drops a missile whose position is NaN. The
        // same form guards the radius and speed tests below, which compare squares to avoid the
        // roots.
        if (!(std::fabs(m.origin[0] - point[0]) <= 192.0f && std::fabs(m.origin[1] - point[1]) <= 192.0f &&
              std::fabs(m.origin[2] - point[2]) <= 96.0f)) {
            continue;
        }
        const float dx = m.origin[0] - centre[0];
        const float dy = m.origin[1] - centre[1];
        const bool own = m.owner == player;
        if (!own && !(dx * dx + dy * dy <= radius * radius)) continue;
        const math::Vec3& v = m.velocity;
        if (!(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] <= speed_limit * speed_limit)) continue;
        out.push_back({m.entity, m.owner_kind, m.owner, m.origin});
    }
    return out;
}

std::vector<std::string> vehicle_record_turret_step_cod4(HelicopterCod4& v, const math::Vec3& pivot,
                                                         const math::Vec3& base_angles, const math::Vec3& target) {
    return vehicle_turret_aim_step_cod4(v.turret, pivot, base_angles, target);
}

std::vector<std::string> vehicle_record_helicopter_step_cod4(HelicopterCod4& v, math::LaggedState& random,
                                                             const HelicopterFlyToGoal& fly_to_goal) {
    return helicopter_goal_step_cod4(v, random, fly_to_goal);
}

bool place_swapped_item_cod4(HostState& state, entity::EntityHandle item, const math::Vec3& position,
                             const math::Vec3& angles, std::uint32_t value) {
    for (ItemRecordCod4& r : state.items) {
        if (r.entity != item) continue;
        r.first_vector = {};
        r.first_position = position;
        r.second_vector = {};
        r.second_position = position;
        r.angles = angles;
        r.value = value;
        return true;
    }
    return false;
}

}  // namespace brov::game::cod4
