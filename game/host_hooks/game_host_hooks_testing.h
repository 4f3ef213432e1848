#pragma once
// Test support: host hooks for test doubles that answer only the hooks a
// test looks at. A placement write, a mover chain and a model change do
// nothing, and there is no touch and no binary mover; every other hook is
// the served levels' (`mover::MoverHostHooks`).

#include <span>
#include <vector>

#include "game/host_hooks/game_host_hooks.h"
#include "game/mover/mover_hooks.h"

namespace brov::game::host::testing {

class GameHostHooksTesting : public mover::MoverHostHooks {
  public:
    void placement_written(GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle, PlacementField) override {}
    bool client_capsule_touches_brushes(const math::Vec3&, const math::Vec3&, const math::Vec3&,
                                        std::span<const std::vector<world::CollisionPlane>>) override {
        return false;
    }
    void trigger_mover_chain(GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle, entity::EntityHandle) override {}
    void vehicle_model_changed(GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle) override {}
    bool binary_mover_use(GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle) override { return false; }
};

}  // namespace brov::game::host::testing
