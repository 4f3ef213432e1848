#pragma once
// Test support: entity step services for test doubles that answer only what
// a test looks at: no entity is a mover and a put-off spawn does nothing;
// the fall, landing turn, respawn and free are the product's.

#include "game/entity_step/entity_step.h"

namespace brov::game::entity_step::testing {

class EntityStepServicesTesting : public EntityStepServices {
public:
    MoverOutcome run_mover(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle) override { return {}; }
    void spawn_entity_from_keys(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle) override {}
};

}  // namespace brov::game::entity_step::testing
