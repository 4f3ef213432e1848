#pragma once
// A real script context over a fresh atom table and heap, as the entity
// table and the game host need it in tests and benchmarks; and record hooks
// for a table that no host owns.

#include "game/entity/table.h"
#include "gsc/atom.h"
#include "gsc/heap.h"
#include "gsc/vm/ctx.h"

namespace brov::game::entity::testing {

struct ScriptFixture {
    gsc::AtomTable atoms;
    gsc::Heap heap;
    gsc::vm::NotifyQueue notifies;
    gsc::vm::CallQueue calls;
    gsc::vm::ScriptCtx ctx{atoms, heap, notifies, calls, gsc::StructId{}, gsc::ArrayId{}};
};

// Hooks of a table with no host around it: there is no record to drop, so
// every teardown step does nothing. A test overrides the steps it watches.
class EntityRecordHooksTesting : public EntityRecordHooks {
public:
    void remove_temp_entities(EntityHandle) override {}
    void remove_spawner_and_turret(EntityHandle) override {}
    void remove_vehicle_record(EntityHandle) override {}
    void clear_client_references(EntityHandle) override {}
    void remove_cod4_records(EntityHandle) override {}
    void remove_trigger_records(EntityHandle) override {}
    void unlink_from_area_tree(EntityHandle) override {}
    void remove_placed_model(EntityHandle) override {}
    void remove_mover_and_link(EntityHandle) override {}
    void reset_client_entity_numbers(std::uint32_t) override {}
    void clear_body_record(std::uint32_t) override {}
    void prune_links() override {}
};

}  // namespace brov::game::entity::testing
