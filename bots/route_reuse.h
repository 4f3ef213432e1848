#pragma once
// Taking a bot's precomputed route step over. A plan computes the step on a
// worker from the inputs the bot had when the plans were gathered; the
// per-bot loop takes it over only when every input is exactly what the bot
// has now (floats by IEEE equality: a NaN never matches, −0 matches +0) and
// enough of the frame's route budget is left that a fresh step could have
// searched; otherwise the follower runs on the frame thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bots/driver_host.h"
#include "bots/follower_yields.h"
#include "bots/plan_input.h"
#include "bots/record.h"
#include "math/vec3.h"
#include "nav/follower_core.h"

namespace brov::bots {

// The least route budget left at which a precomputed step is taken over.
inline constexpr std::uint32_t ROUTE_REUSE_BUDGET = 2000;

// Another bot's position and the offset to the point its step aims at.
using BotPeerView = bots::PeerIntent;

// The goal record of a step request.
struct RouteGoalRecord {
    std::array<float, 5> values{};
    std::int32_t number = 0;
    std::array<std::uint8_t, 3> bytes{};
    bool operator==(const RouteGoalRecord&) const = default;
};

// What a route step is computed from, beyond the bot's view and goal.
struct RouteStepRequest {
    std::optional<float> safe_fall_height;
    std::optional<MovementSnapshot> snapshot;
    std::uint64_t rng = 0;
    std::optional<AvoidList> avoid;
    std::optional<RouteGoalRecord> goal;
    std::uint32_t level_serial = 0;
    RouteRecordFlags flags{};
    std::uint8_t zero = 0;
};

// The request of the step `input` describes.
RouteStepRequest route_step_request(const RouteStepInput& input);

// A step a plan computed: the view, goal, request and peer views it saw
// (none when it looked at no other bot), the budget it used and what it
// left: the follower state after the step and the step's answer.
struct PrecomputedRouteStep {
    BotView goal_state;
    std::optional<std::vector<BotPeerView>> peer_views;
    RouteStepRequest request;
    std::uint32_t goal_kind = 0;
    math::Vec3 goal_point{};
    std::uint32_t cost = 0;
    nav::FollowerState follower;
    RouteStepOutput output;
    // The view as the follower left it (its steer point, route flags and
    // the other values it writes into the bot's view): a reuse takes it
    // over with the follower state, or the bot would walk on last frame's
    // steering.
    BotView view_after;
};

bool bot_state_eq(const BotView& a, const BotView& b);
bool bot_plan_eq(const RouteStepRequest& a, const RouteStepRequest& b);
// The first `n` records of `a` and `b`, six floats each; both must hold n.
bool float_records_eq(std::span<const BotPeerView> a, std::span<const BotPeerView> b, std::size_t n);

// Whether `step` may be taken over by a bot whose goal is `goal`, whose
// request is `request` and whose view is `view`, with `budget` left.
// `peers` collects the other bots' views; it is called only when the step
// recorded some.
bool route_step_reusable(const PrecomputedRouteStep& step, std::uint32_t budget, const ReactionGoal& goal,
                         const RouteStepRequest& request, const BotView& view,
                         const std::function<std::vector<BotPeerView>()>& peers);

// Takes a reused step's cost off the budget. A step of several searches can
// cost more than is left; the budget then stops at 0 rather than wrapping
// and lifting the cap for the frame's later bots.
void take_route_cost(std::uint32_t& budget, std::uint32_t cost);

}  // namespace brov::bots
