#pragma once
// CoD2 client connections: the record a new client gets (also bots and
// scripted test clients), userinfo changes, drops with the games' texts,
// and the time-outs that drop silent clients and free dropped ones.
//
// A slot's record is the front door's `ClientConn`, the network half
// `ClientNet` of the host's client table and the `Cod2Slot` beside them.
// Every command to a client goes through `add_server_command_cod2`, which
// skips server-driven clients and drops one whose ring overflows. Log target
// "brov_server::cod2". Main thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/records.h"
#include "platform/socket_address.h"

namespace brov::hosts::cod2 {

struct Cod2Host;

inline constexpr std::string_view COD2_TARGET = "brov_server::cod2";

// `cod2_new_client_record`: replaces the slot's record by a fresh
// connection from `address` (state connecting, ping 999, gamestate and
// delta -1, pure check pending, rate and snapshot interval from the
// userinfo, the player seed at the intermission view). A slot beyond the
// table is an internal error.
void cod2_new_client_record(Cod2Host& host, std::size_t slot, const platform::SocketAddress& address,
                            std::uint16_t qport, std::int32_t challenge, std::string userinfo);

// The connect of a client the front door accepted (its `ClientConn` filled)
// or of a bot: with a game state the game's client record takes the whole
// name and is set up at the intermission view; then the slot gets its new
// record.
void cod2_client_connect(Cod2Host& host, std::size_t slot);

// Reads rate, snapshot interval, the `cl_wwwDownload` wish and the voice
// flag again from the slot's userinfo; a free slot is left alone.
void cod2_userinfo_changed(Cod2Host& host, std::size_t slot);

// Drops a client once: the game lets go of it, the others hear who left
// and why ("e", "J"), the client gets its "w"; a bot's slot is freed at
// once. A free slot or one already dropped is left alone; a slot beyond
// the table is an internal error.
void cod2_drop_client(Cod2Host& host, std::size_t slot, std::string_view reason);

// The time-out step: frees dropped clients after `sv_zombietime` and drops
// silent ones after `sv_timeout` (at most 15 s before their first sequenced
// datagram) on the sixth step in a row past the limit. Bots are skipped.
void check_timeouts_cod2(Cod2Host& host);

// In use and primed or active: a client the game's commands reach.
bool in_game(const engine::ClientConn& conn);

// The 16-bit angle of `degrees`: degrees * 65536 / 360 in single precision,
// truncated to a signed 32-bit integer (saturating, 0 for not a number),
// kept to its low 16 bits.
std::int32_t angle_to_short(float degrees);

}  // namespace brov::hosts::cod2
