#pragma once
// Test support: entity-state sources for test doubles that answer only the
// questions a test looks at: a game without vehicles or event translation.

#include <optional>

#include "game/entity_states/entity_state_pass.h"

namespace brov::game::entity_states::testing {

class EntityStateSourcesTesting : public EntityStateSources {
public:
    std::optional<SeatOccupancy> occupied_seat(entity::EntityHandle) const override { return std::nullopt; }
    // No vehicles and no event translation.
    bool has_vehicle_record(entity::EntityHandle) const override { return false; }
    void fill_vehicle_entity_state(const host::GameHost&, entity::EntityHandle, std::uint32_t, wire::NetfieldValues&,
                                   const wire::WireProtocol&) const override {}
    wire::EventTranslation translate_event() const override { return nullptr; }
};

}  // namespace brov::game::entity_states::testing
