#pragma once
// Datagrams from connected CoD1/UO clients: the slot found by IP and qport,
// the netchan, the header checks, the decoded client message run in order
// (reliable client commands at once, usercmd batches queued on the slot for
// the next frame's client think), the gamestate resent to a client still on
// an older level, and the pure check of a client's first usercmds.
//
// A zombie's datagrams only advance its acknowledges: its last packet time
// stays, so the zombie is freed on time however long the client keeps
// sending. Every refusal here is silent toward the client; the reasons are
// logged at debug level (target "brov_server::server::client_msg"). Main
// thread only, inside the containment point of one client datagram.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/host.h"
#include "net/netchan.h"
#include "platform/receive.h"
#include "platform/socket_address.h"
#include "world/collision/pmove_cod1.h"

namespace brov::hosts::cod1 {

struct ServerStateCod1;
struct ClientSlotCod1;

inline constexpr std::string_view CLIENT_MSG_TARGET = "brov_server::server::client_msg";

// The most operations one client message may hold: twice the reliable ring.
inline constexpr std::size_t CLIENT_MESSAGE_OPS_LIMIT = 128;
// The most usercmds one move operation may carry.
inline constexpr std::size_t MOVE_BATCH_LIMIT = 32;

// A reliable client command of a message.
struct ClientCommandOpCod1 {
    std::int32_t sequence = 0;
    std::string text;
};

// A batch of usercmds; `delta_allowed` is false when the client asked for
// snapshots without delta.
struct MoveBatchCod1 {
    bool delta_allowed = true;
    std::vector<world::UserCmdCod1> usercmds;
};

using ClientMessageOpCod1 = std::variant<ClientCommandOpCod1, MoveBatchCod1>;

struct DecodedClientMessageCod1 {
    std::vector<ClientMessageOpCod1> ops;
    // The message's last usercmd, or the slot's when it carried none.
    world::UserCmdCod1 last_usercmd{};
};

// One connected datagram from `from`, arriving at `times`.
void cod1_client_packet(ServerStateCod1& server, const platform::SocketAddress& from,
                        std::span<const std::uint8_t> datagram, const engine::PacketTimes& times);

// The operations of an accepted packet in message order, each usercmd
// decoded against the one before it (the first against the slot's last).
// None when the message does not decode: a read past its end, a command
// past the 128th operation, a move count of 0 or above 32, or a usercmd
// that does not decode ("usercmd not parsed: {}" at debug).
std::optional<DecodedClientMessageCod1> decode_client_message_cod1(const ServerStateCod1& server,
                                                                   const ClientSlotCod1& slot,
                                                                   const net::NetchanPacket& packet);

// The usercmd key of a packet: the server's checksum feed, the message
// acknowledge and the hash of the slot's reliable command at the reliable
// acknowledge.
std::uint32_t usercmd_key_cod1(const ServerStateCod1& server, const ClientSlotCod1& slot,
                               const net::NetchanPacket& packet);

// True unless the pure server finds the slot's "cp" failed; then a client
// gets its last message and is dropped with "EXE_UNPURECLIENTDETECTED" (a
// bot without the message), and the answer is false.
bool check_unpure_client_cod1(ServerStateCod1& server, std::size_t slot);

// A batch of usercmds for a slot in use: a primed client enters the world;
// a pure server drops a client that sent no "cp" yet with
// "EXE_CANNOTVALIDATEPURECLIENT"; the ping sample is taken; the usercmds
// are queued, the last 64 kept.
void handle_usercmds_cod1(ServerStateCod1& server, std::size_t slot, std::span<const world::UserCmdCod1> usercmds,
                          std::optional<std::int32_t> arrival_ms = std::nullopt);

// Runs one reliable client command; false when the client was dropped or
// its slot freed. Until client commands are built it runs nothing.
bool execute_client_commands_cod1(ServerStateCod1& server, std::size_t slot, std::int32_t sequence,
                                  std::string_view text);

}  // namespace brov::hosts::cod1
