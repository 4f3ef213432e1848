// One server frame of CoD2 and of CoD4 with 64 connected clients, each due
// every frame (LAN clients), with 10 unacknowledged reliable commands and a
// minimal snapshot: the frame driver, the reliable commands, the snapshot
// writer through the frame ring, the Huffman code, the netchan and the rate
// step. The game's own steps do nothing, so this is the engine's share of a
// frame.
//
// Beside them, one tick of the CoD1 demo level with no clients: the command
// buffer, the game frame with its script passes, the frame push and the
// heartbeat step, reported against the CoD2 frame measured in the same run;
// and the same tick with 64 clients in the world, each due every frame and
// sent its reliable commands and snapshot. Last, the CoD2 host's own tick
// with 64 clients and its configstring step, against the engine's CoD2 frame.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "base/log.h"
#include "cod1/archives.h"
#include "engine/clients.h"
#include "engine/configstrings.h"
#include "engine/frame.h"
#include "engine/reliable.h"
#include "fs/asset_source.h"
#include "game/entity/table.h"
#include "game/host/level_state.h"
#include "gsc/vm/ctx.h"
#include "hosts/cod1/level_side.h"
#include "hosts/cod1/level_start.h"
#include "hosts/cod1/slots.h"
#include "hosts/cod2/clients.h"
#include "hosts/cod2/configstrings.h"
#include "hosts/cod2/host.h"
#include "hosts/cod2/rules_testing.h"
#include "tools/fixtures/installs.h"
#include "world/bsp.h"

namespace {

using namespace brov;
using namespace brov::platform;
using namespace brov::engine;

constexpr std::size_t CLIENTS = 64;
constexpr int UNACKNOWLEDGED = 10;
constexpr std::size_t ENTITIES = 200;

template <GameKind G>
ServerHost connected_host() {
    ServerHost host;
    host.game = G;
    host.engine.huffman = GameTraits<G>::shared_code();
    host.engine.clients.resize(CLIENTS);
    for (std::size_t i = 0; i < CLIENTS; ++i) {
        ClientConn& c = host.engine.clients[i];
        c.in_use = true;
        c.state = ConnState::Active;
        c.lan = true;  // due again at once after every message
        c.remote = brov::platform::SocketAddress::v4(0x0A000000u | static_cast<std::uint32_t>(i + 1), static_cast<std::uint16_t>(28960 + i));
        c.qport = static_cast<std::uint16_t>(i);
    }
    return host;
}

ClientTable connected_table() {
    ClientTable table = new_client_table(CLIENTS, net::NETCHAN_COD2);
    for (ClientNet& net : table.slots) {
        for (int k = 0; k < UNACKNOWLEDGED; ++k) {
            push_reliable_command(net.ring, "d 20 \\sv_hostname\\a server\\g_gametype\\tdm", true);
        }
    }
    return table;
}

// The driver's host for one game: the engine's records and the message step
// that a game host runs, with game steps that do nothing.
template <GameKind G>
struct BenchHost : LoopFields {
    static constexpr GameKind GAME = G;
    using WorkingSet = int;

    BenchHost() : server(connected_host<G>()), table(connected_table()) {
        frame_cod2.ps.fields[0] = 1;
        frame_cod4.player = cod4::new_player_state_cod4();
    }

    ServerHost server;
    ClientTable table;
    cod2::SnapshotFrame frame_cod2;
    cod2::Baselines baselines_cod2;
    cod4::SnapshotFrameCod4 frame_cod4;
    cod4::EntityMapCod4 baselines_cod4;

    void sync_info_configstrings() {}
    void run_bots_frame() {}
    void calc_pings() {
        if constexpr (G == GameKind::Cod2) {
            calc_pings_cod2(server, table);
        } else {
            calc_pings_cod4(server, table);
        }
    }
    std::int32_t frame_msec() { return 50; }
    bool run_game_frame() {
        server.server_time = server_time;
        return true;
    }
    void archive_snapshot() {}
    void flush_game_commands() {}
    void check_timeouts() {}
    std::size_t client_slots() const { return server.engine.clients.size(); }
    bool client_due(std::size_t slot) { return client_due_cod2_cod4(server, table, slot); }
    std::optional<OutgoingPacket> next_fragment(std::size_t slot) {
        if constexpr (G == GameKind::Cod2) return next_fragment_cod2(server, table, slot);
        return next_fragment_cod4(server, table, slot);
    }
    void send_client_snapshot(std::size_t slot, WorkingSet&) {
        const ClientConn& conn = server.engine.clients[slot];
        ClientNet& net = table.slots[slot];
        net::MsgBuf msg;
        write_reliable_commands(msg, net.ring);
        if constexpr (G == GameKind::Cod2) {
            frame_cod2.server_time = server.server_time;
            write_client_message<G>(msg, conn, net, frame_cod2, 0, SnapshotWriterCod2{&baselines_cod2, 0});
            apply_client_rate_cod2(server, table, slot, msg);
        } else {
            frame_cod4.server_time = static_cast<std::uint32_t>(server.server_time);
            write_client_message<G>(msg, conn, net, frame_cod4, 0, SnapshotWriterCod4{&baselines_cod4, false});
            apply_client_rate_cod4(server, table, slot, msg);
        }
    }
    void finish_messages(WorkingSet&) {}
    void master_heartbeat() {}
};
static_assert(FrameHost<BenchHost<GameKind::Cod2>>);
static_assert(FrameHost<BenchHost<GameKind::Cod4>>);

template <GameKind G>
void BM_Frame(benchmark::State& state) {
    BenchHost<G> host;
    for (auto _ : state) {
        server_frame(host, 1);
        if (host.server.outgoing.size() != CLIENTS) {
            state.SkipWithError("not every client got its message");
            break;
        }
        host.server.outgoing.clear();
    }
}

// The demo install in a directory of its own, its level started as the
// CoD1 set-up starts it; none when any step fails.
struct DemoLevel {
    std::filesystem::path dir;
    hosts::cod1::ServerStateCod1 server;
    ~DemoLevel() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

std::unique_ptr<DemoLevel> demo_level(std::uint64_t max_clients = 8) {
    auto demo = std::make_unique<DemoLevel>();
    demo->dir = std::filesystem::temp_directory_path() / ("brov_bench_demo_" + std::to_string(::getpid()));
    if (!tools::make_demo_install(demo->dir)) return nullptr;
    Result<std::unique_ptr<fs::FileSet>> mounted = cod1::mount_cod1(demo->dir / "main", std::nullopt, false);
    if (!mounted) return nullptr;
    std::shared_ptr<fs::FileSet> files = std::move(mounted).value();
    hosts::cod1::StartSettingsCod1 settings{"mp_demo", "dm", "brov", max_clients, 0, 0, true, false};
    demo->server = hosts::cod1::build_server_cod1(settings, Instant{}, 7);
    demo->server.level_side = std::make_unique<hosts::cod1::LevelSideCod1>();
    hosts::cod1::apply_cod1_protocol(demo->server, cod1::cod1_protocol_1_1());
    const fs::FileSetSource source(*files);
    Result<world::BspFileV59> map = world::open_bsp(source, "mp_demo");
    if (!map) return nullptr;
    Result<std::unique_ptr<game::level::LevelWorld>> world = game::level::build_level_world_cod1(*map, &source);
    if (!world) return nullptr;
    hosts::cod1::level_bots_start_cod1(demo->server, std::move(world).value());
    if (!hosts::cod1::start_level_steps_cod1(demo->server, files)) return nullptr;
    return demo;
}

// Nanoseconds per CoD2 frame of 64 clients, over a fixed run.
double cod2_frame_ns() {
    BenchHost<GameKind::Cod2> host;
    constexpr int RUNS = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < RUNS; ++i) {
        server_frame(host, 1);
        host.server.outgoing.clear();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / RUNS;
}

void BM_FrameCod1DemoLevel(benchmark::State& state) {
    log::init("error", "never");
    std::unique_ptr<DemoLevel> demo = demo_level();
    if (!demo || !demo->server.level) {
        state.SkipWithError("the demo level did not start");
        return;
    }
    const double cod2_ns = cod2_frame_ns();
    std::int64_t ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        demo->server.frame(Instant{}, 1);
        ++ticks;
    }
    const double tick_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / double(ticks);
    // Above 1: the demo level's tick costs more than the CoD2 frame of 64
    // clients.
    state.counters["vs_cod2_frame"] = tick_ns / cod2_ns;
}

// Every slot holds a client in the world on loopback (a LAN client, due
// every frame) with unacknowledged reliable commands.
void fill_demo_slots(hosts::cod1::ServerStateCod1& server) {
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        const auto address = SocketAddress::v4(0x7F000001u, static_cast<std::uint16_t>(30000 + i));
        engine::ClientConn& slot_conn = server.engine.clients[i];
        engine::ClientNet& slot_net = server.table.slots[i];
        hosts::cod1::ClientSlotCod1 slot = hosts::cod1::init_client_slot_cod1(
            slot_conn, slot_net, address, static_cast<std::uint16_t>(i), 77,
            "\\name\\bench" + std::to_string(i) + "\\rate\\90000", Instant{});
        slot_conn.state = hosts::cod1::CS_ACTIVE;
        slot.player = hosts::cod1::new_player_cod1({0.0f, 0.0f, 0.0f}, 0.0f, {0, 0, 0});
        for (int k = 0; k < UNACKNOWLEDGED; ++k)
            (void)hosts::cod1::queue_server_command_cod1(slot_conn, slot_net, "x 20 a command");
        server.slots[i] = std::move(slot);
    }
}

// Script origins sent to every client with every snapshot, spread over the
// room, so each message carries that many entity states.
void add_sent_entities(hosts::cod1::ServerStateCod1& server, std::size_t count) {
    game::script::Level& level = *server.level;
    gsc::vm::NotifyQueue notifies;
    gsc::vm::CallQueue calls;
    gsc::vm::ScriptCtx ctx(level.vm.atoms(), level.vm.heap(), notifies, calls, level.vm.level(), level.vm.game());
    game::level::LevelState& host = *level.state;
    const game::entity::FieldLookups lookups = host.field_lookups();
    const game::entity::FieldInfo classname = lookups.entity(*lookups.maps, "classname");
    const game::entity::FieldInfo origin = lookups.entity(*lookups.maps, "origin");
    const gsc::Value script_origin = gsc::Value::string(ctx.intern_exact("script_origin"));
    for (std::size_t i = 0; i < count; ++i) {
        const Result<game::entity::EntityHandle> h = host.table().spawn_entity(ctx);
        if (!h) return;
        game::entity::GameEntity& e = *host.table().get(h->number, h->generation);
        e.cells.at(classname.index) = script_origin;
        const float x = static_cast<float>(i % 20) * 20.0f - 200.0f;
        const float y = static_cast<float>(i / 20) * 20.0f - 100.0f;
        e.cells.at(origin.index) = gsc::Value::vector({x, y, 16.0f});
        e.always_send = true;
    }
}

void BM_FrameCod1DemoLevel64Clients(benchmark::State& state) {
    log::init("error", "never");
    std::unique_ptr<DemoLevel> demo = demo_level(CLIENTS);
    if (!demo || !demo->server.level || demo->server.slots.size() != CLIENTS) {
        state.SkipWithError("the demo level did not start");
        return;
    }
    fill_demo_slots(demo->server);
    add_sent_entities(demo->server, ENTITIES);
    const double cod2_ns = cod2_frame_ns();
    std::int64_t ticks = 0;
    std::int64_t packets = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        demo->server.frame(Instant{}, 1);
        // A message of 200 entity states goes out in fragments, paced by
        // the client's rate, so not every tick sends one to every client.
        packets += static_cast<std::int64_t>(demo->server.outgoing.size());
        demo->server.outgoing.clear();
        ++ticks;
    }
    if (ticks == 0) return;
    if (packets == 0) {
        state.SkipWithError("no client got a message");
        return;
    }
    state.counters["packets_per_tick"] = double(packets) / double(ticks);
    const double tick_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / double(ticks);
    // Above 1: the CoD1 tick of 64 clients costs more than the CoD2 frame of
    // 64 clients.
    state.counters["vs_cod2_frame"] = tick_ns / cod2_ns;
}

// The tick above with every client acknowledging the last message it was
// sent, so that each snapshot is a delta, and every player a unit further
// along each tick, so that each delta carries every player's move: the
// steady state of a full server. Against the first tick of the same level,
// which sends every client a whole snapshot.
void BM_FrameCod1DemoLevel64ClientsDeltas(benchmark::State& state) {
    log::init("error", "never");
    std::unique_ptr<DemoLevel> demo = demo_level(CLIENTS);
    if (!demo || !demo->server.level || demo->server.slots.size() != CLIENTS) {
        state.SkipWithError("the demo level did not start");
        return;
    }
    fill_demo_slots(demo->server);
    add_sent_entities(demo->server, ENTITIES);
    const auto first = std::chrono::steady_clock::now();
    demo->server.frame(Instant{}, 1);
    demo->server.outgoing.clear();
    const double full_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - first).count();
    std::int64_t ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (std::size_t i = 0; i < demo->server.slots.size(); ++i) {
            std::optional<hosts::cod1::ClientSlotCod1>& slot = demo->server.slots[i];
            if (!slot || !slot->player) continue;
            engine::ClientNet& net = demo->server.table.slots[i];
            net.delta_message = net.chan.outgoing_sequence - 1;
            slot->player->move.ps.origin[0] += (ticks / 20) % 2 == 0 ? 1.0f : -1.0f;
        }
        demo->server.frame(Instant{}, 1);
        demo->server.outgoing.clear();
        ++ticks;
    }
    if (ticks == 0) return;
    const double tick_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / double(ticks);
    // Below 1: a tick of deltas costs less than one of whole snapshots.
    state.counters["delta_over_full"] = tick_ns / full_ns;
}

// The CoD2 host's own tick: 64 clients in the game, a game state whose
// 2,048-entry configstring table changes `state.range(0)` entries per tick
// (each sent to every client), the clients acknowledging every command.
// Against the engine's CoD2 frame above, measured in the same run.
void BM_FrameCod2Host(benchmark::State& state) {
    log::init("error", "never");
    StartSettings settings{"mp_bench", "brov", "dm", CLIENTS, 0, true, 7};
    hosts::cod2::Cod2Host host(build_server<GameKind::Cod2>(settings, 7));
    host.game_state = std::make_unique<hosts::cod2::testing::RulesTesting>();
    for (std::size_t i = 0; i < CLIENTS; ++i) {
        const auto address = SocketAddress::v4(0x0A000000u | static_cast<std::uint32_t>(i + 1), 28960);
        hosts::cod2::cod2_new_client_record(host, i, address, static_cast<std::uint16_t>(i), 77,
                                            "\name\bench" + std::to_string(i) + "\rate\25000");
        host.engine.clients[i].state = ConnState::Active;
    }
    const auto changed = static_cast<std::size_t>(state.range(0));
    std::vector<std::string>& table = host.game_state->configstrings.table;
    for (std::size_t i = 2; i < table.size(); ++i) table[i] = "entry " + std::to_string(i);
    // The clients already hold the level's table.
    hosts::cod2::cod2_sync_cvar_mirror(host);
    host.sent_configstrings = host.configstrings.table;
    const double cod2_ns = cod2_frame_ns();
    std::int64_t ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (std::size_t k = 0; k < changed; ++k) table[100 + k * 37] = (ticks % 2 ? "odd " : "even ") + std::to_string(k);
        if (changed > 0) engine::mark_configstrings_changed(host.game_state->configstrings);
        host.frame(Instant{}, 1);
        host.outgoing.clear();
        // Every client acknowledges its commands and keeps talking.
        for (ClientNet& net : host.table.slots) net.ring.acknowledge = net.ring.sequence;
        for (ClientConn& conn : host.engine.clients) conn.last_packet_time = host.server_time;
        ++ticks;
    }
    if (ticks == 0) return;
    if (host.engine.clients[0].state != ConnState::Active) {
        state.SkipWithError("a client was dropped");
        return;
    }
    const double tick_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / double(ticks);
    // Above 1: the CoD2 host's tick costs more than the engine's CoD2 frame.
    state.counters["vs_cod2_frame"] = tick_ns / cod2_ns;
}

BENCHMARK(BM_Frame<GameKind::Cod2>)->Name("BM_FrameCod2_64Clients")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameCod1DemoLevel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameCod1DemoLevel64Clients)->Name("BM_FrameCod1DemoLevel64Clients200Entities")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameCod1DemoLevel64ClientsDeltas)
    ->Name("BM_FrameCod1DemoLevel64Clients200EntitiesDeltas")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame<GameKind::Cod4>)->Name("BM_FrameCod4_64Clients")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameCod2Host)->Name("BM_FrameCod2Host64Clients2048Configstrings")->Arg(0)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
