// The touch notifies of one frame of players bunched together: 64 movers,
// each touching the 8 players nearest it in the list, every pair queued as
// its two "touch" notifies. The queue is emptied after each frame with its
// room kept, as the script pass's delivery leaves it.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "game/host/game_host.h"
#include "game/host/game_host_testing.h"
#include "game/rules_profile.h"

namespace {

constexpr std::uint32_t PLAYERS = 64;
constexpr std::uint32_t TOUCHED = 8;

void BM_TouchDispatchFrame(benchmark::State& state) {
    brov::game::host::testing::HostFixture f(brov::game::RULES_COD1_1_5);
    std::vector<std::uint32_t> numbers;
    while (numbers.size() < PLAYERS) numbers.push_back(f.spawn().number);
    std::vector<std::array<std::uint32_t, TOUCHED>> others(PLAYERS);
    for (std::uint32_t p = 0; p < PLAYERS; ++p) {
        for (std::uint32_t k = 0; k < TOUCHED; ++k) others[p][k] = numbers[(p + 1 + k) % PLAYERS];
    }
    for (auto _ : state) {
        for (std::uint32_t p = 0; p < PLAYERS; ++p) f.host->dispatch_touch(numbers[p], others[p]);
        benchmark::DoNotOptimize(f.host->script.pending_notifies.data());
        f.host->script.pending_notifies.clear();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * PLAYERS * TOUCHED);
}
BENCHMARK(BM_TouchDispatchFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TouchDispatchFrame)->Name("BM_TouchDispatchFrames100")->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace
