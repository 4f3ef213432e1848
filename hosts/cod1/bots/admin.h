#pragma once
// The CoD1/UO bots' administration: adding a bot into a free public slot
// with its own userinfo, reading each bot's server commands to close the
// server-info screens and answer its menus, listing the clients for the
// console and the upkeep, the upkeep that tops the bots up and balances the
// teams, team moves and the push of changed `br_bot_*` settings into the
// live bots. Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bots/console.h"
#include "bots/record.h"
#include "bots/settings.h"
#include "bots/upkeep.h"
#include "hosts/cod1/console_cmds.h"

namespace brov::hosts::cod1 {

struct ServerStateCod1;

// The bot map, the draws and the applied settings of a fresh server: the
// name draws from S XOR 0x9E3779B97F4A7C15, the seeds from (S AND NOT 1)
// XOR 0xD1B54A32D192ED03 (S the start seed, made odd), `manual` kept bots
// and the start-up shoot choice at level 1.
void init_bot_admin_cod1(bots::BotManager& manager, std::uint64_t start_seed, std::uint64_t manual, bool shoot);

// The g_gametype of the running level (else of the start), lower-cased,
// is neither "dm" nor "bel"; an empty one is a team game.
bool is_team_game_cod1(const ServerStateCod1& server);

// Whether the game allows a weapon: its allow cvar exists and reads, as a
// lenient float, other than 0. Everything while no level runs.
bool cod1_weapon_allowed(const ServerStateCod1& server, std::string_view allow_cvar);

// A new bot of `team` in the first free public slot; none, with the
// warning "no free slot for a bot", when there is none.
std::optional<std::size_t> add_bot_cod1(ServerStateCod1& server, std::uint8_t team,
                                        const bots::BotSettings& settings, std::optional<std::uint8_t> level);

// The bot's new server commands read and answered into `out`; 0 for a free
// slot or one without a bot record, 1 while it connects, 2 while primed
// without a player, else 0. A slot past the table is an internal error.
std::uint8_t read_bot_commands_cod1(ServerStateCod1& server, std::uint64_t slot, std::uint8_t level_serial,
                                    std::vector<bots::BotCommand>& out);

// One row per slot in use, in slot order; a bot's pers team change is
// logged once.
std::vector<bots::BotRow> list_bots_cod1(ServerStateCod1& server);

// Changed settings into the live bots, and the pinned, explicit-level and
// team tables pruned to the slots that still hold a bot.
void apply_bot_settings_cod1(ServerStateCod1& server, const bots::BotSettings& settings);

// The bot asks for `team` and queues its answer to the first team menu.
void switch_bot_team_cod1(ServerStateCod1& server, std::uint64_t slot, std::uint8_t team);

// At most every 500 ms of level time, or at once when asked: settings
// applied, then the adds, kicks and moves of the plan. A level time below
// the last run's (a new level) counts as due.
void bot_upkeep_cod1(ServerStateCod1& server);

// The upkeep's clock, shared with the other games.
using bots::bot_upkeep_due;

// The console's side of the bots over the functions above.
class BotsAdminCod1 final : public BotsCod1 {
public:
    Result<std::size_t> add_bot(ServerStateCod1& server, std::uint8_t team, const bots::BotSettings& settings,
                                std::optional<std::uint8_t> skill) override;
    std::vector<bots::BotRow> list_bots(ServerStateCod1& server) override { return list_bots_cod1(server); }
    bool skill_matches(ServerStateCod1& server, std::size_t slot, std::uint8_t level) override;
};

}  // namespace brov::hosts::cod1
