// The CoD1 client command pass of one frame: 64 players walking on a room,
// three usercmds each, run through the whole pass (ordering, the think with
// its product move, the entity refresh and link, the publication), against
// the product move alone on the same usercmds from the same records in the
// same run. think_over_pmove is the pass's time over the bare moves' time,
// so what it is above 1 is the think's own share; frame_share is the pass
// against the 50 ms tick.
//
// A level served at any protocol but 1 (the 64-client process runs at 6)
// clips bodies with the collision variant 1 capsules, the fixed room here
// with variant 0; the benchmarks whose names end in "Variant1" run the same
// pass on a variant 1 world.
//
// BM_ClientCommandPassCod1ColdCaches runs the same pass after writing over
// more memory than the caches hold before each frame, outside the timed
// part: the served loop runs a few milliseconds every 50, so its kept tables
// are cold when a frame starts, which the warm frames back to back never
// show. BM_ClientCommandPassCod1Frames100 is the warm pass over a fixed
// number of frames, for instruction counts.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/area/area_tree.h"
#include "game/cod1/pmove_stance.h"
#include "game/script/clients.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/think.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace {

namespace cod1 = brov::hosts::cod1;
namespace mv = brov::game::cod1;

constexpr std::size_t CLIENTS = 64;
constexpr int USERCMDS = 3;

struct Bench {
    cod1::ServerStateCod1 server = cod1::testing::server_cod1(CLIENTS, 6);

    explicit Bench(std::uint8_t variant) {
        server.server_time = 100000;
        server.game_world.level_world = std::make_shared<brov::game::level::LevelWorld>(
            [] { return brov::world::build_collision_world(brov::tools::scene_box_room().record, {}); });
        server.game_world.level_world->collision.set_collision_variant(variant);
        server.level.emplace(std::move(*cod1::testing::level_cod1(6)));
        cod1::LevelCod1& level = *server.level;
        level.state->geometry.area_tree = brov::game::area::build_level_area_tree({-256, -256, 0}, {256, 256, 256});
        for (std::size_t i = 0; i < CLIENTS; ++i) {
            const auto n = static_cast<std::uint8_t>(i);
            cod1::ClientSlotCod1& slot = cod1::testing::place_client(
                server, i, cod1::testing::v4(203, 0, 113, n), fmt::format("p{}", i), cod1::CS_ACTIVE,
                static_cast<std::uint16_t>(1000 + i));
            slot.player = cod1::new_player_cod1({}, 0.0f, {});
            // An 8 x 8 grid 56 units apart, everybody walking the same way.
            const brov::math::Vec3 origin{-196.0f + 56.0f * static_cast<float>(i % 8),
                                          -196.0f + 56.0f * static_cast<float>(i / 8), 16.0f};
            cod1::respawn_player_cod1(*slot.player, cod1::LifeState::Playing, origin, 0.0f, {});
            slot.player->move.ps.speed = 190.0f;
            slot.player->move.ps.gravity = 800.0f;
            slot.command_time = {server.server_time - 50, server.server_time - 50};
            brov::game::script::ThrowawayCtx scratch(level.vm);
            brov::game::script::spawn_client_entity(level, scratch.ctx, static_cast<std::uint32_t>(i),
                                                    slot.name);
        }
    }

    // The usercmds of one frame for client i: forward, turning a little.
    brov::cod1::UserCmdCod1 usercmd(std::size_t i, int k) const {
        brov::cod1::UserCmdCod1 u;
        u.server_time = server.server_time - 50 + 17 * (k + 1) - (k == USERCMDS - 1 ? 1 : 0);
        u.forward_move = static_cast<std::int8_t>((server.server_time / 1000) % 2 == 0 ? 127 : -127);
        u.angles[1] = static_cast<std::int32_t>(i * 512 + static_cast<std::size_t>(server.server_time));
        return u;
    }
};

// More than the last level cache of the machines the project runs on.
constexpr std::size_t EVICT_BYTES = std::size_t{64} << 20;

void run_command_pass(benchmark::State& state, bool cold, std::uint8_t variant = 0) {
    Bench bench(variant);
    std::vector<std::uint8_t> evict(cold ? EVICT_BYTES : 0);
    std::uint8_t stamp = 0;
    cod1::ServerStateCod1& server = bench.server;
    brov::world::TraceContext context;
    context.world = &server.game_world.level_world->collision;
    const brov::game::weapon::WeaponTable weapons;
    double pass_seconds = 0;
    double pmove_seconds = 0;
    std::uint64_t packet = 1;
    for (auto _ : state) {
        server.server_time += 50;
        // The bare moves first, on copies of the records as they stand.
        std::vector<mv::ClientMoveCod1> copies;
        copies.reserve(CLIENTS);
        for (std::size_t i = 0; i < CLIENTS; ++i) copies.push_back(server.slots[i]->player->move);
        const auto bare = std::chrono::steady_clock::now();
        mv::Cod1Steps steps;
        float sum = 0;
        for (std::size_t i = 0; i < CLIENTS; ++i) {
            std::int32_t from = server.slots[i]->command_time[1];
            for (int k = 0; k < USERCMDS; ++k) {
                const brov::cod1::UserCmdCod1 u = bench.usercmd(i, k);
                mv::pmove_cod1(steps, copies[i], u, static_cast<float>(u.server_time - from) * 0.001f,
                               &context, weapons);
                from = u.server_time;
            }
            sum += copies[i].ps.origin[0];
        }
        pmove_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - bare).count();
        benchmark::DoNotOptimize(sum);

        for (int k = 0; k < USERCMDS; ++k, ++packet) {
            for (std::size_t i = 0; i < CLIENTS; ++i) {
                server.slots[i]->usercmds.push_back(cod1::QueuedUserCmdCod1{bench.usercmd(i, k), packet});
            }
        }
        if (cold) {
            ++stamp;
            for (std::size_t b = 0; b < evict.size(); b += 64) evict[b] = stamp;
            benchmark::ClobberMemory();
        }
        const auto start = std::chrono::steady_clock::now();
        std::vector<cod1::ThinkResultCod1> results = cod1::run_client_commands_cod1(server);
        pass_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(results.data());
    }
    const double frames = static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(frames * CLIENTS * USERCMDS));
    state.counters["think_over_pmove"] = pmove_seconds > 0 ? pass_seconds / pmove_seconds : 0;
    state.counters["frame_share"] = frames > 0 ? pass_seconds / frames / 0.05 : 0;
}
void BM_ClientCommandPassCod1(benchmark::State& state) { run_command_pass(state, false); }
BENCHMARK(BM_ClientCommandPassCod1)->Unit(benchmark::kMillisecond);

void BM_ClientCommandPassCod1ColdCaches(benchmark::State& state) { run_command_pass(state, true); }
BENCHMARK(BM_ClientCommandPassCod1ColdCaches)->Unit(benchmark::kMillisecond);

// The warm pass over a fixed 100 frames of one bench, for counting
// instructions under callgrind: the timed runs above start a new bench for
// each round of iterations they try, each with its own first frames.
BENCHMARK(BM_ClientCommandPassCod1)->Name("BM_ClientCommandPassCod1Frames100")->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_ClientCommandPassCod1Variant1(benchmark::State& state) { run_command_pass(state, false, 1); }
BENCHMARK(BM_ClientCommandPassCod1Variant1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientCommandPassCod1Variant1)
    ->Name("BM_ClientCommandPassCod1Frames100Variant1")
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace
