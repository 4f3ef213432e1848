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
    game::script::VehicleServices& vehicles() override { return game::script::no_vehicle_services(); }
    float player_reach_factor(const Explosion& explosion, const math::Vec3& origin, const math::Vec3&) override {
        return explosion_reach_factor(world(), explosion, origin);
    }
};

}  // namespace brov::game::cod1::testing
