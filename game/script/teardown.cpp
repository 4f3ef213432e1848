#include "game/script/teardown.h"

#include <utility>

#include "game/entity/table.h"
#include "gsc/vm/carry.h"

namespace brov::game::script {

LevelCarry clear_level_state(Level& level) {
    LevelCarry carry;
    carry.saved_pers.resize(entity::CLIENT_SLOT_COUNT);
    if (level.state) {
        const entity::EntityTable& table = level.state->table();
        for (std::uint32_t client = 0; client < entity::CLIENT_SLOT_COUNT; ++client) {
            const std::optional<entity::EntityHandle> handle = table.entity_handle_at(client);
            if (!handle) continue;
            const entity::GameEntity* record = table.get(handle->number, handle->generation);
            if (record == nullptr || !record->client_cells || record->client_cells->size() <= entity::CLIENT_PERS) continue;
            const gsc::Value& pers = (*record->client_cells)[entity::CLIENT_PERS];
            if (pers.kind() != gsc::ValueKind::Array) continue;
            carry.saved_pers[client] = gsc::vm::lift_array(level.vm, pers.as_array());
        }
        carry.world.area_tree = level.state->area_tree;
    }
    carry.game_roots = gsc::vm::lift_game(level.vm);
    carry.world.map_data = level.map_data;
    carry.level_cache = level.compile_cache;
    carry.gametype_cache = level.compile_cache ? level.compile_cache->gametype : nullptr;
    carry.weapon_data = level.weapon_data;
    return carry;
}

}  // namespace brov::game::script
