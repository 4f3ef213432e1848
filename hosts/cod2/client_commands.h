#pragma once
// The reliable commands a CoD2 client sends: each runs once and in order of
// its sequence number; a gap drops the client. The engine's own commands
// (pure checksums, downloads, userinfo, disconnect, muting) run whatever the
// flood state and with or without a level; everything else is the game's,
// under flood protection (one command per 800 ms from an active client, with
// "team ", "score " and "mr " exempt) and only while a level runs. Log target
// "brov_server::cod2". Main thread only.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hosts/cod2/host.h"

namespace brov::hosts::cod2 {

// The flood window after a game command, in ms.
inline constexpr std::int32_t FLOOD_WINDOW_MS = 800;

// `cod2_client_command`: runs one reliable command of `slot` with its
// sequence number. Answers whether the caller may go on reading the
// datagram: false for a free slot, a lost command (the client is dropped
// with "EXE_LOSTRELIABLECOMMANDS") and when the client is gone or dropped
// afterwards; true for a command already run.
bool cod2_client_command(Cod2Host& host, std::size_t slot, std::int32_t sequence, std::string_view text);

// `time` + `delta` in 32-bit two's complement, as the retail server time
// wraps.
std::int32_t wrapping_time_add(std::int32_t time, std::int32_t delta);

}  // namespace brov::hosts::cod2
