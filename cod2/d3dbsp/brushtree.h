#pragma once
// The brush tree of one clip-map leaf: a small binary tree of axial splits
// over the leaf's brushes, so a trace or point query tests only the brushes
// near it. The build rewrites the leaf's run of the leaf brush list in place
// so every tree leaf names a contiguous run. The clients build their clip
// maps the same way and prediction must agree, so the split choice, the
// node order and the list order are fixed: a node is appended before its
// children, the straddle child (right after its parent) first, then side 0
// (at or above the split), then side 1 (at or below). A zero-thickness brush
// lying exactly on the split is written into both sides, so the side runs
// may reach past the parent's run; the end of the list is the only guard.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "math/vec3.h"
#include "world/clipmap/clip_map.h"

namespace brov::cod2 {

// The axial box and contents of one map brush.
struct BrushBox {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t contents = 0;
};

// A leaf (`flags` 0: count, first, contents) or a split (`flags` 1: axis,
// `next` the straddle flag, `dist` the split, `range` the gap, the two
// child offsets and `split_contents`).
using BrushTreeNode = world::LeafBrushNode;

inline constexpr std::uint32_t BRUSH_TREE_MAX_DEPTH = 1024;
inline constexpr std::uint32_t BRUSH_TREE_MAX_LEAF_COUNT = 32767;

struct BrushTreeBuild {
    std::vector<BrushTreeNode> nodes;
    std::vector<std::uint16_t>& list;
    std::span<const BrushBox> boxes;
};

// The tree over `list[first .. first + count)`, root first. Errors: "brush
// run {}+{} past the list's end", "brush {} out of range", "brush tree deeper
// than {}", "leaf brush count {} exceeded", "brush tree writes past the
// list's end", "brush tree child offset {} exceeded".
Result<std::vector<BrushTreeNode>> build_leaf_brush_tree(std::span<const BrushBox> boxes,
                                                         std::vector<std::uint16_t>& list, std::uint32_t first,
                                                         std::uint32_t count);

// Appends one node and its subtree for the run with the box (mins, maxs) at
// `depth`, giving the node's index.
Result<std::uint32_t> build_brush_tree_node(BrushTreeBuild& build, std::uint32_t first, std::uint32_t count,
                                            const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t depth);

}  // namespace brov::cod2
