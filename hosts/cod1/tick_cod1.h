#pragma once
// The CoD1 and UO server's part of one tick of the shared frame driver:
// which slots are due a message, the queued fragments that go out first,
// and the frame push, which runs one game frame and carries what the game
// changed to the clients in the order the game made the changes (vote
// commands, configstrings, game commands).
//
// The game frame itself (`G_RunFrame_cod1`) runs through the level side's
// `run_game_frame`, which tests replace.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/host.h"
#include "game/cod1/frame.h"
#include "hosts/cod1/game_rules.h"
#include "platform/receive.h"

namespace brov::hosts::cod1 {

struct ServerStateCod1;

inline constexpr std::string_view FRAME_TARGET = "brov_server::server::frame";

// What the frame driver keeps between the steps of a tick: the tick being
// run, the client-command list of the frame and the one held for the
// message step. The server record holds one (`server.frame_driver`).
struct FrameDriverCod1 {
    platform::Instant tick_instant{};
    std::uint32_t tick_frames = 0;
    ClientCommandListCod1 client_commands;
    std::optional<ClientCommandListCod1> held_client_commands;
    // The room of a catch-up frame's list, which the messages never see: the
    // next frame's pass hands it on as the room of the pass after it, where
    // the list moved out for the game frame would hand on none.
    ClientCommandListCod1 catch_up_room;
};

// A bot is never due; a slot in use is due once the server time reaches
// its next-snapshot time; a free slot only by its zombie's time.
bool snapshot_due_cod1(const ServerStateCod1& server, std::size_t slot);

// The slot's next queued fragment as a datagram to its address, its next
// snapshot time moved on by the fragment's share of the client's rate; none
// for an empty queue or a free slot.
std::optional<engine::OutgoingPacket> send_pending_fragment_cod1(ServerStateCod1& server, std::size_t slot);

// One game frame and its push. False when the game frame failed: the error
// is logged ("ERROR: {}") and the level shut down as killserver does.
bool game_frame_push_cod1(ServerStateCod1& server, const ClientCommandListCod1& client_commands);

// `G_RunFrame_cod1` on the record's level with what the record lends it:
// the slots, the protocol, the test-client counter, the game and real
// times, the collision world and the random source. A frame that stopped on
// the level's fatal error gives that text as the error.
Result<GameFrameOutput> run_game_frame_cod1(ServerStateCod1& server, const ClientCommandListCod1& client_commands);

}  // namespace brov::hosts::cod1
