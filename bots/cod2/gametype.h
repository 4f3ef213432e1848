#pragma once
// What the CoD2 bots know of the running gametype each tick. The bots
// cannot read the gametype scripts, so these readers take the state the
// scripts keep on `level`, in `game` and on entities: the two flags of
// "ctf", the bomb zones and planted bomb of "sd" and the radios of "hq".
// Gametype names are compared byte for byte. Without objectives the
// level's turrets are listed instead, for the bots' turret use. Nothing
// is written into the scripts: a missing or wrongly tagged value counts as
// absent. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/text.h"
#include "bots/cod2/state.h"
#include "bots/gametype_objectives.h"
#include "bots/record.h"
#include "bots/team_goals.h"
#include "game/cod2/game_view.h"
#include "game/entity/table.h"
#include "game/script/live_refs.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"
#include "nav/bot_nav_state.h"

namespace brov::bots::cod2 {

// An absolute box: mins, then maxs.
using Cod2ObjectiveBox = bots::ObjectiveBox;

// One capture-the-flag flag as the bots see it. `enemy_home` is the other
// flag's box placed at the other flag's home; `home` is meaningful while
// `at_home`, `dropped_box` while `dropped`. Team 1 for "axis", else 2.
struct Cod2FlagRecord {
    bool carried = false;
    // The carrier's entity number, meaningful while `carried`.
    std::uint64_t carrier = 0;
    Cod2ObjectiveBox enemy_home{};
    bool at_home = false;
    Cod2ObjectiveBox home{};
    bool dropped = false;
    Cod2ObjectiveBox dropped_box{};
    std::int32_t team = 2;
    bool operator==(const Cod2FlagRecord&) const = default;
};

// Search and destroy: the sides, the active bomb zones in label order and
// the planted bomb (its trigger's origin and box) while `planted`.
struct Cod2SdState {
    std::string attackers;
    std::string defenders;
    std::vector<Cod2ObjectiveBox> bomb_zones;
    bool planted = false;
    math::Vec3 bomb_origin{};
    Cod2ObjectiveBox bomb_box{};
    bool operator==(const Cod2SdState&) const = default;
};

// The objectives of a tick: none, the two flags (allied flag first), the
// radios, or the bomb state.
using Cod2CtfFlags = std::array<Cod2FlagRecord, 2>;
using Cod2HqRadios = std::vector<bots::Radio>;
using Cod2ObjectiveState = std::variant<std::monostate, Cod2CtfFlags, Cod2HqRadios, Cod2SdState>;

// What the readers read of the game: the level with its client records
// and turret table (none: nothing to read), the game's cvars (none:
// `g_gametype` is missing) and its level time.
struct Cod2GametypeGame {
    std::optional<game::cod2::Cod2GameView> level;
    const CvarStore* cvars = nullptr;
    std::int32_t level_time = 0;
};

// The flags of a "ctf" level: none when either of "allied_flag" and
// "axis_flag" (targetnames) is missing or lacks a string "team" or a vector
// "origin" or "home_origin". A carrier is the first of `live` whose "flag"
// is this flag entity.
std::optional<Cod2CtfFlags> ctf_state_cod2(game::script::Level& level,
                                           std::span<const game::script::LiveEntityRef> live);

// The bomb state of an "sd" level; never fails (missing strings read
// empty, missing zones give none).
Cod2SdState sd_state_cod2(game::script::Level& level);

// The bots' rows of the turret entities `turrets`, in order; a handle the
// game does not know as a turret is skipped.
std::vector<bots::cod2::BotTurret> collect_bot_turrets_cod2(
    std::span<const game::entity::EntityHandle> turrets, const game::cod2::Cod2GameView& game);

// The rows of every turret of the level's turret table, in table order.
std::vector<bots::cod2::BotTurret> level_bot_turrets_cod2(const game::cod2::Cod2GameView& game);

// Deals the tick's objectives into the views of the bots on team 1 or 2
// (`team_table` by client slot, a slot past it on none), in their rows'
// order: the flags as each bot's capture-the-flag view (its team's flag as
// its own), the first radio as its headquarters view, the bomb state as its
// search-and-destroy view for a bot on the attacking or defending side
// (with a planted bomb, each side's live bot nearest it defuses). A
// zone's walk point is its graph entry (`box_entry_point` over `nav`'s graph
// and cache); `spread` is the bot's place among its team's rows. The
// carrier of the enemy flag, when another client, is found through
// `client_origin` (none: not in the game). No objectives: the views stay.
void deal_objectives_cod2(const Cod2ObjectiveState& objectives, std::span<const std::int32_t> team_table,
                          std::span<bots::BotViewRow> rows, nav::BotNavState& nav,
                          const std::function<std::optional<math::Vec3>(std::uint64_t)>& client_origin);

// Each bot's objective spot for the objective dealt to it by
// `deal_objectives_cod2` (`fill_objective_spots` over the bots' records):
// run after the deal, as it reads the views the deal wrote.
void deal_objective_spots_cod2(std::span<bots::BotViewRow> rows,
                               const std::map<std::uint64_t, bots::BotRecord>& records);

// The tick's objectives in the form the team objective goals read. A flag
// is an objective record of its team: held while carried, its main box the
// other flag's home it is brought to, its first box its home while there
// and its second where it lies dropped. The first radio is a point goal of
// its team. The bomb state is a team objective of attackers then
// defenders, the zones its boxes and a planted bomb its area.
bots::Cod2ObjectiveState team_goal_objectives_cod2(const Cod2ObjectiveState& objectives);

// The tick's objective state by `g_gametype` ("ctf", "sd", "hq"; anything
// else none; none also without a level). Writes the tick's level time,
// whether the gametype is "dm", and the turret list: the level's turrets
// when there are no objectives and the state's turrets are enabled, else
// empty.
Cod2ObjectiveState read_gametype_cod2(bots::cod2::Cod2BotHostState& state, const Cod2GametypeGame& game);

}  // namespace brov::bots::cod2
