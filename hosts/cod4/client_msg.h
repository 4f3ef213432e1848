#pragma once
// A CoD4 client's server message: the reliable commands it has not
// acknowledged, its snapshot (the game's player state, or a placeholder at
// the server's fixed view while it has none), the next download blocks, and
// the transmit through the rate control. Also the small services the rest of
// the CoD4 host uses: a cvar's text from the store in use, a reliable
// command entry, a finished message to one client, and the configstring
// comparison of the head step. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cod4/net/wire.h"
#include "engine/flush.h"
#include "net/msg.h"

namespace brov::hosts::cod4 {

struct Cod4Host;

// The value of the cvar in the store in use, "" when there is none.
std::string cvar_string_cod4(Cod4Host& host, std::string_view name);

// Op 4, the sequence number (little-endian), the text as Latin-1 and a 0
// byte.
void write_server_command_cod4(net::MsgBuf& msg, std::int32_t sequence, std::string_view text);

// The message finished (op 7, Huffman-coded) and framed by the slot's
// netchan, acknowledging the slot's last executed client command. A free
// slot is an internal error.
std::vector<std::vector<std::uint8_t>> send_server_message_cod4(Cod4Host& host, std::size_t slot,
                                                                 const net::MsgBuf& message);

// The comparison of the head step's configstring scan.
using engine::changed_configstring_indexes_cod4;

// Configstring 12 as up to three floats; reading stops at the first word
// that is no number. A table shorter than 13 strings is an internal error.
std::array<float, 3> configstring_12_floats_cod4(std::span<const std::string> configstrings);

// The download blocks one message carries at `rate` and `interval` ms, the
// rate limited to max(1000, `max_rate`) unless `max_rate` is 0.
std::int32_t download_blocks_per_message_cod4(std::int32_t rate, std::int32_t max_rate, std::int32_t interval);

// The snapshot's player state of a client without a game-side one: at the
// server's fixed view, `commandTime` the later of one interval ago and its
// last usercmd, `pm_type` 4.
brov::cod4::PlayerStateWireCod4 placeholder_player_state_cod4(const Cod4Host& host, std::size_t slot,
                                                              std::int32_t interval);

// Whether the client must be sent its position whole: always with
// `sv_clientArchive` 0, else unless its reported position lies within 0.1
// units of the player state's origin at the same command time.
bool client_archive_flag_cod4(bool client_archive, const std::array<std::uint32_t, 4>& reported,
                              const brov::cod4::PlayerStateSlots& ps);

// Assembles and sends the slot's message (nothing for a free slot):
// reliable commands and a snapshot for an active or dropped client, the
// download blocks for any but a dropped one. `clients` are the frame's
// client entries, `visible` the states of the entities the client sees.
void send_client_messages_cod4(Cod4Host& host, std::size_t slot, std::span<const brov::cod4::ClientStateCod4> clients,
                               const brov::cod4::EntityMapCod4& visible);
// The same over the frame's `states` as they stand, less the entity numbers
// in `hidden` (sorted ascending), so that no per-client copy of the states
// is made.
void send_client_messages_cod4(Cod4Host& host, std::size_t slot, std::span<const brov::cod4::ClientStateCod4> clients,
                               const brov::cod4::EntityMapCod4& states, std::span<const std::uint32_t> hidden);

}  // namespace brov::hosts::cod4
