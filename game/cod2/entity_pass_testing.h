#pragma once
// Entity pass steps for tests: every step does nothing and no game error is
// pending, so a double answers only the steps it records.

#include "game/cod2/entity_pass.h"

namespace brov::game::cod2 {

class Cod2EntityPassStepsTesting : public Cod2EntityPassSteps {
  public:
    std::optional<Cod2EntityPassRequest> run_entity(entity::EntityHandle, bool) override { return std::nullopt; }
    void update_body(std::uint32_t) override {}
    void spawn_level_entity_step() override {}
    bool game_error_pending() const override { return false; }
};

}  // namespace brov::game::cod2
