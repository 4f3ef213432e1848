// Feeds arbitrary server datagrams to the CoD1 protocol test client's
// receive: netchan, fragment reassembly, unscramble, Huffman decode, and the
// reading of reliable commands, gamestates and snapshots.
//
// Input: one mode byte, then records of a 16-bit little-endian length and
// that many bytes (a short last record takes what is left). Mode bits 0-1
// pick the protocol (1, 6, 22, 22); with bit 2 clear each record is a
// datagram as it came off the wire; with bit 2 set each record is a plain
// server message, which the server's netchan frames (fragments included)
// before the client reads it, so the fuzzer reaches the message reader
// without having to find the scramble and the code.
//
// The seeds in fuzz/corpus/cod1_client_receive/ hold plain messages written
// by the server's own writers (reliable commands, a gamestate with baselines,
// an uncompressed and a delta snapshot).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "net/huffman.h"
#include "net/netchan.h"
#include "tools/fixtures/cod1_client.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_cod1_client_receive {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brov;
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    static constexpr std::int32_t PROTOCOLS[] = {1, 6, 22, 22};
    const bool plain = (mode & 4) != 0;

    tools::ClientNetchan chan;
    chan.challenge = 0x2468ACE1u;
    tools::Cod1ReceiveState state;
    state.protocol = PROTOCOLS[mode & 3];
    tools::ClientCommandRing commands;
    commands.sequence = 2;
    commands.texts[1] = "say \x92hi\xE9";
    commands.texts[2] = "userinfo \\name\\x";
    net::Netchan server(net::NETCHAN_COD1, chan.challenge, 0);
    server.last_client_command = "userinfo \\name\\x";

    std::span<const std::uint8_t> rest(data + 1, size - 1);
    for (int records = 0; !rest.empty() && records < 64; ++records) {
        const std::span<const std::uint8_t> record = fuzz::next_length_record(rest);
        if (!plain) {
            tools::receive_server_datagram_cod1(chan, state, commands, record);
            continue;
        }
        const std::vector<std::uint8_t> coded = net::huffman_encode_buffer(tools::cod1_client_huffman(), record);
        for (const auto& datagram : net::netchan_transmit(server, 2, coded)) {
            tools::receive_server_datagram_cod1(chan, state, commands, datagram);
        }
    }
    if (state.server_message_sequence > chan.incoming_sequence) __builtin_trap();
    return 0;
}

}  // namespace brov_fuzz_cod1_client_receive
