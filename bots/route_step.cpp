/*
 * Runs one driver frame for a bot and turns its result into a step output. The tick is put
 * together from the given move state or the view, the drop override and the survey; the driver
 * then works on the caller's follower, view and budget through references. The outcome comes from
 * its verdict and the point reached from the view, which is why both are read after the run.
 */
#include "bots/route_step.h"

#include <limits>

#include "bots/path_step.h"
#include "bots/route_survey.h"

namespace brov::bots {

RouteStepOutput follow_bot_route(DriverFrameRun run, const RouteStepInput& input,
                                   nav::FollowerState& follower, const nav::NavGraph& graph,
                                   const world::CollisionWorld* world, std::uint32_t& budget,
                                   const std::optional<FollowerMoveState>& move,
                                   std::optional<float> lethal_drop_override) {
    // The driver gets the output's copy of the random state, so `input.rng` stays as it was.
    RouteStepOutput output{std::nullopt, std::nullopt, input.rng};
    BotSelfView& view = input.view->self;
    FollowerTickInput tick;
    tick.move_state = move ? *move
                           : FollowerMoveState{view.velocity, view.on_ground, false,
                                               std::numeric_limits<float>::max(), false};
    tick.lethal_drop_override = lethal_drop_override;
    const BotRouteSurvey alone;
    const BotRouteSurvey& survey = input.survey != nullptr ? input.survey->survey : alone;
    if (input.survey != nullptr) tick.avoid_step = &path_avoid_step;
    const nav::FollowerGoal goal{input.goal.kind, input.goal.point};
    const DriverVerdict verdict = run(tick, follower, follower.fail_count, input.slot, view, goal, graph,
                                      world, survey, budget, output.rng);
    if (verdict == DriverVerdict::GaveUpAlone) output.outcome = 0;
    if (verdict == DriverVerdict::GaveUpNearBot) output.outcome = 1;
    output.reached = view.steer_point;
    return output;
}

}  // namespace brov::bots
