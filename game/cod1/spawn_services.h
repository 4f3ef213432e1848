#pragma once
// The spawn services of a CoD1/UO level: the shared item, model, turret and
// trace steps, the CoD1 family's door and func spawns, the UO vehicles (their
// spawn, their collision maps, the vehicle a player's use reaches), and the
// player's weapons as the pickup rules read and write them. The weapons live
// in the game-side client record, which the frame copies into the player
// record afterwards; the ammunition counts that change are queued as ammo
// changes for the frame's drain, and pickup events become client
// operations. Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "game/pickup.h"
#include "game/spawn.h"

namespace brov::game::cod1 {

class SpawnServicesCod1 final : public game::SpawnServices {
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
    // `game::vehicle::vehicle_use_target`: the UO vehicles of the level.
    std::optional<std::pair<game::entity::EntityHandle, float>> vehicle_use_target(
        game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client, const math::Vec3& view_origin,
        const math::Vec3& view_angles) override;
    // None without a client record; playing while the record has health
    // and is not marked dead.
    std::optional<game::WeaponState> client_weapons(game::host::GameHost& host, std::uint32_t client) override;
    void write_back_weapons(game::host::GameHost& host, std::uint32_t client, const game::WeaponState& before,
                            const game::WeaponState& after) override;
    game::WeaponDefs weapon_defs(game::host::GameHost& host) override;
    void add_player_event(game::host::GameHost& host, std::uint32_t client, std::uint32_t event,
                          std::uint32_t parameter) override;
    void free_entity(game::host::GameHost& host, game::entity::EntityHandle handle) override;
};

// The one instance every CoD1 level's host points at (it holds nothing).
SpawnServicesCod1& spawn_services_cod1();

}  // namespace brov::game::cod1
