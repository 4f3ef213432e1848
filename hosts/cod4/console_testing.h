#pragma once
// Test helpers of the CoD4 console: a host without a level, connected
// clients made by the connection record, and one line through the
// dispatcher with its printed text read back whole.

#include <optional>
#include <string>
#include <string_view>

#include "engine/oob.h"
#include "engine/records.h"
#include "hosts/cod4/clients.h"
#include "hosts/cod4/console.h"
#include "hosts/cod4/host.h"
#include "hosts/cod4/host_testing.h"

namespace brov::hosts::cod4::testing {

// A host of 8 slots on map "mp_demo", gametype "dm", without a level.
inline Cod4Host console_host_cod4() {
    engine::StartSettings settings{"mp_demo", "brov", "dm", 8, 0, true, 7};
    return Cod4Host(engine::build_server<GameKind::Cod4>(settings, 7),
                    brov::cod4::Cod4Install{"/nonexistent", "/nonexistent/zone", std::nullopt}, no_level());
}

inline platform::SocketAddress client_address_cod4(std::uint8_t last, std::uint16_t port = 28960) {
    return platform::SocketAddress::v4((203u << 24) | (113u << 8) | last, port);
}

// Connects a client into `slot` from 203.0.113.{slot + 1} with qport 1000 + slot.
inline void connect_client_cod4(Cod4Host& host, std::size_t slot, engine::ConnState state,
                                std::string_view userinfo = "\\name\\Player\\rate\\25000") {
    new_connection_record_cod4(host, slot, client_address_cod4(static_cast<std::uint8_t>(slot + 1)),
                               static_cast<std::uint16_t>(1000 + slot), 77, userinfo, userinfo);
    host.engine.clients[slot].state = state;
}

inline std::string captured_cod4(const engine::ConsoleCapture& capture) {
    std::string out;
    for (const std::string& chunk : capture.chunks) out += chunk;
    return out + capture.current;
}

inline std::string run_console_cod4(Cod4Host& host, std::string_view line) {
    engine::ConsoleCapture capture;
    cod4_console_dispatch(host, line, capture);
    return captured_cod4(capture);
}

// The last reliable command queued to `slot`, or none.
inline std::optional<std::string> last_command_cod4(const Cod4Host& host, std::size_t slot) {
    const engine::ReliableCommandRing& ring = host.table.slots.at(slot).ring;
    if (ring.sequence == 0) return std::nullopt;
    return ring.text(ring.sequence);
}

}  // namespace brov::hosts::cod4::testing
