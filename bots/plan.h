#pragma once
// The per-bot plan of the plans section: one generic body, pure over a
// read-only plan context, that answers the cover request, searches where to
// flee and where to hunt the lost enemy from, plans a give-way, picks the
// movement goal, makes a route step on its own copy of the follower state
// and probes the walls around the bot. Each game host compiles it with its
// own route follower; nothing it calls writes shared state, so plans of
// many bots run at once on the "bot plans" workers.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "bots/driver_memory.h"
#include "bots/goal.h"
#include "bots/hunt.h"
#include "bots/plan_input.h"
#include "bots/pool.h"
#include "bots/record.h"
#include "bots/route_reuse.h"
#include "math/vec3.h"
#include "nav/follower_core.h"
#include "nav/graph.h"
#include "world/collision/world.h"

namespace brov::bots {

// The route search budget a plan starts with.
inline constexpr std::uint32_t PLAN_ROUTE_BUDGET = 4000;

// What every plan of a tick reads; the give-way part carries the graph,
// the client entries, the route states, the yield counts, the give-way
// records of the previous tick and the teams.
struct BotPlanContext {
    const nav::NavGraph* graph = nullptr;
    const world::CollisionWorld* world = nullptr;
    const std::map<std::uint64_t, BotRecord>* records = nullptr;
    const std::map<std::uint64_t, HuntCacheEntry>* vantage_cache = nullptr;
    GiveWayContext give_way;
    // The frame's route survey, which the route steps read.
    const FrameRouteSurvey* survey = nullptr;
    // The driver's step-check answers, which the wall probes read first.
    const nav::StepCache* step_cache = nullptr;
};

// Where the route phase would probe from, whether it asks for probes, and
// its route state byte.
struct PlanProbeContext {
    math::Vec3 position{};
    bool requested = false;
    std::uint8_t route_state = 0;
};

// The plan of one bot.
struct BotPlan {
    BotView inputs;
    std::optional<CoverChoice> cover;
    std::optional<PlanFlee> retreat;
    FoundPoint vantage;
    // The remembered spot the vantage answer is for, when one was made.
    std::optional<math::Vec3> vantage_spot;
    std::optional<GiveWayRecord> give_way;
    MoveGoal goal;
    // None while the bot sits in a vehicle, or without a graph.
    std::shared_ptr<const PrecomputedRouteStep> route;
    std::uint32_t budget_used = 0;
    std::optional<WallProbes> wall_probes;
    std::optional<std::array<std::uint8_t, 8>> blocked;
    math::Vec3 probe_position{};
};

// The parts of the body that differ by game: the route follower, and the
// probe memo that may spare the wall probes and the blocked test at a
// position already probed (null: nothing is spared).
struct PlanHooks {
    RouteStepOutput (*follow)(const RouteStepInput& input, nav::FollowerState& follower, const nav::NavGraph& graph,
                              const world::CollisionWorld* world, std::uint32_t& budget) = nullptr;
    bool (*walls_known)(const BotPlanContext& context, const math::Vec3& position) = nullptr;
    bool (*blocked_known)(const BotPlanContext& context, const math::Vec3& position) = nullptr;
};

// The generic body for the bot of `input` (its view and cover request).
BotPlan plan_bot(const BotPlanContext& context, const PlanHooks& hooks, const PlanInput& input,
                 const PlanProbeContext& probe);

// The CoD1/UO copy, over the follower with give-way yields.
BotPlan plan_bot_cod1(const BotPlanContext& context, const PlanInput& input, const PlanProbeContext& probe);

// The answers the bots' frame takes over from a plan.
PlanResult plan_result_of(const BotPlan& plan);

// The CoD1/UO plans section's per-bot think over `context`, whose maps and
// lists must outlive the section: each input's plan, without probes (the
// frame probes after its route phase), as the frame takes it over.
PlanFunction plan_function_cod1(const BotPlanContext& context);

}  // namespace brov::bots
