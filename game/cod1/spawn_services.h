#pragma once
// The spawn services a CoD1/UO level lends the shared item code: the
// movers' spawns, the UO vehicle a player's use reaches, and the player's
// weapons as the pickup rules read and write them. The weapons live in the game-side client record, which the
// frame copies into the player record afterwards; the ammunition counts that
// change are queued as ammo changes for the frame's drain, and pickup events
// become client operations. Main thread only.

#include <cstdint>
#include <optional>
#include <utility>

#include "game/mover/mover_hooks.h"
#include "game/pickup.h"

namespace brov::game::cod1 {

class SpawnServicesCod1 final : public game::mover::MoverSpawnServices {
public:
    // None without a client record; playing while the record has health
    // and is not marked dead.
    std::optional<game::WeaponState> client_weapons(game::host::GameHost& host, std::uint32_t client) override;
    void write_back_weapons(game::host::GameHost& host, std::uint32_t client, const game::WeaponState& before,
                            const game::WeaponState& after) override;
    game::WeaponDefs weapon_defs(game::host::GameHost& host) override;
    void add_player_event(game::host::GameHost& host, std::uint32_t client, std::uint32_t event,
                          std::uint32_t parameter) override;
    // `game::vehicle::vehicle_use_target`: the UO vehicles of the level.
    std::optional<std::pair<game::entity::EntityHandle, float>> vehicle_use_target(
        game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client, const math::Vec3& view_origin,
        const math::Vec3& view_angles) override;
};

// The one instance every CoD1 level's host points at (it holds nothing).
SpawnServicesCod1& spawn_services_cod1();

}  // namespace brov::game::cod1
