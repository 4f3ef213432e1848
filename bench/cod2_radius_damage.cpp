// The CoD2 radiusDamage builtin on the demo level over 64 players in play
// and 100 damageable entities, all in reach of a blast in the middle of the
// room: the five sight lines of every player and the entity lines through
// the level's collision, the damage and its callbacks and notifies queued.
// Calls per second (`calls_per_s`), one call's share of the 50 ms tick
// (`share_of_tick`) and the players called back per call.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "game/area/area_tree.h"
#include "game/host/level_state.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod2/demo_level_testing.h"
#include "tools/fixtures/zip_writer.h"

namespace {

using namespace brov;

constexpr std::size_t PLAYERS = 64;
constexpr std::uint32_t ENTITIES = 100;

// The players stand on an 8 by 8 grid 50 units apart around the middle.
constexpr std::string_view CALLBACKS = R"(CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	n = self getentitynumber();
	self.maxhealth = 100;
	self.health = 100;
	self.sessionteam = "allies";
	self.sessionstate = "playing";
	self spawn(((n % 8) * 50 - 175, int(n / 8) * 50 - 175, 0), (0, 0, 0));
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

struct BenchLevel {
    BenchLevel() : level({{"maps/mp/gametypes/_callbacksetup.gsc", std::string(CALLBACKS)}}, PLAYERS) {
        if (!level.started) std::abort();
        level.connect_all(PLAYERS, "bench");
        game::level::LevelState& state = *level.rules->level.state;
        gsc::vm::ThrowawayCtx scratch(level.rules->level.vm);
        // Crates of 8 units on a 10 by 10 grid between the players.
        for (std::uint32_t i = 0; i < ENTITIES; ++i) {
            const Result<game::entity::EntityHandle> h = state.table().spawn_entity(scratch.ctx);
            if (!h) std::abort();
            const math::Vec3 o{static_cast<float>(i % 10) * 40.0f - 180.0f,
                               static_cast<float>(i / 10) * 40.0f - 180.0f, 20.0f};
            (void)state.set_field(scratch.ctx, h->number, h->generation, scratch.ctx.intern_exact("origin"),
                                  gsc::Value::vector(o));
            (void)state.set_field(scratch.ctx, h->number, h->generation, scratch.ctx.intern_exact("health"),
                                  gsc::Value::integer(1 << 30));
            state.combat.damageable.insert(h->packed());
            game::area::AreaLinkParams params;
            params.absmin = {o[0] - 4, o[1] - 4, o[2]};
            params.absmax = {o[0] + 4, o[1] + 4, o[2] + 8};
            params.contents = 1;
            game::area::area_link_entity(state.geometry.area_tree, h->number, params);
        }
        level.frame();
        level.rules->drop_queued_commands();
        std::size_t in_play = 0;
        for (const auto& entry : level.rules->host_state().client_entries) in_play += entry.hit_test.valid ? 1 : 0;
        if (in_play != PLAYERS) std::abort();
    }
    // One radiusDamage call from a script of the level; the player callbacks
    // it queued.
    std::size_t blast() {
        gsc::vm::ThrowawayCtx scratch(level.rules->level.vm);
        const std::vector<gsc::Value> args{gsc::Value::vector({0, 0, 30}), gsc::Value::integer(400),
                                           gsc::Value::integer(100), gsc::Value::integer(10)};
        const gsc::VmResult<gsc::Value> r = level.rules->level.state->call_builtin(
            scratch.ctx, scratch.ctx.intern_exact("radiusdamage"), gsc::Receiver::none(), args);
        if (!r) std::abort();
        return scratch.calls.size();
    }
    hosts::cod2::testing::Cod2DemoLevel level;
};

void BM_Cod2RadiusDamage64Players100Entities(benchmark::State& state) {
    log::init("error", "never");
    BenchLevel bench;
    std::size_t callbacks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) callbacks += bench.blast();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double per_call = seconds / static_cast<double>(state.iterations());
    state.counters["calls_per_s"] = per_call > 0 ? 1.0 / per_call : 0;
    state.counters["share_of_tick"] = per_call / 0.05;
    state.counters["player_callbacks"] =
        benchmark::Counter(static_cast<double>(callbacks), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Cod2RadiusDamage64Players100Entities)->Unit(benchmark::kMicrosecond);

}  // namespace
