// The served tick while the bots' graph is being built: the CoD1 bots'
// scene (32 bots in play) moved onto a synthetic level whose graph takes
// seconds to build, its frames run every 50 ms as the main loop runs them
// while the navigation job builds in the background, until the job
// publishes. Reported: the longest frame while it built ("longest_frame_ms")
// against the 50 ms tick ("longest_over_tick", under 1 when no frame waited
// for the build), the build's wall time ("build_s", the level is sized so
// that it is at least 2 s), the frames served meanwhile and the graph's
// nodes. A frame that waited for the graph would show the whole build here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/log.h"
#include "bench/bot_frame_scene.h"
#include "nav/bot_nav_state.h"

namespace {

using namespace brov;
using Clock = std::chrono::steady_clock;

constexpr double TICK_S = 0.05;

// A floor over -half..half with a grid of 64-unit pillars 128 high every 256
// units, walled round: large enough that its graph takes seconds.
tools::Bsp59Map pillar_field(float half) {
    std::vector<tools::RoomBrush> brushes{{{-half, -half, -16}, {half, half, 0}, 1, {}}};
    for (float x = -half + 192; x + 64 < half; x += 256) {
        for (float y = -half + 192; y + 64 < half; y += 256) brushes.push_back({{x, y, 0}, {x + 64, y + 64, 128}, 1, {}});
    }
    brushes.push_back({{-half - 16, -half - 16, 0}, {half + 16, -half, 256}, 1, {}});
    brushes.push_back({{-half - 16, half, 0}, {half + 16, half + 16, 256}, 1, {}});
    brushes.push_back({{-half - 16, -half, 0}, {-half, half, 256}, 1, {}});
    brushes.push_back({{half, -half, 0}, {half + 16, half, 256}, 1, {}});
    return tools::scene_brushes(brushes, {-half - 16, -half - 16, -16}, {half + 16, half + 16, 256});
}

void BM_NavNoStallServedTickWhileTheGraphBuilds(benchmark::State& state) {
    log::init("warn", "never");
    const nav::ScopedDefaultMoveProbe installed(std::make_shared<game::cod1::NavProbeCod1>());
    const auto half = static_cast<float>(state.range(0));
    const std::shared_ptr<const world::CollisionWorld> field =
        std::make_shared<const world::CollisionWorld>(world::build_collision_world(pillar_field(half).record, {}));
    double longest = 0;
    double build = 0;
    double frames = 0;
    double nodes = 0;
    for (auto _ : state) {
        bench_scene::BotFrameScene scene;
        auto level_world = std::make_shared<game::level::LevelWorld>([field] { return *field; });
        // A spawn point every 1024 units, as a stock map spreads its spawns.
        for (float x = -half + 128; x < half; x += 1024)
            for (float y = -half + 128; y < half; y += 1024) level_world->spawn_origins.push_back({x, y, 8});
        scene.server.game_world.level_world = level_world;
        nav::reset_bot_nav_state(scene.server.bots.nav);
        scene.server.bots.nav.nav_background = true;
        const auto start = Clock::now();
        auto next = start;
        while (!scene.server.bots.nav.nav_graph) {
            std::this_thread::sleep_until(next);
            const auto frame_start = Clock::now();
            scene.frame();
            const auto frame_end = Clock::now();
            longest = std::max(longest, std::chrono::duration<double>(frame_end - frame_start).count());
            frames += 1;
            next += std::chrono::milliseconds(50);
            if (next < frame_end) next = frame_end;
        }
        build += std::chrono::duration<double>(Clock::now() - start).count();
        nodes = static_cast<double>(scene.server.bots.nav.nav_graph->positions.size());
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["longest_frame_ms"] = longest * 1e3;
    state.counters["longest_over_tick"] = longest / TICK_S;
    state.counters["build_s"] = build / runs;
    state.counters["frames_served"] = frames / runs;
    state.counters["nodes"] = nodes;
}
BENCHMARK(BM_NavNoStallServedTickWhileTheGraphBuilds)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
