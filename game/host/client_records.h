#pragma once
// What the level keeps for its clients: the game record of each client slot,
// the server's slot count, what the player builtins queue for the game
// frame, each list in the order made, the name-change mode and whether
// their states are archived, and the life-cycle events queued for the
// scripts. The level holds one `ClientRecords`
// (`host.clients`). Main thread only.

#include <cstdint>
#include <vector>

#include "game/host_types/client_queues.h"
#include "game/host_types/command_state.h"
#include "game/host_types/host_records.h"
#include "game/link.h"

namespace brov::game::host {

struct ClientRecords {
    // One per client slot: their count is the host's slot count.
    std::vector<ClientGameState> records;
    // The server's client slots; commands go only to numbers below it, the
    // record count and 64.
    std::uint32_t slot_limit = 64;
    std::vector<AmmoChange> ammo_changes;
    std::vector<ClientOp> ops;
    std::vector<PendingSpawn> spawns;
    std::vector<ClientModelUpdate> model_updates;
    // Player links and unlinks.
    std::vector<ClientLinkOp> link_ops;
    // Whether clients may change their names themselves.
    ClientNameMode name_mode = ClientNameMode::AutoChange;
    // Whether the snapshot step keeps the clients' states for delayed views
    // (the scripts' `setarchive`); read every tick.
    bool archive_states = false;
    // The connects, begins and disconnects the scripts have yet to hear of,
    // in queueing order.
    std::vector<ClientEvent> events;
};

}  // namespace brov::game::host
