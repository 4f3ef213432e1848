#pragma once
// What the player builtins hand to the game frame: changes of a client's
// weapon counts (`AmmoChange`, the CoD1 frame's `AmmoOp`), operations on its
// player state (`ClientOp`, whose payloads the CoD1 frame's sim ops reuse),
// player spawns (`PendingSpawn`, the frame's `SpawnRequest`), test clients
// to connect (`TestClientRequest`) and UO model updates
// (`ClientModelUpdate`). The
// builtins change the client's game record at once and queue the matching
// record here in the same step, so the player state the frame builds ends up
// the same; the frame takes each client's records out in order when that
// client thinks. Main thread only.

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "math/vec3.h"

namespace brov::game::host {

// A client's connect, begin or disconnect, queued for the scripts' next
// client phase.
enum class ClientEventKind : std::uint8_t { Connect = 0, Begin = 1, Disconnect = 2 };
struct ClientEvent {
    ClientEventKind kind = ClientEventKind::Connect;
    std::uint32_t client = 0;
    // Connect: the player's name exactly as the client sent it.
    std::string name;
};

struct AmmoChange {
    enum Kind : std::uint8_t {
        SET_CLIP = 0,
        SET_STOCK = 1,
        CLEAR_ALL = 2,
        SET_WEAPON = 3,
        // The CoD1 frame's names: the spawn weapon, and the end of a queue
        // (no entry after it is applied).
        SET_SPAWN_WEAPON = SET_WEAPON,
        END = 255,
    };
    std::uint64_t client = 0;
    std::uint8_t kind = SET_CLIP;
    std::uint8_t weapon = 0;  // SET_WEAPON
    std::int16_t value = 0;   // SET_CLIP and SET_STOCK
    std::uint64_t index = 0;  // the clip or ammo index; 64 and above reach no count
    friend bool operator==(const AmmoChange&, const AmmoChange&) = default;
};
using AmmoOp = AmmoChange;

// The payloads of client ops of kinds 2, 3 and 4 as the CoD1 frame queues
// them among its own operations.
struct ClientOpEvent {
    std::int32_t event = 0;
    std::int32_t parameter = 0;
};
struct ClientOpSetOrigin {
    math::Vec3 origin{};
};
struct ClientOpSetAngles {
    math::Vec3 angles{};
};

// One operation on a client's player state. Kind 2 is an event (`event`,
// `parameter`); 3 sets the origin and 4 the view angles (`vector`); 5
// mounts the turret entity numbered `event` with the use byte `parameter`,
// the view at `vector`; 6 disables (`parameter` 1) or enables (0) the
// weapons; 7 kicks the view with the force `parameter` from the source
// position `vector`.
struct ClientOp {
    enum Kind : std::uint64_t {
        EVENT = 2,
        SET_ORIGIN = 3,
        SET_ANGLES = 4,
        MOUNT_TURRET = 5,
        WEAPONS_ENABLE = 6,
        VIEW_KICK = 7,
    };
    std::uint64_t client = 0;
    std::uint64_t kind = 0;
    std::int32_t event = 0;
    std::int32_t parameter = 0;
    math::Vec3 vector{};
    friend bool operator==(const ClientOp&, const ClientOp&) = default;
};

// What a spawn makes of the player, by the session state its script set:
// `Spectator` stands for any state but playing and intermission. `End`
// ends a queue.
enum class SpawnMode : std::uint8_t { Playing = 0, Spectator = 1, Intermission = 2, End = 255 };

// A player spawn for the frame: the client, the origin and angles the
// script asked for (after the spawn point snap) and the yaw among them.
struct PendingSpawn {
    std::uint64_t client = 0;
    math::Vec3 origin{};
    float yaw = 0.0f;
    math::Vec3 angles{};
    SpawnMode spawn_mode = SpawnMode::Spectator;
    friend bool operator==(const PendingSpawn&, const PendingSpawn&) = default;
};
using SpawnRequest = PendingSpawn;

// Where a playing spawn of a client goes instead of where its script asked:
// kind 1 places it at `origin` and `angles`, 0 leaves the request alone.
struct SpawnDirective {
    std::uint32_t kind = 0;
    math::Vec3 origin{};
    math::Vec3 angles{};
    friend bool operator==(const SpawnDirective&, const SpawnDirective&) = default;
};
// Per client number, its directives first in first out. A level starts
// without one; a playing spawn takes one directive of its client.
struct SpawnDirectiveQueue {
    std::vector<std::deque<SpawnDirective>> clients;
};

// A test client the server is to connect in `slot`.
struct TestClientRequest {
    std::uint32_t slot = 0;
    std::uint16_t counter = 0;
    std::string name;
    friend bool operator==(const TestClientRequest&, const TestClientRequest&) = default;
};

// A UO client's model with its attachments as (model, tag) names.
struct ClientModelUpdate {
    std::uint32_t client = 0;
    std::string model;
    std::vector<std::pair<std::string, std::string>> attachments;
    friend bool operator==(const ClientModelUpdate&, const ClientModelUpdate&) = default;
};

// The view clamp of a prone client: the yaw stays within 45 degrees of the
// reference yaw, the pitch between 45 below and 15 above the reference
// pitch. Mode 255 clamps nothing; mode 0 takes the differences in double
// precision, any other mode in single precision.
struct ViewClamp {
    float yaw = 0.0f;
    float pitch = 0.0f;
    std::uint8_t mode = 255;
    friend bool operator==(const ViewClamp&, const ViewClamp&) = default;
};

// The copy of a client's state that other players' moves collide with.
struct SavedClientState {
    math::Vec3 origin{};
    math::Vec3 mins{-15.0f, -15.0f, 0.0f};
    math::Vec3 maxs{15.0f, 15.0f, 70.0f};
};

// The client's entity state as field values in the running protocol's
// entity-state order, with its entity type.
struct EntityStateCopy {
    std::vector<std::int32_t> fields;
    std::int32_t entity_type = 0;
};

// Takes the records of `client` out of `list`, in order; the others stay in
// order.
template <typename Record>
std::vector<Record> take_client_records(std::vector<Record>& list, std::uint64_t client) {
    std::vector<Record> taken;
    std::vector<Record> kept;
    for (Record& r : list) (r.client == client ? taken : kept).push_back(std::move(r));
    list = std::move(kept);
    return taken;
}

}  // namespace brov::game::host
