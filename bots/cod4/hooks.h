#pragma once
// The CoD4 hooks of the bots' tick over a served level: the per-tick views
// of the CoD4 game (the client views decoded from the player states, the
// bot clock, the weapon lists, the crouch hold), the damage memory from the
// level's hit log, the per-client summary and simulated move of a client,
// the fall allowance, the sight blockers and sight, and the end-of-tick
// clearing. Main thread only.

#include <cstdint>
#include <optional>
#include <span>

#include "bots/cod4/state.h"
#include "bots/follower_drivers.h"
#include "bots/record.h"
#include "bots/sight.h"
#include "game/cod4/bullet_records.h"
#include "game/script/load.h"

namespace brov::bots::cod4 {

// Appends `index` unless it is 0, already listed or the list holds 63.
void add_weapon_index(std::vector<std::uint32_t>& list, std::uint32_t index);

// Rebuilds the tick's views from `level`: `client_views` from every client
// holding a player state, the bot clock (`current_bot_time`, else the level
// time), `gametype_is_dm` ("g_gametype" exactly "dm"), then per bot with a
// view the weapon list (for a player view) and the crouch hold: event 7
// among the events since the last look joins it; leaving normal movement
// leaves it, as does standing on something with a free 30 × 30 × 70 box at
// the origin.
void refresh_bot_views_cod4(BotHostStateCod4& state, game::script::Level& level);

// Takes the hits of `log` not taken yet (those dropped before are lost):
// each whose attacker is not its victim becomes the victim's last hit at
// `level_time`.
void note_damage_events_cod4(Cod4BotHostState& part, const game::cod4::HitLogCod4& log,
                             std::int32_t level_time);

// The summary of `client`: none without its view; alive when its `pm_type`
// is at most 1, it is a player view and its game client is not dead; on
// ground unless its ground entity is none; crouching by `pm_flags` bit 8.
std::optional<PlayerView> bot_view_cod4(const Cod4BotHostState& part, game::script::Level* level,
                                        std::uint64_t client);

// `pm_flags` bit 4 of the client's view; false without one.
bool bot_crouch_on_cod4(const Cod4BotHostState& part, std::uint64_t client);

// The highest drop the bot may take at `health` of `max_health`, between
// the level's fall-damage heights; +infinity without a positive maximum
// health or unless 0 <= `min_height` < `max_height`.
float fall_allowance_cod4(std::int32_t health, std::int32_t max_health, float min_height, float max_height);
// The same for `client` of `level`; +infinity without a level or a client.
float fall_allowance_of_cod4(game::script::Level* level, std::uint64_t client);

// The simulated move state of `client` from its view (none without one).
std::optional<FollowerMoveState> bot_move_state_cod4(const Cod4BotHostState& part, std::uint64_t client);

// The tick's sight blockers: the level's trace bodies of the entities that
// meet the sight mask (and those that take damage), each with its model
// collision; a body without collision blocks nothing and is left out.
void read_bot_blockers_cod4(Cod4BotHostState& part, game::script::Level& level);

// The bot's sight of the tick: none with shooting off, without its view,
// while it is not alive or without the collision handles; else the CoD4
// sight pass from its eye (origin raised by its view height) over the other
// client views, against its engaged enemy and its team of `teams` (0 past
// it), with its skill's view cone (120 without a record), the lines passing
// the tick's blockers.
std::optional<Sighting> refresh_bot_sight_cod4(BotHostStateCod4& state, game::script::Level& level,
                                               std::uint64_t slot, std::span<const std::int32_t> teams);

// Clears the per-tick fields.
void end_bot_tick_cod4(Cod4BotHostState& part);

}  // namespace brov::bots::cod4
