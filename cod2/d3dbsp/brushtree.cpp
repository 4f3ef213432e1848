/*
 * Builds a leaf's brush tree by recursively partitioning one run of the brush list. The entry
 * function checks the run, takes the box around its brushes and starts at depth 0. Each step looks
 * for a split and either closes the node as a leaf or writes the straddling, front and back groups
 * over the run, recursing into each group right after writing it. The node vector and the list are
 * shared by the whole recursion, and an error can leave the list partly rewritten.
 */
#include "cod2/d3dbsp/brushtree.h"

#include <cmath>
#include <limits>

namespace brov::cod2 {

namespace {

constexpr float BIG = 3.4028235e38f;

// Adds in 64 bits, so 0xffffffff + 1 counts as past the end instead of wrapping to 0.
bool run_past_end(std::uint32_t first, std::uint32_t count, std::size_t size) {
    return static_cast<std::uint64_t>(first) + count > size;
}

Result<const BrushBox*> box_of(std::span<const BrushBox> boxes, std::uint16_t brush) {
    if (brush >= boxes.size()) return make_error("brush {} out of range", brush);
    return &boxes[brush];
}

struct Split {
    bool found = false;
    std::size_t axis = 0;
    float dist = 0.0f;
};

// Every brush with the same box as the first: then no candidate has two
// brushes on each side, so the quadratic search can be skipped.
bool all_boxes_equal(std::span<const BrushBox> boxes, const std::vector<std::uint16_t>& run) {
    // The run must not be empty; the node build returns early for count 0 before it gets here.
    const BrushBox& a = boxes[run.front()];
    for (const std::uint16_t b : run) {
        for (std::size_t k = 0; k < 3; ++k) {
            // The negated comparisons make a NaN bound count as different, which sends the run to
            // the full search.
            if (!(boxes[b].mins[k] == a.mins[k]) || !(boxes[b].maxs[k] == a.maxs[k])) return false;
        }
    }
    return true;
}

// Tries both bounds of each brush on each axis as a plane c. The score is the smaller side's brush
// count less one, times the smaller distance from the node's box to the far edge of the gap. For
// two brushes at x 0..10 and two at 100..110, c = 10 gives 2 front and 2 back, distances 100 and
// 100, and score 1 * 100.
Split find_split(std::span<const BrushBox> boxes, const std::vector<std::uint16_t>& run, const math::Vec3& mins,
                 const math::Vec3& maxs) {
    Split best;
    float best_score = 0.0f;
    if (all_boxes_equal(boxes, run)) return best;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        for (const std::uint16_t candidate : run) {
            for (const float c : {boxes[candidate].mins[axis], boxes[candidate].maxs[axis]}) {
                std::int64_t front = 0, back = 0;
                float min_front = BIG, max_back = -BIG;
                for (const std::uint16_t b : run) {
                    const BrushBox& box = boxes[b];
                    // Tested first, so a flat box lying on c counts as front and not as back. A
                    // box that crosses c counts for neither.
                    if (box.mins[axis] >= c) {
                        ++front;
                        if (box.mins[axis] < min_front) min_front = box.mins[axis];
                    } else if (box.maxs[axis] <= c) {
                        ++back;
                        if (box.maxs[axis] > max_back) max_back = box.maxs[axis];
                    }
                }
                const std::int64_t m = std::min(front - 1, back - 1);
                float score = 0.0f;
                if (m >= 1) {
                    const float d_front = min_front - mins[axis];
                    const float d_back = maxs[axis] - max_back;
                    const float diff = d_back - d_front;
                    const float d = (diff < 0.0f || std::isnan(diff)) ? d_back : d_front;
                    score = static_cast<float>(m) * d;
                }
                // Strictly greater, so a tie keeps the earlier axis and brush, and a score of 0
                // gives no split.
                if (score > best_score) {
                    best_score = score;
                    best.found = true;
                    best.axis = axis;
                    // The split is the middle of the gap, not c itself: (100 + 10) * 0.5 = 55.
                    // Summing in double keeps two large coordinates from overflowing float.
                    best.dist = static_cast<float>((static_cast<double>(min_front) + static_cast<double>(max_back)) * 0.5);
                }
            }
        }
    }
    return best;
}

Status write_at(std::vector<std::uint16_t>& list, std::uint64_t pos, std::uint16_t brush) {
    if (pos >= list.size()) return make_error("brush tree writes past the list's end");
    list[pos] = brush;
    return ok();
}

}  // namespace

Result<std::uint32_t> build_brush_tree_node(BrushTreeBuild& build, std::uint32_t first, std::uint32_t count,
                                            const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t depth) {
    if (depth > BRUSH_TREE_MAX_DEPTH - 1) return make_error("brush tree deeper than {}", BRUSH_TREE_MAX_DEPTH);
    // Children are addressed by index because the recursion appends to the vector and may move its
    // storage.
    const auto index = static_cast<std::uint32_t>(build.nodes.size());
    build.nodes.emplace_back();
    if (run_past_end(first, count, build.list.size())) {
        return make_error("brush run {}+{} past the list's end", first, count);
    }
    // A copy, because the passes below overwrite the list, and the recursion reorders it, while
    // this run is still being read.
    const std::vector<std::uint16_t> run(build.list.begin() + first, build.list.begin() + first + count);
    if (count == 0) {
        build.nodes[index].first_leaf_brush = first;
        return index;
    }
    // Checks every brush number up front; the code after this indexes the boxes directly.
    for (const std::uint16_t b : run) BROV_TRY(box_of(build.boxes, b));
    const Split split = find_split(build.boxes, run, mins, maxs);
    if (!split.found) {
        if (count > BRUSH_TREE_MAX_LEAF_COUNT) return make_error("leaf brush count {} exceeded", count);
        std::uint32_t contents = 0;
        for (std::uint32_t k = 0; k < count; ++k) contents |= build.boxes[build.list[first + k]].contents;
        BrushTreeNode& leaf = build.nodes[index];
        leaf.count = static_cast<std::uint16_t>(count);
        leaf.first_leaf_brush = first;
        leaf.contents = contents;
        return index;
    }
    const std::size_t a = split.axis;
    const float s = split.dist;
    std::uint32_t contents = 0;
    std::uint8_t straddle = 0;
    std::uint32_t k = 0;
    for (const std::uint16_t b : run) {
        // Only brushes strictly crossing the split go here. One that merely touches it belongs to
        // a side.
        if (build.boxes[b].mins[a] < s && build.boxes[b].maxs[a] > s) BROV_TRY(write_at(build.list, std::uint64_t{first} + k++, b));
    }
    if (k > 0) {
        // Straddlers reach both sides of the split, so their child gets the node's whole box.
        const std::uint32_t child = BROV_TRY(build_brush_tree_node(build, first, k, mins, maxs, depth + 1));
        contents = build.nodes[child].flags ? build.nodes[child].split_contents : build.nodes[child].contents;
        straddle = 1;
        first += k;
    }
    // Shared by both sides: side 0's child box is cut with side 0's gap alone, while the stored
    // range is the smallest gap over both. With split 55 and gap 45, side 0 starts at 100 and side
    // 1 ends at 10.
    float gap = BIG;
    std::array<std::uint16_t, 2> offsets{};
    for (std::size_t side = 0; side < 2; ++side) {
        k = 0;
        for (const std::uint16_t b : run) {
            const BrushBox& box = build.boxes[b];
            // Both tests include equality, so a brush flat on the split passes each of them and is
            // written twice.
            const bool in_side = side == 0 ? box.mins[a] >= s : box.maxs[a] <= s;
            if (!in_side) continue;
            BROV_TRY(write_at(build.list, std::uint64_t{first} + k++, b));
            const float d = side == 0 ? box.mins[a] - s : s - box.maxs[a];
            const float diff = d - gap;
            if (diff < 0.0f || std::isnan(diff)) gap = d;
        }
        math::Vec3 child_mins = mins, child_maxs = maxs;
        if (side == 0) {
            child_mins[a] = s + gap;
        } else {
            child_maxs[a] = s - gap;
        }
        const std::uint32_t child = BROV_TRY(build_brush_tree_node(build, first, k, child_mins, child_maxs, depth + 1));
        // Relative to this node, so a finished tree can be appended to a larger node array without
        // changing its offsets.
        const std::uint32_t offset = child - index;
        if (offset > 65535) return make_error("brush tree child offset {} exceeded", offset);
        offsets[side] = static_cast<std::uint16_t>(offset);
        contents |= build.nodes[child].flags ? build.nodes[child].split_contents : build.nodes[child].contents;
        first += k;
    }
    // Taken only after the recursion, since a reference from before it could dangle.
    BrushTreeNode& node = build.nodes[index];
    node.flags = 1;
    node.axis = static_cast<std::uint8_t>(a);
    node.next = straddle;
    node.dist = s;
    node.range = gap;
    node.child_offset = offsets;
    node.split_contents = contents;
    return index;
}

Result<std::vector<BrushTreeNode>> build_leaf_brush_tree(std::span<const BrushBox> boxes,
                                                         std::vector<std::uint16_t>& list, std::uint32_t first,
                                                         std::uint32_t count) {
    if (run_past_end(first, count, list.size())) return make_error("brush run {}+{} past the list's end", first, count);
    // Starts inverted so the first brush sets each bound. With count 0 it stays that way, and the
    // result is a single empty leaf.
    math::Vec3 mins{BIG, BIG, BIG}, maxs{-BIG, -BIG, -BIG};
    for (std::uint32_t k = 0; k < count; ++k) {
        const BrushBox* box = BROV_TRY(box_of(boxes, list[first + k]));
        for (std::size_t a = 0; a < 3; ++a) {
            mins[a] = std::min(mins[a], box->mins[a]);
            maxs[a] = std::max(maxs[a], box->maxs[a]);
        }
    }
    BrushTreeBuild build{{}, list, boxes};
    BROV_TRY(build_brush_tree_node(build, first, count, mins, maxs, 0));
    return std::move(build.nodes);
}

}  // namespace brov::cod2
