// The CoD1/UO missile think for 100 grenades in flight in a box room: one
// iteration is one frame (every grenade thinks once, 50 ms on from the
// last). "frame_share" is the time of a frame's thinks as a share of the
// 50 ms frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "game/cod1/missile_flight.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace {

using namespace brov;
namespace combat = game::combat;
namespace game_cod1 = brov::game::cod1;

constexpr std::size_t GRENADES = 100;
constexpr std::int32_t FRAME_MS = 50;

std::vector<combat::MissileRecord> thrown_grenades(std::int32_t now) {
    std::mt19937 rng(115);
    std::uniform_real_distribution<float> pos(-200.0f, 200.0f);
    std::uniform_real_distribution<float> speed(-400.0f, 400.0f);
    std::vector<combat::MissileRecord> out;
    for (std::size_t i = 0; i < GRENADES; ++i) {
        combat::MissileRecord m;
        m.entity = {static_cast<std::uint32_t>(100 + i), 1};
        m.type = combat::MissileKind::Grenade;
        const math::Vec3 start{pos(rng), pos(rng), 100.0f};
        m.position = start;
        m.pos = net::Trajectory{net::TrajectoryType::Gravity, now, 0, start, {speed(rng), speed(rng), 200.0f}};
        m.apos = net::Trajectory{net::TrajectoryType::Linear, now, 0, {}, {720.0f, 0.0f, 360.0f}};
        m.explode_time = combat::FUSE_NEVER;
        m.last_think = now;
        out.push_back(m);
    }
    return out;
}

void BM_MissileThinkHundredGrenades(benchmark::State& state) {
    const world::CollisionWorld world = world::build_collision_world(tools::scene_box_room().record, {});
    combat::MissileListState list;
    math::GameRandom random;
    combat::BounceDraws draws{random, std::nullopt};
    game_cod1::MissileFlightInputs inputs;
    inputs.world = &world;
    inputs.draws = &draws;
    std::int32_t now = 0;
    std::vector<combat::MissileRecord> records = thrown_grenades(now);
    double total = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        now += FRAME_MS;
        // Thrown again every 3 s, so that most frames see them in flight.
        if (now % 3000 == 0) records = thrown_grenades(now);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < GRENADES; ++i) {
            const game_cod1::ThinkResult r =
                game_cod1::missile_think(records, list, {static_cast<std::uint32_t>(100 + i), 1}, inputs, now);
            benchmark::DoNotOptimize(r);
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
        list.pending_events.clear();
    }
    const double frame_seconds = static_cast<double>(FRAME_MS) / 1000.0;
    state.counters["frame_share"] = frames > 0 ? total / static_cast<double>(frames) / frame_seconds : 0.0;
}
BENCHMARK(BM_MissileThinkHundredGrenades);

}  // namespace
