// Movement trace speed: pm_trace through a room with 32 entity capsules and
// 16 boxes against trace_world alone on the same segments (the cost of the
// entity pass), a trace tape's replay against the live traces it recorded,
// and slide_move_cod1 calls per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/move_trace.h"
#include "world/collision/query.h"
#include "world/collision/slide_move.h"

namespace {

using brov::math::Vec3;
namespace w = brov::world;

// The box that the traces below sweep and that each entity shape carries: 30 units square and 70
// high, its origin at the middle of the underside.
const Vec3 MINS{-15, -15, 0};
const Vec3 MAXS{15, 15, 70};

// Built once and then only read. The contexts that context() hands out keep the address of this
// object's world, so a Scene must outlive them and stay where it is.
struct Scene {
    w::CollisionWorld world = w::build_collision_world(brov::tools::scene_room_with_crease().record, {});
    std::vector<w::EntityShape> shapes;
    std::vector<w::EntityBox> boxes;
    std::vector<std::pair<Vec3, Vec3>> moves;

    Scene() {
        for (std::uint32_t i = 0; i < 32; ++i) {
            // Eight shapes to a row and four rows, the row coming from integer division: i = 13
            // gives column 5 and row 1, so x = 0 and y = -70.
            const float x = -200.0f + static_cast<float>(i % 8) * 40.0f;
            const float y = -150.0f + static_cast<float>(i / 8) * 80.0f;
            shapes.push_back({i + 1, {x, y, 0}, MINS, MAXS, i % 2 == 0 ? 0x2000000u : 0x1u});
        }
        for (std::uint32_t i = 0; i < 16; ++i) {
            const float x = -220.0f + static_cast<float>(i % 4) * 90.0f;
            const float y = -60.0f + static_cast<float>(i / 4) * 40.0f;
            boxes.push_back({100 + i, 200 + i, {x, y, 0}, {x + 10, y + 10, 40}, 0x1u});
        }
        std::uint32_t s = 11;
        // The seed is fixed, so each run gets the same moves. The unsigned product wraps at 32
        // bits; its top 24 bits over 2^24 give a value from 0 up to but not including 1, which a
        // float holds exactly.
        const auto next = [&s] {
            s = s * 1664525u + 1013904223u;
            return static_cast<float>(s >> 8) / 16777216.0f;
        };
        for (int i = 0; i < 256; ++i) {
            const Vec3 a{-230.0f + 300.0f * next(), -230.0f + 460.0f * next(), 1.0f + 60.0f * next()};
            // The end lies at most 32 units from the start in x and y and 8 in z. Braced lists are
            // evaluated left to right, so the draws keep their order whatever the compiler.
            const Vec3 b{a[0] + 64.0f * (next() - 0.5f), a[1] + 64.0f * (next() - 0.5f), a[2] + 16.0f * (next() - 0.5f)};
            moves.push_back({a, b});
        }
    }

    // A null tape gives live traces; with a tape, the same trace call records or replays as the
    // tape dictates.
    w::TraceContext context(w::TraceTape* tape = nullptr) const {
        w::TraceContext c;
        c.world = &world;
        c.shapes = shapes;
        c.boxes = boxes;
        c.tape = tape;
        c.pass_entity = 1;
        return c;
    }
};

// Built on the first call and shared from then on. The benchmarks call this ahead of their loops,
// which keeps the building out of the timings.
const Scene& scene() {
    static const Scene s;
    return s;
}

template <typename F>
double seconds_of(std::int64_t rounds, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < rounds; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PmTraceAgainstWorldOnly(benchmark::State& state) {
    const Scene& sc = scene();
    const w::TraceContext context = sc.context();
    float sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const auto& [a, b] : sc.moves) sum += w::pm_trace(context, a, b, MINS, MAXS, w::PLAYER_SOLID_MASK).fraction;
        benchmark::DoNotOptimize(sum);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The peer runs after the loop, outside the framework's timing, for as many rounds as the loop
    // had. The two times so cover the same segments equally often, and their ratio needs no
    // scaling: 3 s against 2 s gives 1.5.
    const double peer = seconds_of(static_cast<std::int64_t>(state.iterations()), [&] {
        for (const auto& [a, b] : sc.moves) {
            sum += w::trace_world(sc.world, a, b, MINS, MAXS, w::PLAYER_SOLID_MASK, 0, w::TracePass::nothing(), 0).fraction;
        }
        benchmark::DoNotOptimize(sum);
    });
    const double traces = static_cast<double>(state.iterations()) * static_cast<double>(sc.moves.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(traces));
    state.counters["pm_trace_per_s"] = seconds > 0 ? traces / seconds : 0;
    state.counters["pm_trace_over_trace_world"] = peer > 0 ? seconds / peer : 0;
}
BENCHMARK(BM_PmTraceAgainstWorldOnly);

void BM_TapeReplayAgainstLive(benchmark::State& state) {
    const Scene& sc = scene();
    w::TraceTape recording;
    const w::TraceContext recorder = sc.context(&recording);
    for (const auto& [a, b] : sc.moves) w::trace_box_with_entities(recorder, a, b, MINS, MAXS, w::PLAYER_SOLID_MASK);
    const std::string text = w::save_trace_tape(recording);
    float sum = 0;
    double replay_seconds = 0;
    for (auto _ : state) {
        // Replaying takes a mutable tape, so each iteration parses a new one from the text. Both
        // clocks leave the parsing out: the framework's is paused, and replay_seconds starts
        // counting only after it resumes.
        state.PauseTiming();
        w::TraceTape tape = std::move(w::load_trace_tape(text)).value();
        const w::TraceContext replaying = sc.context(&tape);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (const auto& [a, b] : sc.moves) {
            sum += w::trace_box_with_entities(replaying, a, b, MINS, MAXS, w::PLAYER_SOLID_MASK).fraction;
        }
        replay_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(sum);
    }
    const w::TraceContext live = sc.context();
    const double live_seconds = seconds_of(static_cast<std::int64_t>(state.iterations()), [&] {
        for (const auto& [a, b] : sc.moves) sum += w::trace_box_with_entities(live, a, b, MINS, MAXS, w::PLAYER_SOLID_MASK).fraction;
        benchmark::DoNotOptimize(sum);
    });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(sc.moves.size()));
    state.counters["replay_over_live"] = live_seconds > 0 ? replay_seconds / live_seconds : 0;
}
BENCHMARK(BM_TapeReplayAgainstLive);

void BM_SlideMoveCod1(benchmark::State& state) {
    const Scene& sc = scene();
    const w::TraceContext context = sc.context();
    const auto variant = static_cast<std::uint8_t>(state.range(0));
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [a, b] = sc.moves[i++ % sc.moves.size()];
        w::PmoveStateCod1 s;
        s.origin = a;
        // The step below lasts 0.05 s, so 20 times the offset is the speed that would cover a to b
        // in one step: 32 units become 640 units per second.
        s.velocity = {(b[0] - a[0]) * 20.0f, (b[1] - a[1]) * 20.0f, (b[2] - a[2]) * 20.0f};
        s.gravity = 800;
        s.variant = variant;
        benchmark::DoNotOptimize(w::slide_move_cod1(s, context, 0.05f, true, w::PLAYER_SOLID_MASK));
        benchmark::DoNotOptimize(s.origin);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SlideMoveCod1)->Arg(0)->Arg(1);

}  // namespace
