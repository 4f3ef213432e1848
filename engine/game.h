#pragma once
// The packet entry: every datagram the main loop takes enters the game here.
// A connectionless datagram (four 0xFF bytes and a command word) goes to the
// game's out-of-band handler, any other to its connected handler, each inside
// its own containment point: an internal error in the first drops the
// datagram (one log line a second at most), in the second drops the client
// that sent it with "server error".
//
// A game's server record is a `PacketServer` (engine/host.h). CoD1's
// connected handler reads only `now` of the times.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/game_kind.h"
#include "base/log.h"
#include "engine/contain.h"
#include "engine/host.h"
#include "platform/receive.h"
#include "platform/stdin_console.h"

namespace brov::engine {

inline constexpr std::string_view GAME_TARGET = "brov_server::engine::game";

struct ConnectionlessWord {
    std::string_view word;           // valid UTF-8, possibly empty
    std::span<const std::uint8_t> rest;  // after the separator
};

// The word of a connectionless datagram: the bytes after the marker up to the
// first 0x00, 0x0A or 0x20. None when the datagram is shorter than 4 bytes,
// its marker is not four 0xFF bytes, or the word is not valid UTF-8.
std::optional<ConnectionlessWord> parse_connectionless(std::span<const std::uint8_t> bytes);

// At least 4 bytes, the first four 0xFF.
bool has_oob_marker(std::span<const std::uint8_t> bytes);

// The qport of a connected datagram: bytes 4 and 5, little-endian; none
// below 6 bytes.
std::optional<std::uint16_t> datagram_qport(std::span<const std::uint8_t> bytes);

// What the sending-client match reads of an occupied slot.
struct ClientKey {
    platform::SocketAddress remote;
    std::uint16_t qport = 0;
};

// The slot that sent a datagram: the first, in slot order, for which
// `key_of(slot)` gives a key (free slots give none) with the sender's family
// and IP address (ports not compared) and the datagram's qport. None below 6
// bytes or when no slot matches.
template <typename Slots, typename KeyOf>
std::optional<std::size_t> match_sending_client(const Slots& slots, KeyOf&& key_of, const platform::SocketAddress& from,
                                                std::span<const std::uint8_t> bytes) {
    std::optional<std::uint16_t> qport = datagram_qport(bytes);
    if (!qport) return std::nullopt;
    std::size_t index = 0;
    for (const auto& slot : slots) {
        std::optional<ClientKey> key = key_of(slot);
        // The qport first: clients behind one address (a LAN, a test on
        // loopback) differ in it alone, and it is the cheaper comparison.
        if (key && key->qport == *qport && key->remote.same_ip(from)) return index;
        ++index;
    }
    return std::nullopt;
}

// The entry of one game, CoD2 and CoD4 as they stand; CoD1 tells the two
// kinds apart by `parse_connectionless` finding a word.
template <PacketServer Server>
void handle_packet(Server& server, const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                   const PacketTimes& times) {
    bool connectionless = false;
    if constexpr (Server::GAME == GameKind::Cod1) {
        connectionless = parse_connectionless(bytes).has_value();
    } else {
        connectionless = has_oob_marker(bytes);
    }
    if (connectionless) {
        bool quiet = oob_log_quiet(server.contain_log, times.now);
        if (auto message = contain(quiet, [&] { server.connectionless(from, bytes, times); })) {
            log_oob_panic(server.contain_log, from, *message, times.now);
        }
        return;
    }
    std::optional<std::string> message = contain(CONTEXT_LOUD, [&] { server.client_packet(from, bytes, times); });
    if (!message) return;
    log::error(GAME_TARGET, "packet from {} panicked ({}); dropping its client", from.text(), *message);
    if (auto drop = contain(CONTEXT_LOUD, [&] { server.drop_sending_client(from, bytes); })) {
        contain_panic(server, "a client's drop", *drop, times.now);
    }
}

// CoD1's adapter in front of `handle_packet`: the late-packet time is set for
// the datagram's handling (a datagram that arrived before the last send step
// counts at the previous snapshot time) and unset afterwards; without a level
// every datagram is ignored.
template <PacketServer Server>
    requires(Server::GAME == GameKind::Cod1)
void cod1_packet_entry(Server& server, const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                       const PacketTimes& times) {
    bool late = server.last_send_instant.has_value() && times.arrival < *server.last_send_instant;
    server.late_packet_time = late ? std::optional<std::int32_t>(server.previous_snapshot_time) : std::nullopt;
    struct Unset {
        Server& server;
        ~Unset() { server.late_packet_time.reset(); }
    } unset{server};
    if (server.no_level) return;
    handle_packet(server, from, bytes, times);
}

// The entry the main loop calls for the record's game.
template <PacketServer Server>
void packet_entry(Server& server, const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                  const PacketTimes& times) {
    if constexpr (Server::GAME == GameKind::Cod1) {
        cod1_packet_entry(server, from, bytes, times);
    } else {
        handle_packet(server, from, bytes, times);
    }
}

}  // namespace brov::engine
