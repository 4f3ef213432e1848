// One server frame of CoD2 and of CoD4 with 64 connected clients, each due
// every frame (LAN clients), with 10 unacknowledged reliable commands and a
// minimal snapshot: the frame driver, the reliable commands, the snapshot
// writer through the frame ring, the Huffman code, the netchan and the rate
// step. The game's own steps do nothing, so this is the engine's share of a
// frame.

#include <benchmark/benchmark.h>

#include <string>

#include "engine/clients.h"
#include "engine/frame.h"
#include "engine/reliable.h"

namespace {

using namespace brov;
using namespace brov::platform;
using namespace brov::engine;

constexpr std::size_t CLIENTS = 64;
constexpr int UNACKNOWLEDGED = 10;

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

BENCHMARK(BM_Frame<GameKind::Cod2>)->Name("BM_FrameCod2_64Clients")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame<GameKind::Cod4>)->Name("BM_FrameCod4_64Clients")->Unit(benchmark::kMicrosecond);

}  // namespace
