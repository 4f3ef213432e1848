// Mantle check speed: CoD2 and CoD4 mantle detections per second against a
// scripted box trace, next to the same number of scripted traces alone in the
// same run, reported as the ratio of the mantle's time over its traces' (the
// mantle's own cost on top of what the world would charge).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "game/cod2/mantle_testing.h"
#include "game/cod4/mantle_testing.h"
#include "game/movement/mantle_testing.h"

namespace {

namespace mv = brov::game::movement;
namespace mt = brov::game::movement::testing;
namespace c2 = brov::game::cod2;
namespace c4 = brov::game::cod4;

// Times mantle checks against a host that answers their traces from a scripted ledge scene, then
// times the same trace answers without the mantle code. The host's request list links the two
// halves: it is cleared before each check, so after the loop it holds the last check's traces, and
// these are replayed once per round. That stands for the whole run because each check starts from
// the same player state and arguments. The CoD2 and CoD4 benchmarks follow the same steps with
// their own types.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same answers the mantle's traces get, asked `count` times.
template <typename Answer, typename Host>
double traces_alone(const mt::LedgeScene& scene, const Host& host, std::size_t rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t r = 0; r < rounds; ++r) {
        // Computes every answer again instead of reading a stored one. With 1000 rounds and a list
        // of 3 requests, 3000 answers are timed.
        for (const mt::TraceRequest& q : host.requests) benchmark::DoNotOptimize(mt::answer_scene<Answer>(scene, q));
    }
    return seconds_since(start);
}

void BM_mantle_check_cod2(benchmark::State& state) {
    mt::LinearMantleAnims anims(500, 300);
    mt::LedgeScene scene;
    scene.wall_contents = 0x4000000;
    c2::testing::ScriptedHostCod2 host;
    std::size_t traces = 0;
    // The script captures the scene and the counter by reference, so both must live as long as the
    // host uses it. The counter runs on over all rounds, unlike the request list.
    host.script = [&](const mt::TraceRequest& r) {
        ++traces;
        return mt::answer_scene<brov::world::MoveTraceCod2>(scene, r);
    };
    c2::PlayerStateCod2 ps;
    ps.mins = {-15, -15, 0};
    ps.maxs = {15, 15, 70};
    c2::PmoveCod2 pm;
    pm.mantle_switch = 1;
    pm.mantle_anims = &anims;
    pm.ps = &ps;
    pm.probe_half_width = 8;
    pm.probe_distance = 20;
    pm.max_wall_angle = 30;
    pm.buttons = mv::BUTTON_MANTLE;
    pm.clip_mask = 0x2810011;
    pm.host = &host;
    std::size_t rounds = 0;
    double mantle = 0;
    for (auto _ : state) {
        // Assigns into the existing object, because `pm.ps` points at it. The fresh value also
        // drops the box, which is why the bounds are set again below.
        ps = c2::PlayerStateCod2{};
        ps.mins = {-15, -15, 0};
        ps.maxs = {15, 15, 70};
        // Without this the list would grow with each check, and the replay would multiply the
        // requests of all rounds by the number of rounds.
        host.requests.clear();
        // The clock starts after the resets, so the counters leave them out, while the library's
        // own time per iteration includes them.
        const auto start = std::chrono::steady_clock::now();
        c2::detect_mantle_cod2(pm, 1.0f, 0.0f);
        mantle += seconds_since(start);
        ++rounds;
    }
    const double alone = traces_alone<brov::world::MoveTraceCod2>(scene, host, rounds);
    state.counters["checks_per_s"] = mantle > 0 ? static_cast<double>(rounds) / mantle : 0;
    state.counters["traces_per_check"] = rounds > 0 ? static_cast<double>(traces) / static_cast<double>(rounds) : 0;
    // A ratio of 3 means that the check takes three times as long as its trace answers alone; the
    // host's work to pass on each request counts on the mantle's side.
    state.counters["mantle_over_traces"] = alone > 0 ? mantle / alone : 0;
}
BENCHMARK(BM_mantle_check_cod2);

void BM_mantle_check_cod4(benchmark::State& state) {
    mt::LinearMantleAnims anims(500, 300);
    mt::LedgeScene scene;
    scene.wall_contents = 0x4000000;
    c4::testing::ScriptedHostCod4 host;
    std::size_t traces = 0;
    host.script = [&](const mt::TraceRequest& r) {
        ++traces;
        return mt::answer_scene<c4::MoveTraceCod4>(scene, r);
    };
    c4::PlayerStateCod4 ps;
    c4::MantleMoveCod4 pm;
    pm.mantle_switch = 1;
    pm.mantle_anims = &anims;
    pm.ps = &ps;
    pm.probe_half_width = 8;
    pm.probe_distance = 20;
    pm.max_wall_angle = 30;
    pm.buttons = mv::BUTTON_MANTLE;
    pm.clip_mask = 0x2810011;
    pm.host = &host;
    std::size_t rounds = 0;
    double mantle = 0;
    for (auto _ : state) {
        // No bounds are set here, unlike in the CoD2 loop: each check runs with the default player
        // state.
        ps = c4::PlayerStateCod4{};
        host.requests.clear();
        const auto start = std::chrono::steady_clock::now();
        c4::check_mantle_cod4(pm, 1.0f, 0.0f);
        mantle += seconds_since(start);
        ++rounds;
    }
    // The answer type must match the one the script returns above, or the replay would time
    // different work from what the check asked for.
    const double alone = traces_alone<c4::MoveTraceCod4>(scene, host, rounds);
    state.counters["checks_per_s"] = mantle > 0 ? static_cast<double>(rounds) / mantle : 0;
    state.counters["traces_per_check"] = rounds > 0 ? static_cast<double>(traces) / static_cast<double>(rounds) : 0;
    state.counters["mantle_over_traces"] = alone > 0 ? mantle / alone : 0;
}
BENCHMARK(BM_mantle_check_cod4);

}  // namespace
