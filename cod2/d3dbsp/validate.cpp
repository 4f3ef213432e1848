/*
 * Checks a decoded map's lists against each other without changing them. `validate_d3dbsp` passes
 * the map through one check per group of lists, and `BROV_TRY` hands the first error straight
 * back. Two small range helpers do most of the work, and within a check a range is tested before
 * anything is read through it. Nodes, cell aabb trees and collision aabbs need more than ranges:
 * their shape is walked as well, after the counts and indices that walk relies on have passed.
 */
#include "cod2/d3dbsp/validate.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "world/treecheck.h"

namespace brov::cod2 {

namespace {

// Whether records first .. first + count - 1 lie inside a list of `size`.
bool run_in_range(std::int64_t first, std::int64_t count, std::size_t size) {
    // Works in 64 bits, so two 32-bit fields can't overflow when added, and an unsigned 0xFFFFFFFF
    // arrives as 4294967295 instead of -1. An empty run may start right at the end: with size 6,
    // first 6 and count 0 pass, while first 5 and count 2 fail.
    return first >= 0 && count >= 0 && first + count <= static_cast<std::int64_t>(size);
}

// Rejects -1 like any other negative, so callers for which -1 is legal test for it first. With an
// empty list no index passes.
bool index_in_range(std::int64_t index, std::size_t size) {
    return index >= 0 && index < static_cast<std::int64_t>(size);
}

// Later steps lean on this: the node walk starts at node 0, which exists only because an empty
// node list is refused here. The two limits are inclusive, so 1023 models and 65535 brushes pass.
Status check_counts(const D3dbspMap& m) {
    if (m.materials.empty()) return make_error("Map with no materials");
    if (m.planes.empty()) return make_error("Map with no planes");
    if (m.surfaces.empty()) return make_error("no surfaces");
    if (m.nodes.empty()) return make_error("Map has no nodes");
    if (m.leafs.empty()) return make_error("Map with no leafs");
    if (m.models.empty()) return make_error("Map with no models");
    if (m.models.size() > D3DBSP_MAX_SUBMODELS) return make_error("MAX_SUBMODELS exceeded: {}", m.models.size());
    if (m.brushes.size() > D3DBSP_MAX_BRUSHES) return make_error("cm.numBrushes exceeded: {}", m.brushes.size());
    return ok();
}

Status check_side_material(const D3dbspMap& m, std::size_t b, std::size_t k, const D3dbspBrushSide& side) {
    if (!index_in_range(side.material, m.materials.size())) {
        return make_error("brush {} side {}: bad materialNum: {}", b, k, side.material);
    }
    return ok();
}

// Works in two passes, because no brush's sides may be read until the counts of all brushes are
// known to add up to the side list.
Status check_brushes(const D3dbspMap& m) {
    std::int64_t sum = 0;
    for (std::size_t b = 0; b < m.brushes.size(); ++b) {
        // The minimum also keeps out negative counts, which could otherwise cancel against a large
        // one and let a wrong sum match.
        if (m.brushes[b].side_count < 6) return make_error("brush {} has less than 6 sides", b);
        sum += m.brushes[b].side_count;
    }
    if (sum != static_cast<std::int64_t>(m.brush_sides.size())) {
        return make_error("brush sides sum to {}, lump 5 holds {}", sum, m.brush_sides.size());
    }
    // The sum matches and every count is at least 6, so each brush's run of
    // sides lies inside lump 5.
    for (std::size_t b = 0; b < m.brushes.size(); ++b) {
        const D3dbspBrush& brush = m.brushes[b];
        if (!index_in_range(brush.material, m.materials.size())) {
            return make_error("brush {}: bad materialNum: {}", b, brush.material);
        }
        // Relies on `first_side` being the running sum of the earlier brushes' side counts, as the
        // loader sets it; it isn't checked again here.
        const D3dbspBrushSide* sides = &m.brush_sides[brush.first_side];
        // The first six sides are the axial ones, stored as min and max for each axis in turn.
        // Their `word` holds a float distance, so it isn't checked as a plane index.
        for (std::size_t k = 0; k < 6; ++k) {
            BROV_TRY(check_side_material(m, b, k, sides[k]));
            // A second limit on top of the list range: an index above 32767 is refused even if the
            // map has that many materials.
            if (sides[k].material > 32767) return make_error("brush {}: axialMaterialNum exceeded", b);
        }
        // From the seventh side on, `word` is a plane index. It is unsigned, so one comparison
        // covers the range.
        for (std::size_t k = 6; k < static_cast<std::size_t>(brush.side_count); ++k) {
            BROV_TRY(check_side_material(m, b, k, sides[k]));
            if (sides[k].word >= m.planes.size()) {
                return make_error("brush {} side {}: plane {} out of range", b, k, sides[k].word);
            }
        }
        for (std::size_t a = 0; a < 3; ++a) {
            // Axis 1, for example, compares side 3 (max) with side 2 (min). Equal bounds pass, and
            // so does a NaN on either side, because a comparison with NaN is false; turning the
            // test round to `!(max >= min)` would reject NaN.
            if (side_float(sides[2 * a + 1]) < side_float(sides[2 * a])) {
                return make_error("brush {}: axis {} min above max", b, a);
            }
        }
    }
    return ok();
}

Status check_surfaces(const D3dbspMap& m) {
    // Starts at -1 so that a map whose surfaces use no lightmap expects -1 + 1 = 0 pages.
    std::int64_t largest = -1;
    for (std::size_t s = 0; s < m.surfaces.size(); ++s) {
        const D3dbspSurface& surf = m.surfaces[s];
        if (!index_in_range(surf.material, m.materials.size())) {
            return make_error("surface {}: material {} out of range", s, surf.material);
        }
        // The marker value for no lightmap must skip both the range check and the maximum, or it
        // would count as a page number.
        if (surf.lightmap != D3DBSP_NO_LIGHTMAP) {
            if (!index_in_range(surf.lightmap, m.lightmaps.size())) {
                return make_error("surface {}: lightmap {} out of range", s, surf.lightmap);
            }
            largest = std::max<std::int64_t>(largest, surf.lightmap);
        }
        if (!run_in_range(surf.first_vertex, surf.vertex_count, m.vertices.size())) {
            return make_error("surface {}: vertex run out of range", s);
        }
        // Indices come in triples, one triangle each, so a count that 3 doesn't divide is refused
        // along with a run outside the list.
        if (surf.index_count % 3 != 0 || !run_in_range(surf.first_index, surf.index_count, m.indices.size())) {
            return make_error("surface {}: index run out of range", s);
        }
        // Safe to read only after the index run passed above. An index counts from the surface's
        // own first vertex, so staying below `vertex_count` keeps it inside the vertex run just
        // checked.
        for (std::size_t k = 0; k < surf.index_count; ++k) {
            if (m.indices[static_cast<std::size_t>(surf.first_index) + k] >= surf.vertex_count) {
                return make_error("surface {}: index past its vertex count", s);
            }
        }
    }
    // The range check already limits `largest` to the last page, so a mismatch here means pages
    // beyond the highest one used. A gap lower down passes: surfaces that use only page 1 of two
    // pages give 1 + 1 = 2.
    if (static_cast<std::int64_t>(m.lightmaps.size()) != largest + 1) {
        return make_error("funny lump size: {} lightmap pages, surfaces use {}", m.lightmaps.size(), largest + 1);
    }
    return ok();
}

Status check_light_grid(const D3dbspMap& m) {
    for (std::size_t e = 0; e < m.light_grid.size(); ++e) {
        if (m.light_grid[e].colour >= m.light_grid_colours.size()) {
            return make_error("light grid entry {}: colour {} out of range", e, m.light_grid[e].colour);
        }
    }
    // Starts at 1 to compare neighbours, so a grid with no entries or a single one is in order.
    for (std::size_t e = 1; e < m.light_grid.size(); ++e) {
        const D3dbspLightGridEntry& a = m.light_grid[e - 1];
        const D3dbspLightGridEntry& b = m.light_grid[e];
        // Clears bit 0 of `low` before comparing, so 3 and 2 both count as 2 and may come in
        // either order under the same key.
        const auto ka = std::make_pair(a.key, a.low & 0xfe);
        const auto kb = std::make_pair(b.key, b.low & 0xfe);
        // Pairs compare by key first and then by masked low value. Only a step down fails; equal
        // neighbours are allowed.
        if (kb < ka) return make_error("light grid entries not sorted by (key, low & 0xfe)");
    }
    return ok();
}

Status check_cull_groups_and_occluders(const D3dbspMap& m) {
    for (std::size_t g = 0; g < m.cull_groups.size(); ++g) {
        if (!run_in_range(m.cull_groups[g].first_surface, m.cull_groups[g].surface_count, m.surfaces.size())) {
            return make_error("cull group {}: surface run out of range", g);
        }
    }
    // These indices form a separate list between cells and cull groups. Cells hold runs of this
    // list, which are checked with the cells.
    for (const std::int32_t v : m.cull_group_indices) {
        if (!index_in_range(v, m.cull_groups.size())) return make_error("cull group index {} out of range", v);
    }
    for (std::size_t o = 0; o < m.occluders.size(); ++o) {
        const D3dbspOccluder& occ = m.occluders[o];
        // One message covers the three runs, so it doesn't tell which of planes, runs or vertices
        // was outside.
        if (!run_in_range(occ.first_plane, occ.plane_count, m.occluder_planes.size()) ||
            !run_in_range(occ.first_run, occ.run_count, m.occluder_runs.size()) ||
            !run_in_range(occ.first_vertex, occ.vertex_count, m.portal_verts.size())) {
            return make_error("occluder {}: run out of range", o);
        }
    }
    for (const std::uint32_t v : m.occluder_planes) {
        if (v >= m.planes.size()) return make_error("occluder plane {} out of range", v);
    }
    // The entries are signed 16-bit values, so a negative one is possible and is refused by the
    // helper.
    for (const std::int16_t v : m.occluder_indices) {
        if (!index_in_range(v, m.occluders.size())) return make_error("occluder index {} out of range", v);
    }
    return ok();
}

// Whether each aabb tree's subtree walk stays inside lump 22, built from the
// last tree to the first so every child is judged before its parent.
std::vector<bool> walkable_aabb_trees(const D3dbspMap& m) {
    // Trees lie in depth-first order: the first child of tree t is at t + 1, and each further
    // child follows the whole subtree of the one before. With child counts {2, 1, 0, 0}, tree 1
    // spans 2 entries, so tree 0's second child is at 1 + 2 = 3 and its subtree spans 4. Without
    // the last entry that child would fall outside.
    const std::size_t n = m.aabb_trees.size();
    std::vector<bool> walkable(n, false);
    std::vector<std::uint64_t> size(n, 1);
    // The decrement inside the condition visits n - 1 down to 0 without wrapping the unsigned
    // index, and an empty list skips the loop.
    for (std::size_t t = n; t-- > 0;) {
        bool ok_walk = true;
        std::uint64_t start = t + 1;
        std::uint64_t total = 1;
        for (std::int32_t c = 0; c < m.aabb_trees[t].child_count; ++c) {
            // The bound is tested before `walkable` is read. Leaving at the first bad child also
            // keeps a huge child count from running on past the end of the list.
            if (start >= n || !walkable[start]) {
                ok_walk = false;
                break;
            }
            total += size[start];
            // Skips the child's whole subtree, not just the child, to reach its next sibling.
            start += size[start];
        }
        walkable[t] = ok_walk;
        // After an early exit this total is incomplete, but a parent stops at an unwalkable child
        // before it uses the size.
        size[t] = total;
    }
    return walkable;
}

Status check_aabb_trees_and_cells(const D3dbspMap& m) {
    for (std::size_t t = 0; t < m.aabb_trees.size(); ++t) {
        const D3dbspAabbTree& tree = m.aabb_trees[t];
        if (!run_in_range(tree.first_surface, tree.surface_count, m.surfaces.size())) {
            return make_error("aabb tree {}: surface run out of range", t);
        }
        // Must come before the walk, whose child loop would treat a negative count as no children.
        if (tree.child_count < 0) return make_error("aabb tree {}: child count {}", t, tree.child_count);
    }
    const std::vector<bool> walkable = walkable_aabb_trees(m);
    for (std::size_t c = 0; c < m.cells.size(); ++c) {
        const D3dbspCell& cell = m.cells[c];
        if (!index_in_range(cell.aabb_tree, m.aabb_trees.size())) {
            return make_error("cell {}: aabb tree {} out of range", c, cell.aabb_tree);
        }
        // Only trees that a cell starts from are held to this, so an unwalkable tree that no cell
        // names doesn't fail the map. The index check above has to come first.
        if (!walkable[static_cast<std::size_t>(cell.aabb_tree)]) {
            return make_error("cell {}: aabb tree walk from {} leaves lump 22", c, cell.aabb_tree);
        }
        if (!run_in_range(cell.first_portal, cell.portal_count, m.portals.size())) {
            return make_error("cell {}: portal run out of range", c);
        }
        if (!run_in_range(cell.first_cull_index, cell.cull_index_count, m.cull_group_indices.size())) {
            return make_error("cell {}: cull group run out of range", c);
        }
        if (!run_in_range(cell.first_occluder_index, cell.occluder_index_count, m.occluder_indices.size())) {
            return make_error("cell {}: occluder run out of range", c);
        }
    }
    // A portal names the cell by index, so only the number of cells matters here, and portals can
    // refer to cells in either direction.
    for (std::size_t p = 0; p < m.portals.size(); ++p) {
        const D3dbspPortal& portal = m.portals[p];
        if (!index_in_range(portal.plane, m.planes.size()) || !index_in_range(portal.cell, m.cells.size()) ||
            !run_in_range(portal.first_vertex, portal.vertex_count, m.portal_verts.size())) {
            return make_error("portal {}: plane, cell or vertex run out of range", p);
        }
    }
    return ok();
}

// Proves each plane and child in range first, so that the tree walk at the end can follow children
// as indices.
Status check_nodes(const D3dbspMap& m) {
    for (std::size_t n = 0; n < m.nodes.size(); ++n) {
        const world::BspNode& node = m.nodes[n];
        if (node.plane >= m.planes.size()) {
            // The cast makes an unsigned 0xFFFFFFFF appear as -1 in the message.
            return make_error("node {}: plane {} out of range", n, static_cast<std::int32_t>(node.plane));
        }
        for (const std::int32_t child : node.children) {
            // Tested before the list range, so a child outside 16 bits is reported as a limit
            // error: 32768 gets this message even in a map with a single node.
            if (child < -32768 || child > 32767) {
                return make_error("CMod_LoadNodes: children exceeded: node {} child {}", n, child);
            }
            // A child of 0 or more is a node; a negative one encodes leaf -1 - child, so -1 is
            // leaf 0, -2 is leaf 1 and -3 needs a third leaf.
            const bool in_range = child >= 0 ? index_in_range(child, m.nodes.size())
                                             : index_in_range(-1 - static_cast<std::int64_t>(child), m.leafs.size());
            if (!in_range) return make_error("node {}: child {} out of range", n, child);
        }
    }
    return check_d3dbsp_node_tree(m.nodes.size(), m.leafs.size(), m).context("bsp nodes");
}

Status check_leafs(const D3dbspMap& m) {
    for (std::size_t l = 0; l < m.leafs.size(); ++l) {
        const D3dbspLeaf& leaf = m.leafs[l];
        // The three 16-bit limits come before the range checks, so an oversized value gets the
        // limit's message and not the general one.
        if (leaf.cluster < -32768 || leaf.cluster > 32767) {
            return make_error("cluster exceeded: leaf {} cluster {}", l, leaf.cluster);
        }
        if (leaf.first_coll_aabb > 65535) {
            return make_error("firstCollAabbIndex exceeded: leaf {} {}", l, static_cast<std::int32_t>(leaf.first_coll_aabb));
        }
        if (leaf.coll_aabb_count > 65535) {
            return make_error("collAabbCount exceeded: leaf {} {}", l, static_cast<std::int32_t>(leaf.coll_aabb_count));
        }
        // -1 is the one negative cluster that passes.
        const bool cluster_low = leaf.cluster < -1;
        // The upper bound exists only when the map has visibility data. It is at least 1, so
        // cluster 0 passes even when the data holds zero clusters.
        const bool cluster_high =
            m.visibility && leaf.cluster >= std::max<std::int32_t>(1, m.visibility->num_clusters);
        if (cluster_low || cluster_high) return make_error("leaf {}: cluster {} out of range", l, leaf.cluster);
        if (!run_in_range(leaf.first_coll_aabb, leaf.coll_aabb_count, m.collision_aabbs.size())) {
            return make_error("leaf {}: collision aabb run out of range", l);
        }
        if (!run_in_range(leaf.first_leaf_brush, leaf.leaf_brush_count, m.leaf_brushes.size())) {
            return make_error("leaf {}: leaf brush run out of range", l);
        }
        if (leaf.cell != -1 && !index_in_range(leaf.cell, m.cells.size())) {
            return make_error("leaf {}: cell {} out of range", l, leaf.cell);
        }
    }
    // Checks the shared list once as a whole; the leafs' runs over it were checked above.
    for (const std::int32_t b : m.leaf_brushes) {
        if (!index_in_range(b, m.brushes.size())) return make_error("brushIndex exceeded: leaf brush {}", b);
    }
    return ok();
}

Status check_collision(const D3dbspMap& m) {
    for (std::size_t t = 0; t < m.collision_triangles.size(); ++t) {
        const D3dbspCollisionTriangle& tri = m.collision_triangles[t];
        for (const std::int32_t v : tri.vertices) {
            // -1 is accepted as an empty slot, for edges below as well; other negative values
            // fail.
            if (v != -1 && !index_in_range(v, m.collision_verts.size())) {
                return make_error("collision triangle {}: vertex out of range", t);
            }
        }
        for (const std::int32_t e : tri.edges) {
            if (e != -1 && !index_in_range(e, m.collision_edges.size())) {
                return make_error("collision triangle {}: edge out of range", t);
            }
        }
    }
    for (std::size_t p = 0; p < m.partitions.size(); ++p) {
        const D3dbspPartition& part = m.partitions[p];
        // The zero test is needed because an empty run would pass the range helper.
        if (part.triangle_count == 0 ||
            !run_in_range(part.first_triangle, part.triangle_count, m.collision_triangles.size())) {
            return make_error("collision partition {}: triangle run out of range", p);
        }
        if (!run_in_range(part.first_border, part.border_count, m.collision_borders.size())) {
            return make_error("collision partition {}: border run out of range", p);
        }
    }
    for (std::size_t a = 0; a < m.collision_aabbs.size(); ++a) {
        const D3dbspCollisionAabb& aabb = m.collision_aabbs[a];
        if (aabb.material >= m.materials.size()) {
            return make_error("collision aabb {}: material {} out of range", a, aabb.material);
        }
        // The child count decides what `first_child` means: with no children it is a partition
        // index, otherwise it is the first of a run of aabbs.
        if (aabb.child_count == 0) {
            if (!index_in_range(aabb.first_child, m.partitions.size())) {
                return make_error("collision aabb {}: partition {} out of range", a, aabb.first_child);
            }
        } else if (aabb.first_child <= static_cast<std::int64_t>(a) ||
                   !run_in_range(aabb.first_child, aabb.child_count, m.collision_aabbs.size())) {
            return make_error("collision aabb {}: children out of range", a);
        }
    }
    // Comes after the loop because the ranges alone don't rule out two parents or excessive depth.
    return check_node_tree_cod2(m.collision_aabbs.size(), m).context("collision aabb trees");
}

// Empty runs pass, so a model without surfaces, aabbs or brushes is acceptable.
Status check_models(const D3dbspMap& m) {
    for (std::size_t i = 0; i < m.models.size(); ++i) {
        const D3dbspModel& model = m.models[i];
        if (!run_in_range(model.first_surface, model.surface_count, m.surfaces.size())) {
            return make_error("model {}: surface run out of range", i);
        }
        if (!run_in_range(model.first_coll_aabb, model.coll_aabb_count, m.collision_aabbs.size())) {
            return make_error("model {}: collision aabb run out of range", i);
        }
        if (!run_in_range(model.first_brush, model.brush_count, m.brushes.size())) {
            return make_error("model {}: brush run out of range", i);
        }
    }
    return ok();
}

}  // namespace

Status check_d3dbsp_node_tree(std::size_t node_count, std::size_t leaf_count, const D3dbspMap& map) {
    return world::check_bsp_node_tree(node_count, leaf_count, map.nodes);
}

Status check_node_tree_cod2(std::size_t aabb_count, const D3dbspMap& map) {
    // Guards against a wrong count from the calling code, not against a bad map, since the
    // callback below indexes the list with node numbers under `aabb_count`.
    if (aabb_count > map.collision_aabbs.size()) internal_error("aabb tree check given more aabbs than lump 34 holds");
    return world::check_tree(aabb_count, [&](std::size_t node, std::vector<std::int64_t>& out) {
        const D3dbspCollisionAabb& aabb = map.collision_aabbs[node];
        // An aabb without children adds nothing, so its partition index isn't mistaken for a
        // child. The 64-bit counter keeps the addition from wrapping.
        for (std::int64_t k = 0; k < aabb.child_count; ++k) out.push_back(aabb.first_child + k);
    });
}

// The order decides which message a map with several faults gets, and the tests compare exact
// texts. `check_counts` has to stay ahead of the node walk, which needs a node 0.
Status validate_d3dbsp(const D3dbspMap& map) {
    BROV_TRY(check_counts(map));
    BROV_TRY(check_brushes(map));
    BROV_TRY(check_surfaces(map));
    BROV_TRY(check_light_grid(map));
    BROV_TRY(check_cull_groups_and_occluders(map));
    BROV_TRY(check_aabb_trees_and_cells(map));
    BROV_TRY(check_nodes(map));
    BROV_TRY(check_leafs(map));
    BROV_TRY(check_collision(map));
    return check_models(map);
}

}  // namespace brov::cod2
