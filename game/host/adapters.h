#pragma once
// Operations of other subsystems' interfaces that the game host answers:
// the event-number map of the CoD1-family profiles. The UO version record's
// bit converters and index maps are the UO value maps of cod1/protocol.h
// (`insert_bit7`, `remove_bit7`, `map_event_uo` widening, `unmap_event_uo`
// narrowing), the CoD4 asset sources answer their game kind and inner store
// themselves (cod4/sources.h), and the CoD4 collision query is the CoD4
// collision world's (game/cod4/collision_world.h).

#include <cstdint>
#include <optional>

namespace brov::game::host {

// The CoD1-family event numbering: every number is its own, always present.
std::optional<std::uint32_t> event_number_cod1(std::uint32_t n);

}  // namespace brov::game::host
