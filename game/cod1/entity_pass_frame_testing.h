#pragma once
// Test support for the frame's entity pass: records that hold no missile and
// no vehicle, so every entity takes the not-a-missile branch, and the level's
// missile records on their own, without the UO vehicles the frame adds.

#include <cstdint>
#include <optional>

#include "game/cod1/entity_pass_frame.h"
#include "game/cod1/missile_records.h"

namespace brov::game::cod1::testing {

class EntityRecordsTesting : public EntityRecordsCod1 {
public:
    VehicleGateCod1* vehicle(game::entity::EntityHandle) override { return nullptr; }
    void vehicle_think(game::entity::EntityHandle) override {}
    bool has_missile(game::entity::EntityHandle) override { return false; }
    void arm_fuse(game::entity::EntityHandle, std::int32_t) override {}
    std::optional<LiveGrenadeCod1> live_grenade(game::entity::EntityHandle) override { return std::nullopt; }
    MissileStepOutcome missile_step(game::entity::EntityHandle) override { return {}; }
    void emit_missile_events() override {}
    void mark_hit_vehicle(game::entity::EntityHandle) override {}
};

class MissileOnlyRecordsTesting final : public MissileRecordsCod1 {
public:
    using MissileRecordsCod1::MissileRecordsCod1;
    VehicleGateCod1* vehicle(game::entity::EntityHandle) override { return nullptr; }
    void vehicle_think(game::entity::EntityHandle) override {}
};

}  // namespace brov::game::cod1::testing
