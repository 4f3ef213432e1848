// The CoD2 game frame on the demo level with 64 playing clients and 500
// script entities, as its share of the 50 ms tick, measured in the same run
// against the frame of the same level without clients
// (`frame_over_empty_frame`). The steps later parts of the game fill do
// nothing yet, so this is the frame's own cost: the script passes, the
// spawns, the operations and the end frames.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/log.h"
#include "hosts/cod2/demo_level_testing.h"

namespace {

using namespace brov;
using namespace brov::hosts::cod2;

constexpr std::size_t CLIENTS = 64;

// Every connecting client plays; the first also spawns the entities.
constexpr std::string_view PLAYING_CALLBACKS = R"(CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	if (self getentitynumber() == 0)
	{
		for (i = 0; i < 500; i++)
			spawn("script_origin", (i, 0, 0));
	}
	self.maxhealth = 100;
	self.health = 100;
	self.sessionstate = "playing";
	self spawn((self getentitynumber() * 40 - 1200, 0, 64), (0, 0, 0));
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

struct BenchLevel {
    explicit BenchLevel(std::size_t clients)
        : level({{"maps/mp/gametypes/_callbacksetup.gsc", std::string(PLAYING_CALLBACKS)}}, CLIENTS) {
        if (!level.started) std::abort();
        level.connect_all(clients, "bench");
    }
    void frame() {
        level.frame();
        level.rules->drop_queued_commands();
    }
    // Seconds for `frames` frames.
    double run(std::int64_t frames) {
        const auto start = std::chrono::steady_clock::now();
        for (std::int64_t i = 0; i < frames; ++i) frame();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    hosts::cod2::testing::Cod2DemoLevel level;
};

void BM_Cod2FramePlayingClients(benchmark::State& state) {
    log::init("error", "never");
    BenchLevel full(CLIENTS);
    BenchLevel empty(0);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) full.frame();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double empty_seconds = empty.run(static_cast<std::int64_t>(state.iterations()));
    state.counters["share_of_tick"] = seconds / static_cast<double>(state.iterations()) / 0.05;
    state.counters["frame_over_empty_frame"] = empty_seconds > 0 ? seconds / empty_seconds : 0;
}
BENCHMARK(BM_Cod2FramePlayingClients)->Unit(benchmark::kMicrosecond);

}  // namespace
