// The CoD1/UO bots' grenade plan (`plan_grenade_lob_cod1`) on the demo room,
// a thrower in one corner aiming across the room past a teammate, against
// one flight of the same grenade through the game's missile step
// (`simulate_grenade_flight`) in the same run: `plan_over_flight` is how
// many flights one plan costs, of the 60 it may run at most.
//
// The CoD2 and CoD4 bots' lob search (`search_lob_cod2`: twenty elevations
// flown in 50 ms steps over a 3 s fuse) in the CoD2 room with a ledge,
// against one point trace through the same world as long as the grenade's
// 3 s straight flight: `search_over_trace` is how many such traces one
// search costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bots/cod1/spots.h"
#include "bots/lob_search.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/player_rules.h"
#include "game/cod2/pmove_testing.h"
#include "game/host/game_host.h"
#include "game/level/level_world.h"
#include "game/weapon/level_weapons.h"
#include "hosts/cod1/bots/world.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots.h"
#include "hosts/cod1/slots_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/query.h"

namespace {

using namespace brov;
namespace cod1 = brov::hosts::cod1;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t LOB_PROTOCOL = 1;
constexpr std::uint64_t FRAG = 3;

// The demo room with a level, a frag of radius 256 on a 1.5 s fuse, the
// thrower at (-200, -200) and a teammate beside the arc.
struct LobBenchScene {
    cod1::ServerStateCod1 server = cod1::testing::server_cod1(4, LOB_PROTOCOL);
    std::vector<std::int32_t> teams{1, 1, 0, 0};
    math::Vec3 target{150, 120, 0};

    LobBenchScene() {
        server.game_world.level_world = std::make_shared<game::level::LevelWorld>(
            [] { return world::build_collision_world(tools::scene_demo_map().record, {}); });
        server.level.emplace(std::move(*game::cod1::testing::level_cod1(LOB_PROTOCOL)));
        auto weapons = std::make_shared<game::weapon::LevelWeapons>();
        weapons->slots.resize(FRAG + 1);
        game::weapon::WeaponDef& frag = weapons->slots[FRAG].emplace();
        frag.weaponType = "grenade";
        frag.explosionRadius = 256;
        frag.projectileSpeed = 600;
        frag.projectileSpeedUp = 100;
        frag.fuseTime = 1.5f;
        server.level->state->assets.weapons = weapons;
        server.level->state->level_clock.time = 10000;
        place(0, {-200, -200, 0});
        place(1, {-100, 0, 0});
    }
    void place(std::size_t slot, const math::Vec3& origin) {
        cod1::ClientSlotCod1& client = cod1::testing::place_client(
            server, slot, cod1::testing::v4(203, 0, 113, static_cast<std::uint8_t>(slot)), "thrower", cod1::CS_ACTIVE,
            static_cast<std::uint16_t>(1000 + slot));
        client.player = game::cod1::new_player_cod1({}, 0.0f, {});
        game::cod1::respawn_player_cod1(*client.player, brov::cod1::LifeState::Playing, origin, 0.0f, {});
        client.player->move.ps.view_height_current = 60.0f;
    }
};

void BM_BotLobPlanAgainstOneFlight(benchmark::State& state) {
    LobBenchScene scene;
    bots::cod1::LobScene flight;
    flight.world = &scene.server.game_world.level_world->collision;
    flight.eye = {-200, -200, 60};
    flight.projectile_speed = 600;
    flight.projectile_speed_up = 100;
    bots::cod1::set_lob_fuse(flight, 1.5f, false);
    double plans = 0;
    double flights = 0;
    std::size_t found = 0;
    cod1::BotWorldCod1 world(scene.server);
    for (auto _ : state) {
        auto start = Clock::now();
        const bots::LobPlan plan = bots::cod1::plan_grenade_lob_cod1(world, 0, FRAG, scene.target, scene.teams);
        found += plan.found ? 1 : 0;
        benchmark::DoNotOptimize(plan);
        plans += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        benchmark::DoNotOptimize(bots::cod1::simulate_grenade_flight(flight, {400, 350, 300}));
        flights += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["found_share"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    state.counters["plan_over_flight"] = flights > 0 ? plans / flights : 0;
}
BENCHMARK(BM_BotLobPlanAgainstOneFlight)->UseRealTime();

// The thrower's eye 60 above (-200, -150), aiming past the ledge (x 100 to
// 200) at its far side; a frag of radius 256 at 900 units/s with 100 up.
void BM_BotLobSearchCod2AgainstOneTrace(benchmark::State& state) {
    const std::unique_ptr<game::cod2::testing::Scene> room = game::cod2::testing::ledge_room(64.0f);
    if (!room || !room->level.collision) {
        state.SkipWithError("the ledge room does not load");
        return;
    }
    const world::CollisionWorld& world = *room->level.collision;
    bots::LobThrow lob;
    lob.own = {-200.0f, -150.0f, 0.0f};
    lob.start = {-200.0f, -150.0f, 60.0f};
    lob.speed = 900.0f;
    lob.up_speed = 100.0f;
    lob.fuse_ms = 3000;
    lob.explosion_radius = 256.0f;
    const math::Vec3 aim{220.0f, 60.0f, 0.0f};
    const float dx = aim[0] - lob.start[0];
    const float dy = aim[1] - lob.start[1];
    const float across = std::sqrt(dx * dx + dy * dy);
    const float reach = lob.speed * 3.0f;
    const math::Vec3 trace_end{lob.start[0] + dx / across * reach, lob.start[1] + dy / across * reach,
                               lob.start[2]};
    double searches = 0;
    double traces = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const bots::LobPlan plan = bots::search_lob_cod2(world, lob, aim);
        found += plan.found ? 1 : 0;
        benchmark::DoNotOptimize(plan);
        searches += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        benchmark::DoNotOptimize(world::trace_point_world(world, lob.start, trace_end));
        traces += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["found_share"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    state.counters["search_over_trace"] = traces > 0 ? searches / traces : 0;
}
BENCHMARK(BM_BotLobSearchCod2AgainstOneTrace)->UseRealTime();

}  // namespace
