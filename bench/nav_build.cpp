// The whole graph build with the CoD1/UO move. Each level is built on one
// worker and on all cores in the same run: one_worker_over_all is the
// scaling (ideally the core count), ms_per_1000_nodes the all-cores wall
// time per 1,000 nodes of the graph. The demo level has a few hundred
// nodes; the 2048-unit room with pillars carries the per-node figure, and
// the same room at a stock map's size (over 20,000 nodes, its brushes in a
// tree of leaves as a compiled map holds them) the whole build's wall time.
// The
// rebuild under the kept memo after one door moved is set against a fresh
// build of the moved world: fresh_over_memo is what the memo saves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "game/cod1/nav_probe.h"
#include "nav/build.h"
#include "nav/memo.h"
#include "nav/parallel.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace {

namespace nav = brov::nav;
namespace world = brov::world;
namespace tools = brov::tools;

nav::NavGraph nav_build_bench_graph(const world::CollisionWorld& w, const std::vector<brov::math::Vec3>& seeds) {
    return nav::build_nav_graph(w, seeds, {}, {}, {}, nullptr, true);
}

double nav_build_bench_seconds(const world::CollisionWorld& w, const std::vector<brov::math::Vec3>& seeds,
                               unsigned threads, std::size_t& nodes) {
    const unsigned previous = nav::set_parallel_hardware_threads_for_tests(threads);
    const auto start = std::chrono::steady_clock::now();
    const nav::NavGraph graph = nav_build_bench_graph(w, seeds);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    nav::set_parallel_hardware_threads_for_tests(previous);
    nodes = graph.positions.size();
    return seconds;
}

void nav_build_bench_level(benchmark::State& state, const tools::Bsp59Map& map,
                           const std::vector<brov::math::Vec3>& seeds) {
    const world::CollisionWorld w = world::build_collision_world(map.record, {});
    const nav::ScopedDefaultMoveProbe installed(std::make_shared<brov::game::cod1::NavProbeCod1>());
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    double one = 0;
    double all = 0;
    std::size_t nodes = 0;
    for (auto _ : state) {
        one += nav_build_bench_seconds(w, seeds, 1, nodes);
        all += nav_build_bench_seconds(w, seeds, cores, nodes);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["threads"] = cores;
    state.counters["one_worker_over_all"] = all > 0 ? one / all : 0;
    state.counters["ms_per_1000_nodes"] = nodes > 0 ? all / runs / (static_cast<double>(nodes) / 1000.0) * 1e3 : 0;
    state.counters["ms_per_1000_nodes_one_worker"] =
        nodes > 0 ? one / runs / (static_cast<double>(nodes) / 1000.0) * 1e3 : 0;
}

void BM_NavBuildDemoLevel(benchmark::State& state) {
    nav_build_bench_level(state, tools::scene_demo_map(), {{-128, -128, 8}, {-128, -48, 16}});
}
BENCHMARK(BM_NavBuildDemoLevel)->Unit(benchmark::kMillisecond)->Iterations(2);

// The brushes of the pillar room below: a floor over -half..half with an
// n x n grid of 64-unit pillars 128 high, 400 units apart about the centre,
// and walls round it.
std::vector<tools::RoomBrush> nav_build_pillar_brushes(float half, int n) {
    std::vector<tools::RoomBrush> brushes{{{-half, -half, -16}, {half, half, 0}, 1, {}}};
    const float first = -200.0f * static_cast<float>(n - 1) - 40.0f;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const float x = first + 400.0f * static_cast<float>(i);
            const float y = first + 400.0f * static_cast<float>(j);
            brushes.push_back({{x, y, 0}, {x + 64, y + 64, 128}, 1, {}});
        }
    }
    const float wall = half + 16;
    brushes.push_back({{-wall, -wall, 0}, {wall, -half, 256}, 1, {}});
    brushes.push_back({{-wall, half, 0}, {wall, wall, 256}, 1, {}});
    brushes.push_back({{-wall, -half, 0}, {-half, half, 256}, 1, {}});
    brushes.push_back({{half, -half, 0}, {wall, half, 256}, 1, {}});
    return brushes;
}

tools::Bsp59Map nav_build_pillar_room(float half, int n) {
    const float wall = half + 16;
    return tools::scene_brushes(nav_build_pillar_brushes(half, n), {-wall, -wall, -16}, {wall, wall, 256});
}

// One subtree of `nav_build_split_leaves` over the box `lo`..`hi`, split
// across x and y in turn: a leaf lists every brush whose box touches its
// own. Gives the child reference of the subtree (a leaf l is -(l + 1)).
std::int32_t nav_build_subtree(world::BspFileV59& r, const std::vector<tools::RoomBrush>& brushes, brov::math::Vec3 lo,
                               brov::math::Vec3 hi, int depth) {
    if (depth == 0) {
        const auto leaf = static_cast<std::int32_t>(r.leaf_lists.size());
        const auto first = static_cast<std::uint32_t>(r.leaf_brushes.size());
        for (std::uint32_t b = 0; b < brushes.size(); ++b) {
            const tools::RoomBrush& brush = brushes[b];
            bool touches = true;
            for (int k = 0; k < 3; ++k) touches = touches && brush.mins[k] <= hi[k] + 1 && brush.maxs[k] >= lo[k] - 1;
            if (touches) r.leaf_brushes.push_back(b);
        }
        r.leaf_lists.push_back({first, static_cast<std::uint32_t>(r.leaf_brushes.size()) - first, 0, 0});
        r.leaf_areas.push_back({0, 0, -1});
        r.leaf_extra.push_back({});
        return -(leaf + 1);
    }
    const int axis = depth % 2;
    const float mid = (lo[axis] + hi[axis]) * 0.5f;
    brov::math::Vec3 normal{0, 0, 0};
    normal[axis] = 1;
    r.planes.push_back({normal, mid});
    const auto node = static_cast<std::int32_t>(r.nodes.size());
    const auto floor_of = [](float v) { return static_cast<std::int32_t>(std::floor(v)); };
    const auto ceil_of = [](float v) { return static_cast<std::int32_t>(std::ceil(v)); };
    r.nodes.push_back({static_cast<std::uint32_t>(r.planes.size() - 1),
                       {0, 0},
                       {floor_of(lo[0]), floor_of(lo[1]), floor_of(lo[2])},
                       {ceil_of(hi[0]), ceil_of(hi[1]), ceil_of(hi[2])}});
    brov::math::Vec3 front_lo = lo;
    brov::math::Vec3 back_hi = hi;
    front_lo[axis] = mid;
    back_hi[axis] = mid;
    const std::int32_t front = nav_build_subtree(r, brushes, front_lo, hi, depth - 1);
    const std::int32_t back = nav_build_subtree(r, brushes, lo, back_hi, depth - 1);
    r.nodes[static_cast<std::size_t>(node)].children = {front, back};
    return node;
}

// The scene's one leaf of all brushes split into 2^depth leaves, as a
// compiled map of that size would hold them: with one leaf every trace of
// the build clips against all of a stock-sized room's brushes, and the
// build's cost per node grows with the level's size.
void nav_build_split_leaves(tools::Bsp59Map& map, const std::vector<tools::RoomBrush>& brushes, int depth) {
    world::BspFileV59& r = map.record;
    r.nodes.clear();
    r.leaf_brushes.clear();
    r.leaf_lists.clear();
    r.leaf_areas.clear();
    r.leaf_extra.clear();
    const world::BspModel& model = r.models.at(0);
    nav_build_subtree(r, brushes, model.mins, model.maxs, depth);
}

tools::Bsp59Map nav_build_pillar_room_in_leaves(float half, int n, int depth) {
    tools::Bsp59Map map = nav_build_pillar_room(half, n);
    nav_build_split_leaves(map, nav_build_pillar_brushes(half, n), depth);
    return map;
}

void BM_NavBuildPillarRoom(benchmark::State& state) {
    nav_build_bench_level(state, nav_build_pillar_room(1024, 4), {{0, 0, 8}});
}
BENCHMARK(BM_NavBuildPillarRoom)->Unit(benchmark::kMillisecond)->Iterations(1);

// A level of a stock map's size: the pillar room 9,472 units across with
// 23 x 23 pillars, over 20,000 nodes, seeded at its centre and near its
// corners (a build reaches only so far past its seeds), its brushes in a
// tree of 256 leaves. The same room with all its brushes in one leaf shows
// what the leaves save.
const std::vector<brov::math::Vec3> NAV_BUILD_STOCK_SEEDS{
    {200, 200, 8}, {-4500, -4500, 8}, {4500, -4500, 8}, {-4500, 4500, 8}, {4500, 4500, 8}};

void BM_NavBuildStockSizeLevel(benchmark::State& state) {
    nav_build_bench_level(state, nav_build_pillar_room_in_leaves(4736, 23, 8), NAV_BUILD_STOCK_SEEDS);
}
BENCHMARK(BM_NavBuildStockSizeLevel)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_NavBuildStockSizeLevelOneLeaf(benchmark::State& state) {
    nav_build_bench_level(state, nav_build_pillar_room(4736, 23), NAV_BUILD_STOCK_SEEDS);
}
BENCHMARK(BM_NavBuildStockSizeLevelOneLeaf)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_NavBuildRebuildAfterADoorMoved(benchmark::State& state) {
    const world::CollisionWorld shut = world::build_collision_world(tools::scene_room_with_door_and_trigger().record, {});
    world::CollisionWorld moved(shut);
    world::ModelPlacement placement;
    placement.origin = {0, 0, 120};
    placement.axis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    moved.moved_submodels.update(moved.has_moved_submodels, [&](auto& items) { items.push_back({1, placement}); });
    const nav::ScopedDefaultMoveProbe installed(std::make_shared<brov::game::cod1::NavProbeCod1>());
    const std::vector<brov::math::Vec3> seeds{{0, 0, 8}};
    const auto first = nav::log_nav_memo_stats(nullptr, shut, 0, false, [&] { return nav_build_bench_graph(shut, seeds); });
    double fresh = 0;
    double memo = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(nav_build_bench_graph(moved, seeds).positions.size());
        fresh += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        const auto again =
            nav::log_nav_memo_stats(first.kept, moved, 0, false, [&] { return nav_build_bench_graph(moved, seeds); });
        memo += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(again.graph.positions.size());
    }
    state.counters["fresh_over_memo"] = memo > 0 ? fresh / memo : 0;
    state.counters["ms_fresh"] = fresh / static_cast<double>(state.iterations()) * 1e3;
    state.counters["ms_memo"] = memo / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK(BM_NavBuildRebuildAfterADoorMoved)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
