#pragma once
// The spawn services of a CoD4 level: the shared model, mover, turret, item
// placement and trace steps, and the hook the map spawner runs for each
// "weapon_" map entity. The hook registers the
// weapon the classname names, so that a map can bring weapons the scripts
// never precache, and it draws from the level generator as the item's
// ammunition choice would, so that every later draw of the level (weapon
// fire, drops, death animations) falls where it would on a map with the
// same entities. Nothing of the draws is kept. Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "game/cod4/host_state.h"
#include "game/spawn.h"
#include "math/game_random.h"

namespace brov::game::cod4 {

class SpawnServicesCod4 final : public game::SpawnServices {
public:
    gsc::VmResult<void> resolve_item_by_name(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                             std::string_view name) override;
    void spawn_set_model(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::SpawnArgs& args,
                         game::entity::EntityHandle entity, std::string_view classname) override;
    void spawn_cod1_movers(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::SpawnArgs& keys,
                           game::entity::EntityHandle entity, std::string_view classname) override;
    // `weapon` is the classname after "weapon_", matched against the level's
    // weapon definitions byte for byte (their names are lower case, so a
    // name in another case does nothing). An error of the registration is
    // returned, which ends the map's spawning.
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
    std::optional<game::WeaponState> client_weapons(game::host::GameHost& host, std::uint32_t client) override;
    void write_back_weapons(game::host::GameHost& host, std::uint32_t client, const game::WeaponState& before,
                            const game::WeaponState& after) override;
    game::WeaponDefs weapon_defs(game::host::GameHost& host) override;
    void add_player_event(game::host::GameHost& host, std::uint32_t client, std::uint32_t event,
                          std::uint32_t parameter) override;
    void free_entity(game::host::GameHost& host, game::entity::EntityHandle handle) override;
};

// The one instance every CoD4 level's state points at (it holds nothing).
SpawnServicesCod4& spawn_services_cod4();

// Draws from `random` as choosing the ammunition of an item of weapon index
// `weapon` would, and returns how many draws were taken. The drop ranges
// are read as signed; a weapon whose range lies wholly below 0 takes its
// alternate's range when the alternate has one of its own (no shared ammo
// cap, a range reaching 0), and draws nothing otherwise. An index of 0 or
// past the table draws nothing.
std::uint32_t draw_item_ammo_cod4(const Cod4WeaponTable& table, std::uint32_t weapon, math::LaggedState& random);

}  // namespace brov::game::cod4
