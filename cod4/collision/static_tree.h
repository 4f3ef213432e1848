#pragma once
// The bounding-volume tree over a CoD4 world's static model shapes: built
// once with the world, read by any thread. Each inner node splits its
// shapes at the median of their centres along its longest axis; a leaf holds
// at most 8. The nodes lie in depth-first order, so an inner node's first
// child is the node after it and `first` names its second child.

#include <cstdint>
#include <span>
#include <vector>

#include "cod4/collision/static_models.h"
#include "math/vec3.h"

namespace brov::cod4::collision {

inline constexpr std::uint32_t STATIC_TREE_LEAF_SIZE = 8;

struct StaticTreeNode {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    // A leaf: its first entry of `order`; an inner node: its second child.
    std::uint32_t first = 0;
    // A leaf: its number of shapes (1 to 8); 0 marks an inner node.
    std::uint32_t count = 0;
};

struct StaticTree {
    std::vector<StaticTreeNode> nodes;
    // A permutation of the shape indexes; each leaf names a run of it.
    std::vector<std::uint32_t> order;
};

// No shapes give no nodes and an empty order.
StaticTree build_static_tree(std::span<const StaticModelShape> shapes);

// The shapes of every leaf whose box the segment start..end meets for a
// segment parameter in [0, bound], ascending and without repeats.
void query_static_tree(const StaticTree& tree, const math::Vec3& start, const math::Vec3& end, float bound,
                       std::vector<std::uint32_t>& out);

// The key of the IEEE total order of a single (−0 below +0, NaNs at the
// ends), as a signed integer.
std::int32_t total_order_key(float v);

}  // namespace brov::cod4::collision
