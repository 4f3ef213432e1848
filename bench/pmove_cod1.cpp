// CoD1/UO player moves per second for a walking, a falling and a
// step-climbing player on a room with a row of 12-unit steps, each run live
// and again from a trace tape of the same moves. The tape run answers every
// trace from memory, so the ratio replay_over_live shows how much of a move
// is the move's own arithmetic and how much its traces. With the real move
// steps, a firing and reloading player and a sprinting UO player run against
// a walking one in the same run (over_walk).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "game/cod1/pmove_core.h"
#include "game/cod1/pmove_stance.h"
#include "game/cod1/pmove_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/trace_tape.h"

namespace {

namespace mv = brov::game::cod1;
namespace w = brov::world;
using brov::math::Vec3;

constexpr int MOVES = 64;

const w::CollisionWorld& world() {
    static const w::CollisionWorld wd = [] {
        std::vector<brov::tools::RoomBrush> steps;
        for (int i = 0; i < 6; ++i) {
            const float x = -100.0f + 40.0f * static_cast<float>(i);
            steps.push_back({{x, -250, 0}, {250, 250, 12.0f * static_cast<float>(i + 1)}, 1, {}});
        }
        return w::build_collision_world(brov::tools::scene_room_with_brushes(steps).record, {});
    }();
    return wd;
}

enum class Kind { Walk, Air, Step };

mv::ClientMoveCod1 start_of(Kind kind, std::uint8_t variant) {
    mv::ClientMoveCod1 c;
    mv::PlayerMoveState& s = c.ps;
    s.variant = variant;
    s.speed = 190.0f;
    s.gravity = 800.0f;
    switch (kind) {
        case Kind::Walk: s.origin = {-230, -200, 0}; break;
        case Kind::Air: s.origin = {-230, 0, 150}; s.velocity = {100, 50, 250}; break;
        case Kind::Step: s.origin = {-180, 0, 0}; break;
    }
    return c;
}

brov::cod1::UserCmdCod1 command_of(Kind kind, int i) {
    brov::cod1::UserCmdCod1 u;
    u.server_time = 50 * (i + 1);
    u.forward_move = kind == Kind::Air ? 0 : 127;
    if (kind == Kind::Walk) u.angles[1] = (i % 16 < 8 ? 16384 : 0) - 4096;
    return u;
}

// Runs one batch of moves; returns the final x so nothing is optimised away.
float run_batch(Kind kind, std::uint8_t variant, const w::TraceContext& context) {
    mv::RecordingMoveSteps steps;
    steps.record = false;
    mv::ClientMoveCod1 c = start_of(kind, variant);
    const brov::game::weapon::WeaponTable weapons(1);
    for (int i = 0; i < MOVES; ++i) {
        // The falling player starts over before it lands.
        if (kind == Kind::Air && i % 16 == 0) c = start_of(kind, variant);
        mv::pmove_cod1(steps, c, command_of(kind, i), 0.05f, &context, weapons);
    }
    return c.ps.origin[0];
}

void BM_PmoveCod1(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const auto variant = static_cast<std::uint8_t>(state.range(1));
    w::TraceContext live;
    live.world = &world();

    w::TraceTape recording;
    w::TraceContext recorder = live;
    recorder.tape = &recording;
    run_batch(kind, variant, recorder);
    const std::string text = w::save_trace_tape(recording);
    const w::CollisionWorld nothing;

    double live_seconds = 0;
    float sum = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sum += run_batch(kind, variant, live);
        live_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(sum);
    }
    double replay_seconds = 0;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(state.iterations()); ++i) {
        w::TraceTape tape = std::move(w::load_trace_tape(text)).value();
        w::TraceContext replaying;
        replaying.world = &nothing;
        replaying.tape = &tape;
        const auto start = std::chrono::steady_clock::now();
        sum += run_batch(kind, variant, replaying);
        replay_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(sum);
    }
    const double moves = static_cast<double>(state.iterations()) * MOVES;
    state.SetItemsProcessed(static_cast<std::int64_t>(moves));
    state.counters["moves_per_s"] = live_seconds > 0 ? moves / live_seconds : 0;
    state.counters["replay_moves_per_s"] = replay_seconds > 0 ? moves / replay_seconds : 0;
    state.counters["replay_over_live"] = live_seconds > 0 ? replay_seconds / live_seconds : 0;
}
// Kind (0 walk, 1 air, 2 step) by variant (CoD1 1.1, United Offensive).
BENCHMARK(BM_PmoveCod1)->ArgsProduct({{0, 1, 2}, {0, 2}});

// The real steps: 0 walking, 1 firing and reloading, 2 sprinting (UO).
float run_real_batch(int kind, const w::TraceContext& context, const brov::game::weapon::WeaponTable& weapons) {
    mv::Cod1Steps steps;
    mv::ClientMoveCod1 c = start_of(Kind::Walk, kind == 2 ? 2 : 1);
    c.ps.weapons = 2;
    c.ps.weapon = 1;
    c.ps.fatigue_scale = 1.0f;
    c.ps.ammoclip[1] = 30;
    c.ps.ammo[1] = 1000;
    for (int i = 0; i < MOVES; ++i) {
        brov::cod1::UserCmdCod1 u = command_of(Kind::Walk, i);
        u.weapon = 1;
        if (kind == 1) u.buttons = 1;
        if (kind == 2) u.buttons = 8;
        mv::pmove_cod1(steps, c, u, 0.05f, &context, weapons);
    }
    return c.ps.origin[0] + static_cast<float>(c.ps.ammoclip[1]);
}

void BM_PmoveCod1Steps(benchmark::State& state) {
    w::TraceContext live;
    live.world = &world();
    brov::game::weapon::WeaponTable weapons(2);
    brov::game::weapon::WeaponDef rifle;
    rifle.clipSize = 8;
    rifle.fireTime = 0.1f;
    rifle.reloadTime = 0.5f;
    rifle.reloadEmptyTime = 0.5f;
    rifle.ammo_index = 1;
    rifle.clip_index = 1;
    weapons[1] = rifle;
    std::array<double, 3> seconds{};
    float sum = 0;
    for (auto _ : state) {
        for (int kind = 0; kind < 3; ++kind) {
            const auto start = std::chrono::steady_clock::now();
            sum += run_real_batch(kind, live, weapons);
            seconds[kind] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        benchmark::DoNotOptimize(sum);
    }
    const double moves = static_cast<double>(state.iterations()) * MOVES;
    state.SetItemsProcessed(static_cast<std::int64_t>(moves * 3));
    state.counters["walk_moves_per_s"] = seconds[0] > 0 ? moves / seconds[0] : 0;
    state.counters["fire_over_walk"] = seconds[0] > 0 ? seconds[1] / seconds[0] : 0;
    state.counters["sprint_over_walk"] = seconds[0] > 0 ? seconds[2] / seconds[0] : 0;
}
BENCHMARK(BM_PmoveCod1Steps);

}  // namespace
