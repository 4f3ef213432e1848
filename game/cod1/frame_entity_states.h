#pragma once
// The entity states of one CoD1/UO frame as records: every state that may
// appear in a snapshot of the frame, sorted into the groups the per-client
// cull treats differently, with the client states and the view-distance
// limit. The host builds them once per frame; the snapshots and the archive
// then share them read-only through `std::shared_ptr<const
// FrameEntityStates>`. Plain records; main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cod1/net/snapshot.h"
#include "game/wire/entity_state.h"

namespace brov::game::cod1 {

// One entity's state: its number, the words as the game built them (what the
// cull reads: eType 265, "otherEntityNum", the boxes) and the same words in
// the protocol's numbering (what goes on the wire). Under protocols 1 and 6
// both name one list.
using FrameEntityState = game::wire::SharedState;

// Entity number to state, ascending. A frame is built over the lists of a
// frame nothing holds any longer.
class FrameStateMap : public brov::cod1::NumberedList<FrameEntityState> {
  public:
    // The state of `number`; std::out_of_range when it has none.
    const FrameEntityState& at(std::uint32_t number) const {
        const const_iterator it = find(number);
        if (it == end()) throw std::out_of_range("no frame state of that number");
        return it->second;
    }
    // Sets the state of `number`, in its place by number.
    void insert_or_assign(std::uint32_t number, FrameEntityState state) {
        const iterator at = lower(number);
        if (at != end() && at->first == number) {
            at->second = std::move(state);
        } else {
            entries_.emplace(at, number, std::move(state));
        }
    }
    // Drops every entry `drop` picks (which may take the state it drops),
    // keeping the rest in order.
    template <typename Drop>
    void erase_if(Drop drop) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (drop(entries_[i])) continue;
            if (kept != i) entries_[kept] = std::move(entries_[i]);
            ++kept;
        }
        truncate(kept);
    }
};

// Client number to the client's client-state words (one per row of the
// protocol's client-state table), ascending: the flat list a snapshot frame
// keeps its clients in, so each frame copies it word for word.
using ClientStateMap = brov::cod1::NumberedWords;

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

}  // namespace brov::game::cod1
