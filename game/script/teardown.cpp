/*
 * Gathers what outlives a level into a carry while the outgoing level still stands. The `pers`
 * arrays are lifted entity by entity through the live handles of the table, and the shared caches
 * and data are assigned over from the level's members. Without a level state the `pers` entries
 * are none and the area tree keeps its default, but the rest is still carried.
 */
#include "game/script/teardown.h"

#include <utility>

#include "game/entity/table.h"
#include "game/host/game_host.h"
#include "gsc/vm/carry.h"

namespace brov::game::script {

std::vector<std::optional<gsc::vm::LiftedTree>> mark_entity_field_arrays(const Level& level, std::uint32_t first,
                                                                         std::uint32_t end) {
    // An `end` at or below `first` gives an empty result instead of a wrapped unsigned size, and
    // the loop below then runs zero times.
    std::vector<std::optional<gsc::vm::LiftedTree>> out(end > first ? end - first : 0);
    if (!level.state) return out;
    const entity::EntityTable& table = level.state->table();
    for (std::uint32_t number = first; number < end; ++number) {
        const std::optional<entity::EntityHandle> handle = table.entity_handle_at(number);
        if (!handle) continue;
        const entity::GameEntity* record = table.get(handle->number, handle->generation);
        if (record == nullptr || !record->client_cells || record->client_cells->size() <= entity::CLIENT_PERS) continue;
        const gsc::Value& pers = (*record->client_cells)[entity::CLIENT_PERS];
        if (pers.kind() != gsc::ValueKind::Array) continue;
        out[number - first] = gsc::vm::lift_array(level.vm, pers.as_array());
    }
    return out;
}

LevelCarry clear_level_state(Level& level) {
    LevelCarry carry;
    carry.saved_pers = mark_entity_field_arrays(level, 0, entity::CLIENT_SLOT_COUNT);
    if (level.state) carry.world.area_tree = level.state->geometry.area_tree;
    carry.game_roots = gsc::vm::lift_game(level.vm);
    carry.world.map_data = level.map_data;
    carry.level_cache = level.compile_cache;
    carry.gametype_cache = level.compile_cache ? level.compile_cache->gametype : nullptr;
    carry.weapon_data = level.weapon_data;
    return carry;
}

}  // namespace brov::game::script
