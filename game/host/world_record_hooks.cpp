#include "game/host/world_record_hooks.h"

#include "game/area/area_tree.h"
#include "game/area/relink.h"

namespace brov::game::host {

void WorldRecordHooks::remove_trigger_records(entity::EntityHandle handle) {
    host_.triggers.erase(handle.packed());
    host_.looped_effects.erase(handle.packed());
    host_.damageable.erase(handle.packed());
}

void WorldRecordHooks::unlink_from_area_tree(entity::EntityHandle handle) {
    area::area_unlink_entity(host_.area_tree, handle.number);
}

void WorldRecordHooks::remove_placed_model(entity::EntityHandle handle) {
    area::remove_placed_model(host_, handle.number, handle.generation);
}

void WorldRecordHooks::remove_mover_and_link(entity::EntityHandle handle) { host_.movers.erase(handle.packed()); }

}  // namespace brov::game::host
