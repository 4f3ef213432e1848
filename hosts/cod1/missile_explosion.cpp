/*
 * Turns a recorded missile impact into the radius event that makes it heard, and works out the
 * unit direction of a direct hit. Both functions read their arguments and change nothing.
 */
#include "hosts/cod1/missile_explosion.h"

#include <cmath>

namespace brov::hosts::cod1 {

ExplosionRadiusEvent explosion_radius_event(const ExplosionRecordCod1& record) {
    ExplosionRadiusEvent e;
    if (record.attacker && record.attacker->kind == game::script::AttackerRef::Kind::EntityNumber) {
        e.source = static_cast<std::int64_t>(record.attacker->number);
    }
    e.position = {record.origin[0], record.origin[1], record.origin[2] + EXPLOSION_HEARD_RAISE};
    e.radius = EXPLOSION_HEARD_RADIUS;
    return e;
}

math::Vec3 explosion_hit_direction(const math::Vec3& d, const math::Vec3& fallback) {
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Squares of huge components can overflow to infinity, and dividing by that would give a zero
    // vector instead of a direction.
    if (!(length > 0.0f) || !std::isfinite(length)) return fallback;
    return {d[0] / length, d[1] / length, d[2] / length};
}

}  // namespace brov::hosts::cod1
