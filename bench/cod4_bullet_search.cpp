// The CoD4 bullet hit search of one segment through the box room with 64
// standing players, all but one off the line and so rejected by the box
// prefilter before any hit test, against the world trace of the same
// segment alone: "search/world" is the ratio of their times in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>

#include "cod4/collision/collision_world.h"
#include "game/cod4/bullet_hits.h"
#include "game/host/game_host_testing.h"
#include "game/rules_profile.h"
#include "game/trace_ops.h"
#include "tools/fixtures/clipmap_fixture.h"

namespace {

using namespace brov;
namespace cod4 = game::cod4;

void BM_Cod4BulletHitSearch64(benchmark::State& state) {
    auto room = std::make_shared<brov::cod4::collision::CollisionWorldCod4>();
    room->clip_map = std::make_shared<const world::SharedClipMap>(tools::fixture_cod4_room());
    game::host::testing::HostFixture fixture(game::RULES_COD4);
    cod4::BulletWorldCod4 world;
    world.host = fixture.host.get();
    world.collision = room.get();
    for (std::uint32_t c = 0; c < 64; ++c) {
        cod4::BulletPlayerCod4 p;
        p.client = c;
        p.live = true;
        p.other_flags = 4;
        p.playing = true;
        // Client 5 stands on the line; the rest stand in rows beside it.
        p.origin = c == 5 ? math::Vec3{128, 128, 40}
                          : math::Vec3{static_cast<float>(8 + 30 * (c % 8)), c < 32 ? 16.0f : 240.0f, 40};
        world.players.push_back(p);
    }
    cod4::BulletHitTestsCod4 tests;
    tests.player_hit_test = [](game::host::GameHost&, std::uint32_t client, const math::Vec3&, const math::Vec3&,
                               const math::Vec3&, const cod4::LocationPriorities&, float,
                               bool) -> std::optional<cod4::BulletPlayerHitCod4> {
        if (client != 5) return std::nullopt;
        return cod4::BulletPlayerHitCod4{0.4f, 4, {-1, 0, 0}, false};
    };
    cod4::BulletTrace shot;
    shot.start = {4, 128, 64};
    shot.end = {300, 128, 64};
    double search_total = 0.0;
    double world_total = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(cod4::bullet_hit_cod4(world, shot, tests));
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(
            game::trace_set_walkable(*room, shot.start, shot.end, {}, {}, cod4::BULLET_WORLD_MASK_COD4));
        const auto t2 = std::chrono::steady_clock::now();
        search_total += std::chrono::duration<double>(t1 - t0).count();
        world_total += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["search/world"] = world_total > 0.0 ? search_total / world_total : 0.0;
    state.counters["searches_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cod4BulletHitSearch64);

}  // namespace
