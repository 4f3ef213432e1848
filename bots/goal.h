#pragma once
// The movement goal choice of a bot and the sub-choices the fight step
// shares with it. Pure over the bot's record and its view of the tick.

#include <optional>
#include <span>

#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots {

// The wander point nearest the bot (squared 3D distance, the first of
// equally near ones), skipping those within 1 unit of the last wander
// point kept; none when nothing is left.
std::optional<math::Vec3> nearest_other_wander_point(const BotRecord& bot, const BotView& view,
                                                     std::span<const math::Vec3> wander);

}  // namespace brov::bots
