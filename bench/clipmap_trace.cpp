// Clip map trace speed: `clipmap_trace_box` point, box and capsule traces
// per second over a map of 2,000 brushes and 4,000 CoD2 triangles, each
// against `trace_world` of a CoD1 collision world holding the same 2,000
// brushes, timed in the same run ("clip_vs_cod1" is the clip map's time over
// the CoD1 world's for the same moves). "four_vs_one" is the trace rate of
// four threads tracing the one shared map over that of one thread: with no
// lock on the trace path it approaches 4 on four free cores.
// "cod4_vs_cod2" is the time of box traces through the box room as a CoD4
// collision world built from its zone over the time of the same traces
// through the same brushes as a CoD2 clip map (no mesh). "static_vs_empty"
// is the time of static-model line traces over 1,000 shapes over that of
// the same traces against an empty tree.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "cod4/collision/collision_world.h"
#include "cod4/walk.h"
#include "cod4/zone.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/fastfile_writer.h"
#include "tools/fixtures/clipmap_fixture.h"
#include "world/clipmap/trace.h"
#include "world/collision/build.h"
#include "world/collision/query.h"

namespace {

namespace w = brov::world;
using brov::math::Vec3;

// The same brushes in two forms, with one list of moves to trace through both. The clip map is
// const and is read by several threads at once in the four-thread benchmark.
struct Scene {
    std::shared_ptr<const w::SharedClipMap> clip;
    std::unique_ptr<w::CollisionWorld> cod1;
    std::vector<std::pair<Vec3, Vec3>> moves;

    Scene() {
        clip = std::make_shared<const w::SharedClipMap>(brov::tools::fixture_clip_field(2000, 4000));
        std::vector<brov::tools::RoomBrush> brushes;
        // Only the bounds of each brush carry over, so the CoD1 world gets one box per clip brush
        // and none of the triangles. The clip map's time therefore includes mesh work that the
        // CoD1 side doesn't have.
        for (const w::ClipBrush& b : clip->brushes) {
            brov::tools::RoomBrush r;
            r.mins = b.mins;
            r.maxs = b.maxs;
            brushes.push_back(r);
        }
        cod1 = std::make_unique<w::CollisionWorld>(
            w::build_collision_world(brov::tools::scene_room_with_brushes(brushes).record, {}));
        // A fixed seed repeats the same moves on every run, so results from separate runs compare
        // the same work.
        std::uint32_t x = 77;
        const auto unit = [&x] {
            x = x * 1664525u + 1013904223u;
            return static_cast<float>(x >> 8) / 16777216.0f;
        };
        // Starts lie from 48 up to 4048 in x and y. Each move shifts less than or equal to 128
        // units sideways on either axis and never rises, dropping by less than 80.
        for (int i = 0; i < 256; ++i) {
            const Vec3 from{unit() * 4000 + 48, unit() * 4000 + 48, 40 + unit() * 60};
            const Vec3 to{from[0] + (unit() - 0.5f) * 256, from[1] + (unit() - 0.5f) * 256, from[2] - unit() * 80};
            moves.emplace_back(from, to);
        }
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void clip_batch(const Scene& s, const Vec3& mins, const Vec3& maxs) {
    for (const auto& [from, to] : s.moves) {
        benchmark::DoNotOptimize(w::clipmap_trace_box(*s.clip, from, to, mins, maxs, 1));
    }
}

// Traces the same moves in the same order as clip_batch. Only this side takes the box argument:
// the callers pass 1 for points and boxes and 0 for the capsule.
void cod1_batch(const Scene& s, const Vec3& mins, const Vec3& maxs, std::uint8_t box) {
    for (const auto& [from, to] : s.moves) {
        benchmark::DoNotOptimize(w::trace_world(*s.cod1, from, to, mins, maxs, 1, 0, w::TracePass::nothing(), box));
    }
}

double seconds_of(const auto& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Times both worlds within each iteration, so a change in machine speed during the run falls on
// both sides of the ratio.
void run(benchmark::State& state, Vec3 mins, Vec3 maxs, std::uint8_t box) {
    const Scene& s = scene();
    double clip = 0;
    double cod1 = 0;
    for (auto _ : state) {
        clip += seconds_of([&] { clip_batch(s, mins, maxs); });
        cod1 += seconds_of([&] { cod1_batch(s, mins, maxs, box); });
    }
    // Counts the traces of one side only, since each side runs the whole list once per iteration.
    // Ten iterations of 256 moves make 2560 traces, and 0.002 s spent on them reports 1.28 million
    // per second.
    const double traces = static_cast<double>(state.iterations()) * static_cast<double>(s.moves.size());
    state.counters["clip_per_s"] = traces / clip;
    state.counters["cod1_per_s"] = traces / cod1;
    state.counters["clip_vs_cod1"] = clip / cod1;
}

void BM_ClipmapPointTrace(benchmark::State& state) { run(state, {0, 0, 0}, {0, 0, 0}, 1); }
void BM_ClipmapBoxTrace(benchmark::State& state) { run(state, {-12, -12, -12}, {12, 12, 12}, 1); }
void BM_ClipmapCapsuleTrace(benchmark::State& state) { run(state, {-15, -15, 0}, {15, 15, 70}, 0); }

void BM_ClipmapFourThreads(benchmark::State& state) {
    const Scene& s = scene();
    const Vec3 mins{-15, -15, 0};
    const Vec3 maxs{15, 15, 70};
    double one = 0;
    double four = 0;
    for (auto _ : state) {
        one += seconds_of([&] { clip_batch(s, mins, maxs); });
        // Each thread traces the full list, so this part does four times the work of the single
        // batch. Starting and joining the threads is timed too, which weighs more the shorter the
        // batch is.
        four += seconds_of([&] {
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t) threads.emplace_back([&] { clip_batch(s, mins, maxs); });
            // The threads hold references to locals of this function and must finish before those
            // go away. Destroying a thread that is still joinable would also terminate the
            // process.
            for (std::thread& t : threads) t.join();
        });
    }
    // Four batches over their time, divided by one batch over its time. If one batch takes 1 ms
    // and the four together take 1.25 ms, the result is 3.2.
    state.counters["four_vs_one"] = (4.0 / four) / (1.0 / one);
}

// Takes the box room through the loading steps in order: zone image, header, assets, collision
// world. Each step needs the result of the one before, and a failure aborts the whole process
// rather than timing a world that was never built.
std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> cod4_room_world() {
    brov::tools::FfRoomClipZone spec;
    spec.clip.name = "maps/mp/mp_bench.d3dbsp";
    const brov::tools::FfBoxRoomZone zone = brov::tools::ff_room_clip_zone(spec);
    auto header =
        brov::cod4::read_zone_header(std::make_unique<brov::cod4::MemoryZoneStream>(zone.writer.image()));
    if (!header) std::abort();
    auto walked = brov::cod4::walk_zone_assets_srv(std::move(*header), true);
    if (!walked) std::abort();
    auto built = brov::cod4::collision::build_collision_world_cod4(*walked, {});
    if (!built) std::abort();
    return *built;
}

// Starts keep at least 16 units from zero in x and y, so a box reaching 15 units to each side
// begins at 1 or higher. The ends may shift by up to 96 units either way.
std::vector<std::pair<Vec3, Vec3>> room_moves() {
    std::vector<std::pair<Vec3, Vec3>> moves;
    std::uint32_t x = 91;
    const auto unit = [&x] {
        x = x * 1664525u + 1013904223u;
        return static_cast<float>(x >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 256; ++i) {
        const Vec3 from{unit() * 224 + 16, unit() * 224 + 16, 20 + unit() * 90};
        const Vec3 to{from[0] + (unit() - 0.5f) * 192, from[1] + (unit() - 0.5f) * 192, from[2] - unit() * 60};
        moves.emplace_back(from, to);
    }
    return moves;
}

void BM_ClipmapCod4WorldBoxTrace(benchmark::State& state) {
    const auto cod4 = cod4_room_world();
    w::SharedClipMap cod2 = brov::tools::fixture_cod4_room();
    // Leaves only the brushes on the CoD2 side, so its traces do no triangle work.
    cod2.mesh.reset();
    const auto moves = room_moves();
    const Vec3 mins{-15, -15, 0};
    const Vec3 maxs{15, 15, 56};
    double t4 = 0;
    double t2 = 0;
    for (auto _ : state) {
        t4 += seconds_of([&] {
            for (const auto& [from, to] : moves) benchmark::DoNotOptimize(cod4->clipmap_trace_box(from, to, mins, maxs, 1));
        });
        t2 += seconds_of([&] {
            for (const auto& [from, to] : moves) benchmark::DoNotOptimize(w::clipmap_trace_box(cod2, from, to, mins, maxs, 1));
        });
    }
    const double traces = static_cast<double>(state.iterations()) * static_cast<double>(moves.size());
    state.counters["cod4_per_s"] = traces / t4;
    state.counters["cod4_vs_cod2"] = t4 / t2;
}

void BM_StaticModelLineTrace(benchmark::State& state) {
    namespace c = brov::cod4::collision;
    // One 16 by 16 triangle part, shared by all the shapes instead of copied into each.
    auto parts = std::make_shared<c::CollSurfaces>(1);
    (*parts)[0].triangles.push_back({0, 0, 1, 0, 1.0f / 16, 0, 0, 0, 0, 1.0f / 16, 0, 0});
    (*parts)[0].mins = {0, 0, -1};
    (*parts)[0].maxs = {16, 16, 1};
    (*parts)[0].contents = 1;
    std::vector<c::StaticModelShape> shapes;
    // Lays the shapes out 40 to a row, 64 units apart. Shape 999 lands at x = 39 * 64 = 2496 and y
    // = 24 * 64 = 1536.
    for (int i = 0; i < 1000; ++i) {
        c::StaticModelShape s;
        s.surfaces = parts;
        s.origin = {static_cast<float>(i % 40) * 64, static_cast<float>(i / 40) * 64, 0};
        s.axis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        // The axes are the identity, so the world bounds are just the part's bounds moved by the
        // origin. A rotated shape would need its bounds worked out from the turned corners.
        s.abs_mins = {s.origin[0], s.origin[1], -1};
        s.abs_maxs = {s.origin[0] + 16, s.origin[1] + 16, 1};
        s.contents = 1;
        shapes.push_back(s);
    }
    const c::StaticTree tree = c::build_static_tree(shapes);
    const c::StaticTree empty = c::build_static_tree({});
    std::vector<std::pair<Vec3, Vec3>> lines;
    // The start points wrap within the 2560 by 1600 area of the grid. Each line falls from 40 to
    // -40 and crosses the triangles' plane halfway: i = 100 starts at (1140, 500) and crosses at
    // (1190, 530).
    for (int i = 0; i < 256; ++i) {
        const float x = static_cast<float>((i * 37) % 2560);
        const float y = static_cast<float>((i * 53) % 1600);
        lines.push_back({{x, y, 40}, {x + 100, y + 60, -40}});
    }
    double full = 0;
    double none = 0;
    for (auto _ : state) {
        full += seconds_of([&] {
            for (const auto& [from, to] : lines) {
                // A fresh result for each line, so no trace starts from what an earlier one found.
                w::ClipTraceResult r;
                benchmark::DoNotOptimize(c::trace_static_models_cod4(shapes, tree, from, to, 1, r));
            }
        });
        // The same lines with no shapes give the bare cost of the call, the base that
        // static_vs_empty divides by.
        none += seconds_of([&] {
            for (const auto& [from, to] : lines) {
                w::ClipTraceResult r;
                benchmark::DoNotOptimize(c::trace_static_models_cod4({}, empty, from, to, 1, r));
            }
        });
    }
    const double traces = static_cast<double>(state.iterations()) * static_cast<double>(lines.size());
    state.counters["static_per_s"] = traces / full;
    state.counters["static_vs_empty"] = full / none;
}

}  // namespace

BENCHMARK(BM_ClipmapCod4WorldBoxTrace);
BENCHMARK(BM_StaticModelLineTrace);
BENCHMARK(BM_ClipmapPointTrace);
BENCHMARK(BM_ClipmapBoxTrace);
BENCHMARK(BM_ClipmapCapsuleTrace);
// The main thread mostly waits in join while the others trace, so its CPU time would understate
// the work. Wall time decides the iteration count instead.
BENCHMARK(BM_ClipmapFourThreads)->UseRealTime();
