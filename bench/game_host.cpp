// The game host's builtin dispatch: a call whose name the host has already
// resolved (one list index and one indirect call) against the first, uncached
// call of the same name (the by-name lookup in the game's builtin set). The
// uncached side alternates between two copies of the atom table, so every
// call finds the cache keyed on the other table and resolves afresh. The
// ratio is the cached call's time over the first call's, in one run.
#include "game/host/game_host.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/entity/fields_testing.h"
#include "game/entity/table_testing.h"
#include "game/host_hooks/game_host_hooks_testing.h"
#include "game/rules_profile.h"
#include "gsc/atom.h"
#include "gsc/vm/ctx.h"

namespace {

using brov::game::host::BuiltinEntry;
using brov::gsc::Value;

brov::gsc::VmResult<Value> answer(brov::game::host::GameHost&, brov::gsc::vm::ScriptCtx&, brov::gsc::Receiver,
                                  std::span<const Value> args) {
    return Value::integer(static_cast<std::int32_t>(args.size()));
}

// A set about the size of a game's: the called name among many others.
std::vector<std::string> builtin_names() {
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) names.push_back("builtin_" + std::to_string(i));
    names.push_back("getentarray");
    return names;
}

void BM_CallBuiltinCachedAgainstFirstCall(benchmark::State& state) {
    const std::vector<std::string> names = builtin_names();
    std::vector<BuiltinEntry> entries;
    for (const std::string& n : names) entries.push_back(BuiltinEntry{n, answer});
    const brov::game::host::BuiltinSet set(brov::GameKind::Cod4, entries);
    brov::game::host::testing::GameHostHooksTesting hooks;
    auto host = std::make_unique<brov::game::host::GameHost>(
        brov::game::RULES_COD4, brov::game::entity::testing::fixture_field_name_maps(), set, hooks);

    brov::game::entity::testing::ScriptFixture script;
    brov::gsc::vm::ScriptCtx& ctx = script.ctx;
    const brov::gsc::Atom name = script.atoms.intern_exact("getentarray");
    brov::gsc::AtomTable copy = script.atoms.clone_table();
    brov::gsc::vm::ScriptCtx copy_ctx{copy, script.heap, script.notifies, script.calls, brov::gsc::StructId{},
                                      brov::gsc::ArrayId{}};
    const std::array<Value, 1> args{Value::integer(1)};
    constexpr int CALLS = 256;

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < CALLS; ++i) {
            benchmark::DoNotOptimize(host->call_builtin(ctx, name, brov::gsc::Receiver::none(), args));
        }
    }
    const double cached_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const auto first_start = std::chrono::steady_clock::now();
    for (std::int64_t it = 0; it < static_cast<std::int64_t>(state.iterations()); ++it) {
        for (int i = 0; i < CALLS; ++i) {
            brov::gsc::vm::ScriptCtx& c = i % 2 == 0 ? copy_ctx : ctx;
            benchmark::DoNotOptimize(host->call_builtin(c, name, brov::gsc::Receiver::none(), args));
        }
    }
    const double first_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - first_start).count();

    const double total = static_cast<double>(state.iterations()) * CALLS;
    state.SetItemsProcessed(static_cast<std::int64_t>(total));
    state.counters["cached_calls_per_s"] = cached_seconds > 0 ? total / cached_seconds : 0;
    state.counters["cached_over_first_call"] = first_seconds > 0 ? cached_seconds / first_seconds : 0;
}
BENCHMARK(BM_CallBuiltinCachedAgainstFirstCall);

}  // namespace
