#include "game/entity/live_handle.h"

namespace brov::game::entity {

std::optional<EntityHandle> live_handle_at(const EntityTable& table, std::uint32_t number) {
    if (number < 1024) return table.entity_handle_at(number);
    // The HUD slab numbers its 1024 slots from 1024 on; nothing lies past it.
    if (number - 1024 >= 1024) return std::nullopt;
    const std::uint32_t generation = table.hud_generation(number - 1024);
    if (table.alive(number, generation)) return EntityHandle{number, generation};
    return std::nullopt;
}

}  // namespace brov::game::entity
