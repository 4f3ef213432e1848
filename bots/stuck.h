#pragma once
// Noticing that a bot makes no progress and picking a heading that the
// sector probes show free to get it moving again. Pure over the bot's
// record and its view of the tick; the drop tests read the calling thread's
// minimum fall height.

#include <cstdint>

#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots {

// The sector (0..7) of a yaw in degrees.
std::uint32_t sector_of(float yaw);

// A new escape yaw (the first of eight headings, 45 degrees apart from a
// random one, with its neighbouring sectors free too; else with its own
// free; else the random one), a new escape timer of 40 to 79 ticks, and the
// anchor at the bot's origin.
void choose_escape(BotRecord& bot, const BotView& view);

// Whether walking at `yaw` runs into a blocked sector or a drop the bot may
// not take; `repeats` is the bot's unstuck repeat count.
bool heading_blocked(std::uint32_t repeats, const BotView& view, float yaw);

// The same for the sector of the horizontal velocity; false below a speed
// of 1.
bool motion_blocked(std::uint32_t repeats, const BotView& view);

// The rightmove that lines the bot up sideways with `point` when facing
// `yaw`: 0 within 2 units, else 16 per unit up to ±64.
std::int8_t lateral_align_move(float yaw, const math::Vec3& origin, const math::Vec3& point);

// Whether the bot was on a ladder within the last 10 ticks.
bool ladder_within_window(const UnstuckState& unstuck);

// The anchor at the bot's origin, its farthest distance and count 0.
void reset_stuck_anchor(BotRecord& bot, const BotView& view);

// One tick of the stuck tracker: the ladder count, the anchor resets and
// the stuck test. True when the bot was found stuck this tick, which
// started an unstuck (when none ran) and chose a new escape heading.
bool track_stuck(BotRecord& bot, const BotView& view, bool holds_still);

}  // namespace brov::bots
