// CoD2 map loading speed: the reader with its cross-checks, the world
// record and the clip map build over a synthetic map of 20,000 brushes (200
// leafs of 100 brushes along a chain of nodes), each reported in MB of map
// file per second. Then box traces through the level world's collision
// world against the clip map's own `clipmap_trace_box` on the same segments:
// "world_vs_clip" is the common world's time over the clip map's alone, the
// overhead of going through the common world.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "cod2/d3dbsp/clipmap.h"
#include "cod2/d3dbsp/reader.h"
#include "cod2/world.h"
#include "tools/fixtures/d3dbsp.h"
#include "world/collision/query.h"

namespace {

namespace c2 = brov::cod2;
using brov::math::Vec3;

constexpr int LEAFS = 200;
constexpr int BRUSHES_PER_LEAF = 100;
// With 200 leafs side by side the map spans 200,000 units in x.
constexpr float LEAF_WIDTH = 1000.0f;

// Node i splits at x = (i + 1) * LEAF_WIDTH: leaf i behind it, node i + 1
// (or the last leaf) in front.
brov::tools::D3dbspFile synthetic_map() {
    // Starts from a complete small scene and replaces only what the brush load needs. The parts
    // not cleared here, such as the models, stay as the scene made them.
    brov::tools::D3dbspFile file = brov::tools::scene_cod2_box_room();
    c2::D3dbspMap& m = file.map;
    m.brushes.clear();
    m.brush_sides.clear();
    m.leafs.clear();
    m.leaf_brushes.clear();
    m.nodes.clear();
    m.planes.clear();
    // The scene's visibility data belongs to the leafs just cleared. The new leafs share cluster 0
    // and do without it.
    m.visibility.reset();
    std::uint32_t x = 99;
    const auto unit = [&x] {
        x = x * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value from 0 up to but not including 1, which a
        // float holds exactly.
        return static_cast<float>(x >> 8) / 16777216.0f;
    };
    for (int l = 0; l < LEAFS; ++l) {
        c2::D3dbspLeaf leaf;
        leaf.cluster = 0;
        // Read before the leaf's own brushes are added, so it points at the first of them: leaf 3
        // starts at 300.
        leaf.first_leaf_brush = static_cast<std::int32_t>(m.leaf_brushes.size());
        leaf.leaf_brush_count = BRUSHES_PER_LEAF;
        for (int b = 0; b < BRUSHES_PER_LEAF; ++b) {
            // Keeps a brush inside its leaf. It starts less than 960 into the leaf and is less
            // than 38 wide, so it ends before 998 and never crosses the splitting plane at 1000.
            // The braces also fix the order of the random draws, left to right.
            const Vec3 lo{l * LEAF_WIDTH + unit() * (LEAF_WIDTH - 40), unit() * 2000, unit() * 200};
            const std::uint32_t brush = brov::tools::add_d3dbsp_box_brush(
                m, lo, {lo[0] + 8 + unit() * 30, lo[1] + 8 + unit() * 30, lo[2] + 8 + unit() * 30}, 0);
            m.leaf_brushes.push_back(static_cast<std::int32_t>(brush));
        }
        m.leafs.push_back(leaf);
    }
    // 200 leafs need 199 nodes. Plane and node are added together, so node i can use i as its
    // plane index.
    for (int i = 0; i + 1 < LEAFS; ++i) {
        m.planes.push_back({{1, 0, 0}, (i + 1) * LEAF_WIDTH});
        brov::world::BspNode node;
        node.plane = static_cast<std::uint32_t>(i);
        // Leaf n is written as -1 - n, which keeps leaf 0 apart from node 0. The last node, i =
        // 198, has -200 (leaf 199) in front and -199 (leaf 198) behind.
        node.children = {i + 2 < LEAFS ? i + 1 : -LEAFS, -1 - i};
        m.nodes.push_back(node);
    }
    // The leafs were cleared but the scene's collision boxes were not, so leaf 0 is made to refer
    // to the first one.
    m.leafs[0].first_coll_aabb = 0;
    m.leafs[0].coll_aabb_count = 1;
    m.models[0].brush_count = static_cast<std::int32_t>(m.brushes.size());
    return file;
}

const std::vector<std::uint8_t>& map_bytes() {
    static const std::vector<std::uint8_t> bytes = brov::tools::write_d3dbsp(synthetic_map());
    return bytes;
}

void set_rate(benchmark::State& state) {
    // A rate counter is divided by the elapsed time: a file of 10 MB read 5 times in 0.5 s gives
    // 100. It needs the final iteration count, so it is called after the loop.
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(map_bytes().size()) * state.iterations() / 1e6,
                                                   benchmark::Counter::kIsRate);
}

void BM_ReadAndValidate(benchmark::State& state) {
    for (auto _ : state) {
        auto map = c2::load_d3dbsp(map_bytes());
        if (!map) state.SkipWithError(map.error().joined().c_str());
        benchmark::DoNotOptimize(map);
    }
    set_rate(state);
}
BENCHMARK(BM_ReadAndValidate)->Unit(benchmark::kMillisecond);

void BM_WorldRecord(benchmark::State& state) {
    // Read once before the loop, so the rate covers only the conversion, though it is still given
    // per byte of the map file.
    const auto map = c2::load_d3dbsp(map_bytes());
    for (auto _ : state) benchmark::DoNotOptimize(c2::cod2_build_world(*map));
    set_rate(state);
}
BENCHMARK(BM_WorldRecord)->Unit(benchmark::kMillisecond);

void BM_ClipMap(benchmark::State& state) {
    const auto map = c2::load_d3dbsp(map_bytes());
    for (auto _ : state) {
        auto clip = c2::build_clip_map_cod2_level(*map);
        if (!clip) state.SkipWithError(clip.error().joined().c_str());
        benchmark::DoNotOptimize(clip);
    }
    set_rate(state);
}
BENCHMARK(BM_ClipMap)->Unit(benchmark::kMillisecond);

void BM_TraceWorldAgainstClipMap(benchmark::State& state) {
    const auto map = c2::load_d3dbsp(map_bytes());
    auto record = std::make_shared<const brov::world::BspFileV59>(c2::cod2_build_world(*map));
    const auto clip = c2::build_clip_map_cod2_level(*map);
    // The level world receives the same clip map that is traced directly below, so both sides work
    // on identical geometry.
    auto level = c2::cod2_build_level_world(record, *clip, c2::Cod2MapInfo{});
    if (!level) {
        state.SkipWithError(level.error().joined().c_str());
        return;
    }
    std::vector<std::pair<Vec3, Vec3>> moves;
    std::uint32_t x = 5;
    const auto unit = [&x] {
        x = x * 1664525u + 1013904223u;
        return static_cast<float>(x >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 256; ++i) {
        // Starts are spread over the whole map, 200,000 long and 2,000 deep, at heights from 20 to
        // 220. A move goes at most 128 sideways along x and y and drops by less than 80, so it
        // stays within a leaf or crosses into a neighbour.
        const Vec3 from{unit() * LEAFS * LEAF_WIDTH, unit() * 2000, 20 + unit() * 200};
        moves.push_back({from, {from[0] + (unit() - 0.5f) * 256, from[1] + (unit() - 0.5f) * 256, from[2] - unit() * 80}});
    }
    const Vec3 mins{-15, -15, 0}, maxs{15, 15, 70};
    double world_s = 0, clip_s = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& [a, b] : moves) {
            benchmark::DoNotOptimize(
                brov::world::trace_box_world(*level->collision, a, b, mins, maxs, brov::world::PLAYER_SOLID_MASK));
        }
        // One clock read ends the first span and starts the second, so no time falls between them.
        const auto t1 = std::chrono::steady_clock::now();
        for (const auto& [a, b] : moves) {
            benchmark::DoNotOptimize((*clip)->clipmap_trace_box(a, b, mins, maxs, brov::world::PLAYER_SOLID_MASK));
        }
        const auto t2 = std::chrono::steady_clock::now();
        world_s += std::chrono::duration<double>(t1 - t0).count();
        clip_s += std::chrono::duration<double>(t2 - t1).count();
    }
    // 1.2 means that going through the common world adds a fifth to the clip map's own time.
    state.counters["world_vs_clip"] = clip_s > 0 ? world_s / clip_s : 0;
}
BENCHMARK(BM_TraceWorldAgainstClipMap)->Unit(benchmark::kMillisecond);

}  // namespace
