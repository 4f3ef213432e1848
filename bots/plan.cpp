/*
 * Computes a bot's costly decisions for a frame (cover, retreat, vantage, goal, route step, wall
 * probes) and gathers them in a BotPlan. The context's records and follower states are read, not
 * changed: the route step runs on copies, and the results are stored in the plan. `plan_bot` fixes
 * the order, because the route step needs the goal picked before it and the other steps read the
 * plan's own snapshot of the bot. Per-game behaviour comes in through the hooks, and a PlanResult
 * carries a part of the plan onward.
 */
#include "bots/plan.h"

#include <limits>

#include "bots/cover.h"
#include "bots/follower_yields.h"
#include "bots/objective_actions.h"
#include "bots/retreat.h"
#include "bots/route_survey.h"
#include "bots/think.h"
#include "bots/wall_probes.h"

namespace brov::bots {

namespace {

// Returns null both without a record table and for a slot that is not in it. The pointer leads
// into the table, so it holds while that entry stays in place.
const BotRecord* plan_record(const BotPlanContext& context, std::uint64_t slot) {
    if (context.records == nullptr) return nullptr;
    const auto found = context.records->find(slot);
    return found == context.records->end() ? nullptr : &found->second;
}

// A cached answer counts when its target point equals the hunted point exactly, and a cached
// "nothing found" is returned as such without a new search. The bot's own origin is not compared,
// so the cached point stands even after the bot has moved.
FoundPoint plan_vantage(const BotPlanContext& context, std::uint64_t slot, const BotRecord& record,
                        const math::Vec3& origin) {
    if (!hunt_considered(record)) return FoundPoint{};
    const math::Vec3& spot = record.hunt_target_point;
    if (context.vantage_cache != nullptr) {
        const auto cached = context.vantage_cache->find(slot);
        if (cached != context.vantage_cache->end() && cached->second.target_point == spot) {
            return FoundPoint{cached->second.kind != 0, cached->second.point};
        }
    }
    if (context.graph == nullptr || context.world == nullptr) return FoundPoint{};
    const world::CollisionWorld& world = *context.world;
    const std::optional<math::Vec3> found = hunt_vantage_search(
        *context.graph, origin, spot,
        [&world](const math::Vec3& from, const math::Vec3& to) { return hunt_line_clear(world, from, to); });
    return found ? FoundPoint{true, *found} : FoundPoint{};
}

// The probe condition: no steer point, an unstuck running, a bot that has
// stood within 15 units of its stuck anchor for 9 ticks, or an objective
// holding the bot.
bool plan_probes_wanted(const BotRecord& record, const BotView& view) {
    if (!view.self.steer_point || record.unstuck.unstuck > 0) return true;
    const StuckTracker& stuck = record.objective_books.stuck;
    const math::Vec3& o = view.self.origin;
    const float dx = o[0] - stuck.anchor[0];
    const float dy = o[1] - stuck.anchor[1];
    const float dz = o[2] - stuck.anchor[2];
    // The current position is included because `farthest_sq` may not cover it yet. The values are
    // squared: 14 units off gives 196 and counts as standing, 15 gives 225 and does not.
    const float spread = std::max(stuck.farthest_sq, dx * dx + dy * dy + dz * dz);
    if (stuck.ticks >= 9 && spread < 225.0f) return true;
    return objective_holds_bot(record, view);
}

void plan_route_step(const BotPlanContext& context, const PlanHooks& hooks, const PlanInput& input,
                     const BotRecord& record, BotPlan& plan) {
    if (context.graph == nullptr || hooks.follow == nullptr || plan.inputs.vehicle_seat) return;
    // The follower writes into this copy, so `plan.inputs` keeps the state from before the step,
    // which the probes read afterwards.
    BotView copy = plan.inputs;
    RouteStepInput step;
    step.slot = input.slot;
    step.view = &copy;
    step.goal = reaction_goal_of(plan.goal);
    step.rng = record.rng;
    step.route_reset = record.route_reset;
    step.plan_flag_a = record.plan_flag_a;
    step.plan_flag_b = record.plan_flag_b;
    step.plan_flag_c = record.plan_flag_c;
    step.plan_gate_1 = record.plan_gate_1;
    step.plan_gate_2 = record.plan_gate_2;
    // Keeps the low 8 bits, so serial 257 becomes 1.
    step.level_serial = static_cast<std::uint8_t>(input.level_serial);
    if (input.has_client) step.safe_fall_height = input.safe_fall_height;
    step.avoid = input.avoid;
    step.snapshot = input.movement;
    step.plan_move = input.plan_move;
    step.survey = context.survey;
    // A copy of the kept follower, or a fresh one if the slot has none; the advanced state goes
    // into the plan, not back into the table.
    nav::FollowerState follower;
    if (context.give_way.routes != nullptr) {
        if (const auto kept = context.give_way.routes->find(input.slot); kept != context.give_way.routes->end()) {
            follower = kept->second;
        }
    }
    std::uint32_t budget = PLAN_ROUTE_BUDGET;
    auto route = std::make_shared<PrecomputedRouteStep>();
    route->goal_state = plan.inputs;
    // Taken before the follow hook runs, since the hook can change the view that `step` points to.
    route->request = route_step_request(step);
    route->goal_kind = step.goal.kind;
    route->goal_point = step.goal.point;
    route->output = hooks.follow(step, follower, *context.graph, context.world, budget);
    // The hook lowers `budget` by reference, so what is missing from the starting amount is the
    // cost of the step.
    route->cost = PLAN_ROUTE_BUDGET - budget;
    route->follower = std::move(follower);
    // `step.view` still points to `copy`, so `step` must not be used for the view after this move.
    route->view_after = std::move(copy);
    plan.budget_used = route->cost;
    plan.route = std::move(route);
}

void plan_probes(const BotPlanContext& context, const PlanHooks& hooks, const PlanProbeContext& probe,
                 const BotRecord& record, BotPlan& plan) {
    // Route states 1 and 2 get no probes; 0 and anything above 2 do.
    if (!probe.requested || !(probe.route_state == 0 || probe.route_state > 2) || context.world == nullptr) return;
    plan.probe_position = probe.position;
    // A missing hook means nothing is known yet, so the probe is made if the bot wants it. The
    // blocked directions below are decided apart from the walls, with their own hook and
    // condition.
    const bool walls_known = hooks.walls_known != nullptr && hooks.walls_known(context, probe.position);
    if (!walls_known && plan_probes_wanted(record, plan.inputs)) {
        nav::SharedStepCache cache{context.step_cache, {}};
        WallProbes probes;
        probes.hits = probe_walls_around(*context.world, probe.position, cache);
        plan.wall_probes = std::move(probes);
    }
    const bool blocked_known = hooks.blocked_known != nullptr && hooks.blocked_known(context, probe.position);
    if (!blocked_known && engage_ready(record, plan.inputs)) {
        plan.blocked = blocked_directions_8(*context.world, probe.position);
    }
}

RouteStepOutput plan_follow_cod1(const RouteStepInput& input, nav::FollowerState& follower,
                                 const nav::NavGraph& graph, const world::CollisionWorld* world,
                                 std::uint32_t& budget) {
    // The output starts with the caller's random state and the follower advances it there, leaving
    // `input.rng` as it was.
    RouteStepOutput output{std::nullopt, std::nullopt, input.rng};
    bots::BotSelfView& view = input.view->self;
    bots::FollowerTickInput tick;
    tick.move_state = bots::FollowerMoveState{view.velocity, view.on_ground, false,
                                              std::numeric_limits<float>::max(), false};
    // An empty survey to refer to when none is given; it has to outlive the reference below.
    const bots::BotRouteSurvey alone;
    const bots::BotRouteSurvey& survey = input.survey != nullptr ? input.survey->survey : alone;
    bots::YieldInputs yields;
    if (input.survey != nullptr) yields.give_way_points = input.survey->give_way_points;
    const nav::FollowerGoal goal{input.goal.kind, input.goal.point};
    const bots::DriverVerdict verdict =
        bots::follow_path_with_yields_cod1(tick, follower, follower.fail_count, input.slot, view, goal, graph,
                                           world, survey, yields, budget, output.rng);
    // Other verdicts leave `outcome` empty, which keeps them apart from outcome 0.
    if (verdict == bots::DriverVerdict::GaveUpAlone) output.outcome = 0;
    if (verdict == bots::DriverVerdict::GaveUpNearBot) output.outcome = 1;
    // `view` refers to the caller's view, so this reads the steer point as it stands after the
    // follower has run.
    output.reached = view.steer_point;
    return output;
}

}  // namespace

BotPlan plan_bot(const BotPlanContext& context, const PlanHooks& hooks, const PlanInput& input,
                 const PlanProbeContext& probe) {
    BotPlan plan;
    if (input.snapshot != nullptr) plan.inputs = *input.snapshot;
    // Cover comes before the record lookup, so a bot without a record still gets it. A cached
    // request is answered even without a graph or world.
    if (input.aux_entry != nullptr) {
        const CoverInput& request = *input.aux_entry;
        if (request.request == CoverRequest::Cached) {
            plan.cover = request.previous;
        } else if (context.graph != nullptr && context.world != nullptr) {
            plan.cover = choose_cover_action(request, *context.graph, *context.world);
        }
    }
    const BotRecord* record = plan_record(context, input.slot);
    if (record == nullptr) return plan;
    const math::Vec3 origin = plan.inputs.self.origin;
    if (record->retreat_plan && context.graph != nullptr && context.world != nullptr) {
        const std::optional<math::Vec3> fled =
            flee_search(*context.graph, *context.world, origin, record->retreat_plan->point, std::nullopt);
        // Stored even when the search finds nothing, so a failed search can be told from no
        // retreat at all.
        plan.retreat = PlanFlee{origin, *record->retreat_plan, fled ? FoundPoint{true, *fled} : FoundPoint{}};
    }
    plan.vantage = plan_vantage(context, input.slot, *record, origin);
    // Set whether or not a vantage was found; `plan_result_of` uses it to decide if there is a
    // hunt result.
    if (hunt_considered(*record)) plan.vantage_spot = record->hunt_target_point;
    plan.give_way = give_way_plan(context.give_way, input.slot);
    plan.goal = pick_reaction_goal(*record, plan.inputs);
    plan_route_step(context, hooks, input, *record, plan);
    plan_probes(context, hooks, probe, *record, plan);
    return plan;
}

BotPlan plan_bot_cod1(const BotPlanContext& context, const PlanInput& input, const PlanProbeContext& probe) {
    // With both "known" hooks null, neither the walls nor the blocked directions are ever taken as
    // known here.
    static constexpr PlanHooks COD1_HOOKS{&plan_follow_cod1, nullptr, nullptr};
    return plan_bot(context, COD1_HOOKS, input, probe);
}

PlanResult plan_result_of(const BotPlan& plan) {
    PlanResult result;
    // The plan and the result share one route step through the pointer. Goal, give-way and probe
    // results are not passed on.
    result.route = plan.route;
    result.flee = plan.retreat;
    if (plan.cover) result.cover = *plan.cover;
    if (plan.vantage_spot) {
        result.hunt = PlanHunt{*plan.vantage_spot, plan.inputs.self.origin, plan.vantage.found ? 1u : 0u,
                               plan.vantage.point};
    }
    return result;
}

PlanFunction plan_function_cod1(const BotPlanContext& context) {
    // The context is copied into the function, but the tables, graph and world it points to are
    // not, so they have to outlive it.
    return [context](const PlanInput& input) {
        return plan_result_of(plan_bot_cod1(context, input, PlanProbeContext{}));
    };
}

}  // namespace brov::bots
