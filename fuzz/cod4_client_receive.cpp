// Feeds arbitrary server datagrams to the CoD4 protocol test client's
// receive: netchan, fragment reassembly, unscramble, the CoD4 Huffman decode,
// and the reading of reliable commands, gamestates with their baselines,
// snapshots against held frames and download blocks.
//
// Input: one mode byte, then records of a 16-bit little-endian length and
// that many bytes (a short last record takes what is left). With mode bit 0
// clear each record is a datagram as it came off the wire; with it set each
// record is a plain server message, which the server's netchan frames
// (fragments included) before the client reads it, so the fuzzer reaches
// the message reader without having to find the scramble and the code. With
// mode bit 1 set as well, each plain record is also read straight into a
// second state with the snapshots' origins compact.
//
// The seeds in fuzz/corpus/cod4_client_receive/ were written by
// tools/write_cod4_client_seeds with the server's own writers: a gamestate
// with configstrings and baselines, a whole and a delta snapshot, reliable
// commands, and the same as raw datagrams.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cod4/net/huffman.h"
#include "fuzz/fuzz_input.h"
#include "net/netchan.h"
#include "tools/fixtures/cod4_client.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_cod4_client_receive {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brov;
    if (size == 0) return 0;
    const bool plain = (data[0] & 1) != 0;
    static const cod4::Cod4HuffmanCode code = cod4::build_huffman_cod4();

    tools::ClientNetchan chan;
    chan.challenge = 0x13579BDFu;
    const bool compact = (data[0] & 2) != 0;
    tools::Cod4ReceiveState state;
    tools::Cod4ReceiveState compact_state;
    tools::Cod2CommandRing commands;
    commands.sequence = 2;
    commands.texts[1] = "cp @ 5 -6 77";
    commands.texts[2] = "userinfo \\name\\x";
    net::Netchan server(net::NETCHAN_COD4, chan.challenge, 0);
    server.last_client_command = "userinfo \\name\\x";

    std::span<const std::uint8_t> rest(data + 1, size - 1);
    for (int records = 0; !rest.empty() && records < 64; ++records) {
        const std::span<const std::uint8_t> record = fuzz::next_length_record(rest);
        if (!plain) {
            tools::receive_server_datagram_cod4(chan, state, commands, record);
            continue;
        }
        if (compact) (void)tools::read_server_message_cod4(compact_state, records + 1, record, false);
        // The header names client command 2, which keys the scramble.
        const std::vector<std::uint8_t> coded = cod4::huffman_encode_cod4(code, record);
        for (const auto& datagram : net::netchan_transmit(server, 2, coded)) {
            tools::receive_server_datagram_cod4(chan, state, commands, datagram);
        }
    }
    if (state.server_message_sequence > chan.incoming_sequence) __builtin_trap();
    if (commands.acknowledge > commands.sequence) __builtin_trap();
    return 0;
}

}  // namespace brov_fuzz_cod4_client_receive
