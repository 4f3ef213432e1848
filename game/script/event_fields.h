#pragma once
// Entity events in the frame's entity states: every entity keeps a ring of
// its last four events (number and parameter) with a sequence byte, and the
// clients see it through the state fields "eventSequence", "events[0]" to
// "events[3]" and "eventParms[0]" to "eventParms[3]". When the CoD1-family
// and the CoD2 servers store a frame's entity states, each state gets its
// entity's current ring written into those fields by name. Main thread only,
// inside the frame's snapshot step.

#include <cstdint>
#include <optional>
#include <span>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/wire/entity_state.h"
#include "net/codec.h"

namespace brov::game::script {

// Writes "eventSequence" (the byte zero-extended), then "events[i]" and
// "eventParms[i]" for i = 0 to 3 from the entity's ring; a name the table
// lacks is skipped and its word left as it was.
void write_event_sequence(const entity::GameEntity& ring, net::NetFieldTable table, wire::NetfieldValues& values);

// For each record in order: none is skipped; the record's values are copied,
// the copy gets the ring of the live entity its number names (1022 the
// world, an entity slot in use; any other number, a free slot included,
// keeps the fields it was built with) and goes into `out` under the number,
// replacing an earlier entry of that number.
void entity_states_with_events_cod1(std::span<const std::optional<wire::EntityStateRecord>> records,
                                    const level::LevelState& level, net::NetFieldTable table,
                                    wire::EntityStateMap& out);
// The same for the CoD2 frame.
void entity_states_with_events_cod2(std::span<const std::optional<wire::EntityStateRecord>> records,
                                    const level::LevelState& level, net::NetFieldTable table,
                                    wire::EntityStateMap& out);

}  // namespace brov::game::script
