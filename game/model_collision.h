#pragma once
// The collision of entity models for the entity traces of the CoD1 family
// and CoD2: each model name loaded once per level and kept, absent included,
// with the files each load read so a later level can count their archives
// as referenced again without reading them.

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "world/collision/world.h"
#include "world/xmodel_load.h"

namespace brov::game {

using EntityModelCollision = world::PropCollision<world::StaticTriangle, world::StaticPartition>;

struct EntityModelCollisionCache {
    // Model name (exact) to its collision; none when it does not load.
    ExactNameTable<std::optional<EntityModelCollision>> models;
    // The files each name's load read in this level.
    ExactNameTable<std::vector<std::string>> level_files;
    // Lists of earlier loads still to be replayed in this level.
    ExactNameTable<std::vector<std::string>> replay_files;
};

}  // namespace brov::game
