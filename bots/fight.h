#pragma once
// The bots' brain entry point, `bot_grenade_and_fight`: one bot's usercmd
// of a tick. It keeps what several behaviours share (the progress trackers
// that give up unreachable targets, the places given up, the enemy memory,
// the weapon choice, the idle counters that ask for a suicide, the spawn
// pause), presses use to respawn a dead bot, and runs a started grenade
// throw or else the act step. Pure over the bot's record and its view of
// the tick.

#include <cstdint>

#include "bots/engage.h"
#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots {

BotUsercmd bot_grenade_and_fight(BotRecord& bot, const BotView& view);

// One tick of a progress tracker fed `point` at distance `distance`: true
// when the 60th tick without getting 16 units nearer gives the target up
// (the tracker then stops).
bool feed_tracker(ProgressTracker& tracker, const math::Vec3& point, float distance);

// Every place given up loses a tick; those at 0 are dropped.
void count_avoided_spots(BotRecord& bot);

// The spawn pause drawn for the view's team role from the record's random
// state, which is left as it is.
std::uint32_t spawn_pause_draw(const BotRecord& bot, TeamRole kind);

}  // namespace brov::bots
