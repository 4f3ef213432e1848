/*
 * Answers the CoD4 bot objective queries with constants: no trigger box, no flag, an empty flag
 * list, a value-initialised state or zero. The arguments are unnamed and unread, so the level, the
 * script context and the entity spans have no effect on a result, and a call changes nothing.
 */
#include "game/script/bot_objectives_cod4.h"

namespace brov::game::script {

std::optional<ObjectiveTriggerBox> objective_trigger_box_cod4(level::LevelState&, gsc::vm::ScriptCtx&,
                                                              const gsc::Value&) {
    return std::nullopt;
}

ObjectiveCarrierState objective_carrier_state_cod4(level::LevelState&, gsc::vm::ScriptCtx&, const gsc::Value&,
                                                   std::span<const LiveEntityRef>) {
    return {};
}

BombObjectiveState sd_objective_state_cod4(level::LevelState&, gsc::vm::ScriptCtx&, std::span<const LiveEntityRef>) {
    return {};
}

BombObjectiveState sab_objective_state_cod4(level::LevelState&, gsc::vm::ScriptCtx&,
                                            std::span<const LiveEntityRef>) {
    return {};
}

std::optional<DomFlagState> dom_objective_state_cod4(level::LevelState&, gsc::vm::ScriptCtx&, const gsc::Value&) {
    return std::nullopt;
}

std::vector<DomFlagState> dom_objectives_cod4(level::LevelState&, gsc::vm::ScriptCtx&, std::span<const gsc::Value>) {
    return {};
}

std::int32_t script_seconds_to_ms(const gsc::Value&) { return 0; }

}  // namespace brov::game::script
