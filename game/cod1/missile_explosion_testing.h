#pragma once
// Test support: explosion services of CoD 1.1 with no collision world, so
// nothing blocks a blast.

#include <cstdint>

#include "game/cod1/missile_explosion.h"

namespace brov::game::cod1::testing {

class ExplosionServicesTesting : public ExplosionServicesCod1 {
public:
    const world::CollisionWorld* world() override { return nullptr; }
    std::int32_t protocol() override { return 1; }
};

}  // namespace brov::game::cod1::testing
