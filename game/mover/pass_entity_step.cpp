#include "game/mover/pass_entity_step.h"

#include <optional>

#include "game/combat/temp_entities.h"
#include "game/entity_step/entity_step.h"
#include "game/host/game_host.h"
#include "game/item_drop.h"
#include "game/teams.h"
#include "game/turret_ops.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::mover {

namespace {

// The think kind that frees its entity, and the one that drops a
// spawner's item.
constexpr std::uint32_t THINK_FREE = 0;
constexpr std::uint32_t THINK_SPAWNER_DROP = 7;

}  // namespace

bool run_pass_entity_step(host::GameHost& host, gsc::vm::Vm& vm, entity::EntityHandle handle, bool parent_ran,
                          std::int32_t level_time, entity_step::EntityStepServices& movers) {
    // A queued temp entity exists only to carry its event: it is sent while
    // it lives and freed once its lifetime is over, or it would hold its
    // number for the rest of the level.
    if (combat::step_queued_temp_entity(host, handle, level_time)) return true;
    if (combat::run_artillery_entity(host, vm.atoms(), vm.heap(), handle, level_time)) return true;
    gsc::vm::ThrowawayCtx scratch(vm);
    const entity_step::ScriptEntityStep step =
        entity_step::run_script_entity(host, scratch.ctx, handle, parent_ran, level_time, movers);
    if (step.think) {
        const entity::GameEntity* item = host.table().get(handle.number, handle.generation);
        if (item != nullptr && item->kind_state) {
            (void)entity_step::run_due_item_action(host, scratch.ctx, handle, level_time, movers);
        }
        const std::optional<entity::Think> due =
            host.table().run_due_think(handle.number, handle.generation, level_time);
        if (due && due->kind == THINK_FREE) {
            movers.free_entity(host, handle);
            return false;
        }
        if (due && due->kind == THINK_SPAWNER_DROP) misc_spawner_drop(host, scratch.ctx, handle);
    }
    update_turret_overheating(host, scratch.ctx, handle);
    return true;
}

}  // namespace brov::game::mover
