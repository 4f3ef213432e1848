#pragma once
// The gametype objective probe: the bots of a CoD4 game learn where the
// objectives are from the level script fields the gametype scripts keep.
// `read_gametype_objectives_cod4` picks the reading by "g_gametype" (exact,
// case-sensitive) and hands the fields to the bot host's readers, which
// `ObjectiveReadersCod4` stands for; the records are the readers' answers.
// Nothing here writes to the game. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "game/host_types/game_host_fwd.h"
#include "game/script/live_refs.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::script {
struct Level;
}

namespace brov::game::cod4 {

// A box is active when its maxs z lies above -5000 (the scripts hide a
// switched-off trigger far below the map).
struct ObjectiveBoxCod4 {
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// Team codes: 1 axis, 2 allies, 0 anything else.
struct DomFlagStateCod4 {
    ObjectiveBoxCod4 box;
    std::uint32_t owner_team = 0;
    bool box_active = false;
    bool contested = false;
};

// Carried, with the carrier's client number; or loose, with the position
// when known and the team that may take it.
struct ObjectiveCarrierStateCod4 {
    bool carried = false;
    std::uint64_t carrier = 0;
    bool position_known = false;
    math::Vec3 position{};
    std::uint32_t team = 0;
};

struct PlantTargetCod4 {
    std::uint32_t team = 0;
    ObjectiveBoxCod4 box;
};

struct DefuseTargetCod4 {
    ObjectiveBoxCod4 box;
    std::uint32_t team = 0;
    math::Vec3 bomb_position{};
};

struct BombObjectiveStateCod4 {
    ObjectiveCarrierStateCod4 carrier;
    std::vector<PlantTargetCod4> plant_targets;
    std::optional<DefuseTargetCod4> defuse_target;
    std::int32_t plant_time_ms = 0;
    std::int32_t defuse_time_ms = 0;
    bool bomb_exploded = false;
};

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

// "koth": the level's "radioObject" struct read as one flag (an empty list
// when it is not a struct or gives nothing); "dom": the elements of the
// level's "domFlags" array, oldest first (an empty list when it is not an
// array); "sd" and "sab": their readers over the live clients. None for
// any other gametype, a missing "g_gametype" reading as "".
std::optional<GametypeObjectivesCod4> read_gametype_objectives_cod4(script::Level& level,
                                                                    ObjectiveReadersCod4& readers);

}  // namespace brov::game::cod4
