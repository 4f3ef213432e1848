// The drive planner of the bots in a vehicle's driver seat, on the demo
// room's graph: a drive route across the room (`plan_drive_route`) with the
// clearance memo warm from the route before, against the same search with an
// empty memo, whose box tests it must make (`warm_over_cold`); and one slice
// of the vehicle fit cache (`fill_vehicle_fit_cache`, a jeep's three widths),
// run from node 0 each time, as a share of the 50 ms tick (`slice_tick_share`).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "bots/cod1/vehicles.h"
#include "bots/drive_planner.h"
#include "game/cod1/nav_probe.h"
#include "nav/build.h"
#include "nav/probe_params.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace {

using namespace brov;
using Clock = std::chrono::steady_clock;

constexpr double TICK_SECONDS = 0.050;

// The demo room, its graph and a jeep's measures (box 100 × 60, no
// collision distances).
struct DriveBenchScene {
    world::CollisionWorld w = world::build_collision_world(tools::scene_demo_map().record, {});
    nav::NavGraph graph;
    bots::VehicleMeasures jeep = bots::vehicle_measures({-50, -30, 0}, {50, 30, 60}, 0.0f, 0.0f);

    DriveBenchScene() {
        const nav::ScopedDefaultMoveProbe installed(std::make_shared<game::cod1::NavProbeCod1>());
        const std::vector<math::Vec3> seeds{{-128, -128, 8}, {-128, -48, 16}};
        graph = nav::build_nav_graph(w, seeds, {}, {}, {}, nullptr, true);
    }
    std::optional<std::vector<std::uint32_t>> plan(bots::ClearanceMemo& memo) const {
        const bots::cod1::DriveWorldCod1 world(w);
        std::uint64_t seed = 1;
        return bots::plan_drive_route(graph, world, memo, jeep, {-200, -200, 1}, 0.0f, math::Vec3{200, 200, 1}, {},
                                      seed);
    }
};

void BM_BotDriveRouteWarmAgainstColdMemo(benchmark::State& state) {
    const DriveBenchScene scene;
    bots::ClearanceMemo warm;
    benchmark::DoNotOptimize(scene.plan(warm));
    double warm_time = 0;
    double cold_time = 0;
    std::size_t routed = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const auto warm_route = scene.plan(warm);
        warm_time += std::chrono::duration<double>(Clock::now() - start).count();
        bots::ClearanceMemo cold;
        start = Clock::now();
        const auto cold_route = scene.plan(cold);
        cold_time += std::chrono::duration<double>(Clock::now() - start).count();
        routed += warm_route && cold_route && *warm_route == *cold_route ? 1 : 0;
        benchmark::DoNotOptimize(cold);
    }
    state.counters["nodes"] = static_cast<double>(scene.graph.positions.size());
    state.counters["same_route"] = static_cast<double>(routed) / static_cast<double>(state.iterations());
    state.counters["warm_over_cold"] = cold_time > 0 ? warm_time / cold_time : 0;
}
BENCHMARK(BM_BotDriveRouteWarmAgainstColdMemo)->UseRealTime();

void BM_BotFitCacheSliceAgainstTheTick(benchmark::State& state) {
    const DriveBenchScene scene;
    const bots::cod1::DriveWorldCod1 world(scene.w);
    const std::vector<bots::EntityBox> boxes = world.entity_boxes();
    const std::vector<bots::VehicleMeasures> vehicles{scene.jeep};
    const std::vector<bots::ProbeSize> sizes = bots::vehicle_probe_sizes(vehicles);
    double slice_time = 0;
    std::uint64_t probes = 0;
    for (auto _ : state) {
        bots::DrivePlanner planner;
        const auto start = Clock::now();
        const bots::ClearanceCounts counts = bots::fill_vehicle_fit_cache(
            planner, scene.graph, 1, world, std::span<const bots::EntityBox>(boxes), sizes, std::nullopt);
        slice_time += std::chrono::duration<double>(Clock::now() - start).count();
        probes += counts.probes;
        benchmark::DoNotOptimize(planner);
    }
    const double slices = static_cast<double>(state.iterations());
    state.counters["probes_per_slice"] = static_cast<double>(probes) / slices;
    state.counters["slice_tick_share"] = slice_time / slices / TICK_SECONDS;
}
BENCHMARK(BM_BotFitCacheSliceAgainstTheTick)->UseRealTime();

}  // namespace
