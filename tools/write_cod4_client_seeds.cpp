// Writes the CoD4 seeds of two fuzz targets with the server's own writers:
//
//   write_cod4_client_seeds <corpus directory>
//
// cod4_client_receive/: plain messages (a gamestate with configstrings and
// baselines after a reliable command; a whole snapshot then a delta one; a
// run of reliable commands) and the same messages framed by the server's
// netchan as raw datagrams, fragments included, for the target's client.
// client_datagram/: inputs whose setup places a primed and an active CoD4
// client and whose written message is a move of two usercmds, a reliable
// command and the end mark, for the target's CoD4 host run.
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cod4/net/huffman.h"
#include "cod4/net/wire.h"
#include "cod4/net/wire_testing.h"
#include "net/msg.h"
#include "net/netchan.h"

namespace {

using namespace brov;
using Bytes = std::vector<std::uint8_t>;

void put_record(Bytes& out, const Bytes& record) {
    out.push_back(static_cast<std::uint8_t>(record.size()));
    out.push_back(static_cast<std::uint8_t>(record.size() >> 8));
    out.insert(out.end(), record.begin(), record.end());
}

void put_command(net::MsgBuf& m, std::uint32_t number, const char* text) {
    net::msg_write_byte(m, 4);
    net::msg_write_long(m, number);
    net::msg_write_string(m, text);
}

// An entity of eType 0 at x with model index 7.
cod4::EntityStateCod4 entity(std::uint32_t number, float x) {
    cod4::EntityStateCod4 e{};
    e[cod4::ENTITY_NUMBER_WORD] = number;
    cod4::field_word_mut(e, cod4::ENTITY_FIELDS_COD4_DEFAULT[2]) = std::bit_cast<std::uint32_t>(x);
    cod4::field_word_mut(e, cod4::ENTITY_FIELDS_COD4_DEFAULT[13]) = 7;
    return e;
}

const cod4::EntityMapCod4& baselines() {
    static const cod4::EntityMapCod4 map = {{5, entity(5, 128.0f)}, {70, entity(70, -64.0f)}};
    return map;
}

Bytes gamestate_message() {
    cod4::GamestateCod4 g;
    g.reliable_sequence = 3;
    cod4::ConfigstringBlockCod4 block;
    block.strings = {{0, "\\mapname\\mp_demo\\g_gametype\\dm"},
                     {1, "\\sv_serverid\\17\\sv_iwds\\5 -6 \\sv_iwdNames\\iw_00 iw_01"},
                     {12, "8 16 -32"},
                     {900, "mp_demo"}};
    g.items.emplace_back(block);
    for (const auto& [number, state] : baselines()) {
        g.items.emplace_back(cod4::BaselineItemCod4{number, cod4::plan_entity_cod4(cod4::EntityStateCod4{}, state)});
    }
    g.items.emplace_back(cod4::OtherItemCod4{1, "a", "b"});
    g.trailer = {0, 0xC0FFEE, 0, 0};
    net::MsgBuf m;
    put_command(m, 3, "print \"hi\"");
    cod4::write_gamestate_cod4(m, g, baselines());
    net::msg_write_byte(m, 7);
    return m.bytes;
}

cod4::SnapshotFrameCod4 frame(std::uint32_t time, float x) {
    cod4::SnapshotFrameCod4 f;
    f.server_time = time;
    f.reference_origin = {8.0f, 16.0f, -32.0f};
    f.player = cod4::new_player_state_cod4();
    cod4::field_word_mut(f.player.ps, cod4::PLAYER_STATE_FIELDS_COD4[0]) = time - 20;
    f.entities = {entity(5, x), entity(9, x + 4.0f)};
    cod4::ClientStateCod4 client{};
    client[0] = 0;
    client[1] = 3;
    f.clients = {client};
    return f;
}

// Messages 2 and 3 of the run: a whole snapshot, then one against it.
std::vector<Bytes> snapshot_messages() {
    const cod4::SnapshotFrameCod4 first = frame(500, 132.0f);
    const cod4::SnapshotFrameCod4 later = frame(550, 140.0f);
    net::MsgBuf a;
    cod4::write_snapshot_cod4(true, a, nullptr, first, 0, 0, baselines());
    net::msg_write_byte(a, 7);
    net::MsgBuf b;
    put_command(b, 4, "cs 20 \"x\"");
    cod4::write_snapshot_cod4(true, b, &first, later, 0, 1, baselines());
    net::msg_write_byte(b, 7);
    return {a.bytes, b.bytes};
}

Bytes commands_message() {
    net::MsgBuf m;
    for (std::uint32_t n = 1; n <= 6; ++n) put_command(m, n, n % 2 ? "print \"\xE9t\xE9\"" : "e \"x\"");
    net::msg_write_byte(m, 7);
    return m.bytes;
}

Bytes plain_seed(const std::vector<Bytes>& messages) {
    Bytes out = {1};
    for (const Bytes& m : messages) put_record(out, m);
    return out;
}

// The fuzz target's server side: its challenge, and client command 2 as the
// scramble's key text.
Bytes datagram_seed(const std::vector<Bytes>& messages) {
    static const cod4::Cod4HuffmanCode code = cod4::build_huffman_cod4();
    net::Netchan server(net::NETCHAN_COD4, 0x13579BDFu, 0);
    server.last_client_command = "userinfo \\name\\x";
    Bytes out = {0};
    for (const Bytes& m : messages) {
        for (const Bytes& d : net::netchan_transmit(server, 2, cod4::huffman_encode_cod4(code, m))) put_record(out, d);
    }
    return out;
}

// The client_datagram setup for the CoD4 host run, then the client's four
// header bytes and its plain message.
Bytes host_seed(std::uint8_t state, const Bytes& message) {
    Bytes out = {static_cast<std::uint8_t>(0x80 | state), 0, 0x39, 0x05};
    const auto put32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    put32(10);  // incoming sequence
    put32(20);  // outgoing sequence
    put32(5);   // the ring's sequence
    out.push_back(0);     // every command acknowledged
    out.push_back(0x7F);  // the stats are in
    out.insert(out.end(), {0, 0, 0, 0x11});
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

Bytes client_message() {
    std::vector<cod4::Cod4UserCmd> cmds(2);
    cmds[0].server_time = 99000;
    cmds[0].forward_move = 127;
    cmds[0].angles = {100, 200, 0};
    cmds[1] = cmds[0];
    cmds[1].server_time = 99050;
    cmds[1].buttons = 1;
    net::MsgBuf m;
    cod4::testing::write_client_command_op_cod4(m, 1, "userinfo \"\\name\\fuzz\\snaps\\20\"");
    cod4::testing::write_move_op_cod4(m, 0, true, cod4::Cod4UserCmd{}, cmds, {0, 0, 0, 0});
    cod4::testing::write_client_command_op_cod4(m, 2, "say hi");
    cod4::testing::write_eof_op_cod4(m);
    return m.bytes;
}

bool write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_cod4_client_seeds <corpus directory>\n");
        return 2;
    }
    const std::filesystem::path corpus = argv[1];
    const std::filesystem::path receive = corpus / "cod4_client_receive";
    const std::filesystem::path datagram = corpus / "client_datagram";
    std::error_code ec;
    std::filesystem::create_directories(receive, ec);
    std::filesystem::create_directories(datagram, ec);
    std::vector<Bytes> all = {gamestate_message()};
    for (Bytes& m : snapshot_messages()) all.push_back(std::move(m));
    const bool ok = write_file(receive / "gamestate_and_snapshots", plain_seed(all)) &&
                    write_file(receive / "commands", plain_seed({commands_message()})) &&
                    write_file(receive / "datagrams", datagram_seed(all)) &&
                    write_file(datagram / "client_cod4_primed_move", host_seed(2, client_message())) &&
                    write_file(datagram / "client_cod4_active_move", host_seed(3, client_message()));
    if (!ok) {
        std::fprintf(stderr, "write_cod4_client_seeds: cannot write under %s\n", corpus.string().c_str());
        return 1;
    }
    return 0;
}
