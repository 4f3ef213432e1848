// One chat line to 64 clients and the scoreboard of 64 clients, each also
// as its share of one 50 ms frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "game/commands/commands_testing.h"
#include "game/commands/say.h"
#include "game/commands/scoreboard.h"

namespace {

using namespace brov::game;

// Gives 64 clients names, sides, scores and pings that follow from their number, so each run works
// on the same data. Even numbers join the allies and odd ones the axis.
void fill(commands::testing::CommandFixture& f) {
    for (std::uint32_t c = 0; c < 64; ++c) {
        f.add_client(c, "player" + std::to_string(c), c % 2 ? "axis" : "allies");
        // The product is taken first: client 10 gets 70 % 23 = 1. Only 23 values are possible for
        // 64 clients, so some scores are tied.
        f.set(c, "score", std::to_string(c * 7 % 23));
        f.set(c, "deaths", std::to_string(c % 5));
        f.host->clients.records[c].ping = static_cast<std::int32_t>(c * 3);
    }
}

void BM_SayChat64(benchmark::State& state) {
    commands::testing::CommandFixture f(RULES_COD2);
    fill(f);
    const std::string text = "hello everyone, this is a line of chat";
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        commands::say_chat(*f.host, f.ctx, 3, false, 0, commands::ChatMode::Say, text);
        benchmark::DoNotOptimize(f.host->outgoing.commands.data());
        // Emptied after every line, since the queues would otherwise grow with the iterations. The
        // clearing is inside the measured time.
        f.host->outgoing.commands.clear();
        f.host->outgoing.game_log.clear();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double n = static_cast<double>(state.iterations());
    // Seconds per line over the 0.050 of a frame: 5 microseconds gives 0.0001.
    state.counters["share_of_frame"] = n > 0 ? seconds / n / 0.050 : 0;
}
BENCHMARK(BM_SayChat64);

void BM_Scoreboard64(benchmark::State& state) {
    commands::testing::CommandFixture f(RULES_COD2);
    fill(f);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The text is built and freed inside the loop, so its allocation counts towards the share.
        std::string text = commands::scoreboard_rows(*f.host, f.ctx);
        benchmark::DoNotOptimize(text.data());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double n = static_cast<double>(state.iterations());
    state.counters["share_of_frame"] = n > 0 ? seconds / n / 0.050 : 0;
}
BENCHMARK(BM_Scoreboard64);

}  // namespace
