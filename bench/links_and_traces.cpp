// The entity traces against 64 bodies in a closed room, each reported
// against the bare world trace of the same segments in the same run:
// "vs_world" is `cod4_trace` (64 entity boxes and the room as its world
// step) over the room's box trace alone, and `cod2_trace_world_and_entities`
// (the room as clip map and collision world, 64 entities linked to one
// parent in the host) over the room's line trace alone. Tag lookups on a cached hit
// rig are reported in lookups per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "game/hitrig.h"
#include "game/link_ops.h"
#include "game/link_testing.h"
#include "game/traces/entity_traces.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/query.h"

namespace {

namespace g = brov::game;
namespace m = brov::math;
namespace w = brov::world;

// Runs one fixed set of segments through an entity trace and through the plain world trace, and
// reports the time of the first over the second. The room is built once and shared; each trace
// benchmark sets its own row of entities in it, lets the library time the entity trace, then times
// both sides by hand for the ratio. Two small adapters hold a reference to the room's collision
// world and answer the game code's world queries from it. The tag lookup benchmark uses none of
// this and works on a rig cache of its own.
constexpr int BODIES = 64;
constexpr int SEGMENTS = 64;

struct Room {
    w::CollisionWorld world = w::build_collision_world(brov::tools::scene_box_room().record, {});
    std::vector<std::pair<m::Vec3, m::Vec3>> segments;
    Room() {
        std::uint32_t x = 41;
        // Steps a 32-bit generator that wraps on overflow, as unsigned arithmetic allows. The
        // shift keeps the upper 24 bits, which a float holds exactly, and the rest maps them to
        // [-1, 1). From the seed 41 the first step gives 1082149748, shifted 4227147, so about
        // -0.496.
        const auto unit = [&x] {
            x = x * 1664525u + 1013904223u;
            return static_cast<float>(x >> 8) / 16777216.0f * 2.0f - 1.0f;
        };
        for (int s = 0; s < SEGMENTS; ++s) {
            // Each segment crosses the room from x = -200 to x = 200, with y in [-200, 200) and z
            // in [10, 30) at both ends, so it runs the whole length of the row of bodies but may
            // pass beside them.
            segments.emplace_back(m::Vec3{-200.0f, unit() * 200, 20 + unit() * 10},
                                  m::Vec3{200.0f, unit() * 200, 20 + unit() * 10});
        }
    }
};

Room& room() {
    // Built on the first call and kept until the process ends, so the references and pointers the
    // benchmarks take into it stay valid, and the build falls outside the timed loops.
    static Room r;
    return r;
}

// Borrows the collision world without owning it, so that world must outlive the adapter. Just the
// world step does real work here; the per-entity hooks leave the result they are given as it is.
class RoomWorld : public g::host::Cod4TraceWorld {
public:
    explicit RoomWorld(const w::CollisionWorld& world) : world_(world) {}
    g::host::Cod4TraceResult walkable_trace(const m::Vec3& start, const m::Vec3& end, const m::Vec3& mins,
                                            const m::Vec3& maxs, std::uint32_t mask) const override {
        // The box and mask go through unchanged, so this step costs what the bare trace costs plus
        // the copy of the result.
        const w::TraceResult r = w::trace_box_world(world_, start, end, mins, maxs, mask);
        g::host::Cod4TraceResult out;
        out.fraction = r.fraction;
        out.normal = r.normal;
        out.start_solid = r.startsolid != 0;
        out.all_solid = r.allsolid != 0;
        return out;
    }
    void candidate_test(const g::host::Cod4EntityShape&, const m::Vec3&, const m::Vec3&, const m::Vec3&,
                        const m::Vec3&, g::host::Cod4TraceResult&) const override {}
    std::uint64_t model_count() const override { return 1; }
    void trace_brush_model(const g::host::Cod4BrushModelRef&, const m::Vec3&, const m::Vec3&, const m::Vec3&,
                           const m::Vec3&, std::uint32_t, g::host::Cod4TraceResult&) const override {}

private:
    const w::CollisionWorld& world_;
};

double seconds_of(const auto& run, int rounds) {
    // Returns the total for all rounds, not a mean. A ratio of two calls is therefore meaningful
    // only with equal round counts, and `run` must consume its own results or the work could be
    // optimised away.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const m::Vec3 BOX_MIN{-2, -2, -2};
const m::Vec3 BOX_MAX{2, 2, 2};

void BM_Cod4Trace(benchmark::State& state) {
    Room& r = room();
    const RoomWorld world(r.world);
    std::vector<g::host::Cod4EntityShape> shapes;
    for (int i = 0; i < BODIES; ++i) {
        // The centres go from x = -180 for body 0 to -180 + 5.5 * 63 = 166.5 for the last. At 16
        // units wide and 5.5 apart, neighbouring boxes overlap.
        shapes.push_back({std::nullopt, static_cast<std::uint32_t>(100 + i),
                          m::Vec3{-180.0f + 5.5f * static_cast<float>(i), 0, 20}, {-8, -8, -8}, {8, 8, 8}, 1});
    }
    const g::host::Cod4TraceContext context{world, shapes, {}};
    const auto traces = [&] {
        for (const auto& [from, to] : r.segments) {
            benchmark::DoNotOptimize(g::host::cod4_trace(context, from, to, BOX_MIN, BOX_MAX, 1023, 1));
        }
    };
    const auto bare = [&] {
        for (const auto& [from, to] : r.segments) {
            benchmark::DoNotOptimize(w::trace_box_world(r.world, from, to, BOX_MIN, BOX_MAX, 1));
        }
    };
    for (auto _ : state) traces();
    // One iteration traces all 64 segments, so the item rate counts single traces: 10 iterations
    // are 640 items.
    state.SetItemsProcessed(state.iterations() * SEGMENTS);
    // Measured after the library's loop, with 100 rounds of 64 traces on each side. A value of 1.5
    // means that the entities add half the cost of the world trace.
    state.counters["vs_world"] = seconds_of(traces, 100) / seconds_of(bare, 100);
}
BENCHMARK(BM_Cod4Trace)->Unit(benchmark::kMicrosecond);

class RoomServices : public g::testing::FakeServices {
public:
    explicit RoomServices(const w::CollisionWorld& world) : world_(world) {}
    // Replaces the fake's clip trace with a real line trace through the room; a fraction is
    // returned for every query, never an empty optional.
    std::optional<float> cod2_clip_trace(const m::Vec3& start, const m::Vec3& end, std::uint32_t mask) override {
        return w::trace_line_world(world_, start, end, mask, 0).fraction;
    }

private:
    const w::CollisionWorld& world_;
};

void BM_Cod2TraceWorldAndEntities(benchmark::State& state) {
    Room& r = room();
    g::testing::LinkFixture fx(brov::game::RULES_COD2);
    RoomServices services(r.world);
    fx.host->link_services = &services;
    fx.host->geometry.collision_world = &r.world;
    const brov::game::entity::EntityHandle parent = fx.entity_with("xmodel/crate");
    for (int i = 0; i < BODIES; ++i) {
        // Places the children in the same row as the CoD4 bodies, so both benchmarks meet the same
        // layout along the segments.
        const brov::game::entity::EntityHandle child =
            fx.entity_with("xmodel/crate", {-180.0f + 5.5f * static_cast<float>(i), 0, 20});
        (void)g::link_entity_to(*fx.host, fx.ctx, child, parent, std::nullopt, std::nullopt);
    }
    const auto traces = [&] {
        for (const auto& [from, to] : r.segments) {
            benchmark::DoNotOptimize(g::host::cod2_trace_world_and_entities(*fx.host, fx.ctx, from, to, false, {}));
        }
    };
    const auto bare = [&] {
        for (const auto& [from, to] : r.segments) {
            benchmark::DoNotOptimize(w::trace_line_world(r.world, from, to, 0x802891u, 1));
        }
    };
    for (auto _ : state) traces();
    state.SetItemsProcessed(state.iterations() * SEGMENTS);
    state.counters["vs_world"] = seconds_of(traces, 100) / seconds_of(bare, 100);
}
BENCHMARK(BM_Cod2TraceWorldAndEntities)->Unit(benchmark::kMicrosecond);

void BM_TagLookupOnACachedRig(benchmark::State& state) {
    g::testing::ModelSource source;
    source.add("body", {{"tag_origin"}, {"j_spine", 0, {0, 0, 10}}, {"j_neck", 1, {0, 0, 10}},
                        {"j_head", 2, {0, 0, 8}}, {"tag_weapon_right", 1, {4, 0, 0}}});
    source.add("gun", {{"tag_gunroot"}, {"tag_flash", 0, {20, 0, 0}}});
    g::HitRigCache cache;
    const g::HitRigKey key{"body", {{"gun", std::string("tag_weapon_right")}}, 0};
    for (auto _ : state) {
        // Fetching the rig is part of the timed work: the first pass has to fill the cache, and
        // later ones ask again with the same key.
        const std::shared_ptr<const g::HitRig> rig = g::build_hit_rig(cache, source, key);
        // The tag belongs to the attached gun, not the body, and is asked for in upper case though
        // the model spells it in lower case, so the lookup goes beyond a plain match on the first
        // model.
        benchmark::DoNotOptimize(g::rig_find_tag(cache, source, key, *rig, "TAG_FLASH"));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TagLookupOnACachedRig);

}  // namespace
