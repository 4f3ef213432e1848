// The CoD1 map restart of the demo level with 8 connected clients in game,
// against the level start alone on the same record. The timed loop is the
// restart; the level starts are timed in the same run, and
// "restart/start" is the restart's time over a start's (what the teardown,
// the settle frames and the clients' re-entry add to the start itself).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/log.h"
#include "cod1/archives.h"
#include "fs/asset_source.h"
#include "game/host/game_host.h"
#include "game/level/level_world.h"
#include "hosts/cod1/client.h"
#include "hosts/cod1/level_side.h"
#include "hosts/cod1/level_start.h"
#include "hosts/cod1/map_cycle.h"
#include "hosts/cod1/slots_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/installs.h"
#include "world/bsp.h"

namespace {

using namespace brov;
using namespace brov::hosts::cod1;
// The host's fixtures; the game's, which the host's namespace also reaches, share the name.
namespace testing = brov::hosts::cod1::testing;

constexpr std::size_t CLIENTS = 8;

// The demo install's record with the real level side and its first level
// started; none when the install does not start.
std::optional<ServerStateCod1> demo_server(const std::filesystem::path& root, std::string& why) {
    if (!tools::make_demo_install(root)) {
        why = "the demo install is not written";
        return std::nullopt;
    }
    Result<std::unique_ptr<fs::FileSet>> mounted = brov::cod1::mount_cod1(root / "main", std::nullopt, false);
    if (!mounted) {
        why = mounted.error().joined();
        return std::nullopt;
    }
    std::shared_ptr<fs::FileSet> files(std::move(mounted).value());
    ServerStateCod1 server = hosts::cod1::testing::server_cod1(CLIENTS, 1);
    server.settings.map_name = "mp_demo";
    server.level_side = std::make_unique<LevelSideCod1>();
    const fs::FileSetSource source(*files);
    Result<world::BspFileV59> map = world::open_bsp(source, "mp_demo");
    if (!map) {
        why = map.error().joined();
        return std::nullopt;
    }
    Result<std::unique_ptr<game::level::LevelWorld>> level_world = game::level::build_level_world_cod1(*map, &source);
    if (!level_world) {
        why = level_world.error().joined();
        return std::nullopt;
    }
    level_bots_start_cod1(server, std::move(level_world).value());
    if (Status started = start_level_steps_cod1(server, files); !started) {
        why = started.error().joined();
        return std::nullopt;
    }
    for (std::size_t i = 0; i < CLIENTS; ++i) {
        const platform::SocketAddress address = hosts::cod1::testing::v4(203, 0, 113, static_cast<std::uint8_t>(i + 1));
        ClientSlotCod1& slot = hosts::cod1::testing::place_client(server, i, address, "client" + std::to_string(i),
                                                                  CS_ACTIVE, static_cast<std::uint16_t>(1000 + i));
        slot.player = new_player_cod1({0, 0, 0}, 0, {0, 0, 0});
    }
    return server;
}

// The clients acknowledge what the restart queued, as their next messages
// would, so the rings never fill across iterations.
void acknowledge_all(ServerStateCod1& server) {
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        engine::ReliableCommandRing& ring = server.table.slots[i].ring;
        if (server.slots[i]) ring.acknowledge = ring.last_sent = ring.sequence;
    }
}

void BM_MapRestartAgainstLevelStart(benchmark::State& state) {
    brov::log::init("off", "never");
    brov::testing::TempDir dir;
    std::string why;
    std::optional<ServerStateCod1> made = demo_server(dir.path(), why);
    if (!made) {
        state.SkipWithError(why.c_str());
        return;
    }
    ServerStateCod1& server = *made;

    constexpr int STARTS = 20;
    double start_total = 0.0;
    for (int i = 0; i < STARTS; ++i) {
        server.level_side->tear_down_level(server);
        server.level.reset();
        const auto begin = std::chrono::steady_clock::now();
        const Status started = server.level_side->start_level_cod1(server, server.files);
        start_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!started) {
            state.SkipWithError(started.error().joined().c_str());
            return;
        }
    }

    double restart_total = 0.0;
    for (auto _ : state) {
        server.server_time += 50;
        const auto begin = std::chrono::steady_clock::now();
        const LevelChangeResult result = SV_MapRestart_f(server);
        restart_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (result.outcome != LevelChangeResult::Outcome::Done) {
            state.SkipWithError("the restart failed");
            return;
        }
        acknowledge_all(server);
    }
    const double restart = restart_total / static_cast<double>(state.iterations());
    state.counters["restarts/s"] = restart > 0.0 ? 1.0 / restart : 0.0;
    state.counters["restart/start"] = restart / (start_total / STARTS);
}
BENCHMARK(BM_MapRestartAgainstLevelStart)->Unit(benchmark::kMillisecond);

}  // namespace
