#pragma once
// The shape check of trees stored as one array whose children always lie
// after their parent: the clip map's collision aabb trees and brush trees,
// and the node trees of the CoD2 and CoD4 map files. One pass in index order
// sees every parent before its children, so it finds a child at or before
// its parent, a child past the end, a node with two parents and a node more
// than 255 below its root. Nodes that are nobody's child are roots, so one
// array may hold many trees.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/error.h"

namespace brov::world {

// The deepest a node may lie below its root.
inline constexpr std::uint32_t TREE_DEPTH_LIMIT = 255;

// Appends the children of node `node`, in order, to `out` (left empty for
// a childless node). A child index may be anything, negative included; the
// check judges it.
using TreeChildren = std::function<void(std::size_t node, std::vector<std::int64_t>& out)>;

// Checks `node_count` nodes. The errors: "node {}: child {} of {} is not
// past it" (node, child, node count), "node {} has two parents" (child) and
// "node {} lies {} deep" (child, depth). The caller adds its own context.
Status check_tree(std::size_t node_count, const TreeChildren& children);

}  // namespace brov::world
