// One move datagram from each of 64 CoD1 clients through the host's packet
// entry: the match to the slot, the key text, the netchan's checks and
// unscramble, the Huffman decode, the message's usercmd and its queueing.
// No level is loaded, so the datagrams' own cost stands alone, the part
// every datagram pays before the think reads its usercmds. Each client
// acknowledges the last snapshot and its last reliable command, a
// configstring change as a level sends them, as a real client does; every
// client comes from 127.0.0.1 with a qport of its own, as the test clients
// of the served bench do. Reported as the datagrams' share of the 50 ms
// tick (`packets_share`). Small enough per iteration for callgrind: the
// instructions per datagram are those of `cod1_client_packet` over 64.
// The cold run empties every cache before each round, as the clients and
// the rest of the machine do between two served frames: it shows what the
// records a datagram reads cost when they come from memory.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "engine/reliable.h"
#include "hosts/cod1/client_msg.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots_testing.h"
#include "net/huffman.h"
#include "net/msg.h"
#include "tools/fixtures/cod1_client.h"

namespace {

using namespace brov;
namespace cod1 = brov::hosts::cod1;

constexpr std::size_t CLIENTS = 64;
constexpr int WARM_ROUNDS = 40;
constexpr std::uint32_t CHALLENGE = 77;  // place_client's
constexpr std::int32_t FIRST_MESSAGE = 100;

struct PacketServer {
    PacketServer() {
        server.info.checksum_feed = 0x5A5A1234u;
        server.server_time = 100000;
        for (std::size_t i = 0; i < CLIENTS; ++i) {
            const auto port = static_cast<std::uint16_t>(40000 + 7 * i);
            const platform::SocketAddress from = platform::SocketAddress::v4(0x7F000001, port);
            cod1::testing::place_client(server, i, from, "bench" + std::to_string(i), cod1::CS_ACTIVE, port);
            engine::ClientNet& net = server.table.slots[i];
            net.pure_state = brov::engine::PureState::Passed;
            net.gamestate_message = 1;
            net.chan.outgoing_sequence = FIRST_MESSAGE;
            engine::push_reliable_command(net.ring, "print \"bench" + std::to_string(i) + " joined\n\"", false);
            engine::push_reliable_command(
                net.ring, "cs 27 \"n\\bench" + std::to_string(i) + "\\t\\3\\m\\xmodel/playerbody_default\"", false);
            tools::ClientNetchan chan;
            chan.challenge = CHALLENGE;
            chan.qport = port;
            chans.push_back(chan);
            addresses.push_back(from);
        }
        for (int i = 0; i < WARM_ROUNDS; ++i) {
            make_datagrams();
            receive();
            next_frame();
        }
        // Every datagram of the last round was taken.
        for (std::size_t i = 0; i < CLIENTS; ++i) {
            if (server.slots[i]->usercmds.size() != 0 || server.table.slots[i].chan.incoming_sequence != WARM_ROUNDS)
                std::abort();
        }
    }
    // One usercmd for every client, forward and to one side by turns, the
    // view turning slowly, against the last one the server holds.
    void make_datagrams() {
        ++round;
        const net::HuffmanCode& code = tools::cod1_client_huffman();
        datagrams.resize(CLIENTS);
        for (std::size_t i = 0; i < CLIENTS; ++i) {
            const cod1::ClientSlotCod1& slot = *server.slots[i];
            const engine::ClientNet& net = server.table.slots[i];
            const std::int32_t acknowledge = net.chan.outgoing_sequence - 1;
            const std::int32_t reliable = net.ring.sequence;
            const std::string& reliable_text = net.ring.text(reliable);
            brov::cod1::UserCmdCod1 cmd = slot.last_usercmd;
            cmd.server_time = server.server_time;
            cmd.forward_move = (round / 20 + i) % 2 == 0 ? 127 : -127;
            cmd.right_move = (round / 7 + i) % 3 == 0 ? 127 : 0;
            cmd.angles[1] = static_cast<std::int32_t>((i * 2000 + round * 90) & 0xFFFF);
            net::MsgBuf msg;
            tools::write_move_op_cod1(
                msg, tools::usercmd_weapon_bits(server.protocol.number),
                tools::usercmd_key_cod1(server.info.checksum_feed, static_cast<std::uint32_t>(acknowledge),
                                        reliable_text),
                true, slot.last_usercmd, std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
            net::msg_write_bits(msg, tools::CLC_EOF_COD1, 2);
            const std::vector<std::uint8_t> coded = net::huffman_encode_buffer(code, msg.bytes);
            const std::vector<std::uint8_t> key_text = [&] {
                std::vector<std::uint8_t> text;
                encode_latin1_append(reliable_text, text);
                return text;
            }();
            datagrams[i] = tools::client_netchan_transmit(chans[i], server.info.serverinfo_id,
                                                          static_cast<std::uint32_t>(acknowledge),
                                                          static_cast<std::uint32_t>(reliable), key_text, coded);
        }
    }
    void receive() {
        const platform::Instant now = platform::Clock::now();
        const engine::PacketTimes times{now, now, now};
        for (std::size_t i = 0; i < CLIENTS; ++i) cod1::cod1_client_packet(server, addresses[i], datagrams[i], times);
    }
    // What the frame after the datagrams leaves for the next ones: the
    // usercmds taken by the think, a snapshot sent to every client.
    void next_frame() {
        for (std::size_t i = 0; i < CLIENTS; ++i) {
            server.slots[i]->usercmds.clear();
            ++server.table.slots[i].chan.outgoing_sequence;
        }
        server.server_time += 50;
    }

    cod1::ServerStateCod1 server = cod1::testing::server_cod1(CLIENTS, 1);
    std::vector<tools::ClientNetchan> chans;
    std::vector<platform::SocketAddress> addresses;
    std::vector<std::vector<std::uint8_t>> datagrams;
    std::uint32_t round = 0;
};

// More than the machine's last-level cache: writing a line of each 64
// bytes of it leaves the server's records in memory only, as a served
// frame finds them once the clients have run since the last frame.
constexpr std::size_t EVICT_BYTES = std::size_t{64} << 20;

// Each round's datagrams are read once after the caches are emptied, as
// bytes the receive call has just written are.
void evict_caches(std::vector<std::uint8_t>& room, const std::vector<std::vector<std::uint8_t>>& datagrams) {
    for (std::size_t i = 0; i < room.size(); i += 64) room[i] = static_cast<std::uint8_t>(room[i] + 1);
    benchmark::DoNotOptimize(room.data());
    std::uint32_t sum = 0;
    for (const std::vector<std::uint8_t>& d : datagrams) {
        for (std::uint8_t b : d) sum += b;
    }
    benchmark::DoNotOptimize(sum);
}

void run_rounds(benchmark::State& state, bool cold) {
    log::init("error", "never");
    PacketServer bench;
    std::vector<std::uint8_t> room(cold ? EVICT_BYTES : 0);
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.make_datagrams();
        if (cold) evict_caches(room, bench.datagrams);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        bench.receive();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        bench.next_frame();
        state.ResumeTiming();
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["packets_share"] = frames > 0 ? seconds / frames / 0.050 : 0.0;
}

void BM_Cod1ClientPackets64(benchmark::State& state) { run_rounds(state, false); }
// The same with every cache emptied before each round.
void BM_Cod1ClientPackets64Cold(benchmark::State& state) { run_rounds(state, true); }

}  // namespace

BENCHMARK(BM_Cod1ClientPackets64)->Unit(benchmark::kMicrosecond);
// A fixed count: each round first writes the whole eviction buffer.
BENCHMARK(BM_Cod1ClientPackets64Cold)->Iterations(400)->Unit(benchmark::kMicrosecond);
