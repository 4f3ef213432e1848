#pragma once
// The steps of freeing an entity that drop its trigger record, its place in
// the area tree, its placed model, its mover record, its link and its
// turret record, and prune the links after the pending operations. Every
// game's host frees its entities through these.

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"

namespace brov::game::host {

class WorldRecordHooks : public entity::EntityRecordHooks {
public:
    // `host` must outlive the hooks.
    explicit WorldRecordHooks(GameHost& host) : host_(host) {}

    void remove_temp_entities(entity::EntityHandle handle) override;
    // The trigger record, the looped effect and the take-damage entry.
    void remove_trigger_records(entity::EntityHandle handle) override;
    void unlink_from_area_tree(entity::EntityHandle handle) override;
    void remove_placed_model(entity::EntityHandle handle) override;
    // The spawner record, then the turret record.
    void remove_spawner_and_turret(entity::EntityHandle handle) override;
    void remove_mover_and_link(entity::EntityHandle handle) override;
    void prune_links() override;
    void clear_body_record(std::uint32_t record) override;
    // The vehicle or corpse record (`vehicle::free_vehicle`).
    void remove_vehicle_record(entity::EntityHandle handle) override;
    // The look-at result of every client record: a found trigger that is
    // the freed entity is found no longer.
    void clear_client_references(entity::EntityHandle handle) override;
    // The look-at trigger number, where it is the freed number, becomes
    // 1023 (none).
    void reset_client_entity_numbers(std::uint32_t number) override;
    // On a CoD4 host, the CoD4 records keyed by the entity.
    void remove_cod4_records(entity::EntityHandle handle) override;

protected:
    GameHost& host() { return host_; }

private:
    GameHost& host_;
};

}  // namespace brov::game::host
