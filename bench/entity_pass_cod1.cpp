// The CoD1 frame's entity pass over 900 script origins, 32 pairs of them
// linked, against the same pass without links; each as a share of the
// 50 ms frame, and the ratio between them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <vector>

#include "game/area/area_tree.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod1/cod1_frame_testing.h"
#include "hosts/cod1/entity_pass.h"
#include "hosts/cod1/entity_pass_frame.h"
#include "hosts/cod1/slots.h"

namespace {

using namespace brov;

constexpr double FRAME_SECONDS = 0.05;
constexpr int ENTITIES = 900;
constexpr int LINKED_PAIRS = 32;

// Seconds per pass over the level.
double time_passes(benchmark::State& state, bool linked) {
    auto level = hosts::cod1::testing::level_cod1(6);
    game::level::LevelState& host = *level->state;
    host.area_tree = game::area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
    gsc::vm::ThrowawayCtx scratch(level->vm);
    std::vector<game::entity::EntityHandle> spawned;
    for (int i = 0; i < ENTITIES; ++i) {
        const game::entity::EntityHandle h = *host.table().spawn_entity(scratch.ctx);
        game::script::write_origin_angles_closure(level->vm, host, h, {static_cast<float>(i), 0.0f, 0.0f},
                                                  {0.0f, 0.0f, 0.0f});
        spawned.push_back(h);
    }
    if (linked) {
        for (int k = 0; k < LINKED_PAIRS; ++k) {
            host.links[spawned[static_cast<std::size_t>(k)]] =
                game::LinkRecord{std::nullopt, spawned[static_cast<std::size_t>(ENTITIES - 1 - k)], {}};
        }
    }
    std::vector<std::optional<hosts::cod1::ClientSlotCod1>> slots(64);
    std::int32_t time = 0;
    double seconds = 0;
    std::int64_t passes = 0;
    for (auto _ : state) {
        time += 50;
        host.level_time = time;
        const auto start = std::chrono::steady_clock::now();
        hosts::cod1::prune_entity_links(host);
        hosts::cod1::run_entity_pass_cod1(*level, slots, time);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++passes;
    }
    return passes > 0 ? seconds / static_cast<double>(passes) : 0;
}

double g_unlinked_seconds = 0;

void BM_EntityPassCod1Unlinked(benchmark::State& state) {
    g_unlinked_seconds = time_passes(state, false);
    state.counters["share_of_frame"] = g_unlinked_seconds / FRAME_SECONDS;
}
BENCHMARK(BM_EntityPassCod1Unlinked);

void BM_EntityPassCod1Linked(benchmark::State& state) {
    const double seconds = time_passes(state, true);
    state.counters["share_of_frame"] = seconds / FRAME_SECONDS;
    state.counters["vs_unlinked"] = g_unlinked_seconds > 0 ? seconds / g_unlinked_seconds : 0;
}
BENCHMARK(BM_EntityPassCod1Linked);

}  // namespace
