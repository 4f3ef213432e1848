#pragma once
// The contracts between the connection engine and a game's host, as
// concepts. The engine's templates take their host through these, so a host
// that lacks an operation fails to compile where it is used, with the
// contract's name in the message; every host also checks itself with a
// `static_assert` beside its definition.
//
//   LoopServer     the record the main loop and the packet entry drive;
//   FrameHost      the record the frame driver runs once per tick;
//   FrontDoorGame  the game's side of the CoD2/CoD4 front door, which works on
//                  a `ServerHost` and calls the game through its `GameSide`.
//
// The fields every loop record carries (`LoopFields`, and beside them on a
// CoD1 record `Cod1LoopPart`) are part of the first contract and stand here
// with it.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/game_kind.h"
#include "engine/contain.h"
#include "engine/cvars.h"
#include "platform/receive.h"
#include "platform/stdin_console.h"

namespace brov::engine {

// The instants handed with each datagram: when the loop handles it, when the
// receive thread took it, and the loop's packet clock (never earlier than
// the arrival).
struct PacketTimes {
    platform::Instant now;
    platform::Instant arrival;
    platform::Instant clock;
};

// A datagram queued for sending by replies, snapshots and downloads.
struct OutgoingPacket {
    platform::SocketAddress to;
    std::vector<std::uint8_t> bytes;
};

// The fields of a server record that the main loop and the entry drive.
struct LoopFields {
    std::vector<OutgoingPacket> outgoing;
    // The byte lists of datagrams already sent, emptied, for the next
    // messages to write into rather than allocate; at most one frame's worth.
    std::vector<std::vector<std::uint8_t>> spare_bytes;
    platform::CommandQueue command_queue;
    bool quitting = false;
    ContainLog contain_log;
    std::optional<Error> fatal_error;
    std::int32_t server_time = 0;
};

// What a CoD1 record keeps beside its loop fields: its time bookkeeping and
// the no-level state. The CoD1 host's send step keeps the snapshot times and
// the send instant; the packet entry reads them for a datagram that arrived
// before that send.
struct Cod1LoopPart {
    std::int32_t time_base = 0;
    std::int32_t snapshot_time = 0;
    std::int32_t previous_snapshot_time = 0;
    std::optional<platform::Instant> last_send_instant;
    std::optional<std::int32_t> late_packet_time;
    bool no_level = false;
};

// A record with the loop fields and CoD1's part beside them.
template <typename S>
concept Cod1LoopRecord = std::derived_from<S, LoopFields> && std::derived_from<S, Cod1LoopPart>;

namespace detail {

template <typename S>
concept HasGame = requires {
    { S::GAME } -> std::convertible_to<GameKind>;
};

}  // namespace detail

// The record the packet entry hands each datagram to: the loop fields (on a
// CoD1 record with CoD1's part beside them), configstring 0 (none before a
// level), the connectionless and the connected handler, and the drop of the
// client that sent a datagram whose handling failed ("server error").
template <typename S>
concept PacketServer =
    detail::HasGame<S> && std::derived_from<S, LoopFields> && (S::GAME != GameKind::Cod1 || Cod1LoopRecord<S>) &&
    requires(S& s, const S& cs, const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
             const PacketTimes& times) {
        { cs.serverinfo() } -> std::convertible_to<std::optional<std::string_view>>;
        s.connectionless(from, bytes, times);
        s.client_packet(from, bytes, times);
        s.drop_sending_client(from, bytes);
    };

// The record the main loop drives: a packet server with the command step,
// the frame driver for the frames due, and the end of the send step (the
// instant the tick's datagrams left). CoD4 keeps its cvars where the loop
// reads "sv_fps".
template <typename S>
concept LoopServer = PacketServer<S> && requires(S& s, platform::Instant now, std::uint32_t frames) {
    s.command_step();
    s.frame(now, frames);
    s.after_send(now);
} && (S::GAME != GameKind::Cod4 || requires(const S& cs) {
    { cs.cvars } -> std::convertible_to<const CvarStore&>;
});

// What the frame driver asks of every game's record: the bots' step, the
// pings, the game frame (false ends the tick), the timeouts, the client
// slots with their due test, queued fragments and snapshots, and the master
// heartbeat. `WorkingSet` is the game's snapshot working set for one
// message step.
template <typename H>
concept FrameHostCommon =
    detail::HasGame<H> && std::derived_from<H, LoopFields> && requires { typename H::WorkingSet; } &&
    requires(H& h, const H& ch, std::size_t slot, typename H::WorkingSet& working) {
        h.run_bots_frame();   // SV_BotFrame in the retail server
        h.calc_pings();       // SV_CalcPings
        { h.run_game_frame() } -> std::convertible_to<bool>;  // G_RunFrame
        h.check_timeouts();   // SV_CheckTimeouts
        { ch.client_slots() } -> std::convertible_to<std::size_t>;
        { h.client_due(slot) } -> std::convertible_to<bool>;
        { h.next_fragment(slot) } -> std::same_as<std::optional<OutgoingPacket>>;
        h.send_client_snapshot(slot, working);  // SV_SendClientSnapshot
        h.master_heartbeat();  // SV_MasterHeartbeat
    };

// CoD1 runs its command buffer first (false ends the tick), advances by its
// own frame length, runs the clients' commands before each frame, archives
// the snapshot between frames, and builds the working set of the message
// step itself, archiving the clients' snapshots at its end.
template <typename H>
concept Cod1FrameSteps = requires(H& h, typename H::WorkingSet& working) {
    { h.time_base } -> std::convertible_to<std::int32_t>;
    { h.command_buffer_step() } -> std::convertible_to<bool>;
    { h.frame_msec() } -> std::convertible_to<std::int32_t>;
    h.run_client_commands();
    h.archive_snapshot();  // SV_ArchiveSnapshot
    { h.prepare_messages() } -> std::convertible_to<typename H::WorkingSet>;
    h.archive_client_snapshot(working);
};

// CoD2 refreshes the info configstrings at the head, archives the snapshot
// between frames and after the network work, flushes the game's commands
// after each frame and finishes the message step.
template <typename H>
concept Cod2FrameSteps = requires(H& h, typename H::WorkingSet& working) {
    h.sync_info_configstrings();
    h.archive_snapshot();
    h.flush_game_commands();
    h.finish_messages(working);
};

// CoD4 refreshes the info configstrings at the head, advances by its own
// frame length and finishes the message step.
template <typename H>
concept Cod4FrameSteps = requires(H& h, typename H::WorkingSet& working) {
    h.sync_info_configstrings();
    { h.frame_msec() } -> std::convertible_to<std::int32_t>;
    h.finish_messages(working);
};

// The record the frame driver runs.
template <typename H>
concept FrameHost = FrameHostCommon<H> && ((H::GAME == GameKind::Cod1 && Cod1FrameSteps<H>) ||
                                           (H::GAME == GameKind::Cod2 && Cod2FrameSteps<H>) ||
                                           (H::GAME == GameKind::Cod4 && Cod4FrameSteps<H>));

class GameSide;
struct ServerHost;
struct ConsoleCapture;

// A game's side of the front door: a `GameSide` whose operations the front
// door calls on the `ServerHost` it works on; each game answers them all.
template <typename Side>
concept FrontDoorGame =
    std::derived_from<Side, GameSide> &&
    requires(Side& side, const Side& cside, ServerHost& host, const ServerHost& chost, std::size_t slot,
             std::string_view text, ConsoleCapture& capture, const platform::SocketAddress& from,
             std::span<const std::uint8_t> bytes) {
        { cside.has_game_state() } -> std::same_as<bool>;
        side.level_random();
        side.client_connect(host, slot);
        side.release_client(host, slot);
        side.console_dispatch(host, text, capture);
        { cside.client_score(chost, slot) } -> std::same_as<std::int32_t>;
        { cside.cod4_temporarily_banned(chost, text) } -> std::same_as<bool>;
        side.voice_packet(host, from, bytes);
    };

}  // namespace brov::engine
