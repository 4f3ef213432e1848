// The bots' combat frame on CoD1: one bots' frame (`bot_tick_cod1` with the
// fight step as the brain) on the demo room with 32 bots in two teams that
// all see an enemy and aim and fire at it. Two identical records run side
// by side in the same run, one on all the bots' threads and one on the
// frame thread alone: `all_tick_share` and `one_tick_share` are their
// frames' wall time against the 50 ms tick, `fight_share_all` and
// `fight_share_one` the 32 fight steps' own time as a share of those
// frames. The scene's players carry no weapon table entry, so the shots
// are decided but not fired through the game.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

#include "bench/bot_frame_scene.h"
#include "bots/fight.h"
#include "bots/grenade.h"
#include "bots/objective_actions.h"
#include "bots/pool.h"
#include "bots/tactics.h"
#include "hosts/cod1/bot_brain.h"
#include "hosts/cod1/bot_host.h"

namespace {

using namespace brov;
using bench_scene::BotFrameScene;
using bench_scene::BOTS;
using Clock = std::chrono::steady_clock;

// The CoD1 brain with its fight steps timed.
class TimedFightBrain final : public bots::BotBrain<world::UserCmdCod1> {
public:
    world::UserCmdCod1 bot_grenade_and_fight(bots::BotRecord& record, bots::BotView& view) override {
        const auto start = Clock::now();
        const bots::BotUsercmd cmd = bots::bot_grenade_and_fight(record, view);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        if ((cmd.buttons & bots::FIGHT_FIRE) != 0) ++fired;
        return hosts::cod1::usercmd_cod1(cmd);
    }
    bool objective_holds_bot(const bots::BotRecord& record, const bots::BotView& view) override {
        return bots::objective_holds_bot(record, view);
    }
    std::optional<math::Vec3> bot_look_point(const bots::BotRecord& record, const bots::BotView& view) override {
        return bots::bot_look_point(record, view);
    }
    double seconds = 0;
    std::size_t fired = 0;
};

// One bots' frame of `scene` 50 ms after its last, with `brain`.
double combat_frame(BotFrameScene& scene, TimedFightBrain& brain) {
    scene.server.server_time += 50;
    scene.server.level->state->level_clock.time += 50;
    const auto start = Clock::now();
    const nav::ScopedGameVersion version(hosts::game_version_of_protocol(scene.server.protocol.number));
    hosts::cod1::BotHostCod1 host(scene.server);
    bots::BotProfiler profiler;
    bots::ThreadedBotPool pool;
    bots::SharedTactics tactics;
    bots::bot_tick(host, bots::BotSeams<world::UserCmdCod1>{profiler, brain, pool, tactics});
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_BotCombatFrameCod1ThirtyTwoBots(benchmark::State& state) {
    BotFrameScene spread;
    BotFrameScene alone;
    TimedFightBrain spread_brain;
    TimedFightBrain alone_brain;
    double all_wall = 0;
    double one_wall = 0;
    for (auto _ : state) {
        all_wall += combat_frame(spread, spread_brain);
        const bots::ScopedBotsThreadCount single(1);
        one_wall += combat_frame(alone, alone_brain);
    }
    if (spread.server.bots.manager.records.size() != BOTS || alone.server.bots.manager.records.size() != BOTS) {
        state.SkipWithError("the upkeep changed the bots");
        return;
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["threads"] = static_cast<double>(bots::bots_thread_count());
    state.counters["fire_presses_per_frame"] = frames > 0 ? static_cast<double>(spread_brain.fired) / frames : 0;
    state.counters["all_tick_share"] = frames > 0 ? all_wall / frames / 0.05 : 0;
    state.counters["one_tick_share"] = frames > 0 ? one_wall / frames / 0.05 : 0;
    state.counters["fight_share_all"] = all_wall > 0 ? spread_brain.seconds / all_wall : 0;
    state.counters["fight_share_one"] = one_wall > 0 ? alone_brain.seconds / one_wall : 0;
}
BENCHMARK(BM_BotCombatFrameCod1ThirtyTwoBots)->UseRealTime();

}  // namespace
