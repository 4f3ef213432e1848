// One CoD4 level frame with 64 client slots in use and 300 script entities,
// in the demo install's box room, as its share of the 1 ms frame of `sv_fps`
// 1000, measured in the same run (`share_of_frame`; 1 fills the frame). Row
// 0 is the whole frame, each further row one of its nine phase spans in
// frame order. The players stand, and the steps that later parts of the game
// fill do nothing yet, so this is the frame's own cost.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/log.h"
#include "game/cod4/playing_level_testing.h"
#include "platform/tick_profile.h"

namespace {

using namespace brov;
namespace cod4g = brov::game::cod4;

constexpr std::uint32_t FRAME_CLIENTS = 64;

// The first frames connect every client, which plays and spawns on a grid in
// the room; the level start spawns the script entities.
constexpr std::string_view FRAME_CALLBACKS = R"(SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
    for (i = 0; i < 300; i++)
        spawn("script_origin", (i % 200 + 20, 240, 8));
}

CodeCallback_PlayerConnect()
{
    n = self getentitynumber();
    self.sessionstate = "playing";
    col = n % 8;
    self spawn((col * 28 + 20, (n - col) / 8 * 28 + 20, 16), (0, 0, 0));
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j)
{
}

CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j)
{
}
)";

constexpr std::array<std::string_view, 9> FRAME_PHASES{
    "frame/touch triggers", "frame/scripts",        "frame/script ops", "frame/entities",
    "frame/trace bodies",   "frame/mantle and hud", "frame/end frames", "end frames/poses",
    "frame/vote and archive"};

[[noreturn]] void frame_bench_failed(const std::string& what) {
    std::fprintf(stderr, "cod4_level_frame: %s\n", what.c_str());
    std::abort();
}

cod4g::testing::PlayingLevelCod4& frame_bench_level() {
    static const std::unique_ptr<cod4g::testing::PlayingLevelCod4> bench = [] {
        auto made = cod4g::testing::make_playing_level_cod4(FRAME_CALLBACKS, FRAME_CLIENTS, 1000, 3);
        if (!made) frame_bench_failed(made.error().joined());
        return std::move(*made);
    }();
    return *bench;
}

double span_seconds(const platform::SpanTotals& totals, std::string_view name) {
    double seconds = 0;
    for (const platform::SpanTotal& t : totals) {
        if (t.name == name) seconds += static_cast<double>(t.seconds) + static_cast<double>(t.nanos) * 1e-9;
    }
    return seconds;
}

// Row 0: the whole frame; row i: phase i.
void BM_Cod4LevelFrame(benchmark::State& state) {
    log::init("error", "never");
    cod4g::testing::PlayingLevelCod4& bench = frame_bench_level();
    const auto row = static_cast<std::size_t>(state.range(0));
    state.SetLabel(row == 0 ? "frame" : std::string(FRAME_PHASES[row - 1]));
    platform::tick_profile_begin();
    (void)platform::tick_profile_take();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) bench.frame(1);
    const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double seconds = row == 0 ? whole : span_seconds(platform::tick_profile_take(), FRAME_PHASES[row - 1]);
    state.counters["share_of_frame"] = seconds / static_cast<double>(state.iterations()) / 0.001;
}
BENCHMARK(BM_Cod4LevelFrame)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

}  // namespace
