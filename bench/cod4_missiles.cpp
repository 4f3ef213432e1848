// The CoD4 missile pass with 100 grenades and 20 rockets flying in the demo
// install's box room, against the same number of missile step traces alone
// (the pass's default world trace, one per missile): "pass/traces" is the
// ratio of their times in the same run, the cost of the pass's settling,
// impacts and bookkeeping over the traces it needs. The missiles are placed
// anew before every pass (not timed), so each pass flies all of them.
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cod4/weapon_move_params.h"
#include "game/cod4/missile.h"
#include "game/cod4/playing_level_testing.h"
#include "gsc/vm/throwaway_ctx.h"

namespace {

using namespace brov;
namespace cod4g = brov::game::cod4;
using brov::cod4::weapon_move_param_cod4;

constexpr std::string_view MISSILE_CALLBACKS = R"(SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j)
{
}

CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j)
{
}
)";

constexpr int GRENADES = 100;
constexpr int ROCKETS = 20;

[[noreturn]] void missile_bench_failed(const std::string& what) {
    std::fprintf(stderr, "cod4_missiles: %s\n", what.c_str());
    std::abort();
}

void put_word(brov::cod4::WeaponMoveParamsCod4& p, std::uint16_t offset, std::uint32_t word) {
    for (std::size_t i = 0; i < 4; ++i) p.raw.at(offset + i) = static_cast<std::uint8_t>(word >> (8 * i));
}

void BM_Cod4MissilePass(benchmark::State& state) {
    auto made = cod4g::testing::make_playing_level_cod4(MISSILE_CALLBACKS, 0, 20, 1);
    if (!made) missile_bench_failed(made.error().joined());
    cod4g::testing::PlayingLevelCod4& playing = **made;
    game::script::Level& level = *playing.level;
    cod4g::HostState& cod4 = cod4g::cod4_host_state(*level.state);

    brov::cod4::WeaponMoveParamsCod4 grenade;
    put_word(grenade, weapon_move_param_cod4("weaponType"), 1);
    brov::cod4::WeaponMoveParamsCod4 rocket;
    put_word(rocket, weapon_move_param_cod4("weaponType"), 2);
    put_word(rocket, weapon_move_param_cod4("projectileSpeed"), 1000);
    put_word(rocket, weapon_move_param_cod4("projImpactExplode"), 1);
    put_word(rocket, weapon_move_param_cod4("destabilizationRateTime"), std::bit_cast<std::uint32_t>(0.1f));
    put_word(rocket, weapon_move_param_cod4("destabilizationCurvatureMax"), std::bit_cast<std::uint32_t>(5.0f));
    cod4.weapon_cache.entries.resize(3);
    cod4.weapon_cache.entries[1].params = std::make_shared<const brov::cod4::WeaponMoveParamsCod4>(grenade);
    cod4.weapon_cache.entries[2].params = std::make_shared<const brov::cod4::WeaponMoveParamsCod4>(rocket);

    std::vector<game::entity::EntityHandle> entities;
    {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        for (int n = 0; n < GRENADES + ROCKETS; ++n) entities.push_back(*level.state->table().spawn_entity(scratch.ctx));
    }
    std::mt19937 rng(163);
    std::uniform_real_distribution<float> place(20.0f, 236.0f);
    std::uniform_real_distribution<float> speed(-400.0f, 400.0f);
    std::int32_t now = 10000;
    const auto reset = [&] {
        cod4.missiles.clear();
        for (int n = 0; n < GRENADES + ROCKETS; ++n) {
            cod4g::MissileRecordCod4 m;
            m.entity = entities[static_cast<std::size_t>(n)];
            m.weapon = n < GRENADES ? 1 : 2;
            m.grenade = n < GRENADES;
            m.origin = {place(rng), place(rng), 20.0f + place(rng) * 0.4f};
            const math::Vec3 v = n < GRENADES ? math::Vec3{speed(rng), speed(rng), speed(rng) * 0.5f}
                                              : math::Vec3{speed(rng) * 2.5f, speed(rng) * 2.5f, 0.0f};
            m.pos = net::Trajectory{n < GRENADES ? net::TrajectoryType::Gravity : net::TrajectoryType::Linear,
                                    now - 50, 0, m.origin, v};
            cod4.missiles.push_back(m);
        }
    };
    cod4g::MissilePassServicesCod4 services;
    double pass_total = 0.0;
    double trace_total = 0.0;
    for (auto _ : state) {
        now += 50;
        level.state->level_clock.time = now;
        reset();
        const auto t0 = std::chrono::steady_clock::now();
        for (const cod4g::MissileRecordCod4& m : cod4.missiles) {
            const double t = 0.05;
            const math::Vec3 to{static_cast<float>(m.origin[0] + t * m.pos.trDelta[0]),
                                static_cast<float>(m.origin[1] + t * m.pos.trDelta[1]),
                                static_cast<float>(m.origin[2] + t * m.pos.trDelta[2])};
            benchmark::DoNotOptimize(services.trace(level, m, m.origin, to));
        }
        const auto t1 = std::chrono::steady_clock::now();
        cod4g::missile_pass_cod4(level, services);
        const auto t2 = std::chrono::steady_clock::now();
        trace_total += std::chrono::duration<double>(t1 - t0).count();
        pass_total += std::chrono::duration<double>(t2 - t1).count();
        level.state->script.pending_notifies.clear();
        cod4.frame.entities_to_free.clear();
    }
    state.counters["pass/traces"] = trace_total > 0.0 ? pass_total / trace_total : 0.0;
    state.counters["passes_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cod4MissilePass);

}  // namespace
