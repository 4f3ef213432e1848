#pragma once
// The mover-team driver (`game::script::move_single_mover`,
// `move_mover_team`) on a CoD1/UO level: its steps are the mover frame
// step's (`game::mover`) and this game's pusher. The plans the frame step
// made this frame are kept by mover, so the driver's moves, which name only
// their mover, are pushed with the plan's poses and swept box, and a
// blocked move is undone from the plan that made it. Main thread only,
// inside the entity pass.

#include <cstdint>
#include <span>
#include <vector>

#include "game/mover/mover_step.h"
#include "game/script/movers.h"
#include "game/cod1/pusher.h"

namespace brov::game::cod1 {

struct LevelCod1;

// The pusher's move of a plan: the touched entities (none without a
// query), the mover's old and new pose, the swept box when the query ran,
// and the mover's collision model as the pass of the walk traces.
PushMove push_move_of(const LevelCod1& level, const game::mover::MoverPushPlan& plan);

class MoverStepsCod1 final : public game::script::MoverSteps {
public:
    MoverStepsCod1(LevelCod1& level, LivePlayers players, PushServicesCod1& services)
        : level_(level), players_(players), services_(services) {}

    // A plan the driver's moves may name; a later plan of the same mover
    // replaces it. The steps live for one request, so the plans are this
    // frame's.
    void add_plan(game::mover::MoverPushPlan plan);
    const game::mover::MoverPushPlan* plan_of(game::entity::EntityHandle mover) const;

    // This game's pusher moves the live players it was given.
    game::script::PushOutcome push_entity_move(game::level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                               const game::script::MoverMove& move, const world::CollisionWorld* world,
                                               std::vector<game::entity::EntityHandle>& pushed) override;
    game::script::MemberPush mover_push(game::level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                        game::entity::EntityHandle member) override;
    void undo_mover_move(game::level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                         const game::script::MoverMove& move) override;
    void undo_team_moves(game::level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                         std::span<const game::entity::EntityHandle> members,
                         std::span<const game::script::MoverMove> moves) override;
    void reached_binary_mover(game::level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                              game::entity::EntityHandle mover) override;
    void mover_trigger_state(game::level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                             game::entity::EntityHandle mover) override;
    void set_mover_position(game::level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                            game::entity::EntityHandle mover, game::mover::DoorState door_state,
                            std::int32_t start_time) override;
    void relink_entity(game::level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                       game::entity::EntityHandle mover) override;

private:
    LevelCod1& level_;
    LivePlayers players_;
    PushServicesCod1& services_;
    std::vector<game::mover::MoverPushPlan> plans_;
};

}  // namespace brov::game::cod1
