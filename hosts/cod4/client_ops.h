#pragma once
// A connected CoD4 client's datagrams: matched to the connection, decoded
// whole into a list of moves and reliable commands before any item runs (so
// a broken tail rejects the whole message), then each item in order. Also the
// two steps a connected client needs before it plays (its stats, the
// gamestate) and the usercmd run: the primed-to-active step, the pure check
// and the game's think per new usercmd, at once on the packet path.
//
// The op grammar and the usercmd coding are the retail 1.7 client's. Log
// target "brov_server::cod4". Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "cod4/net/usercmd.h"
#include "cod4/net/wire.h"
#include "platform/socket_address.h"

namespace brov::hosts::cod4 {

struct Cod4Host;

// The most usercmds of one move, the most client commands of one message
// (twice the reliable ring) and the longest command text kept.
inline constexpr std::size_t MAX_MOVE_COMMANDS_COD4 = 32;
inline constexpr std::size_t MAX_MESSAGE_COMMANDS_COD4 = 256;
inline constexpr std::size_t CLIENT_STRING_MAX_COD4 = 1023;

// A move: its usercmds, op 0 (delta) or op 1, and the four words after the
// usercmds (the position the client reports as float bits, then the command
// time it goes with).
struct MoveItemCod4 {
    std::vector<brov::cod4::Cod4UserCmd> cmds;
    bool delta = false;
    std::array<std::uint32_t, 4> words{};
};
// A reliable client command; the text is the raw Latin-1 bytes.
struct CommandItemCod4 {
    std::int32_t sequence = 0;
    std::string text;
};
struct EndMarkCod4 {};
using ClientOpCod4 = std::variant<MoveItemCod4, CommandItemCod4, EndMarkCod4>;

// The items of a decoded payload in wire order. Ops 4 to 7 are the error
// "client op {}", a move cut short "move ran past the message"; any other
// read past the end stops the list without its end mark.
Result<std::vector<ClientOpCod4>> read_client_ops_cod4(std::span<const std::uint8_t> payload, std::uint32_t key,
                                                       const brov::cod4::Cod4UserCmd& base);

// The client commands that lead the payload, up to the first other op or the
// end (a message of another level).
std::vector<CommandItemCod4> read_leading_commands_cod4(std::span<const std::uint8_t> payload);

// The usercmd that keeps the player in its current pose: the view angles less
// the delta angles in 16-bit units, the weapons' low bytes and, for a player
// whose `otherFlags` has bit 4, the buttons of its stance, lean, aim and
// mantle. Slots past a short state read as 0.
brov::cod4::Cod4UserCmd usercmd_base_from_ps_cod4(const brov::cod4::PlayerStateSlots& ps);

// The message key: the checksum feed ^ `message_acknowledge` ^ the command
// hash of the reliable command at `reliable_acknowledge` (mod 128) as
// Latin-1, over at most 32 characters.
std::uint32_t usercmd_key_cod4(const Cod4Host& host, std::size_t slot, std::int32_t message_acknowledge,
                               std::int32_t reliable_acknowledge);

// One datagram from a connected client (anything not connectionless).
void handle_client_packet_cod4(Cod4Host& host, const platform::SocketAddress& from,
                               std::span<const std::uint8_t> bytes);

// `run_client_moves_cod4`: one decoded move of `slot`.
void run_client_moves_cod4(Cod4Host& host, std::size_t slot, std::int32_t message_acknowledge, bool delta,
                           std::span<const brov::cod4::Cod4UserCmd> cmds, const std::array<std::uint32_t, 4>& words);

}  // namespace brov::hosts::cod4
