#include "hosts/cod1/entity_pass_frame.h"

#include "game/host/entity_step.h"
#include "game/host/temp_entities.h"
#include "game/turret_ops.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod1/client.h"
#include "hosts/cod1/cod1_frame.h"
#include "hosts/cod1/slots.h"
#include "hosts/cod1/world.h"
#include "platform/tick_trace.h"

namespace brov::hosts::cod1 {

namespace {

// The think kind that frees its entity.
constexpr std::uint32_t THINK_FREE = 0;

class FramePassSteps final : public EntityPassSteps {
public:
    FramePassSteps(LevelCod1& level, std::int32_t time) : level_(level), time_(time) {}
    std::optional<EntityPassRequest> run_entity_cod1(EntityPassCursor& cursor,
                                                     game::entity::EntityHandle handle) override {
        return cod1::run_entity_cod1(level_, cursor, handle, time_);
    }

private:
    LevelCod1& level_;
    std::int32_t time_;
};

}  // namespace

std::optional<EntityPassRequest> run_entity_cod1(LevelCod1& level, EntityPassCursor& cursor,
                                                 game::entity::EntityHandle handle, std::int32_t level_time) {
    game::level::LevelState& state = *level.state;
    if (handle.number >= game::entity::FIRST_HUD || handle.number == game::entity::WORLD_NUMBER) return std::nullopt;
    if (state.table().get(handle.number, handle.generation) == nullptr) return std::nullopt;
    if (game::host::run_artillery_entity(state, level.vm.atoms(), level.vm.heap(), handle, level_time)) {
        return std::nullopt;
    }
    gsc::vm::ThrowawayCtx scratch(level.vm);
    bool parent_ran = false;
    if (auto link = state.links.find(handle); link != state.links.end()) {
        parent_ran = cursor.visited.contains(link->second.parent);
    }
    const game::host::ScriptEntityStep step =
        game::host::run_script_entity(state, scratch.ctx, handle, parent_ran, level_time);
    if (step.think != 0) {
        const std::optional<game::entity::Think> due =
            state.table().run_due_think(handle.number, handle.generation, level_time);
        if (due && due->kind == THINK_FREE) {
            game::host::default_entity_step_services().free_entity(state, handle);
            return std::nullopt;
        }
    }
    game::update_turret_overheating(state, scratch.ctx, handle);
    return std::nullopt;
}

void carry_out_client_link(LevelCod1& level, std::span<std::optional<ClientSlotCod1>> slots, std::uint64_t slot) {
    platform::tick_trace("G_RunClient link slot {}", slot);
    if (slot >= slots.size() || !slots[slot] || !slots[slot]->player) return;
    follow_player_link(level, *slots[slot]->player, slot);
}

void run_entity_pass_cod1(LevelCod1& level, std::span<std::optional<ClientSlotCod1>> slots,
                          std::int32_t level_time) {
    game::level::LevelState& state = *level.state;
    EntityPassCursor cursor;
    cursor.client_links = collect_client_links(slots, state.table());
    FramePassSteps steps(level, level_time);
    for (;;) {
        EntityPassRequest request = run_entity_think(state.table(), state.links, cursor, steps, level.fatal_error);
        if (std::holds_alternative<PassDone>(request)) return;
        if (const auto* link = std::get_if<ClientLinkRequest>(&request)) {
            carry_out_client_link(level, slots, link->slot);
        } else if (const auto* explode = std::get_if<ExplodeRequest>(&request)) {
            platform::tick_trace("G_ExplodeMissile weapon {}", static_cast<int>(explode->record.weapon));
        } else if (std::holds_alternative<MoverPushRequest>(request)) {
            platform::tick_trace("G_RunMover push");
        } else if (std::holds_alternative<MoverTeamRequest>(request)) {
            platform::tick_trace("G_MoverTeam team");
        }
    }
}

}  // namespace brov::hosts::cod1
