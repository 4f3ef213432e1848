#pragma once
// The combat services of a CoD2 level's turrets, look-at and identify: the
// defaults, with a turret's shot fired through the level's CoD2 weapon fire
// as a shot of the gunner from the turret's muzzle. Main thread only.

#include <memory>

#include "game/cod2/seams.h"

namespace brov::hosts::cod2 {

class Cod2LevelRules;

std::unique_ptr<game::cod2::Cod2CombatSeams> make_level_combat_seams(Cod2LevelRules& rules);

}  // namespace brov::hosts::cod2
