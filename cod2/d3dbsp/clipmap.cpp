/*
 * Converts a parsed level into the shared clip map that traces run against. Brush boxes are
 * computed first and passed along, because the brushes, the leaf bounds and the leaf brush trees
 * all read them by brush number. Most arrays are converted record by record in file order, so
 * indices between them carry over. Leafs differ: each one rewrites its run of the shared leaf
 * brush list and appends its tree to the shared node array. The finished map goes through a tree
 * check before it is returned.
 */
#include "cod2/d3dbsp/clipmap.h"

#include <algorithm>
#include <cstring>

#include "cod2/collision/collision_set.h"

namespace brov::cod2 {

namespace {

constexpr float FLOAT_MAX = 3.4028235e38f;

}  // namespace

// A brush's first six sides are its axial bounds in min, max pairs: sides 0 and 1 for x, 2 and 3
// for y, 4 and 5 for z.
BrushBox d3dbsp_brush_box(const D3dbspMap& map, std::size_t brush) {
    const D3dbspBrush& b = at(map.brushes, brush);
    BrushBox box;
    for (std::size_t a = 0; a < 3; ++a) {
        box.mins[a] = side_float(at(map.brush_sides, b.first_side + 2 * a));
        box.maxs[a] = side_float(at(map.brush_sides, b.first_side + 2 * a + 1));
    }
    box.contents = at(map.materials, static_cast<std::size_t>(b.material)).content_flags & COD2_CONTENTS_KEPT;
    return box;
}

std::vector<BrushBox> d3dbsp_brush_boxes(const D3dbspMap& map, std::size_t first, std::size_t end) {
    std::vector<BrushBox> out;
    // Returns before the subtraction below, which would wrap to a huge size if end were less than
    // first.
    if (end <= first) return out;
    out.reserve(end - first);
    for (std::size_t b = first; b < end; ++b) out.push_back(d3dbsp_brush_box(map, b));
    return out;
}

std::vector<world::ClipPlane> convert_clip_planes(std::span<const world::BspPlane> planes) {
    std::vector<world::ClipPlane> out;
    out.reserve(planes.size());
    for (const world::BspPlane& p : planes) {
        world::ClipPlane c;
        c.normal = p.normal;
        c.dist = p.dist;
        // Types 0 to 2 need a component of exactly +1. A normal of (-1, 0, 0) therefore gets type
        // 3, with signbits 1.
        c.type = p.normal[0] == 1.0f ? 0 : p.normal[1] == 1.0f ? 1 : p.normal[2] == 1.0f ? 2 : 3;
        // Bit k is set when component k is negative; a normal with negative x and z gives 1 | 4 =
        // 5.
        c.signbits = static_cast<std::uint8_t>((p.normal[0] < 0.0f ? 1 : 0) | (p.normal[1] < 0.0f ? 2 : 0) |
                                               (p.normal[2] < 0.0f ? 4 : 0));
        out.push_back(c);
    }
    return out;
}

std::vector<world::ClipBrush> build_clip_brushes(std::span<const D3dbspBrush> brushes, std::span<const BrushBox> boxes,
                                                 std::span<const D3dbspBrushSide> sides) {
    // Boxes are matched to brushes by position, so a different count would pair them wrongly.
    if (boxes.size() != brushes.size()) internal_error("clip brushes built without one box per brush");
    std::vector<world::ClipBrush> out;
    out.reserve(brushes.size());
    for (std::size_t i = 0; i < brushes.size(); ++i) {
        const D3dbspBrush& b = brushes[i];
        world::ClipBrush c;
        for (std::size_t k = 0; k < 3; ++k) {
            c.axial_material[0][k] = static_cast<std::uint16_t>(at(sides, b.first_side + 2 * k).material);
            c.axial_material[1][k] = static_cast<std::uint16_t>(at(sides, b.first_side + 2 * k + 1).material);
        }
        // The axial sides are already covered by the box and axial_material, so only further sides
        // are stored. Their word is a plane index here, where an axial side's holds a bound.
        for (std::size_t k = 6; k < static_cast<std::size_t>(b.side_count); ++k) {
            const D3dbspBrushSide& s = at(sides, b.first_side + k);
            c.sides.push_back({s.word, static_cast<std::uint16_t>(s.material), 0});
        }
        c.mins = boxes[i].mins;
        c.maxs = boxes[i].maxs;
        c.contents = boxes[i].contents;
        out.push_back(std::move(c));
    }
    return out;
}

// Fills in one leaf and, if it has brushes, builds their tree. The terrain part is done first, so
// it is set even for a leaf without brushes.
Result<world::ClipLeaf> build_clip_leaf(const D3dbspMap& map, std::span<const BrushBox> boxes,
                                        std::vector<std::uint16_t>& leaf_brushes,
                                        std::vector<BrushTreeNode>& tree_nodes, const D3dbspLeaf& leaf) {
    world::ClipLeaf out;
    for (std::uint32_t k = 0; k < leaf.coll_aabb_count; ++k) {
        const D3dbspCollisionAabb& a = at(map.collision_aabbs, leaf.first_coll_aabb + k);
        // Terrain contents come straight from the material, unmasked, while brush contents come
        // from the boxes, where COD2_CONTENTS_KEPT has been applied.
        out.terrain_contents |= at(map.materials, a.material).content_flags;
    }
    out.first_coll_aabb = static_cast<std::uint16_t>(leaf.first_coll_aabb);
    out.coll_aabb_count = static_cast<std::uint16_t>(leaf.coll_aabb_count);
    if (leaf.leaf_brush_count <= 0) return out;
    const auto first = static_cast<std::uint32_t>(leaf.first_leaf_brush);
    const auto count = static_cast<std::uint32_t>(leaf.leaf_brush_count);
    out.mins = {FLOAT_MAX, FLOAT_MAX, FLOAT_MAX};
    out.maxs = {-FLOAT_MAX, -FLOAT_MAX, -FLOAT_MAX};
    for (std::uint32_t k = 0; k < count; ++k) {
        const BrushBox& box = at(boxes, at(leaf_brushes, first + k));
        out.brush_contents |= box.contents;
        for (std::size_t a = 0; a < 3; ++a) {
            out.mins[a] = std::min(out.mins[a], box.mins[a]);
            out.maxs[a] = std::max(out.maxs[a], box.maxs[a]);
        }
    }
    // Rewrites this leaf's run in leaf_brushes. The tree's leaves name positions in that full list
    // and its child offsets are relative, so the nodes can be appended below without adjustment.
    const std::vector<BrushTreeNode> tree = BROV_TRY(build_leaf_brush_tree(boxes, leaf_brushes, first, count));
    out.leaf_brush_node = static_cast<std::uint32_t>(tree_nodes.size());
    tree_nodes.insert(tree_nodes.end(), tree.begin(), tree.end());
    // Widens only the leaf's bounds: brushes spanning 0..64 give -0.125..64.125. The brush boxes
    // stay exact.
    for (std::size_t a = 0; a < 3; ++a) {
        out.mins[a] = out.mins[a] - 0.125f;
        out.maxs[a] = out.maxs[a] + 0.125f;
    }
    return out;
}

Result<std::shared_ptr<world::SharedClipMap>> cod2_build_clip_map(const D3dbspMap& map,
                                                                  std::span<const BrushBox> boxes) {
    auto clip = std::make_shared<world::SharedClipMap>();
    clip->planes = convert_clip_planes(map.planes);
    clip->materials.reserve(map.materials.size());
    for (const D3dbspMaterial& m : map.materials) clip->materials.push_back({m.surface_flags, m.content_flags});
    clip->brushes = build_clip_brushes(map.brushes, boxes, map.brush_sides);
    // Reserves room for the entry added after the copied ones.
    clip->leaf_brushes.reserve(map.leaf_brushes.size() + 1);
    for (const std::int32_t b : map.leaf_brushes) clip->leaf_brushes.push_back(static_cast<std::uint16_t>(b));
    // A spare entry past the last run. A brush flat on a split is written to both sides, so the
    // tree build can need one more place than the leaf has brushes and fails when the list ends
    // there.
    clip->leaf_brushes.push_back(0);
    // Occupies index 0, so the first real tree starts at 1 and no leaf's tree has root 0.
    clip->leaf_brush_nodes.emplace_back();
    clip->leafs.reserve(map.leafs.size());
    // Leafs are built in file order over one shared list, and each build sees what earlier ones
    // wrote, so the order is part of the result.
    for (std::size_t l = 0; l < map.leafs.size(); ++l) {
        clip->leafs.push_back(BROV_TRY_CONTEXT(
            build_clip_leaf(map, boxes, clip->leaf_brushes, clip->leaf_brush_nodes, map.leafs[l]),
            fmt::format("leaf {}", l)));
    }
    clip->nodes.reserve(map.nodes.size());
    for (const world::BspNode& n : map.nodes) clip->nodes.push_back({n.children, n.plane});
    clip->verts.reserve(map.collision_verts.size());
    for (const D3dbspCollisionVertex& v : map.collision_verts) clip->verts.push_back(v.xyz);
    clip->edges.reserve(map.collision_edges.size());
    for (const D3dbspCollisionEdge& e : map.collision_edges) {
        // Multiplying by a rounded reciprocal can differ in the last bit from dividing by the
        // length, so the two forms are not interchangeable where results must match exactly.
        const float reciprocal = 1.0f / e.length;
        math::Vec3 axis{};
        for (std::size_t k = 0; k < 3; ++k) axis[k] = e.vectors[2][k] * reciprocal;
        clip->edges.push_back({e.vectors[0], e.vectors[1], e.point, axis});
    }
    clip->triangles.reserve(map.collision_triangles.size());
    for (const D3dbspCollisionTriangle& t : map.collision_triangles) {
        world::ClipTriangle c;
        // Each plane is four floats, the normal followed by the distance. Plane 0 is the
        // triangle's own, and 1 and 2 are its edge planes.
        const auto plane = [&](std::size_t p) {
            return world::ClipTriPlane{{t.planes[p][0], t.planes[p][1], t.planes[p][2]}, t.planes[p][3]};
        };
        c.plane = plane(0);
        c.edge_planes = {plane(1), plane(2)};
        c.verts = t.vertices;
        c.edges = t.edges;
        clip->triangles.push_back(c);
    }
    clip->borders.reserve(map.collision_borders.size());
    for (const D3dbspCollisionBorder& b : map.collision_borders) {
        std::array<float, 7> f{};
        // Copies the bits of each word into a float without any numeric conversion.
        for (std::size_t k = 0; k < 7; ++k) std::memcpy(&f[k], &b[k], sizeof(float));
        clip->borders.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
    }
    clip->partitions.reserve(map.partitions.size());
    for (const D3dbspPartition& p : map.partitions) {
        world::ClipPartition c;
        c.first_tri = p.first_triangle;
        c.first_border = p.first_border;
        // Low byte first: 0x1234 becomes 0x34, 0x12.
        c.unread = {static_cast<std::uint8_t>(p.kept), static_cast<std::uint8_t>(p.kept >> 8)};
        c.tri_count = p.triangle_count;
        c.border_count = p.border_count;
        clip->partitions.push_back(c);
    }
    clip->aabb_trees.reserve(map.collision_aabbs.size());
    for (const D3dbspCollisionAabb& a : map.collision_aabbs) {
        clip->aabb_trees.push_back({a.origin, a.half_size, a.first_child, a.material, a.child_count});
    }
    // Runs last because it needs the completed arrays; if it fails, the error is returned in place
    // of the map.
    BROV_TRY(world::check_clip_map_trees(*clip));
    return clip;
}

Result<std::shared_ptr<world::SharedClipMap>> build_clip_map_cod2_level(const D3dbspMap& map) {
    // Covers the full brush range, which gives the one box per brush that build_clip_brushes
    // insists on.
    const std::vector<BrushBox> boxes = d3dbsp_brush_boxes(map, 0, map.brushes.size());
    return cod2_build_clip_map(map, boxes);
}

}  // namespace brov::cod2
