// The CoD2 missile step with 64 grenades bouncing in a room, against the
// same frame's flight traces alone: "step/traces" is the ratio of their
// times in the same run, the cost of the bounce arithmetic and the
// bookkeeping over the traces they need.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "game/cod2/bullet_trace.h"
#include "game/cod2/missile.h"
#include "game/cod2/missile_testing.h"
#include "game/combat/combat_tables.h"
#include "world/collision/build.h"

namespace {

using namespace brov;
namespace cod2 = game::cod2;

constexpr std::uint8_t FRAG = 3;

void BM_Cod2Missiles64(benchmark::State& state) {
    cod2::testing::MissileHost host;
    auto clip = std::make_shared<cod2::testing::RoomClip>();
    clip->wall_x = 256.0f;
    world::CollisionWorld collision = world::build_collision_world(world::BspFileV59{}, {});
    collision.attach_clip_world(clip);
    host.world = &collision;
    cod2::Cod2WeaponRecord frag;
    frag.weaponType = cod2::WEAPON_TYPE_GRENADE;
    frag.parallel_bounce.fill(0.9f);
    frag.perpendicular_bounce.fill(0.9f);
    host.add_weapon(FRAG, frag);
    std::mt19937 rng(98);
    std::uniform_real_distribution<float> speed(-300.0f, 300.0f);
    const auto reset = [&] {
        host.missiles().clear();
        for (int n = 0; n < 64; ++n) {
            cod2::Cod2Missile m;
            m.entity = {static_cast<std::uint32_t>(100 + n), 1};
            m.pos = net::Trajectory{net::TrajectoryType::Gravity, host.time, 0, {0, 0, 100},
                                    {speed(rng), speed(rng), 300.0f}};
            m.current_origin = m.pos.trBase;
            m.fuse_time = host.time + 1000000;
            m.weapon = FRAG;
            host.missiles().push_back(m);
        }
    };
    host.time = 1000;
    reset();
    const cod2::AntilagOrigins none;
    double step_total = 0.0;
    double trace_total = 0.0;
    for (auto _ : state) {
        host.time += 50;
        if (host.time % 20000 == 0) reset();
        const auto t0 = std::chrono::steady_clock::now();
        for (const cod2::Cod2Missile& m : host.missiles()) {
            const math::Vec3 to = net::evaluate_trajectory_f32(m.pos, host.time);
            benchmark::DoNotOptimize(cod2::cod2_bullet_trace(host, m.current_origin, to, 0, 0, 0x2802891u,
                                                             game::combat::default_hit_priority(), none));
        }
        const auto t1 = std::chrono::steady_clock::now();
        cod2::cod2_run_missiles(host);
        const auto t2 = std::chrono::steady_clock::now();
        trace_total += std::chrono::duration<double>(t1 - t0).count();
        step_total += std::chrono::duration<double>(t2 - t1).count();
        host.lines.clear();
        host.passes.clear();
    }
    state.counters["step/traces"] = trace_total > 0.0 ? step_total / trace_total : 0.0;
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cod2Missiles64);

}  // namespace
