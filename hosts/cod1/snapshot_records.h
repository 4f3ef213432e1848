#pragma once
// What the CoD1 snapshots keep on the server record from one frame to the
// next: the entity baselines the gamestate sends and the snapshots delta
// against, the test entities' states the baselines start from, the archive
// of past frames and the states of the last frame that sent messages.
// Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cod1/net/snapshot.h"
#include "game/cod1/follow_frame.h"
#include "game/cod1/frame_entity_states.h"
#include "game/cod1/snapshot_archive.h"
#include "game/objective/objective_records.h"
#include "hosts/cod1/entity_selection.h"
#include "hosts/cod1/frame_entities.h"
#include "hosts/cod1/game_rules.h"
#include "net/msg.h"
#include "net/state_delta_cache.h"
#include "world/mapworld.h"

namespace brov::hosts::cod1 {

struct DownloadContextCod1;

// An entity state as the protocol writes it: one word per row of the
// protocol's entity netfield table, in table order.
using EntityWordsCod1 = std::vector<std::uint32_t>;
// Entity number to state; snapshots delta entities against it.
using BaselinesCod1 = brov::cod1::SignedBaselines;

// The archived frame a client's snapshot shows: its number and its age in
// ms at the tick's game time.
struct ArchivePickCod1 {
    bool found = false;
    std::int64_t frame = 0;
    std::int32_t age = 0;
};

// The lists of lent states one frame's clients share (`SnapshotFrame::crowd`),
// each a client's selection with its own entity put back in: the frames
// that name them hold this record, so it is free again once only the pool
// in the spare room below holds it.
struct CrowdListsCod1 {
    // The lists made this frame, `used` of them; the rest keep their room.
    std::vector<std::vector<brov::cod1::LentState>> lists;
    std::size_t used = 0;
};

// The room one frame's messages leave to the next frame's: the culls'
// visibility cache (holding no states between frames), the leaf-walk room,
// the room of the culls' shared verdicts (forgotten), the message buffer,
// the entity-delta cache (emptied), the entity selection (holding no
// states), the teams', picks' and follow states' room and the level world's entity view.
struct MessagesSpareCod1 {
    std::vector<std::array<StateVisibilityCod1, 2>> visibility_cache;
    std::vector<std::uint32_t> worded_numbers{};  // none between frames
    world::BoxLeafsScratch box_scratch;
    std::vector<CullVerdictsCod1> cull_verdicts;
    net::MsgBuf message;
    net::StateDeltaCache entity_deltas;
    SnapshotEntitiesCod1 selection;
    // The room of the clients' teams and archive picks.
    std::vector<std::int32_t> teams;
    std::vector<ArchivePickCod1> picks;
    // The room of the follow states.
    std::vector<std::optional<game::cod1::FollowStateCod1>> follow;
    // The entity view of the level world it was made over, which it holds.
    std::shared_ptr<const brov::cod1::EntityWorldView> entity_view;
    const void* entity_view_world = nullptr;
    // The download context the last frame's messages shared, filled again
    // once they let go of it.
    std::shared_ptr<DownloadContextCod1> download;
    // The crowd lists of the frames the clients' rings still name, and of
    // those no longer named, taken round from `next_crowd`; the room a
    // client's selection is gathered in before it is matched to a crowd.
    std::vector<std::shared_ptr<CrowdListsCod1>> crowds;
    std::size_t next_crowd = 0;
    std::vector<brov::cod1::LentState> gathered;
};

struct SnapshotRecordsCod1 {
    // The states of the test entities (numbers from 32 up), once they have
    // states.
    BaselinesCod1 test_entity_states;
    BaselinesCod1 baselines;
    SnapshotArchiveCod1 archive;
    // The entity and client states of the last frame that sent messages: the
    // next frame's unchanged states share their words, so every client's
    // snapshot finds them unchanged by identity rather than word by word.
    std::shared_ptr<const game::cod1::FrameEntityStates> last_frame_states;
    // The storage the next frame's states are built over.
    FrameStatesSpareCod1 frame_spare;
    // The datagrams of the message being sent: their byte lists move on to
    // the outgoing queue and the slot's fragments, so the list is only the
    // room for their places.
    std::vector<std::vector<std::uint8_t>> datagrams;
    // Between frames, the room the last frame's messages used.
    MessagesSpareCod1 messages_spare;
    // The level's objectives as the last frame's messages found them, and
    // the revision (`next_objectives_stamp`) taken when they last differed.
    game::objective::ObjectiveSlots objectives_seen{};
    std::uint64_t objectives_revision = 0;
};

}  // namespace brov::hosts::cod1
