// The CoD1 frame's player queues at their busiest: a drain of 64 damage
// events over 64 players (each event with its queued damage op, so every
// player takes damage and feedback), and the push-apart test of 64 players
// standing on one spot (every player overlaps every other). Each reports
// its time against an empty frame of the same level measured in the same
// run (`over_empty_frame`) and its share of the 50 ms tick.

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "engine/stock_cvars.h"
#include "game/cod1/frame.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/think.h"
#include "game/cod1/push.h"
#include "game/cod1/sim_ops.h"
#include "hosts/cod1/slots_testing.h"

namespace {

using namespace brov;
using namespace brov::hosts::cod1;
// The host's fixtures; the game's, which the host's namespace also reaches, share the name.
namespace testing = brov::hosts::cod1::testing;

constexpr std::size_t PLAYERS = 64;

// The seconds one empty frame of a 64-slot level takes, over `frames`.
double empty_frame_seconds(std::int64_t frames) {
    std::unique_ptr<LevelCod1> level = hosts::cod1::testing::level_cod1(6);
    std::vector<FrameSlotCod1> slots(PLAYERS);
    std::vector<ThinkResultCod1> thinks(PLAYERS);
    FrameInputsCod1 inputs;
    inputs.slots = slots;
    inputs.protocol = 6;
    game::cod1::testing::FrameStepsTesting steps;
    std::int32_t time = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < frames; ++i) {
        time += 50;
        inputs.level_time = time;
        inputs.real_time = time;
        GameFrameResult r = G_RunFrame_cod1(level.get(), inputs, thinks, steps);
        benchmark::DoNotOptimize(r);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
           static_cast<double>(frames);
}

void report(benchmark::State& state, double seconds) {
    const double per = seconds / static_cast<double>(state.iterations());
    const double empty = empty_frame_seconds(static_cast<std::int64_t>(state.iterations()));
    state.counters["over_empty_frame"] = empty > 0 ? per / empty : 0;
    state.counters["share_of_tick"] = per / 0.05;
}

void BM_DamageDrain64(benchmark::State& state) {
    ServerStateCod1 server = hosts::cod1::testing::server_cod1(PLAYERS, 6);
    std::unique_ptr<LevelCod1> level = hosts::cod1::testing::level_cod1(6);
    level->state->own.cvars = engine::seed_retail_cvars_cod1(6);
    for (std::size_t i = 0; i < PLAYERS; ++i) {
        hosts::cod1::testing::place_client(server, i,
                              hosts::cod1::testing::v4(203, 0, static_cast<std::uint8_t>(113 + i / 200),
                                          static_cast<std::uint8_t>(1 + i)),
                              "p", CS_ACTIVE, static_cast<std::uint16_t>(1000 + i));
        PlayerCod1& p = server.slots[i]->player.emplace(new_player_cod1({}, 0.0f, {}));
        respawn_player_cod1(p, LifeState::Playing, {static_cast<float>(i) * 40.0f, 0.0f, 0.0f}, 0.0f, {});
        p.settings.max_health = 100;
        level->state->clients.records[i].health = 100;
    }
    std::int32_t time = 0;
    double seconds = 0;
    for (auto _ : state) {
        time += 50;
        std::vector<SimEventCod1> batch;
        batch.reserve(PLAYERS);
        for (std::size_t i = 0; i < PLAYERS; ++i) {
            SimOpDamaged hit;
            hit.damage = 5;
            hit.direction = {1.0f, 0.0f, 0.0f};
            hit.knockback = true;
            level->player_ops.sim_ops.push_back({i, hit});
            game::script::PlayerDamageEvent e;
            e.target = i;
            e.damage = 5;
            batch.emplace_back(std::move(e));
        }
        const auto start = std::chrono::steady_clock::now();
        drain_sim_ops(player_slots_cod1(server), PLAYERS, *level, std::move(batch), -1, default_think_steps(), time);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report(state, seconds);
}
BENCHMARK(BM_DamageDrain64)->Unit(benchmark::kMicrosecond);

void BM_PushApart64AtOneSpot(benchmark::State& state) {
    std::vector<PlayerSummaryCod1> summaries(PLAYERS);
    for (PlayerSummaryCod1& s : summaries) {
        s.health = 100;
        s.contents = static_cast<std::int32_t>(CONTENTS_BODY_COD1);
        s.mins = {-15.0f, -15.0f, 0.0f};
        s.maxs = {15.0f, 15.0f, 70.0f};
        s.move_speed = 190.0f;
        s.playing = true;
        s.alive_playing = true;
    }
    math::GameRandom random = math::GameRandom::lagged(1);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (std::size_t p = 0; p < PLAYERS; ++p) {
            std::optional<PushApartCod1> r = find_push_apart(p, summaries, random, true);
            benchmark::DoNotOptimize(r);
        }
    }
    report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}
BENCHMARK(BM_PushApart64AtOneSpot)->Unit(benchmark::kMicrosecond);

}  // namespace
