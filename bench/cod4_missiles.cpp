// Figures of CoD4 missiles and explosions. The missile pass with 100
// grenades and 20 rockets flying in the demo install's box room, against
// the same number of missile step traces alone (the pass's default world
// trace, one per missile): "pass/traces" is the ratio of their times in the
// same run, the cost of the pass's settling, impacts and bookkeeping over
// the traces it needs. The missiles are placed anew before every pass (not
// timed), so each pass flies all of them. Then the splash of one blast on
// 64 players against the radius job's candidate loop without it, and 64
// grenades landing and exploding against the CoD2 grenade step (below).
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

#include "bench/cod2_grenade_room.h"
#include "bench/cod4_grid_players.h"
#include "cod4/weapon_move_params.h"
#include "game/cod4/host_state.h"
#include "game/cod4/missile.h"
#include "game/cod4/missile_testing.h"
#include "game/cod4/playing_level_testing.h"
#include "game/cod4/radius.h"
#include "game/host/world_record_hooks.h"
#include "gsc/vm/throwaway_ctx.h"
#include "world/entity_numbers.h"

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
    put_word(rocket, weapon_move_param_cod4("destabilizationCurvatureMax"),
             std::bit_cast<std::uint32_t>(5.0f));
    cod4.weapon_cache.entries.resize(3);
    cod4.weapon_cache.entries[1].params = std::make_shared<const brov::cod4::WeaponMoveParamsCod4>(grenade);
    cod4.weapon_cache.entries[2].params = std::make_shared<const brov::cod4::WeaponMoveParamsCod4>(rocket);

    std::vector<game::entity::EntityHandle> entities;
    {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        for (int n = 0; n < GRENADES + ROCKETS; ++n)
            entities.push_back(*level.state->table().spawn_entity(scratch.ctx));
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
    cod4g::testing::MissilePassServicesTestingCod4 services;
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

constexpr std::uint32_t RADIUS_PLAYERS = 64;

// One blast in the middle of 64 players: the splash of each player (its
// sight of five points through the world and the falloff) against the
// candidate loop of the radius job with that step left out: "step_a/loop"
// is the ratio of their times in the same run.
void BM_Cod4RadiusStepA64(benchmark::State& state) {
    auto made = cod4g::testing::make_playing_level_cod4(brov::bench::GRID_PLAYER_CALLBACKS_COD4,
                                                        RADIUS_PLAYERS, 20, 2);
    if (!made) missile_bench_failed(made.error().joined());
    game::script::Level& level = *(*made)->level;
    const cod4g::HostState& cod4 = cod4g::cod4_host_state(*level.state);
    cod4g::RadiusDamageParams blast;
    blast.origin = {120, 120, 30};
    blast.range = 400.0f;
    blast.max_damage = 200.0f;
    blast.min_damage = 50.0f;
    const std::int32_t now = level.state->level_clock.time;
    double step_total = 0.0;
    double loop_total = 0.0;
    std::int64_t damage = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const cod4g::RadiusTarget& t :
             cod4g::gather_damage_candidates_cod4(*level.state, cod4, blast, world::ENTITY_NUM_NONE)) {
            benchmark::DoNotOptimize(t);
        }
        const auto t1 = std::chrono::steady_clock::now();
        for (const cod4g::RadiusTarget& t :
             cod4g::gather_damage_candidates_cod4(*level.state, cod4, blast, world::ENTITY_NUM_NONE)) {
            if (t.kind != cod4g::CANDIDATE_PLAYER_COD4) continue;
            cod4g::LevelExplosionSightCod4 sight(cod4, t.first, world::ENTITY_NUM_NONE,
                                                 cod4g::EXPLOSION_SIGHT_MASK_COD4);
            damage += cod4g::radius_damage_step_a_cod4(cod4, t.first, blast, now, sight).damage;
        }
        const auto t2 = std::chrono::steady_clock::now();
        loop_total += std::chrono::duration<double>(t1 - t0).count();
        step_total += std::chrono::duration<double>(t2 - t1).count();
    }
    benchmark::DoNotOptimize(damage);
    state.counters["step_a/loop"] = loop_total > 0.0 ? step_total / loop_total : 0.0;
    state.counters["blasts_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cod4RadiusStepA64);

// 64 frag grenades dropped onto the floor among 64 players: each frame's
// missile pass lands them (the impact response) and, their fuses run out,
// explodes every one (event, splash on the players, removal), against the
// CoD2 missile step of 64 grenades bouncing in its room in the same run:
// "cod4/cod2" is the ratio of their times.
void BM_Cod4GrenadeExplosions64(benchmark::State& state) {
    auto made = cod4g::testing::make_playing_level_cod4(brov::bench::GRID_PLAYER_CALLBACKS_COD4,
                                                        RADIUS_PLAYERS, 20, 2);
    if (!made) missile_bench_failed(made.error().joined());
    game::script::Level& level = *(*made)->level;
    cod4g::HostState& cod4 = cod4g::cod4_host_state(*level.state);
    brov::cod4::WeaponMoveParamsCod4 frag;
    put_word(frag, weapon_move_param_cod4("weaponType"), 1);
    put_word(frag, weapon_move_param_cod4("explosionRadius"), 256);
    put_word(frag, weapon_move_param_cod4("explosionRadiusMin"), 50);
    put_word(frag, weapon_move_param_cod4("explosionInnerDamage"), 1);
    put_word(frag, weapon_move_param_cod4("explosionOuterDamage"), 1);
    put_word(frag, weapon_move_param_cod4("damageConeAngle"), std::bit_cast<std::uint32_t>(180.0f));
    cod4.weapon_cache.entries.resize(2);
    cod4.weapon_cache.entries[1].params = std::make_shared<const brov::cod4::WeaponMoveParamsCod4>(frag);
    std::mt19937 rng(166);
    std::uniform_real_distribution<float> place(20.0f, 236.0f);
    // The same 64 entities serve every frame: the pass's frees are dropped.
    std::vector<game::entity::EntityHandle> entities;
    {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        for (int n = 0; n < 64; ++n) entities.push_back(*level.state->table().spawn_entity(scratch.ctx));
    }
    bench::Cod2GrenadeRoom cod2_room;
    std::int32_t now = level.state->level_clock.time;
    double cod4_total = 0.0;
    double cod2_total = 0.0;
    std::int64_t exploded = 0;
    for (auto _ : state) {
        now += 50;
        level.state->level_clock.time = now;
        cod4.missiles.clear();
        {
            for (int n = 0; n < 64; ++n) {
                cod4g::MissileRecordCod4 m;
                m.entity = entities[static_cast<std::size_t>(n)];
                m.weapon = 1;
                m.grenade = true;
                m.frag = true;
                m.owner_kind = 1;
                m.owner = static_cast<std::uint32_t>(n);
                m.origin = {place(rng), place(rng), 6.0f};
                m.pos = net::Trajectory{net::TrajectoryType::Gravity, now - 50, 0, m.origin, {0, 0, -200}};
                m.fuse_time = now;
                cod4.missiles.push_back(m);
            }
        }
        const auto t0 = std::chrono::steady_clock::now();
        cod4g::missile_pass_cod4(level, cod4g::default_missile_pass_services_cod4());
        const auto t1 = std::chrono::steady_clock::now();
        cod2_room.advance();
        cod2_room.step();
        const auto t2 = std::chrono::steady_clock::now();
        cod4_total += std::chrono::duration<double>(t1 - t0).count();
        cod2_total += std::chrono::duration<double>(t2 - t1).count();
        state.PauseTiming();
        exploded += static_cast<std::int64_t>(cod4.explosion_events.size());
        level.state->script.pending_notifies.clear();
        {
            // The explosions' event entities are freed, so the table never fills.
            game::host::WorldRecordHooks hooks(*level.state);
            for (const cod4g::ExplosionEventCod4& e : cod4.explosion_events) {
                game::entity::free_entity(level.state->table(), hooks, e.entity.number, e.entity.generation);
            }
        }
        cod4.frame.entities_to_free.clear();
        cod4.explosion_events.clear();
        cod4.splash_damage.clear();
        state.ResumeTiming();
    }
    if (exploded != 64 * static_cast<std::int64_t>(state.iterations()))
        missile_bench_failed("a grenade did not explode");
    state.counters["cod4/cod2"] = cod2_total > 0.0 ? cod4_total / cod2_total : 0.0;
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cod4GrenadeExplosions64);

}  // namespace
