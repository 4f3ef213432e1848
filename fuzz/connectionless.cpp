// Feeds outside datagrams to the packet entry: the connectionless word
// parser; the CoD1 record's entry, which drops any bytes without a level and
// with one answers only with out-of-band datagrams to the sender (on an
// empty server and on one with connected clients); and the CoD2 and CoD4
// hosts' entries, whose replies must go to the sender.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/game.h"
#include "engine/records.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots.h"
#include "hosts/cod2/host.h"
#include "hosts/cod4/host.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_connectionless {

namespace {

const brov::platform::SocketAddress SENDER = brov::platform::SocketAddress::v4(0x7f000001, 28960);

template <typename Host>
void enter(Host& host, std::span<const std::uint8_t> bytes) {
    brov::platform::Instant t = brov::platform::Clock::now();
    brov::engine::packet_entry(host, SENDER, bytes, brov::engine::PacketTimes{t, t, t});
}

template <brov::GameKind G>
brov::engine::ServerHost make_server() {
    brov::engine::StartSettings settings{"mp_fuzz", "fuzz", "dm", 8, 0, true, 1};
    brov::engine::ServerHost server = brov::engine::build_server<G>(settings, 1);
    server.engine.resolver = [](std::string_view) { return std::optional<brov::platform::SocketAddress>(); };
    return server;
}

// A CoD1 record with a level (its stock cvars standing for the level's), an
// rcon password, and with `clients` two connected slots, one of them at the
// sender's address.
brov::hosts::cod1::ServerStateCod1 make_cod1_level(bool clients) {
    brov::hosts::cod1::StartSettingsCod1 settings;
    settings.map_name = "mp_fuzz";
    settings.gametype = "dm";
    settings.host_name = "fuzz";
    settings.max_clients = 4;
    brov::hosts::cod1::ServerStateCod1 server =
        brov::hosts::cod1::build_server_cod1(settings, brov::platform::Instant{}, 1);
    server.engine.resolver = [](std::string_view) { return std::optional<brov::platform::SocketAddress>(); };
    server.no_level = false;
    server.info.rcon_password = "fuzz";
    if (clients) {
        server.slots[0] = brov::hosts::cod1::init_client_slot_cod1(server.engine.clients[0], server.table.slots[0],
                                                                   SENDER, 1000, 5, "\\name\\a", {});
        server.slots[2] = brov::hosts::cod1::init_client_slot_cod1(
            server.engine.clients[2], server.table.slots[2], brov::platform::SocketAddress::v4(0xCB007109, 28960), 7,
            9, "\\name\\b", {});
        server.engine.clients[2].state = brov::hosts::cod1::CS_ACTIVE;
    }
    return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    if (auto word = brov::engine::parse_connectionless(bytes)) {
        // The word and the rest are slices of the datagram, after the marker.
        auto* begin = reinterpret_cast<const char*>(data);
        if (word->word.data() != begin + 4) __builtin_trap();
        if (word->rest.data() + word->rest.size() != data + size) __builtin_trap();
        if (4 + word->word.size() + word->rest.size() > size) __builtin_trap();
    }
    brov::hosts::cod1::ServerStateCod1 cod1;
    enter(cod1, bytes);
    if (!cod1.outgoing.empty()) __builtin_trap();
    for (bool clients : {false, true}) {
        brov::hosts::cod1::ServerStateCod1 level = make_cod1_level(clients);
        enter(level, bytes);
        for (const brov::engine::OutgoingPacket& packet : level.outgoing) {
            if (!(packet.to == SENDER) || !brov::engine::has_oob_marker(packet.bytes)) __builtin_trap();
        }
    }

    brov::hosts::cod2::Cod2Host cod2(make_server<brov::GameKind::Cod2>());
    enter(cod2, bytes);
    for (const brov::engine::OutgoingPacket& packet : cod2.outgoing) {
        if (!(packet.to == SENDER)) __builtin_trap();
    }
    brov::hosts::cod4::Cod4Host cod4(make_server<brov::GameKind::Cod4>(), brov::cod4::Cod4Install{});
    enter(cod4, bytes);
    for (const brov::engine::OutgoingPacket& packet : cod4.outgoing) {
        if (!(packet.to == SENDER) || !brov::engine::has_oob_marker(packet.bytes)) __builtin_trap();
    }
    return 0;
}

}  // namespace brov_fuzz_connectionless
