// The bots' combat frame on CoD1: one bots' frame (`bot_tick_cod1` with the
// fight step as the brain) on the demo room with 32 bots in two teams that
// all see an enemy and aim and fire at it. Two identical records run side
// by side in the same run, one on all the bots' threads and one on the
// frame thread alone: `all_tick_share` and `one_tick_share` are their
// frames' wall time against the 50 ms tick, `fight_share_all` and
// `fight_share_one` the 32 fight steps' own time as a share of those
// frames. The scene's players carry no weapon table entry, so the shots
// are decided but not fired through the game.
//
// The CoD4 row: the CoD4 demo level with 32 bots added at start-up, past
// their settle and spawned, the navigation graph built; each iteration is
// 50 ms of level time of the bots' step at `sv_fps` 20 (one bot tick, the
// shared frame over the CoD4 host with the fight step as the brain).
// `tick_share` is its CPU time against the 50 ms, `fight_share` the fight
// steps' part of it, `seen_per_tick` the bots that saw an enemy. The
// adapter makes no CoD4 usercmds yet, so the bots stand in the two lines
// the scene puts them in, facing each other across the room.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "base/log.h"
#include "bench/bot_frame_scene.h"
#include "bots/cod1/brain.h"
#include "bots/cod1/driver_host.h"
#include "bots/cod4/brain_adapter.h"
#include "bots/cod4/driver.h"
#include "bots/fight.h"
#include "bots/frame_testing.h"
#include "bots/grenade.h"
#include "bots/objective_actions.h"
#include "bots/pool.h"
#include "bots/tactics.h"
#include "game/cod4/host_state.h"
#include "game/cod4/pmove_wire.h"
#include "hosts/cod1/bots/world.h"
#include "hosts/cod4/bots/admin.h"
#include "hosts/cod4/bots/world.h"
#include "hosts/cod4/cycle/level_load.h"
#include "hosts/nav_setup.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace {

using namespace brov;
using bench_scene::BotFrameScene;
using bench_scene::BOTS;
using Clock = std::chrono::steady_clock;

// The CoD1 brain with its fight steps timed.
class TimedFightBrain final : public bots::testing::BotBrainTesting<brov::cod1::UserCmdCod1> {
public:
    brov::cod1::UserCmdCod1 bot_grenade_and_fight(bots::BotRecord& record, bots::BotView& view) override {
        const auto start = Clock::now();
        const bots::BotUsercmd cmd = bots::bot_grenade_and_fight(record, view);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        if ((cmd.buttons & bots::FIGHT_FIRE) != 0) ++fired;
        return bots::cod1::usercmd_cod1(cmd);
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
    hosts::cod1::BotWorldCod1 world(scene.server);
    bots::cod1::BotHostCod1 host(world);
    bots::TickProfiler profiler;
    bots::ThreadedBotPool pool;
    bots::SharedTactics tactics;
    bots::bot_tick(host, bots::BotSeams<brov::cod1::UserCmdCod1>{profiler, brain, pool, tactics});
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

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The CoD4 fight step, timed in thread CPU time.
class TimedFightBrainCod4 final : public bots::testing::BotBrainTesting<bots::BotUsercmd> {
  public:
    bots::ReactionGoal pick_reaction_goal(bots::BotRecord& record, bots::BotView& view) override {
        return brain.pick_reaction_goal(record, view);
    }
    bots::BotUsercmd bot_grenade_and_fight(bots::BotRecord& record, bots::BotView& view) override {
        const double start = thread_cpu_seconds();
        const bots::BotUsercmd cmd = brain.bot_grenade_and_fight(record, view);
        seconds += thread_cpu_seconds() - start;
        if (view.sight.seen) ++seen;
        return cmd;
    }
    bool objective_holds_bot(const bots::BotRecord& record, const bots::BotView& view) override {
        return brain.objective_holds_bot(record, view);
    }
    std::optional<math::Vec3> bot_look_point(const bots::BotRecord& record,
                                             const bots::BotView& view) override {
        return brain.bot_look_point(record, view);
    }
    bots::cod4::BotBrainCod4 brain;
    double seconds = 0;
    std::size_t seen = 0;
};

// The CoD4 demo level of 64 slots with 32 bots in play and the graph built.
struct Cod4CombatScene {
    brov::testing::TempDir dir;
    std::optional<hosts::cod4::Cod4Host> host;

    Cod4CombatScene() {
        hosts::install_default_nav_probe();
        if (!tools::make_cod4_demo_install(dir.path())) std::abort();
        std::optional<brov::cod4::Cod4Install> install = brov::cod4::find_zone_dir_cod4(dir.path());
        if (!install) std::abort();
        engine::StartSettings settings{"mp_demo", "brov", "dm", 64, 0, true, 7};
        host.emplace(engine::build_server<GameKind::Cod4>(settings, 7), *install,
                     std::make_unique<hosts::cod4::Cod4CycleLevel>());
        host->pause = [](std::chrono::nanoseconds) {};
        if (!host->level->level_load_cod4(*host)) std::abort();
        hosts::cod4::install_bot_admin_cod4(*host);
        if (hosts::cod4::add_bots_at_start_cod4(*host, BOTS, true).size() != BOTS) std::abort();
        // Past the settle, the spawns and the graph's build.
        for (int frame = 0; frame < 100; ++frame) engine::run_frames_contained(*host, platform::Instant{}, 1);
        const hosts::cod4::BotHostStateCod4* bots = hosts::cod4::bot_host_state_cod4(*host);
        if (bots == nullptr || bots->admin.records.size() != BOTS || !bots->nav.nav_graph) std::abort();
        // They spawned on one spot: two lines across the room face each
        // other instead.
        game::cod4::HostState& cod4 = game::cod4::cod4_host_state(*host->running_level->state);
        for (std::size_t slot = 0; slot < BOTS; ++slot) {
            brov::cod4::PlayerStateWireCod4& wire = *cod4.client_records.at(slot).player;
            game::cod4::PlayerStateCod4 ps = game::cod4::read_ps_slots_cod4(wire);
            const bool west = slot % 2 == 0;
            ps.origin = {west ? 40.0f : 216.0f, 30.0f + static_cast<float>(slot / 2) * 12.0f, ps.origin[2]};
            ps.viewangles = {0.0f, west ? 0.0f : 180.0f, 0.0f};
            game::cod4::write_ps_slots_cod4(ps, wire);
        }
    }
};

void BM_BotCombatTickCod4ThirtyTwoBots(benchmark::State& state) {
    brov::log::init("error", "never");
    static Cod4CombatScene scene;
    hosts::cod4::Cod4Host& host = *scene.host;
    TimedFightBrainCod4 brain;
    bots::TickProfiler profiler;
    bots::cod4::NeutralBotAdapterCod4 adapter;
    hosts::cod4::BotWorldCod4 world(host);
    bots::cod4::BotHostCod4 pool_host(world, adapter);
    bots::cod4::Cod4BotPool pool(pool_host);
    bots::SharedTactics tactics;
    const bots::cod4::Cod4TickSeams seams{profiler, brain, pool, tactics, adapter};
    const hosts::cod4::BotTickCod4 tick = [&seams](hosts::cod4::Cod4Host& ticked) {
        hosts::cod4::bot_tick_cod4(ticked, seams);
    };
    double cpu = 0;
    std::size_t ticks = 0;
    for (auto _ : state) {
        host.running_level->state->level_clock.time += 50;
        const double start = thread_cpu_seconds();
        hosts::cod4::run_bot_admin_cod4(host, tick);
        cpu += thread_cpu_seconds() - start;
        ++ticks;
    }
    state.counters["tick_share"] = ticks > 0 ? cpu / (0.05 * static_cast<double>(ticks)) : 0;
    state.counters["fight_share"] = cpu > 0 ? brain.seconds / cpu : 0;
    state.counters["seen_per_tick"] =
        ticks > 0 ? static_cast<double>(brain.seen) / static_cast<double>(ticks) : 0;
}
BENCHMARK(BM_BotCombatTickCod4ThirtyTwoBots)->UseRealTime();

}  // namespace
