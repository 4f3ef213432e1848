// The CoD 1.1 level load of a small level: a full compile against a restart
// that reuses the whole compile. The timed loop is the restart; the full
// loads are timed in the same run, and "restart/full" is the restart's time
// over theirs (the share of a load that the compile cache saves is
// 1 - restart/full).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "game/script/load.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/bsp59.h"

namespace {

using namespace brov;

// A gametype of a few dozen functions, so the compile has work to skip.
std::map<std::string, std::string> level_scripts() {
    std::string gametype = "main()\n{\n    maps\\mp\\gametypes\\_callbacksetup::SetupCallbacks();\n";
    for (int i = 0; i < 40; ++i) gametype += fmt::format("    level.v{0} = f{0}({0});\n", i);
    gametype += "}\n";
    for (int i = 0; i < 40; ++i) {
        gametype += fmt::format("f{}(x)\n{{\n    s = 0;\n    for (i = 0; i < x; i++)\n        s = s + i * {};\n"
                                "    if (s > 100)\n        s = s % 100;\n    return s;\n}}\n",
                                i, i + 1);
    }
    return {
        {"maps/mp/gametypes/_callbacksetup", "SetupCallbacks() {}\nCodeCallback_StartGameType() {}\n"},
        {"maps/mp/gametypes/dm", gametype},
        {"maps/mp/t1", "main() { level.map = 1; }\n"},
    };
}

game::script::LevelLoadOutcome load(const std::map<std::string, std::string>& scripts,
                                    const std::shared_ptr<fs::FileSet>& files, game::script::LevelCarry carry) {
    game::script::LevelLoadInputs in;
    in.source = [&scripts](std::string_view path) -> std::optional<std::string> {
        auto it = scripts.find(std::string(path));
        if (it == scripts.end()) return std::nullopt;
        return it->second;
    };
    in.files = files;
    return game::script::load_level_scripts_cod1(game::RULES_COD1_1_1, "t1", "dm", std::move(in),
                                                 std::move(carry));
}

void BM_LevelRestartAgainstFullLoad(benchmark::State& state) {
    brov::testing::TempDir dir;
    auto files = tools::mount_bsp59_map(dir.path(), "pak0.pk3", "maps/mp/t1.bsp", tools::scene_box_room());
    if (!files) {
        state.SkipWithError("the room does not mount");
        return;
    }
    const std::map<std::string, std::string> scripts = level_scripts();

    constexpr int FULL_RUNS = 20;
    double full_total = 0.0;
    std::optional<game::script::LevelLoadOutcome> first;
    for (int i = 0; i < FULL_RUNS; ++i) {
        const auto start = std::chrono::steady_clock::now();
        game::script::LevelLoadOutcome r = load(scripts, *files, {});
        full_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!r) {
            state.SkipWithError(r.error().error.joined().c_str());
            return;
        }
        first.emplace(std::move(r));
    }
    const game::script::SharedLevelCompileCache cache = (*first)->compile_cache;

    double restart_total = 0.0;
    for (auto _ : state) {
        game::script::LevelCarry carry;
        carry.level_cache = cache;
        const auto start = std::chrono::steady_clock::now();
        game::script::LevelLoadOutcome r = load(scripts, *files, std::move(carry));
        restart_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(r);
    }
    const double restart = restart_total / static_cast<double>(state.iterations());
    const double full = full_total / FULL_RUNS;
    state.counters["restart/full"] = full > 0.0 ? restart / full : 0.0;
}
BENCHMARK(BM_LevelRestartAgainstFullLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
