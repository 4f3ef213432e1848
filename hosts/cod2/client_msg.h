#pragma once
// A connected CoD2 client's datagrams: matched to the connection, read on
// trial before anything in them takes effect, then their reliable commands
// run, the pure state is judged and the move message's usercmds (the keyed
// delta coding) run through the game's think at once. A datagram of an
// older level is answered with the gamestate; one of the same level after a
// restart lets a waiting client in.
//
// A datagram that does not read completely changes nothing, not even the
// channel's sequence, so a forged or broken datagram cannot make the server
// lose track of the client. Log target "brov_server::cod2". Main thread only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/text.h"
#include "cod2/net/usercmd.h"
#include "cod2/player_state.h"
#include "net/msg.h"
#include "platform/receive.h"
#include "platform/socket_address.h"

namespace brov::hosts::cod2 {

struct Cod2Host;
class Cod2Rules;

// The most usercmds of one move message, and the most client commands that
// may precede the end of a datagram (twice the reliable ring).
inline constexpr std::size_t MAX_MOVE_COMMANDS_COD2 = 32;
inline constexpr std::size_t MAX_DATAGRAM_COMMANDS_COD2 = 256;
// The longest text `read_msg_string_cod2` keeps.
inline constexpr std::size_t CLIENT_STRING_MAX_COD2 = 1023;

// `cod2_client_packet`: one connected datagram from `from`, which arrived at
// `arrival`. A sender that matches no connection gets "disconnect".
void cod2_client_packet(Cod2Host& host, const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                        platform::Instant arrival);

// Whether the message reads to its end: client commands (at most 256 before
// the end), then a move of 1 to 32 usercmds or the end op. `reader` is a
// copy the caller may throw away.
bool cod2_trial_read(const Cod2Host& host, std::size_t slot, net::MsgReader reader, std::int32_t message_acknowledge,
                     std::int32_t reliable_acknowledge);

// Whether the game has queued anything the host's command flush delivers:
// configstring changes (or their numbers), server commands or console
// texts. A flush finding none of them changes nothing.
bool cod2_game_commands_waiting(const Cod2Rules& game);

// Whether the pure check runs: unless `sv_pure` exists and is exactly "0".
// The fresh form looks the cvar up; the other answers as it does, keeping
// the answer while the host's store is unchanged (main thread only).
bool cod2_pure_check_on_fresh(const CvarStore& cvars);
bool cod2_pure_check_on(const Cod2Host& host);

// `cod2_user_move`: the move message after its op code; `delta` for op 0.
void cod2_user_move(Cod2Host& host, std::size_t slot, net::MsgReader& reader, std::int32_t message_acknowledge,
                    bool delta);

// The usercmd key: the checksum feed ^ `message_acknowledge` ^ the command
// hash of the reliable command at `reliable_acknowledge` (mod 128) as
// Latin-1, over at most its first 32 bytes.
std::uint32_t cod2_usercmd_key(const Cod2Host& host, std::size_t slot, std::int32_t message_acknowledge,
                               std::int32_t reliable_acknowledge);
// The same key with the command hash kept in the slot's record while the
// acknowledge and the ring's revision stay (what the datagrams use).
std::uint32_t cod2_usercmd_key_kept(Cod2Host& host, std::size_t slot, std::int32_t message_acknowledge,
                                    std::int32_t reliable_acknowledge);

// The command the first usercmd of a move is coded against: from the game's
// player state of the slot, else from the default one of its seed.
brov::cod2::Cod2UserCmd cod2_usercmd_base(const Cod2Host& host, std::size_t slot);

// The view angles less the delta angles (16-bit units), the weapons and,
// for a player whose `pm_flags` has bit 23, the buttons its state shows.
brov::cod2::Cod2UserCmd cod2_usercmd_from_player_state(const brov::cod2::Cod2PlayerState& ps);
// The same command for `ps` with its weapon, off-hand index and weapon
// position fraction read as the three values given, so that a caller whose
// state holds other values there need not copy it to patch them.
brov::cod2::Cod2UserCmd cod2_usercmd_from_player_state(const brov::cod2::Cod2PlayerState& ps,
                                                       std::int32_t weapon, std::int32_t off_hand_index,
                                                       float weapon_pos_frac);

// The player a client has before the game gives it one: the seed's movement
// values on an all-zero state, `clientNum` the slot, no locked view entity
// (1023) and the two preset words 63 and 1.
brov::cod2::Cod2PlayerState cod2_default_player_state(const brov::cod2::Cod2PlayerState& seed, std::size_t slot);

// `cod2_read_usercmd`: one usercmd against `previous`.
inline brov::cod2::Cod2UserCmd cod2_read_usercmd(net::MsgReader& reader, std::uint32_t key,
                                                 const brov::cod2::Cod2UserCmd& previous) {
    return brov::cod2::decode_usercmd_cod2(reader, key, previous);
}

// Bytes at the byte cursor up to a zero byte, 0x92 read as "'", at most 1023
// kept and the rest skipped; the end of the data without a zero byte sets the
// reader's overflow flag. The text is the raw (Latin-1) bytes.
std::string read_msg_string_cod2(net::MsgReader& reader);

// The 16-bit angle of `degrees`: degrees × 182.04445 (the single-precision
// constant 0x43360B61) in single precision, truncated to a signed 32-bit
// integer (saturating, 0 for NaN), kept to 16 bits.
std::int32_t short_angle_cod2(float degrees);

}  // namespace brov::hosts::cod2
