// The player builtins a gametype runs on every spawn, for a full server: a
// `giveweapon`/`takeweapon` pair and a `setorigin` on each of 64 players,
// called through the host's builtin dispatch. "share_of_tick" is the time of
// one such round over the 50 ms of a server frame, so 0.01 means the round
// takes a hundredth of a frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/area/area_tree.h"
#include "game/builtins/client_testing.h"

namespace {

using namespace brov;
using game::builtins::testing::PlayerFixture;
using gsc::Value;

constexpr std::uint32_t PLAYERS = 64;
constexpr double TICK_SECONDS = 0.05;

void BM_GiveTakeAndPlace64(benchmark::State& state) {
    PlayerFixture f(game::RULES_COD1_1_1);
    f.level->geometry.area_tree = game::area::build_level_area_tree({-4096.0f, -4096.0f, -4096.0f}, {4096.0f, 4096.0f, 4096.0f});
    std::vector<gsc::Receiver> players{f.self()};
    for (std::uint32_t i = 1; i < PLAYERS; ++i) {
        players.push_back(gsc::Receiver::entity(f.client(i).ent_id()));
        f.level->clients.records[i].state = 0;
    }
    const gsc::Atom give = f.atom("giveweapon");
    const gsc::Atom take = f.atom("takeweapon");
    const gsc::Atom place = f.atom("setorigin");
    const std::vector<Value> weapon{f.str("rifle_mp")};
    const std::vector<Value> origin{Value::vector({100.0f, 200.0f, 300.0f})};
    for (auto _ : state) {
        for (const gsc::Receiver& p : players) {
            benchmark::DoNotOptimize(f.level->call_builtin(f.ctx, give, p, weapon));
            benchmark::DoNotOptimize(f.level->call_builtin(f.ctx, take, p, weapon));
            benchmark::DoNotOptimize(f.level->call_builtin(f.ctx, place, p, origin));
        }
        // The frame drains the queues.
        f.level->clients.ammo_changes.clear();
        f.level->clients.ops.clear();
    }
    state.counters["share_of_tick"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * TICK_SECONDS,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["calls"] = benchmark::Counter(static_cast<double>(state.iterations()) * PLAYERS * 3,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GiveTakeAndPlace64);

}  // namespace
