#pragma once
// What the level keeps for its clients: the game record of each client slot,
// the server's slot count, what the player builtins queue for the game
// frame, each list in the order made, the name-change mode, whether their
// states are archived, the life-cycle events queued for the scripts and the
// view of the CoD1 family's player angles. The level holds one
// `ClientRecords` (`host.clients`). Main thread only.

#include <cstdint>
#include <vector>

#include "game/host_types/client_queues.h"
#include "game/host_types/command_state.h"
#include "game/host_types/host_records.h"
#include "game/link.h"
#include "math/vec3.h"

namespace brov::game::host {

// The CoD1 family keeps a client's view angles in its player record, not in
// the entity's "angles" cell; the field reads and writes reach them through
// this view (CoD2 and CoD4 read the cell and never ask it).
class PlayerViewAngles {
  public:
    virtual ~PlayerViewAngles() = default;
    virtual math::Vec3 view_angles(std::uint32_t client) const = 0;
    virtual void set_view_angles(std::uint32_t client, const math::Vec3& angles) = 0;
};

// The view of a level whose host has not given it its player records (a
// level while it loads): no client has a player record yet, so every read
// is (0, 0, 0) and a write has nothing to change.
class NoPlayerRecordAngles final : public PlayerViewAngles {
  public:
    math::Vec3 view_angles(std::uint32_t client) const override;
    void set_view_angles(std::uint32_t client, const math::Vec3& angles) override;
};
PlayerViewAngles& no_player_record_angles();

struct ClientRecords {
    // One per client slot: their count is the host's slot count.
    std::vector<ClientGameState> records;
    // The server's client slots; commands go only to numbers below it, the
    // record count and 64.
    std::uint32_t slot_limit = 64;
    // On a CoD1 or UO level, bumped by every write of the records'
    // connection facts (the state word and followed client, ping,
    // connecting, in-game and bot flags, name) other than a sync that skips
    // the records it knows unchanged, so such a sync sees that it must walk
    // them all again.
    std::uint64_t connection_fact_writes = 0;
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
    // The CoD1 family's player records, for client view angles.
    PlayerViewAngles* view_angles = &no_player_record_angles();
};

}  // namespace brov::game::host
