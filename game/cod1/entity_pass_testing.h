#pragma once
// Test support: entity-pass steps whose body-queue step settles nothing and
// whose HUD elements' steps count as running, so a test double answers only
// the per-entity step it watches.

#include <cstdint>

#include "game/cod1/entity_pass.h"

namespace brov::game::cod1::testing {

class EntityPassStepsTesting : public EntityPassSteps {
public:
    void update_body_flags(std::uint32_t) override {}
    bool runs_hud_elements() const override { return true; }
};

}  // namespace brov::game::cod1::testing
