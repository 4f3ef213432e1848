#pragma once
// The gametype objective probe: the bots of a CoD4 game learn where the
// objectives are from the level script fields the gametype scripts keep.
// `read_gametype_objectives_cod4` picks the reading by "g_gametype" (exact,
// case-sensitive) and hands the fields to the readers, which
// `ObjectiveReadersCod4` stands for (`ScriptObjectiveReadersCod4`: the
// script readers themselves); the records are the readers' answers.
// Nothing here writes to the game. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "game/host_types/game_host_fwd.h"
#include "game/cod4/bot_objectives.h"
#include "game/script/live_refs.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::script {
struct Level;
}

namespace brov::game::cod4 {

// The readers' records (game/cod4/bot_objectives.h). Team codes: 1
// axis, 2 allies, 0 anything else.
using ObjectiveBoxCod4 = cod4::ObjectiveBox;
using DomFlagStateCod4 = cod4::DomFlagState;
using ObjectiveCarrierStateCod4 = cod4::ObjectiveCarrierState;
using PlantTargetCod4 = cod4::PlantTarget;
using DefuseTargetCod4 = cod4::DefuseTarget;
using BombObjectiveStateCod4 = cod4::BombObjectiveState;

// The domination flags or the headquarters radio (koth), or the bomb of
// search and destroy and sabotage.
using GametypeObjectivesCod4 = std::variant<std::vector<DomFlagStateCod4>, BombObjectiveStateCod4>;

// The bot host's readers of the gametype objects.
class ObjectiveReadersCod4 {
  public:
    virtual ~ObjectiveReadersCod4() = default;
    virtual BombObjectiveStateCod4 sd_objective_state_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                           std::span<const script::LiveEntityRef> clients) = 0;
    virtual BombObjectiveStateCod4 sab_objective_state_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                            std::span<const script::LiveEntityRef> clients) = 0;
    // One flag object; none when it yields no flag.
    virtual std::optional<DomFlagStateCod4> dom_objective_state_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                                     const gsc::Value& flag) = 0;
    // The flags of those objects that yield one, in order.
    virtual std::vector<DomFlagStateCod4> dom_objectives_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                              std::span<const gsc::Value> flags) = 0;
};

// The script readers of game/cod4/bot_objectives.h.
class ScriptObjectiveReadersCod4 final : public ObjectiveReadersCod4 {
  public:
    BombObjectiveStateCod4 sd_objective_state_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                   std::span<const script::LiveEntityRef> clients) override;
    BombObjectiveStateCod4 sab_objective_state_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                    std::span<const script::LiveEntityRef> clients) override;
    std::optional<DomFlagStateCod4> dom_objective_state_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                             const gsc::Value& flag) override;
    std::vector<DomFlagStateCod4> dom_objectives_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                      std::span<const gsc::Value> flags) override;
};

// "koth": the level's "radioObject" struct read as one flag (an empty list
// when it is not a struct or gives nothing); "dom": the elements of the
// level's "domFlags" array, oldest first (an empty list when it is not an
// array); "sd" and "sab": their readers over the live clients. None for
// any other gametype, a missing "g_gametype" reading as "".
std::optional<GametypeObjectivesCod4> read_gametype_objectives_cod4(script::Level& level,
                                                                    ObjectiveReadersCod4& readers);
// The same through `ScriptObjectiveReadersCod4`.
std::optional<GametypeObjectivesCod4> read_gametype_objectives_cod4(script::Level& level);

}  // namespace brov::game::cod4
