#pragma once
// What the level keeps for items: the weapons dropped items keep in the
// world, the spawners that make items, and the CoD1 item list's registered
// flags. The level holds one `ItemRecords` (`host.items`). Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "game/entity/table.h"

namespace brov::game {

struct ItemRecords {
    // The weapons that dropped items keep in the world, oldest slots first.
    std::array<std::optional<entity::EntityHandle>, 32> dropped_weapons{};
    // Live "misc_spawner" entities with a "spawnitem", by packed handle.
    std::set<std::uint64_t> spawners;
    // Registered flags of the CoD1 item list.
    std::vector<bool> flags;
};

}  // namespace brov::game
