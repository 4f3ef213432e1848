// The exit spot search of a UO vehicle in its worst case: the vehicle's
// centre shut in a small closed box, so each of the 512 candidates stands on
// the floor clear of every player and fails only its last trace, the reach
// from the centre. Against one box trace of the same world; "search/trace"
// is the search's time over the single trace's, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

#include "game/vehicle/exit_spot.h"
#include "game/vehicle/seat_testing.h"
#include "world/collision/query.h"

namespace {

using namespace brov;
using game::vehicle::ExitBox;

constexpr ExitBox BOX{{-15, -15, 0}, {15, 15, 70}};
constexpr int TRACES = 512;

// A hollow cube round (0, 0, 50): inner half size 20, walls 2 thick.
std::vector<tools::RoomBrush> cell() {
    const float lo = 23;
    const float hi = 80;
    return {{{-22, -22, lo}, {22, 22, lo + 2}, 1, {}, 0},   {{-22, -22, hi}, {22, 22, hi + 2}, 1, {}, 0},
            {{-22, -22, lo}, {-20, 22, hi}, 1, {}, 0},      {{20, -22, lo}, {22, 22, hi}, 1, {}, 0},
            {{-22, -22, lo}, {22, -20, hi}, 1, {}, 0},      {{-22, 20, lo}, {22, 22, hi}, 1, {}, 0}};
}

void BM_ExitSearchAgainstOneBoxTrace(benchmark::State& state) {
    game::vehicle::testing::SeatFixture fx;
    for (auto& c : fx.host->clients.records) c.state = game::host::CLIENT_SLOT_FREE;
    std::unique_ptr<world::CollisionWorld> world = game::vehicle::testing::room(cell());
    fx.host->geometry.collision_world = world.get();
    const game::entity::EntityHandle jeep = fx.seated_vehicle("jeep_seats");
    if (game::vehicle::find_vehicle_exit_spot(*fx.host, fx.ctx, jeep, {0, 0, 3}, BOX, std::nullopt, std::nullopt)) {
        state.SkipWithError("the shut-in vehicle found a spot");
        return;
    }
    double search_ns = 0;
    double trace_ns = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::optional<math::Vec3> spot =
            game::vehicle::find_vehicle_exit_spot(*fx.host, fx.ctx, jeep, {0, 0, 3}, BOX, std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(spot);
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < TRACES; ++i) {
            const world::TraceResult r =
                world::trace_box(*world, {0, 0, 33}, {175.0f, static_cast<float>(i % 7), 37}, BOX.mins,
                                 {15, 15, 40}, game::vehicle::EXIT_SPOT_MASK);
            benchmark::DoNotOptimize(r);
        }
        const auto t2 = std::chrono::steady_clock::now();
        search_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        trace_ns += std::chrono::duration<double, std::nano>(t2 - t1).count() / TRACES;
    }
    state.counters["search/trace"] = trace_ns > 0 ? search_ns / trace_ns : 0;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExitSearchAgainstOneBoxTrace)->Unit(benchmark::kMicrosecond);

}  // namespace
