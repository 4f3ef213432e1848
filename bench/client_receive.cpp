// The receipt of one connected datagram from each of 64 CoD2 (and CoD4)
// clients: the match of the sender to its slot, the key text of the
// acknowledged reliable command, the netchan's checks and unscramble, and
// the caller's accept step. Every client sits at the same address, as the
// clients of a loopback test do, so the match tells them apart by qport
// alone; each acknowledges the last of its reliable commands. Reported
// against copying the same datagrams in the same run
// (`receipt_over_memcpy`).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/clients.h"
#include "engine/clients_testing.h"
#include "engine/reliable.h"

namespace {

using namespace brov;
using namespace brov::engine;

constexpr std::size_t CLIENTS = 64;
constexpr std::size_t PAYLOAD = 40;

template <GameKind G>
struct ReceiptRig {
    ReceiptRig() : w(testing::client_world<G>(CLIENTS, ConnState::Active)) {
        const platform::SocketAddress loopback = testing::ip4(127, 0, 0, 1, 28960);
        std::vector<std::uint8_t> plain(PAYLOAD);
        for (std::size_t i = 0; i < PAYLOAD; ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + 3);
        for (std::size_t i = 0; i < CLIENTS; ++i) {
            ClientConn& c = w.host.engine.clients[i];
            c.remote = loopback;
            c.remote.port = static_cast<std::uint16_t>(28960 + i);
            ClientNet& net = w.table.slots[i];
            net.chan.qport = c.qport;
            net.chan.outgoing_sequence = 100;
            for (int k = 0; k < 4; ++k)
                push_reliable_command(net.ring, "d 20 \\sv_hostname\\a server\\g_gametype\\tdm", true);
            net.ring.acknowledge = net.ring.sequence;
            datagrams.push_back(testing::client_sent_datagram(net, 1, 0, 99, net.ring.sequence, plain));
            from.push_back(c.remote);
        }
        // The addresses moved, as a connect would move them.
        renew_client_keys(w.host.engine);
    }
    // One datagram from every client, each numbered one past its last.
    void round() {
        ++sequence;
        for (std::size_t i = 0; i < CLIENTS; ++i) {
            std::vector<std::uint8_t>& d = datagrams[i];
            std::memcpy(d.data(), &sequence, 4);
            const ClientPacketOutcome out = G == GameKind::Cod2
                                                ? find_client_receive_cod2(w.host, w.table, from[i], d)
                                                : find_client_receive_cod4(w.host, w.table, from[i], d);
            if (out.kind != PacketKind::Accepted) std::abort();
            accept_client_packet(w.host, w.table, out, from[i]);
            benchmark::DoNotOptimize(out.packet.payload.data());
        }
    }
    testing::ClientWorld w;
    std::vector<std::vector<std::uint8_t>> datagrams;
    std::vector<platform::SocketAddress> from;
    std::uint32_t sequence = 1;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <GameKind G>
void BM_ClientReceipt(benchmark::State& state) {
    ReceiptRig<G> rig;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) rig.round();
    const double seconds = seconds_since(start);
    std::vector<std::uint8_t> copy(rig.datagrams.front().size());
    const auto copy_start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(state.iterations()); ++i) {
        for (const std::vector<std::uint8_t>& d : rig.datagrams) {
            std::memcpy(copy.data(), d.data(), d.size());
            benchmark::ClobberMemory();
        }
    }
    const double copy_seconds = seconds_since(copy_start);
    state.counters["receipt_over_memcpy"] = copy_seconds > 0 ? seconds / copy_seconds : 0.0;
}

void BM_ClientReceiptCod2(benchmark::State& state) { BM_ClientReceipt<GameKind::Cod2>(state); }
void BM_ClientReceiptCod4(benchmark::State& state) { BM_ClientReceipt<GameKind::Cod4>(state); }

}  // namespace

BENCHMARK(BM_ClientReceiptCod2);
BENCHMARK(BM_ClientReceiptCod4);
