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

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "cod1/net/usercmd.h"
#include "engine/clients.h"
#include "engine/host.h"
#include "game/commands/menu_response.h"
#include "game/commands/say.h"
#include "net/netchan.h"
#include "platform/receive.h"
#include "platform/socket_address.h"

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

// The usercmds of one move operation, held in place (at most
// MOVE_BATCH_LIMIT): a move comes from every client every frame. The room
// past the count is left unset, so that a move takes no more than its own
// usercmds' stores. An index past the count, or a usercmd past the limit,
// is an internal error.
class MoveUsercmdsCod1 {
  public:
    MoveUsercmdsCod1() = default;
    MoveUsercmdsCod1(const MoveUsercmdsCod1& other) { *this = other; }
    MoveUsercmdsCod1& operator=(const MoveUsercmdsCod1& other) {
        if (this != &other) {
            for (std::size_t i = 0; i < other.count_; ++i) room_.cmds[i] = other.room_.cmds[i];
            count_ = other.count_;
        }
        return *this;
    }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const brov::cod1::UserCmdCod1* data() const { return room_.cmds.data(); }
    const brov::cod1::UserCmdCod1* begin() const { return room_.cmds.data(); }
    const brov::cod1::UserCmdCod1* end() const { return room_.cmds.data() + count_; }
    const brov::cod1::UserCmdCod1& operator[](std::size_t i) const;
    operator std::span<const brov::cod1::UserCmdCod1>() const { return {room_.cmds.data(), count_}; }

    void push_back(const brov::cod1::UserCmdCod1& cmd);
    void clear() { count_ = 0; }

  private:
    // A union, so that its member is not set up with the record.
    union Room {
        Room() {}
        std::array<brov::cod1::UserCmdCod1, MOVE_BATCH_LIMIT> cmds;
    };
    static_assert(std::is_trivially_copyable_v<brov::cod1::UserCmdCod1>);
    static_assert(std::is_trivially_destructible_v<brov::cod1::UserCmdCod1>);

    Room room_;
    std::size_t count_ = 0;
};

// A batch of usercmds; `delta_allowed` is false when the client asked for
// snapshots without delta.
struct MoveBatchCod1 {
    // Provided, so that a batch made in place is not first zeroed whole,
    // its room included.
    MoveBatchCod1() {}

    bool delta_allowed = true;
    MoveUsercmdsCod1 usercmds;
};

using ClientMessageOpCod1 = std::variant<ClientCommandOpCod1, MoveBatchCod1>;

struct DecodedClientMessageCod1 {
    std::vector<ClientMessageOpCod1> ops;
    // The message's last usercmd, or the slot's when it carried none.
    brov::cod1::UserCmdCod1 last_usercmd{};
};

// One connected datagram from `from`, arriving at `times`.
void cod1_client_packet(ServerStateCod1& server, const platform::SocketAddress& from,
                        std::span<const std::uint8_t> datagram, const engine::PacketTimes& times);

// The first live slot, not a bot's, whose qport is `qport` and whose
// address has the IP of `from` (any port): the slot a connected datagram
// belongs to. None when no slot matches. Builds the record's list of slot
// keys again when it is stale.
std::optional<std::size_t> find_client_slot_cod1(ServerStateCod1& server, const platform::SocketAddress& from,
                                                 std::uint16_t qport);

// The operations of an accepted packet in message order, each usercmd
// decoded against the one before it (the first against the slot's last).
// None when the message does not decode: a read past its end, a command
// past the 128th operation, a move count of 0 or above 32, or a usercmd
// that does not decode ("usercmd not parsed: {}" at debug).
std::optional<DecodedClientMessageCod1> decode_client_message_cod1(const ServerStateCod1& server,
                                                                   const engine::ClientNet& net,
                                                                   const ClientSlotCod1& slot,
                                                                   const net::NetchanPacket& packet);
// The same into `out`, whose operations it replaces, their room kept for
// the next message: false where the above gives none (`out` then holds
// what was read before the fault).
bool decode_client_message_into_cod1(const ServerStateCod1& server, const engine::ClientNet& net,
                                     const ClientSlotCod1& slot, const net::NetchanPacket& packet,
                                     DecodedClientMessageCod1& out);

// The usercmd key of a packet: the server's checksum feed, the message
// acknowledge and the hash of the channel's reliable command at the
// reliable acknowledge.
std::uint32_t usercmd_key_cod1(const ServerStateCod1& server, const engine::ClientNet& net,
                               const net::NetchanPacket& packet);

// True unless the pure server finds the slot's "cp" failed; then a client
// gets its last message and is dropped with "EXE_UNPURECLIENTDETECTED" (a
// bot without the message), and the answer is false.
bool check_unpure_client_cod1(ServerStateCod1& server, std::size_t slot);

// A batch of usercmds for a slot in use: a primed client enters the world;
// a pure server drops a client that sent no "cp" yet with
// "EXE_CANNOTVALIDATEPURECLIENT"; the ping sample is taken; the usercmds
// are queued, the last 64 kept. The ping sample is the datagram's late
// packet time when the packet entry set one, else the server time.
void handle_usercmds_cod1(ServerStateCod1& server, std::size_t slot,
                          std::span<const brov::cod1::UserCmdCod1> usercmds);

// Runs one reliable client command of a slot: false when the slot is free
// or the command dropped its client, which ends the client's message.
// A number not above the last one run is a repeat and does nothing; one
// more than one above it means commands were lost ("EXE_LOSTRELIABLECOMMANDS").
// An active client's commands come at most one per 800 ms (server time);
// texts starting with "team ", "score " or "mr " are exempt, and the
// download, pure check, userinfo and disconnect words run in any case, so a
// flood cannot stall a connection. A refused command is logged at debug
// ("client text ignored for {}: {}") and still counts as run. Words the
// running protocol does not know log "client {}: command {} ignored".
bool execute_client_commands_cod1(ServerStateCod1& server, std::size_t slot, std::int32_t sequence,
                                  std::string_view text);

// Applies the slot's userinfo as a network client's "userinfo" command
// does: the name it gives (cleaned), and the "rate" and "snaps" that the
// message pacing reads from it. A free or missing slot does nothing.
void apply_client_userinfo_cod1(ServerStateCod1& server, std::size_t slot);

// The flood rule's delay between an active client's commands.
inline constexpr std::int32_t CLIENT_COMMAND_INTERVAL_MS = 800;

// The "mr" reader every game shares, against the server id byte.
inline std::optional<game::commands::MenuResponse> parse_menu_response_cod1(std::string_view text,
                                                                            std::uint8_t server_id) {
    return game::commands::parse_client_command_words(text, server_id);
}

// The UO "fdc" argument (the text after the word): exactly one word whose
// first 3 characters read by `parse_int_lenient` give 0 to `slot_count`
// (`slot_count` itself meaning no client); none otherwise.
std::optional<std::int32_t> parse_follow_argument_cod1(std::string_view rest, std::size_t slot_count);

// The level's say of `slot` (to `target` alone when `single`), each command
// it makes sent to its one client or to every client. Nothing without a
// level.
void client_say_cod1(ServerStateCod1& server, std::size_t slot, bool single, std::size_t target,
                     game::commands::ChatMode mode, std::string_view text);

// "vote" and "callvote": the level's vote command for `slot` on the words of
// `text`; a complaint kick it leaves drops the named client with
// "GAME_KICKEDFROMCOMPLAINTS"; then the game's vote commands go out. False
// when `slot` itself was dropped. Nothing without a level or for a client
// whose session state is 2.
bool client_vote_command_cod1(ServerStateCod1& server, std::size_t slot, std::string_view text);

// "matchtimeout" and "matchtimein": the level's timeout command, then the
// timeout configstring and the one after it copied from the game's table,
// the game's configstring changes, and the commands the game produced.
// Nothing without a level or for a client whose session state is 2.
void client_timeout_command_cod1(ServerStateCod1& server, std::size_t slot, bool time_in);

// The game-log line of a tell: `text` with every character below U+0020
// and from U+007F to U+009F as a blank, in the short form
// "tell: {} to {}: {}\n" (names) or "tell;0;{};{};0;{};{};{}\n" (sender
// slot and name, target slot and name, text).
std::string tell_log_line_cod1(bool short_form, std::size_t sender, std::string_view sender_name,
                               std::size_t target, std::string_view target_name, std::string_view text);

// Queues the tell line for the game log at the level time; nothing without
// a level. A free slot's name is empty.
void client_tell_log_cod1(ServerStateCod1& server, std::size_t sender, std::size_t target, std::string_view text);

// The "b" scoreboard command for `slot`: with a level, the game's
// scoreboard once its client records are refreshed from the slots;
// without one, a row per slot in use (number, score 0, ping, deaths 0,
// icon 0).
std::string scoreboard_message_cod1(ServerStateCod1& server, std::size_t slot);

// The UO host's remap of the small protocol indexes: 0 to 10 stay, 11 is
// 13, 12 is 14, 15 is 16, 16 is 19, 19 to 23 are one more; every other
// value is -1.
std::int32_t uo_small_index_remap(std::int32_t index);

}  // namespace brov::hosts::cod1
