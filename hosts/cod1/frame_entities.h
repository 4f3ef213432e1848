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

// Builds the frame's states from the slots and, when a level runs, the game.
// Without a level only the client states are built, from default entries
// (no attachments, model 0, team 3).
std::shared_ptr<const FrameEntityStates> build_frame_entity_states_cod1(ServerStateCod1& server);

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

// The squared view-distance limit a fog configstring asks for: none for
// protocol 1; otherwise the first seven words as numbers, the third at least
// 1, and a square that is not 0.
std::optional<float> cull_distance_squared_from_fog(std::int32_t protocol, std::string_view fog);

}  // namespace brov::hosts::cod1
