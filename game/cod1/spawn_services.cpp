#include "game/cod1/spawn_services.h"

#include "game/builtins/client.h"
#include "game/builtins/env.h"
#include "game/host/game_host.h"
#include "game/vehicle/seat.h"

namespace brov::game::cod1 {

std::optional<game::WeaponState> SpawnServicesCod1::client_weapons(game::host::GameHost& host, std::uint32_t client) {
    const game::host::ClientGameState* record = host.client_record(client);
    if (record == nullptr) return std::nullopt;
    game::WeaponState state = game::builtins::client_weapon_state(*record);
    state.playing = record->health > 0 && !record->dead;
    return state;
}

void SpawnServicesCod1::write_back_weapons(game::host::GameHost& host, std::uint32_t client,
                                           const game::WeaponState& before, const game::WeaponState& after) {
    game::builtins::store_weapon_state(host, client, before, after);
    if (game::host::ClientGameState* record = host.client_record(client)) record->health = after.health;
}

game::WeaponDefs SpawnServicesCod1::weapon_defs(game::host::GameHost& host) {
    return game::builtins::level_weapon_defs(host);
}

void SpawnServicesCod1::add_player_event(game::host::GameHost& host, std::uint32_t client, std::uint32_t event,
                                         std::uint32_t parameter) {
    const std::optional<game::entity::EntityHandle> player = host.table().entity_handle_at(client);
    if (!player) return;
    game::builtins::add_entity_or_player_event(host, *player, static_cast<std::int32_t>(event),
                                               static_cast<std::int32_t>(parameter));
}

SpawnServicesCod1& spawn_services_cod1() {
    static SpawnServicesCod1 services;
    return services;
}

std::optional<std::pair<game::entity::EntityHandle, float>> SpawnServicesCod1::vehicle_use_target(
    game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client, const math::Vec3& view_origin,
    const math::Vec3& view_angles) {
    return game::vehicle::vehicle_use_target(host, ctx, client, view_origin, view_angles);
}

}  // namespace brov::game::cod1
