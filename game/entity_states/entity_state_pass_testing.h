#pragma once
// Test support: entity-state sources for test doubles that answer only the
// questions a test looks at; no entity sits in a vehicle seat.

#include <optional>

#include "game/entity_states/entity_state_pass.h"

namespace brov::game::entity_states::testing {

class EntityStateSourcesTesting : public EntityStateSources {
public:
    std::optional<SeatOccupancy> occupied_seat(entity::EntityHandle) const override { return std::nullopt; }
};

}  // namespace brov::game::entity_states::testing
