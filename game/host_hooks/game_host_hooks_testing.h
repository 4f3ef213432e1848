#pragma once
// Test support: host hooks for test doubles that answer only the hooks a
// test looks at. Every other hook does nothing, or answers no touch, no
// binary mover and no vehicle.

#include <span>
#include <vector>

#include "game/host_hooks/game_host_hooks.h"

namespace brov::game::host::testing {

class GameHostHooksTesting : public GameHostHooks {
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
