#pragma once
// The entity pass steps of a served CoD2 level: each entity runs the
// per-entity step every game's pass runs (movers, link follows, items, due
// thinks, artillery, turret heat), a mover's plan counting as gone through
// since the CoD2 pass has no push request; the body queue clears its timed
// flags; a pending game error of the level ends the pass. Main thread only.

#include "game/cod2/entity_pass.h"
#include "game/script/load.h"

namespace brov::hosts::cod2 {

class Cod2LevelEntitySteps final : public game::cod2::Cod2EntityPassSteps {
  public:
    explicit Cod2LevelEntitySteps(game::script::Level& level) : level_(level) {}

    std::optional<game::cod2::Cod2EntityPassRequest> run_entity(game::entity::EntityHandle entity,
                                                                bool parent_ran) override;
    void update_body(std::uint32_t number) override;
    // The shared step asks for no spawn; a request for one spawns an entity
    // in a context of its own, holding a timed action of kind 4 due 500 ms
    // on and its next think 100 ms on (`spawn_short_lived_entity`).
    void spawn_level_entity_step() override;
    bool game_error_pending() const override;

  private:
    game::script::Level& level_;
};

}  // namespace brov::hosts::cod2
