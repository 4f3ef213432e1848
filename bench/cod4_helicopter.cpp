// The CoD4 helicopter flight step (`helicopter_fly_to_goal_cod4`, with its
// extended-float parts) against the hover think's own bookkeeping around it
// (`helicopter_goal_step_cod4` with a flight that does nothing), per step:
// "flight/bookkeeping" is the ratio of their times in the same run. The
// helicopters fly between goals in a square, hovering and braking at each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "game/cod4/vehicle.h"
#include "math/game_random.h"

namespace {

using namespace brov;
namespace cod4g = brov::game::cod4;

constexpr int HELICOPTERS = 32;

// Varies the setup by index so that one run covers several branches: even n stop at the goal,
// multiples of 4 have no hover radius and multiples of 3 use goal yaw mode 1. The goal itself is
// left for the benchmark loop to set.
cod4g::HelicopterCod4 bench_helicopter(int n) {
    cod4g::HelicopterCod4 h;
    h.has_goal = true;
    h.stop_at_goal = (n % 2) == 0;
    h.hover_radius = (n % 4) == 0 ? 0.0f : 150.0f;
    h.hover_speed = 20.0f;
    h.hover_accel = 10.0f;
    h.desired_speed = 300.0f;
    h.accel = 60.0f;
    h.decel = 60.0f;
    h.yaw_speed = 90.0f;
    h.yaw_accel = 45.0f;
    h.yaw_decel = 45.0f;
    h.goal_yaw_mode = n % 3 == 0 ? 1 : 0;
    h.goal_yaw = static_cast<float>(n * 11);
    h.max_pitch = 12.0f;
    h.max_roll = 20.0f;
    h.tilt_speed_scale = 50.0f;
    h.drag_speed = 300.0f;
    h.turning_factor = 0.5f;
    h.near_goal_distance = 400.0f;
    h.origin = {static_cast<float>(n * 100), 0.0f, 1500.0f};
    return h;
}

// Bit 0 of k picks the x side, bit 1 the y side, and k % 3 the height: k = 5 gives x 4000, y -4000
// and height 1900.
math::Vec3 corner(int k) {
    const float x = (k & 1) != 0 ? 4000.0f : -4000.0f;
    const float y = (k & 2) != 0 ? 4000.0f : -4000.0f;
    return {x, y, 1500.0f + static_cast<float>(k % 3) * 200.0f};
}

void BM_Cod4HelicopterFlight(benchmark::State& state) {
    std::vector<cod4g::HelicopterCod4> flying;
    std::vector<int> leg(HELICOPTERS, 0);
    for (int n = 0; n < HELICOPTERS; ++n) flying.push_back(bench_helicopter(n));
    // Copied before any goal is assigned; the loop below sets goals and clears hover only in
    // `flying`.
    std::vector<cod4g::HelicopterCod4> counting = flying;
    math::LaggedState random = math::seed_crt_random(163);
    // Same seed but separate state, so draws in one pass do not shift the sequence of the other.
    math::LaggedState random_b = math::seed_crt_random(163);
    const cod4g::HelicopterFlyToGoal still = [](cod4g::HelicopterCod4&, const math::Vec3&) {
        return std::vector<std::string>{};
    };
    double flight_total = 0.0;
    double bookkeeping_total = 0.0;
    std::size_t steps = 0;
    for (auto _ : state) {
        for (int n = 0; n < HELICOPTERS; ++n) {
            cod4g::HelicopterCod4& h = flying[static_cast<std::size_t>(n)];
            // Looked at only every 200 steps, so a helicopter that begins to hover at step 250
            // keeps hovering until step 400.
            if (h.hover && (steps % 200) == 0) {
                h.hover = false;
                h.goal = corner(++leg[static_cast<std::size_t>(n)]);
            } else if (steps == 0) {
                h.goal = corner(n);
            }
        }
        // Taken after the goal updates, which keeps them out of both totals; t1 closes the first
        // pass and opens the second.
        const auto t0 = std::chrono::steady_clock::now();
        for (cod4g::HelicopterCod4& h : counting) {
            benchmark::DoNotOptimize(cod4g::helicopter_goal_step_cod4(h, random_b, still));
        }
        const auto t1 = std::chrono::steady_clock::now();
        for (cod4g::HelicopterCod4& h : flying) {
            benchmark::DoNotOptimize(cod4g::helicopter_goal_step_cod4(h, random, cod4g::helicopter_fly_to_point_cod4));
        }
        const auto t2 = std::chrono::steady_clock::now();
        bookkeeping_total += std::chrono::duration<double>(t1 - t0).count();
        flight_total += std::chrono::duration<double>(t2 - t1).count();
        ++steps;
    }
    state.counters["flight/bookkeeping"] = bookkeeping_total > 0.0 ? flight_total / bookkeeping_total : 0.0;
    // Counts 32 per iteration although both passes step 32 helicopters, and the rate's time spans
    // the whole loop, not the flight pass alone.
    state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * HELICOPTERS,
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cod4HelicopterFlight);

}  // namespace
