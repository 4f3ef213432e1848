#pragma once
// The entity states a CoD4 snapshot frame adds beside the ordinary entities,
// the players and the entity event requests: dropped weapons, missiles,
// explosion events, temp events, looping effects, the team-and-owner marks
// of planes and the trajectories of physics objects. Each source inserts
// under its entity number, a later one replacing an earlier state of the
// same number. Main thread only, once per frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cod4/net/wire.h"
#include "game/cod4/host_state.h"
#include "game/entity/table.h"
#include "game/temp_entity/temp_entity_event.h"

namespace brov::game::cod4 {

// A temp event's state and the header it was queued with (its kind word
// and the kind's datum), which says who may see it.
struct TempEventStateCod4 {
    std::uint32_t number = 0;
    EntityStateCod4 state{};
    std::array<std::uint64_t, 2> header{};
};

// The state of one temp event under `number`: kind 17 plus the event
// (61 for an event with extra values), the event's words by name, its
// origin truncated toward zero.
EntityStateCod4 temp_event_state_cod4(const temp_entity::TempEntityEvent& event, std::uint32_t number);

// Appends the states of the queued events in queue order, up to the first
// whose entity is no longer live.
void event_entity_states_cod4(std::span<const temp_entity::QueuedTempEntity> records, const entity::EntityTable& table,
                              std::vector<TempEventStateCod4>& out);

// The state (kind 3) of the first dropped weapon from `at` on whose entity is
// live; `at` is left past it. None at the end.
std::optional<std::pair<std::uint32_t, EntityStateCod4>> next_item_entity_state_cod4(
    std::span<const ItemRecordCod4> items, const entity::EntityTable& table, std::size_t& at);

// What the frame's sources after the entity event requests add to `map`, in
// their order; the entity-keyed side map loses its dead entities on the way.
// Returns the temp events entered, for the restricted-visibility list.
std::vector<TempEventStateCod4> add_frame_entity_states_cod4(brov::cod4::EntityMapCod4& map, HostState& cod4,
                                                             std::span<const temp_entity::QueuedTempEntity> temp_events,
                                                             const entity::EntityTable& table);

}  // namespace brov::game::cod4
