// One entity pass of the script-entity step over 300 children linked to 300
// script models and 300 falling items, as a share of the 50 ms frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "game/area/area_tree.h"
#include "game/entity_step/entity_step.h"
#include "game/host/game_host_testing.h"
#include "game/link.h"
#include "game/wire/wire_protocol.h"
#include "math/x87.h"
#include "world/collision/world.h"

namespace {

using namespace brov::game;
using brov::gsc::Value;

// In seconds, to match the measured durations; the loop's clock step of 50 ms is the same length
// and must follow any change here.
constexpr double FRAME_SECONDS = 0.05;

// The 900 in the name is 300 rounds of three entities: a model, a child linked to it and an item.
void BM_EntityPass900(benchmark::State& state) {
    host::testing::HostFixture f(RULES_COD1_1_5);
    f.host->weapon_list = wire::weapon_list_for(wire::cod1_wire_protocol(6));
    f.host->geometry.area_tree = area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
    // The host gets only the address of this local, so it has to stay alive for as long as passes
    // run. Nothing is loaded into it.
    brov::world::CollisionWorld world;
    f.host->geometry.collision_world = &world;
    std::vector<entity::EntityHandle> pass;
    for (int i = 0; i < 300; ++i) {
        const entity::EntityHandle model = f.spawn();
        f.host->set_field_unchecked(f.ctx, model.number, model.generation, f.atom("classname"),
                                    f.str("script_model"));
        f.host->set_field_unchecked(f.ctx, model.number, model.generation, f.atom("origin"),
                                    Value::vector({static_cast<float>(i), 0.0f, 0.0f}));
        f.host->set_field_unchecked(f.ctx, model.number, model.generation, f.atom("angles"),
                                    Value::vector({0.0f, static_cast<float>(i), 0.0f}));
        f.table().get(model.number, model.generation)->physics.script_mover = true;
        const entity::EntityHandle child = f.spawn();
        const Orientation offset{brov::math::angles_to_entity_axis(0.0f, 10.0f, 0.0f), {8.0f, 0.0f, 4.0f}};
        // The record is keyed by the child and holds the model's handle, so the model must be
        // spawned first.
        f.host->linking.links[child] = LinkRecord{std::nullopt, model, offset};
        const entity::EntityHandle item = f.spawn();
        entity::GameEntity& e = *f.table().get(item.number, item.generation);
        // The kind state has to exist before its index word can be set through the arrow on the
        // next line.
        e.kind_state = entity::KindState{};
        e.kind_state->index_word = 1u << 8;
        // Items start as AtRest yet with no ground entity, 1,000 units up. Nothing resets them
        // between iterations, so later passes work on whatever state the earlier ones left.
        e.physics.state = entity::FallState::AtRest;
        e.ground_entity = brov::world::ENTITY_NUM_NONE;
        f.host->set_field_unchecked(f.ctx, item.number, item.generation, f.atom("origin"),
                                    Value::vector({static_cast<float>(i), 64.0f, 1000.0f}));
        // The pass runs in this order, so a child is always stepped after the model it is linked
        // to.
        pass.push_back(model);
        pass.push_back(child);
        pass.push_back(item);
    }
    std::int32_t time = 0;
    double seconds = 0;
    std::int64_t passes = 0;
    for (auto _ : state) {
        time += 50;
        // The level clock and the time argument of the step get the same value, and both move on
        // before each pass.
        f.host->level_clock.time = time;
        // Timed per pass and summed, which keeps the clock update above out of the share.
        const auto start = std::chrono::steady_clock::now();
        for (const entity::EntityHandle h : pass) {
            benchmark::DoNotOptimize(entity_step::run_script_entity(*f.host, f.ctx, h, true, time).think);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++passes;
    }
    // With 1,000 passes taking 0.5 s in total, one pass is 0.0005 s and the share is 0.01.
    state.counters["share_of_frame"] = passes > 0 ? seconds / static_cast<double>(passes) / FRAME_SECONDS : 0;
}
BENCHMARK(BM_EntityPass900);

}  // namespace
