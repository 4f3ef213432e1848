#pragma once
// What the level keeps of its game files: the source of models and weapon
// files (none: nothing loads), the file set whose archives the entity model
// loads mark, and what was read from them once per level: hit rigs, model
// collision shapes, model boxes by model path (`vehicle::model_bounds`) and
// the CoD1 family's weapon definitions by weapon index (none before the level
// loads its weapons). The level holds one `LevelAssets` (`host.assets`).
// Main thread only.

#include <memory>

#include "fs/asset_source.h"
#include "game/hitrig.h"
#include "game/model_collision.h"
#include "game/vehicle/records.h"
#include "game/weapon/level_weapons.h"

namespace brov::game {

struct LevelAssets {
    std::shared_ptr<const fs::AssetSource> source;
    fs::FileSet* file_set = nullptr;
    HitRigCache hit_rigs;
    EntityModelCollisionCache model_collisions;
    vehicle::ModelBoundsCache model_bounds;
    std::shared_ptr<const weapon::LevelWeapons> weapons;
};

}  // namespace brov::game
