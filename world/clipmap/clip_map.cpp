/*
 * Refuses a clip map whose trees or indices do not hold together, and derives node bounds, leaf
 * brush boxes and flagged brush boxes from its arrays. Checking goes from the shape of the trees
 * to the single indices, because the later checks index arrays on the strength of the earlier
 * ones. The two cached tables are filled on first use from const methods, under a once flag, and
 * are not rebuilt, so the arrays must stay unchanged from then on. Traces and point queries are
 * handed on to free functions.
 */
#include "world/clipmap/clip_map.h"

#include <bit>
#include <cstddef>
#include <limits>
#include <utility>

#include "base/internal_error.h"
#include "world/clipmap/trace.h"
#include "world/treecheck.h"

namespace brov::world {

namespace {

// Used for the empty box: mins at INF and maxs at -INF, so the first real box widened into it
// replaces both, and widening by a box that is itself empty changes nothing.
constexpr float INF = std::numeric_limits<float>::infinity();

// The two tests are independent, not else-if, because the first real box must set both sides of an
// axis: widening an empty box by 9..11 moves the min from INF to 9 and the max from -INF to 11.
void widen(ClipNodeBounds& box, const math::Vec3& mins, const math::Vec3& maxs) {
    for (int a = 0; a < 3; ++a) {
        if (mins[a] < box.mins[a]) box.mins[a] = mins[a];
        if (maxs[a] > box.maxs[a]) box.maxs[a] = maxs[a];
    }
}

ClipNodeBounds child_bounds(const SharedClipMap& map, std::vector<ClipNodeBounds>& out, std::int32_t child);

// A post-order walk: both children's boxes are complete before the node's own is stored, and the
// returned copy goes into the parent's union. The recursion ends only if the nodes form a tree,
// and goes as deep as that tree does; check_bsp_tree establishes the first and bounds the second.
ClipNodeBounds node_box(const SharedClipMap& map, std::vector<ClipNodeBounds>& out, std::size_t node) {
    const ClipNode& n = at(map.nodes, node);
    ClipNodeBounds box{{INF, INF, INF}, {-INF, -INF, -INF}};
    for (const std::int32_t child : n.children) {
        const ClipNodeBounds c = child_bounds(map, out, child);
        widen(box, c.mins, c.maxs);
    }
    at(out, node) = box;
    return box;
}

ClipNodeBounds child_bounds(const SharedClipMap& map, std::vector<ClipNodeBounds>& out, std::int32_t child) {
    // Nodes and leaves share one number: 0 and up is a node, and ~child undoes the leaf encoding,
    // so -1 is leaf 0 and -5 is leaf 4.
    if (child >= 0) return node_box(map, out, static_cast<std::size_t>(child));
    const ClipLeaf& leaf = at(map.leafs, static_cast<std::size_t>(~child));
    ClipNodeBounds box{{INF, INF, INF}, {-INF, -INF, -INF}};
    // Without brush contents the leaf's stored mins and maxs are ignored. A leaf that has no aabb
    // trees either returns the empty box, which adds nothing to its parent.
    if (leaf.brush_contents != 0) box = ClipNodeBounds{leaf.mins, leaf.maxs};
    for (std::size_t k = 0; k < leaf.coll_aabb_count; ++k) {
        const CollisionAabbTree& tree = at(map.aabb_trees, leaf.first_coll_aabb + k);
        const math::Vec3 lo = math::sub(tree.origin, tree.half_size);
        const math::Vec3 hi{tree.origin[0] + tree.half_size[0], tree.origin[1] + tree.half_size[1],
                            tree.origin[2] + tree.half_size[2]};
        widen(box, lo, hi);
    }
    return box;
}

// Walks from node 0 with an explicit stack, so a long chain in the data cannot exhaust the call
// stack. The map must have at least one node, since node 0 is marked before anything else is
// tested.
Status check_bsp_tree(const SharedClipMap& map) {
    const std::size_t node_count = map.nodes.size();
    const std::size_t leaf_count = map.leafs.size();
    std::vector<std::uint8_t> visited(node_count, 0);
    std::vector<std::pair<std::size_t, std::uint32_t>> stack;
    visited[0] = 1;
    stack.emplace_back(0, 0);
    while (!stack.empty()) {
        // Copied out rather than bound by reference, because pop_back destroys the entry.
        const auto [node, depth] = stack.back();
        stack.pop_back();
        if (depth > TREE_DEPTH_LIMIT) return make_error("node {} lies {} deep", node, depth);
        for (const std::int32_t child : map.nodes[node].children) {
            if (child < 0) {
                const auto leaf = static_cast<std::uint32_t>(~child);
                if (leaf >= leaf_count) return make_error("node {}: leaf {} of {}", node, leaf, leaf_count);
                // Leaves are not marked as visited, so several nodes may share one.
                continue;
            }
            const auto c = static_cast<std::size_t>(child);
            if (c >= node_count) return make_error("node {}: child {} of {}", node, child, node_count);
            // Nodes are marked when pushed, which catches shared children and cycles alike. The
            // root is marked before the loop, so a node that names 0 as its child is refused too.
            if (visited[c] != 0) return make_error("node {} is reached twice", c);
            visited[c] = 1;
            stack.emplace_back(c, depth + 1);
        }
    }
    return ok();
}

// check_indices depends on this having passed: it reads the aabb trees of a leaf's run without a
// bounds test of its own.
Status check_leaf_ranges(const SharedClipMap& map) {
    for (std::size_t i = 0; i < map.leafs.size(); ++i) {
        if (!clip_leaf_in_range(map, map.leafs[i])) return make_error("leaf {}: aabb trees or brush node out of range", i);
    }
    return ok();
}

// Node 0 with zero split_contents counts as childless even when it is marked as a split, so its
// offsets and axis go unchecked. At any other index the flag alone decides.
bool brush_node_has_children(const SharedClipMap& map, std::size_t i) {
    const LeafBrushNode& n = map.leaf_brush_nodes[i];
    return n.flags == 1 && !(i == 0 && n.split_contents == 0);
}

Status check_aabb_trees(const SharedClipMap& map) {
    // Children are consecutive records, summed in 64 bits because a first_child near the 32-bit
    // limit plus the count could overflow. A childless tree lists nothing: its first_child is a
    // partition index, left to check_indices.
    return check_tree(map.aabb_trees.size(), [&](std::size_t i, std::vector<std::int64_t>& out) {
        const CollisionAabbTree& t = map.aabb_trees[i];
        for (std::int64_t k = 0; k < t.child_count; ++k) out.push_back(std::int64_t{t.first_child} + k);
    });
}

Status check_brush_trees(const SharedClipMap& map) {
    // Offsets count from the node itself: node 4 with next 1 and offsets 2 and 5 lists 5, 6 and 9.
    // An offset of 0 would name the node as its own child, which check_tree refuses.
    return check_tree(map.leaf_brush_nodes.size(), [&](std::size_t i, std::vector<std::int64_t>& out) {
        if (!brush_node_has_children(map, i)) return;
        const LeafBrushNode& n = map.leaf_brush_nodes[i];
        const auto self = static_cast<std::int64_t>(i);
        if (n.next == 1) out.push_back(self + 1);
        out.push_back(self + n.child_offset[0]);
        out.push_back(self + n.child_offset[1]);
    });
}

// An index `index` into an array of `count` records; a negative one is out.
bool outside(std::int64_t index, std::size_t count) {
    return index < 0 || static_cast<std::uint64_t>(index) >= count;
}

Error names(const char* owner, std::size_t which, const char* what, std::int64_t index, std::size_t count) {
    return make_error("clip map: {} {} names {} {} of {}", owner, which, what, index, count);
}

// The last record of a run of `count` from `first`, for the message.
std::int64_t run_last(std::int64_t first, std::size_t count) {
    // A negative start is itself the bad index and is reported as it stands: first 0 with count 3
    // gives 2, first -1 gives -1. Callers pass a nonzero count.
    return first < 0 ? first : first + static_cast<std::int64_t>(count) - 1;
}

Status check_indices(const SharedClipMap& map) {
    const std::size_t plane_count = map.planes.size();
    const std::size_t material_count = map.materials.size();
    for (std::size_t i = 0; i < map.nodes.size(); ++i) {
        if (map.nodes[i].plane >= plane_count) return names("node", i, "plane", map.nodes[i].plane, plane_count);
    }
    for (std::size_t i = 0; i < map.leafs.size(); ++i) {
        const ClipLeaf& leaf = map.leafs[i];
        // clip_leaf_in_range lets brush node 0 through even when there are no brush nodes, so a
        // leaf with brush contents needs this stricter test.
        if (leaf.brush_contents != 0 && leaf.leaf_brush_node >= map.leaf_brush_nodes.size()) {
            return names("leaf", i, "brush node", leaf.leaf_brush_node, map.leaf_brush_nodes.size());
        }
        for (std::size_t k = 0; k < leaf.coll_aabb_count; ++k) {
            const std::size_t t = leaf.first_coll_aabb + k;
            const std::uint16_t m = map.aabb_trees[t].material;
            if (m >= material_count) return names("aabb tree", t, "material", m, material_count);
        }
    }
    for (std::size_t i = 0; i < map.leaf_brush_nodes.size(); ++i) {
        const LeafBrushNode& n = map.leaf_brush_nodes[i];
        // A split has no brush run to test. Its axis must be 0 to 2, as it picks a vector
        // component, unless the node is the childless node 0.
        if (n.flags == 1) {
            if (brush_node_has_children(map, i) && n.axis > 2) return names("brush node", i, "axis", n.axis, 3);
            continue;
        }
        // An empty run passes whatever its start. Otherwise the run may end exactly at the list's
        // size: with 10 entries, first 8 and count 2 pass, while count 3 is refused and reported
        // as entry 10.
        if (n.count != 0 && std::size_t{n.first_leaf_brush} + n.count > map.leaf_brushes.size()) {
            return names("brush node", i, "leaf brush", run_last(n.first_leaf_brush, n.count), map.leaf_brushes.size());
        }
    }
    for (std::size_t i = 0; i < map.leaf_brushes.size(); ++i) {
        if (map.leaf_brushes[i] >= map.brushes.size()) {
            return names("leaf brush", i, "brush", map.leaf_brushes[i], map.brushes.size());
        }
    }
    for (std::size_t b = 0; b < map.brushes.size(); ++b) {
        const ClipBrush& brush = map.brushes[b];
        for (const auto& row : brush.axial_material) {
            for (const std::uint16_t m : row) {
                if (m >= material_count) return names("brush", b, "material", m, material_count);
            }
        }
        for (const ClipBrushSide& side : brush.sides) {
            if (side.plane >= plane_count) return names("brush", b, "plane", side.plane, plane_count);
            if (side.material >= material_count) return names("brush", b, "material", side.material, material_count);
        }
    }
    for (std::size_t t = 0; t < map.aabb_trees.size(); ++t) {
        const CollisionAabbTree& tree = map.aabb_trees[t];
        // With children, first_child was already checked as a tree index by check_aabb_trees.
        if (tree.child_count == 0 && outside(tree.first_child, map.partitions.size())) {
            return names("aabb tree", t, "partition", tree.first_child, map.partitions.size());
        }
    }
    // Partitions number the mesh's triangles when there is a mesh, so the same run is measured
    // against a different array.
    const std::size_t tri_count = map.mesh ? map.mesh->tri_indices.size() : map.triangles.size();
    for (std::size_t p = 0; p < map.partitions.size(); ++p) {
        const ClipPartition& part = map.partitions[p];
        if (part.tri_count != 0 &&
            (part.first_tri < 0 || std::int64_t{part.first_tri} + part.tri_count > static_cast<std::int64_t>(tri_count))) {
            return names("partition", p, "triangle", run_last(part.first_tri, part.tri_count), tri_count);
        }
        if (part.border_count != 0 &&
            (part.first_border < 0 ||
             std::int64_t{part.first_border} + part.border_count > static_cast<std::int64_t>(map.borders.size()))) {
            return names("partition", p, "border", run_last(part.first_border, part.border_count), map.borders.size());
        }
    }
    for (std::size_t i = 0; i < map.triangles.size(); ++i) {
        const ClipTriangle& tri = map.triangles[i];
        for (const std::int32_t v : tri.verts) {
            if (v >= 0 && outside(v, map.verts.size())) return names("triangle", i, "vertex", v, map.verts.size());
        }
        for (const std::int32_t e : tri.edges) {
            if (e >= 0 && outside(e, map.edges.size())) return names("triangle", i, "edge", e, map.edges.size());
        }
    }
    if (map.mesh) {
        const std::size_t vert_count = map.mesh->verts.size();
        for (std::size_t i = 0; i < map.mesh->tri_indices.size(); ++i) {
            // Mesh vertex indices are unsigned and have no value for none, unlike those of the
            // triangles above.
            for (const std::uint16_t v : map.mesh->tri_indices[i]) {
                if (v >= vert_count) return names("mesh triangle", i, "vertex", v, vert_count);
            }
        }
    }
    return ok();
}

// An index past the material table counts as not flagged, so flagged_brush_bounds also works on a
// map that has not been checked.
bool material_flagged(const SharedClipMap& map, std::uint16_t material) {
    return material < map.materials.size() && (map.materials[material].surface_flags & CLIP_FLAGGED_SURFACE) != 0;
}

bool brush_flagged(const SharedClipMap& map, const ClipBrush& brush) {
    for (const auto& row : brush.axial_material) {
        for (const std::uint16_t m : row) {
            if (material_flagged(map, m)) return true;
        }
    }
    for (const ClipBrushSide& side : brush.sides) {
        if (material_flagged(map, side.material)) return true;
    }
    return false;
}

}  // namespace

std::vector<ClipNodeBounds> compute_node_bounds(const SharedClipMap& map) {
    std::vector<ClipNodeBounds> out(map.nodes.size(), ClipNodeBounds{{INF, INF, INF}, {-INF, -INF, -INF}});
    // Nodes that cannot be reached from node 0 keep the empty box they were filled with.
    if (!map.nodes.empty()) node_box(map, out, 0);
    return out;
}

const std::vector<ClipNodeBounds>& SharedClipMap::node_bounds() const {
    // Should the build throw, call_once leaves the flag unset and the next caller builds again.
    // The counter is raised inside the guarded block, so it counts builds and not calls.
    std::call_once(node_bounds_cell_.once, [this] {
        node_bounds_cell_.bounds = compute_node_bounds(*this);
        node_bounds_cell_.builds.fetch_add(1);
    });
    return node_bounds_cell_.bounds;
}

const std::vector<LeafBrushBox>& SharedClipMap::leaf_brush_boxes() const {
    std::call_once(leaf_brush_boxes_cell_.once, [this] {
        std::vector<LeafBrushBox>& boxes = leaf_brush_boxes_cell_.boxes;
        boxes.resize(leaf_brushes.size());
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (std::size_t i = 0; i < leaf_brushes.size(); ++i) {
            const std::uint16_t index = leaf_brushes[i];
            LeafBrushBox& box = boxes[i];
            // The bit pattern is stored, not the number: index 6 becomes the float whose bits are
            // 6, not 6.0f, so a reader must bit_cast it back.
            box.maxs[3] = std::bit_cast<float>(std::uint32_t{index});
            if (index >= brushes.size()) {
                // Comparisons of order with NaN are false, so a test that rejects when one is true
                // keeps this entry, and the all-ones contents share a bit with any nonzero mask.
                box.mins = {nan, nan, nan, std::bit_cast<float>(0xFFFFFFFFu)};
                box.maxs[0] = box.maxs[1] = box.maxs[2] = nan;
                continue;
            }
            const ClipBrush& brush = brushes[index];
            for (std::size_t a = 0; a < 3; ++a) {
                box.mins[a] = brush.mins[a];
                box.maxs[a] = brush.maxs[a];
            }
            box.mins[3] = std::bit_cast<float>(brush.contents);
        }
    });
    return leaf_brush_boxes_cell_.boxes;
}

// With 5 trees, first 4 and count 1 end at 5 and pass; count 2 ends at 6 and fails. The start
// matters even for an empty run: first 6 with count 0 is refused.
bool clip_leaf_in_range(const SharedClipMap& map, const ClipLeaf& leaf) {
    const std::size_t end = std::size_t{leaf.first_coll_aabb} + leaf.coll_aabb_count;
    const bool node_bad = leaf.leaf_brush_node != 0 && leaf.leaf_brush_node >= map.leaf_brush_nodes.size();
    return end <= map.aabb_trees.size() && !node_bad;
}

// The order is needed: check_bsp_tree requires a node 0, and check_indices requires leaf runs that
// are in range. The first failure is returned and the remaining checks do not run.
Status check_clip_map_trees(const SharedClipMap& map) {
    if (map.nodes.empty()) return make_error("clip map has no nodes");
    BROV_TRY_CONTEXT(check_bsp_tree(map), "bsp nodes");
    BROV_TRY(check_leaf_ranges(map));
    BROV_TRY_CONTEXT(check_aabb_trees(map), "collision aabb trees");
    BROV_TRY_CONTEXT(check_brush_trees(map), "brush trees");
    return check_indices(map);
}

ClipTraceResult SharedClipMap::clipmap_trace_box(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                                 const math::Vec3& maxs, std::uint32_t mask) const {
    // Qualified because the member of the same name would otherwise hide the free function.
    return world::clipmap_trace_box(*this, start, end, mins, maxs, mask);
}

std::uint32_t SharedClipMap::clipmap_point_contents(const math::Vec3& point) const {
    return clip_map_point_contents(*this, point);
}

std::uint32_t SharedClipMap::clip_world_default_mask() const { return CLIP_WORLD_DEFAULT_MASK; }

std::vector<ClipBounds> SharedClipMap::flagged_brush_bounds() const {
    std::vector<ClipBounds> out;
    // Boxes come out in brush order, one per flagged brush however many of its faces carry the
    // flag.
    for (const ClipBrush& brush : brushes) {
        if (brush_flagged(*this, brush)) out.push_back(ClipBounds{brush.mins, brush.maxs});
    }
    return out;
}

}  // namespace brov::world
