// One frame of the route follower's core for a bot on a 40-node route over
// the demo room's graph (world present, no probe memo, as on the bots'
// threads), against one plain CoD1 `update_view_angles` frame of a player in
// the same room in the same run. core_over_move is how many player moves one
// follower frame costs. The bot stands a third of the way along each of the
// route's edges in turn, so the frames mix plain steps with corner cuts and
// arrivals. A second row puts one CoD4 driver frame beside one core frame,
// a third one CoD1/UO driver frame with eight peers about the bot beside one
// CoD2 driver frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "bots/follower_drivers.h"
#include "bots/follower_yields.h"
#include "game/cod1/nav_probe.h"
#include "game/cod1/pmove_core.h"
#include "game/cod1/pmove_stance.h"
#include "nav/build.h"
#include "nav/follower_core.h"
#include "nav/follower_queries.h"
#include "nav/probe_params.h"
#include "nav/route_search.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace {

namespace bots = brov::bots;
namespace nav = brov::nav;
namespace mv = brov::game::cod1;
namespace world = brov::world;
using brov::math::Vec3;

// A serpentine route of 40 nodes: searched leg by leg between the corners
// of rows across the room, turning at their ends.
std::vector<std::uint32_t> follower_bench_route(const nav::NavGraph& graph) {
    const Vec3 corners[] = {{-200, -200, 0}, {200, -200, 0}, {200, -100, 0}, {-200, -100, 0},
                            {-200, 0, 0},    {200, 0, 0},    {200, 100, 0},  {-200, 100, 0}};
    std::vector<std::uint32_t> route;
    for (std::size_t k = 0; k + 1 < std::size(corners) && route.size() < 40; ++k) {
        const auto a = nav::nearest_node(graph, corners[k]);
        const auto b = nav::nearest_node(graph, corners[k + 1]);
        if (!a || !b) continue;
        const auto leg = nav::find_path(graph, *a, *b, {});
        if (!leg) continue;
        for (const std::uint32_t n : *leg) {
            if (route.size() < 40 && (route.empty() || route.back() != n)) route.push_back(n);
        }
    }
    return route;
}

// The demo room's graph, its 40-node route and the bot's starting states:
// a third of the way along each of the route's edges in turn.
struct FollowerBenchScene {
    world::CollisionWorld w = world::build_collision_world(brov::tools::scene_demo_map().record, {});
    nav::NavGraph graph;
    std::vector<std::uint32_t> route;
    std::vector<nav::FollowerState> starts;
    std::vector<Vec3> origins;

    FollowerBenchScene() {
        const std::vector<Vec3> seeds{{-128, -128, 8}, {-128, -48, 16}};
        graph = nav::build_nav_graph(w, seeds, {}, {}, {}, nullptr, true);
        route = follower_bench_route(graph);
        for (std::size_t k = 1; k < route.size(); ++k) {
            nav::FollowerState s;
            s.path = route;
            s.path_index = k;
            s.goal_node = route.back();
            s.goal_kind_seen = 1;
            s.progress_best = 1e9f;
            starts.push_back(s);
            const Vec3& a = graph.positions[route[k - 1]];
            const Vec3& b = graph.positions[route[k]];
            origins.push_back({a[0] + (b[0] - a[0]) / 3.0f, a[1] + (b[1] - a[1]) / 3.0f, a[2]});
        }
    }
};

void BM_NavFollowerFrame(benchmark::State& state) {
    const nav::ScopedDefaultMoveProbe installed(std::make_shared<mv::NavProbeCod1>());
    const FollowerBenchScene scene;
    const world::CollisionWorld& w = scene.w;
    const nav::NavGraph& graph = scene.graph;
    const std::vector<std::uint32_t>& route = scene.route;
    const std::vector<nav::FollowerState>& starts = scene.starts;
    const std::vector<Vec3>& origins = scene.origins;
    const nav::BotMotion motion{{190, 0, 0}, false, true, false};

    nav::ProbeBody body;
    body.origin = {-160, 0, 1};
    mv::PlayerMoveState player = mv::nav_probe_state_cod1(body);
    world::TraceContext context;
    context.world = &w;
    const brov::game::weapon::WeaponTable none;
    mv::Cod1Steps steps;

    double core_seconds = 0;
    double move_seconds = 0;
    std::size_t which = 0;
    std::int32_t time = 0;
    for (auto _ : state) {
        nav::FollowerState s = starts[which];
        const Vec3 origin = origins[which];
        which = (which + 1) % starts.size();
        std::uint32_t budget = 4000;
        std::uint64_t rng = 1;
        nav::FollowerMove move;
        const auto start = std::chrono::steady_clock::now();
        nav::follow_path_core(move, s, graph, &w, {1, {}}, origin, motion, budget, rng);
        core_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(move);

        // The player runs to and fro across the room's middle.
        if (player.origin[0] > 160.0f || player.origin[0] < -160.0f) player = mv::nav_probe_state_cod1(body);
        brov::cod1::UserCmdCod1 u;
        time += 50;
        u.server_time = time;
        u.forward_move = 127;
        const auto bare = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(mv::update_view_angles(steps, player, u, 0.05f, context, none));
        move_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - bare).count();
    }
    state.counters["core_over_move"] = move_seconds > 0 ? core_seconds / move_seconds : 0;
    state.counters["route_nodes"] = static_cast<double>(route.size());
}
BENCHMARK(BM_NavFollowerFrame)->Unit(benchmark::kMicrosecond);

// One CoD4 driver frame (pairs from two teammates' routes, the jitter seed,
// the annotations, the drop check and the teammate scan around the core)
// against one core frame from the same state in the same run.
// driver_over_core is what the driver's own steps add: 1.0 would be free.
void BM_NavDriverFrame(benchmark::State& state) {
    const nav::ScopedDefaultMoveProbe installed(std::make_shared<mv::NavProbeCod1>());
    const FollowerBenchScene scene;
    const nav::BotMotion motion{{190, 0, 0}, false, true, false};
    bots::FollowerTickInput input;
    input.move_state = bots::FollowerMoveState{{190, 0, 0}, true, false, 100.0f, false};
    input.share_routes = true;
    input.jitter_routes = true;
    bots::BotRouteSurvey survey;
    survey.team_of_client = {1, 1, 1};
    const std::size_t half = scene.route.size() / 2;
    survey.bot_routes = {{1, 1, nav::collect_range_pairs(std::span(scene.route).first(half))},
                         {2, 1, nav::collect_range_pairs(std::span(scene.route).subspan(half))}};
    survey.bots_off_ladders = {{1, {0, 0, 0}, {100, 0, 0}}, {2, {64, 64, 0}, {0, 100, 0}}};

    double core_seconds = 0;
    double driver_seconds = 0;
    std::size_t which = 0;
    for (auto _ : state) {
        const Vec3 origin = scene.origins[which];
        nav::FollowerState core_state = scene.starts[which];
        nav::FollowerState driver_state = scene.starts[which];
        which = (which + 1) % scene.starts.size();
        std::uint64_t rng = 1;
        std::uint32_t budget = 4000;
        nav::FollowerMove move;
        const auto start = std::chrono::steady_clock::now();
        nav::follow_path_core(move, core_state, scene.graph, &scene.w, {1, {}}, origin, motion, budget, rng);
        core_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(move);

        bots::BotSelfView view;
        view.target.tag = 0;
        view.plan_kind = bots::PLAN_TEAM_OBJECTIVES;
        view.origin = origin;
        view.want_straight_run = 1;
        rng = 1;
        budget = 4000;
        const auto driven = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bots::follow_path_cod4(input, driver_state, driver_state.fail_count, 0, view,
                                                        {1, {}}, scene.graph, &scene.w, survey, budget, rng));
        driver_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - driven).count();
        benchmark::DoNotOptimize(view);
    }
    state.counters["driver_over_core"] = core_seconds > 0 ? driver_seconds / core_seconds : 0;
}
BENCHMARK(BM_NavDriverFrame)->Unit(benchmark::kMicrosecond);

// One CoD1/UO driver frame with eight peers standing and walking about the
// bot (none in its way, so every give-way check runs to its end) against one
// CoD2 driver frame from the same state with the same survey in the same
// run. yields_over_cod2 is what give-way costs: 1.0 would be free.
void BM_NavYieldsDriverFrame(benchmark::State& state) {
    const nav::ScopedDefaultMoveProbe installed(std::make_shared<mv::NavProbeCod1>());
    const FollowerBenchScene scene;
    bots::FollowerTickInput input;
    input.move_state = bots::FollowerMoveState{{190, 0, 0}, true, false, 100.0f, false};
    bots::BotRouteSurvey survey;
    survey.team_of_client.assign(9, 1);
    std::vector<bots::GiveWayPoint> give_way;
    for (std::uint64_t k = 1; k <= 8; ++k) {
        const float a = static_cast<float>(k) * 0.785398f;
        const Vec3 p{120.0f * std::cos(a), 120.0f * std::sin(a), 0.0f};
        const Vec3 v{k % 2 == 0 ? 0.0f : 100.0f, 0.0f, 0.0f};
        (k % 4 == 0 ? survey.bots_on_ladders : survey.bots_off_ladders).push_back({k, p, v});
        give_way.push_back({k, p});
    }
    const std::vector<bots::PeerIntent> intents{{{200, 200, 0}, {-10, 0, 0}}, {{-200, 0, 0}, {0, 10, 0}}};
    bots::YieldInputs yields;
    yields.give_way_points = give_way;
    yields.peer_intents = [&intents] { return intents; };

    double cod2_seconds = 0;
    double cod1_seconds = 0;
    std::size_t which = 0;
    for (auto _ : state) {
        const Vec3 origin = scene.origins[which];
        nav::FollowerState cod2_state = scene.starts[which];
        nav::FollowerState cod1_state = scene.starts[which];
        which = (which + 1) % scene.starts.size();
        bots::BotSelfView view;
        view.target.tag = 0;
        view.origin = origin;
        std::uint64_t rng = 1;
        std::uint32_t budget = 4000;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bots::follow_path_cod2(input, cod2_state, cod2_state.fail_count, 0, view,
                                                        {1, {}}, scene.graph, &scene.w, survey, budget, rng));
        cod2_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(view);

        bots::BotSelfView cod1_view;
        cod1_view.target.tag = 0;
        cod1_view.origin = origin;
        rng = 1;
        budget = 4000;
        const auto driven = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bots::follow_path_with_yields_cod1(input, cod1_state, cod1_state.fail_count,
                                                                    0, cod1_view, {1, {}}, scene.graph,
                                                                    &scene.w, survey, yields, budget, rng));
        cod1_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - driven).count();
        benchmark::DoNotOptimize(cod1_view);
    }
    state.counters["yields_over_cod2"] = cod2_seconds > 0 ? cod1_seconds / cod2_seconds : 0;
}
BENCHMARK(BM_NavYieldsDriverFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
