#pragma once
// The end of a level: what a restart of the same level may keep, taken out
// of the outgoing level before the rest of it is released. Shared by the
// game hosts.

#include <cstdint>
#include <optional>
#include <vector>

#include "game/script/load.h"

namespace brov::game::script {

// For each entity number from `first` to `end` (exclusive): the tree of the
// array its `pers` client field holds, when the number names a live entity
// with client fields and that field holds an array; none otherwise (a
// number or any other value in the field included). Without a level state
// every entry is none.
std::vector<std::optional<gsc::vm::LiftedTree>> mark_entity_field_arrays(const Level& level, std::uint32_t first,
                                                                         std::uint32_t end);

// The carry of `level` for the next start: each client entity's `pers`
// array (client entities 0 to 63 that are live and whose `pers` field holds
// an array; any other value carries nothing), the `game` array, the compile
// caches, the weapon data, the map data and the area tree. The level keeps
// its other parts for its owner to release.
LevelCarry clear_level_state(Level& level);

}  // namespace brov::game::script
