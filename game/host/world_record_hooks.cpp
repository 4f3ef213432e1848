/*
 * Carries out the steps of freeing an entity on the records the host keeps outside the entity
 * table. Each step erases or resets one group of records, and the caller that frees the entity
 * decides which steps run and in what order. Most records are found by the full handle, number and
 * generation, while the area tree and the last client step go by the number alone.
 */
#include "game/host/world_record_hooks.h"

#include "game/area/area_tree.h"
#include "game/area/relink.h"
#include "game/host/game_host.h"
#include "game/level/level_records.h"
#include "game/link_ops.h"
#include "game/turret_ops.h"
#include "game/bodies/body_queue.h"
#include "game/temp_entity/temp_entity.h"
#include "game/vehicle/corpse.h"
#include "world/entity_numbers.h"

namespace brov::game::host {

void WorldRecordHooks::remove_temp_entities(entity::EntityHandle handle) {
    temp_entity::remove_temp_entities(host_, handle);
}

void WorldRecordHooks::remove_trigger_records(entity::EntityHandle handle) {
    host_.triggers.erase(handle.packed());
    host_.looped_effects.erase(handle.packed());
    host_.combat.damageable.erase(handle.packed());
}

void WorldRecordHooks::unlink_from_area_tree(entity::EntityHandle handle) {
    area::area_unlink_entity(host_.geometry.area_tree, handle.number);
}

void WorldRecordHooks::remove_placed_model(entity::EntityHandle handle) {
    area::remove_placed_model(host_, handle.number, handle.generation);
}

void WorldRecordHooks::remove_spawner_and_turret(entity::EntityHandle handle) {
    host_.items.spawners.erase(handle.packed());
    remove_turret_record(host_, handle);
}

void WorldRecordHooks::remove_mover_and_link(entity::EntityHandle handle) {
    host_.movers.erase(handle.packed());
    host_.linking.links.erase(handle);
}

void WorldRecordHooks::prune_links() { game::prune_links(host_); }

void WorldRecordHooks::clear_body_record(std::uint32_t record) { bodies::clear_body_record(host_.body_queue, record); }

void WorldRecordHooks::clear_client_references(entity::EntityHandle handle) {
    for (ClientGameState& record : host_.clients.records) {
        // The generation has to match too, since a number can be used again: a result for an
        // earlier entity with this number is left alone. The number itself is not touched here.
        if (record.lookat_found && record.lookat_number == handle.number &&
            record.lookat_generation == handle.generation) {
            record.lookat_found = false;
        }
    }
}

void WorldRecordHooks::reset_client_entity_numbers(std::uint32_t number) {
    for (ClientGameState& record : host_.clients.records) {
        // This goes by number alone, so it also resets records whose generation differs from that
        // of the freed entity, and it leaves the found flag as it is.
        if (record.lookat_number == number) record.lookat_number = world::ENTITY_NUM_NONE;
    }
}

void WorldRecordHooks::remove_cod4_records(entity::EntityHandle handle) {
    cod4::remove_entity_records(host_.host_variant, handle);
}

void WorldRecordHooks::remove_vehicle_record(entity::EntityHandle handle) { vehicle::free_vehicle(host_, handle); }

}  // namespace brov::game::host
