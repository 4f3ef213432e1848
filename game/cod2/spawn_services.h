#pragma once
// The spawn services of a CoD2 level: the shared model, mover, turret, item
// placement and trace steps, the CoD2 item registration (items are CoD2
// weapons registered by name), and the player's weapons as the item rules
// read and write them: CoD2 keeps them in the game-side client record, as
// the CoD1 family does, and its frame turns the queued pickup events into
// player-state events. CoD2 has no UO vehicles and no weapon hook. Main
// thread only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "game/spawn.h"

namespace brov::game::cod2 {

class SpawnServicesCod2 final : public game::SpawnServices {
public:
    gsc::VmResult<void> resolve_item_by_name(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                             std::string_view name) override;
    void spawn_set_model(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::SpawnArgs& args,
                         game::entity::EntityHandle entity, std::string_view classname) override;
    void spawn_cod1_movers(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::SpawnArgs& keys,
                           game::entity::EntityHandle entity, std::string_view classname) override;
    gsc::VmResult<void> weapon_hook(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                    game::entity::EntityHandle entity, std::string_view weapon) override;
    void drop_item_to_floor(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, game::entity::EntityHandle entity,
                            bool tilt) override;
    gsc::VmResult<void> spawn_turret(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                     game::entity::EntityHandle handle, std::string_view weapon,
                                     const game::TurretSpawnArgs& args) override;
    void prepare_vehicle_spawns(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx) override;
    bool has_vehicle_definitions(const game::host::GameHost& host) const override;
    gsc::VmResult<void> spawn_vehicle(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                      game::entity::EntityHandle handle, world::SpawnArgs args) override;
    void load_vehicle_collmaps(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx) override;
    std::optional<world::TraceResult> trace_box(game::host::GameHost& host, const math::Vec3& start,
                                                const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                                                std::uint32_t mask) override;
    std::uint32_t trace_hit_entity(game::host::GameHost& host, const world::TraceResult& result) override;
    std::optional<world::TraceResult> trace_line(game::host::GameHost& host, const math::Vec3& start,
                                                 const math::Vec3& end, std::uint32_t mask) override;
    math::Vec3 rotate_by_yaw_pitch(const math::Vec3& angles, const math::Vec3& normal, bool weapon) override;
    std::optional<math::Vec3> player_tag_position(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                  game::entity::EntityHandle player, std::string_view tag) override;
    bool mover_usable(game::host::GameHost& host, game::entity::EntityHandle entity) override;
    std::optional<std::pair<game::entity::EntityHandle, float>> vehicle_use_target(
        game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client, const math::Vec3& view_origin,
        const math::Vec3& view_angles) override;
    // The weapons of the client's game record, where CoD2 keeps them as the
    // CoD1 family does; written back with the weapon in hand cleared when it
    // is no longer held.
    std::optional<game::WeaponState> client_weapons(game::host::GameHost& host, std::uint32_t client) override;
    void write_back_weapons(game::host::GameHost& host, std::uint32_t client, const game::WeaponState& before,
                            const game::WeaponState& after) override;
    game::WeaponDefs weapon_defs(game::host::GameHost& host) override;
    void add_player_event(game::host::GameHost& host, std::uint32_t client, std::uint32_t event,
                          std::uint32_t parameter) override;
    void free_entity(game::host::GameHost& host, game::entity::EntityHandle handle) override;
};

// The one instance every CoD2 level's host points at (it holds nothing).
SpawnServicesCod2& spawn_services_cod2();

}  // namespace brov::game::cod2
