#pragma once
// The pick-up spot a served game offers a bot: the nearest item lying on
// the bot's floor that answers its need (health while it is below half its
// limit, a weapon while the clip of its held current weapon is empty), with
// the point to watch from it. Pure over the bot's view and the item points
// the host reads each frame.

#include <span>

#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots {

// How far an offered spot may lie: across, and up or down.
inline constexpr float PICKUP_OFFER_RANGE = 600.0f;
inline constexpr float PICKUP_OFFER_HEIGHT = 128.0f;

// The offer for `view` among `health` (where health items lie) and
// `weapons` (where weapons with ammunition lie): with a need, the nearest
// point of the list that answers it (health first); without one, the
// nearest point of either list. Only points within the range count; the
// earlier point wins a tie. The look point is the seen enemy, else the
// bot's own origin, the way it came from the spot. `visit_needed` is 1
// while a need holds. Without a point in range there is no offer.
PickupOffer offer_pickup_spot(const BotView& view, std::span<const math::Vec3> health,
                              std::span<const math::Vec3> weapons);

}  // namespace brov::bots
