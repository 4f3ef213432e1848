// The CoD2 view axis of angles made of a command's 16-bit units, asked for
// more views than a thread keeps the axes of, so that each call builds its
// axis from the kept sines: against `math::angles_to_axis` of the same
// angles, timed in the same run ("fresh_over_kept"). Likewise the double
// sines of the use key's forward row against `math::sin` and `math::cos`.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "game/cod2/view_axis.h"
#include "math/math.h"

namespace {

using namespace brov;

constexpr std::size_t VIEWS = 4096;

float unit_angle(std::uint32_t n) {
    return static_cast<float>(static_cast<std::int32_t>(n % 65536) - 32768) * 0.0054931640625f;
}

std::vector<std::array<float, 3>> unit_views() {
    std::vector<std::array<float, 3>> views(VIEWS);
    std::uint64_t seed = 0xB0A7u;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(seed >> 33);
    };
    for (auto& v : views)
        v = {unit_angle(32768 + next() % 31000 - 15500), unit_angle(next()), unit_angle(32768)};
    return views;
}

// Times `fresh` over the views once and `kept` over them each round, after
// one warming round of `kept`, and reports the ratio of their times a round.
template <typename Fresh, typename Kept>
void measure_fresh_over_kept(benchmark::State& state, Fresh fresh_of, Kept kept_of) {
    const std::vector<std::array<float, 3>> views = unit_views();
    for (const auto& v : views) kept_of(v);
    const auto fresh_start = std::chrono::steady_clock::now();
    for (const auto& v : views) fresh_of(v);
    const double fresh =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - fresh_start).count();
    double kept = 0.0;
    std::size_t rounds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& v : views) kept_of(v);
        kept += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++rounds;
    }
    state.counters["fresh_over_kept"] = kept > 0 ? fresh * static_cast<double>(rounds) / kept : 0.0;
    state.SetItemsProcessed(static_cast<std::int64_t>(rounds * VIEWS));
}

void BM_Cod2ViewAxisOfUnitAngles(benchmark::State& state) {
    measure_fresh_over_kept(
        state,
        [](const std::array<float, 3>& v) {
            benchmark::DoNotOptimize(math::angles_to_axis(v[0], v[1], v[2]));
        },
        [](const std::array<float, 3>& v) {
            benchmark::DoNotOptimize(game::cod2::view_axis_cod2(v[0], v[1], v[2]));
        });
}

void BM_Cod2ViewSinesDoubleOfUnitAngles(benchmark::State& state) {
    measure_fresh_over_kept(
        state,
        [](const std::array<float, 3>& v) {
            const double radians = static_cast<double>(v[1]) * 0.017453292519943295;
            benchmark::DoNotOptimize(math::sin(radians));
            benchmark::DoNotOptimize(math::cos(radians));
        },
        [](const std::array<float, 3>& v) { benchmark::DoNotOptimize(game::cod2::view_sines_double(v[1])); });
}

}  // namespace

BENCHMARK(BM_Cod2ViewAxisOfUnitAngles);
BENCHMARK(BM_Cod2ViewSinesDoubleOfUnitAngles);
