#include "game/cod4/spawn_services.h"

#include <algorithm>
#include <optional>

#include "game/builtins/entity.h"
#include "game/cod4/weapon_registration.h"
#include "game/combat/model_shapes.h"
#include "game/entity_placement.h"
#include "game/host/game_host.h"
#include "game/link_tag.h"
#include "game/mover/mover_hooks.h"

namespace brov::game::cod4 {

namespace {

// One weapon's drop range as the ammunition choice reads it. The range is
// the weapon file's two signed words, in either order; its span is taken in
// wrapping 32-bit arithmetic, which never gives 0 (a difference of 2^31
// gives a negative span, and the remainder of a draw by it stays in range).
struct ItemAmmoRangeCod4 {
    std::int32_t lo = 0;
    std::int32_t hi = 0;
    std::int32_t span = 1;
    std::uint32_t clip_size = 0;
};

ItemAmmoRangeCod4 item_ammo_range_cod4(const WeaponDefCod4& def) {
    const auto low_word = static_cast<std::int32_t>(def.drop_ammo_min);
    const auto high_word = static_cast<std::int32_t>(def.drop_ammo_max);
    const std::uint32_t difference = def.drop_ammo_max - def.drop_ammo_min;
    const std::uint32_t magnitude = static_cast<std::int32_t>(difference) < 0 ? 0u - difference : difference;
    ItemAmmoRangeCod4 range;
    range.lo = std::min(low_word, high_word);
    range.hi = std::max(low_word, high_word);
    range.span = static_cast<std::int32_t>(magnitude + 1u);
    range.clip_size = def.clip_size;
    return range;
}

// One draw for the clip, and a second for the stock when the clip is not a
// single round and the clip drawn holds any.
std::uint32_t draw_item_clip_cod4(const ItemAmmoRangeCod4& range, math::LaggedState& random) {
    const auto r = static_cast<std::int32_t>(math::random_next_lagged(random));
    const std::int64_t clip = static_cast<std::int64_t>(r % range.span) + range.lo;
    if (range.clip_size == 1 || clip <= 0) return 1;
    (void)math::random_next_lagged(random);
    return 2;
}

}  // namespace

std::uint32_t draw_item_ammo_cod4(const Cod4WeaponTable& table, std::uint32_t weapon, math::LaggedState& random) {
    if (weapon == 0 || weapon >= table.records.size()) return 0;
    const WeaponDefCod4& def = table.records[weapon];
    std::optional<ItemAmmoRangeCod4> alternate;
    if (def.alt_weapon_index != 0 && def.alt_weapon_index < table.records.size()) {
        const WeaponDefCod4& alt = table.records[def.alt_weapon_index];
        const ItemAmmoRangeCod4 range = item_ammo_range_cod4(alt);
        if (!alt.has_shared_ammo_cap && range.hi >= 0) alternate = range;
    }
    ItemAmmoRangeCod4 own = item_ammo_range_cod4(def);
    const bool own_empty = own.hi < 0;
    if (own_empty) {
        if (!alternate) return 0;
        own = *alternate;
    }
    std::uint32_t draws = draw_item_clip_cod4(own, random);
    if (alternate && !own_empty) draws += draw_item_clip_cod4(*alternate, random);
    return draws;
}

gsc::VmResult<void> SpawnServicesCod4::weapon_hook(host::GameHost& host, gsc::vm::ScriptCtx&, entity::EntityHandle,
                                                   std::string_view weapon) {
    HostState& cod4 = cod4_host_state(host);
    if (!cod4.weapon_defs.contains(weapon)) return {};
    const gsc::VmResult<std::uint32_t> registered = register_weapon(host, weapon);
    if (!registered) return registered.error();
    (void)draw_item_ammo_cod4(cod4.weapon_table, *registered, cod4.random_ring);
    return {};
}

gsc::VmResult<void> SpawnServicesCod4::resolve_item_by_name(game::host::GameHost&, gsc::vm::ScriptCtx&,
                                                            std::string_view) {
    // A CoD4 level registers its weapons in its own table (the weapon hook
    // and its own precache), not as items.
    return {};
}

void SpawnServicesCod4::spawn_set_model(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                        const world::SpawnArgs& args, game::entity::EntityHandle entity,
                                        std::string_view classname) {
    game::builtins::spawn_set_model(host, ctx, args, entity, classname);
}

void SpawnServicesCod4::spawn_cod1_movers(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                          const world::SpawnArgs& keys, game::entity::EntityHandle entity,
                                          std::string_view classname) {
    game::mover::spawn_cod1_mover_entity(host, ctx, keys, entity, classname);
}

void SpawnServicesCod4::drop_item_to_floor(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                           game::entity::EntityHandle entity, bool tilt) {
    game::drop_item_to_floor(host, ctx, entity, tilt);
}

gsc::VmResult<void> SpawnServicesCod4::spawn_turret(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                    game::entity::EntityHandle handle, std::string_view weapon,
                                                    const game::TurretSpawnArgs& args) {
    return game::spawn_map_turret(host, ctx, handle, weapon, args);
}

void SpawnServicesCod4::prepare_vehicle_spawns(game::host::GameHost&, gsc::vm::ScriptCtx&) {
    // The map vehicles of this kind are UO's; CoD4's are its own vehicle records.
}

bool SpawnServicesCod4::has_vehicle_definitions(const game::host::GameHost&) const {
    // The map vehicles of this kind are UO's; CoD4's are its own vehicle records.
    return false;
}

gsc::VmResult<void> SpawnServicesCod4::spawn_vehicle(game::host::GameHost&, gsc::vm::ScriptCtx&, game::entity::EntityHandle,
                                         world::SpawnArgs) {
    // The map vehicles of this kind are UO's; CoD4's are its own vehicle records.
    return {};
}

void SpawnServicesCod4::load_vehicle_collmaps(game::host::GameHost&, gsc::vm::ScriptCtx&) {
    // The map vehicles of this kind are UO's; CoD4's are its own vehicle records.
}

std::optional<world::TraceResult> SpawnServicesCod4::trace_box(game::host::GameHost& host, const math::Vec3& start,
                                                               const math::Vec3& end, const math::Vec3& mins,
                                                               const math::Vec3& maxs, std::uint32_t mask) {
    return game::spawn_trace_box(host, start, end, mins, maxs, mask);
}

std::uint32_t SpawnServicesCod4::trace_hit_entity(game::host::GameHost& host, const world::TraceResult& result) {
    return game::spawn_trace_hit_entity(host, result);
}

std::optional<world::TraceResult> SpawnServicesCod4::trace_line(game::host::GameHost& host, const math::Vec3& start,
                                                                const math::Vec3& end, std::uint32_t mask) {
    return game::spawn_trace_line(host, start, end, mask);
}

math::Vec3 SpawnServicesCod4::rotate_by_yaw_pitch(const math::Vec3& angles, const math::Vec3& normal, bool weapon) {
    return game::combat::rotate_by_yaw_pitch(angles, normal, weapon);
}

std::optional<math::Vec3> SpawnServicesCod4::player_tag_position(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                 game::entity::EntityHandle player,
                                                                 std::string_view tag) {
    return game::player_tag_world_position(host, ctx, player, tag);
}

bool SpawnServicesCod4::mover_usable(game::host::GameHost& host, game::entity::EntityHandle entity) {
    return game::mover::mover_offered_to_use(host, entity);
}

std::optional<std::pair<game::entity::EntityHandle, float>> SpawnServicesCod4::vehicle_use_target(
    game::host::GameHost&, gsc::vm::ScriptCtx&, std::uint32_t, const math::Vec3&, const math::Vec3&) {
    // The vehicles a player uses this way are UO's; CoD4 mounts its own through its use key.
    return std::nullopt;
}

std::optional<game::WeaponState> SpawnServicesCod4::client_weapons(game::host::GameHost&, std::uint32_t) {
    // A CoD4 player picks weapons up from the level's dropped-weapon list
    // (the frame's pickup and the use key), which works on his own weapon
    // record; the item rules are not CoD4's, so no player takes an item here.
    return std::nullopt;
}

void SpawnServicesCod4::write_back_weapons(game::host::GameHost&, std::uint32_t, const game::WeaponState&,
                                           const game::WeaponState&) {
    // No CoD4 player has weapons for the item rules to change (`client_weapons`).
}

game::WeaponDefs SpawnServicesCod4::weapon_defs(game::host::GameHost&) {
    // CoD4's weapons are its own table's, which the item rules do not read.
    return {};
}

void SpawnServicesCod4::add_player_event(game::host::GameHost&, std::uint32_t, std::uint32_t, std::uint32_t) {
    // No item pickup happens on CoD4 (`client_weapons`).
}

void SpawnServicesCod4::free_entity(game::host::GameHost& host, game::entity::EntityHandle handle) {
    game::free_spawned_entity(host, handle);
}

SpawnServicesCod4& spawn_services_cod4() {
    static SpawnServicesCod4 services;
    return services;
}

}  // namespace brov::game::cod4

namespace brov::game {

SpawnServices& level_spawn_services_cod4() { return cod4::spawn_services_cod4(); }

}  // namespace brov::game
