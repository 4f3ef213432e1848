/*
 * Fills a new level record from a rules profile and the caller's texts. `new_level_state` settles
 * the builtin set first, because the record is constructed with it, then sets the game-specific
 * parts, the record's own configstrings and cvars, and last the client, body, weapon, vehicle,
 * area and item state. The server links point at members inside the same record.
 */
#include "game/host/level_state.h"

#include <algorithm>
#include <utility>

#include "base/internal_error.h"
#include "engine/stock_cvars.h"
#include "game/area/area_tree.h"
#include "game/fields/tables.h"
#include "game/spawn.h"
#include "game/wire/wire_protocol.h"

namespace brov::game::level {

namespace {

constexpr float LEVEL_START_HALF_EXTENT = 65536.0f;
// The stock cvars of this network protocol seed the placeholder store.
constexpr std::int32_t PLACEHOLDER_CVAR_PROTOCOL = 1;

}  // namespace

HostVariant new_host_variant(const RulesProfile& profile) {
    switch (profile.game) {
        case GameKind::Cod1: return std::monostate{};
        case GameKind::Cod2: return new_cod2_host_state();
        case GameKind::Cod4: return new_cod4_variant_state();
    }
    // Reached for a game value outside the three cases, which then gets no game-specific state.
    return std::monostate{};
}

BodyQueue new_body_queue() { return BodyQueue{}; }

VehicleWorld new_vehicle_state() { return VehicleWorld{}; }

std::unique_ptr<LevelState> new_level_state(const RulesProfile& profile, std::vector<std::string> configstrings,
                                            const host::BuiltinSet* builtins, host::GameHostHooks& hooks) {
    // A set passed in wins. The profile's function is called only without one, and a null result
    // from it ends in the same error as having no function.
    const host::BuiltinSet* set = builtins ? builtins : profile.builtin_set ? profile.builtin_set() : nullptr;
    if (!set) internal_error("a profile without a builtin set");
    auto level = std::make_unique<LevelState>(profile, fields::game_field_name_maps(), *set, hooks);

    level->host_variant = new_host_variant(profile);
    if (profile.game == GameKind::Cod4) level->cod4_links = &host::level_cod4_link_hooks();
    level->spawning.services = &level_spawn_services(profile.game);

    // The cursors use the CoD 1.1 ranges until the load recomputes them with
    // the profile's layout.
    const engine::ConfigStringLayout& layout = engine::cs_layout_cod11();
    // Taking the larger length keeps texts beyond the layout's table; resizing straight to
    // `table_length` would cut them off.
    configstrings.resize(std::max<std::size_t>(configstrings.size(), layout.table_length));
    level->own.configstrings.table = std::move(configstrings);
    engine::mark_configstrings_changed(level->own.configstrings);
    // The cursors are derived from the texts, so the table has to be padded and moved in before
    // this step.
    level->own.configstring_cursors = engine::ConfigStringAllocator::create(level->own.configstrings, layout);
    level->own.cvars = engine::seed_retail_cvars_cod1(PLACEHOLDER_CVAR_PROTOCOL);
    level->server.configstrings = &level->own.configstrings;
    level->server.layout = &layout;
    level->server.cvars = &level->own.cvars;
    level->server.console_commands = &level->own.console_commands;

    // One fresh record, copied into every slot.
    const host::ClientGameState fresh;
    level->clients.records.assign(entity::CLIENT_SLOT_COUNT, fresh);
    level->clients.slot_limit = entity::CLIENT_SLOT_COUNT;

    level->body_queue = new_body_queue();
    // A profile without a wire protocol keeps the weapon list the record was constructed with.
    if (const wire::WireProtocol* protocol = wire::wire_protocol_of_profile(profile.profile))
        level->weapon_list = wire::weapon_list_for(*protocol);
    level->vehicles = new_vehicle_state();
    level->geometry.area_tree =
        area::build_level_area_tree(math::Vec3{-LEVEL_START_HALF_EXTENT, -LEVEL_START_HALF_EXTENT, -LEVEL_START_HALF_EXTENT},
                                    math::Vec3{LEVEL_START_HALF_EXTENT, LEVEL_START_HALF_EXTENT, LEVEL_START_HALF_EXTENT});
    level->items.flags.assign(COD1_ITEM_COUNT, false);
    // Flag 0 starts set and the other 69 start clear.
    level->items.flags[0] = true;
    return level;
}

}  // namespace brov::game::level
