#pragma once
// The CoD4 out-of-band words: "v" (voice), "rcon", "stats" (the client's
// stats upload in seven chunks), "getinfo", "getstatus", "getchallenge" and
// "connect". The request is the payload's text up to the first NUL or LF
// (at most 1023 bytes, Latin-1), split by the command tokenizer; the word
// is matched exactly, case included. Replies are out-of-band datagrams to
// the sender. Log targets "brov_server::cod4::oob" and
// "brov_server::engine::conn". Main thread only.

#include <cstdint>
#include <span>

#include "platform/receive.h"
#include "platform/socket_address.h"

namespace brov::hosts::cod4 {

struct Cod4Host;

// Handles one connectionless payload, the four 0xFF bytes removed; nothing
// while the killed flag is set, and malformed requests are dropped.
void handle_oob_cod4(Cod4Host& host, const platform::SocketAddress& from, std::span<const std::uint8_t> payload,
                     platform::Instant arrival);

// Gives the game's client a copy of the slot's uploaded stats; nothing
// without a level.
void store_client_stats_cod4(Cod4Host& host, std::size_t slot);

}  // namespace brov::hosts::cod4
