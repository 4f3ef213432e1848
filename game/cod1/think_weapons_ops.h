#pragma once
// The level lists the think's weapon steps fill for other frame steps: the
// pending turret operations (aims the think turns into views, leaves the
// turret steps carry out) and the shots heard around their shooters.

#include <cstdint>

#include "game/entity/table.h"
#include "math/vec3.h"
#include "world/stance.h"

namespace brov::game::cod1 {

// One pending turret operation, in the order queued.
struct TurretOp {
    enum class Kind : std::uint8_t { TurretAim, TurretLeave };
    Kind kind = Kind::TurretAim;
    std::uint32_t client = 0;
    game::entity::EntityHandle turret;
    // A leave's stance when mounting (none: no stance event) and the spot the user is put
    // back at.
    world::Stance stance = world::Stance::None;
    math::Vec3 spot{};
    friend bool operator==(const TurretOp&, const TurretOp&) = default;
};

// A bullet or projectile heard around the shooter.
struct RadiusEventCod1 {
    std::uint32_t source = 0;
    math::Vec3 origin{};
    float radius = 0.0f;
    friend bool operator==(const RadiusEventCod1&, const RadiusEventCod1&) = default;
};

}  // namespace brov::game::cod1
