// One move datagram from each of 64 CoD2 clients on the demo level, through
// the host's whole client-datagram path: the match to the slot, the
// netchan's checks and unscramble, the Huffman decode, the trial read, the
// pure check, the move's usercmd and the think it runs, every client
// walking. Each client acknowledges its last reliable command, as a real
// client does. Reported as the datagrams' share of the 50 ms tick
// (`packets_share`) and against the game frame that follows them, measured
// in the same run (`packets_over_frame`).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "cod2/net/snapshot_testing.h"
#include "engine/clients_testing.h"
#include "engine/game_traits.h"
#include "hosts/cod2/client_msg.h"
#include "hosts/cod2/demo_level_testing.h"
#include "net/huffman.h"

namespace {

using namespace brov;

constexpr std::size_t CLIENTS = 64;
constexpr int WARM_ROUNDS = 40;
constexpr std::int32_t MESSAGE_ACKNOWLEDGE = 99;

constexpr std::string_view CALLBACKS = R"(CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	n = self getentitynumber();
	self.maxhealth = 100;
	self.health = 100;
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

struct PacketLevel {
    PacketLevel() : level({{"maps/mp/gametypes/_callbacksetup.gsc", std::string(CALLBACKS)}}, CLIENTS) {
        if (!level.started) std::abort();
        hosts::cod2::Cod2Host& host = level.host;
        for (std::size_t slot = 0; slot < CLIENTS; ++slot) {
            const platform::SocketAddress from =
                platform::SocketAddress::v4(0x7F000001, static_cast<std::uint16_t>(28960 + slot));
            hosts::cod2::testing::place_client(host, slot, engine::ConnState::Active,
                                               "bench" + std::to_string(slot), from,
                                               static_cast<std::uint16_t>(1000 + slot));
            engine::ClientNet& net = host.table.slots[slot];
            net.pure_state = engine::PureState::Passed;
            net.chan.outgoing_sequence = MESSAGE_ACKNOWLEDGE + 1;
            addresses.push_back(from);
        }
        level.connect_all(CLIENTS, "bench");
        sequences.assign(CLIENTS, 1);
        for (int i = 0; i < WARM_ROUNDS; ++i) {
            make_datagrams();
            receive();
            level.frame();
        }
        // Every client's last move ran: the datagrams are all accepted.
        for (std::size_t slot = 0; slot < CLIENTS; ++slot) {
            if (level.host.slots[slot].last_usercmd_time != level.host.server_time - 50) std::abort();
        }
    }
    // One usercmd for every client against the base the server holds for it,
    // forward and to one side by turns, the view turning slowly.
    void make_datagrams() {
        ++round;
        hosts::cod2::Cod2Host& host = level.host;
        const net::HuffmanCode* code = engine::message_code<GameKind::Cod2>(host.engine.huffman);
        datagrams.resize(CLIENTS);
        for (std::size_t slot = 0; slot < CLIENTS; ++slot) {
            const engine::ClientNet& net = host.table.slots[slot];
            const std::int32_t reliable = net.ring.sequence;
            const brov::cod2::Cod2UserCmd base = hosts::cod2::cod2_usercmd_base(host, slot);
            brov::cod2::Cod2UserCmd cmd = base;
            cmd.server_time = host.server_time;
            cmd.forward_move = (round / 20 + slot) % 2 == 0 ? 127 : -127;
            cmd.right_move = (round / 7 + slot) % 3 == 0 ? 40 : -40;
            cmd.angles[1] = static_cast<std::int32_t>((slot * 2000 + round * 90) & 0xFFFF);
            net::MsgBuf msg;
            brov::cod2::testing::write_move_op_cod2(
                msg, hosts::cod2::cod2_usercmd_key(host, slot, MESSAGE_ACKNOWLEDGE, reliable), true, base,
                std::span<const brov::cod2::Cod2UserCmd>(&cmd, 1));
            brov::cod2::testing::write_end_op_cod2(msg);
            const std::vector<std::uint8_t> coded = net::huffman_encode_buffer(*code, msg.bytes);
            datagrams[slot] = engine::testing::client_sent_datagram(
                net, sequences[slot]++, static_cast<std::uint8_t>(host.engine.server_id), MESSAGE_ACKNOWLEDGE,
                reliable, coded);
        }
    }
    void receive() {
        hosts::cod2::Cod2Host& host = level.host;
        const platform::Instant now = platform::Clock::now();
        for (std::size_t slot = 0; slot < CLIENTS; ++slot)
            hosts::cod2::cod2_client_packet(host, addresses[slot], datagrams[slot], now);
        host.outgoing.clear();
    }
    hosts::cod2::testing::Cod2DemoLevel level;
    std::vector<platform::SocketAddress> addresses;
    std::vector<std::vector<std::uint8_t>> datagrams;
    std::vector<std::uint32_t> sequences;
    std::uint32_t round = 0;
};

void BM_Cod2ClientPackets64Walking(benchmark::State& state) {
    log::init("error", "never");
    PacketLevel level;
    double packet_seconds = 0.0;
    double frame_seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        level.make_datagrams();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        level.receive();
        const auto received = std::chrono::steady_clock::now();
        level.level.frame();
        packet_seconds += std::chrono::duration<double>(received - start).count();
        frame_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - received).count();
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["packets_share"] = frames > 0 ? packet_seconds / frames / 0.050 : 0.0;
    state.counters["packets_over_frame"] = frame_seconds > 0 ? packet_seconds / frame_seconds : 0.0;
}

}  // namespace

BENCHMARK(BM_Cod2ClientPackets64Walking)->Unit(benchmark::kMicrosecond);
