// The entity part of a crowd's moves: 64 players on the spawn grid the
// served benches use (8 by 8, 40 units apart) in a closed room, each in
// turn opening its move's near-entity scope and asking the traces of a
// short walk (the ground, a slide, the step up, over and down), the players
// held as capsule shapes (as CoD1 keeps them) or as boxes (as CoD2 does).
// Reported per frame of 64 moves; "vs_whole_lists" is that time over the
// time of the same traces asked over the whole lists without a scope, in
// the same run. The world's parts of the traces are kept from one frame to
// the next, so what is timed is mostly the entity part.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/move_trace.h"
#include "world/collision/slide_move.h"

namespace {

namespace m = brov::math;
namespace w = brov::world;

constexpr std::uint32_t MASK = 0x2810011u;
constexpr std::uint32_t BODY = 0x2000000u;
const m::Vec3 MINS{-15, -15, 0};
const m::Vec3 MAXS{15, 15, 70};

// 64 players on an 8 by 8 grid from (`first`, `first`), `gap` units apart.
struct Crowd {
    w::CollisionWorld world = w::build_collision_world(brov::tools::scene_box_room().record, {});
    std::vector<m::Vec3> origins;
    std::vector<w::EntityShape> shapes;
    std::vector<w::EntityBox> boxes;
    explicit Crowd(float first = -200.0f, float gap = 40.0f) {
        for (std::uint32_t n = 0; n < 64; ++n) {
            const m::Vec3 o{first + gap * static_cast<float>(n % 8), first + gap * static_cast<float>(n / 8), 1.0f};
            origins.push_back(o);
            shapes.push_back({n, o, MINS, MAXS, BODY});
            boxes.push_back({n, w::ENTITY_NUM_NONE, {o[0] + MINS[0], o[1] + MINS[1], o[2] + MINS[2]},
                             {o[0] + MAXS[0], o[1] + MAXS[1], o[2] + MAXS[2]}, BODY});
        }
    }
};

// Player `n`'s trace context among the crowd's shapes or boxes.
w::TraceContext context_of(const Crowd& c, bool as_shapes, std::uint32_t n) {
    w::TraceContext context;
    context.world = &c.world;
    if (as_shapes) {
        context.shapes = c.shapes;
    } else {
        context.boxes = c.boxes;
    }
    context.pass_entity = static_cast<std::int32_t>(n);
    return context;
}

Crowd& crowd() {
    static Crowd c;
    return c;
}

m::Vec3 plus(const m::Vec3& a, const m::Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// One frame: every player's move, `step` the way this frame walks.
template <bool Scoped>
void frame(const Crowd& c, bool as_shapes, float step) {
    for (std::uint32_t n = 0; n < 64; ++n) {
        w::TraceContext context = context_of(c, as_shapes, n);
        const m::Vec3 o = c.origins[n];
        const auto traces = [&] {
            const m::Vec3 ahead = plus(o, {step, 0.5f * step, 0});
            const m::Vec3 up = plus(o, {0, 0, 18});
            const m::Vec3 up_ahead = plus(ahead, {0, 0, 18});
            benchmark::DoNotOptimize(w::trace_world_and_entities(context, o, plus(o, {0, 0, -0.25f}), MINS, MAXS, MASK));
            benchmark::DoNotOptimize(w::trace_world_and_entities(context, o, ahead, MINS, MAXS, MASK));
            benchmark::DoNotOptimize(w::trace_world_and_entities(context, o, up, MINS, MAXS, MASK));
            benchmark::DoNotOptimize(w::trace_world_and_entities(context, up, up_ahead, MINS, MAXS, MASK));
            benchmark::DoNotOptimize(w::trace_world_and_entities(context, up_ahead, ahead, MINS, MAXS, MASK));
            benchmark::DoNotOptimize(
                w::trace_world_and_entities(context, ahead, plus(ahead, {0, 0, -0.25f}), MINS, MAXS, MASK));
        };
        if constexpr (Scoped) {
            const w::NearEntitiesScope near(context, o, w::PLAYER_MOVE_REACH);
            traces();
        } else {
            traces();
        }
    }
}

double seconds_of(const Crowd& c, bool as_shapes, bool scoped, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        const float step = i % 2 == 0 ? 4.0f : -4.0f;
        if (scoped) {
            frame<true>(c, as_shapes, step);
        } else {
            frame<false>(c, as_shapes, step);
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(benchmark::State& state, bool as_shapes) {
    const Crowd& c = crowd();
    int i = 0;
    for (auto _ : state) frame<true>(c, as_shapes, i++ % 2 == 0 ? 4.0f : -4.0f);
    const double scoped = seconds_of(c, as_shapes, true, 50);
    const double whole = seconds_of(c, as_shapes, false, 50);
    state.counters["vs_whole_lists"] = whole > 0 ? scoped / whole : 0.0;
}

void BM_NearEntitiesCrowdOfShapes(benchmark::State& state) { run(state, true); }
void BM_NearEntitiesCrowdOfBoxes(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_NearEntitiesCrowdOfShapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearEntitiesCrowdOfBoxes)->Unit(benchmark::kMicrosecond);

// The crowd the served process ends in: players who all walk one way end
// up pressed together, a unit apart, so most of a move's traces meet the
// neighbours' shapes and boxes and go on to the exact clips. 64 players 31
// units apart, each frame each one in turn sliding a 50 ms walk (ahead and
// aside, the way turning each frame) under its move's scope. The caches are
// written over between frames, as the rest of the process does between its
// frames. Reported per frame of 64 moves. In the kept-shapes run each scope
// is also given the shapes' grown boxes, as the CoD1 pass keeps them.
struct PressedCrowd : Crowd {
    std::vector<std::uint8_t> evict = std::vector<std::uint8_t>(4u << 20, 1);
    // The shapes' grown boxes, as the CoD1 pass keeps them beside its bodies.
    std::vector<w::GrownBounds> shape_bounds;
    PressedCrowd() : Crowd(-150.0f, 31.0f) {
        shape_bounds.resize(w::grown_bounds_room(shapes.size()));
        for (std::size_t i = 0; i < shapes.size(); ++i) shape_bounds[i] = w::grown_bounds(shapes[i]);
    }
};

void run_pressed(benchmark::State& state, bool as_shapes, bool kept_bounds = false) {
    static PressedCrowd c;
    std::uint64_t frame = 0;
    std::uint64_t sink = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < c.evict.size(); i += 64) c.evict[i] = static_cast<std::uint8_t>(c.evict[i] + 1);
        benchmark::DoNotOptimize(c.evict.data());
        state.ResumeTiming();
        const float turn = static_cast<float>(frame++ % 8) * 0.785398f;
        for (std::uint32_t n = 0; n < 64; ++n) {
            w::TraceContext context = context_of(c, as_shapes, n);
            if (kept_bounds) context.shape_bounds = std::span<const w::GrownBounds>(c.shape_bounds.data(), c.shapes.size());
            w::PmoveStateCod1 s;
            s.origin = c.origins[n];
            s.velocity = {190.0f * std::cos(turn), 190.0f * std::sin(turn), 0.0f};
            s.gravity = 800;
            const w::NearEntitiesScope near(context, s.origin, w::PLAYER_MOVE_REACH);
            sink += w::slide_move_cod1(s, context, 0.05f, true, MASK) ? 1 : 0;
            benchmark::DoNotOptimize(s.origin);
        }
    }
    benchmark::DoNotOptimize(sink);
}

void BM_NearEntitiesPressedCrowdOfShapesCold(benchmark::State& state) { run_pressed(state, true); }
void BM_NearEntitiesPressedCrowdOfBoxesCold(benchmark::State& state) { run_pressed(state, false); }
void BM_NearEntitiesPressedCrowdOfKeptShapesCold(benchmark::State& state) { run_pressed(state, true, true); }

BENCHMARK(BM_NearEntitiesPressedCrowdOfShapesCold)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearEntitiesPressedCrowdOfBoxesCold)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearEntitiesPressedCrowdOfKeptShapesCold)->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace
