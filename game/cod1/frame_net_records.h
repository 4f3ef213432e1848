#pragma once
// The record list of a frame's entity states: for every entry of the game's
// per-entity state table that is not of kind 2 and whose entity has an
// active record in the game's per-entity network table, the entity number
// and that network record's six values. Neither table is kept by this
// server yet (nothing fills them), so the frame's list stays empty; the rule
// is here for the sources that will give them.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "game/cod1/frame_entity_states.h"

namespace brov::game::cod1 {

// An entry of the per-entity state table.
struct EntityStateTableEntryCod1 {
    std::uint32_t entity = 0;
    std::uint8_t kind = 0;
};

// A record of the per-entity network table.
struct EntityNetworkRecordCod1 {
    bool active = false;
    std::array<std::uint32_t, 6> values{};
};

// The network record of an entity; null when it has none.
using EntityNetworkLookupCod1 = std::function<const EntityNetworkRecordCod1*(std::uint32_t entity)>;

// One record per qualifying entry, in the state table's order.
std::vector<EntityNetRecord> entity_net_records_cod1(std::span<const EntityStateTableEntryCod1> entries,
                                                     const EntityNetworkLookupCod1& network);

}  // namespace brov::game::cod1
