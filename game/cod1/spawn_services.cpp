/*
 * Serves the spawn code of a CoD1/UO level by handing its requests to the free functions of the
 * item, mover, turret, vehicle, trace and pickup code. The class has no fields: what a method
 * needs comes in through the host and the script context, so one instance can serve several
 * levels. Two answers are made here instead of being forwarded: weapon_hook succeeds without doing
 * anything, and has_vehicle_definitions looks at the host's vehicle infos. The last function gives
 * the shared instance out as the base interface.
 */
#include "game/cod1/spawn_services.h"

#include "game/builtins/client.h"
#include "game/builtins/entity.h"
#include "game/builtins/env.h"
#include "game/combat/model_shapes.h"
#include "game/entity_placement.h"
#include "game/host/game_host.h"
#include "game/link_tag.h"
#include "game/mover/mover_hooks.h"
#include "game/pickup_item.h"
#include "game/vehicle/seat.h"
#include "game/vehicle/spawn.h"
#include "game/vehicle/vehicle.h"

namespace brov::game::cod1 {

// The weapon definitions are asked from the host at each call, so the name is resolved against the
// level's present list. A failure travels back in the VmResult and is not handled here.
gsc::VmResult<void> SpawnServicesCod1::resolve_item_by_name(game::host::GameHost& host, gsc::vm::ScriptCtx&,
                                                            std::string_view name) {
    return game::register_spawn_item(host, name, weapon_defs(host));
}

void SpawnServicesCod1::spawn_set_model(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                        const world::SpawnArgs& args, game::entity::EntityHandle entity,
                                        std::string_view classname) {
    game::builtins::spawn_set_model(host, ctx, args, entity, classname);
}

void SpawnServicesCod1::spawn_cod1_movers(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                          const world::SpawnArgs& keys, game::entity::EntityHandle entity,
                                          std::string_view classname) {
    game::mover::spawn_cod1_mover_entity(host, ctx, keys, entity, classname);
}

gsc::VmResult<void> SpawnServicesCod1::weapon_hook(game::host::GameHost&, gsc::vm::ScriptCtx&,
                                                   game::entity::EntityHandle, std::string_view) {
    // The CoD1 family hands no "weapon_" classname to a hook: its weapons
    // are the items of its weapon list.
    return {};
}

void SpawnServicesCod1::drop_item_to_floor(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                           game::entity::EntityHandle entity, bool tilt) {
    game::drop_item_to_floor(host, ctx, entity, tilt);
}

gsc::VmResult<void> SpawnServicesCod1::spawn_turret(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                    game::entity::EntityHandle handle, std::string_view weapon,
                                                    const game::TurretSpawnArgs& args) {
    return game::spawn_map_turret(host, ctx, handle, weapon, args);
}

void SpawnServicesCod1::prepare_vehicle_spawns(game::host::GameHost& host, gsc::vm::ScriptCtx&) {
    game::vehicle::prepare_vehicle_spawns(host);
}

// True once the host holds at least one vehicle info, so the answer depends on that list having
// been filled before the question is put.
bool SpawnServicesCod1::has_vehicle_definitions(const game::host::GameHost& host) const {
    return !host.vehicles.infos.empty();
}

// The keys arrive by value, so whatever the vehicle spawn does to `args` leaves the caller's own
// keys as they were.
gsc::VmResult<void> SpawnServicesCod1::spawn_vehicle(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     game::entity::EntityHandle handle, world::SpawnArgs args) {
    return game::vehicle::uo_vehicle_spawn(host, ctx, handle, args, true);
}

void SpawnServicesCod1::load_vehicle_collmaps(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    game::vehicle::attach_vehicle_collmaps(host, ctx);
}

// An empty optional is passed on as it comes. A caller has to tell it apart from a result that hit
// nothing.
std::optional<world::TraceResult> SpawnServicesCod1::trace_box(game::host::GameHost& host, const math::Vec3& start,
                                                               const math::Vec3& end, const math::Vec3& mins,
                                                               const math::Vec3& maxs, std::uint32_t mask) {
    return game::spawn_trace_box(host, start, end, mins, maxs, mask);
}

std::uint32_t SpawnServicesCod1::trace_hit_entity(game::host::GameHost& host, const world::TraceResult& result) {
    return game::spawn_trace_hit_entity(host, result);
}

std::optional<world::TraceResult> SpawnServicesCod1::trace_line(game::host::GameHost& host, const math::Vec3& start,
                                                                const math::Vec3& end, std::uint32_t mask) {
    return game::spawn_trace_line(host, start, end, mask);
}

math::Vec3 SpawnServicesCod1::rotate_by_yaw_pitch(const math::Vec3& angles, const math::Vec3& normal, bool weapon) {
    return game::combat::rotate_by_yaw_pitch(angles, normal, weapon);
}

std::optional<math::Vec3> SpawnServicesCod1::player_tag_position(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                 game::entity::EntityHandle player,
                                                                 std::string_view tag) {
    return game::player_tag_world_position(host, ctx, player, tag);
}

bool SpawnServicesCod1::mover_usable(game::host::GameHost& host, game::entity::EntityHandle entity) {
    return game::mover::mover_offered_to_use(host, entity);
}

// The pair holds the vehicle and its distance along the view: an eye 52 units short of the box
// gives 52.
std::optional<std::pair<game::entity::EntityHandle, float>> SpawnServicesCod1::vehicle_use_target(
    game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client, const math::Vec3& view_origin,
    const math::Vec3& view_angles) {
    return game::vehicle::vehicle_use_target(host, ctx, client, view_origin, view_angles);
}

// Returns the weapons by value. Changing that copy does not change the record; the caller keeps
// the state it first read and hands both to write_back_weapons.
std::optional<game::WeaponState> SpawnServicesCod1::client_weapons(game::host::GameHost& host, std::uint32_t client) {
    return game::game_record_weapons(host, client);
}

// Needs the state as it was read and the state after the change, so that the difference between
// the two can be told. Passing the same state twice describes no change.
void SpawnServicesCod1::write_back_weapons(game::host::GameHost& host, std::uint32_t client,
                                           const game::WeaponState& before, const game::WeaponState& after) {
    game::write_back_game_record_weapons(host, client, before, after);
}

game::WeaponDefs SpawnServicesCod1::weapon_defs(game::host::GameHost& host) {
    return game::builtins::level_weapon_defs(host);
}

void SpawnServicesCod1::add_player_event(game::host::GameHost& host, std::uint32_t client, std::uint32_t event,
                                         std::uint32_t parameter) {
    game::queue_pickup_event(host, client, event, parameter);
}

void SpawnServicesCod1::free_entity(game::host::GameHost& host, game::entity::EntityHandle handle) {
    game::free_spawned_entity(host, handle);
}

// The static is built on the first call, so it does not depend on the order in which globals of
// other source files are set up, and C++ guards that first construction when threads meet there.
SpawnServicesCod1& spawn_services_cod1() {
    static SpawnServicesCod1 services;
    return services;
}

}  // namespace brov::game::cod1

namespace brov::game {

// Returns the base type, so a caller that picks the services of a level needs no knowledge of the
// CoD1 class.
SpawnServices& level_spawn_services_cod1() { return cod1::spawn_services_cod1(); }

}  // namespace brov::game
