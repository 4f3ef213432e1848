// The navigation walk test over the CoD1/UO probe: a 320-unit walk across an
// open floor and a ladder climb, each against the same number of plain
// `update_view_angles` frames of a player run straight ahead in the same
// room in the same run. walk_over_frames is the walk's time over the frames'
// time: the walk's own overhead (steering, the probe's record, the arrival
// checks) as a ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "game/cod1/nav_probe.h"
#include "game/cod1/pmove_core.h"
#include "game/cod1/pmove_stance.h"
#include "nav/probe_params.h"
#include "nav/walk.h"
#include "tools/fixtures/nav_rooms.h"
#include "world/collision/build.h"

namespace {

namespace nav = brov::nav;
namespace mv = brov::game::cod1;
namespace world = brov::world;

// The CoD1 probe, counting the commands it runs.
class CountedProbe final : public nav::MoveProbe {
public:
    mutable std::int64_t commands = 0;
    void probe_move(nav::ProbeBody& body, std::array<std::int32_t, 3>& delta, nav::ProbeStateCache& cache,
                    std::int32_t previous_time, const nav::ProbeCmd& cmd) const override {
        inner_.probe_move(body, delta, cache, previous_time, cmd);
    }
    void probe_move_in(const nav::ProbeInputs& inputs, nav::ProbeBody& body, std::array<std::int32_t, 3>& delta,
                       nav::ProbeStateCache& cache, std::int32_t previous_time,
                       const nav::ProbeCmd& cmd) const override {
        ++commands;
        inner_.probe_move_in(inputs, body, delta, cache, previous_time, cmd);
    }
    nav::ProbeWeapon speed_weapon(const std::string& text) const override { return inner_.speed_weapon(text); }
    nav::ProbeBox player_box(const nav::ProbeBody& body, const nav::ProbeStateCache& cache) const override {
        return inner_.player_box(body, cache);
    }
    std::string key() const override { return inner_.key(); }

private:
    mv::NavProbeCod1 inner_;
};

// `frames` plain 50 ms frames of a player running along +x from `start`.
float plain_frames(const world::CollisionWorld& w, const brov::math::Vec3& start, std::int64_t frames) {
    nav::ProbeBody body;
    body.origin = start;
    mv::PlayerMoveState s = mv::nav_probe_state_cod1(body);
    world::TraceContext context;
    context.world = &w;
    const brov::game::weapon::WeaponTable none;
    mv::Cod1Steps steps;
    for (std::int64_t n = 0; n < frames; ++n) {
        brov::cod1::UserCmdCod1 u;
        u.server_time = static_cast<std::int32_t>(50 * (n + 1));
        u.forward_move = 127;
        benchmark::DoNotOptimize(mv::update_view_angles(steps, s, u, 0.05f, context, none));
    }
    return s.origin[0];
}

void nav_walk_bench(benchmark::State& state, const brov::tools::Bsp59Map& map, const nav::WalkRequest& request) {
    const world::CollisionWorld w = world::build_collision_world(map.record, {});
    const auto probe = std::make_shared<CountedProbe>();
    const nav::ScopedDefaultMoveProbe installed(probe);
    double walk_seconds = 0;
    double frame_seconds = 0;
    std::int64_t walk_commands = 0;
    for (auto _ : state) {
        probe->commands = 0;
        const auto start = std::chrono::steady_clock::now();
        nav::WalkResult result;
        nav::WalkTrail trail;
        nav::simulate_walk_move(result, w, request, trail);
        walk_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(result);
        walk_commands += probe->commands;

        const auto bare = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(plain_frames(w, request.start, probe->commands));
        frame_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - bare).count();
    }
    state.SetItemsProcessed(walk_commands);
    state.counters["walk_over_frames"] = frame_seconds > 0 ? walk_seconds / frame_seconds : 0;
    state.counters["commands_per_walk"] =
        state.iterations() > 0 ? static_cast<double>(walk_commands) / static_cast<double>(state.iterations()) : 0;
}

nav::WalkRequest nav_walk_request(const brov::math::Vec3& start, float tx, std::int32_t mode, float tz) {
    nav::WalkRequest r;
    r.start = start;
    r.target_x = tx;
    r.arrival_mode = mode;
    r.target_z = tz;
    return r;
}

void BM_NavWalkOpen(benchmark::State& state) {
    nav_walk_bench(state, brov::tools::nav_room_floor(), nav_walk_request({-160, 0, 1}, 160, 0, 0));
}
BENCHMARK(BM_NavWalkOpen)->Unit(benchmark::kMicrosecond);

void BM_NavWalkLadder(benchmark::State& state) {
    nav_walk_bench(state, brov::tools::nav_room_ladder(), nav_walk_request({40, 0, 1}, 150, 1, 201));
}
BENCHMARK(BM_NavWalkLadder)->Unit(benchmark::kMicrosecond);

}  // namespace
