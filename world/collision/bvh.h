#pragma once
// The bounding-volume hierarchy over every piece of a collision world: a
// binned surface-area split (16 bins per axis, single precision), nodes in
// pre-order, leaves of at most four items, and the static models in a subtree
// of their own so that traces can leave them out. The build keeps its own
// stack, so a soup of hundreds of thousands of items builds as safely as a
// small map.

#include <cstdint>
#include <span>
#include <vector>

#include "world/collision/world.h"

namespace brov::world {

// Builds the subtree over `items` (reordered in place; `first` is the
// position of items[0] in the whole item list), appending its nodes in
// pre-order, and returns the index of its root. `items` must not be empty.
std::uint32_t build_partition_bvh(std::span<BvhItem> items, std::uint32_t first, std::vector<BvhNode>& nodes);

// The root layout over `world.bvh_items` (world pieces first, then the static
// models), `static_models_root` and the two summary bytes of every node. The
// pieces the items name must exist in the world.
void build_world_bvh(CollisionWorld& world);

// area(box) = dx·dz + (dy·dz + dx·dy) in single precision, extents clamped
// below at 0 (NaN counts as 0).
float bvh_box_area(const math::Vec3& mins, const math::Vec3& maxs);

}  // namespace brov::world
