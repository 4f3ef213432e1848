/*
 * Connects the CoD2 entity pass to the game's shared step code, working on the level state and
 * script VM of the level it refers to. Times come from the level clock, so movers, thinks and body
 * flags within a pass are measured against the same source.
 */
#include "hosts/cod2/entity_steps.h"

#include "game/bodies/body_queue.h"
#include "game/builtins/env.h"
#include "game/host/game_host.h"
#include "game/mover/pass_entity_step.h"
#include "game/wire/wire_protocol.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::hosts::cod2 {

std::optional<game::cod2::Cod2EntityPassRequest> Cod2LevelEntitySteps::run_entity(game::entity::EntityHandle entity,
                                                                                   bool parent_ran) {
    game::level::LevelState& state = *level_.state;
    // The world and the HUD elements have no per-entity step.
    if (entity.number >= game::entity::FIRST_HUD || entity.number == world::ENTITY_NUM_WORLD) return std::nullopt;
    // A handle is a number plus a generation; if the table has no entity under both, there is
    // nothing to run.
    if (state.table().get(entity.number, entity.generation) == nullptr) return std::nullopt;
    game::mover::ItemPlacingStepServices movers;
    (void)game::mover::run_pass_entity_step(state, level_.vm, entity, parent_ran, state.level_clock.time, movers);
    // The step's result is dropped and no request goes back to the pass, whatever the entity did.
    return std::nullopt;
}

void Cod2LevelEntitySteps::update_body(std::uint32_t number) {
    game::level::LevelState& state = *level_.state;
    game::bodies::update_body_flags(state.body_queue, number, state.level_clock.time, game::wire::cod2_wire_protocol());
}

void Cod2LevelEntitySteps::spawn_level_entity_step() {
    // The spawn needs a script context although no script thread is calling, so a temporary one on
    // the level's VM stands in for the length of this call.
    gsc::vm::ThrowawayCtx scratch(level_.vm);
    game::builtins::spawn_short_lived_entity(*level_.state, scratch.ctx);
}

bool Cod2LevelEntitySteps::game_error_pending() const { return level_.state->level_end.game_error.has_value(); }

}  // namespace brov::hosts::cod2
