/*
 * Turns raw flag and radio readings into the plain views a bot is handed. Both functions fill a
 * fresh view from their arguments and keep no state, so a view is only as current as the readings
 * passed in.
 */
#include "bots/flag_views.h"

namespace brov::bots {

CtfObjectiveView ctf_objective_view(
    const CtfFlagSide& own, const CtfFlagSide& enemy, std::uint64_t slot, bool alone,
    const std::function<std::optional<math::Vec3>(std::uint64_t)>& client_origin) {
    CtfObjectiveView v;
    // An absent carrier is written as 0, which can also be a client number, so readers must test
    // the tag first.
    v.own_flag_carried_tag = own.carrier ? 1 : 0;
    v.own_flag_carrier = own.carrier.value_or(0);
    v.own_home = own.at_home;
    v.own_home_zone = own.home_zone;
    v.own_dropped = own.dropped;
    v.own_dropped_zone = own.dropped_zone;
    v.own_goal_zone = own.goal_zone;
    v.own_carried = own.carrier.has_value();
    v.enemy_carried = enemy.carrier ? 1 : 0;
    v.enemy_carrier = enemy.carrier.value_or(0);
    v.enemy_home = enemy.at_home;
    v.enemy_home_zone = enemy.home_zone;
    v.enemy_dropped = enemy.dropped;
    v.enemy_dropped_zone = enemy.dropped_zone;
    v.enemy_goal_zone = enemy.goal_zone;
    v.enemy_carried_byte = enemy.carrier.has_value();
    // The bot's own carrying shows in `carrying` instead; an empty function is skipped because
    // calling one throws.
    if (enemy.carrier && *enemy.carrier != slot && client_origin)
        v.mate_carrier = client_origin(*enemy.carrier);
    v.carrying = enemy.carrier && *enemy.carrier == slot;
    v.alone = alone;
    return v;
}

HqObjectiveView hq_objective_view(std::span<const Radio> radios, std::uint32_t team) {
    HqObjectiveView v;
    if (radios.empty()) {
        v.radio_state = RADIO_NONE;
        return v;
    }
    // Only the first radio counts; later ones are ignored.
    const Radio& radio = radios.front();
    v.radio = radio.origin;
    v.inner_radius = radio.radius;
    v.capture_radius = 50.0f;
    v.second_point = radio.origin;
    v.radio_state = radio.team == team ? RADIO_OURS : RADIO_NOT_OURS;
    return v;
}

}  // namespace brov::bots
