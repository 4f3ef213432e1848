// The CoD2 weapon give (with its offhand choice) and player damage on every
// one of 64 players, against the shared handlers of the same names on the
// same level. "vs_shared" is the CoD2 round's time over the shared round's,
// so 1.5 means the CoD2 forms take half as long again.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/builtins_cod2_round.h"

namespace {

using namespace brov;
using brov::bench::Cod2Level;
using brov::bench::round_seconds;
using gsc::Value;

void BM_GiveAndDamage64Cod2(benchmark::State& state) {
    Cod2Level f;
    const std::vector<Value> hit_shared = {Value(), Value(), Value::integer(10), Value::integer(0),
                                           f.str("MOD_RIFLE_BULLET"), f.str("rifle_mp"), Value::vector({1, 2, 3}),
                                           Value::vector({0, 3, 4}), f.str("head")};
    double cod2 = 0.0;
    double shared = 0.0;
    for (auto _ : state) {
        cod2 += brov::bench::cod2_round_seconds(f);
        shared += round_seconds(f, game::builtins::builtin_giveweapon, game::builtins::builtin_finishplayerdamage,
                                hit_shared);
    }
    state.counters["vs_shared"] = shared > 0.0 ? cod2 / shared : 0.0;
    state.counters["cod2_rounds"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / (cod2 > 0.0 ? cod2 : 1.0));
}
BENCHMARK(BM_GiveAndDamage64Cod2);

}  // namespace
