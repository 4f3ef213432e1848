/*
 * Builds a player's box in the world from its stance and clips line segments against such boxes.
 * Padding is applied wherever it is passed, so a box already grown by `spots_player_box` grows
 * again if the segment test gets a pad too.
 */
#include "bots/cod1/player_boxes.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "game/cod1/player.h"
#include "game/cod1/pmove.h"

namespace brov::bots::cod1 {

namespace {

std::optional<std::uint32_t> player_box_vehicle_of(const game::cod1::PlayerCod1& player) {
    if (!player.vehicle_link) return std::nullopt;
    return static_cast<std::uint32_t>(player.vehicle_link->vehicle_id);
}

}  // namespace

std::optional<float> segment_box_entry(const math::Vec3& from, const math::Vec3& to, const math::Vec3& mins,
                                       const math::Vec3& maxs, float pad) {
    // Starting from 0 and 1 keeps the answer on the segment itself, and gives 0 for a start inside
    // the box.
    float enter = 0.0f;
    float exit = 1.0f;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const float lo = mins[axis] - pad;
        const float hi = maxs[axis] + pad;
        const float d = to[axis] - from[axis];
        // Dividing by a movement this small would be meaningless, so the start must already lie
        // between the planes.
        if (std::fabs(d) < 0.000001f) {
            if (from[axis] < lo || from[axis] > hi) return std::nullopt;
            continue;
        }
        // Going from x 0 to 10 with planes at 3 and 7 gives 0.3 and 0.7. Moving the other way
        // yields them reversed, hence the swap.
        float t0 = (lo - from[axis]) / d;
        float t1 = (hi - from[axis]) / d;
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        exit = std::min(exit, t1);
        if (enter > exit) return std::nullopt;
    }
    return enter;
}

bool segment_crosses_box(const math::Vec3& from, const math::Vec3& to, const math::Vec3& mins, const math::Vec3& maxs,
                         float pad) {
    return segment_box_entry(from, to, mins, maxs, pad).has_value();
}

bool spots_in_play(const game::cod1::PlayerCod1& player) {
    return player.session() == brov::cod1::LifeState::Playing && !player.move.dead;
}

PlayerBox spots_player_box(const game::cod1::PlayerCod1& player, float pad) {
    const math::Vec3& o = player.move.ps.origin;
    const math::Vec3 mins = game::cod1::player_mins_for_stance(player.move.ps);
    const math::Vec3 maxs = game::cod1::player_maxs_for_stance(player.move.ps);
    return PlayerBox{{o[0] + mins[0] - pad, o[1] + mins[1] - pad, o[2] + mins[2] - pad},
                     {o[0] + maxs[0] + pad, o[1] + maxs[1] + pad, o[2] + maxs[2] + pad},
                     player_box_vehicle_of(player)};
}

}  // namespace brov::bots::cod1
