// The CoD2 client think on the demo level with 64 playing clients: each
// frame every client runs one 50 ms usercmd through the level's think (the
// product move, the weapon and view steps, the entity refresh, the touch
// and use passes), walking and turning. Reported as the thinks' share of
// the 50 ms tick (`think_share`) and against the game frame that follows
// them, measured in the same run (`think_over_frame`).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/log.h"
#include "hosts/cod2/demo_level_testing.h"

namespace {

using namespace brov;

constexpr std::size_t CLIENTS = 64;
constexpr int WARM_ROUNDS = 40;
constexpr int PRESSED_WARM_ROUNDS = 200;

// Every client plays, in two teams, in rows across the room.
constexpr std::string_view CALLBACKS = R"(CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	n = self getentitynumber();
	self.maxhealth = 100;
	self.health = 100;
	if (n % 2)
		self.sessionteam = "axis";
	else
		self.sessionteam = "allies";
	self.sessionstate = "playing";
	self spawn(((n % 16) * 28 - 220, (n / 16) * 40 - 100, 0), (0, 90, 0));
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

struct ThinkLevel {
    // `pressed`: every client presses forward, always the same way, as the
    // process's test clients do: the crowd ends up pressed against the wall
    // and each other, standing still with the same neighbours move after move.
    explicit ThinkLevel(bool pressed = false)
        : level({{"maps/mp/gametypes/_callbacksetup.gsc", std::string(CALLBACKS)}}, CLIENTS), pressed(pressed) {
        if (!level.started) std::abort();
        level.connect_all(CLIENTS, "bench");
        level.frame();
        // Past the first steps of the walk (for a pressed crowd, until it
        // stands against the wall), so that every measured round is like
        // the next.
        for (int i = 0; i < (pressed ? PRESSED_WARM_ROUNDS : WARM_ROUNDS); ++i) {
            thinks();
            level.frame();
        }
    }
    // One usercmd for every client, as its client sends it each frame:
    // forward and to one side by turns, the view turning slowly.
    void thinks() {
        ++round;
        for (std::size_t slot = 0; slot < CLIENTS; ++slot) {
            const auto& record = level.rules->records[slot];
            if (!record) continue;
            brov::cod2::Cod2UserCmd cmd = record->last_cmd;
            cmd.server_time = level.host.server_time;
            if (pressed) {
                cmd.forward_move = 127;
                cmd.right_move = 0;
                cmd.angles = {0, 0, 0};
            } else {
                cmd.forward_move = (round / 20 + slot) % 2 == 0 ? 127 : -127;
                cmd.right_move = (round / 7 + slot) % 3 == 0 ? 40 : -40;
                cmd.angles = {0, static_cast<std::int32_t>((slot * 2000 + round * 90) & 0xFFFF), 0};
            }
            cmd.buttons = 0;
            level.rules->cod2_client_think(slot, cmd);
        }
    }
    hosts::cod2::testing::Cod2DemoLevel level;
    bool pressed = false;
    std::uint32_t round = 0;
};

void run_thinks(benchmark::State& state, bool pressed) {
    log::init("error", "never");
    ThinkLevel level(pressed);
    double think_seconds = 0.0;
    double frame_seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        level.thinks();
        const auto thought = std::chrono::steady_clock::now();
        level.level.frame();
        think_seconds += std::chrono::duration<double>(thought - start).count();
        frame_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - thought).count();
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["think_share"] = frames > 0 ? think_seconds / frames / 0.050 : 0.0;
    state.counters["think_over_frame"] = frame_seconds > 0 ? think_seconds / frame_seconds : 0.0;
}

void BM_Cod2ClientThink64Walking(benchmark::State& state) { run_thinks(state, false); }
void BM_Cod2ClientThink64Pressed(benchmark::State& state) { run_thinks(state, true); }

}  // namespace

BENCHMARK(BM_Cod2ClientThink64Walking)->Unit(benchmark::kMicrosecond);
// A fixed 100 frames, for counting instructions under callgrind.
BENCHMARK(BM_Cod2ClientThink64Walking)
    ->Name("BM_Cod2ClientThink64WalkingFrames100")
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);
// A crowd pressed still against the wall, as the process's test clients
// stand; the same fixed count of frames for callgrind.
BENCHMARK(BM_Cod2ClientThink64Pressed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cod2ClientThink64Pressed)
    ->Name("BM_Cod2ClientThink64PressedFrames100")
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);
