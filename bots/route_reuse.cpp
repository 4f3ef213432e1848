/*
 * Decides whether a route step computed ahead can stand in for a fresh one, by comparing what it
 * was computed from with the current values. `route_step_request` packs the inputs into a
 * comparable request, `route_step_reusable` runs the checks, and `take_route_cost` charges the
 * budget.
 */
#include "bots/route_reuse.h"

namespace brov::bots {

RouteStepRequest route_step_request(const RouteStepInput& input) {
    // `goal` and `zero` keep their defaults, so requests built here do not differ in them.
    RouteStepRequest request;
    request.safe_fall_height = input.safe_fall_height;
    request.avoid = input.avoid;
    request.snapshot = input.snapshot;
    request.rng = input.rng;
    request.level_serial = input.level_serial;
    request.flags = route_record_flags(input.plan_flag_a, input.plan_flag_b, input.plan_flag_c, input.plan_gate_1,
                                       input.plan_gate_2, input.route_reset);
    return request;
}

bool bot_state_eq(const BotView& a, const BotView& b) { return a == b; }

bool bot_plan_eq(const RouteStepRequest& a, const RouteStepRequest& b) {
    if (a.safe_fall_height != b.safe_fall_height || a.snapshot != b.snapshot || a.rng != b.rng) return false;
    if (a.avoid.has_value() != b.avoid.has_value()) return false;
    // Presence was found equal above, so `b.avoid` holds a list whenever `a.avoid` does.
    if (a.avoid && !avoid_lists_eq(*a.avoid, *b.avoid)) return false;
    return a.goal == b.goal && a.level_serial == b.level_serial && a.flags == b.flags && a.zero == b.zero;
}

bool float_records_eq(std::span<const BotPeerView> a, std::span<const BotPeerView> b, std::size_t n) {
    // Too short a span counts as unequal, which keeps the loop inside both.
    if (a.size() < n || b.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i].position != b[i].position || a[i].intent != b[i].intent) return false;
    }
    return true;
}

bool route_step_reusable(const PrecomputedRouteStep& step, std::uint32_t budget, const ReactionGoal& goal,
                         const RouteStepRequest& request, const BotView& view,
                         const std::function<std::vector<BotPeerView>()>& peers) {
    if (budget < ROUTE_REUSE_BUDGET) return false;
    if (step.goal_kind != goal.kind) return false;
    // Kinds 0 and 1 match by kind alone; their points may differ or hold NaN.
    if (goal.kind >= 2 && step.goal_point != goal.point) return false;
    if (!bot_plan_eq(step.request, request)) return false;
    if (!bot_state_eq(step.goal_state, view)) return false;
    // This check comes last, so a mismatch above returns before `peers` has to collect anything. A
    // recorded empty list still triggers the call.
    if (step.peer_views) {
        const std::vector<BotPeerView> now = peers ? peers() : std::vector<BotPeerView>{};
        if (now.size() != step.peer_views->size()) return false;
        if (!float_records_eq(*step.peer_views, now, now.size())) return false;
    }
    return true;
}

void take_route_cost(std::uint32_t& budget, std::uint32_t cost) { budget = cost >= budget ? 0 : budget - cost; }

}  // namespace brov::bots
