#pragma once
// Test support: the level's combat seams with turret shots that go
// nowhere, for doubles that watch the view, the look-at or the gunner alone.

#include "game/cod2/seams.h"

namespace brov::game::cod2::testing {

class CombatSeamsTesting : public Cod2LevelSeams {
public:
    void fire_weapon(const Cod2GameView&, const TurretShot&) const override {}
};

}  // namespace brov::game::cod2::testing
