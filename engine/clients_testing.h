#pragma once
// Helpers of the connected-client tests: a server record with occupied
// slots, and client datagrams with a chosen header.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/clients.h"
#include "engine/front_door_testing.h"
#include "tools/fixtures/cod1_client.h"

namespace brov::engine::testing {

struct ClientWorld {
    ServerHost host;
    ClientTable table;
};

// `count` slots of game `G`, each in use and in `state`, at
// 10.0.0.(slot+1):(27960+slot) with qport 100 + slot.
template <GameKind G>
ClientWorld client_world(std::size_t count, ConnState state) {
    ClientWorld w;
    w.host.game = G;
    w.host.engine.huffman = GameTraits<G>::shared_code();
    w.host.engine.clients.resize(count);
    w.table = new_client_table(count, GameTraits<G>::NETCHAN);
    for (std::size_t i = 0; i < count; ++i) {
        ClientConn& c = w.host.engine.clients[i];
        c.in_use = true;
        c.state = state;
        c.remote = ip4(10, 0, 0, static_cast<std::uint8_t>(i + 1), static_cast<std::uint16_t>(27960 + i));
        c.qport = static_cast<std::uint16_t>(100 + i);
        c.userinfo = "\\name\\player" + std::to_string(i);
    }
    renew_client_keys(w.host.engine);
    return w;
}

inline std::vector<std::uint8_t> client_datagram(std::uint32_t sequence, std::uint16_t qport, std::uint32_t message_ack,
                                                 std::uint32_t reliable_ack, std::size_t payload = 3) {
    const std::vector<std::uint8_t> filler(payload, 0x11);
    return tools::client_datagram({sequence, qport, 0, message_ack, reliable_ack}, filler);
}

// The datagram the client of `net` sends: the header with its qport, then
// `plain` scrambled as the client scrambles it, keyed by the challenge, the
// server id and the message acknowledge, and by the text of the server
// command it acknowledges as the wire carried it (Latin-1).
inline std::vector<std::uint8_t> client_sent_datagram(const ClientNet& net, std::uint32_t sequence,
                                                      std::uint8_t server_id, std::uint32_t message_ack,
                                                      std::int32_t reliable_ack,
                                                      std::span<const std::uint8_t> plain) {
    std::vector<std::uint8_t> d = tools::client_datagram(
        {sequence, net.chan.qport, server_id, message_ack, static_cast<std::uint32_t>(reliable_ack)}, plain);
    const std::string text = encode_latin1(net.ring.text(reliable_ack));
    const std::vector<std::uint8_t> key_text(text.begin(), text.end());
    tools::scramble_client_payload(std::span<std::uint8_t>(d).subspan(tools::CLIENT_DATAGRAM_HEADER), net.chan.challenge,
                                   server_id, message_ack, key_text);
    return d;
}

// The texts of the reliable commands in `net`'s ring that the client has not
// acknowledged yet, oldest first.
inline std::vector<std::string> ring_texts(const ClientNet& net) {
    std::vector<std::string> out;
    for (std::int32_t k = net.ring.acknowledge + 1; k <= net.ring.sequence; ++k)
        out.push_back(net.ring.text(k));
    return out;
}

}  // namespace brov::engine::testing
