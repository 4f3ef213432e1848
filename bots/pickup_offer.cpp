/*
 * Works out the bot's need from its health and clip, then looks for the nearest point in the
 * matching list, or in both lists when there is no need. A need with no matching point in range
 * gives the default offer, never an item of the other kind.
 */
#include "bots/pickup_offer.h"

#include <cmath>
#include <optional>

namespace brov::bots {
namespace {

// The nearest of `points` within the offer range, by squared 3D distance;
// the earlier on a tie.
std::optional<math::Vec3> nearest_in_range(const math::Vec3& origin, std::span<const math::Vec3> points) {
    std::optional<math::Vec3> best;
    float best_d = 0.0f;
    for (const math::Vec3& p : points) {
        const float dx = p[0] - origin[0];
        const float dy = p[1] - origin[1];
        const float dz = p[2] - origin[2];
        // Distance across and height are limited apart, and both limits are exclusive: 599 across
        // passes and 600 does not.
        if (dx * dx + dy * dy >= PICKUP_OFFER_RANGE * PICKUP_OFFER_RANGE || std::fabs(dz) >= PICKUP_OFFER_HEIGHT)
            continue;
        const float d = dx * dx + dy * dy + dz * dz;
        if (!best || d < best_d) {
            best = p;
            best_d = d;
        }
    }
    return best;
}

}  // namespace

PickupOffer offer_pickup_spot(const BotView& view, std::span<const math::Vec3> health,
                              std::span<const math::Vec3> weapons) {
    const BotSelfView& self = view.self;
    PickupOffer offer;
    if (!self.alive_playing) return offer;
    // The same strict half the visit starts below.
    const bool hurt = static_cast<std::int64_t>(self.health) * 100 < static_cast<std::int64_t>(self.max_health) * 50;
    // The clip the visit reads: the held current weapon's, empty at 0 or below.
    const bool held = self.select_weapon < 64 && ((self.owned_weapons >> self.select_weapon) & 1) != 0;
    // Read as signed 16-bit, so a stored 65535 becomes -1 and counts as empty.
    const bool empty = held && static_cast<std::int16_t>(self.clip_ammo) <= 0;
    std::optional<math::Vec3> spot;
    if (hurt) spot = nearest_in_range(self.origin, health);
    if (!spot && empty) spot = nearest_in_range(self.origin, weapons);
    if (!spot && !hurt && !empty) {
        const std::optional<math::Vec3> h = nearest_in_range(self.origin, health);
        const std::optional<math::Vec3> w = nearest_in_range(self.origin, weapons);
        const auto d = [&](const math::Vec3& p) {
            const float dx = p[0] - self.origin[0];
            const float dy = p[1] - self.origin[1];
            const float dz = p[2] - self.origin[2];
            return dx * dx + dy * dy + dz * dz;
        };
        // On equal distances the health item wins, since the weapon has to be strictly nearer.
        spot = h && w ? (d(*w) < d(*h) ? w : h) : h ? h : w;
    }
    if (!spot) return offer;
    offer.spot = spot;
    offer.look_point = view.sight.seen ? view.sight.point : self.origin;
    offer.visit_needed = hurt || empty ? 1u : 0u;
    return offer;
}

}  // namespace brov::bots
