// The bots' plans section: 32 bots on a 100 × 100 lattice of 10,000 nodes
// over an open floor, half of them searching a vantage point over an enemy
// spot they remember, every fourth giving way to a teammate whose route runs
// through it, and each making its route step toward a far goal. One section
// on all the bots' threads is reported as a share of the 50 ms tick
// (`share_of_tick`), and the same section on the frame thread alone against
// it (`one_over_all`, the scaling), both measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "bots/engage_testing.h"
#include "bots/plan.h"
#include "bots/pool.h"
#include "game/cod1/nav_probe.h"
#include "nav/follower_testing.h"
#include "nav/graph_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace {

using namespace brov;
using Clock = std::chrono::steady_clock;

// One scene is built before timing and then only read: a lattice graph, a collision floor under
// it, and per-bot records, views and give-way tables keyed by slot. The scene's context points the
// plan function at those tables, and its inputs point at the views, so the scene has to outlive
// both. Each iteration plans the same inputs twice, first on all the threads and then on one, and
// the summed times become the counters.
constexpr std::uint32_t SIDE = 100;
constexpr float SPACING = 32.0f;
constexpr std::uint64_t BOTS = 32;

// Lattice coordinates run from 0 to SIDE - 1, which puts nodes from -1600 to 1568 on both axes, 8
// units above the floor's top at 0.
math::Vec3 lattice_point(std::uint32_t x, std::uint32_t y) {
    return {-1600.0f + SPACING * static_cast<float>(x), -1600.0f + SPACING * static_cast<float>(y), 8.0f};
}

nav::NavGraph plans_lattice() {
    std::vector<math::Vec3> positions;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t y = 0; y < SIDE; ++y) {
        for (std::uint32_t x = 0; x < SIDE; ++x) {
            const std::uint32_t id = y * SIDE + x;
            positions.push_back(lattice_point(x, y));
            // Node ids are row-major, so these guards stop a link from wrapping: without this one,
            // node 100 at the start of row 1 would link to node 99 at the end of row 0. Each node
            // adds only its outgoing links, and its neighbour adds the way back.
            if (x > 0) edges.emplace_back(id, id - 1);
            if (x + 1 < SIDE) edges.emplace_back(id, id + 1);
            if (y > 0) edges.emplace_back(id, id - SIDE);
            if (y + 1 < SIDE) edges.emplace_back(id, id + SIDE);
        }
    }
    nav::NavGraph graph = nav::testing::finished_graph_from(positions, edges, SPACING);
    graph.move_hook = std::make_shared<game::cod1::NavProbeCod1>();
    return graph;
}

world::CollisionWorld plans_floor() {
    tools::RoomBrush floor;
    // The floor reaches at least 100 units past the outermost nodes, so a box around an edge node
    // still has ground under it.
    floor.mins = {-1700, -1700, -16};
    floor.maxs = {1700, 1700, 0};
    return world::build_collision_world(
        tools::scene_brushes({floor}, {-1800, -1800, -64}, {1800, 1800, 512}).record, {});
}

struct PlansScene {
    // Members are initialised in declaration order, so the graph has to stay above the movement
    // scope that is built from it.
    nav::NavGraph graph = plans_lattice();
    nav::testing::ScopedGraphMovement movement{graph};
    world::CollisionWorld world = plans_floor();
    std::map<std::uint64_t, bots::BotRecord> records;
    std::map<std::uint64_t, bots::HuntCacheEntry> cache;
    std::vector<bots::PlanClientEntry> entries;
    std::map<std::uint64_t, nav::FollowerState> routes;
    std::map<std::uint64_t, std::uint32_t> yields;
    std::map<std::uint64_t, bots::GiveWayRecord> previous;
    std::vector<std::int32_t> teams;
    std::vector<bots::BotView> views;
    std::vector<bots::PlanInput> inputs;

    PlansScene() {
        for (std::uint64_t slot = 0; slot < BOTS; ++slot) {
            // Bots stand in 4 rows of 8, ten nodes apart in x and twenty in y: slot 9 gets node
            // (20, 30). The largest x is 80 and the largest y is 70, which leaves room for the +4
            // offset of the remembered spot.
            const auto x = static_cast<std::uint32_t>(10 + slot % 8 * 10);
            const auto y = static_cast<std::uint32_t>(10 + slot / 8 * 20);
            const math::Vec3 at = lattice_point(x, y);
            bots::BotRecord& bot = records[slot];
            bot.rng = slot * 7919 + 1;
            if (slot % 2 == 0) {
                bot.hunt_mode = bots::MemoryKind::Seen;
                bot.hunt_target_point = lattice_point(x + 4, y + 4);
                bot.hunt_delay = bot.skill.sighting_memory_steps - 10;
            }
            bots::BotView view = bots::testing::engage_view(at, std::nullopt);
            view.self.alive_playing = true;
            view.self.on_ground = true;
            // The goal mirrors the start through the lattice's centre, so slot 0 goes from (10,
            // 10) to (89, 89).
            view.goal.scripted_goal = lattice_point(SIDE - 1 - x, SIDE - 1 - y);
            views.push_back(view);
            entries.push_back(bots::PlanClientEntry{at, true, 0});
            teams.push_back(1);
            yields[slot] = 12;
        }
        // Every fourth bot has a teammate a node away whose route runs
        // through the bot's node.
        for (std::uint64_t slot = 0; slot < BOTS; slot += 4) {
            // The mate is an odd slot, so it is never one of the bots given a remembered enemy
            // spot, while the bot giving way always is.
            const std::uint64_t mate = slot + 1;
            const math::Vec3 at = entries[slot].position;
            entries[mate].position = {at[0] + SPACING, at[1], at[2]};
            // This inverts `lattice_point`. Slot 0 stands at -1280 on both axes, giving column 10,
            // row 10 and node 1010, so its mate's path is 1011, 1010, 1009, 1008.
            const auto node = static_cast<std::uint32_t>((at[1] + 1600.0f) / SPACING) * SIDE +
                              static_cast<std::uint32_t>((at[0] + 1600.0f) / SPACING);
            routes[mate].path = {node + 1, node, node - 1, node - 2};
        }
        // Inputs are filled in a separate loop because they keep pointers into `views`, which may
        // reallocate while it is still growing.
        for (std::uint64_t slot = 0; slot < BOTS; ++slot) {
            bots::PlanInput in;
            in.slot = slot;
            in.snapshot = &views[slot];
            in.has_client = true;
            inputs.push_back(in);
        }
    }
    bots::BotPlanContext context() const {
        return bots::BotPlanContext{
            &graph, &world, &records, &cache,
            bots::GiveWayContext{&graph, entries, &routes, &yields, &previous, teams, {}}};
    }
};

void BM_BotPlans32OnTenThousandNodesAllThreadsAgainstOne(benchmark::State& state) {
    const PlansScene scene;
    const bots::PlanFunction plan = bots::plan_function_cod1(scene.context());
    const std::span<const bots::PlanInput> inputs(scene.inputs);
    double all = 0;
    double one = 0;
    std::uint64_t searched = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const std::vector<bots::PlanResult> spread = bots::par_plans_cod1(inputs, plan);
        all += std::chrono::duration<double>(Clock::now() - start).count();
        // Costs are summed between the two timed spans, so neither time includes it. A result
        // without a route adds 0.
        for (const bots::PlanResult& result : spread) searched += result.route ? result.route->cost : 0;
        // The override lives until the end of the iteration, so the next spread section has all
        // the threads again, and so does the `threads` counter read after the loop.
        const bots::ScopedBotsThreadCount single(1);
        start = Clock::now();
        const std::vector<bots::PlanResult> alone = bots::par_plans_cod1(inputs, plan);
        one += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(alone);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["threads"] = static_cast<double>(bots::bots_thread_count());
    // An average section of 5 ms gives 0.1 here; if the same work takes 20 ms alone,
    // `one_over_all` is 4.
    state.counters["share_of_tick"] = runs > 0 ? all / runs / 0.05 : 0;
    state.counters["one_over_all"] = all > 0 ? one / all : 0;
    state.counters["route_budget_per_bot"] = runs > 0 ? static_cast<double>(searched) / runs / BOTS : 0;
}
// Real time is used because the work also runs on threads other than the benchmark's own. The
// reported time covers both sections.
BENCHMARK(BM_BotPlans32OnTenThousandNodesAllThreadsAgainstOne)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
