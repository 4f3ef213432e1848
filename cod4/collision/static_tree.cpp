/*
 * Builds the tree by recursive median splits over an index array and answers segment queries by
 * walking it with an explicit stack. The shapes themselves never move: splitting reorders `order`,
 * and each leaf refers to a run of that array. Builder and query both depend on the depth-first
 * node layout, so a change to one needs the matching change in the other.
 */
#include "cod4/collision/static_tree.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "world/collision/shape_hit.h"

namespace brov::cod4::collision {

namespace {

// Appends the subtree for order[begin, end) to the node list. The range must not be empty, or the
// box would stay at its inverted infinities.
void build_range(std::span<const StaticModelShape> shapes, StaticTree& tree, std::uint32_t begin,
                 std::uint32_t end) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    math::Vec3 mins{INF, INF, INF};
    math::Vec3 maxs{-INF, -INF, -INF};
    for (std::uint32_t i = begin; i < end; ++i) {
        const StaticModelShape& s = shapes[tree.order[i]];
        for (std::size_t a = 0; a < 3; ++a) {
            mins[a] = mins[a] < s.abs_mins[a] ? mins[a] : s.abs_mins[a];
            maxs[a] = maxs[a] > s.abs_maxs[a] ? maxs[a] : s.abs_maxs[a];
        }
    }
    const auto p = static_cast<std::uint32_t>(tree.nodes.size());
    tree.nodes.push_back({mins, maxs, begin, end - begin});
    const std::uint32_t length = end - begin;
    if (length <= STATIC_TREE_LEAF_SIZE) return;

    const float ex = maxs[0] - mins[0];
    const float ey = maxs[1] - mins[1];
    const float ez = maxs[2] - mins[2];
    const auto greater = [](float a, float b) { return !(a <= b); };  // NaN counts as greater
    std::size_t axis = 0;
    // Ties favour the earlier axis: extents 10, 10, 4 split along x, and 4, 6, 6 along y.
    if (greater(ey, ex) || greater(ez, ex)) axis = ey >= ez ? 1 : 2;

    const std::uint32_t k = length / 2;
    const auto key = [&](std::uint32_t shape) {
        const StaticModelShape& s = shapes[shape];
        return total_order_key(s.abs_mins[axis] + s.abs_maxs[axis]);
    };
    // Only the partition around position k matters, so a full sort is not needed. Nine shapes give
    // k = 4: four go to the first child and five to the second. The integer keys keep the
    // comparison a valid ordering even when a centre is NaN.
    std::nth_element(tree.order.begin() + begin, tree.order.begin() + begin + k, tree.order.begin() + end,
                     [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });

    // The node is reached by index because the recursive calls grow the vector and may move its
    // elements. Its second child's index is known only once the whole first subtree has been
    // appended.
    tree.nodes[p].count = 0;
    build_range(shapes, tree, begin, begin + k);
    tree.nodes[p].first = static_cast<std::uint32_t>(tree.nodes.size());
    build_range(shapes, tree, begin + k, end);
}

}  // namespace

// Negative floats have their lower 31 bits flipped, so a larger magnitude gives a smaller key;
// others keep their bits. Thus -0 becomes -1 and +0 becomes 0.
std::int32_t total_order_key(float v) {
    const auto i = std::bit_cast<std::int32_t>(v);
    const auto sign = static_cast<std::uint32_t>(i >> 31);
    return i ^ static_cast<std::int32_t>(sign >> 1);
}

StaticTree build_static_tree(std::span<const StaticModelShape> shapes) {
    StaticTree tree;
    tree.order.resize(shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) tree.order[i] = static_cast<std::uint32_t>(i);
    if (!shapes.empty()) build_range(shapes, tree, 0, static_cast<std::uint32_t>(shapes.size()));
    return tree;
}

void query_static_tree(const StaticTree& tree, const math::Vec3& start, const math::Vec3& end, float bound,
                       std::vector<std::uint32_t>& out) {
    out.clear();
    if (tree.nodes.empty()) return;
    // The first child goes on top, so it is visited first.
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const std::uint32_t index = stack.back();
        const StaticTreeNode& node = tree.nodes.at(index);
        if (!world::segment_meets_box_cod4(node.mins, node.maxs, start, end, bound)) {
            stack.pop_back();
        } else if (node.count == 0) {
            // The second child takes over this node's stack entry and the first child is pushed
            // above it.
            stack.back() = node.first;
            stack.push_back(index + 1);
        } else {
            for (std::uint32_t i = 0; i < node.count; ++i) out.push_back(tree.order.at(node.first + i));
            stack.pop_back();
        }
    }
    // Leaves are met in tree order, so the indexes need sorting. They cannot repeat, since the
    // leaves' runs do not overlap.
    std::sort(out.begin(), out.end());
}

}  // namespace brov::cod4::collision
