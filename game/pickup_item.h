#pragma once
// A pickup as it happens in the world: the item's facts and the player's
// weapons go through the pickup rules, the weapons and the item's counts are
// written back, the player is told, the game log gets its line, a swapped
// weapon is dropped where the item lay, the item's scripts are notified,
// and the item hides until its respawn (or, dropped, is freed). The player's
// weapon record and the weapon definitions come through the host's
// `SpawnServices`. Main thread only.

#include <cstdint>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/vm/ctx.h"

namespace brov::game {

// Does nothing when the item is not live, has no item record or is taken,
// or when the client has no weapon record.
void pickup_item(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle item, std::uint32_t client,
                 bool ammo_only);

}  // namespace brov::game
