#pragma once
// The live handle behind an entity number as traces and contacts report it:
// world entities below 1024, the HUD slab's slots from 1024 on.

#include <cstdint>
#include <optional>

#include "game/entity/table.h"

namespace brov::game::entity {

// None for a free slot and for a number past the HUD slab (2048 and above),
// which no entity carries.
std::optional<EntityHandle> live_handle_at(const EntityTable& table, std::uint32_t number);

}  // namespace brov::game::entity
