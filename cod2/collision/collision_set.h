#pragma once
// The common collision world of a CoD2 level. It keeps from the world record
// only the triangle partitions (as collision patches), the inline brush
// models and the planes, nodes and leafs; the world's own brushes are left
// to the clip map, which is attached and traced first.

#include <memory>

#include "world/bsp.h"
#include "world/collision/clip_world.h"
#include "world/collision/world.h"

namespace brov::cod2 {

// The content bits the brush boxes and the collision set drop.
inline constexpr std::uint32_t COD2_CONTENTS_KEPT = 0xdffffffbu;

// Builds the collision world of `world` (a record `cod2_build_world` made)
// and hands it `clip_map`. Does not fail.
std::unique_ptr<world::CollisionWorld> cod2_build_collision_set(const world::BspFileV59& world,
                                                                std::shared_ptr<const world::ClipWorld> clip_map);

// The record the collision world is built from (steps before the build).
world::BspFileV59 cod2_collision_set_record(const world::BspFileV59& world);

}  // namespace brov::cod2
