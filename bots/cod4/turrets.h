#pragma once
// The CoD4 bots' turret rows and turret use over a served level: the rows
// the tick reads from the level's turret table, and the "probes/pre-think"
// call of bots/cod4/gun with the tick's client views, the level's dead
// flags and projectiles, the bots' collision world and graph. Main thread
// only.

#include <cstdint>
#include <span>
#include <vector>

#include "bots/cod4/state.h"
#include "bots/record.h"
#include "bots/turret.h"
#include "game/script/load.h"

namespace brov::bots::cod4 {

// The bots' rows of the level's turrets, in the turret table's order: the
// user unless the record is free, the yaw limits, and the entity's "origin"
// and "angles" (zero where a field holds no vector).
std::vector<BotTurret> collect_bot_turrets_cod4(game::script::Level& level);

// The tick's `turret_table`: the level's rows while the turrets setting is
// on, else empty.
void read_bot_turrets_cod4(Cod4BotHostState& part, game::script::Level& level);

// What the turret use reads of the tick: the client views, `game`, the
// bots' collision world and graph, the tick's sight blockers, the bot clock
// and the switches.
GunGameCod4 gun_game_cod4(const BotHostStateCod4& state, const Cod4AdapterGame& game);

// `bot_turret_cod4` for the bot in `slot` with the tick's team codes.
void bot_turret_hook_cod4(BotHostStateCod4& state, game::script::Level& level, std::uint64_t slot,
                          BotView& view, std::span<const std::int32_t> teams);

}  // namespace brov::bots::cod4
