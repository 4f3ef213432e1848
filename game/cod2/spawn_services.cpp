/*
 * Forwards the spawn services of a CoD2 level to the shared game functions, passing results and
 * failures back unchanged. What CoD2 lacks, the vehicles and the weapon hook, gets an empty answer
 * that reads as success or as nothing found, so shared spawn code can call it without asking for
 * the game first. The object has no fields: everything it works on comes in through the host, the
 * script context and the arguments, which is why one instance can serve every level.
 */
#include "game/cod2/spawn_services.h"

#include "game/builtins/client.h"
#include "game/builtins/entity.h"
#include "game/combat/model_shapes.h"
#include "game/entity_placement.h"
#include "game/host/game_host.h"
#include "game/link_tag.h"
#include "game/mover/mover_hooks.h"
#include "game/pickup_item.h"

namespace brov::game::cod2 {

// The definitions are fetched from the host on each call, so a name is resolved against the
// weapons of the level being loaded.
gsc::VmResult<void> SpawnServicesCod2::resolve_item_by_name(game::host::GameHost& host, gsc::vm::ScriptCtx&,
                                                            std::string_view name) {
    return game::register_spawn_item(host, name, weapon_defs(host));
}

void SpawnServicesCod2::spawn_set_model(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                        const world::SpawnArgs& args, game::entity::EntityHandle entity,
                                        std::string_view classname) {
    // Needs its qualifier: the bare name would call this member again without end. The same holds
    // for drop_item_to_floor and rotate_by_yaw_pitch below.
    game::builtins::spawn_set_model(host, ctx, args, entity, classname);
}

// CoD2 shares the mover spawn of CoD1, so a change to that function reaches the maps of both
// games.
void SpawnServicesCod2::spawn_cod1_movers(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                          const world::SpawnArgs& keys, game::entity::EntityHandle entity,
                                          std::string_view classname) {
    game::mover::spawn_cod1_mover_entity(host, ctx, keys, entity, classname);
}

// Success with no effect: the entity stays as it was, and the caller gets no error to report.
gsc::VmResult<void> SpawnServicesCod2::weapon_hook(game::host::GameHost&, gsc::vm::ScriptCtx&,
                                                   game::entity::EntityHandle, std::string_view) {
    // Only CoD4 hands "weapon_" classnames to a hook.
    return {};
}

void SpawnServicesCod2::drop_item_to_floor(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                           game::entity::EntityHandle entity, bool tilt) {
    game::drop_item_to_floor(host, ctx, entity, tilt);
}

// A failure of the shared turret spawn goes back to the caller, which has to check the result.
gsc::VmResult<void> SpawnServicesCod2::spawn_turret(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                    game::entity::EntityHandle handle, std::string_view weapon,
                                                    const game::TurretSpawnArgs& args) {
    return game::spawn_map_turret(host, ctx, handle, weapon, args);
}

void SpawnServicesCod2::prepare_vehicle_spawns(game::host::GameHost&, gsc::vm::ScriptCtx&) {
    // The vehicles of a map are UO's; CoD2 has none.
}

// Agrees with the empty vehicle steps around it; answering true here would promise definitions
// that no step loads.
bool SpawnServicesCod2::has_vehicle_definitions(const game::host::GameHost&) const {
    // The vehicles of a map are UO's; CoD2 has none.
    return false;
}

// Takes the spawn arguments by value and drops them, leaving the entity untouched.
gsc::VmResult<void> SpawnServicesCod2::spawn_vehicle(game::host::GameHost&, gsc::vm::ScriptCtx&, game::entity::EntityHandle,
                                         world::SpawnArgs) {
    // The vehicles of a map are UO's; CoD2 has none.
    return {};
}

void SpawnServicesCod2::load_vehicle_collmaps(game::host::GameHost&, gsc::vm::ScriptCtx&) {
    // The vehicles of a map are UO's; CoD2 has none.
}

// An empty optional from the shared trace is passed on, so callers test the result before reading
// it.
std::optional<world::TraceResult> SpawnServicesCod2::trace_box(game::host::GameHost& host, const math::Vec3& start,
                                                               const math::Vec3& end, const math::Vec3& mins,
                                                               const math::Vec3& maxs, std::uint32_t mask) {
    return game::spawn_trace_box(host, start, end, mins, maxs, mask);
}

// Takes a plain TraceResult, so the optional from trace_box or trace_line has to be unwrapped
// first.
std::uint32_t SpawnServicesCod2::trace_hit_entity(game::host::GameHost& host, const world::TraceResult& result) {
    return game::spawn_trace_hit_entity(host, result);
}

std::optional<world::TraceResult> SpawnServicesCod2::trace_line(game::host::GameHost& host, const math::Vec3& start,
                                                                const math::Vec3& end, std::uint32_t mask) {
    return game::spawn_trace_line(host, start, end, mask);
}

// Works on its arguments alone, without the host.
math::Vec3 SpawnServicesCod2::rotate_by_yaw_pitch(const math::Vec3& angles, const math::Vec3& normal, bool weapon) {
    return game::combat::rotate_by_yaw_pitch(angles, normal, weapon);
}

// The optional is empty when the shared lookup gives no position, so a caller must not read it
// unchecked.
std::optional<math::Vec3> SpawnServicesCod2::player_tag_position(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                 game::entity::EntityHandle player,
                                                                 std::string_view tag) {
    return game::player_tag_world_position(host, ctx, player, tag);
}

bool SpawnServicesCod2::mover_usable(game::host::GameHost& host, game::entity::EntityHandle entity) {
    return game::mover::mover_offered_to_use(host, entity);
}

// An empty answer means no vehicle to use, whatever the client looks at.
std::optional<std::pair<game::entity::EntityHandle, float>> SpawnServicesCod2::vehicle_use_target(
    game::host::GameHost&, gsc::vm::ScriptCtx&, std::uint32_t, const math::Vec3&, const math::Vec3&) {
    // The vehicles a player uses are UO's; CoD2 has none.
    return std::nullopt;
}

// Reads the state that write_back_weapons later stores; the item rules keep this one as `before`
// and change a second one.
std::optional<game::WeaponState> SpawnServicesCod2::client_weapons(game::host::GameHost& host, std::uint32_t client) {
    return game::game_record_weapons(host, client);
}

// `before` and `after` have the same type, so swapping them compiles and would write the old
// weapons back.
void SpawnServicesCod2::write_back_weapons(game::host::GameHost& host, std::uint32_t client,
                                           const game::WeaponState& before, const game::WeaponState& after) {
    game::write_back_game_record_weapons(host, client, before, after);
}

// The one source of definitions in this class, also used by resolve_item_by_name.
game::WeaponDefs SpawnServicesCod2::weapon_defs(game::host::GameHost& host) {
    return game::builtins::level_weapon_defs(host);
}

// Queues the event under the client's number and leaves the player state alone at this point.
void SpawnServicesCod2::add_player_event(game::host::GameHost& host, std::uint32_t client, std::uint32_t event,
                                         std::uint32_t parameter) {
    game::queue_pickup_event(host, client, event, parameter);
}

void SpawnServicesCod2::free_entity(game::host::GameHost& host, game::entity::EntityHandle handle) {
    game::free_spawned_entity(host, handle);
}

// Built on the first call and kept until the program ends, so a host may hold the reference across
// level changes.
SpawnServicesCod2& spawn_services_cod2() {
    static SpawnServicesCod2 services;
    return services;
}

}  // namespace brov::game::cod2

namespace brov::game {

// Returns the base interface, so code outside the cod2 namespace needs no knowledge of the
// concrete class.
SpawnServices& level_spawn_services_cod2() { return cod2::spawn_services_cod2(); }

}  // namespace brov::game
