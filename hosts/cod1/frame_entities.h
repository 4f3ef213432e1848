#pragma once
// The entity states of one CoD1/UO frame: every state that may appear in a
// snapshot of the frame, sorted into the groups the per-client cull treats
// differently, with the client states and the view-distance limit. Built once
// per frame that sends messages or archives, then shared read-only by every
// client frame that took a snapshot from it and by the archive, so it is held
// by `std::shared_ptr<const FrameEntityStates>` and never changed after it is
// built. Equal state lists are shared, not copied. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/cod1/frame_entity_states.h"
#include "game/cod1/snapshot_rules.h"
#include "game/entity/table.h"
#include "game/temp_entity/temp_entity.h"
#include "game/wire/entity_state.h"
#include "hosts/cod1/game_rules.h"
#include "hosts/cod1/word_list_pool.h"

namespace brov::hosts::cod1 {

struct ServerStateCod1;

// What the frame takes from parts of the game that other code owns: the
// corpses of the body queue, the missiles, the test entities, the fog's view
// distance, the per-entity network records and the client entities'
// attachments.
class FrameEntitySourcesCod1 {
public:
    virtual ~FrameEntitySourcesCod1() = default;
    // The states of the body-queue corpses whose entity is live, culled.
    virtual std::vector<game::wire::EntityStateRecord> body_states(ServerStateCod1& server) const = 0;
    // The missiles' states, sent to every client.
    virtual std::vector<game::wire::EntityStateRecord> missile_states(ServerStateCod1& server) const = 0;
    // The test entities' states, culled.
    virtual std::vector<game::wire::EntityStateRecord> test_entity_states(ServerStateCod1& server) const = 0;
    // The squared view distance of the level's fog; none for no limit.
    virtual std::optional<float> cull_distance_squared(ServerStateCod1& server) const = 0;
    // The frame's record list, from the game's per-entity network records.
    virtual std::vector<EntityNetRecord> net_records(ServerStateCod1& server) const = 0;
    // The (model, tag) configstring indexes of a client entity's attachments.
    virtual std::vector<game::entity::Attachment> client_attachments(ServerStateCod1& server,
                                                                     std::uint32_t number) const = 0;
};
// The sources over the record's running level: the body queue's corpses
// (refreshed from their players first), the test entities, the view
// distance of the level's fog configstring and the client entities'
// attachments, whose new models are registered on the way where the
// protocol allows it.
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
// (no attachments, model 0, team 3). A state equal to its number's state in
// `last` (an earlier frame's) shares last's words. The frame is built over
// the record's `snapshots.frame_spare`: a frame it built before that nothing
// else holds any longer is built over again.
std::shared_ptr<const FrameEntityStates> build_frame_entity_states_cod1(
    ServerStateCod1& server, const FrameEntitySourcesCod1& sources, const FrameEntityStates* last = nullptr);

// Points every entity and client state of `next` that holds the same words
// as its number's state in `last` at last's words. What the states read is
// unchanged; a state kept from frame to frame then stays one list, which a
// snapshot delta finds unchanged by identity.
void share_unchanged_states_cod1(FrameEntityStates& next, const FrameEntityStates& last);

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
// The same over `words`, which keeps its room.
void client_state_words_into(const game::wire::WireProtocol& protocol, const ClientStateInputs& inputs,
                             std::string_view name, std::vector<std::uint32_t>& words);

// What a server record keeps from one frame's states to the next so that a
// frame allocates little: the frames and client-state lists it built, each
// built over again once nothing else holds it, and the lists the build
// fills on the way. Nothing in it outlives its frame as a result.
struct FrameStatesSpareCod1 {
    std::vector<std::shared_ptr<FrameEntityStates>> frames;
    std::vector<std::shared_ptr<ClientStateMap>> client_maps;
    // Where the next look for a free one of each starts.
    std::size_t next_frame = 0;
    std::size_t next_client_map = 0;
    std::vector<ClientStateInputs> entries;
    // What each slot's client state in `inputs_frame`'s list was built
    // from; `built` is false for a slot that frame has none of.
    struct BuiltClientState {
        bool built = false;
        const game::wire::WireProtocol* protocol = nullptr;
        ClientStateInputs inputs;
        std::string name;
    };
    std::vector<BuiltClientState> built_inputs;
    // The frame last built, whose client states `built_inputs` describe;
    // none while a build runs or after one failed.
    std::weak_ptr<const FrameEntityStates> inputs_frame;
    std::vector<game::wire::EntityStateRecord> records;
    std::vector<std::uint32_t> words;
    std::vector<std::uint32_t> converted;
    // The frame's temp entity states, built over the last frame's.
    game::temp_entity::TempEntityStates temps;
    // The entity states' word lists, filled again once no snapshot frame,
    // archive entry or earlier frame holds them.
    WordListPool lists;
};

}  // namespace brov::hosts::cod1
