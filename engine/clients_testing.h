#pragma once
// Helpers of the connected-client tests: a server record with occupied
// slots, and client datagrams with a chosen header.

#include <cstdint>
#include <vector>

#include "engine/clients.h"
#include "engine/front_door_testing.h"

namespace brov::engine::testing {

struct ClientWorld {
    ServerHost host;
    ClientTable table;
};

// `count` slots, each in use and in `state`, at 10.0.0.(slot+1):(27960+slot)
// with qport 100 + slot.
inline ClientWorld client_world(std::size_t count, std::uint8_t state, const net::NetchanConfig& config) {
    ClientWorld w;
    w.host.engine.huffman = shared_huffman_code();
    w.host.engine.huffman_cod4 = shared_huffman_code_cod4();
    w.host.engine.clients.resize(count);
    w.table = new_client_table(count, config);
    for (std::size_t i = 0; i < count; ++i) {
        ClientConn& c = w.host.engine.clients[i];
        c.in_use = true;
        c.state = state;
        c.remote = ip4(10, 0, 0, static_cast<std::uint8_t>(i + 1), static_cast<std::uint16_t>(27960 + i));
        c.qport = static_cast<std::uint16_t>(100 + i);
        c.userinfo = "\\name\\player" + std::to_string(i);
    }
    return w;
}

inline std::vector<std::uint8_t> client_datagram(std::uint32_t sequence, std::uint16_t qport, std::uint32_t message_ack,
                                                 std::uint32_t reliable_ack, std::size_t payload = 3) {
    std::vector<std::uint8_t> d;
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) d.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(sequence, 4);
    put(qport, 2);
    d.push_back(0);
    put(message_ack, 4);
    put(reliable_ack, 4);
    d.resize(d.size() + payload, 0x11);
    return d;
}

}  // namespace brov::engine::testing
