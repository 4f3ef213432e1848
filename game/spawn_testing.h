#pragma once
// Test support: spawn services for test doubles that answer only the
// services a test looks at; an item keeps its angles where it lands.

#include "game/spawn.h"

namespace brov::game::testing {

class SpawnServicesTesting : public SpawnServices {
  public:
    math::Vec3 rotate_by_yaw_pitch(const math::Vec3& angles, const math::Vec3&, bool) override { return angles; }
};

}  // namespace brov::game::testing
