#pragma once
// Test support for the CoD2 turret hook: a turret row made by hand.

#include <cstdint>

#include "bots/turret.h"
#include "game/entity/table.h"
#include "math/vec3.h"

namespace brov::bots::cod2::testing {

// A turret row of the given handle number (generation 0) facing `yaw` with
// the arc ±60.
inline BotTurret turret_row(std::uint32_t number, const math::Vec3& origin, float yaw) {
    BotTurret t;
    t.entity = game::entity::EntityHandle{number, 0};
    t.arc = {-60.0f, 60.0f};
    t.origin = origin;
    t.yaw = yaw;
    return t;
}

}  // namespace brov::bots::cod2::testing
