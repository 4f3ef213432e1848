// The entity lookup and the math builtins through the host's dispatch, on a
// CoD 1.1 level of 900 script entities.
//
// `getentarray` by classname: the same search answered from the cache
// against one that scans the table every time (the access count moved by a
// lookup of a handle between two calls), in the same run;
// "cached_over_cold" under 1 is the share of a scan the cache costs.
//
// The math rows of each game's arithmetic against CoD4's single-precision
// mode: "over_mode3" is a mode's time over mode 3's for the same calls.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "game/entity/table_testing.h"
#include "game/fields/write.h"
#include "game/host/level_state.h"

namespace {

using brov::gsc::Value;
namespace game = brov::game;

constexpr int ENTITIES = 900;

struct Level {
    game::entity::testing::ScriptFixture script;
    std::unique_ptr<game::level::LevelState> host;

    explicit Level(const game::RulesProfile& profile) : host(game::level::new_level_state(profile, {})) {}

    brov::gsc::Atom atom(std::string_view text) { return script.atoms.intern_exact(text); }
    brov::gsc::VmResult<Value> call(brov::gsc::Atom name, std::span<const Value> args) {
        return host->call_builtin(script.ctx, name, brov::gsc::Receiver::none(), args);
    }
    // Entities of three classnames in turn, the searched one every third.
    bool populate() {
        const std::array<Value, 3> classnames{Value::string(atom("script_origin")),
                                              Value::string(atom("mp_tdm_spawn")),
                                              Value::string(atom("script_model"))};
        const brov::gsc::Atom classname = atom("classname");
        for (int i = 0; i < ENTITIES; ++i) {
            brov::Result<game::entity::EntityHandle> h = host->table().spawn_entity(script.ctx);
            if (!h) return false;
            if (game::fields::host_set_field_unchecked(*host, script.ctx, h->number, h->generation, classname,
                                                       classnames[static_cast<std::size_t>(i % 3)])) {
                return false;
            }
        }
        return true;
    }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_GetEntArrayCachedAgainstCold(benchmark::State& state) {
    Level level(game::RULES_COD1_1_1);
    if (!level.populate()) {
        state.SkipWithError("the entities do not spawn");
        return;
    }
    const brov::gsc::Atom getentarray = level.atom("getentarray");
    const std::array<Value, 2> args{Value::string(level.atom("mp_tdm_spawn")), Value::string(level.atom("classname"))};
    const std::uint64_t scans_before = level.host->ent_array_cache.scans;

    const auto cached_start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(level.call(getentarray, args));
    const double cached = seconds_since(cached_start);
    const std::uint64_t cached_scans = level.host->ent_array_cache.scans - scans_before;

    // A mutable lookup of an entity moves the table's access count, so every
    // search scans.
    const auto cold_start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(state.iterations()); ++i) {
        benchmark::DoNotOptimize(level.host->table().entity_at_number(100));
        benchmark::DoNotOptimize(level.call(getentarray, args));
    }
    const double cold = seconds_since(cold_start);

    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["cached_scans"] = static_cast<double>(cached_scans);
    state.counters["cached_over_cold"] = cold > 0 ? cached / cold : 0;
}
BENCHMARK(BM_GetEntArrayCachedAgainstCold);

// One round of the math rows whose arithmetic differs between the modes.
struct MathCalls {
    std::vector<std::pair<brov::gsc::Atom, std::vector<Value>>> calls;

    explicit MathCalls(Level& level) {
        const Value a = Value::vector({3.5f, -4.25f, 12.0f});
        const Value b = Value::vector({-7.0f, 0.5f, 2.75f});
        const Value angle = Value::number(33.3f);
        calls = {
            {level.atom("distance"), {a, b}},          {level.atom("distancesquared"), {a, b}},
            {level.atom("length"), {a}},               {level.atom("vectornormalize"), {a}},
            {level.atom("vectortoangles"), {a}},       {level.atom("anglestoforward"), {b}},
            {level.atom("anglestoright"), {b}},        {level.atom("anglestoup"), {b}},
            {level.atom("closer"), {a, b, a}},         {level.atom("sin"), {angle}},
            {level.atom("cos"), {angle}},              {level.atom("tan"), {angle}},
            {level.atom("asin"), {Value::number(0.3f)}}, {level.atom("acos"), {Value::number(0.3f)}},
            {level.atom("atan"), {angle}},
        };
    }
};

// The time of `rounds` rounds of the math calls on a level of `profile`.
double math_seconds(const game::RulesProfile& profile, std::int64_t rounds) {
    Level level(profile);
    const MathCalls calls(level);
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < rounds; ++i) {
        for (const auto& [name, args] : calls.calls) benchmark::DoNotOptimize(level.call(name, args));
    }
    return seconds_since(start);
}

void BM_MathBuiltinsAgainstMode3(benchmark::State& state, const game::RulesProfile* profile) {
    Level level(*profile);
    const MathCalls calls(level);
    for (const auto& [name, args] : calls.calls) {
        if (!level.call(name, args)) {
            state.SkipWithError("a math row fails");
            return;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const auto& [name, args] : calls.calls) benchmark::DoNotOptimize(level.call(name, args));
    }
    const double mode = seconds_since(start);
    const double mode3 = math_seconds(game::RULES_COD4, static_cast<std::int64_t>(state.iterations()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * calls.calls.size()));
    state.counters["over_mode3"] = mode3 > 0 ? mode / mode3 : 0;
}
BENCHMARK_CAPTURE(BM_MathBuiltinsAgainstMode3, mode0_cod1_1, &game::RULES_COD1_1_1);
BENCHMARK_CAPTURE(BM_MathBuiltinsAgainstMode3, mode1_uo, &game::RULES_UO);
BENCHMARK_CAPTURE(BM_MathBuiltinsAgainstMode3, mode2_cod2, &game::RULES_COD2);
BENCHMARK_CAPTURE(BM_MathBuiltinsAgainstMode3, mode3_cod4, &game::RULES_COD4);

}  // namespace
