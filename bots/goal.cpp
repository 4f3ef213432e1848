#include "bots/goal.h"

namespace brov::bots {

namespace {

float goal_distance_sq(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

std::optional<math::Vec3> nearest_other_wander_point(const BotRecord& bot, const BotView& view,
                                                     std::span<const math::Vec3> wander) {
    const std::optional<math::Vec3>& last = bot.fight_step.last_wander;
    std::optional<math::Vec3> best;
    float best_sq = 0.0f;
    for (const math::Vec3& point : wander) {
        if (last && goal_distance_sq(point, *last) <= 1.0f) continue;
        const float d = goal_distance_sq(point, view.self.origin);
        if (!best || d < best_sq) {
            best = point;
            best_sq = d;
        }
    }
    return best;
}

}  // namespace brov::bots
