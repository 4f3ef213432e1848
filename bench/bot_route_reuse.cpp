// The bots' route-step reuse: the reuse test (`route_step_reusable`) of 32
// bots on the demo room, each against the step its plan precomputed with
// the same inputs and every other bot's peer view, against 32 runs of the
// CoD1/UO route follower (`follow_path_with_yields_cod1`) that compute those
// steps from scratch, in the same run: `reuse_over_follow` is the share of a
// follower run that taking a step over costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bots/follower_yields.h"
#include "bots/route_reuse.h"
#include "bots/think.h"
#include "game/cod1/nav_probe.h"
#include "nav/build.h"
#include "nav/probe_params.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace {

using namespace brov;
using Clock = std::chrono::steady_clock;

constexpr std::size_t REUSE_BOTS = 32;

// One bot: its view and goal, the follower state it starts its step from,
// and the step its plan made from them.
struct ReuseBot {
    bots::BotView view;
    bots::ReactionGoal goal;
    bots::RouteStepRequest request;
    bots::PrecomputedRouteStep step;
};

// The demo room and its graph, with 32 bots spread over its west half
// heading for points across the room.
struct ReuseBenchScene {
    world::CollisionWorld w = world::build_collision_world(tools::scene_demo_map().record, {});
    nav::NavGraph graph;
    std::vector<ReuseBot> bots;
    std::vector<bots::BotPeerView> peers;

    ReuseBenchScene() {
        const nav::ScopedDefaultMoveProbe installed(std::make_shared<game::cod1::NavProbeCod1>());
        const std::vector<math::Vec3> seeds{{-128, -128, 8}, {-128, -48, 16}};
        graph = nav::build_nav_graph(w, seeds, {}, {}, {}, nullptr, true);
        const bots::AvoidList avoid = std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{});
        for (std::size_t i = 0; i < REUSE_BOTS; ++i) {
            ReuseBot bot;
            const float row = static_cast<float>(i % 8);
            const float column = static_cast<float>(i / 8);
            bot.view.self.origin = {-200.0f + 40.0f * column, -200.0f + 55.0f * row, 1.0f};
            bot.goal = bots::ReactionGoal{bots::GOAL_GO_TO, {180.0f, 200.0f - 50.0f * row, 1.0f}};
            bot.request.rng = 7 + i;
            bot.request.safe_fall_height = 480.0f;
            bot.request.avoid = avoid;
            bot.request.snapshot = bots::MovementSnapshot{};
            peers.push_back(bots::BotPeerView{bot.view.self.origin, {10.0f, 0.0f, 0.0f}});
            bots.push_back(std::move(bot));
        }
        for (ReuseBot& bot : bots) {
            bot.step.goal_state = bot.view;
            bot.step.request = bot.request;
            bot.step.goal_kind = bot.goal.kind;
            bot.step.goal_point = bot.goal.point;
            bot.step.peer_views = peers;
            std::uint32_t budget = bots::ROUTE_BUDGET;
            bot.step.output.rng = bot.request.rng;
            follow(bot, bot.step.follower, budget, bot.step.output.rng);
            bot.step.cost = bots::ROUTE_BUDGET - budget;
        }
    }

    // The bot's step from a fresh follower state.
    bots::DriverVerdict follow(const ReuseBot& bot, nav::FollowerState& follower, std::uint32_t& budget,
                               std::uint64_t& rng) const {
        bots::BotSelfView self = bot.view.self;
        bots::FollowerTickInput tick;
        tick.move_state = bots::FollowerMoveState{{}, true, false, 3.4028235e38f, false};
        bots::YieldInputs yields;
        yields.peer_intents = [this] { return peers; };
        const bots::BotRouteSurvey survey;
        return bots::follow_path_with_yields_cod1(tick, follower, follower.fail_count, 0, self,
                                                  nav::FollowerGoal{bot.goal.kind, bot.goal.point}, graph, &w,
                                                  survey, yields, budget, rng);
    }
};

void BM_BotRouteReuseAgainstFollowerRuns(benchmark::State& state) {
    const ReuseBenchScene scene;
    const nav::ScopedDefaultMoveProbe installed(std::make_shared<game::cod1::NavProbeCod1>());
    double reuse = 0;
    double follow = 0;
    std::size_t reused = 0;
    std::uint64_t searched = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (const ReuseBot& bot : scene.bots) {
            const bool ok = bots::route_step_reusable(bot.step, bots::ROUTE_BUDGET, bot.goal, bot.request, bot.view,
                                                      [&scene] { return scene.peers; });
            reused += ok ? 1 : 0;
        }
        reuse += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        for (const ReuseBot& bot : scene.bots) {
            nav::FollowerState follower;
            std::uint32_t budget = bots::ROUTE_BUDGET;
            std::uint64_t rng = bot.request.rng;
            benchmark::DoNotOptimize(scene.follow(bot, follower, budget, rng));
            searched += bots::ROUTE_BUDGET - budget;
        }
        follow += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double steps = static_cast<double>(state.iterations() * scene.bots.size());
    state.counters["reused_share"] = static_cast<double>(reused) / steps;
    state.counters["budget_per_step"] = static_cast<double>(searched) / steps;
    state.counters["reuse_over_follow"] = follow > 0 ? reuse / follow : 0;
}
BENCHMARK(BM_BotRouteReuseAgainstFollowerRuns)->UseRealTime();

}  // namespace
