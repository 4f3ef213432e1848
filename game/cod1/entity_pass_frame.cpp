#include "game/cod1/entity_pass_frame.h"

#include <algorithm>

#include "game/area/area_tree.h"
#include "game/bodies/body_queue.h"
#include "game/cod1/frame.h"
#include "game/cod1/missile_records.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/player_slot.h"
#include "game/cod1/pusher.h"
#include "game/cod1/vehicle_think_level.h"
#include "game/cod1/world.h"
#include "game/combat/temp_entities.h"
#include "game/damage/combat_records.h"
#include "game/entity_step/entity_step.h"
#include "game/host/game_host.h"
#include "game/item_drop.h"
#include "game/mover/mover_hooks.h"
#include "game/mover/pass_entity_step.h"
#include "game/script/context.h"
#include "game/script/damage_triggers.h"
#include "game/teams.h"
#include "game/trace_ops.h"
#include "game/turret_ops.h"
#include "game/weapon/weapon_def.h"
#include "game/wire/wire_protocol.h"
#include "gsc/vm/throwaway_ctx.h"
#include "platform/tick_trace.h"

namespace brov::game::cod1 {

namespace {

// The think kind that frees its entity.
constexpr std::uint32_t THINK_FREE = 0;

math::Vec3 offset(const math::Vec3& p, const math::Vec3& d) {
    return {p[0] + d[0], p[1] + d[1], p[2] + d[2]};
}

class FramePassSteps final : public EntityPassSteps {
  public:
    FramePassSteps(LevelCod1& level, std::int32_t time, EntityRecordsCod1& records)
        : level_(level), time_(time), records_(records) {}
    std::optional<EntityPassRequest> run_entity_cod1(EntityPassCursor& cursor,
                                                     game::entity::EntityHandle handle) override {
        return cod1::run_entity_cod1(level_, cursor, handle, time_, records_);
    }
    // A corpse of the body queue loses its fresh-body flags once old enough,
    // in the wire words of the level's own protocol.
    void update_body_flags(std::uint32_t number) override {
        game::level::LevelState& state = *level_.state;
        if (const game::wire::WireProtocol* protocol = game::wire::wire_protocol_of_profile(state.rules().profile)) {
            game::bodies::update_body_flags(state.body_queue, number, time_, *protocol);
        }
    }
    // The frame's step of a HUD element returns at once.
    bool runs_hud_elements() const override { return false; }

  private:
    LevelCod1& level_;
    std::int32_t time_;
    EntityRecordsCod1& records_;
};

// The pass's mover run: the frame step of a mover whose held flag is clear
// (a held team member is stepped by its captain's team move), its notifies
// queued at once so that an undone push can withdraw them, and a plan left
// for the pass to hand on as its request.
class PassMoverServices final : public game::mover::ItemPlacingStepServices {
  public:
    game::entity_step::MoverOutcome run_mover(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                              game::entity::EntityHandle mover) override {
        const game::entity::GameEntity* e = host.table().get(mover.number, mover.generation);
        if (e == nullptr || e->team_slave) return {};
        game::mover::MoverRun run = game::mover::run_mover(host, ctx, mover);
        game::mover::queue_mover_notifies(host, run.plan.notifies);
        if (run.kind != game::mover::MoverRunKind::Finished) run_ = std::move(run);
        // The pass reads only the plan kept above, so the outcome's list
        // stays empty and the run costs no allocation.
        return {};
    }
    // The request of the run, if it left a plan.
    std::optional<EntityPassRequest> request() {
        if (!run_) return std::nullopt;
        if (run_->kind == game::mover::MoverRunKind::TeamPlan) {
            return MoverTeamRequest{run_->plan.entity.number, std::move(run_->plan)};
        }
        return MoverPushRequest{std::move(run_->plan)};
    }

  private:
    std::optional<game::mover::MoverRun> run_;
};

// The damage triggers a grenade in play reaches at its place: the weapon's
// damage ("MOD_GRENADE"), the grenade entity as the attacker.
void run_grenade_triggers(LevelCod1& level, game::entity::EntityHandle grenade, const LiveGrenadeCod1& at) {
    game::level::LevelState& state = *level.state;
    std::int32_t damage = 0;
    if (level.weapon_data && at.weapon < level.weapon_data->size()) {
        if (const auto& def = (*level.weapon_data)[at.weapon]) damage = def->damage;
    }
    const std::span<const std::string_view> names = game::script::means_of_death_names(state);
    const auto it = std::find(names.begin(), names.end(), "MOD_GRENADE");
    const std::int32_t mod =
        it == names.end() ? GRENADE_TRIGGER_MOD_FALLBACK : static_cast<std::int32_t>(it - names.begin());
    game::script::run_damage_trigger_closure(level.vm, state, grenade, at.position, at.position, damage, mod);
}

// The flight's own position goes into the "origin" field as it stands: a
// script's write of "origin" restarts the flight there, this must not.
void write_missile_origin(LevelCod1& level, game::entity::EntityHandle missile, const math::Vec3& position) {
    game::combat::write_entity_cell(*level.state, missile, "origin", gsc::Value::vector(position));
}

}  // namespace

std::optional<EntityPassRequest> run_entity_cod1(LevelCod1& level, EntityPassCursor& cursor,
                                                 game::entity::EntityHandle handle, std::int32_t level_time,
                                                 EntityRecordsCod1& records) {
    game::level::LevelState& state = *level.state;
    if (handle.number >= game::entity::FIRST_HUD || handle.number == world::ENTITY_NUM_WORLD)
        return std::nullopt;
    game::entity::GameEntity* entity = state.table().get(handle.number, handle.generation);
    if (entity == nullptr) return std::nullopt;
    const auto free_it = [&] {
        game::entity_step::default_entity_step_services().free_entity(state, handle);
    };

    if (records.vehicle(handle) != nullptr) {
        const std::optional<game::entity::Think> due =
            state.table().run_due_think(handle.number, handle.generation, level_time);
        if (due && due->kind == THINK_FREE) free_it();
        VehicleGateCod1* gate =
            state.table().get(handle.number, handle.generation) ? records.vehicle(handle) : nullptr;
        if (gate != nullptr && !gate->no_think && level_time >= gate->next_think) {
            records.vehicle_think(handle);
            gate->next_think = level_time + VEHICLE_THINK_INTERVAL;
        }
        return std::nullopt;
    }
    if (records.has_missile(handle) && entity->think.kind == THINK_FREE && entity->next_think > 0) {
        const std::int32_t fuse = entity->next_think;
        entity->think = game::entity::Think{};
        entity->next_think = 0;
        records.arm_fuse(handle, fuse);
    }
    const std::optional<LiveGrenadeCod1> grenade = records.live_grenade(handle);
    const MissileStepOutcome outcome = records.missile_step(handle);
    if (grenade && outcome.kind != MissileStepOutcome::Kind::NotMissile &&
        outcome.kind != MissileStepOutcome::Kind::Gone) {
        run_grenade_triggers(level, handle, *grenade);
    }
    records.emit_missile_events();
    switch (outcome.kind) {
        case MissileStepOutcome::Kind::Flying:
            write_missile_origin(level, handle, outcome.position);
            if (!outcome.keep_link) {
                game::area::AreaLinkParams params;
                params.absmin = offset(outcome.position, MISSILE_LINK_MINS);
                params.absmax = offset(outcome.position, MISSILE_LINK_MAXS);
                params.contents = MISSILE_LINK_CONTENTS;
                game::area::area_link_entity(state.geometry.area_tree, handle.number, params);
            }
            return std::nullopt;
        case MissileStepOutcome::Kind::Impact: {
            write_missile_origin(level, handle, outcome.position);
            if (outcome.entity_hit &&
                state.table().alive(outcome.entity_hit->number, outcome.entity_hit->generation) &&
                records.vehicle(*outcome.entity_hit) != nullptr) {
                records.mark_hit_vehicle(handle);
            }
            return ExplodeRequest{outcome.explosion};
        }
        case MissileStepOutcome::Kind::Gone:
            free_it();
            return std::nullopt;
        case MissileStepOutcome::Kind::NotMissile:
            break;
    }

    const bool parent_ran = game::parent_in_set(state.linking, cursor.visited, handle);
    PassMoverServices movers;
    // A freed mover pushes nothing.
    if (!game::mover::run_pass_entity_step(state, level.vm, handle, parent_ran, level_time, movers)) {
        return std::nullopt;
    }
    return movers.request();
}

game::script::VehicleServices& FrameExplosionServicesCod1::vehicles() { return game::script::no_vehicle_services(); }

void carry_out_client_link(LevelCod1& level, PlayerSlotsCod1 slots, std::uint64_t slot) {
    platform::tick_trace("G_RunClient link slot {}", slot);
    if (slot >= slots.size() || !slots[slot] || !slots[slot]->player) return;
    follow_player_link(level, *slots[slot]->player, slot);
}

void run_entity_pass_cod1(LevelCod1& level, PlayerSlotsCod1 slots, std::int32_t level_time,
                          ExplosionServicesCod1& explosions) {
    game::level::LevelState& state = *level.state;
    // The list holds only this frame's explosions: the scripts' radius
    // damage appended to it before the pass, the pass's missiles append now.
    game::damage::combat_state(state).explosions.clear();
    EntityPassCursor cursor;
    cursor.client_links = collect_client_links(slots, state.table());
    VehicleRecordsCod1 missiles(level, slots, level_time, explosions.protocol());
    FramePassSteps steps(level, level_time, missiles);
    LevelPushServicesCod1 pushes(level, state.geometry.collision_world);
    for (;;) {
        EntityPassRequest request =
            run_entity_think(state.table(), state.linking.links, cursor, steps, level.fatal_error);
        if (std::holds_alternative<PassDone>(request)) return;
        if (const auto* link = std::get_if<ClientLinkRequest>(&request)) {
            carry_out_client_link(level, slots, link->slot);
        } else if (const auto* explode = std::get_if<ExplodeRequest>(&request)) {
            apply_missile_explosion(level, slots, explode->record, explosions);
        } else if (const auto* push = std::get_if<MoverPushRequest>(&request)) {
            platform::tick_trace("G_RunMover push");
            if (state.geometry.collision_world != nullptr) run_mover_push_step(level, slots, *push, pushes);
        } else if (const auto* team = std::get_if<MoverTeamRequest>(&request)) {
            platform::tick_trace("G_MoverTeam team");
            if (state.geometry.collision_world != nullptr) run_mover_team_step(level, slots, *team, pushes);
        }
    }
}

}  // namespace brov::game::cod1
