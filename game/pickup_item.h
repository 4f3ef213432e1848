#pragma once
// A pickup as it happens in the world: the item's facts and the player's
// weapons go through the pickup rules, the weapons and the item's counts are
// written back, the player is told, the game log gets its line, a swapped
// weapon is dropped where the item lay, the item's scripts are notified,
// and the item hides until its respawn (or, dropped, is freed). The player's
// weapon record and the weapon definitions come through the host's
// `SpawnServices`. Main thread only.

#include <cstdint>

#include <optional>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/pickup.h"
#include "gsc/vm/ctx.h"

namespace brov::game {

// Does nothing when the item is not live, has no item record or is taken,
// or when the client has no weapon record.
void pickup_item(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle item, std::uint32_t client,
                 bool ammo_only);

// The pickup's weapon record where the CoD1 family and CoD2 keep it, the
// client's game record; their spawn services answer with these.
// The record's weapons, playing while it has health and is not marked dead;
// none past the records.
std::optional<WeaponState> game_record_weapons(host::GameHost& host, std::uint32_t client);
// Stores the weapons and the health into the record, each changed count
// queued as an ammunition change; on a profile that clears a stale weapon in
// hand, a weapon in hand the player no longer holds is cleared first.
void write_back_game_record_weapons(host::GameHost& host, std::uint32_t client, const WeaponState& before,
                                    const WeaponState& after);
// Queues the pickup's event as a player event of the client's entity;
// nothing without one.
void queue_pickup_event(host::GameHost& host, std::uint32_t client, std::uint32_t event, std::uint32_t parameter);

}  // namespace brov::game
