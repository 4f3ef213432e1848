/*
 * Tells from a bot's position whether it is at the bomb or in a bomb zone, and hands its objective
 * actions the zone it is spread to. A planted bomb decides which test applies: once there is one,
 * the zones no longer count.
 */
#include "bots/sd_action.h"

#include <cmath>

namespace brov::bots {
namespace {

// How near the planted bomb, across and up, a bot held by the game counts
// as defusing it: the reach its team is sent to.
constexpr float SD_BOMB_REACH = 96.0f;

}  // namespace

bool stands_in_bomb_zone(const BotView& view, std::span<const ObjectiveZone> zones) {
    if (!view.self.alive_playing || !view.self.pm_normal_linked) return false;
    const math::Vec3& o = view.self.origin;
    for (const ObjectiveZone& zone : zones) {
        // A zone from x = 100 to 200 takes x from 108 to 192, ends included. In height, feet may
        // be up to 70 units under the bottom. A zone under 16 units wide has no inside, which
        // leaves its walk point.
        const bool inside = o[0] >= zone.min[0] + 8.0f && o[0] <= zone.max[0] - 8.0f && o[1] >= zone.min[1] + 8.0f &&
                            o[1] <= zone.max[1] - 8.0f && o[2] <= zone.max[2] && o[2] + 70.0f >= zone.min[2];
        const float dx = o[0] - zone.walk_point[0];
        const float dy = o[1] - zone.walk_point[1];
        const float dz = o[2] - zone.walk_point[2];
        const bool near_walk = dx * dx + dy * dy < 16.0f * 16.0f && std::abs(dz) < 32.0f;
        if (inside || near_walk) return true;
    }
    return false;
}

bool held_at_bomb(const BotView& view, const PlantedBomb& bomb) {
    if (!view.self.alive_playing || !view.self.pm_normal_linked) return false;
    const math::Vec3& o = view.self.origin;
    const float dx = o[0] - bomb.bomb_origin[0];
    const float dy = o[1] - bomb.bomb_origin[1];
    return dx * dx + dy * dy < SD_BOMB_REACH * SD_BOMB_REACH && std::abs(o[2] - bomb.bomb_origin[2]) < SD_BOMB_REACH;
}

bool sd_action_running(const BotView& view, const SdObjectiveView& sd) {
    return sd.planted ? held_at_bomb(view, *sd.planted) : stands_in_bomb_zone(view, sd.bomb_zones);
}

void fill_sd_action_zone(ObjectiveActionInputs& in, const SdObjectiveView& sd, std::uint32_t spread_index,
                         std::uint32_t use_limit, bool live) {
    if (sd.bomb_zones.empty()) return;
    // The modulo wraps the choice: spread 2 and index 3 over 2 zones pick zone 1. The empty check
    // above keeps the divisor from being 0.
    const ObjectiveZone& zone = sd.bomb_zones[(sd.spread + spread_index) % sd.bomb_zones.size()];
    in.zone = ActionZone{zone.min, zone.max, zone.walk_point, live};
    in.target = ActionTarget{use_limit, live};
}

}  // namespace brov::bots
