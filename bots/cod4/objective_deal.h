#pragma once
// The CoD4 bots' share of the gametype's objectives. Each tick the gametype
// state read from the scripts (the domination flags or the headquarters
// radio, or the bomb of search and destroy and sabotage) is dealt into the
// views of the bots playing for the axis or the allies: for the flags the
// zone list marked for the bot's team with its rank among its teammates,
// for the bomb its bomb block (where to go, whether it fetches the loose
// bomb, carries it or defuses it, a teammate at a plant site to join, its
// rank and how long a plant and a defuse take). Nothing here chooses a
// goal; the objective choice reads what the deal writes later in the same
// tick. Stand points come from the bots' box memo, so a box is searched on
// the graph once per map. Frame thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bots/cod4/state.h"
#include "bots/objective_views.h"
#include "bots/record.h"
#include "bots/team_goals.h"
#include "game/cod4/bot_objectives.h"
#include "game/cod4/objectives.h"
#include "game/script/load.h"
#include "nav/bot_nav_state.h"

namespace brov::bots::cod4 {

// The flags of "dom", or the radio of "koth" (at most one).
using Cod4FlagRows = std::vector<game::cod4::DomFlagState>;
// The tick's gametype state: none (a gametype without objectives), the
// flags, or the bomb of "sd" and "sab".
using Cod4GametypeState = std::optional<game::cod4::GametypeObjectivesCod4>;

// The tick's gametype state for the bots: the level's objectives
// (`read_gametype_objectives_cod4`) while the bots' objectives setting is
// on; none otherwise or without a level.
Cod4GametypeState read_gametype_cod4(const Cod4BotHostState& part, game::script::Level* level);

// A flag's zone (its box with the floor raised by 70 units, and the stand
// point of that raised box) beside the flag itself.
struct FlagZone {
    ObjectiveZone zone;
    game::cod4::DomFlagState flag;
    bool operator==(const FlagZone&) const = default;
};
std::vector<FlagZone> flag_zones_cod4(std::span<const game::cod4::DomFlagState> flags, nav::BotNavState& nav);

// A plant target's zone (the unchanged box and its stand point) with the
// team that plants there.
struct PlantZone {
    std::uint32_t team = 0;
    ObjectiveZone zone;
    bool operator==(const PlantZone&) const = default;
};
std::vector<PlantZone> plant_zones_cod4(std::span<const game::cod4::PlantTarget> targets,
                                        nav::BotNavState& nav);

// The zones of `zones` planted at by `team`, in order.
std::vector<ObjectiveZone> plant_zones_of_team(std::span<const PlantZone> zones, std::uint32_t team);

// One row per sense entry, in order: the bot's slot, origin, and whether it
// stands at a plant site of its own team (in play and linked, and inside
// the first such zone's box or at its stand point).
std::vector<BotInBox> site_rows_cod4(std::span<const BotViewRow> rows, std::span<const PlantZone> zones,
                                     std::span<const std::int32_t> team_table);
void fill_site_rows_cod4(std::vector<BotInBox>& out, std::span<const BotViewRow> rows,
                         std::span<const PlantZone> zones, std::span<const std::int32_t> team_table);

// The slots of the rows of `team`, in order.
std::vector<std::uint64_t> slots_of_team(std::span<const BotNearArea> rows, std::uint32_t team);

// A plant or defuse time in milliseconds as bot ticks: rounded up to
// 50-ms ticks, plus 40; a negative time counts as 0.
std::uint32_t bomb_use_ticks_cod4(std::int32_t ms);

// Deals `gametype` into the views of `rows` (the tick's sense list in slot
// order) whose team in `team_table` (by slot; 0 past it) is 1 or 2; other
// rows, and every row without a gametype state, keep their views. The
// hashed ranks of the bomb gametypes are drawn over `server_id`, so they
// stay for a level and change with every load and restart.
void deal_objectives_cod4(BotHostStateCod4& state, Cod4GametypeState gametype,
                          std::span<const std::int32_t> team_table, std::uint32_t server_id,
                          std::span<BotViewRow> rows);

}  // namespace brov::bots::cod4
