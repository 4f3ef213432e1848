#pragma once
// The CoD1 and UO client messages of a tick: what every client's message
// of the tick shares (`MessagesFrameCod1`, built once before the first
// message), each due client's message (its unacknowledged reliable
// commands, a snapshot delta-coded against the last frame it acknowledged,
// the end byte), the frame ring the deltas are taken from, the client's
// rate and the pacing of its next message, and the fragments of a large
// message, which go out one per due frame.
//
// Two clocks meet here. The snapshot carries the frame's game time, the
// clock the client think holds usercmds against: a client stamps its
// usercmds from snapshot times, and under a `timescale` other than 1 a
// snapshot stamped with the server time would have every one of them held.
// Pacing, next-message times and message times keep the server time (time
// base plus game time), which moves 50 ms a frame whatever the scale.
//
// Main thread only. Log target "brov_server::server::snapshots".

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cod1/net/snapshot.h"
#include "engine/host.h"
#include "fs/file_set.h"
#include "game/host/downloads.h"
#include "game/cod1/frame.h"
#include "hosts/cod1/game_rules.h"
#include "hosts/cod1/entity_selection.h"
#include "game/cod1/follow_frame.h"
#include "game/wire/hud_records.h"
#include "hosts/cod1/frame_entities.h"
#include "hosts/cod1/slots.h"
#include "hosts/cod1/snapshot_records.h"
#include "net/cod1_netfields.h"
#include "net/huffman.h"
#include "net/msg.h"
#include "net/netchan.h"
#include "net/state_delta_cache.h"
#include "platform/lan.h"

namespace brov::hosts::cod1 {

inline constexpr std::string_view SNAPSHOTS_TARGET = "brov_server::server::snapshots";

inline constexpr std::uint8_t SVC_EOF_MESSAGE_COD1 = 8;
// A delta base further back than this is not used.
inline constexpr std::uint32_t DELTA_REACH_COD1 = 255;

// One entry of a slot's frame ring: the frame sent as one message, in the
// form the snapshot writer deltas against (player state, the entities the
// client could see by number, the client states), with the game time it
// carried, its message number and snapshot flags. An empty ring entry is an
// absent optional.
using ClientFrameCod1 = brov::cod1::SnapshotFrame;

// The main loop's account of the tick, for the trace line.
struct TickRecordCod1 {
    bool wall_known = false;
    float wall_ms = 0.0f;
    std::uint32_t frames = 0;
};

// The www-download settings, present while www downloads are on.
struct WwwDownloadCod1 {
    std::string base_url;
    bool while_disconnected = false;
    // Set for every protocol but 22.
    bool protocol_flag = false;
};

// What the download step of every message of the tick shares. `lookup` is
// the one source a download opens its archive through: the mounted archives
// while `allowed`, the stock ones of the running release refused as a
// disabled download would be.
struct DownloadContextCod1 {
    std::shared_ptr<const fs::FileSet> files;  // null when the server holds none
    bool allowed = false;
    bool pure = false;
    game::host::ArchiveByNameLookup lookup;
};

// The archived frame a client with "archivetime" `archivetime` sees, and the
// "archivetime" the script should read back (unchanged when not positive or
// while the archive is off).
struct ArchivePickChoiceCod1 {
    ArchivePickCod1 pick;
    std::int32_t archivetime = 0;
};
ArchivePickChoiceCod1 archive_pick_cod1(const SnapshotArchiveCod1& archive, std::int32_t archivetime,
                                        std::int32_t game_time);

// What the messages of one tick share, read once per tick.
struct MessagesFrameCod1 {
    // The frame's entity and client states; every client's frame copies
    // what it may see of them.
    std::shared_ptr<const FrameEntityStates> entity_states;
    // The map the clients' views are culled through; an empty world (every
    // test passes) without a level world.
    SnapshotWorldCod1 world;
    std::shared_ptr<const brov::cod1::EntityWorldView> entity_view;
    // The client's session team by slot: 0 none, 1 axis, 2 allies, 3 other.
    std::vector<std::int32_t> teams;
    // By slot: the followed player's state a follower is sent, and the
    // archived frame a client's snapshot is taken from.
    std::vector<std::optional<FollowStateCod1>> follow;
    std::vector<ArchivePickCod1> picks;
    // Set once each playing client's own player state of the frame is kept
    // in its slot (`follow.saved_values`), which its message then takes.
    bool own_values_saved = false;
    // The think results of the tick's first game frame, by slot.
    std::vector<ThinkResultCod1> think_results;
    std::optional<WwwDownloadCod1> www;
    std::shared_ptr<const DownloadContextCod1> download;
    TickRecordCod1 tick;
    // "sv_maxRate", 0 for none.
    std::int32_t max_rate = 0;
    // The host's LAN address list the rate and the pacing test against.
    const platform::LocalAddresses* local = nullptr;
    // The entity baselines of the gamestate: the record's own table, which
    // no step of the messages changes; none while no table is given.
    const brov::cod1::SignedBaselines* baselines = nullptr;
    // The HUD cells every client's HUD records read, found once for the
    // tick's level, whose field tables no step of the messages changes;
    // none: each client's records find them again.
    std::optional<game::wire::HudWireCells> hud_cells;
    // The revision of the level's objectives this frame (the records'
    // `objectives_revision`); 0 while unknown, when every client's list is
    // built again.
    std::uint64_t objectives_revision = 0;
    // One client's entity selection at a time, its room kept from client to
    // client.
    mutable SnapshotEntitiesCod1 selection;
    // One client's message at a time, its room kept from client to client.
    mutable net::MsgBuf message;
    // The crowd lists this frame's clients share, taken from the pool for
    // the frame's first client that sees the frame's own states; the room
    // each client's selection is gathered in.
    mutable std::shared_ptr<CrowdListsCod1> crowd;
    mutable std::vector<brov::cod1::LentState> gathered;
    // The entity deltas written this tick, for the next client sent the same.
    mutable net::StateDeltaCache entity_deltas;
};

// The server time: the record's time base plus its game time, wrapping.
std::int32_t server_time_cod1(const ServerStateCod1& server);

// The client's rate for its next message. 99999 for a client on the
// host's network (`is_lan_address_classful` against `local`) unless
// `dedicated` is 2 or the slot carries a local-endpoint tag (`pseudo_port`);
// otherwise its userinfo "rate" held to 1000..90000, or 5000 when absent or
// empty. A non-zero `max_rate` then caps it at max(`max_rate`, 1000).
std::int32_t message_rate_cod1(const engine::ClientConn& conn, const ClientSlotCod1& slot,
                               std::int32_t dedicated, std::int32_t max_rate,
                               const platform::LocalAddresses& local);

// Sets the slot's next-message time and rate-delayed flag after a message
// of `bytes` bytes (all its datagrams) sent at server time `now`: the rate
// delay (min(bytes, 1500) x 1000 + 48000) / rate (rate at least 1) or the
// snapshot interval, whichever is longer; at least a second on for a
// client that is not yet `CS_ACTIVE` (or a zombie) and does not download;
// and, for a client on the host's network, due again at once.
void pace_client_message_cod1(const engine::ClientConn& conn, engine::ClientNet& net, const ClientSlotCod1& slot,
                              std::int32_t now, std::int32_t rate, std::size_t bytes,
                              const platform::LocalAddresses& local);

// `downloads_allowed`: whether an "sv_allowDownload" text lets clients
// download: none or "" allows, else exactly a decimal 32-bit integer
// (optional sign, digits only) other than 0.
bool download_allowed_text_cod1(const std::optional<std::string>& value);

// Builds the tick's shared record; `think_results` are the first game
// frame's, `tick` the main loop's account.
MessagesFrameCod1 prepare_client_messages_cod1(ServerStateCod1& server, std::vector<ThinkResultCod1> think_results,
                                               const TickRecordCod1& tick);

// Ends the tick's message step and lets go of the messages frame, handing
// its room back to the record for the next frame.
void archive_frame_cod1(ServerStateCod1& server, MessagesFrameCod1 frame);

// Moves the room the last frame's messages left into `frame`, and back:
// what goes back holds no state of the frame and no delta.
void take_messages_room(MessagesSpareCod1& spare, MessagesFrameCod1& frame);
void give_back_messages_room(MessagesFrameCod1& frame, MessagesSpareCod1& spare);

// The message of slot `slot` for this tick: a client in the world gets its
// reliable commands, its snapshot and the end byte; a connected client that
// has not entered the world the end byte alone. A free slot (a zombie
// included) is sent nothing here. A slot number past the table is an
// internal error.
void SV_SendClientSnapshot_cod1(ServerStateCod1& server, std::size_t slot, const MessagesFrameCod1& frame);

// Sends one finished message (without its end byte) to the slot's client:
// the message times entry of its number becomes (server time, -1), the
// netchan frames it (`transmit_client_message_cod1`), the slot is paced by
// `rate` and the datagrams' total length, and the first datagram is queued
// on the record's outgoing queue while the rest wait as the slot's
// fragments (`split_first_datagram`).
void send_client_message_cod1(ServerStateCod1& server, const engine::ClientConn& conn, engine::ClientNet& net,
                              ClientSlotCod1& slot, std::span<const std::uint8_t> message, std::int32_t rate,
                              const platform::LocalAddresses& local);

// The message of a client that must get its last messages without delta
// (a dropped client in its 2 s, an unpure client on its way out): every
// unacknowledged reliable command (an acknowledge at the 32-bit maximum is
// not stepped past), then the snapshot of `frame` or, when none is given,
// of the ring entry for the outgoing sequence (a frame with an empty player
// state when that entry is empty), written without delta at `game_time`.
// A given frame takes its ring entry; queued fragments are discarded; the
// first datagram goes on the outgoing queue, the rest wait as fragments.
void write_client_message_cod1(ServerStateCod1& server, const engine::ClientConn& conn, engine::ClientNet& net,
                               ClientSlotCod1& slot, std::int32_t game_time, std::uint8_t snap_flags,
                               std::optional<ClientFrameCod1> frame,
                               const brov::cod1::SignedBaselines& baselines);

// How many 2,048-byte blocks one message may carry at `rate` bytes per
// second for a client asking `snaps` snapshots a second (from its userinfo:
// lenient, 1 to 30, 20 without one): rate x 1000 / snaps (saturating) over
// 2,048,000, plus one.
std::int32_t download_blocks_per_message_cod1(std::string_view userinfo, std::int32_t rate);

// The download step of one message: without a download nothing; else up to
// the blocks of `download_blocks_per_message_cod1`, or the web redirect for
// a client whose "cl_wwwDownload" is set, written into `msg`. The file is
// found among the mounted archives only, through the frame's lookup.
// When the step ends the download (refused, or unreadable) the slot's
// download is dropped. The two protocol instances differ in the engine step
// they call.
void download_step_cod11(const engine::ClientConn& conn, ClientSlotCod1& slot, net::MsgBuf& msg,
                         std::int32_t now, std::int32_t rate, const MessagesFrameCod1& frame);
void download_step_cod15(const engine::ClientConn& conn, ClientSlotCod1& slot, net::MsgBuf& msg,
                         std::int32_t now, std::int32_t rate, const MessagesFrameCod1& frame);

// Puts `frame` into ring entry (its message number mod 32), releasing what
// the entry held.
void store_client_frame(ClientSlotCod1& slot, ClientFrameCod1 frame);

// The delta base of message `message_number`: none when the channel's delta
// message is negative, when the ring entry of it is empty or holds another
// message, or when `message_number` - delta message (unsigned) is not in
// 1..255.
const ClientFrameCod1* delta_frame_cod1(const engine::ClientNet& net, const ClientSlotCod1& slot,
                                        std::uint32_t message_number);

// Takes the first datagram of a message just transmitted and makes the
// rest the channel's pending fragments, dropping whatever was still
// pending. None for an empty list.
std::optional<std::vector<std::uint8_t>> split_first_datagram(engine::FragmentQueue& fragments,
                                                              std::vector<std::vector<std::uint8_t>> datagrams);

// Op 5 for every reliable command from the acknowledged one + 1 up to the
// last queued one; the ring's sent mark becomes its last queued command.
void write_reliable_commands_cod1(net::MsgBuf& msg, engine::ReliableCommandRing& ring);

// Op 7 and the snapshot of `frame`, delta-coded against `delta` (its
// message number fixes the delta number) or, without one, against the
// baselines.
void write_snapshot_message_cod1(net::MsgBuf& msg, const net::Cod1NetfieldSet& set, const ClientFrameCod1* delta,
                                 const ClientFrameCod1& frame, const brov::cod1::SignedBaselines& baselines,
                                 net::StateDeltaCache* deltas = nullptr);

// Appends op 8, Huffman-codes the message and frames it with the netchan:
// one datagram, or fragments once the framed message reaches 1300 bytes.
// Advances the netchan's message number.
std::vector<std::vector<std::uint8_t>> transmit_client_message_cod1(net::Netchan& chan,
                                                                    std::uint32_t last_client_command,
                                                                    std::span<const std::uint8_t> message,
                                                                    const net::HuffmanCode& code);

}  // namespace brov::hosts::cod1
