#pragma once
// Temp entities: short world events sent to the clients as entity states
// whose eType is the event number plus the event base, each under an entity
// number reserved for it. Game code hands an event in; the game host queues
// it with the reserved number and the level time, and every snapshot built
// while it is queued carries its state. The queue entry goes when its entity
// is freed (the frame frees it once it has been sent).

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "game/host_types/game_host_fwd.h"
#include "game/temp_entity/temp_entity_event.h"
#include "game/wire/entity_state.h"
#include "gsc/heap.h"

namespace brov::game::temp_entity {

// Reserves an entity number for the event and queues it with the host's
// level time. When no number can be had the event is dropped with the warning
// "temp entity {} dropped: {}" (target `brov_server::game::host`); the caller
// is not told.
void queue_temp_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const TempEntityEvent& event);
// `queue_temp_entity` on a script context of its own, whose notify and call
// queues are dropped afterwards.
void emit_temp_entity(gsc::AtomTable& atoms, gsc::Heap& heap, const TempEntityEvent& event, host::GameHost& host);

// Drops every queued event whose reserved entity is `handle`, keeping the
// order of the others (a step of freeing an entity).
void remove_temp_entities(host::GameHost& host, entity::EntityHandle handle);

// The state of one event under entity number `number`, on zeroed values of
// the protocol's entity table (names it lacks are skipped).
wire::EntityStateRecord build_temp_entity_state(const TempEntityEvent& event, std::uint32_t number,
                                                const wire::WireProtocol& protocol);
// The same values written over `values`, which is resized and zeroed first,
// so that a list kept from an earlier event keeps its room and nothing of
// that event.
void build_temp_entity_values_into(const TempEntityEvent& event, const wire::WireProtocol& protocol,
                                   wire::NetfieldValues& values);

// The states of the queued events in queue order, beside their headers.
struct TempEntityStates {
    std::vector<std::array<std::uint64_t, 2>> headers;
    std::vector<std::pair<std::uint32_t, wire::EntityStateRecord>> states;
};
TempEntityStates build_temp_entity_states(const TempEntityList& queued, const wire::WireProtocol& protocol);
// The same states written over `out`, whose lists only ever grow (by half
// again past a queue longer than they hold), so that room kept from an
// earlier frame's events is filled again. Returns how many
// lead entries are this queue's; the entries after them are left over from
// earlier frames and mean nothing.
std::size_t build_temp_entity_states_into(const TempEntityList& queued, const wire::WireProtocol& protocol,
                                          TempEntityStates& out);

}  // namespace brov::game::temp_entity
