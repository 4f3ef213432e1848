#pragma once
// What the bots know of a running gametype. Bots cannot read the gametype
// scripts, so these readers take the script-visible state the scripts keep
// on `level`, in `game` and on entities and hand back plain records: the
// radios of "hq", the bases of "bas", the two flags of "ctf", the points of
// "dom" and the objectives of retrieval ("re"). Nothing here writes to the
// game. The gametypes are the CoD1 and United Offensive ones ("bas", "dom"
// and "re" exist only there); the CoD2 bots read the radios of "hq" with
// the same reader.
//
// Reading rules: an entity counts only while its handle is live; an absent
// field reads as none; a field is true when it is a non-zero Int or Float;
// a number is an Int as float or a Float, else 0; a team is 1 for "axis", 2
// for "allies" or "allied", else 0. An entity whose box top lies at or below
// -5000 (or is NaN) is hidden: scripts park entities far below the map.
// Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/script/live_refs.h"
#include "game/script/load.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::bots {

using ObjectiveBox = std::pair<math::Vec3, math::Vec3>;

using game::script::LiveEntityRef;

struct Radio {
    math::Vec3 origin{};
    std::uint32_t team = 0;
    float radius = 0;
};

struct Base {
    std::optional<float> countdown;  // while a bomb is planted or being defused
    // The box of the base's "objective" entity and the origin of its
    // "objectivemodel", when both were found and the box is visible.
    struct ObjectiveArea {
        ObjectiveBox box;
        math::Vec3 model_origin{};
    };
    std::optional<ObjectiveArea> objective_area;
    std::uint32_t team = 0;
    math::Vec3 origin{};
    float health = 0;
    bool destroyed = false;
    bool bomb_active = false;
};

struct FlagState {
    std::optional<std::uint32_t> carrier;  // the client carrying the flag
    ObjectiveBox goal{};
    bool at_home = false;
    ObjectiveBox home{};
    bool dropped = false;
    ObjectiveBox dropped_box{};
    std::uint32_t team = 0;
};

struct FlagPoint {
    ObjectiveBox box{};
    std::uint32_t team = 0;
};

struct Headquarters {
    std::vector<Radio> radios;
    std::optional<math::Vec3> fallback;  // objective slot 0, when no radio was found
};
struct BaseAssault {
    std::vector<Base> bases;
};
struct CaptureFlags {
    std::array<FlagState, 2> flags;  // allies, then axis
};
struct Domination {
    std::vector<FlagPoint> points;  // never empty
};

// None (monostate) for a gametype without a reader or whose state is not
// there.
using GametypeObjectives = std::variant<std::monostate, Headquarters, BaseAssault, CaptureFlags, Domination>;

struct RetrievalObjective {
    std::optional<std::uint32_t> carrier;     // the client the objective slot names
    std::optional<math::Vec3> slot_position;  // while "objnum" names an active slot
    ObjectiveBox goal{};
    bool trigger_visible = false;
    ObjectiveBox trigger{};
    bool moved = false;
    math::Vec3 start{};    // meaningful only when moved
    math::Vec3 current{};  // meaningful only when moved
    std::uint32_t slot_team = 0;
};

struct RetrievalState {
    std::string attackers;
    std::string defenders;
    std::vector<RetrievalObjective> objectives;
};

using game::script::collect_live_entity_refs;

// The entity's absolute box, with "origin" interned through `ctx`.
ObjectiveBox entity_origin_bounds(game::level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                  game::entity::EntityHandle handle);

// The objectives of "hq", "bas", "ctf" or "dom" (exact names); none for any
// other. `level` is the scripts' level object.
GametypeObjectives gametype_objectives(gsc::vm::ScriptCtx& ctx, std::string_view gametype,
                                       gsc::StructId level, game::level::LevelState& state,
                                       std::span<const LiveEntityRef> clients);
// `gametype_objectives` over the level's VM, with the live clients below
// `client_count`.
GametypeObjectives bot_find_entities(game::script::Level& level, std::string_view gametype,
                                     std::uint32_t client_count);

// The retrieval state from `game` ("re_attackers", "re_defenders") and the
// level's "retrieval_objective" array; never fails.
RetrievalState retrieval_objectives(gsc::vm::ScriptCtx& ctx, gsc::StructId level,
                                    game::level::LevelState& state, std::span<const LiveEntityRef> clients);
RetrievalState bot_objectives_query(game::script::Level& level, std::uint32_t client_count);

}  // namespace brov::bots
