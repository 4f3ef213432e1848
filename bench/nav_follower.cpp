// One frame of the route follower's core for a bot on a 40-node route over
// the demo room's graph (world present, no probe memo, as on the bots'
// threads), against one plain CoD1 `update_view_angles` frame of a player in
// the same room in the same run. core_over_move is how many player moves one
// follower frame costs. The bot stands a third of the way along each of the
// route's edges in turn, so the frames mix plain steps with corner cuts and
// arrivals.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "game/cod1/nav_probe.h"
#include "game/cod1/pmove_core.h"
#include "game/cod1/pmove_stance.h"
#include "nav/build.h"
#include "nav/follower_core.h"
#include "nav/probe_params.h"
#include "nav/route_search.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace {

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

void BM_NavFollowerFrame(benchmark::State& state) {
    const nav::ScopedDefaultMoveProbe installed(std::make_shared<mv::NavProbeCod1>());
    const world::CollisionWorld w = world::build_collision_world(brov::tools::scene_demo_map().record, {});
    const std::vector<Vec3> seeds{{-128, -128, 8}, {-128, -48, 16}};
    const nav::NavGraph graph = nav::build_nav_graph(w, seeds, {}, {}, {}, nullptr, true);
    const std::vector<std::uint32_t> route = follower_bench_route(graph);

    // Each starting state: the bot a third of the way along edge k.
    std::vector<nav::FollowerState> starts;
    std::vector<Vec3> origins;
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
        world::UserCmdCod1 u;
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

}  // namespace
