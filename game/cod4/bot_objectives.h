#pragma once
// What the bots know of a running CoD4 gametype. The gametype scripts keep
// their objectives in variables of `level` and in script "gameobject"
// structs (bomb zones, bombs, flags, the headquarters radio); these readers
// take those values and hand back plain records for the bot brain. They
// choose nothing and write nothing to the game.
//
// Reading rules: values are read by tag; a missing value or one of another
// tag never fails but counts as absent. A field of a holder is read through
// the struct when the holder is a Struct and through the entity's script
// fields when it is an Entity; any other holder has no fields. Team codes
// are 1 for the string "axis", 2 for "allies", 0 for anything else. Times
// are milliseconds: a Float number of seconds times 1000 saturated to the
// 32-bit range (0 for a NaN), an Int times 1000 likewise saturated, anything
// else 0. A flag is true only for an Int that is not 0. A trigger box is
// active when its maxs z lies above -5000: the scripts hide a switched-off
// trigger far below the map.
//
// Each reader interns the field names it reads once per call; string keys
// of script arrays ("attackers", "allies", "axis") are looked up without
// creating a name, since a name nobody made cannot be a key. Main thread
// only.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "game/host_types/game_host_fwd.h"
#include "game/script/live_refs.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

using script::LiveEntityRef;

// An objective's box in world space: (mins, maxs).
using ObjectiveBox = std::pair<math::Vec3, math::Vec3>;

// A trigger's box with whether the trigger is switched on.
struct ObjectiveTriggerBox {
    ObjectiveBox box{};
    bool active = false;
    friend bool operator==(const ObjectiveTriggerBox&, const ObjectiveTriggerBox&) = default;
};

// Carried, with the carrier's client number; or lying loose, with its
// position when known and the team code of the side that may take it (0:
// either). With nothing known every flag is false.
struct ObjectiveCarrierState {
    bool carried = false;
    std::uint64_t carrier = 0;
    bool position_known = false;
    math::Vec3 position{};
    std::uint32_t team = 0;
    friend bool operator==(const ObjectiveCarrierState&, const ObjectiveCarrierState&) = default;
};

// A bomb zone the attacking side `team` may plant at.
struct PlantTarget {
    std::uint32_t team = 0;
    ObjectiveBox box{};
    friend bool operator==(const PlantTarget&, const PlantTarget&) = default;
};

// Where the planted bomb is defused, the planting side and the bomb.
struct DefuseTarget {
    ObjectiveBox box{};
    std::uint32_t team = 0;
    math::Vec3 bomb_position{};
    friend bool operator==(const DefuseTarget&, const DefuseTarget&) = default;
};

// The bomb of search and destroy or sabotage.
struct BombObjectiveState {
    ObjectiveCarrierState carrier;
    std::vector<PlantTarget> plant_targets;
    std::optional<DefuseTarget> defuse_target;
    std::int32_t plant_time_ms = 0;
    std::int32_t defuse_time_ms = 0;
    bool bomb_exploded = false;
    friend bool operator==(const BombObjectiveState&, const BombObjectiveState&) = default;
};

// A domination flag or the headquarters radio.
struct DomFlagState {
    ObjectiveBox box{};
    std::uint32_t owner_team = 0;
    bool box_active = false;
    bool contested = false;
    friend bool operator==(const DomFlagState&, const DomFlagState&) = default;
};

// The box of the object's "trigger" entity: the entity's absolute bounds,
// and for a radius trigger the square inside its circle around the
// trigger's "origin" (z kept). None when "trigger" is no live entity, or a
// radius trigger has no vector "origin".
std::optional<ObjectiveTriggerBox> objective_trigger_box_cod4(level::LevelState& state,
                                                              gsc::vm::ScriptCtx& ctx,
                                                              const gsc::Value& object);

// Who holds the gameobject `object`: carried when its "carrier" entity is
// one of `clients` (number and generation); otherwise loose at its
// "curOrigin" for "interactTeam" "any" (team 0) or "friendly" (the
// "ownerTeam"'s code); nothing known for anything else.
ObjectiveCarrierState objective_carrier_state_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                   const gsc::Value& object,
                                                   std::span<const LiveEntityRef> clients);

// Search and destroy: every active zone of `level.bombZones` as the
// attackers' (`game["attackers"]`) plant target, the carrier of
// `level.sdBomb`, and after a plant that neither exploded nor was defused,
// the first zone's active "bombDefuseTrig" as the defuse target at
// `level.sdBombModel`'s origin. The plant targets stay listed while the
// bomb is planted.
BombObjectiveState sd_objective_state_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                           std::span<const LiveEntityRef> clients);

// Sabotage: each side's zone (`level.bombZones["allies"]`, `["axis"]`) as
// the other side's plant target, the carrier of `level.sabBomb`, and after
// a plant that did not explode, the zone of the side that did not plant as
// the defuse target at the bomb's "curOrigin", the plant targets emptied.
BombObjectiveState sab_objective_state_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                            std::span<const LiveEntityRef> clients);

// One flag object: its trigger box (a switched-off box moved by the
// object's "curOrigin" less the trigger's "origin"), owner, whether the box
// is active, and whether both sides touch it ("numTouching"). None without
// a box, or for a switched-off box without both vectors.
std::optional<DomFlagState> dom_objective_state_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                     const gsc::Value& flag);

// The flags of those objects that yield one, in order.
std::vector<DomFlagState> dom_objectives_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                              std::span<const gsc::Value> flags);

// Seconds as the readers turn them into milliseconds (see above).
std::int32_t script_seconds_to_ms(const gsc::Value& seconds);

}  // namespace brov::game::cod4
