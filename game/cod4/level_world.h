#pragma once
// The level world of a CoD4 map. CoD4 collision lives wholly in the map's
// clip map, so the record is a shell around it: a collision world without
// geometry of its own whose traces all go to the clip map, and a map world
// without clusters, in which everything counts as visible, holding the
// bounds of the clip map's inline models. The lists the
// bots read from CoD1 maps stay empty and there are no static props.

#include <memory>

#include "game/level/level_world.h"
#include "world/collision/clip_world.h"

namespace brov::game::cod4 {

// Builds the record around `clip_map` (shared with the caller, never null in
// practice; a null one leaves the collision world without a clip world).
// Cannot fail.
std::shared_ptr<level::LevelWorld> build_level_world_cod4(std::shared_ptr<const world::ClipWorld> clip_map);

}  // namespace brov::game::cod4
