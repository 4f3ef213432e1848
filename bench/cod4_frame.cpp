// One CoD4 server frame at `sv_fps` 1000 on the demo install's box room,
// with 64 connected players and 300 script entities, as its share of the
// 1 ms frame, measured in the same run (`share_of_frame`; 1 fills the
// frame). Each player thinks one usercmd (walking to and fro), then the level
// frame runs with its HUD arrays (each player has a HUD element of its own),
// its 64 end frames, the poses and the archives. Row 0 is the whole frame,
// row 1 the 64 thinks, each further row one of the level frame's nine phase
// spans in frame order. The client messages are not part of these rows: the
// snapshot bench measures them.
//
// `BM_Cod4ServedFrame` is the whole server frame as the process runs it at
// `sv_fps` 1000: the real CoD4 server record on the demo install, its level
// with 300 script models and 64 active clients ("snaps" 20, so each gets a
// snapshot every 50 frames, a twentieth of them each frame), each client's
// usercmd think, then `server_frame` (head steps, level frame, timeouts,
// each due client's snapshot against the one it acknowledged). The packets
// the frame queued are dropped rather than sent: the packet path is the
// served-floor bench's. Five repetitions; the median's `share_of_frame` is
// the figure (1 fills the 1 ms frame).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/log.h"
#include "cod4/install.h"
#include "engine/cvars.h"
#include "engine/records.h"
#include "game/cod4/client_record.h"
#include "game/cod4/client_think.h"
#include "game/cod4/playing_level_testing.h"
#include "hosts/cod4/clients.h"
#include "hosts/cod4/cycle/level_load.h"
#include "hosts/cod4/host.h"
#include "platform/tick_profile.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod4_demo_install.h"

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
    h = newclienthudelem(self);
    h.x = n;
    h.y = 20;
    h.archived = 0;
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

constexpr std::array<std::string_view, 10> FRAME_PHASES{
    "frame/think", "frame/touch triggers", "frame/scripts",        "frame/script ops", "frame/entities",
    "frame/trace bodies",   "frame/mantle and hud", "frame/end frames", "end frames/poses",
    "frame/vote and archive"};

[[noreturn]] void frame_bench_failed(const std::string& what) {
    std::fprintf(stderr, "cod4_frame: %s\n", what.c_str());
    std::abort();
}

// Each player thinks one usercmd, walking to and fro, then the level frame
// runs.
struct FrameBenchLevel {
    void think() {
        for (std::uint32_t c = 0; c < FRAME_CLIENTS; ++c) {
            brov::cod4::Cod4UserCmd cmd;
            cmd.server_time = level->time + 1;
            cmd.forward_move = static_cast<std::int8_t>((level->time / 100) % 2 == 0 ? 127 : -127);
            cod4g::client_think_cod4(*level->level, c, cmd);
        }
    }
    void frame() {
        {
            platform::ProfileScope span("frame/think");
            think();
        }
        level->frame(1);
    }

    std::unique_ptr<cod4g::testing::PlayingLevelCod4> level;
};

FrameBenchLevel& frame_bench_level() {
    static FrameBenchLevel bench = [] {
        auto made = cod4g::testing::make_playing_level_cod4(FRAME_CALLBACKS, FRAME_CLIENTS, 1000, 3);
        if (!made) frame_bench_failed(made.error().joined());
        return FrameBenchLevel{std::move(*made)};
    }();
    return bench;
}

double span_seconds(const platform::SpanTotals& totals, std::string_view name) {
    double seconds = 0;
    for (const platform::SpanTotal& t : totals) {
        if (t.name == name) seconds += static_cast<double>(t.seconds) + static_cast<double>(t.nanos) * 1e-9;
    }
    return seconds;
}

// Row 0: the whole frame; row 1: the thinks; row i: phase i - 1.
void BM_Cod4Frame(benchmark::State& state) {
    log::init("error", "never");
    FrameBenchLevel& bench = frame_bench_level();
    const auto row = static_cast<std::size_t>(state.range(0));
    state.SetLabel(row == 0 ? "frame" : std::string(FRAME_PHASES[row - 1]));
    platform::tick_profile_begin();
    (void)platform::tick_profile_take();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) bench.frame();
    const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double seconds = row == 0 ? whole : span_seconds(platform::tick_profile_take(), FRAME_PHASES[row - 1]);
    state.counters["share_of_frame"] = seconds / static_cast<double>(state.iterations()) / 0.001;
}
BENCHMARK(BM_Cod4Frame)->DenseRange(0, 10)->Unit(benchmark::kMicrosecond);

namespace c4h = brov::hosts::cod4;

// The map's script: 300 script models in rows across the room.
std::string served_map_script() {
    return R"(main()
{
    for (i = 0; i < 300; i++)
        spawn("script_model", (i % 20 * 12 + 10, (i - i % 20) / 20 * 16 + 10, 8));
}
)";
}

constexpr std::string_view SERVED_USERINFO = "\\name\\p\\rate\\25000\\snaps\\20";

// The demo server at `sv_fps` 1000 with its level and 64 playing clients.
struct ServedFrameCod4 {
    brov::testing::TempDir dir;
    std::optional<c4h::Cod4Host> host;

    ServedFrameCod4() {
        log::init("error", "never");
        tools::Cod4DemoContent content;
        content.map_script = served_map_script();
        if (!tools::make_cod4_demo_install(dir.path(), content)) frame_bench_failed("the demo install");
        const std::optional<brov::cod4::Cod4Install> install = brov::cod4::find_zone_dir_cod4(dir.path());
        if (!install) frame_bench_failed("the demo install's zones");
        engine::StartSettings settings{"mp_demo", "brov", "dm", FRAME_CLIENTS, 0, true, 7};
        host.emplace(engine::build_server<GameKind::Cod4>(settings, 7), *install, std::make_unique<c4h::Cod4CycleLevel>());
        engine::set_cvar(host->cvars, "sv_fps", "1000");
        if (!host->level->level_load_cod4(*host) || !host->running_level) frame_bench_failed("the demo level");
        engine::set_cvar(host->cvars_in_use(), "sv_fps", "1000");
        for (std::uint32_t slot = 0; slot < FRAME_CLIENTS; ++slot) {
            const auto address = platform::SocketAddress::v4((203u << 24) | (113u << 8) | (slot + 1), 28960);
            c4h::new_connection_record_cod4(*host, slot, address, static_cast<std::uint16_t>(1000 + slot), 77,
                                            SERVED_USERINFO, SERVED_USERINFO);
            host->engine.clients[slot].state = engine::ConnState::Active;
            cod4g::reset_client_for_spawn_cod4(*host->running_level, slot);
        }
        // The connect callbacks run and spawn everyone; the first snapshots
        // go whole.
        for (int i = 0; i < 100; ++i) frame();
    }

    void frame() {
        for (std::uint32_t slot = 0; slot < FRAME_CLIENTS; ++slot) {
            brov::cod4::Cod4UserCmd cmd;
            cmd.server_time = host->server_time + 1;
            cmd.forward_move = static_cast<std::int8_t>((host->server_time / 100) % 2 == 0 ? 127 : -127);
            cod4g::client_think_cod4(*host->running_level, slot, cmd);
            // Each client acknowledged the last message it was sent.
            engine::ClientNet& net = host->table.slots[slot];
            net.delta_message = net.chan.outgoing_sequence - 1;
        }
        host->frame(platform::Instant{}, 1);
        host->outgoing.clear();
    }
};

void BM_Cod4ServedFrame(benchmark::State& state) {
    static ServedFrameCod4 served;
    cod4g::cod4_host_state(*served.host->running_level->state).end_frame.frame_archive.clear();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) served.frame();
    const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["share_of_frame"] = whole / static_cast<double>(state.iterations()) / 0.001;
}
BENCHMARK(BM_Cod4ServedFrame)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
