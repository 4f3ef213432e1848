// The CoD2 end-frame steps of the interaction with the level on the demo
// level with 64 clients: the look-at and the identify of every client, 32
// spectators following the 32 players, and 8 of the players on turrets, as
// their share of the 50 ms tick (`share_of_tick`), and against the rest of
// the same frame measured in the same run (`steps_over_rest_of_frame`).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/log.h"
#include "game/cod2/identify.h"
#include "game/cod2/spectate.h"
#include "game/cod2/turret.h"
#include "game/host/game_host.h"
#include "game/script/client_cells.h"
#include "hosts/cod2/demo_level_testing.h"
#include "tools/fixtures/d3dbsp.h"
#include "tools/fixtures/weapon_file.h"
#include "tools/fixtures/zip_writer.h"

namespace {

using namespace brov;
using namespace brov::hosts::cod2;

constexpr std::size_t CLIENTS = 64;
constexpr std::size_t PLAYERS = 32;
constexpr std::size_t GUNNERS = 8;

// The first 32 play for two teams in a row across the room; the others
// spectate.
constexpr std::string_view CALLBACKS = R"(CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	n = self getentitynumber();
	if (n < 32)
	{
		self.maxhealth = 100;
		self.health = 100;
		if (n % 2)
			self.sessionteam = "axis";
		else
			self.sessionteam = "allies";
		self.sessionstate = "playing";
		self spawn((n * 14 - 220, -100, 0), (0, 90, 0));
	}
	else
	{
		self.sessionteam = "spectator";
		self.sessionstate = "spectator";
	}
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

std::string turret_entities() {
    std::string out;
    for (std::size_t i = 0; i < GUNNERS; ++i) {
        out += "{\n\"classname\" \"misc_turret\"\n\"origin\" \"" + std::to_string(static_cast<int>(i) * 14 * 2 - 220) +
               " -60 0\"\n\"angles\" \"0 90 0\"\n\"leftarc\" \"60\"\n\"rightarc\" \"60\"\n\"weaponinfo\" \"bench_mg\"\n}\n";
    }
    return out;
}

std::vector<tools::ZipEntry> bench_files() {
    tools::D3dbspFile map = tools::scene_cod2_box_room();
    map.map.entity_string += turret_entities();
    const std::vector<std::uint8_t> bytes = tools::write_d3dbsp(map);
    return {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(CALLBACKS)},
            {"maps/mp/mp_demo.d3dbsp", std::string(bytes.begin(), bytes.end())},
            {"weapons/mp/bench_mg",
             tools::weapon_file_text({{"weaponType", "bullet"}, {"weaponClass", "turret"}, {"fireTime", "0.1"},
                                      {"useHintString", "USE"}, {"dropHintString", "DROP"}})}};
}

struct BenchLevel {
    BenchLevel() : level(bench_files(), CLIENTS), rules(level.rules) {
        if (!level.started) std::abort();
        level.connect_all(CLIENTS, "bench");
        // Each spectator follows its player; every fourth player mans a turret.
        for (std::size_t slot = PLAYERS; slot < CLIENTS; ++slot)
            game::script::set_client_cell_spectatorclient(*rules->level.state, static_cast<std::uint32_t>(slot),
                                                          static_cast<std::int32_t>(slot - PLAYERS));
        std::size_t gunner = 0;
        for (const auto& [handle, record] : rules->level.state->linking.turrets) {
            if (gunner >= GUNNERS) break;
            game::cod2::cod2_mount_turret(rules->game_view(), gunner * 2, handle);
            ++gunner;
        }
        frame();
    }
    void frame() {
        level.frame();
        rules->drop_queued_commands();
    }
    // The steps alone, once.
    void steps() {
        const game::cod2::Cod2GameView view = rules->game_view();
        for (std::size_t slot = 0; slot < CLIENTS; ++slot) game::cod2::look_at_cod2(view, slot);
        for (std::size_t slot = PLAYERS; slot < CLIENTS; ++slot) game::cod2::spectator_end_frame_cod2(view, slot);
        game::cod2::cod2_turret_frame(view);
        game::cod2::identify_clients_cod2(view);
    }
    hosts::cod2::testing::Cod2DemoLevel level;
    Cod2LevelRules* rules = nullptr;
};

void BM_Cod2EndFrameSteps(benchmark::State& state) {
    log::init("error", "never");
    BenchLevel level;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) level.steps();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto frames_start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(state.iterations()); ++i) level.frame();
    const double frame_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - frames_start).count();
    // The frame runs the steps too; the rest is what it does besides them.
    const double rest = frame_seconds - seconds;
    state.counters["share_of_tick"] = seconds / static_cast<double>(state.iterations()) / 0.05;
    state.counters["steps_over_rest_of_frame"] = rest > 0 ? seconds / rest : 0;
}
BENCHMARK(BM_Cod2EndFrameSteps)->Unit(benchmark::kMicrosecond);

}  // namespace
