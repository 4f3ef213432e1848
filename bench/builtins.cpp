// A builtin call from a script against a script-function call of the same
// arity, both in a loaded CoD 1.1 level. The timed loop runs a script loop of
// `getcvar` calls, each going through the game host's builtin dispatch after
// the first call resolved the name; the same loop calling a one-parameter
// script function instead is timed in the same run. "getcvar/script_call"
// is the time of a getcvar call over that of the script call (loop overhead
// included on both sides), so under 1 means the builtin is the cheaper call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/host/game_host.h"
#include "game/script/load.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/bsp59.h"

namespace {

using namespace brov;

constexpr std::int32_t CALLS = 1000;

constexpr std::string_view MAP_SCRIPT = R"(main() {}

echo(name)
{
    return name;
}

loop_getcvar(n)
{
    for (i = 0; i < n; i++)
        getcvar("sv_hostname");
}

loop_echo(n)
{
    for (i = 0; i < n; i++)
        echo("sv_hostname");
}
)";

void BM_GetcvarAgainstScriptCall(benchmark::State& state) {
    brov::testing::TempDir dir;
    auto files = tools::mount_bsp59_map(dir.path(), "pak0.pk3", "maps/mp/t1.bsp", tools::scene_box_room());
    if (!files) {
        state.SkipWithError("the room does not mount");
        return;
    }
    const std::map<std::string, std::string> scripts = {
        {"maps/mp/gametypes/_callbacksetup", "SetupCallbacks() {}\nCodeCallback_StartGameType() {}\n"},
        {"maps/mp/gametypes/dm", "main() { maps\\mp\\gametypes\\_callbacksetup::SetupCallbacks(); }\n"},
        {"maps/mp/t1", std::string(MAP_SCRIPT)},
    };
    game::script::LevelLoadInputs in;
    in.source = [&scripts](std::string_view path) -> std::optional<std::string> {
        auto it = scripts.find(std::string(path));
        if (it == scripts.end()) return std::nullopt;
        return it->second;
    };
    in.files = *files;
    in.cvars.insert_or_assign("sv_hostname", Cvar{"bench"});
    game::script::LevelLoadOutcome r =
        game::script::load_level_scripts_cod1(game::RULES_COD1_1_1, "t1", "dm", std::move(in), {});
    if (!r) {
        state.SkipWithError(r.error().error.joined().c_str());
        return;
    }
    gsc::vm::Vm& vm = r->vm;
    game::level::LevelState& host = *r->state;
    const gsc::Atom file = vm.atoms().intern_atom("maps/mp/t1");
    const gsc::Receiver level = gsc::Receiver::structure(vm.level());
    const auto run = [&](gsc::Atom loop, std::int32_t n) {
        return vm.call_immediate(host, file, loop, level, {gsc::Value::integer(n)}).has_value();
    };
    const gsc::Atom loop_getcvar = vm.atoms().intern_atom("loop_getcvar");
    const gsc::Atom loop_echo = vm.atoms().intern_atom("loop_echo");
    // The first call resolves the builtin's name; every timed one finds it.
    if (!run(loop_getcvar, 1) || !run(loop_echo, 1)) {
        state.SkipWithError("a loop does not run");
        return;
    }

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(run(loop_getcvar, CALLS));
    const double getcvar_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const auto peer_start = std::chrono::steady_clock::now();
    for (std::int64_t it = 0; it < static_cast<std::int64_t>(state.iterations()); ++it) {
        benchmark::DoNotOptimize(run(loop_echo, CALLS));
    }
    const double script_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - peer_start).count();

    const double total = static_cast<double>(state.iterations()) * CALLS;
    state.SetItemsProcessed(static_cast<std::int64_t>(total));
    state.counters["getcvar_calls_per_s"] = getcvar_seconds > 0 ? total / getcvar_seconds : 0;
    state.counters["script_calls_per_s"] = script_seconds > 0 ? total / script_seconds : 0;
    state.counters["getcvar/script_call"] = script_seconds > 0 ? getcvar_seconds / script_seconds : 0;
}
BENCHMARK(BM_GetcvarAgainstScriptCall)->Unit(benchmark::kMicrosecond);

}  // namespace
