// Writes the seed corpus of the cod1_client_receive fuzz target with the
// server's own writers: write_client_receive_seeds <directory>. Each seed
// holds three messages (reliable commands and a gamestate, an uncompressed
// snapshot, a delta snapshot with a command ahead): as plain messages for
// protocols 1, 6 and 22, and for protocol 1 also as the datagrams the
// server's netchan frames them into, fragments included.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cod1/net/gamestate.h"
#include "cod1/net/snapshot.h"
#include "cod1/net/snapshot_testing.h"
#include "net/netchan.h"
#include "tools/fixtures/cod1_client.h"

namespace {

using namespace brov;
using Bytes = std::vector<std::uint8_t>;

void put_record(Bytes& out, const Bytes& record) {
    out.push_back(static_cast<std::uint8_t>(record.size()));
    out.push_back(static_cast<std::uint8_t>(record.size() >> 8));
    out.insert(out.end(), record.begin(), record.end());
}

void put_command(net::MsgBuf& m, std::uint32_t number, const char* text) {
    net::msg_write_byte(m, 5);
    net::msg_write_long(m, number);
    net::msg_write_string(m, text);
}

std::vector<std::uint32_t> random_entity(const net::Cod1NetfieldSet& set, std::mt19937& rng) {
    std::vector<std::uint32_t> w(set.entity.size(), 0);
    cod1::testing::mutate_entity_cod1(rng, set, w, 1.0);
    return w;
}

// `padding` extra configstrings make the gamestate long enough to fragment.
std::vector<Bytes> messages(const net::Cod1NetfieldSet& set, int padding) {
    std::mt19937 rng(5);
    cod1::GamestateCod1 g;
    g.configstrings = {"zero", "\\sv_serverid\\17", "", "three"};
    for (int i = 0; i < padding; ++i) g.configstrings.push_back("configstring text number " + std::to_string(i));
    for (std::uint32_t n : {0u, 9u}) g.baselines[n] = random_entity(set, rng);
    g.reliable_sequence = 2;
    g.client_slot = 1;
    g.checksum_feed = 77;
    net::MsgBuf first;
    put_command(first, 1, "print \"hi\"");
    put_command(first, 2, "cs 3 x");
    write_gamestate_cod1(first, set, g);
    net::msg_write_byte(first, 8);

    cod1::SnapshotFrame a;
    a.server_time = 1000;
    a.message_num = 2;
    a.ps = net::new_ps_field_values(set);
    cod1::testing::mutate_ps_cod1(rng, set, a.ps, 1.0);
    for (std::uint32_t n : {1u, 9u}) a.entities[n] = random_entity(set, rng);
    std::vector<std::uint32_t> client(set.client.size(), 0);
    cod1::testing::mutate_words(rng, client, set.client, 1.0);
    a.clients[1] = client;
    net::MsgBuf second;
    write_snapshot_cod1(second, set, nullptr, a, g.baselines);
    net::msg_write_byte(second, 8);

    cod1::SnapshotFrame b = a;
    b.message_num = 3;
    b.server_time = 1050;
    cod1::testing::mutate_ps_cod1(rng, set, b.ps, 0.2);
    b.entities.erase(1);
    net::MsgBuf third;
    put_command(third, 3, "print \"again\"");
    write_snapshot_cod1(third, set, &a, b, g.baselines);
    net::msg_write_byte(third, 8);
    return {first.bytes, second.bytes, third.bytes};
}

bool write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_client_receive_seeds <directory>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    bool ok = true;
    // Mode byte: bits 0-1 the protocol's index, bit 2 plain messages.
    const std::pair<std::uint8_t, const net::Cod1NetfieldSet*> sets[] = {
        {0, &net::COD1_NETFIELDS_1}, {1, &net::COD1_NETFIELDS_6}, {2, &net::COD1_NETFIELDS_22}};
    for (const auto& [index, set] : sets) {
        Bytes seed{static_cast<std::uint8_t>(4 | index)};
        for (const Bytes& m : messages(*set, index == 2 ? 60 : 0)) put_record(seed, m);
        ok = write_file(dir / ("plain_protocol_" + std::to_string(set->protocol)), seed) && ok;
    }
    // The key and challenge the fuzz target's client holds.
    Bytes seed{0};
    net::Netchan server(net::NETCHAN_COD1, 0x2468ACE1u, 0);
    server.last_client_command = "userinfo \\name\\x";
    for (const Bytes& m : messages(net::COD1_NETFIELDS_1, 70)) {
        const Bytes coded = net::huffman_encode_buffer(tools::cod1_client_huffman(), m);
        for (const Bytes& datagram : net::netchan_transmit(server, 2, coded)) put_record(seed, datagram);
    }
    ok = write_file(dir / "datagrams_protocol_1", seed) && ok;
    if (!ok) std::fprintf(stderr, "write_client_receive_seeds: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
