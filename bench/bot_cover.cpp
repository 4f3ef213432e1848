// The bots' cover choice: `choose_cover_action` for 32 bots around one enemy
// on the demo room's graph, per call, against as many plain
// `trace_point_world` calls from the bots' eyes to the enemy's
// (`cover_over_trace`: how many point traces one evaluation costs); and the
// same 32 evaluations through the CoD1/UO cover section on all the bots'
// threads against one thread (`all_over_one`), both in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bots/cover.h"
#include "bots/pool.h"
#include "game/cod1/nav_probe.h"
#include "nav/build.h"
#include "nav/probe_params.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/query.h"

namespace {

using namespace brov;
using Clock = std::chrono::steady_clock;

// The demo room, its graph, and 32 bots on an arc 330 to 360 units from an
// enemy standing near one corner, each asking for a fresh search.
struct CoverBenchScene {
    world::CollisionWorld w = world::build_collision_world(tools::scene_demo_map().record, {});
    nav::NavGraph graph;
    std::vector<bots::CoverInput> inputs;

    CoverBenchScene() {
        const nav::ScopedDefaultMoveProbe installed(std::make_shared<game::cod1::NavProbeCod1>());
        const std::vector<math::Vec3> seeds{{-128, -128, 8}, {-128, -48, 16}};
        graph = nav::build_nav_graph(w, seeds, {}, {}, {}, nullptr, true);
        const math::Vec3 enemy{200, 200, 0};
        for (int i = 0; i < 32; ++i) {
            const float angle = (180.0f + 90.0f * (static_cast<float>(i) + 0.5f) / 32.0f) * 0.017453292f;
            const float radius = 330.0f + 10.0f * static_cast<float>(i % 4);
            bots::CoverInput input;
            input.slot = static_cast<std::uint64_t>(i);
            input.origin = {enemy[0] + radius * std::cos(angle), enemy[1] + radius * std::sin(angle), 0};
            input.seen_point = {enemy[0], enemy[1], 40};
            input.enemy_eye = {enemy[0], enemy[1], 60};
            inputs.push_back(input);
        }
    }
};

void BM_BotCoverChoiceAgainstPointTraces(benchmark::State& state) {
    const CoverBenchScene scene;
    double cover = 0;
    double traces = 0;
    std::size_t spots = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (const bots::CoverInput& input : scene.inputs) {
            const bots::CoverChoice choice = bots::choose_cover_action(input, scene.graph, scene.w);
            spots += choice.state == bots::CoverSpotState::Found ? 1 : 0;
            benchmark::DoNotOptimize(choice);
        }
        cover += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        for (const bots::CoverInput& input : scene.inputs) {
            const math::Vec3 eye{input.origin[0], input.origin[1], input.origin[2] + 60};
            benchmark::DoNotOptimize(world::trace_point_world(scene.w, eye, input.enemy_eye));
        }
        traces += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["nodes"] = static_cast<double>(scene.graph.positions.size());
    state.counters["spots_per_call"] =
        static_cast<double>(spots) / static_cast<double>(state.iterations() * scene.inputs.size());
    state.counters["cover_over_trace"] = traces > 0 ? cover / traces : 0;
}
BENCHMARK(BM_BotCoverChoiceAgainstPointTraces)->UseRealTime();

void BM_BotCoverSectionAllThreadsAgainstOne(benchmark::State& state) {
    const CoverBenchScene scene;
    double all = 0;
    double one = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto spread = bots::par_sense_cod1(scene.inputs, scene.graph, scene.w);
        benchmark::DoNotOptimize(spread);
        all += std::chrono::duration<double>(Clock::now() - start).count();
        const bots::ScopedBotsThreadCount single(1);
        start = Clock::now();
        auto alone = bots::par_sense_cod1(scene.inputs, scene.graph, scene.w);
        benchmark::DoNotOptimize(alone);
        one += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["threads"] = static_cast<double>(bots::bots_thread_count());
    state.counters["all_over_one"] = one > 0 ? all / one : 0;
}
BENCHMARK(BM_BotCoverSectionAllThreadsAgainstOne)->UseRealTime();

}  // namespace
