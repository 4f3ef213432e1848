#pragma once
// Test support: entity step services for test doubles that answer only what
// a test looks at: no entity is a mover and a put-off spawn does nothing;
// the fall, landing turn, respawn and free are the served levels'.

#include "game/entity_step/entity_step.h"
#include "game/mover/mover_hooks.h"

namespace brov::game::entity_step::testing {

class EntityStepServicesTesting : public mover::MoverEntityStepServices {
public:
    MoverOutcome run_mover(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle) override { return {}; }
    void spawn_entity_from_keys(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle) override {}
};

}  // namespace brov::game::entity_step::testing
