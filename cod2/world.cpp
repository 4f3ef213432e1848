/*
 * Converts a `D3dbspMap` into the common map record, then assembles a level world from such a
 * record. `cod2_build_world` hands one output record to a series of helpers that append to it.
 * Patches are built in partition order, so a partition number found by the aabb walk is also the
 * number of its patch. The leaf and model steps both append to `partition_refs`, which is copied
 * to `leaf_partitions` only once both are done. Most other lists keep their order and length,
 * which is why stored indices can be copied without renumbering.
 */
#include "cod2/world.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "base/byte_cursor.h"
#include "base/internal_error.h"
#include "cod2/collision/collision_set.h"

namespace brov::cod2 {

namespace {

using world::BspFileV59;

// A (first, count) range with no records starts at 0.
std::uint32_t range_first(std::int32_t first, std::int32_t count) {
    // A first of -1 stored with a count of 0 would otherwise turn into 4294967295, an index past
    // any list even though the range is empty.
    return count < 1 ? 0u : static_cast<std::uint32_t>(first);
}

// Reinterprets the bits and does not convert the number: the word 0x3F800000 gives 1.0.
float float_from(std::uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// Writes the lowest byte first whatever the host's byte order, so 1.0 becomes 00 00 80 3F.
void put_float(std::uint8_t* out, float f) {
    std::uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(w >> (8 * i));
}

// The 24 kept bytes of a cull group or cell, as the record's mins and maxs.
void kept_box(const std::array<std::uint8_t, 24>& kept, math::Vec3& mins, math::Vec3& maxs) {
    // The mins take bytes 0 to 11 and the maxs bytes 12 to 23; for y (k = 1) the reads start at 4
    // and 16.
    for (std::size_t k = 0; k < 3; ++k) {
        mins[k] = ByteCursor::load_f32(&kept[4 * k]);
        maxs[k] = ByteCursor::load_f32(&kept[12 + 4 * k]);
    }
}

math::Vec3d cross(const math::Vec3d& a, const math::Vec3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const math::Vec3d& a, const math::Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The point where the triangle's three planes meet, the s plane moved by 1
// for corner 1 and the t plane for corner 2.
math::Vec3 plane_corner(const D3dbspCollisionTriangle& tri, std::size_t corner) {
    const auto normal = [&](std::size_t p) {
        return math::Vec3d{tri.planes[p][0], tri.planes[p][1], tri.planes[p][2]};
    };
    const math::Vec3d n = normal(0), s = normal(1), t = normal(2);
    const double dn = tri.planes[0][3];
    // The s and t planes measure position along the triangle's two edges: corner 0 lies on both,
    // corner 1 one unit along s, corner 2 one unit along t. With n = (0,0,1) at distance 5 and s
    // and t the x and y axes at distance 0, the corners come out as (0,0,5), (1,0,5) and (0,1,5).
    const double ds = static_cast<double>(tri.planes[1][3]) + (corner == 1 ? 1.0 : 0.0);
    const double dt = static_cast<double>(tri.planes[2][3]) + (corner == 2 ? 1.0 : 0.0);
    // Solves the three plane equations by Cramer's rule. Each distance scales the cross product of
    // the other two normals, and the sum is divided by the determinant. The work is done in double
    // and narrowed to float only at the end.
    const math::Vec3d st = cross(s, t), tn = cross(t, n), ns = cross(n, s);
    const double det = dot(n, st);
    // Planes whose normals are nearly dependent share no single point, and dividing by such a
    // determinant would give huge or infinite coordinates. The corner falls back to the origin.
    if (std::fabs(det) < 1e-12) return {0.0f, 0.0f, 0.0f};
    math::Vec3 out{};
    for (std::size_t k = 0; k < 3; ++k) out[k] = static_cast<float>((dn * st[k] + ds * tn[k] + dt * ns[k]) / det);
    return out;
}

// Working state for one partition. `first_vertex` must be the size of the output vertex list when
// the partition starts, since local numbers count from there. `shared` maps a map vertex number to
// its local number, and is valid for this partition alone. Both records are held by reference and
// must outlive the build.
struct PatchBuild {
    const D3dbspMap& map;
    BspFileV59& out;
    std::uint32_t first_vertex = 0;
    std::unordered_map<std::int32_t, std::uint16_t> shared;

    std::uint16_t append_vertex(const math::Vec3& p) {
        out.collision_verts.push_back(p);
        // The vertex is already in the list, hence the minus 1: with `first_vertex` 100 and a size
        // of 103 after the push, the local number is 2.
        return static_cast<std::uint16_t>(out.collision_verts.size() - 1 - first_vertex);
    }

    std::uint16_t partition_corner_vertex_cod2(const D3dbspCollisionTriangle& tri, std::size_t corner) {
        const std::int32_t v = tri.vertices[corner];
        // A negative number means that the corner is not stored. The computed point has no vertex
        // number to be shared under, so each such corner gets a vertex of its own, even where
        // neighbouring triangles meet at the same position.
        if (v < 0) return append_vertex(plane_corner(tri, corner));
        const auto it = shared.find(v);
        if (it != shared.end()) return it->second;
        // The first use of a map vertex copies its position into this patch; later triangles of
        // the partition find it in `shared`. Another partition using the same vertex makes its own
        // copy, which keeps the vertices of each patch contiguous.
        const std::uint16_t local = append_vertex(at(map.collision_verts, static_cast<std::size_t>(v)).xyz);
        shared.emplace(v, local);
        return local;
    }

    void append_partition_triangles_cod2(const D3dbspCollisionTriangle& tri) {
        std::array<std::uint16_t, 3> local{};
        for (std::size_t c = 0; c < 3; ++c) local[c] = partition_corner_vertex_cod2(tri, c);
        // Returns a copy of the position. It is called only after all three corners are appended,
        // as appending can move the list's storage.
        const auto pos = [&](std::uint16_t l) { return at(out.collision_verts, first_vertex + l); };
        const math::Vec3 p0 = pos(local[0]), p1 = pos(local[1]), p2 = pos(local[2]);
        const math::Vec3 e1{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const math::Vec3 e2{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const float nx = tri.planes[0][0], ny = tri.planes[0][1], nz = tri.planes[0][2];
        // This is the dot product of e2 x e1 with the plane normal, so its sign tells which way
        // the stored corners wind. For corners (0,0,0), (1,0,0), (0,1,0) and normal (0,0,1) it is
        // -1, and the triangle is written as 0, 2, 1.
        const float s = ((e2[2] * e1[0] - e1[2] * e2[0]) * ny + (e1[2] * e2[1] - e1[1] * e2[2]) * nx) +
                        (e1[1] * e2[0] - e1[0] * e2[1]) * nz;
        // NaN is tested by name because it compares false with everything and would otherwise keep
        // the stored order. A sum of exactly 0, as from a triangle without area, does keep it.
        if (s < 0.0f || std::isnan(s)) {
            out.collision_indices.insert(out.collision_indices.end(), {local[0], local[2], local[1]});
        } else {
            out.collision_indices.insert(out.collision_indices.end(), {local[0], local[1], local[2]});
        }
    }
};

void build_collision_patches_cod2(const D3dbspMap& map, BspFileV59& out) {
    // A patch's material is taken from the collision aabbs that lead to its partition. The
    // optional tells "none seen yet" from material 0, so the first leaf aabb naming a partition
    // decides.
    std::vector<std::optional<std::uint16_t>> material(map.partitions.size());
    for (const D3dbspCollisionAabb& a : map.collision_aabbs) {
        // Only in an aabb without children is `first_child` a partition number; elsewhere it is
        // the index of another aabb and must not be used here.
        if (a.child_count != 0) continue;
        auto& m = at(material, static_cast<std::size_t>(a.first_child));
        if (!m) m = a.material;
    }
    out.terrain_partitions.reserve(map.partitions.size());
    for (std::size_t p = 0; p < map.partitions.size(); ++p) {
        const D3dbspPartition& part = map.partitions[p];
        // A fresh build for each partition starts with an empty `shared` map and the current end
        // of the vertex list, so no index can reach into an earlier patch.
        PatchBuild build{map, out, static_cast<std::uint32_t>(out.collision_verts.size()), {}};
        const auto first_index = static_cast<std::uint32_t>(out.collision_indices.size());
        for (std::size_t t = 0; t < part.triangle_count; ++t) {
            build.append_partition_triangles_cod2(
                at(map.collision_triangles, static_cast<std::size_t>(part.first_triangle) + t));
        }
        world::BspTerrainPartition patch;
        patch.first_vertex = build.first_vertex;
        patch.first_index = first_index;
        // A partition that no leaf aabb names gets material 0.
        patch.material = material[p].value_or(0);
        // Both counts are the growth of the shared lists since this partition began. Two triangles
        // with a common edge between stored vertices add 4 vertices and 6 indices. The indices are
        // local to the patch, so readers must add `first_vertex`.
        patch.vertex_count = static_cast<std::uint16_t>(out.collision_verts.size() - build.first_vertex);
        patch.index_count = static_cast<std::uint16_t>(out.collision_indices.size() - first_index);
        out.terrain_partitions.push_back(patch);
    }
}

// Appends one collision reference per partition under the aabb run and
// gives the range appended.
std::pair<std::uint32_t, std::uint32_t> collect_references(const D3dbspMap& map, std::uint32_t first,
                                                           std::uint32_t count, BspFileV59& out) {
    // Starts empty on each call, so a partition is listed once per leaf or model but may be
    // referenced again by the next one.
    std::vector<std::uint32_t> partitions;
    for (std::uint32_t k = 0; k < count; ++k) walk_tree_leaves_cod2(map.collision_aabbs, first + k, partitions, 0);
    // Must be read before the references are pushed. An empty run gives the current end of the
    // list with a count of 0.
    const auto start = static_cast<std::uint32_t>(out.partition_refs.size());
    for (const std::uint32_t p : partitions) out.partition_refs.push_back({world::BSP_PARTITION_TERRAIN, p});
    return {start, static_cast<std::uint32_t>(partitions.size())};
}

void collect_leaf_collision_cod2(const D3dbspMap& map, BspFileV59& out) {
    out.leaf_lists.reserve(map.leafs.size());
    // One entry is pushed for every leaf, even one without collision, so a leaf's number is also
    // its index in `leaf_lists`.
    for (const D3dbspLeaf& leaf : map.leafs) {
        const auto [first, count] = collect_references(map, leaf.first_coll_aabb, leaf.coll_aabb_count, out);
        out.leaf_lists.push_back({static_cast<std::uint32_t>(leaf.first_leaf_brush),
                                  static_cast<std::uint32_t>(leaf.leaf_brush_count), first, count});
    }
}

void collect_model_collision_cod2(const D3dbspMap& map, BspFileV59& out) {
    out.models.reserve(map.models.size());
    for (std::size_t i = 0; i < map.models.size(); ++i) {
        const D3dbspModel& m = map.models[i];
        world::BspModel model;
        model.mins = m.mins;
        model.maxs = m.maxs;
        // Model 0 is the level's own geometry, whose partitions are reached through the leafs, so
        // its reference range keeps the default. Only the inline models get a range of their own.
        if (i != 0) {
            const auto [first, count] = collect_references(map, static_cast<std::uint32_t>(m.first_coll_aabb),
                                                           static_cast<std::uint32_t>(m.coll_aabb_count), out);
            model.first_partition_ref = first;
            model.partition_ref_count = count;
        }
        // Soups are made one per surface in the same order, so a surface range is a soup range
        // unchanged.
        model.first_soup = range_first(m.first_surface, m.surface_count);
        model.soup_count = static_cast<std::uint32_t>(m.surface_count);
        model.first_brush = range_first(m.first_brush, m.brush_count);
        model.brush_count = static_cast<std::uint32_t>(m.brush_count);
        out.models.push_back(model);
    }
}

void copy_render_lists(const D3dbspMap& map, BspFileV59& out) {
    out.soups.reserve(map.surfaces.size());
    for (const D3dbspSurface& s : map.surfaces) {
        out.soups.push_back({static_cast<std::uint16_t>(s.material),
                             s.lightmap == D3DBSP_NO_LIGHTMAP ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(s.lightmap),
                             static_cast<std::uint32_t>(s.first_vertex), s.vertex_count, s.index_count,
                             static_cast<std::uint32_t>(s.first_index)});
    }
    out.draw_verts.reserve(map.vertices.size());
    out.tangent_frames.reserve(map.vertices.size());
    for (const D3dbspVertex& v : map.vertices) {
        out.draw_verts.push_back({v.xyz, v.st, v.lightmap_st, v.normal, v.color});
        // The tangent fills bytes 0 to 11 and the binormal bytes 12 to 23. One frame is pushed per
        // vertex, so the frames and `draw_verts` share their indices.
        std::array<std::uint8_t, 24> frame{};
        for (std::size_t k = 0; k < 3; ++k) {
            put_float(&frame[4 * k], v.tangent[k]);
            put_float(&frame[12 + 4 * k], v.binormal[k]);
        }
        out.tangent_frames.push_back(frame);
    }
    out.draw_indices = map.indices;
    out.cull_groups.reserve(map.cull_groups.size());
    for (const D3dbspCullGroup& g : map.cull_groups) {
        world::BspCullGroup c;
        kept_box(g.kept, c.mins, c.maxs);
        c.first_soup = range_first(g.first_surface, g.surface_count);
        c.soup_count = static_cast<std::uint32_t>(g.surface_count);
        out.cull_groups.push_back(c);
    }
    out.cull_indices.assign(map.cull_group_indices.begin(), map.cull_group_indices.end());
    out.portal_verts.reserve(map.portal_verts.size());
    for (const D3dbspPortalVert& v : map.portal_verts) {
        // Portal vertices are kept as raw words in the map, so their bits are reinterpreted and
        // not converted.
        out.portal_verts.push_back({float_from(v[0]), float_from(v[1]), float_from(v[2])});
    }
    out.occluders.reserve(map.occluders.size());
    for (const D3dbspOccluder& o : map.occluders) {
        // The braces fill the record by position. The runs give their count before their first,
        // the reverse of the planes and vertices, so keep the order when editing.
        out.occluders.push_back({o.first_plane, o.plane_count, o.run_count, o.first_run, o.first_vertex, o.vertex_count});
    }
    out.occluder_planes = map.occluder_planes;
    out.occluder_edges.reserve(map.occluder_runs.size());
    // Each run becomes one edge in the same order, which keeps the occluders' run ranges valid as
    // edge ranges.
    for (const D3dbspOccluderRun& r : map.occluder_runs) out.occluder_edges.push_back({r[0], r[1], r[2], r[3]});
    out.occluder_indices.assign(map.occluder_indices.begin(), map.occluder_indices.end());
    out.aabb_nodes.reserve(map.aabb_trees.size());
    for (const D3dbspAabbTree& t : map.aabb_trees) {
        // The nodes stay in tree order, since `child_count` and the cells' `aabb_root` both refer
        // to positions in this list.
        out.aabb_nodes.push_back({range_first(t.first_surface, t.surface_count),
                                  static_cast<std::uint32_t>(t.surface_count), static_cast<std::uint32_t>(t.child_count)});
    }
    // convert_cells_cod2
    out.cells.reserve(map.cells.size());
    for (const D3dbspCell& c : map.cells) {
        world::BspCell cell;
        kept_box(c.kept, cell.mins, cell.maxs);
        cell.aabb_root = static_cast<std::uint32_t>(c.aabb_tree);
        cell.first_portal = range_first(c.first_portal, c.portal_count);
        cell.portal_count = static_cast<std::uint32_t>(c.portal_count);
        cell.first_cull_index = range_first(c.first_cull_index, c.cull_index_count);
        cell.cull_index_count = static_cast<std::uint32_t>(c.cull_index_count);
        cell.first_occluder_index = range_first(c.first_occluder_index, c.occluder_index_count);
        cell.occluder_index_count = static_cast<std::uint32_t>(c.occluder_index_count);
        out.cells.push_back(cell);
    }
    out.portals.reserve(map.portals.size());
    for (const D3dbspPortal& p : map.portals) {
        out.portals.push_back({static_cast<std::uint32_t>(p.plane), static_cast<std::uint32_t>(p.cell),
                               static_cast<std::uint32_t>(p.first_vertex), static_cast<std::uint32_t>(p.vertex_count)});
    }
    world::BspLightGrid grid;
    grid.entries.reserve(map.light_grid.size());
    for (const D3dbspLightGridEntry& e : map.light_grid) {
        // The key is split into four bytes from the lowest up, so 0x04030201 gives 1, 2, 3, 4. The
        // colour follows as its low byte, then its next one.
        grid.entries.push_back({static_cast<std::uint8_t>(e.key), static_cast<std::uint8_t>(e.key >> 8),
                                static_cast<std::uint8_t>(e.key >> 16), static_cast<std::uint8_t>(e.key >> 24), e.low,
                                e.kept, static_cast<std::uint8_t>(e.colour), static_cast<std::uint8_t>(e.colour >> 8)});
    }
    grid.colours = map.light_grid_colours;
    out.light_grid = std::move(grid);
}

void copy_collision_lists(const D3dbspMap& map, BspFileV59& out) {
    out.planes = map.planes;
    out.nodes = map.nodes;
    out.leaf_areas.reserve(map.leafs.size());
    // The leafs are split over two parallel lists: this one takes cluster, area and cell, while
    // `leaf_lists` holds the brush and collision ranges. Both are indexed by leaf number.
    for (const D3dbspLeaf& l : map.leafs) out.leaf_areas.push_back({l.cluster, l.area, l.cell});
    out.brush_sides.reserve(map.brush_sides.size());
    for (const D3dbspBrushSide& s : map.brush_sides) {
        out.brush_sides.push_back({s.word, static_cast<std::uint32_t>(s.material)});
    }
    out.brushes.reserve(map.brushes.size());
    for (const D3dbspBrush& b : map.brushes) {
        // `first_side` stays valid because the brush sides above are copied one for one in the
        // same order.
        out.brushes.push_back({static_cast<std::uint16_t>(b.side_count), static_cast<std::uint16_t>(b.material),
                               b.first_side});
    }
    out.leaf_brushes.assign(map.leaf_brushes.begin(), map.leaf_brushes.end());
}

// keep_visibility_cod2
void keep_visibility_cod2(const D3dbspMap& map, BspFileV59& out) {
    // A map without visibility data leaves `pvs` as it was.
    if (!map.visibility) return;
    const D3dbspVisibility& v = *map.visibility;
    // Widened to 64 bits so that the product of two 32-bit counts cannot overflow in the check
    // below.
    const std::int64_t c = v.num_clusters, r = v.cluster_bytes;
    // The rows must hold `cluster_bytes` for every cluster, and each row needs a bit per cluster.
    // With 100 clusters a row takes at least 13 bytes (104 bits), so the rows need 1300. Data
    // failing either test is not copied, and `pvs` stays as for a map without visibility.
    if (static_cast<std::int64_t>(v.rows.size()) >= c * r && r * 8 >= c) {
        out.pvs = world::BspPvs{v.num_clusters, v.cluster_bytes, v.rows};
    }
}

}  // namespace

void walk_tree_leaves_cod2(std::span<const D3dbspCollisionAabb> aabbs, std::size_t aabb,
                           std::vector<std::uint32_t>& partitions, std::uint32_t depth) {
    // The depth limit also ends the descent along a branch that leads back to itself, which the
    // index test alone would not stop.
    if (aabb >= aabbs.size() || depth > COD2_AABB_WALK_DEPTH) return;
    const D3dbspCollisionAabb& a = aabbs[aabb];
    if (a.child_count > 0) {
        if (a.first_child < 0) return;
        // The children of an aabb lie next to each other, from `first_child` on, and are walked
        // depth first, which fixes the order of the references.
        for (std::size_t k = 0; k < a.child_count; ++k) {
            walk_tree_leaves_cod2(aabbs, static_cast<std::size_t>(a.first_child) + k, partitions, depth + 1);
        }
        return;
    }
    const auto p = static_cast<std::uint32_t>(a.first_child);
    // The linear search keeps partitions in the order they were first met. Several aabbs may lead
    // to one partition, and it must be referenced only once per range.
    if (std::find(partitions.begin(), partitions.end(), p) == partitions.end()) partitions.push_back(p);
}

world::BspFileV59 cod2_build_world(const D3dbspMap& map) {
    BspFileV59 out;
    // Runs before the reference steps, though they need only the partition numbers: patch p is
    // made from partition p, and the references rely on that match.
    build_collision_patches_cod2(map, out);
    collect_leaf_collision_cod2(map, out);
    collect_model_collision_cod2(map, out);
    // The one reference list serves the leafs' ranges and the models' ranges.
    out.leaf_partitions = out.partition_refs;
    // normalise_material_names_cod2
    out.materials.reserve(map.materials.size());
    for (const D3dbspMaterial& m : map.materials) {
        std::string name = m.name;
        // Material names leave here with forward slashes only, so "a\b" becomes "a/b". Code that
        // looks a material up by name must use the same form.
        std::replace(name.begin(), name.end(), '\\', '/');
        out.materials.push_back({std::move(name), m.surface_flags, m.content_flags});
    }
    copy_render_lists(map, out);
    copy_collision_lists(map, out);
    out.entity_string = map.entity_string;
    keep_visibility_cod2(map, out);
    out.variant_first_flag = true;
    out.variant_second_flag = false;
    out.variant_param = 0.02f;
    return out;
}

std::optional<std::pair<math::Vec3, math::Vec3>> Cod2LevelWorld::inline_model_bounds(std::size_t model) const {
    // `map` here is the level's map world, not the parsed map. The bounds are returned as a copy,
    // mins and maxs as stored there.
    if (model >= map.model_bounds.size()) return std::nullopt;
    return map.model_bounds[model];
}

Result<Cod2LevelWorld> cod2_build_level_world(const std::shared_ptr<const world::BspFileV59>& world,
                                              std::shared_ptr<const world::ClipWorld> clip_map,
                                              const Cod2MapInfo& info) {
    // A null record is a mistake of the calling code, so it is reported as an internal error and
    // not through the returned `Result`. The check comes before the two uses of `*world` below.
    if (!world) internal_error("level world built without a world record");
    Cod2LevelWorld level;
    level.collision = cod2_build_collision_set(*world, std::move(clip_map));
    // Needs the collision set created on the line before.
    level.collision->set_collision_variant(1);
    // A refusal by the map world returns at once with its error, and the half-built level,
    // collision set included, is destroyed.
    level.map = BROV_TRY(world::build_map_world(*world));
    // Only the spawn and test start points are copied. The level world has no place for the
    // intermission point and angles, so a caller needing those must read them from `info`.
    level.spawn_origins = info.spawn_origins;
    level.test_start_origin = info.test_start_origin;
    level.test_start_yaw = info.test_start_yaw;
    return level;
}

}  // namespace brov::cod2
