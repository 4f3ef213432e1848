/*
 * Runs one frame of the level's entities and carries out what they ask for. run_entity_pass_cod1
 * calls run_entity_think again and again with one cursor; FramePassSteps takes each entity handed
 * to it on to run_entity_cod1, which may answer with a request. Client links and missile
 * explosions are then done in the pass loop, which holds the client slots, and the loop goes on
 * until PassDone.
 */
#include "hosts/cod1/entity_pass_frame.h"

#include "game/area/area_tree.h"
#include "game/damage/combat_records.h"
#include "game/host/entity_step.h"
#include "game/script/context.h"
#include "game/host/temp_entities.h"
#include "game/item_drop.h"
#include "game/mover/mover_hooks.h"
#include "game/teams.h"
#include "game/turret_ops.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod1/client.h"
#include "hosts/cod1/cod1_frame.h"
#include "hosts/cod1/slots.h"
#include "hosts/cod1/world.h"
#include "platform/tick_trace.h"

namespace brov::hosts::cod1 {

namespace {

// The think kind that frees its entity, and the one that drops a
// spawner's item.
constexpr std::uint32_t THINK_FREE = 0;
constexpr std::uint32_t THINK_SPAWNER_DROP = 7;

// The CoD1 item run: an item's delayed spawn is its finish-spawning
// placement on the floor; its respawn is the shared one.
class ItemRunStepServices final : public game::mover::MoverEntityStepServices {
public:
    void spawn_entity_from_keys(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                game::entity::EntityHandle item) override {
        game::finish_spawning_item(host, ctx, item.number, item.generation);
    }
};

// The class adds no fields, so one instance, built at first use, serves every item.
ItemRunStepServices& item_run_services() {
    static ItemRunStepServices services;
    return services;
}

math::Vec3 offset(const math::Vec3& p, const math::Vec3& d) { return {p[0] + d[0], p[1] + d[1], p[2] + d[2]}; }

class FramePassSteps final : public EntityPassSteps {
public:
    FramePassSteps(LevelCod1& level, std::int32_t time) : level_(level), time_(time) {}
    std::optional<EntityPassRequest> run_entity_cod1(EntityPassCursor& cursor,
                                                     game::entity::EntityHandle handle) override {
        // The namespace qualifier is needed: inside the class the plain name finds this
        // two-parameter member, which hides the free function.
        return cod1::run_entity_cod1(level_, cursor, handle, time_);
    }

private:
    LevelCod1& level_;
    std::int32_t time_;
};

}  // namespace

// Every caller gets the same object, built on the first call.
EntityRecordsCod1& no_entity_records_cod1() {
    static EntityRecordsCod1 none;
    return none;
}

// Tries the entity as a vehicle, a missile, an event entity, an artillery entity and last a script
// entity; the first that claims it ends the step. Only a missile's impact returns a request, since
// the explosion needs the client slots and services that the caller holds.
std::optional<EntityPassRequest> run_entity_cod1(LevelCod1& level, EntityPassCursor& cursor,
                                                 game::entity::EntityHandle handle, std::int32_t level_time,
                                                 EntityRecordsCod1& records) {
    game::level::LevelState& state = *level.state;
    // The world and the numbers from FIRST_HUD up are not run; nor is a handle that the table no
    // longer resolves.
    if (handle.number >= game::entity::FIRST_HUD || handle.number == game::entity::WORLD_NUMBER) return std::nullopt;
    game::entity::GameEntity* entity = state.table().get(handle.number, handle.generation);
    if (entity == nullptr) return std::nullopt;
    const auto free_it = [&] { game::host::default_entity_step_services().free_entity(state, handle); };

    if (records.vehicle(handle) != nullptr) {
        const std::optional<game::entity::Think> due =
            state.table().run_due_think(handle.number, handle.generation, level_time);
        if (due && due->kind == THINK_FREE) free_it();
        // The due think may just have freed the vehicle, so the handle is looked up again before
        // its gate is used.
        VehicleGateCod1* gate = state.table().get(handle.number, handle.generation) ? records.vehicle(handle) : nullptr;
        if (gate != nullptr && !gate->no_think && level_time >= gate->next_think) {
            records.vehicle_think(handle);
            // Counted from the current time, not from the old due time: a think due at 1000 that
            // runs at 1030 is next due at 1030 plus the interval, so a late frame causes no
            // catch-up runs.
            gate->next_think = level_time + VEHICLE_THINK_INTERVAL;
        }
        return std::nullopt;
    }
    // A missile's timed free becomes its fuse: a next_think of 5000 goes to the records as 5000
    // and is cleared on the entity. The test needs a time above 0, so the same fuse is not armed
    // again on the next frame.
    if (records.has_missile(handle) && entity->think.kind == THINK_FREE && entity->next_think > 0) {
        const std::int32_t fuse = entity->next_think;
        entity->think = game::entity::Think{};
        entity->next_think = 0;
        records.arm_fuse(handle, fuse);
    }
    const MissileStepOutcome outcome = records.missile_step(handle);
    switch (outcome.kind) {
        case MissileStepOutcome::Kind::Flying:
            game::script::write_origin_closure(level.vm, state, handle, outcome.position, level_time);
            // With a link byte of 2 the origin is still written, but the area link is left as it
            // was. Otherwise the box is built around the new position.
            if (outcome.link_byte != 2) {
                game::area::AreaLinkParams params;
                params.absmin = offset(outcome.position, MISSILE_LINK_MINS);
                params.absmax = offset(outcome.position, MISSILE_LINK_MAXS);
                params.contents = MISSILE_LINK_CONTENTS;
                game::area::area_link_entity(state.area_tree, handle.number, params);
            }
            return std::nullopt;
        case MissileStepOutcome::Kind::Impact: {
            game::script::write_origin_closure(level.vm, state, handle, outcome.position, level_time);
            // The generation is checked as well as the number, so a new entity that reuses the
            // number is not taken for the one hit. The mark is set before the request goes back,
            // as the explosion itself is applied later by the pass loop.
            if (outcome.entity_hit && state.table().alive(outcome.entity_hit->number, outcome.entity_hit->generation) &&
                records.vehicle(*outcome.entity_hit) != nullptr) {
                records.mark_hit_vehicle(handle);
            }
            return ExplodeRequest{outcome.explosion};
        }
        case MissileStepOutcome::Kind::Gone:
            free_it();
            return std::nullopt;
        case MissileStepOutcome::Kind::NotMissile: break;
    }

    if (const std::optional<std::int32_t> event = records.event_time(handle)) {
        // Until the linger time is over the event entity just stays; it never reaches the script
        // step below.
        if (level_time >= *event + EVENT_ENTITY_LINGER) free_it();
        return std::nullopt;
    }
    if (game::host::run_artillery_entity(state, level.vm.atoms(), level.vm.heap(), handle, level_time)) {
        return std::nullopt;
    }
    gsc::vm::ThrowawayCtx scratch(level.vm);
    bool parent_ran = false;
    if (auto link = state.links.find(handle); link != state.links.end()) {
        // True only for a linked entity whose parent was already visited in this pass; an unlinked
        // one keeps false.
        parent_ran = cursor.visited.contains(link->second.parent);
    }
    const game::host::ScriptEntityStep step =
        game::host::run_script_entity(state, scratch.ctx, handle, parent_ran, level_time, item_run_services());
    if (step.think != 0) {
        // A map item has no physics, so its placement and respawn are run
        // here rather than after a fall.
        const game::entity::GameEntity* item = state.table().get(handle.number, handle.generation);
        if (item != nullptr && item->kind_state) {
            (void)game::host::run_due_item_action(state, scratch.ctx, handle, level_time, item_run_services());
        }
        const std::optional<game::entity::Think> due =
            state.table().run_due_think(handle.number, handle.generation, level_time);
        // Returning here keeps the turret update below from running on the freed entity.
        if (due && due->kind == THINK_FREE) {
            free_it();
            return std::nullopt;
        }
        if (due && due->kind == THINK_SPAWNER_DROP) game::misc_spawner_drop(state, scratch.ctx, handle);
    }
    game::update_turret_overheating(state, scratch.ctx, handle);
    return std::nullopt;
}

void carry_out_client_link(LevelCod1& level, std::span<std::optional<ClientSlotCod1>> slots, std::uint64_t slot) {
    // Traced before the checks, so a link that is then dropped for a missing slot or player still
    // shows in the trace.
    platform::tick_trace("G_RunClient link slot {}", slot);
    if (slot >= slots.size() || !slots[slot] || !slots[slot]->player) return;
    follow_player_link(level, *slots[slot]->player, slot);
}

void run_entity_pass_cod1(LevelCod1& level, std::span<std::optional<ClientSlotCod1>> slots,
                          std::int32_t level_time, ExplosionServicesCod1& explosions) {
    game::level::LevelState& state = *level.state;
    // The list holds only this frame's explosions: the scripts' radius
    // damage appended to it before the pass, the pass's missiles append now.
    game::damage::combat_state(state).explosions.clear();
    EntityPassCursor cursor;
    // The links are gathered once, before any entity runs, which is why carry_out_client_link
    // checks the slot and its player again when the request comes up.
    cursor.client_links = collect_client_links(slots, state.table());
    FramePassSteps steps(level, level_time);
    for (;;) {
        // The cursor carries the position and the visited entities from call to call, so it must
        // outlive the loop; a new one would start the pass over.
        EntityPassRequest request = run_entity_think(state.table(), state.links, cursor, steps, level.fatal_error);
        if (std::holds_alternative<PassDone>(request)) return;
        if (const auto* link = std::get_if<ClientLinkRequest>(&request)) {
            carry_out_client_link(level, slots, link->slot);
        } else if (const auto* explode = std::get_if<ExplodeRequest>(&request)) {
            apply_missile_explosion(level, slots, explode->record, explosions);
        } else if (std::holds_alternative<MoverPushRequest>(request)) {
            platform::tick_trace("G_RunMover push");
        } else if (std::holds_alternative<MoverTeamRequest>(request)) {
            platform::tick_trace("G_MoverTeam team");
        }
    }
}

}  // namespace brov::hosts::cod1
