#pragma once
// The cross-checks of a loaded CoD2 map. `validate_d3dbsp` runs them in a
// fixed order and stops at the first failure; a map it accepts has every
// index, count and run inside the lump it names, so the world, clip map and
// brush tree builders index it without checking again. Several messages keep
// the field and limit names of the game's own map loader, so a map author can
// match them.

#include <cstddef>

#include "base/error.h"
#include "cod2/d3dbsp/reader.h"

namespace brov::cod2 {

inline constexpr std::size_t D3DBSP_MAX_SUBMODELS = 1023;
inline constexpr std::size_t D3DBSP_MAX_BRUSHES = 65535;

// Accepts `map` or gives the first failing check's message (the node walk
// under "bsp nodes", the collision aabb trees under "collision aabb trees").
Status validate_d3dbsp(const D3dbspMap& map);

// The walk over the nodes from node 0: `world::check_bsp_node_tree` on the
// map's nodes with `node_count` nodes and `leaf_count` leafs.
Status check_d3dbsp_node_tree(std::size_t node_count, std::size_t leaf_count, const D3dbspMap& map);

// The shape of the collision aabb trees (the first `aabb_count` of lump 34):
// every child after its parent and inside the lump, no aabb with two parents,
// none deeper than 255 below its root; `world::check_tree`'s messages.
Status check_node_tree_cod2(std::size_t aabb_count, const D3dbspMap& map);

}  // namespace brov::cod2
