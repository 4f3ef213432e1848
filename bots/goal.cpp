#include "bots/goal.h"

#include "bots/queries.h"

namespace brov::bots {

std::optional<math::Vec3> nearest_other_wander_point(const BotRecord& bot, const BotView& view,
                                                     std::span<const math::Vec3> wander) {
    const std::optional<math::Vec3>& last = bot.fight_step.last_wander;
    std::optional<math::Vec3> best;
    float best_sq = 0.0f;
    for (const math::Vec3& point : wander) {
        if (last && squared_distance(point, *last) <= 1.0f) continue;
        const float d = squared_distance(point, view.self.origin);
        if (!best || d < best_sq) {
            best = point;
            best_sq = d;
        }
    }
    return best;
}

}  // namespace brov::bots
