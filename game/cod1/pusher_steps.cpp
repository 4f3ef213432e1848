/*
 * Bridges the mover frame step and the pusher: `mover_push` steps one mover and stores the
 * resulting plan, and later calls find that plan again by the mover's handle. `push_entity_move`
 * turns it into a `PushMove` and runs the pusher, while the undo calls hand stored plans back to
 * the frame step. A mover therefore has to be stepped, or its plan added, before its move can be
 * pushed or undone. The remaining steps forward to the mover and area code.
 */
#include "game/cod1/pusher_steps.h"

#include <utility>

#include "game/area/relink.h"
#include "game/host/game_host.h"
#include "game/mover/binary_mover.h"
#include "game/cod1/frame.h"

namespace brov::game::cod1 {

using game::entity::EntityHandle;
using game::mover::MoverPushPlan;

PushMove push_move_of(const LevelCod1& level, const MoverPushPlan& plan) {
    PushMove move;
    if (plan.touched) move.entities = *plan.touched;
    // Looked up by number and generation, so a handle whose entity is gone, like an entity without
    // a model, leaves `pass` at its default of passing through nothing.
    if (const game::entity::GameEntity* e = level.state->table().get(plan.entity.number, plan.entity.generation);
        e != nullptr && e->collision_model) {
        move.pass = world::TracePass::of_model(*e->collision_model);
    }
    move.pusher = plan.entity;
    move.motion = {plan.old_origin, plan.old_angles, plan.new_origin, plan.new_angles};
    move.swept_valid = plan.query_done;
    move.swept_mins = plan.swept_mins;
    move.swept_maxs = plan.swept_maxs;
    move.pusher_number = plan.entity.number;
    return move;
}

// Keeps at most one plan per mover: adding a second for the same handle overwrites the first in
// place, so `plan_of` has a single match. Growing the vector can move the plans, so a pointer from
// `plan_of` must not be held across this call.
void MoverStepsCod1::add_plan(MoverPushPlan plan) {
    for (MoverPushPlan& p : plans_) {
        if (p.entity == plan.entity) {
            p = std::move(plan);
            return;
        }
    }
    plans_.push_back(std::move(plan));
}

const MoverPushPlan* MoverStepsCod1::plan_of(EntityHandle mover) const {
    for (const MoverPushPlan& p : plans_) {
        if (p.entity == mover) return &p;
    }
    return nullptr;
}

game::script::PushOutcome MoverStepsCod1::push_entity_move(game::level::LevelState&, gsc::vm::ScriptCtx&,
                                                           const game::script::MoverMove& move,
                                                           const world::CollisionWorld*,
                                                           std::vector<EntityHandle>& pushed) {
    game::script::PushOutcome outcome;
    const MoverPushPlan* plan = plan_of(move.mover);
    // Without a plan the outcome has no blocker and nobody crushed, which reads like a push that
    // went through.
    if (plan == nullptr) return outcome;
    std::vector<PushRestore> restores;
    // The `cod1::` qualifier is needed: the member of the same name would hide the free function.
    const PushResult result = cod1::push_entity_move(services_, push_move_of(level_, *plan), players_, restores);
    for (const PushRestore& r : restores) {
        // Player records carry a slot instead of an entity handle, so they are left out of
        // `pushed`.
        if (r.kind == PushRestore::Kind::Entity) pushed.push_back(r.entity);
    }
    if (result.blocked) {
        outcome.blocker = result.blocker;
    } else {
        outcome.crushed = result.crushed;
    }
    return outcome;
}

game::script::MemberPush MoverStepsCod1::mover_push(game::level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                    EntityHandle member) {
    MoverPushPlan plan = game::mover::mover_push(state, ctx, member);
    game::script::MemberPush asked;
    asked.notifies = plan.notifies;
    // Tests that a list exists, not that it has entries: an empty list still asks for a move. Has
    // to be read before the plan is moved from below.
    if (plan.touched) asked.move = game::script::MoverMove{member};
    // Stored even when no move is asked for, because `undo_team_moves` needs the plan to take this
    // step back.
    add_plan(std::move(plan));
    return asked;
}

void MoverStepsCod1::undo_mover_move(game::level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                     const game::script::MoverMove& move) {
    if (const MoverPushPlan* plan = plan_of(move.mover)) game::mover::restore_pushed_mover(state, ctx, *plan);
}

void MoverStepsCod1::undo_team_moves(game::level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                     std::span<const EntityHandle> members,
                                     std::span<const game::script::MoverMove>) {
    // Every member stepped this frame is undone from its plan, also one
    // whose step found nothing to push: its phase switches and notifies are
    // withdrawn like the pushers'. Members not stepped yet are held.
    game::mover::hold_mover_team(state, ctx, members, plans_);
}

void MoverStepsCod1::reached_binary_mover(game::level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                          EntityHandle mover) {
    game::mover::Reached_BinaryMover(state, ctx, mover);
}

void MoverStepsCod1::mover_trigger_state(game::level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                         EntityHandle mover) {
    game::mover::mover_trigger_state(state, ctx, mover);
}

void MoverStepsCod1::set_mover_position(game::level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                        EntityHandle mover, game::mover::DoorState door_state,
                                        std::int32_t start_time) {
    game::mover::set_mover_position(state, ctx, mover, door_state, start_time);
}

void MoverStepsCod1::relink_entity(game::level::LevelState& state, gsc::vm::ScriptCtx& ctx, EntityHandle mover) {
    // Fully qualified, as the bare name would find this member instead.
    game::area::relink_entity(state, ctx, mover.number, mover.generation);
}

}  // namespace brov::game::cod1
