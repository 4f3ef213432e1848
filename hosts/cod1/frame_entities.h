#pragma once
// The entity states of one CoD1/UO frame: every state that may appear in a
// snapshot of the frame, sorted into the groups the per-client cull treats
// differently, with the client states and the view-distance limit. Built once
// per frame that sends messages or archives, then shared read-only by every
// client frame that took a snapshot from it and by the archive, so it is held
// by `std::shared_ptr<const FrameEntityStates>` and never changed after it is
// built. Equal state lists are shared, not copied. Main thread only.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "game/entity/table.h"
#include "game/wire/entity_state.h"

namespace brov::hosts::cod1 {

struct ServerStateCod1;

// One entity's state: its number, the words as the game built them (what the
// cull reads: eType 265, "otherEntityNum", the boxes) and the same words in
// the protocol's numbering (what goes on the wire). Under protocols 1 and 6
// both name one list.
using FrameEntityState = game::wire::SharedState;

// Entity number to state, ascending.
using FrameStateMap = std::map<std::uint32_t, FrameEntityState>;

// Client number to the client's client-state words (one per row of the
// protocol's client-state table), ascending.
using ClientStateMap = std::map<std::uint32_t, std::vector<std::uint32_t>>;

// Which clients a targeted state counts for. Kind 0: everybody, without the
// visibility test; 1: everybody who passes it; 3: only client `argument`; 4:
// the clients whose bit is set in `argument`; any other kind: everybody but
// client `argument`. All but kind 0 are subject to the visibility test.
struct TargetRule {
    std::uint32_t kind = 0;
    std::uint64_t argument = 0;
};

struct TargetedState {
    TargetRule rule;
    FrameEntityState state;
};

// A record of the game's per-entity network table: the entity number and six
// values.
using EntityNetRecord = std::array<std::uint32_t, 7>;

struct FrameEntityStates {
    // One entry per temp entity of the frame.
    std::vector<TargetedState> targeted;
    // The view-distance limit: on, and the squared distance.
    bool cull_distance_on = false;
    float cull_distance_squared = 0.0f;
    // Every client in the world; shared with the archive.
    std::shared_ptr<const ClientStateMap> client_states = std::make_shared<const ClientStateMap>();
    // The states each client's cull tests.
    FrameStateMap culled;
    // The states every client gets without a test.
    FrameStateMap always;
    std::vector<EntityNetRecord> records;
    // The game time of the frame.
    std::int32_t game_time = 0;
};

// What the frame takes from parts of the game that other code owns: the
// corpses of the body queue, the missiles, the test entities, the fog's view
// distance, the per-entity network records and the client entities'
// attachments. Each default answers that there is nothing.
class FrameEntitySourcesCod1 {
public:
    virtual ~FrameEntitySourcesCod1() = default;
    // The states of the body-queue corpses whose entity is live, culled.
    virtual std::vector<game::wire::EntityStateRecord> body_states(ServerStateCod1&) const { return {}; }
    // The missiles' states, sent to every client.
    virtual std::vector<game::wire::EntityStateRecord> missile_states(ServerStateCod1&) const { return {}; }
    // The test entities' states, culled.
    virtual std::vector<game::wire::EntityStateRecord> test_entity_states(ServerStateCod1&) const { return {}; }
    // The squared view distance of the level's fog; none for no limit.
    virtual std::optional<float> cull_distance_squared(ServerStateCod1&) const { return std::nullopt; }
    virtual std::vector<EntityNetRecord> net_records(ServerStateCod1&) const { return {}; }
    // The (model, tag) configstring indexes of a client entity's attachments.
    virtual std::vector<game::entity::Attachment> client_attachments(ServerStateCod1&, std::uint32_t) const {
        return {};
    }
};
const FrameEntitySourcesCod1& default_frame_entity_sources_cod1();
// The sources over the record's running level: the body queue's corpses
// (refreshed from their players first), the test entities and the client
// entities' attachments,
// whose new models are registered on the way where the protocol allows it.
const FrameEntitySourcesCod1& level_frame_entity_sources_cod1();

// The states of the server's test entities at its game time, from the
// level world's spawn point (the origin without one); the last of them is
// left out for the last 2000 ms of every 8000 ms. None without test
// entities.
std::vector<game::wire::EntityStateRecord> test_entity_states_cod1(const ServerStateCod1& server);

// The squared view distance of a fog configstring: its first seven words as
// numbers (stopping at the first that is not one); seven with a third of at
// least 1 give ((far - near) + near) squared, the rest (and 0) none.
std::optional<float> cull_distance_from_fog_cod1(std::string_view text);

// Builds the frame's states from the slots and, when a level runs, the game.
// Without a level only the client states are built, from default entries
// (no attachments, model 0, team 3).
std::shared_ptr<const FrameEntityStates> build_frame_entity_states_cod1(
    ServerStateCod1& server, const FrameEntitySourcesCod1& sources = default_frame_entity_sources_cod1());

// Whether `number` names a live entity (below 1024 an entity in use, 1022 the
// world, from 1024 a live HUD element) whose broadcast flag is set or whose
// broadcast time is not 0.
bool entity_is_broadcast(const game::entity::EntityTable& table, std::uint32_t number);

// The client-state words of one client: "team", the name (cut to 31 bytes,
// NUL-terminated, zero-padded to 32 and packed four bytes a word, little
// endian, as "name[0]" to "name[28]"), "modelindex", and per attachment n
// "attachModelIndex[n]" and "attachTagIndex[n]"; the rest 0. Names the
// protocol's client-state table lacks are skipped.
struct ClientStateInputs {
    std::uint32_t team = 3;
    std::uint32_t model_index = 0;
    std::vector<game::entity::Attachment> attachments;
};
std::vector<std::uint32_t> client_state_words(const game::wire::WireProtocol& protocol,
                                              const ClientStateInputs& inputs, std::string_view name);

}  // namespace brov::hosts::cod1
