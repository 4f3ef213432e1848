#pragma once
// The CoD1 client slots: one record per slot, the reliable server commands
// queued on it, the drop with its zombie record, the timeout and zombie
// check of every frame, pings, the gamestate send and the pacing of a
// client's next message, the final message before a shutdown, and the "d"
// commands that keep the clients' configstrings in step with the server's.
//
// A slot index takes a new client only while both its live entry and its
// zombie entry are empty: a dropped client's record stays in `zombies` for
// 2 s after its last packet, so its netchan can still carry the disconnect
// command. Times are the server time (signed 32-bit milliseconds). Main
// thread only. Log targets "brov_server::server::slots" and
// "brov_server::server::console_cmds".

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cod1/net/snapshot.h"
#include "engine/clients.h"
#include "engine/configstrings.h"
#include "engine/downloads.h"
#include "engine/game_traits.h"
#include "base/text.h"
#include "engine/host.h"
#include "engine/records.h"
#include "engine/reliable.h"
#include "game/cod1/player_slot.h"
#include "hosts/cod1/client.h"
#include "hosts/cod1/game_rules.h"
#include "net/netchan.h"
#include "platform/receive.h"
#include "platform/socket_address.h"
#include "world/collision/slide_move.h"

namespace brov::hosts::cod1 {

inline constexpr std::string_view SLOTS_TARGET = "brov_server::server::slots";
inline constexpr std::string_view CONSOLE_CMDS_TARGET = "brov_server::server::console_cmds";

inline constexpr std::size_t FRAME_TIMES_COD1 = 32;
inline constexpr std::size_t CLIENT_QUEUE_LIMIT_COD1 = 64;

// The stored frames and the channel's ping samples (when each message went
// out and when the client acknowledged it) cover the same last messages.
static_assert(FRAME_TIMES_COD1 == engine::PING_SAMPLES);

// The download of a client in progress: the requested name and, once the
// download step opened it, the stream of its blocks. The stream's file has
// one owner, so a copied record is the same request not yet begun.
struct ClientDownloadCod1 : engine::Cod1Download {
    ClientDownloadCod1() = default;
    ClientDownloadCod1(ClientDownloadCod1&&) = default;
    ClientDownloadCod1& operator=(ClientDownloadCod1&&) = default;
    ClientDownloadCod1(const ClientDownloadCod1& other) : engine::Cod1Download{other.name, std::nullopt, false} {}
    ClientDownloadCod1& operator=(const ClientDownloadCod1& other) {
        if (this != &other) *this = ClientDownloadCod1(other);
        return *this;
    }
};

// The game half (the player record, the name, the think's input and the
// follow records) is the base; the rest is the server's. The engine's
// record of the client (address, qport, challenge, userinfo, last packet
// time, connect arrival, connection state, bot flag, ping), as every game
// keeps it, is entry i of the engine's client table for the record of slot
// i, live or zombie.
struct ClientSlotCod1 : PlayerSlotCod1 {
    // The channel: the netchan, the reliable commands, the pure check, the
    // message numbers, the pacing and the queued fragments are entry i of
    // the record's `table`, beside the engine's record (`client_net_cod1`).
    // The engine record's userinfo is written through
    // `set_client_userinfo_cod1`, which keeps the rate below and the
    // channel's snapshot interval, read by every message, in step with it.
    std::optional<std::uint16_t> pseudo_port;
    // The userinfo's "rate" clamped to 1000..90000 (none when it is missing
    // or empty).
    std::optional<std::int32_t> userinfo_rate;

    // The last client command, its text and when the next may run.
    std::int32_t last_client_command = 0;
    std::string last_client_command_text;
    std::int32_t next_reliable_time = 0;

    // The snapshots of the last messages by message number mod 32. An entry
    // is read whatever message it holds (a dropped client's last messages
    // repeat it) and a delta base reaches 255 messages back, so the slot
    // keeps its own ring rather than the engine's.
    std::array<std::optional<brov::cod1::SnapshotFrame>, FRAME_TIMES_COD1> snapshot_frames{};
    // The objectives of the slot's last snapshot built from the level, which
    // its frames share while they stay the same.
    std::shared_ptr<const net::Objectives> sent_objectives;
    // What `sent_objectives` was last built from: the level's objectives
    // revision, the client's team and its record's `objectives_stamp`
    // after the build. The list holds while all three do.
    struct SentObjectivesKey {
        std::uint64_t revision = 0;
        std::uint64_t stamp = 0;
        std::int32_t team = 0;
    } sent_objectives_key;

    std::optional<ClientDownloadCod1> download;
    // The web download's progress as the client reports it.
    engine::WwwFlags www;

    // The number a test client was given by the script that added it.
    std::uint16_t test_client_number = 0;
    // Last, beside the flag of the slot's optional, in the line that the
    // match of every datagram reads for that flag: the record is large, and
    // each datagram writes the message bookkeeping and each frame's timeout
    // check reads its count with the flag.
    platform::Instant last_packet_instant{};
    std::int32_t message_acknowledge = 0;
    std::uint32_t timeout_count = 0;
};

// A command the game queued during a frame: for one slot, or (no target)
// for every client; `end` marks the end of the queue.
struct GameCommandCod1 {
    std::optional<std::size_t> target;
    std::string text;
    bool end = false;
};

// What the game's disconnect of a slot hands back.
struct DisconnectOutputCod1 {
    std::vector<std::string> console_commands;
    // The game's configstring changes, in its order.
    std::vector<engine::ConfigStringChange> configstring_changes;
    std::vector<GameCommandCod1> commands;
};

struct ServerStateCod1;

// The level's side of the slots; `level_slot_game_cod1` is the side over
// the record's loaded level, and the test doubles take the answers of a
// record without a level from `SlotGameCod1Testing` (slots_testing.h).
class SlotGameCod1 {
public:
    virtual ~SlotGameCod1() = default;
    // Spectators following `slot` switch to the next client they may follow
    // or stop following.
    virtual void stop_following_slot(ServerStateCod1& server, std::size_t slot) = 0;
    // Copies each slot's ping, state, bot flag and name into the game's
    // per-client views.
    virtual void sync_client_views(ServerStateCod1& server) = 0;
    // Runs the queued client callbacks, then the disconnect callback of
    // `slot`, and hands back what the game queued.
    virtual DisconnectOutputCod1 run_disconnect(ServerStateCod1& server, std::size_t slot) = 0;
    // Queues the connect callback of a new client.
    virtual void queue_connect(ServerStateCod1& server, std::string_view name, std::size_t slot) = 0;
    // Queues the begin callback of a client that entered the world.
    virtual void queue_begin(ServerStateCod1& server, std::size_t slot) = 0;
    // The text of the script field "score" of the slot's entity.
    virtual std::optional<std::string> score_text(ServerStateCod1& server, std::size_t slot) = 0;
    // Whether the bot table holds a record for the slot.
    virtual bool has_bot_record(const ServerStateCod1& server, std::size_t slot) const = 0;
    // Sets a configstring of the game's table.
    virtual void set_game_configstring(ServerStateCod1& server, std::size_t index, std::string_view text) = 0;
    // The game table's configstring where it stands, until the table next
    // changes; null without a game table or past its end.
    virtual const std::string* game_configstring(ServerStateCod1& server, std::size_t index) = 0;
    // Builds the send context of a frame for the last messages: runs the
    // clients' queued commands and thinks and prepares the messages.
    virtual void prepare_final_messages(ServerStateCod1& server) = 0;
    // Builds and sends the slot's snapshot at once.
    virtual void send_client_snapshot(ServerStateCod1& server, std::size_t slot) = 0;
    // Removes a dropped bot's per-client records.
    virtual void purge_client_records(ServerStateCod1& server, std::size_t slot) = 0;
};

enum class QueueOutcome : std::uint8_t { Queued = 0, QueuedReplacing = 1, Dropped = 2, Overflow = 3 };

// The side that works on the record's loaded level, when it has one: the
// connect event queued on the level, the "score" field of the client's
// entity, the game's configstrings.
std::unique_ptr<SlotGameCod1> level_slot_game_cod1();

// The number of live records (bots included, zombies not).
std::size_t slots_in_use_cod1(const ServerStateCod1& server);

// The engine's record of the client of slot `index`, live or zombie; an
// index past the table is an internal error.
engine::ClientConn& client_conn_cod1(ServerStateCod1& server, std::size_t index);
const engine::ClientConn& client_conn_cod1(const ServerStateCod1& server, std::size_t index);

// The rules' view of the record's slot table beside the engine's client
// table.
game::cod1::PlayerSlotsCod1 player_slots_cod1(ServerStateCod1& server);
game::cod1::ConstPlayerSlotsCod1 player_slots_cod1(const ServerStateCod1& server);

// The engine's record of a new client: in use, connecting, no ping
// measured (999).
engine::ClientConn new_client_conn_cod1();

// The channel record of slot `index` beside its engine record, live or
// zombie; an index past the table is an internal error.
engine::ClientNet& client_net_cod1(ServerStateCod1& server, std::size_t index);
const engine::ClientNet& client_net_cod1(const ServerStateCod1& server, std::size_t index);

// A fresh channel record: the netchan (incoming 0, outgoing 1) of
// `challenge` and `qport`, a 64-entry ring with every kind 0, no frames,
// zero timing fields.
engine::ClientNet new_client_net_cod1(std::int32_t challenge = 0, std::uint16_t qport = 0);

// Frees slot `index`'s zombie and the engine's and channel records it kept.
void free_zombie_cod1(ServerStateCod1& server, std::size_t index);

// A new record for a client at `address`: the channel of
// `init_client_channel_cod1`, the name cleaned from the userinfo, the
// instants of the connect datagram. `conn` becomes the client's engine
// record and `net` its channel; its `last_packet_time` is left 0 for the
// caller.
ClientSlotCod1 init_client_slot_cod1(engine::ClientConn& conn, engine::ClientNet& net,
                                     const platform::SocketAddress& address,
                                     std::uint16_t qport, std::int32_t challenge, std::string userinfo,
                                     platform::Instant arrival);

// The userinfo, empty frames, ping 999 and zero timing fields; `net`
// becomes `new_client_net_cod1` of the challenge and qport, and `conn`
// `new_client_conn_cod1` with the address, qport, challenge and userinfo.
ClientSlotCod1 init_client_channel_cod1(engine::ClientConn& conn, engine::ClientNet& net,
                                        const platform::SocketAddress& address,
                                        std::uint16_t qport, std::int32_t challenge, std::string userinfo);

// Characters below U+0020, the double quote and U+007F to U+009F are
// dropped; the name ends before a character that would take it past 32
// bytes of UTF-8; nothing left gives "UnnamedPlayer".
std::string clean_client_name_cod1(std::string_view text);

// At most the first 1023 bytes (cut at a character boundary), every "%"
// becomes "."; the other characters stay, for the wire to write each as its
// Latin-1 byte ("." above U+00FF).
std::string sanitize_server_command(std::string_view text);

// Whether a command of this text may be dropped: its first character is
// "c", "e" to "l" or "s".
bool droppable_server_command_cod1(std::string_view text);

// The configstring commands of one index, shared with CoD2.
using engine::configstring_commands_cod1;

// The indexes from `first` to `end` (exclusive) where exactly one table has
// an entry, or both have different texts.
std::vector<std::size_t> changed_configstring_indexes(std::size_t first, std::size_t end,
                                                      std::span<const std::string> a, std::span<const std::string> b);

// Moves every datagram of `datagrams`, front first, to the outgoing queue.
void queue_datagrams_to(std::vector<engine::OutgoingPacket>& outgoing, engine::FragmentQueue& datagrams,
                        const platform::SocketAddress& to);

// Queues one command on a record (the text sanitised): a bot gets no
// droppable command and every other straight on its ring; a client goes
// through the CoD1 policy.
QueueOutcome queue_server_command_cod1(const engine::ClientConn& conn, engine::ClientNet& net,
                                       std::string_view text);

// The command for slot `index`; an overflow drops the client with
// "EXE_SERVERCOMMANDOVERFLOW", a dropped command is logged at debug. A free
// or missing slot does nothing.
void send_server_command_cod1(ServerStateCod1& server, std::size_t index, std::string_view text);
// The command for every slot in use that is not `CS_CONNECTED`, in order.
void broadcast_server_command_cod1(ServerStateCod1& server, std::string_view text);

// Replaces the slot's userinfo and the values parsed from it: the slot's
// rate and the channel's snapshot interval.
void set_client_userinfo_cod1(engine::ClientConn& conn, engine::ClientNet& net, ClientSlotCod1& slot,
                              std::string userinfo);

// The op byte of a server command in a CoD1 message.
inline constexpr std::uint8_t SERVER_COMMAND_OP_COD1 = 5;

// Byte 5, the number as 32 bits and the text.
void write_server_command_cod1(net::MsgBuf& msg, std::int32_t number, std::string_view text);

// Drops the client of slot `index` with `reason`; a free slot does nothing.
void drop_client_cod1(ServerStateCod1& server, std::size_t index, std::string_view reason);

// The game's disconnect of the slot; the commands the game addressed to it.
std::vector<std::string> client_disconnect_game_cod1(ServerStateCod1& server, std::size_t index);

// Frees zombies silent for 2 s and drops clients past their timeout.
void check_timeouts_cod1(ServerStateCod1& server);
// Every slot's ping.
void calc_pings_cod1(ServerStateCod1& server);
// The mean of the channel's acknowledged ping samples, at most 999; 999
// without one.
std::int32_t average_ping_cod1(const engine::ClientNet& net);

// The pacing of a client's next message after one of `message_bytes`.
void apply_message_timing_cod1(ServerStateCod1& server, const engine::ClientConn& conn, engine::ClientNet& net,
                               ClientSlotCod1& slot, std::size_t message_bytes);
// The client's rate: 99999 on a LAN unless `dedicated` is 2; else from its
// "rate" (5000 without one, 1000 to 90000), capped by `sv_maxRate`.
std::int32_t client_rate_cod1(const ServerStateCod1& server, const engine::ClientConn& conn,
                              const ClientSlotCod1& slot);
// 50 ms without "snaps", else 1000 / clamp(snaps, 1, 30).
std::int32_t snapshot_interval_cod1(const engine::ClientNet& net);

// Primes the slot and sends its gamestate; the size is logged, with a
// warning past retail's limit (16384, UO 32768).
void send_gamestate_cod1(ServerStateCod1& server, std::size_t index);

// The server's last words before a shutdown: twice, to every client that
// is not a bot, the print command of `message` and "w", each followed by
// the client's snapshot.
void final_message_cod1(ServerStateCod1& server, std::string_view message);

// The text configstring `index` reaches clients with: the 999-byte
// systeminfo in place of the full one when that is what the table holds.
std::string configstring_text_for_clients(const ServerStateCod1& server, std::size_t index);
// The commands carrying `text` as configstring `index` to the client of
// `slot`, through `send_server_command_cod1`; stops once the slot is free.
void send_configstring_commands(ServerStateCod1& server, std::size_t slot, std::size_t index, std::string_view text);

// The single configstring send (indexes 0 and 1 are the info builders').
void set_configstring_cod1(ServerStateCod1& server, std::size_t index, std::string_view text);
// The batch send of every index whose text differs from the sent table,
// ordered by its last place in `game_order`.
void send_configstring_changes_cod1(ServerStateCod1& server, std::span<const std::uint64_t> game_order);

void reset_slot_for_restart_cod1(ClientSlotCod1& slot);
void reset_slot_for_level_cod1(engine::ClientConn& conn, engine::ClientNet& net, ClientSlotCod1& slot);

// Appended while fewer than 64 are queued; otherwise discarded. A kill is
// discarded too while one is queued.
void push_client_request_cod1(ClientSlotCod1& slot, std::uint64_t packet_count, ClientRequestCod1 request);

// Whether a level runs: the record holds a loaded level, or its level side
// cleared `no_level` (then the record's own cvars stand for the level's).
bool level_loaded_cod1(const ServerStateCod1& server);
// The level's cvars; none without a level.
const CvarStore* level_cvars_cod1(const ServerStateCod1& server);
CvarStore* level_cvars_cod1(ServerStateCod1& server);

// With a level, the level's cvar (any case); without one, the server's own
// list of set cvars (exact name); `fallback` when the cvar is missing from
// the one asked.
std::string cvar_string_or(const ServerStateCod1& server, std::string_view name, std::string_view fallback);

// The address a test client in `slot` stands at: 127.0.0.1, port 65000
// minus the slot.
platform::SocketAddress test_client_address_cod1(std::size_t slot);

// Fills `slot` with an in-game test client named `name`: the fixed
// userinfo of the running `protocol` (1, 6 or 22), the loopback address of
// `test_client_address_cod1`, qport and challenge 0, the bot flag, the test
// client's `number`, a fresh player at the origin and both command times
// at `time`; logs "client {} {} connected (test client)". A record already
// in the slot is replaced without a drop. A slot at or past `slot_count`
// (or any table) changes nothing; `clients` is the engine's table beside
// `slots` and `nets` the channel table.
void install_test_client_cod1(std::span<std::optional<ClientSlotCod1>> slots,
                              std::span<engine::ClientConn> clients, std::span<engine::ClientNet> nets,
                              std::size_t slot_count, std::size_t slot,
                              std::uint16_t number, std::string_view name, std::int32_t protocol,
                              std::int32_t time);

}  // namespace brov::hosts::cod1
