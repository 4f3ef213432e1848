// UO vehicle physics steps per second for 16 driving jeeps and tanks (with
// their contact probes) on a room with a ramp, against CoD1 player moves
// over the same room in the same run (step_over_player_move: the time of one
// vehicle step over one player move); and 64 parked vehicles, asleep, per
// frame as a share of the 50 ms frame (asleep_frame_share).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "game/cod1/pmove_core.h"
#include "game/cod1/pmove_testing.h"
#include "game/vehicle/physics.h"
#include "game/vehicle/physics_testing.h"

namespace {

namespace mv = brov::game::cod1;
namespace veh = brov::game::vehicle;
namespace w = brov::world;
using Clock = std::chrono::steady_clock;

// Measures two costs of vehicle physics in one shared ramp room: driving vehicles set against
// player moves, and parked vehicles set against the length of a frame. The driving comparison
// rebuilds its vehicles and players for every batch, so each batch repeats the same run and its
// setup is part of the time. The parked benchmark keeps its vehicles across iterations and treats
// each iteration as the next frame. Both take their times with the clock inside the loop and
// report them as counters.
constexpr int VEHICLES = 16;
constexpr int PARKED = 64;
constexpr int STEPS = 40;

// Built on the first call and kept until the program ends, so the pointers taken to it stay good.
const w::CollisionWorld& ramp_room() {
    static const auto world = veh::testing::room({veh::testing::ramp_brush(0, 0.9f)});
    return *world;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// One batch of steps of the 16 vehicles; returns a sum so nothing is
// optimised away.
float drive_batch() {
    std::vector<veh::PhysicsState> states;
    std::vector<veh::VehicleInfo> defs;
    for (int i = 0; i < VEHICLES; ++i) {
        const float y = -200.0f + 25.0f * static_cast<float>(i);
        states.push_back(veh::testing::parked({-200, y, veh::testing::FLOOR_Z}));
        // Even places get a jeep and odd ones a tank, eight of each.
        defs.push_back(i % 2 == 0 ? veh::testing::jeep_def() : veh::testing::tank_def());
    }
    veh::WorldView view = veh::testing::view_of(&ramp_room());
    float sum = 0.0f;
    // Time is the outer loop, so all 16 vehicles finish a step before the next begins. The command
    // time goes from 1000 to 2950 in steps of 50.
    for (int s = 0; s < STEPS; ++s) {
        for (int i = 0; i < VEHICLES; ++i) {
            // The last value flips every ten steps: 40 for steps 0 to 9, -40 for 10 to 19, then
            // the same again.
            veh::DriveCommand cmd = veh::testing::driving(1000 + 50 * s, 127, static_cast<std::int8_t>(s % 20 < 10 ? 40 : -40));
            veh::StepResult result;
            veh::vehicle_physics_step(result, states[static_cast<std::size_t>(i)], defs[static_cast<std::size_t>(i)], view, cmd);
            sum += states[static_cast<std::size_t>(i)].published.origin[0];
        }
    }
    return sum;
}

float player_batch(const w::TraceContext& context) {
    mv::RecordingMoveSteps steps;
    steps.record = false;
    const brov::game::weapon::WeaponTable weapons(1);
    float sum = 0.0f;
    for (int i = 0; i < VEHICLES; ++i) {
        mv::ClientMoveCod1 c;
        c.ps.speed = 190.0f;
        c.ps.gravity = 800.0f;
        // The same row of starting places as the vehicles, from y = -200 to 175, so both cross the
        // same part of the room.
        c.ps.origin = {-200, -200.0f + 25.0f * static_cast<float>(i), veh::testing::FLOOR_Z};
        for (int s = 0; s < STEPS; ++s) {
            brov::cod1::UserCmdCod1 u;
            // Moves on by 50 ms a step, in line with the 0.05 s passed to the move below.
            u.server_time = 50 * (s + 1);
            u.forward_move = 127;
            mv::pmove_cod1(steps, c, u, 0.05f, &context, weapons);
        }
        sum += c.ps.origin[0];
    }
    return sum;
}

void BM_VehiclePhysicsStep(benchmark::State& state) {
    w::TraceContext context;
    // This call builds the room before the first clock reading, so its cost stays out of the
    // vehicle time.
    context.world = &ramp_room();
    double vehicle_seconds = 0.0;
    double player_seconds = 0.0;
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        benchmark::DoNotOptimize(drive_batch());
        vehicle_seconds += seconds_since(t);
        t = Clock::now();
        benchmark::DoNotOptimize(player_batch(context));
        player_seconds += seconds_since(t);
    }
    // Each batch makes 16 * 40 = 640 steps, for vehicles and players alike, so one count serves
    // both rates and the quotient of the two times is also the ratio per step.
    const double steps = static_cast<double>(state.iterations()) * VEHICLES * STEPS;
    state.counters["steps_per_s"] = vehicle_seconds > 0 ? steps / vehicle_seconds : 0;
    state.counters["player_moves_per_s"] = player_seconds > 0 ? steps / player_seconds : 0;
    state.counters["step_over_player_move"] = player_seconds > 0 ? vehicle_seconds / player_seconds : 0;
}
BENCHMARK(BM_VehiclePhysicsStep);

void BM_ParkedVehiclesAsleep(benchmark::State& state) {
    std::vector<veh::PhysicsState> states;
    std::vector<veh::VehicleMotion> motions;
    for (int i = 0; i < PARKED; ++i) {
        const brov::math::Vec3 at{-240.0f + 7.5f * static_cast<float>(i), 0, veh::testing::FLOOR_Z};
        states.push_back(veh::testing::parked(at));
        motions.push_back({static_cast<std::uint32_t>(i), at, {}, 1});
    }
    const veh::VehicleInfo def = veh::testing::tank_def();
    veh::WorldView view = veh::testing::view_of(&ramp_room());
    // Handed over only after all 64 entries are in the list.
    view.motions = motions;
    std::int32_t now = 1000;
    double seconds = 0.0;
    for (auto _ : state) {
        now += 50;
        const Clock::time_point t = Clock::now();
        // Taken by reference, so what a step changes carries over into the next frame.
        for (veh::PhysicsState& ps : states) {
            veh::StepResult result;
            veh::vehicle_physics_step(result, ps, def, view, veh::testing::unmanned(now));
            benchmark::DoNotOptimize(result.moved);
        }
        seconds += seconds_since(t);
    }
    // The view is shared by every step, so its count covers the whole run. A single trace means a
    // vehicle was not asleep, and the figures would then not be the cost of sleeping ones.
    if (view.trace_count != 0) state.SkipWithError("a parked vehicle traced");
    const double per_frame = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0.0;
    state.counters["frame_us"] = per_frame * 1e6;
    // The divisor is the 50 ms frame in seconds: 5 microseconds for all 64 vehicles would give a
    // share of 0.0001.
    state.counters["asleep_frame_share"] = per_frame / 0.05;
}
BENCHMARK(BM_ParkedVehiclesAsleep);

}  // namespace
