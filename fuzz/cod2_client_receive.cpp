// Feeds arbitrary server datagrams to the CoD2 protocol test client's
// receive: netchan, fragment reassembly with the CoD2 header, unscramble,
// Huffman decode, and the reading of reliable commands, gamestates,
// snapshots and download blocks.
//
// Input: one mode byte, then records of a 16-bit little-endian length and
// that many bytes (a short last record takes what is left). With mode bit 0
// clear each record is a datagram as it came off the wire; with it set each
// record is a plain server message, which the server's netchan frames
// (fragments included) before the client reads it, so the fuzzer reaches
// the message reader without having to find the scramble and the code.
//
// The seeds in fuzz/corpus/cod2_client_receive/ were written by hand:
// plain messages of reliable commands, a gamestate with a configstring and
// a baseline, a snapshot and a download block, and one raw datagram.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "net/huffman.h"
#include "net/netchan.h"
#include "tools/fixtures/cod2_client.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_cod2_client_receive {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brov;
    if (size == 0) return 0;
    const bool plain = (data[0] & 1) != 0;
    static const net::HuffmanCode code = net::build_huffman_code();

    tools::ClientNetchan chan;
    chan.challenge = 0x13579BDFu;
    tools::Cod2ReceiveState state;
    tools::Cod2CommandRing commands;
    commands.sequence = 2;
    commands.texts[1] = "say \x92hi\xE9";
    commands.texts[2] = "userinfo \\name\\x";
    // The client's datagram 5 carried both commands; the server names it.
    commands.sent[5] = {5, 2};
    net::Netchan server(net::NETCHAN_COD2, chan.challenge, 0);
    server.last_client_command = "userinfo \\name\\x";

    std::span<const std::uint8_t> rest(data + 1, size - 1);
    for (int records = 0; !rest.empty() && records < 64; ++records) {
        const std::span<const std::uint8_t> record = fuzz::next_length_record(rest);
        if (!plain) {
            tools::receive_server_datagram_cod2(chan, state, commands, record);
            continue;
        }
        const std::vector<std::uint8_t> coded = net::huffman_encode_buffer(code, record);
        for (const auto& datagram : net::netchan_transmit(server, 5, coded)) {
            tools::receive_server_datagram_cod2(chan, state, commands, datagram);
        }
    }
    if (state.server_message_sequence > chan.incoming_sequence) __builtin_trap();
    if (state.server_command_sequence < 0 && !state.gamestate) __builtin_trap();
    return 0;
}

}  // namespace brov_fuzz_cod2_client_receive
