#pragma once
// The end of a level: what a restart of the same level may keep, taken out
// of the outgoing level before the rest of it is released. Shared by the
// game hosts.

#include "game/script/load.h"

namespace brov::game::script {

// The carry of `level` for the next start: each client entity's `pers`
// array (client entities 0 to 63 that are live and whose `pers` field holds
// an array; any other value carries nothing), the `game` array, the compile
// caches, the weapon data, the map data and the area tree. The level keeps
// its other parts for its owner to release.
LevelCarry clear_level_state(Level& level);

}  // namespace brov::game::script
