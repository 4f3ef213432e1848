/*
 * Flattens a map's node tree into leaf tables and answers segment, box and point queries against
 * them. build_leaf_walk copies the nodes with their planes, appends the kept pieces of each leaf
 * to one shared item list, and then has the item bounds filled in from the world's boxes. The
 * queries take finished tables as const and keep their working state local to the call.
 * trace_leaf_walk drives segment queries through a visitor, which receives the leafs and also
 * decides, by the fraction it reports, how far the walk goes. In all walks a child of zero or more
 * is a node index and a negative one is an encoded leaf.
 */
#include "world/leafwalk.h"

#include <algorithm>

#include "base/internal_error.h"
#include "math/vec3.h"

namespace brov::world {

namespace {

constexpr std::size_t FIXED_STACK = 64;

// A last-in, first-out stack of 64 entries that spills into a heap list; the
// spilled entries are popped first, so the order stays strictly LIFO.
template <typename T>
class SpillStack {
public:
    void push(const T& v) {
        if (fixed_count_ < FIXED_STACK && spill_.empty()) {
            fixed_[fixed_count_++] = v;
        } else {
            spill_.push_back(v);
        }
    }
    bool empty() const { return fixed_count_ == 0 && spill_.empty(); }
    // The caller must check empty() first. Spilling starts only when the array is full and the
    // spill is drained before the array shrinks, so a spilled entry is newer than those in the
    // array.
    T pop() {
        if (!spill_.empty()) {
            T v = spill_.back();
            spill_.pop_back();
            return v;
        }
        return fixed_[--fixed_count_];
    }

private:
    // Only the entries below `fixed_count_` are ever read, so they start
    // unset: a walk of a few nodes writes those it pushes, not all 64.
    std::array<T, FIXED_STACK> fixed_;
    std::size_t fixed_count_ = 0;
    std::vector<T> spill_;
};

// Without member initialisers, so that the stack's room of them starts
// unset; every entry is written whole before it is pushed.
struct WalkEntry {
    std::int32_t node;
    float p1f;
    float p2f;
    math::Vec3 p1;
    math::Vec3 p2;
};

// Expects a negative child: -1 gives leaf 0 and -5 gives leaf 4. Adding one before negating keeps
// even the lowest 32-bit value in range.
std::uint32_t leaf_index_of(std::int32_t child) { return static_cast<std::uint32_t>(-(child + 1)); }

// Works in double and rounds to float once, at the end, so the split points do not pick up extra
// single-precision error.
float lerp_point(float a, float b, double frac) {
    return static_cast<float>(static_cast<double>(a) + frac * (static_cast<double>(b) - static_cast<double>(a)));
}

}  // namespace

// The comparison is exact because types 0 to 2 let the walks read a single coordinate in place of
// a dot product. A normal of 0.9999 on x is therefore still type 3.
std::uint8_t leaf_plane_type(const math::Vec3& normal) {
    if (normal[0] == 1.0f) return 0;
    if (normal[1] == 1.0f) return 1;
    if (normal[2] == 1.0f) return 2;
    return 3;
}

// The three leaf lists are parallel, one entry per leaf, so differing lengths mean that a leaf
// number cannot be used across them.
bool map_has_leaf_tree(const BspFileV59& map) {
    if (map.nodes.empty()) return false;
    return map.leaf_areas.size() == map.leaf_lists.size() && map.leaf_lists.size() == map.leaf_extra.size();
}

std::vector<LeafNode> build_leaf_nodes(const BspFileV59& map) {
    std::vector<LeafNode> nodes;
    nodes.reserve(map.nodes.size());
    // The order of the map's nodes must be kept, since children refer to nodes by their position
    // in this list.
    for (const BspNode& n : map.nodes) {
        const BspPlane& plane = map.plane(n.plane);
        LeafNode node;
        node.children = n.children;
        node.normal = plane.normal;
        node.dist = plane.dist;
        node.type = leaf_plane_type(plane.normal);
        nodes.push_back(node);
    }
    return nodes;
}

void build_leaf_items(LeafWalkTables& tables, const PieceBoxes& boxes) {
    // item.index counts within the world's list of its kind, not within the map's, so the boxes
    // passed in must be in the world's order.
    for (LeafItem& item : tables.leaf_items) {
        const PieceBox* box = nullptr;
        switch (item.kind) {
        case LEAF_ITEM_BRUSH: box = &at(boxes.brushes, item.index); break;
        case LEAF_ITEM_TERRAIN: box = &at(boxes.terrain, item.index); break;
        case LEAF_ITEM_PATCH: box = &at(boxes.patches, item.index); break;
        default: internal_error("leaf item of an unknown kind");
        }
        item.mins = box->mins;
        item.maxs = box->maxs;
    }
}

LeafWalkTables build_leaf_walk(const BspFileV59& map, std::span<const PieceMapEntry> brush_map,
                               std::span<const PieceMapEntry> terrain_map, std::span<const PieceMapEntry> patch_map,
                               const PieceBoxes& boxes) {
    LeafWalkTables tables;
    if (!map_has_leaf_tree(map)) return tables;
    tables.leaf_nodes = build_leaf_nodes(map);
    tables.leaf_ranges.reserve(map.leaf_lists.size());
    tables.leaf_brush_counts.reserve(map.leaf_lists.size());
    for (const BspLeafList& leaf : map.leaf_lists) {
        LeafRange range;
        // A leaf's items lie side by side in the shared list, starting at its current end. A piece
        // listed by several leafs gets one item in each of them.
        range.first = static_cast<std::uint32_t>(tables.leaf_items.size());
        std::uint32_t brushes = 0;
        for (std::uint32_t i = 0; i < leaf.leaf_brush_count; ++i) {
            const std::uint32_t map_brush = map.leaf_brush(std::size_t{leaf.first_leaf_brush} + i);
            const PieceMapEntry& entry = at(brush_map, map_brush);
            // Skipped brushes must not be counted either: leaf_holds_item uses the count as the
            // offset of the first item that is not a brush.
            if (entry.present == 0) continue;
            tables.leaf_items.push_back({LEAF_ITEM_BRUSH, entry.index, {}, {}});
            ++brushes;
        }
        for (std::uint32_t i = 0; i < leaf.leaf_partition_count; ++i) {
            const BspPartitionRef& ref = map.leaf_partition(std::size_t{leaf.first_leaf_partition} + i);
            if (ref.kind == BSP_PARTITION_PATCH) {
                const PieceMapEntry& entry = at(patch_map, ref.index);
                if (entry.present != 0) tables.leaf_items.push_back({LEAF_ITEM_PATCH, entry.index, {}, {}});
            } else {
                const PieceMapEntry& entry = at(terrain_map, ref.index);
                if (entry.present != 0) tables.leaf_items.push_back({LEAF_ITEM_TERRAIN, entry.index, {}, {}});
            }
        }
        // Covers brushes and partitions together. A leaf with three brushes, one of them absent,
        // and two present partitions gets a range count of 4 and a brush count of 2.
        range.count = static_cast<std::uint32_t>(tables.leaf_items.size()) - range.first;
        tables.leaf_ranges.push_back(range);
        tables.leaf_brush_counts.push_back(brushes);
    }
    build_leaf_items(tables, boxes);
    return tables;
}

// Marks partitions by their map index and needs no piece maps or boxes, so it can run before the
// collision world exists. A partition listed by several leafs is simply marked again.
std::optional<PiecesInLeafs> pieces_in_leafs(const BspFileV59& map) {
    if (!map_has_leaf_tree(map)) return std::nullopt;
    PiecesInLeafs out;
    out.terrain.assign(map.terrain_partitions.size(), 0);
    out.patches.assign(map.patch_partitions.size(), 0);
    for (const BspLeafList& leaf : map.leaf_lists) {
        for (std::uint32_t i = 0; i < leaf.leaf_partition_count; ++i) {
            const BspPartitionRef& ref = map.leaf_partition(std::size_t{leaf.first_leaf_partition} + i);
            if (ref.kind == BSP_PARTITION_PATCH) {
                at(out.patches, ref.index) = 1;
            } else {
                at(out.terrain, ref.index) = 1;
            }
        }
    }
    return out;
}

// Each pass either follows one child in place, when the segment is clear of the plane, or splits
// the segment into two overlapping parts and pushes both. The fractions p1f and p2f are always
// relative to the whole move, while p1 and p2 are the end points of the part.
void trace_leaf_walk(const LeafWalkTables& tables, const math::Vec3& start, const math::Vec3& end, const math::Vec3& extents,
                     bool is_point, LeafWalkVisitor& visitor) {
    if (tables.leaf_nodes.empty()) return;
    SpillStack<WalkEntry> stack;
    stack.push({0, 0.0f, 1.0f, start, end});
    while (!stack.empty()) {
        WalkEntry e = stack.pop();
        for (;;) {
            // Asked again at each node, not just after a pop, so a hit found in a nearer leaf
            // prunes the farther entries still on the stack.
            if (visitor.fraction() <= e.p1f) break;
            if (e.node < 0) {
                visitor.visit_leaf(leaf_index_of(e.node));
                break;
            }
            const LeafNode& node = at(tables.leaf_nodes, static_cast<std::size_t>(e.node));
            double t1 = 0.0;
            double t2 = 0.0;
            double offset = 0.0;
            if (node.type < 3) {
                t1 = static_cast<double>(e.p1[node.type]) - static_cast<double>(node.dist);
                t2 = static_cast<double>(e.p2[node.type]) - static_cast<double>(node.dist);
                offset = static_cast<double>(extents[node.type]);
            } else {
                t1 = math::dot_xy_then_z_in_double(node.normal, e.p1) - static_cast<double>(node.dist);
                t2 = math::dot_xy_then_z_in_double(node.normal, e.p2) - static_cast<double>(node.dist);
                offset = is_point ? 0.0 : 2048.0;
            }
            // Only one child is followed when both ends clear the plane by the box's reach plus
            // one unit. The front test includes the limit itself and the back test does not.
            if (t1 >= offset + 1.0 && t2 >= offset + 1.0) {
                e.node = node.children[0];
                continue;
            }
            if (t1 < -offset - 1.0 && t2 < -offset - 1.0) {
                e.node = node.children[1];
                continue;
            }
            int side = 0;
            double frac = 1.0;
            double frac2 = 0.0;
            // side is the child on the start's side. With t1 = 100, t2 = -100 and offset 16, frac
            // is 116.125 / 200 = 0.580625 and frac2 is 83.875 / 200 = 0.419375: the near part runs
            // past the plane and the far part begins before it, so a box straddling the plane is
            // tested on both sides. When t1 equals t2 the division is avoided, and both children
            // get the whole segment.
            if (t1 < t2) {
                side = 1;
                const double idist = 1.0 / (t1 - t2);
                frac = (t1 - offset + 0.125) * idist;
                frac2 = (t1 + offset + 0.125) * idist;
            } else if (t1 > t2) {
                side = 0;
                const double idist = 1.0 / (t1 - t2);
                frac = (t1 + offset + 0.125) * idist;
                frac2 = (t1 - offset - 0.125) * idist;
            }
            // With a large offset the raw values fall outside 0 to 1; clamping keeps both parts
            // within the segment.
            frac = std::clamp(frac, 0.0, 1.0);
            frac2 = std::clamp(frac2, 0.0, 1.0);
            const double span = static_cast<double>(e.p2f) - static_cast<double>(e.p1f);
            WalkEntry far;
            far.node = node.children[static_cast<std::size_t>(side ^ 1)];
            far.p1f = static_cast<float>(static_cast<double>(e.p1f) + span * frac2);
            far.p2f = e.p2f;
            WalkEntry near;
            near.node = node.children[static_cast<std::size_t>(side)];
            near.p1f = e.p1f;
            near.p2f = static_cast<float>(static_cast<double>(e.p1f) + span * frac);
            for (int i = 0; i < 3; ++i) {
                far.p1[i] = lerp_point(e.p1[i], e.p2[i], frac2);
                far.p2[i] = e.p2[i];
                near.p1[i] = e.p1[i];
                near.p2[i] = lerp_point(e.p1[i], e.p2[i], frac);
            }
            // The far part goes in first so that the near part is popped next, which gives the
            // front-to-back order of leafs.
            stack.push(far);
            stack.push(near);
            break;
        }
    }
}

bool leaf_holds_item(const LeafWalkTables& tables, std::uint32_t leaf, std::uint32_t kind, std::uint32_t index) {
    const LeafRange& range = at(tables.leaf_ranges, leaf);
    const std::uint32_t brushes = at(tables.leaf_brush_counts, leaf);
    // Starting past the brushes means that a query for LEAF_ITEM_BRUSH finds nothing.
    for (std::uint32_t i = brushes; i < range.count; ++i) {
        const LeafItem& item = at(tables.leaf_items, std::size_t{range.first} + i);
        if (item.kind == kind && item.index == index) return true;
    }
    return false;
}

bool walk_leafs_segment(const LeafWalkTables& tables, const math::Vec3& start, const math::Vec3& end, const math::Vec3& extents,
                        bool is_point, float fraction, std::uint32_t kind, std::uint32_t index) {
    class Finder final : public LeafWalkVisitor {
    public:
        Finder(const LeafWalkTables& t, float f, std::uint32_t k, std::uint32_t i) : t_(t), f_(f), k_(k), i_(i) {}
        // Entry fractions start at 0 and never go below it, so -1 after a find makes the walk drop
        // everything left on the stack. Until then the caller's limit stays fixed.
        float fraction() const override { return found ? -1.0f : f_; }
        void visit_leaf(std::uint32_t leaf) override {
            if (leaf_holds_item(t_, leaf, k_, i_)) found = true;
        }
        bool found = false;

    private:
        const LeafWalkTables& t_;
        float f_;
        std::uint32_t k_;
        std::uint32_t i_;
    };
    Finder finder(tables, fraction, kind, index);
    trace_leaf_walk(tables, start, end, extents, is_point, finder);
    return finder.found;
}

bool box_leafs_all_hold(const LeafWalkTables& tables, const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t kind,
                        std::uint32_t index) {
    if (tables.leaf_nodes.empty()) return true;
    SpillStack<std::int32_t> stack;
    stack.push(0);
    while (!stack.empty()) {
        const std::int32_t n = stack.pop();
        if (n < 0) {
            if (!leaf_holds_item(tables, leaf_index_of(n), kind, index)) return false;
            continue;
        }
        const LeafNode& node = at(tables.leaf_nodes, static_cast<std::size_t>(n));
        // dmax and dmin are the largest and smallest values the box's corners reach along the
        // normal; taking max and min per axis handles negative components.
        double dmax = 0.0;
        double dmin = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double a = static_cast<double>(node.normal[i]) * mins[i];
            const double b = static_cast<double>(node.normal[i]) * maxs[i];
            dmax += std::max(a, b);
            dmin += std::min(a, b);
        }
        const double dist = node.dist;
        // Equality goes to child 0 only, matching leaf_of_point, so a box that just touches a
        // plane from the front does not enter the back child.
        if (dist <= dmax) stack.push(node.children[0]);
        if (dist > dmin) stack.push(node.children[1]);
    }
    return true;
}

// Needs a non-empty tree, because the descent reads node 0 at once.
std::uint32_t leaf_of_point(const LeafWalkTables& tables, const math::Vec3& point) {
    std::int32_t n = 0;
    std::size_t steps = 0;
    while (n >= 0) {
        const LeafNode& node = at(tables.leaf_nodes, static_cast<std::size_t>(n));
        double value = 0.0;
        if (node.type < 3) {
            value = point[node.type];
        } else {
            value = (static_cast<double>(node.normal[0]) * point[0] + static_cast<double>(node.normal[1]) * point[1]) +
                    static_cast<double>(node.normal[2]) * point[2];
        }
        n = static_cast<double>(node.dist) > value ? node.children[1] : node.children[0];
        // A checked tree is acyclic; a hand-made one that loops is a fault.
        if (++steps > tables.leaf_nodes.size()) internal_error("the leaf tree has a cycle");
    }
    return leaf_index_of(n);
}

}  // namespace brov::world
