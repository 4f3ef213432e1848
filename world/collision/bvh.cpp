/*
 * Sorts collision items into a tree of boxes. `build_partition_bvh` splits one run of items at a
 * time, swapping items in place so that a leaf is a contiguous range of the item list, and appends
 * nodes that link to each other by index. `build_world_bvh` runs it once or twice over the world's
 * items, joins the two subtrees under node 0 when both kinds exist, and then fills the summary
 * bytes from the leaves up. The items must already be ordered with world pieces before static
 * models, and the arrays they index must be filled, because the last pass looks up each piece's
 * model.
 */
#include "world/collision/bvh.h"


#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "world/collision/grow_box.h"

namespace brov::world {

namespace {

// `item_bin` scales by a literal 16, so a change to the bin count has to be made there too.
constexpr int BIN_COUNT = 16;

// A NaN corner makes the centroid NaN, which `bin_of` sends to bin 0.
float centroid(const BvhItem& item, int axis) { return (item.mins[axis] + item.maxs[axis]) * 0.5f; }

// Truncation toward zero to an unsigned 64-bit value, saturating, clamped to
// the last bin.
std::uint32_t bin_of(float value) {
    std::uint64_t b = 0;
    // Written as a negated comparison so that NaN takes this branch along with zero and negative
    // values.
    if (!(value > 0.0f)) {
        b = 0;
    } else if (value >= 18446744073709551616.0f) {
        // Converting a float of 2^64 or more to this integer type is undefined, so such values
        // never reach the cast.
        b = std::numeric_limits<std::uint64_t>::max();
    } else {
        b = static_cast<std::uint64_t>(value);
    }
    // The item with the largest centroid scales to 16 and belongs in bin 15.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(b, BIN_COUNT - 1));
}

// The position within the centroid range, scaled to bins: with cmin 0 and extent 10, a centroid of
// 5 gives 0.5 · 16 = bin 8. Counting and the later partition both go through this function, so an
// item cannot land on a different side than the one it was counted on.
std::uint32_t item_bin(const BvhItem& item, int axis, float cmin, float extent) {
    return bin_of(((centroid(item, axis) - cmin) / extent) * 16.0f);
}

// A run of items still to be turned into a node. The parent was appended earlier without knowing
// its children's indices; `slot` says which of its links to fill in once this node has one.
struct Task {
    std::uint32_t begin = 0;  // relative to the run
    std::uint32_t count = 0;
    std::uint32_t parent = 0;
    int slot = -1;  // -1 root, 0 first child, 1 second child
};

}  // namespace

// Half the surface area, which is enough because costs are only compared with each other. A box of
// 2 × 3 × 4 gives 8 + (12 + 6) = 26. The order of the sum is fixed since rounding could otherwise
// tip a close comparison.
float bvh_box_area(const math::Vec3& mins, const math::Vec3& maxs) {
    const auto extent = [&](int i) {
        const float d = maxs[i] - mins[i];
        return d > 0.0f ? d : 0.0f;  // a NaN extent counts as 0
    };
    const float dx = extent(0);
    const float dy = extent(1);
    const float dz = extent(2);
    return dx * dz + (dy * dz + dx * dy);
}

std::uint32_t build_partition_bvh(std::span<BvhItem> items, std::uint32_t first, std::vector<BvhNode>& nodes) {
    // A node over no items would have count 0, which is how an inner node is recognised.
    if (items.empty()) internal_error("a hierarchy over no items");
    std::uint32_t root = 0;
    std::vector<Task> stack;
    stack.push_back({0, static_cast<std::uint32_t>(items.size()), 0, -1});
    while (!stack.empty()) {
        const Task task = stack.back();
        stack.pop_back();
        // A view into the caller's list, so the swaps below reorder that list itself.
        const std::span<BvhItem> run = items.subspan(task.begin, task.count);
        const std::uint32_t n = task.count;
        GrowBox box;
        GrowBox cbox;
        for (const BvhItem& item : run) {
            box.grow(item.mins, item.maxs);
            // The split is chosen over the spread of the centroids, not of the boxes, so that
            // large overlapping boxes can still be told apart.
            math::Vec3 c{centroid(item, 0), centroid(item, 1), centroid(item, 2)};
            cbox.grow(c, c);
        }
        // Nodes are addressed by index throughout because a later push may move the vector's
        // storage.
        const auto index = static_cast<std::uint32_t>(nodes.size());
        BvhNode node;
        node.mins = box.mins;
        node.maxs = box.maxs;
        // Correct for a leaf, as a position in the whole item list. If the node is split, its
        // children overwrite both links with node indices.
        node.first = first + task.begin;
        node.second = 0;
        node.count = n;
        // Both bytes start at 1, which rules nothing out; `build_world_bvh` later replaces them
        // with exact values.
        node.has_model_pieces = 1;
        node.has_brushes_or_patches = 1;
        nodes.push_back(node);
        if (task.slot < 0) {
            root = index;
        } else if (task.slot == 0) {
            nodes[task.parent].first = index;
        } else {
            nodes[task.parent].second = index;
        }
        // A small run stays a leaf, and its nonzero count marks it as one.
        if (n <= 4) continue;

        bool have_split = false;
        float best_cost = 0.0f;
        int best_axis = 0;
        std::uint32_t best_bin = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const float extent = cbox.maxs[axis] - cbox.mins[axis];
            // An axis on which all centroids coincide cannot separate anything and would divide by
            // zero. A NaN extent is not caught here, but its items all fall into bin 0.
            if (extent <= 0.0f) continue;
            std::array<std::uint64_t, BIN_COUNT> counts{};
            std::array<GrowBox, BIN_COUNT> boxes{};
            for (const BvhItem& item : run) {
                const std::uint32_t b = item_bin(item, axis, cbox.mins[axis], extent);
                ++counts[b];
                boxes[b].grow(item.mins, item.maxs);
            }
            std::array<float, BIN_COUNT> right_cost{};
            GrowBox acc;
            std::uint64_t acc_count = 0;
            // Sweeping from the top gives, for each b, the cost of putting bins b to 15 on the
            // right, so the forward sweep can price a split without regrouping items.
            for (int b = BIN_COUNT - 1; b >= 1; --b) {
                acc.grow(boxes[static_cast<std::size_t>(b)].mins, boxes[static_cast<std::size_t>(b)].maxs);
                acc_count += counts[static_cast<std::size_t>(b)];
                right_cost[static_cast<std::size_t>(b)] =
                    bvh_box_area(acc.mins, acc.maxs) * static_cast<float>(acc_count);
            }
            GrowBox left;
            std::uint64_t left_count = 0;
            // Split m puts bins 0 to m - 1 on the left and the rest on the right.
            for (int m = 1; m < BIN_COUNT; ++m) {
                left.grow(boxes[static_cast<std::size_t>(m - 1)].mins, boxes[static_cast<std::size_t>(m - 1)].maxs);
                left_count += counts[static_cast<std::size_t>(m - 1)];
                // A split with an empty side would leave one child with the whole run again, and
                // the loop would not end.
                if (left_count == 0 || left_count == n) continue;
                const float cost = bvh_box_area(left.mins, left.maxs) * static_cast<float>(left_count) +
                                   right_cost[static_cast<std::size_t>(m)];
                // The strict comparison keeps the first of equal costs, so ties go to the lower
                // axis and then the lower bin.
                if (!have_split || cost < best_cost) {
                    have_split = true;
                    best_cost = cost;
                    best_axis = axis;
                    best_bin = static_cast<std::uint32_t>(m);
                }
            }
        }
        // Without a usable split the run is cut in the middle in its present order: five items
        // become two and three. This guarantees progress even for identical boxes.
        std::uint32_t j = n / 2;
        if (have_split) {
            const float extent = cbox.maxs[best_axis] - cbox.mins[best_axis];
            j = 0;
            // Items before j belong to the left side. They keep their relative order, while the
            // right side may be shuffled by the swaps.
            for (std::uint32_t i = 0; i < n; ++i) {
                if (item_bin(run[i], best_axis, cbox.mins[best_axis], extent) < best_bin) {
                    std::swap(run[i], run[j]);
                    ++j;
                }
            }
        }
        // From here on the node is an inner one, and its links hold node indices.
        nodes[index].count = 0;
        // The first child is popped first, so nodes come in pre-order.
        stack.push_back({task.begin + j, n - j, index, 1});
        stack.push_back({task.begin, j, index, 0});
    }
    return root;
}

void build_world_bvh(CollisionWorld& world) {
    world.bvh_nodes.clear();
    world.static_models_root = NO_STATIC_MODELS_ROOT;
    std::vector<BvhItem>& items = world.bvh_items;
    const auto total = static_cast<std::uint32_t>(items.size());
    // The number of leading world pieces, which is also where the static models start.
    std::uint32_t w = 0;
    while (w < total && items[w].kind != BVH_ITEM_STATIC_MODEL) ++w;
    for (std::uint32_t i = w; i < total; ++i) {
        // The static subtree covers everything from w to the end, so a world piece in there would
        // be skipped whenever the static models are.
        if (items[i].kind != BVH_ITEM_STATIC_MODEL) internal_error("world pieces after the static models");
    }
    const std::span<BvhItem> all(items);
    if (w > 0 && total > w) {
        // Node 0 is reserved before the subtrees are built, which puts the world's root at index
        // 1. Its box and links follow once both exist.
        world.bvh_nodes.push_back(BvhNode{});
        build_partition_bvh(all.subspan(0, w), 0, world.bvh_nodes);
        // Passing w as the start makes the static leaves point into the whole item list rather
        // than into the subspan.
        const std::uint32_t r = build_partition_bvh(all.subspan(w), w, world.bvh_nodes);
        // References into the node list are taken after the last append, since growing the vector
        // would invalidate them.
        BvhNode& root = world.bvh_nodes[0];
        const BvhNode& a = world.bvh_nodes[1];
        const BvhNode& b = world.bvh_nodes[r];
        for (int i = 0; i < 3; ++i) {
            root.mins[i] = std::min(a.mins[i], b.mins[i]);
            root.maxs[i] = std::max(a.maxs[i], b.maxs[i]);
        }
        root.first = 1;
        root.second = r;
        root.count = 0;
        world.static_models_root = r;
    } else if (total > 0) {
        build_partition_bvh(all, 0, world.bvh_nodes);
        // With static models alone their root is node 0; with world pieces alone the value stays
        // at "none".
        if (w == 0) world.static_models_root = 0;
    }

    // Children always follow their parent, so one backward pass sees every
    // child before its parent.
    for (std::size_t k = world.bvh_nodes.size(); k-- > 0;) {
        BvhNode& node = world.bvh_nodes[k];
        if (node.count == 0) {
            const BvhNode& a = at(world.bvh_nodes, node.first);
            const BvhNode& b = at(world.bvh_nodes, node.second);
            node.has_model_pieces = (a.has_model_pieces | b.has_model_pieces) != 0 ? 1 : 0;
            node.has_brushes_or_patches = (a.has_brushes_or_patches | b.has_brushes_or_patches) != 0 ? 1 : 0;
            continue;
        }
        std::uint8_t model_pieces = 0;
        std::uint8_t brushes_or_patches = 0;
        for (std::uint32_t i = 0; i < node.count; ++i) {
            const BvhItem& item = at(items, std::size_t{node.first} + i);
            switch (item.kind) {
            case BVH_ITEM_BRUSH:
                brushes_or_patches = 1;
                // Model 0 is the world; any other number marks a piece of an inline model.
                if (at(world.brushes, item.index).model != 0) model_pieces = 1;
                break;
            // Terrain leaves the brush-or-patch byte alone, so a subtree of world terrain ends
            // with both bytes at 0.
            case BVH_ITEM_TERRAIN:
                if (at(world.terrain_partition_models, item.index) != 0) model_pieces = 1;
                break;
            case BVH_ITEM_PATCH:
                brushes_or_patches = 1;
                if (at(world.patches, item.index).model != 0) model_pieces = 1;
                break;
            // Static models land here and count as model pieces whatever they contain.
            default: model_pieces = 1; break;
            }
        }
        node.has_model_pieces = model_pieces;
        node.has_brushes_or_patches = brushes_or_patches;
    }
}

}  // namespace brov::world
