#pragma once
// The CoD1 and UO server's part of one tick of the shared frame driver:
// which slots are due a message, the queued fragments that go out first,
// and the frame push, which runs one game frame and carries what the game
// changed to the clients in the order the game made the changes (vote
// commands, configstrings, game commands).
//
// The game frame itself is the level side's (`run_game_frame`); a record
// without one runs frames that change nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/host.h"

namespace brov::hosts::cod1 {

struct ServerStateCod1;

inline constexpr std::string_view FRAME_TARGET = "brov_server::server::frame";

// One client's result of the frame's client-command pass.
struct ClientThinkCod1 {
    std::size_t slot = 0;
};
using ClientCommandListCod1 = std::vector<ClientThinkCod1>;

// A game server command of a frame: its sequence number, shared with the
// game's configstring changes; target kind 1 sends to `slot` alone, any
// other kind to every client.
struct GameFrameCommandCod1 {
    std::uint64_t sequence = 0;
    std::int32_t target_kind = 0;
    std::size_t slot = 0;
    std::string text;
};

// What a game frame hands back to the server.
struct GameFrameOutputCod1 {
    std::vector<std::string> vote_commands;
    std::vector<std::string> console_commands;
    std::vector<GameFrameCommandCod1> game_commands;
    bool timeout_changed = false;
    bool scoreboards_requested = false;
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

}  // namespace brov::hosts::cod1
