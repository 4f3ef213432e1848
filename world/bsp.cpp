/*
 * Turns the bytes of an IBSP version 59 map into a BspFileV59 and reports an error where counts,
 * ranges and references do not fit together. open_bsp finds the file for a map name and hands its
 * bytes to load_bsp_v59, which slices lumps through the directory, decodes them with small record
 * readers and runs checks once the lists they look at are filled. check_bsp_record repeats the
 * checks on a record that is already filled. Some checks index lists on the strength of an earlier
 * one, so their order matters. The first error ends the load.
 */
#include "world/bsp.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/byte_cursor.h"
#include "base/text.h"

namespace brov::world {

namespace {

// Little-endian field readers over a record's bytes; callers pass records of
// the full size, so every offset is inside.
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) { return ByteCursor::load_u16(b.data() + at); }
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) { return ByteCursor::load_u32(b.data() + at); }
// Keeps the 32 bits and reads them as two's complement: 0xFFFFFFFF becomes -1. Child numbers, leaf
// cells and the PVS header need the sign.
std::int32_t i32_at(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::int32_t>(u32_at(b, at));
}
float f32_at(std::span<const std::uint8_t> b, std::size_t at) {
    return ByteCursor::load_f32(b.data() + at);
}
math::Vec3 point_at(std::span<const std::uint8_t> b, std::size_t at) {
    return {f32_at(b, at), f32_at(b, at + 4), f32_at(b, at + 8)};
}

// first + count above limit, summed in 64 bits so it cannot wrap.
bool range_past(std::uint64_t first, std::uint64_t count, std::uint64_t limit) { return first + count > limit; }

// ---------------------------------------------------------------------------
// Record readers.

BspMaterial read_material(std::span<const std::uint8_t> r) {
    const auto* begin = reinterpret_cast<const char*>(r.data());
    // The name field is 64 bytes. A name that fills it has no terminator, and std::find then gives
    // the end of the field, so the length is 64.
    const std::size_t len = std::find(begin, begin + 64, '\0') - begin;
    BspMaterial m;
    m.name = utf8_lossy(std::string_view(begin, len));
    std::replace(m.name.begin(), m.name.end(), '\\', '/');
    m.surface_flags = u32_at(r, 64);
    m.content_flags = u32_at(r, 68);
    return m;
}

BspPlane read_plane(std::span<const std::uint8_t> r) { return {point_at(r, 0), f32_at(r, 12)}; }

BspBrushSide read_brush_side(std::span<const std::uint8_t> r) { return {u32_at(r, 0), u32_at(r, 4)}; }

// The file record holds no first side. The 0 stands until assign_first_sides runs, and the checks
// that index the side list come after that.
BspBrush read_brush(std::span<const std::uint8_t> r) { return {u16_at(r, 0), u16_at(r, 2), 0}; }

BspTriangleSoup read_soup(std::span<const std::uint8_t> r) {
    return {u16_at(r, 0), u16_at(r, 2), u32_at(r, 4), u16_at(r, 8), u16_at(r, 10), u32_at(r, 12)};
}

BspDrawVert read_draw_vert(std::span<const std::uint8_t> r) {
    BspDrawVert v;
    v.xyz = point_at(r, 0);
    v.st = {f32_at(r, 12), f32_at(r, 16)};
    v.lightmap_st = {f32_at(r, 20), f32_at(r, 24)};
    v.normal = point_at(r, 28);
    // The floats end at byte 40; the colour is the four single bytes after them, so the last byte
    // read is 43.
    v.color = {r[40], r[41], r[42], r[43]};
    return v;
}

BspCullGroup read_cull_group(std::span<const std::uint8_t> r) {
    return {point_at(r, 0), point_at(r, 12), u32_at(r, 24), u32_at(r, 28)};
}

BspOccluder read_occluder(std::span<const std::uint8_t> r) {
    return {u32_at(r, 0), u16_at(r, 4), u16_at(r, 6), u32_at(r, 8), u32_at(r, 12), u16_at(r, 16)};
}

// Each field is one byte, which cannot hold a large vertex number; check_occluders shows how the
// vertex bytes are resolved.
BspOccluderEdge read_occluder_edge(std::span<const std::uint8_t> r) { return {r[0], r[1], r[2], r[3]}; }

BspAabbNode read_aabb_node(std::span<const std::uint8_t> r) { return {u32_at(r, 0), u32_at(r, 4), u32_at(r, 8)}; }

BspCell read_cell(std::span<const std::uint8_t> r) {
    return {point_at(r, 0),  point_at(r, 12), u32_at(r, 24), u32_at(r, 28), u32_at(r, 32),
            u32_at(r, 36),   u32_at(r, 40),   u32_at(r, 44), u32_at(r, 48)};
}

BspPortal read_portal(std::span<const std::uint8_t> r) {
    return {u32_at(r, 0), u32_at(r, 4), u32_at(r, 8), u32_at(r, 12)};
}

BspNode read_node(std::span<const std::uint8_t> r) {
    BspNode n;
    n.plane = u32_at(r, 0);
    // The signed children carry two kinds of number: 0 and up is a node, below 0 is leaf -1 - c,
    // so -1 is leaf 0 and -5 is leaf 4.
    n.children = {i32_at(r, 4), i32_at(r, 8)};
    n.mins = {i32_at(r, 12), i32_at(r, 16), i32_at(r, 20)};
    n.maxs = {i32_at(r, 24), i32_at(r, 28), i32_at(r, 32)};
    return n;
}

BspModel read_model(std::span<const std::uint8_t> r) {
    return {point_at(r, 0), point_at(r, 12), u32_at(r, 24), u32_at(r, 28),
            u32_at(r, 32),  u32_at(r, 36),   u32_at(r, 40), u32_at(r, 44)};
}

Result<std::vector<std::uint16_t>> read_u16s(std::span<const std::uint8_t> lump, std::string_view name) {
    return read_lump_records<std::uint16_t>(lump, name, 2, [](auto r) { return u16_at(r, 0); });
}
Result<std::vector<std::uint32_t>> read_u32s(std::span<const std::uint8_t> lump, std::string_view name) {
    return read_lump_records<std::uint32_t>(lump, name, 4, [](auto r) { return u32_at(r, 0); });
}
Result<std::vector<math::Vec3>> read_points(std::span<const std::uint8_t> lump, std::string_view name) {
    return read_lump_records<math::Vec3>(lump, name, BSP_POINT_SIZE, [](auto r) { return point_at(r, 0); });
}

std::string decode_entity_text(std::span<const std::uint8_t> lump) {
    // The loop below strips NULs from the end only, so text made up of nothing but NULs becomes
    // empty.
    std::string text = file_text(lump);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// Lump 24 without its checks: whole 16-byte records, split by kind, each with
// its reference in file order.
void read_collision_partitions(std::span<const std::uint8_t> lump, BspFileV59& out) {
    // The division leaves out a tail shorter than a record: 40 bytes give 2 records and the last 8
    // are not read.
    const std::size_t count = lump.size() / BSP_PARTITION_SIZE;
    std::size_t terrain = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // A nonzero byte 2 marks terrain. This pass only counts the kinds, so that the lists below
        // are reserved once at their final size.
        if (lump[i * BSP_PARTITION_SIZE + 2] != 0) ++terrain;
    }
    out.terrain_partitions.reserve(terrain);
    out.patch_partitions.reserve(count - terrain);
    out.partition_refs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto r = lump.subspan(i * BSP_PARTITION_SIZE, BSP_PARTITION_SIZE);
        const std::uint16_t material = u16_at(r, 0);
        if (r[2] != 0) {
            // The reference takes the list's size before the record is added, which is the index
            // the record is about to get; pushing the record first would make it one too high.
            // Records of terrain, patch, terrain give terrain 0, patch 0, terrain 1.
            out.partition_refs.push_back(
                {BSP_PARTITION_TERRAIN, static_cast<std::uint32_t>(out.terrain_partitions.size())});
            out.terrain_partitions.push_back({u32_at(r, 8), u32_at(r, 12), material, u16_at(r, 4), u16_at(r, 6)});
        } else {
            out.partition_refs.push_back({BSP_PARTITION_PATCH, static_cast<std::uint32_t>(out.patch_partitions.size())});
            out.patch_partitions.push_back({i32_at(r, 8), u32_at(r, 12), material, u16_at(r, 4), u16_at(r, 6)});
        }
    }
}

// ---------------------------------------------------------------------------
// Cross-checks, one function per step of the load. `load_bsp_v59` runs them
// between its lump reads; `check_bsp_record` runs them all in the same order.

// Every brush's sides lie inside the side list and the side counts cover it
// exactly. The file reader sets `first_side` to the running total, so for it
// only the cover can fail.
Status check_brush_side_cover(const BspFileV59& m) {
    // The sum is 64-bit so that it cannot wrap and match by chance. Brushes with 6, 6 and 8 sides
    // need a list of exactly 20.
    std::uint64_t total = 0;
    for (const BspBrush& b : m.brushes) total += b.side_count;
    if (total != m.brush_sides.size()) {
        return make_error("brush side counts ({}) do not cover the brushside lump ({})", total,
                          m.brush_sides.size());
    }
    // A matching total says nothing about where each range starts, so a record whose first sides
    // were set elsewhere is checked range by range.
    for (std::size_t i = 0; i < m.brushes.size(); ++i) {
        const BspBrush& b = m.brushes[i];
        if (range_past(b.first_side, b.side_count, m.brush_sides.size())) {
            return make_error("brush {} side range out of bounds", i);
        }
    }
    return ok();
}

Status check_soups(const BspFileV59& m) {
    for (std::size_t i = 0; i < m.soups.size(); ++i) {
        const BspTriangleSoup& s = m.soups[i];
        if (s.material >= m.materials.size()) {
            return make_error("soup {} references material {} out of range", i, s.material);
        }
        if (range_past(s.first_vertex, s.vertex_count, m.draw_verts.size())) {
            return make_error("soup {} vertex range out of bounds", i);
        }
        // Has to come before the loop below, which reads draw_indices at first_index + k without a
        // bound of its own.
        if (range_past(s.first_index, s.index_count, m.draw_indices.size())) {
            return make_error("soup {} index range out of bounds", i);
        }
        for (std::size_t k = 0; k < s.index_count; ++k) {
            // Indices count from the soup's first vertex, not from the start of draw_verts: with 4
            // vertices only 0 to 3 pass, whatever first_vertex is.
            if (m.draw_indices[s.first_index + k] >= s.vertex_count) {
                return make_error("soup {} has an index past its {} vertices", i, s.vertex_count);
            }
        }
    }
    return ok();
}

Status check_models(const BspFileV59& m, bool require_model) {
    // load_bsp_v59 asks for a model; a caller of check_bsp_record may accept a record without one,
    // and an empty list then passes the loop.
    if (require_model && m.models.empty()) return make_error("BSP has no models");
    for (std::size_t i = 0; i < m.models.size(); ++i) {
        const BspModel& model = m.models[i];
        if (range_past(model.first_brush, model.brush_count, m.brushes.size())) {
            return make_error("model {} brush range out of bounds", i);
        }
        if (range_past(model.first_soup, model.soup_count, m.soups.size())) {
            return make_error("model {} triangle soup range out of bounds", i);
        }
    }
    return ok();
}

Status check_brushes(const BspFileV59& m) {
    for (std::size_t i = 0; i < m.brushes.size(); ++i) {
        const BspBrush& b = m.brushes[i];
        if (b.side_count < 6) return make_error("brush {} has fewer than 6 sides", i);
        if (b.material >= m.materials.size()) return make_error("brush {} material out of range", i);
        // The first six sides are passed over: their plane_or_dist is not taken as a plane number
        // here, so its value is not tested. A brush of 8 sides has sides 6 and 7 checked. Reading
        // brush_sides this way relies on check_brush_side_cover having run.
        for (std::size_t k = 6; k < b.side_count; ++k) {
            if (m.brush_sides[b.first_side + k].plane_or_dist >= m.planes.size()) {
                return make_error("brush {} references plane out of range", i);
            }
        }
    }
    return ok();
}

// Lump 24's records. `terrain partition {}` and `patch partition {}` count in
// their kind's own list, `collision partition {}` in the lump.
Status check_collision_partitions(const BspFileV59& m) {
    for (std::size_t i = 0; i < m.partition_refs.size(); ++i) {
        const BspPartitionRef ref = m.partition_refs[i];
        // The index is tested together with the kind, so a reference that lies outside its list
        // falls to the last branch before a partition is read.
        if (ref.kind == BSP_PARTITION_TERRAIN && ref.index < m.terrain_partitions.size()) {
            const BspTerrainPartition& t = m.terrain_partitions[ref.index];
            if (t.material >= m.materials.size()) return make_error("collision partition {} material out of range", i);
            // Triangles take three indices each, so a count such as 10 is refused even when the
            // range fits.
            if (range_past(t.first_vertex, t.vertex_count, m.collision_verts.size()) ||
                range_past(t.first_index, t.index_count, m.collision_indices.size()) || t.index_count % 3 != 0) {
                return make_error("terrain partition {} out of range", ref.index);
            }
            for (std::size_t k = 0; k < t.index_count; ++k) {
                // As in a soup, the indices count from the partition's own first vertex.
                if (m.collision_indices[t.first_index + k] >= t.vertex_count) {
                    return make_error("terrain partition {} index past its vertices", ref.index);
                }
            }
        } else if (ref.kind == BSP_PARTITION_PATCH && ref.index < m.patch_partitions.size()) {
            const BspPatchPartition& p = m.patch_partitions[ref.index];
            if (p.material >= m.materials.size()) return make_error("collision partition {} material out of range", i);
            // Widened before multiplying: 65535 by 65535 is 4294836225, more than a 32-bit int
            // holds.
            const std::uint64_t points = static_cast<std::uint64_t>(p.width) * p.height;
            if (range_past(p.first_vertex, points, m.collision_verts.size())) {
                return make_error("patch partition {} control points out of range", ref.index);
            }
        } else {
            // Only a record filled elsewhere can hold a reference the file
            // reader would not have made.
            return make_error("collision partition {} names no partition", i);
        }
    }
    return ok();
}

// Every leaf partition names a partition that exists. The file reader maps
// lump 23 through `partition_refs`, so only a record filled elsewhere fails.
Status check_leaf_partition_refs(const BspFileV59& m) {
    for (std::size_t i = 0; i < m.leaf_partitions.size(); ++i) {
        const BspPartitionRef ref = m.leaf_partitions[i];
        const bool valid = ref.kind == BSP_PARTITION_TERRAIN ? ref.index < m.terrain_partitions.size()
                           : ref.kind == BSP_PARTITION_PATCH ? ref.index < m.patch_partitions.size()
                                                             : false;
        if (!valid) return make_error("leaf partition {} past lump 24", i);
    }
    return ok();
}

Status check_leafs(const BspFileV59& m) {
    // The two lists describe the same leafs side by side; other checks take leaf_areas.size() as
    // the number of leafs.
    if (m.leaf_areas.size() != m.leaf_lists.size()) return make_error("leaf lists do not match the leafs");
    std::uint64_t brush_refs = 0;
    std::uint64_t partition_refs = 0;
    for (std::size_t i = 0; i < m.leaf_lists.size(); ++i) {
        const BspLeafList& l = m.leaf_lists[i];
        if (range_past(l.first_leaf_brush, l.leaf_brush_count, m.leaf_brushes.size()) ||
            range_past(l.first_leaf_partition, l.leaf_partition_count, m.leaf_partitions.size())) {
            return make_error("leaf {} lists out of bounds", i);
        }
        brush_refs += l.leaf_brush_count;
        partition_refs += l.leaf_partition_count;
    }
    for (const std::uint32_t b : m.leaf_brushes) {
        if (b >= m.brushes.size()) return make_error("a leaf brush past lump 4");
    }
    // Ranges may overlap, and each can lie in bounds while their sum grows far beyond the list.
    // The cap limits the total work of walking every leaf's list: 1000 leaf brushes allow 4000
    // references in all.
    if (brush_refs > 4 * static_cast<std::uint64_t>(m.leaf_brushes.size()) ||
        partition_refs > 4 * static_cast<std::uint64_t>(m.leaf_partitions.size())) {
        return make_error("leaf lists overlap past {} times their lumps", 4);
    }
    return ok();
}

Status check_cull_groups(const BspFileV59& m) {
    std::uint64_t soups = 0;
    for (std::size_t i = 0; i < m.cull_groups.size(); ++i) {
        const BspCullGroup& g = m.cull_groups[i];
        if (range_past(g.first_soup, g.soup_count, m.soups.size())) {
            return make_error("cull group {} soup range out of bounds", i);
        }
        soups += g.soup_count;
    }
    for (std::size_t i = 0; i < m.cull_indices.size(); ++i) {
        if (m.cull_indices[i] >= m.cull_groups.size()) return make_error("cull index {} out of bounds", i);
    }
    // Limits shared soups in the way check_leafs limits shared brushes, at a higher factor: 100
    // soups allow runs that add up to 6400.
    if (soups > 64 * static_cast<std::uint64_t>(m.soups.size())) {
        return make_error("soup runs overlap past {} times the soups", 64);
    }
    return ok();
}

Status check_aabb_nodes(const BspFileV59& m) {
    std::uint64_t soups = 0;
    for (const BspAabbNode& n : m.aabb_nodes) soups += n.soup_count;
    if (soups > 64 * static_cast<std::uint64_t>(m.soups.size())) {
        return make_error("soup runs overlap past {} times the soups", 64);
    }
    for (std::size_t i = 0; i < m.aabb_nodes.size(); ++i) {
        const BspAabbNode& n = m.aabb_nodes[i];
        if (range_past(n.first_soup, n.soup_count, m.soups.size())) {
            return make_error("aabb node {} soup range out of bounds", i);
        }
        // The count has to fit in the nodes after this one. Node 2 of 5 can claim at most 2
        // children, and the last node none.
        if (range_past(i + 1, n.child_count, m.aabb_nodes.size())) {
            return make_error("aabb node {} child count out of bounds", i);
        }
    }
    return ok();
}

Status check_portals_and_cells(const BspFileV59& m) {
    for (std::size_t i = 0; i < m.portals.size(); ++i) {
        const BspPortal& p = m.portals[i];
        if (p.plane >= m.planes.size()) return make_error("portal {} plane out of bounds", i);
        if (p.cell >= m.cells.size()) return make_error("portal {} cell out of bounds", i);
        if (range_past(p.first_vertex, p.vertex_count, m.portal_verts.size())) {
            return make_error("portal {} vertex range out of bounds", i);
        }
    }
    // With no aabb nodes the last valid root wraps to the largest u32, so no
    // root fails; consumers then find no tree to walk.
    const auto last_root = static_cast<std::uint32_t>(m.aabb_nodes.size()) - 1u;
    for (std::size_t i = 0; i < m.cells.size(); ++i) {
        const BspCell& c = m.cells[i];
        if (c.aabb_root > last_root) return make_error("cell {} aabb tree out of bounds", i);
        if (range_past(c.first_portal, c.portal_count, m.portals.size())) {
            return make_error("cell {} portal range out of bounds", i);
        }
        if (range_past(c.first_cull_index, c.cull_index_count, m.cull_indices.size())) {
            return make_error("cell {} cull index range out of bounds", i);
        }
    }
    return ok();
}

Status check_nodes(const BspFileV59& m) {
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
        const BspNode& n = m.nodes[i];
        if (n.plane >= m.planes.size()) return make_error("node {} plane out of bounds", i);
        for (const std::int32_t c : n.children) {
            // Negative children are leafs, counted from -1: with 10 leafs, -10 is leaf 9 and
            // passes, while -11 fails.
            const bool bad = c < 0 ? static_cast<std::uint64_t>(-1 - static_cast<std::int64_t>(c)) >= m.leaf_areas.size()
                                   : static_cast<std::uint64_t>(c) >= m.nodes.size();
            if (bad) return make_error("node {} child {} out of bounds", i, c);
        }
    }
    // The loop above looks at every node, including those the root does not reach. This walk adds
    // what the loop cannot see: sharing, loops and depth.
    return check_bsp_node_tree(m.nodes.size(), m.leaf_areas.size(), m.nodes).context("bsp nodes");
}

Status check_leaf_cells(const BspFileV59& m) {
    for (std::size_t i = 0; i < m.leaf_areas.size(); ++i) {
        const std::int64_t cell = m.leaf_areas[i].cell;
        // A negative cell passes as it is, so code that looks up a leaf's cell has to test the
        // sign first.
        if (cell >= 0 && cell >= static_cast<std::int64_t>(m.cells.size())) {
            return make_error("leaf {} cell out of bounds", i);
        }
    }
    return ok();
}

Status check_occluders(const BspFileV59& m) {
    for (const BspOccluder& o : m.occluders) {
        if (range_past(o.first_plane, o.plane_count, m.occluder_planes.size())) {
            return make_error("occluder planes out of range");
        }
        if (range_past(o.first_edge, o.edge_count, m.occluder_edges.size())) {
            return make_error("occluder edges out of range");
        }
        if (range_past(o.first_vertex, o.vertex_count, m.portal_verts.size())) {
            return make_error("occluder verts out of range");
        }
        for (std::size_t k = 0; k < o.plane_count; ++k) {
            // There is one more step between occluder and plane: occluder_planes holds plane
            // numbers, so both the place in that list and the number found there are checked.
            const std::uint32_t plane = m.occluder_planes[o.first_plane + k];
            if (plane >= m.planes.size()) return make_error("occluder references {} out of plane range", plane);
        }
        // An edge names a vertex by the low 8 bits of its number in portal_verts. Subtracting the
        // low byte of first_vertex and narrowing again gives the position within the occluder,
        // even across a multiple of 256: first_vertex 510 has base 254, and byte 1 gives 1 - 254 =
        // -253, which narrows to 3, for vertex 513.
        const auto base = static_cast<std::uint8_t>(o.first_vertex);
        for (std::size_t k = 0; k < o.edge_count; ++k) {
            const BspOccluderEdge& e = m.occluder_edges[o.first_edge + k];
            // Unlike the vertex bytes, the plane bytes already count from the occluder's own first
            // plane.
            if (e.plane_a >= o.plane_count || e.plane_b >= o.plane_count) {
                return make_error("occluder edge plane sub-index out of range");
            }
            const auto a = static_cast<std::uint8_t>(e.vertex_a - base);
            const auto b = static_cast<std::uint8_t>(e.vertex_b - base);
            if (a >= o.vertex_count || b >= o.vertex_count) {
                return make_error("occluder edge vertex sub-index out of range");
            }
        }
    }
    return ok();
}

Status check_cell_occluders(const BspFileV59& m) {
    for (std::size_t i = 0; i < m.cells.size(); ++i) {
        const BspCell& c = m.cells[i];
        if (range_past(c.first_occluder_index, c.occluder_index_count, m.occluder_indices.size())) {
            return make_error("cell {} occluders out of range", i);
        }
    }
    for (const std::uint16_t index : m.occluder_indices) {
        if (index >= m.occluders.size()) return make_error("occluder index {} out of range", index);
    }
    return ok();
}

// Sets every brush's first side to the running total of side counts.
Status assign_first_sides(std::vector<BspBrush>& brushes) {
    // Counts of 6, 8 and 7 give first sides 0, 6 and 14. The total is kept in 64 bits and tested
    // before it is narrowed, since a wrapped first side would point at another brush's sides.
    std::uint64_t total = 0;
    for (BspBrush& b : brushes) {
        if (total > 0xFFFFFFFFull) return make_error("brush side total overflows u32");
        b.first_side = static_cast<std::uint32_t>(total);
        total += b.side_count;
    }
    // The loop tests the total only at the start of a brush, so the sum after the last one is
    // tested here.
    if (total > 0xFFFFFFFFull) return make_error("brush side total overflows u32");
    return ok();
}

// Reads one lump through its record reader, with the out-of-bounds check.
template <typename T, typename Reader>
Result<std::vector<T>> read_lump(std::span<const std::uint8_t> file, const BspLumpDirectory& dir, std::size_t lump,
                                 std::string_view name, std::size_t size, Reader&& read) {
    const auto bytes = BROV_TRY(bsp_lump_slice(file, dir, lump));
    return read_lump_records<T>(bytes, name, size, std::forward<Reader>(read));
}

}  // namespace

// ---------------------------------------------------------------------------

BspLumpDirectory read_lump_directory(std::span<const std::uint8_t> header) {
    // load_bsp_v59 tests the size before it calls, so a short header here is a mistake in the
    // calling code and not a bad file.
    if (header.size() < BSP_HEADER_SIZE) internal_error("lump directory read from a short header");
    BspLumpDirectory dir{};
    // The directory follows 8 bytes of magic and version, with two u32s to a lump: lump 0 is read
    // at bytes 8 and 12, lump 24 at 200 and 204.
    for (std::size_t i = 0; i < BSP_LUMP_COUNT; ++i) dir[i] = {u32_at(header, 8 + 8 * i), u32_at(header, 12 + 8 * i)};
    return dir;
}

Result<std::span<const std::uint8_t>> bsp_lump_slice(std::span<const std::uint8_t> file,
                                                     const BspLumpDirectory& directory, std::size_t lump) {
    const BspLumpEntry& e = at(directory, lump);
    // An empty lump passes as long as its offset is not past the end of the file. The span
    // returned points into the file's bytes, so they have to outlive it.
    if (range_past(e.offset, e.length, file.size())) return make_error("lump {} out of bounds", lump);
    return file.subspan(e.offset, e.length);
}

Result<std::optional<BspPvs>> parse_pvs_lump(std::span<const std::uint8_t> lump) {
    // An empty lump means a map without a PVS and is no error; the caller gets an empty optional.
    if (lump.empty()) return std::optional<BspPvs>();
    if (lump.size() < 8) return make_error("pvs lump too short for its header");
    const std::int32_t clusters = i32_at(lump, 0);
    const std::int32_t row_bytes = i32_at(lump, 4);
    // Has to come before the casts below, which would turn -1 into an enormous unsigned number.
    if (clusters < 0 || row_bytes < 0) {
        return make_error("pvs header is negative: {} clusters, {} bytes a row", clusters, row_bytes);
    }
    const std::uint64_t held = lump.size() - 8;
    // Both factors are below 2^31, so the 64-bit product cannot wrap.
    const std::uint64_t needed = static_cast<std::uint64_t>(clusters) * static_cast<std::uint64_t>(row_bytes);
    if (held < needed) {
        return make_error("pvs lump holds {} bytes, {} needed for {} rows of {}", held, needed, clusters, row_bytes);
    }
    // A row needs one bit for each cluster: 100 clusters take 13 bytes, as 12 bytes hold only 96
    // bits.
    if (static_cast<std::uint64_t>(row_bytes) * 8 < static_cast<std::uint64_t>(clusters)) {
        return make_error("a {}-byte row cannot address {} clusters", row_bytes, clusters);
    }
    BspPvs pvs;
    pvs.cluster_count = clusters;
    pvs.row_bytes = row_bytes;
    const auto rows = lump.subspan(8, needed);
    pvs.rows.assign(rows.begin(), rows.end());
    return std::optional<BspPvs>(std::move(pvs));
}

// Walks from node 0 with a stack of its own, so a deep tree in the file uses heap memory and not
// the call stack. Only nodes reached from the root are looked at; the others are not reported.
Status check_bsp_node_tree(std::size_t node_count, std::size_t leaf_count, std::span<const BspNode> nodes) {
    if (node_count == 0) return ok();
    if (nodes.size() < node_count) internal_error("node tree check given fewer nodes than its count");
    std::vector<bool> visited(node_count, false);
    std::vector<std::pair<std::size_t, std::uint32_t>> stack;
    stack.emplace_back(0, 0);
    // The root counts as reached from the start, so a child that points back to node 0 is refused.
    visited[0] = true;
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        // The root has depth 0, so 255 is the deepest level that passes.
        if (depth > 255) return make_error("node {} lies {} deep", node, depth);
        for (const std::int32_t child : nodes[node].children) {
            if (child < 0) {
                const std::int64_t leaf = -1 - static_cast<std::int64_t>(child);
                if (static_cast<std::uint64_t>(leaf) >= leaf_count) {
                    return make_error("node {}: leaf {} of {}", node, leaf, leaf_count);
                }
                // Leafs are not marked, so two nodes may share one.
                continue;
            }
            const auto c = static_cast<std::size_t>(child);
            if (c >= node_count) return make_error("node {}: child {} of {}", node, c, node_count);
            // Reaching a node twice means a loop or a shared subtree. Refusing both makes the walk
            // end, as a node is pushed at most once.
            if (visited[c]) return make_error("node {} is reached twice", c);
            visited[c] = true;
            stack.emplace_back(c, depth + 1);
        }
    }
    return ok();
}

Result<std::vector<BspPartitionRef>> map_leaf_partitions(std::span<const std::uint32_t> numbers,
                                                         std::span<const BspPartitionRef> partition_refs) {
    std::vector<BspPartitionRef> out;
    out.reserve(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] >= partition_refs.size()) return make_error("leaf partition {} past lump 24", i);
        // A number counts the records of lump 24 in file order and is swapped for a kind and an
        // index: with references terrain 0, patch 0, terrain 1, the number 2 becomes terrain 1.
        out.push_back(partition_refs[numbers[i]]);
    }
    return out;
}

Status check_bsp_record(const BspFileV59& m, bool require_model) {
    // Stays ahead of check_brushes, which indexes the side list through the ranges tested here.
    BROV_TRY(check_brush_side_cover(m));
    BROV_TRY(check_soups(m));
    BROV_TRY(check_models(m, require_model));
    BROV_TRY(check_brushes(m));
    BROV_TRY(check_collision_partitions(m));
    BROV_TRY(check_leaf_partition_refs(m));
    BROV_TRY(check_leafs(m));
    BROV_TRY(check_cull_groups(m));
    BROV_TRY(check_aabb_nodes(m));
    BROV_TRY(check_portals_and_cells(m));
    BROV_TRY(check_nodes(m));
    BROV_TRY(check_leaf_cells(m));
    BROV_TRY(check_occluders(m));
    BROV_TRY(check_cell_occluders(m));
    return ok();
}

Result<BspFileV59> load_bsp_v59(std::span<const std::uint8_t> file) {
    // The magic, the version and the directory are read from fixed places, so the header's size is
    // tested before the first of them.
    if (file.size() < BSP_HEADER_SIZE) return make_error("file too small to be a BSP");
    if (std::memcmp(file.data(), "IBSP", 4) != 0) {
        return make_error("not an IBSP file (magic [{}, {}, {}, {}])", file[0], file[1], file[2], file[3]);
    }
    const std::int32_t version = i32_at(file, 4);
    if (version != BSP_VERSION_COD1) {
        return make_error("unsupported BSP version {}, expected 59 (CoD1/UO)", version);
    }
    const BspLumpDirectory dir = read_lump_directory(file);
    BspFileV59 m;

    m.materials = BROV_TRY(read_lump<BspMaterial>(file, dir, LUMP_MATERIALS, "materials", BSP_MATERIAL_SIZE, read_material));
    // Each record is a whole lightmap, copied into a vector of its own, so the result does not
    // point into the file's bytes.
    m.lightmaps = BROV_TRY(read_lump<std::vector<std::uint8_t>>(
        file, dir, LUMP_LIGHTMAPS, "lightmap", BSP_LIGHTMAP_SIZE,
        [](auto r) { return std::vector<std::uint8_t>(r.begin(), r.end()); }));
    m.soups = BROV_TRY(read_lump<BspTriangleSoup>(file, dir, LUMP_TRIANGLE_SOUPS, "triangle soup", BSP_SOUP_SIZE, read_soup));
    m.planes = BROV_TRY(read_lump<BspPlane>(file, dir, LUMP_PLANES, "plane", BSP_PLANE_SIZE, read_plane));
    m.brush_sides = BROV_TRY(
        read_lump<BspBrushSide>(file, dir, LUMP_BRUSH_SIDES, "brushside", BSP_BRUSH_SIDE_SIZE, read_brush_side));
    m.brushes = BROV_TRY(read_lump<BspBrush>(file, dir, LUMP_BRUSHES, "brush", BSP_BRUSH_SIZE, read_brush));

    // First sides are not in the file, so they are set as soon as the brushes are read, before a
    // check uses them.
    BROV_TRY(assign_first_sides(m.brushes));
    BROV_TRY(check_brush_side_cover(m));

    m.models = BROV_TRY(read_lump<BspModel>(file, dir, LUMP_MODELS, "model", BSP_MODEL_SIZE, read_model));
    m.draw_verts = BROV_TRY(read_lump<BspDrawVert>(file, dir, LUMP_DRAW_VERTS, "drawvert", BSP_DRAW_VERT_SIZE, read_draw_vert));
    m.draw_indices = BROV_TRY(read_u16s(BROV_TRY(bsp_lump_slice(file, dir, LUMP_DRAW_INDICES)), "index"));

    // These three checks need the materials, planes, brushes, soups, models and draw lists, which
    // are filled by now. An error here ends the load before the later lumps are decoded.
    BROV_TRY(check_soups(m));
    BROV_TRY(check_models(m, true));
    BROV_TRY(check_brushes(m));

    m.entity_string = decode_entity_text(BROV_TRY(bsp_lump_slice(file, dir, LUMP_ENTITIES)));

    m.cull_groups = BROV_TRY(
        read_lump<BspCullGroup>(file, dir, LUMP_CULL_GROUPS, "cull groups", BSP_CULL_GROUP_SIZE, read_cull_group));
    m.cull_indices = BROV_TRY(read_u32s(BROV_TRY(bsp_lump_slice(file, dir, LUMP_CULL_INDICES)), "cull indices"));
    m.portal_verts = BROV_TRY(read_points(BROV_TRY(bsp_lump_slice(file, dir, LUMP_PORTAL_VERTS)), "portal verts"));
    m.aabb_nodes = BROV_TRY(
        read_lump<BspAabbNode>(file, dir, LUMP_AABB_NODES, "aabb nodes", BSP_AABB_NODE_SIZE, read_aabb_node));
    m.cells = BROV_TRY(read_lump<BspCell>(file, dir, LUMP_CELLS, "cells", BSP_CELL_SIZE, read_cell));
    m.occluders = BROV_TRY(
        read_lump<BspOccluder>(file, dir, LUMP_OCCLUDERS, "occluders", BSP_OCCLUDER_SIZE, read_occluder));
    m.occluder_planes = BROV_TRY(read_u32s(BROV_TRY(bsp_lump_slice(file, dir, LUMP_OCCLUDER_PLANES)), "occluder planes"));
    m.occluder_edges = BROV_TRY(
        read_lump<BspOccluderEdge>(file, dir, LUMP_OCCLUDER_EDGES, "occluder edges", 4, read_occluder_edge));
    m.occluder_indices = BROV_TRY(read_u16s(BROV_TRY(bsp_lump_slice(file, dir, LUMP_OCCLUDER_INDICES)), "occluder indices"));
    m.portals = BROV_TRY(read_lump<BspPortal>(file, dir, LUMP_PORTALS, "portals", BSP_PORTAL_SIZE, read_portal));
    m.nodes = BROV_TRY(read_lump<BspNode>(file, dir, LUMP_NODES, "nodes", BSP_NODE_SIZE, read_node));
    {
        // Read by hand because one record feeds three lists, which stay the same length and share
        // the leaf's number as index.
        const auto leafs = BROV_TRY(bsp_lump_slice(file, dir, LUMP_LEAFS));
        if (leafs.size() % BSP_LEAF_SIZE != 0) {
            return make_error("{} lump size {} not divisible by {}", "leafs", leafs.size(), BSP_LEAF_SIZE);
        }
        const std::size_t count = leafs.size() / BSP_LEAF_SIZE;
        m.leaf_areas.reserve(count);
        m.leaf_lists.reserve(count);
        m.leaf_extra.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto r = leafs.subspan(i * BSP_LEAF_SIZE, BSP_LEAF_SIZE);
            m.leaf_areas.push_back({i32_at(r, 0), i32_at(r, 4), i32_at(r, 24)});
            // The words are not taken in file order: bytes 16 to 23 are read ahead of bytes 8 to
            // 15.
            m.leaf_lists.push_back({u32_at(r, 16), u32_at(r, 20), u32_at(r, 8), u32_at(r, 12)});
            m.leaf_extra.push_back({u32_at(r, 28), u32_at(r, 32)});
        }
    }
    m.pvs = BROV_TRY(parse_pvs_lump(BROV_TRY(bsp_lump_slice(file, dir, LUMP_PVS))));
    {
        const auto words = BROV_TRY(bsp_lump_slice(file, dir, LUMP_19_WORDS));
        m.lump19_words.reserve(words.size() / 2);
        // Runs only while two bytes remain, so an odd last byte is dropped: 5 bytes give 2 words.
        for (std::size_t pos = 0; pos + 2 <= words.size(); pos += 2) m.lump19_words.push_back(u16_at(words, pos));
    }
    {
        const auto records = BROV_TRY(bsp_lump_slice(file, dir, LUMP_30_RECORDS));
        // Whole records only; the integer division drops a shorter tail without an error.
        m.lump30_records.resize(records.size() / BSP_LUMP30_SIZE);
        for (std::size_t i = 0; i < m.lump30_records.size(); ++i) {
            std::memcpy(m.lump30_records[i].data(), records.data() + i * BSP_LUMP30_SIZE, BSP_LUMP30_SIZE);
        }
    }
    {
        const auto bytes = BROV_TRY(bsp_lump_slice(file, dir, LUMP_32_BYTES));
        m.lump32_bytes.assign(bytes.begin(), bytes.end());
    }
    m.collision_verts = BROV_TRY(read_points(BROV_TRY(bsp_lump_slice(file, dir, LUMP_COLLISION_VERTS)), "collision verts"));
    m.collision_indices =
        BROV_TRY(read_u16s(BROV_TRY(bsp_lump_slice(file, dir, LUMP_COLLISION_INDICES)), "collision indices"));

    // The collision vertices and indices have to be in place by now, as the check on the next line
    // measures the partitions against them.
    read_collision_partitions(BROV_TRY(bsp_lump_slice(file, dir, LUMP_COLLISION_PARTITIONS)), m);
    BROV_TRY(check_collision_partitions(m));

    m.leaf_brushes = BROV_TRY(read_u32s(BROV_TRY(bsp_lump_slice(file, dir, LUMP_LEAF_BRUSHES)), "leaf brushes"));
    {
        const auto numbers =
            BROV_TRY(read_u32s(BROV_TRY(bsp_lump_slice(file, dir, LUMP_LEAF_PARTITIONS)), "leaf partitions"));
        // Needs partition_refs from lump 24, so it cannot move ahead of read_collision_partitions;
        // against an empty list the first number would fail.
        m.leaf_partitions = BROV_TRY(map_leaf_partitions(numbers, m.partition_refs));
    }

    // The remaining checks run in the order of check_bsp_record. check_leaf_partition_refs is not
    // among them, since map_leaf_partitions copies only references that read_collision_partitions
    // made.
    BROV_TRY(check_leafs(m));
    BROV_TRY(check_cull_groups(m));
    BROV_TRY(check_aabb_nodes(m));
    BROV_TRY(check_portals_and_cells(m));
    BROV_TRY(check_nodes(m));
    BROV_TRY(check_leaf_cells(m));
    BROV_TRY(check_occluders(m));
    BROV_TRY(check_cell_occluders(m));
    return m;
}

// ---------------------------------------------------------------------------

bool is_plain_map_name(std::string_view name) {
    // std::all_of is true for an empty name, so that case needs its own test. Single dots pass and
    // double ones do not: mp_a.b is accepted, a..b is refused, and a slash fails the character
    // test below.
    if (name.empty() || name.find("..") != std::string_view::npos) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

Result<BspFileV59> open_bsp(const fs::AssetSource& source, std::string_view name) {
    if (source.game_kind() != GameKind::Cod1) {
        return make_error("map {}: {} maps are not IBSP 59", name, game_kind_name(source.game_kind()));
    }
    // The name comes from the command line and from console and rcon commands;
    // it goes into a path only when it is one plain file name.
    if (!is_plain_map_name(name)) return make_error("map name {:?} is not a plain file name", name);
    const std::string lower = fold_name(name);
    std::string path = fmt::format("maps/{}.bsp", lower);
    // maps/ is tried before maps/mp/, so a name found in both opens the one directly under maps/.
    if (!source.has_file(path)) {
        path = fmt::format("maps/mp/{}.bsp", lower);
        if (!source.has_file(path)) return make_error("map {} not found in the mounted paks", lower);
    }
    // The source has logged why a present file gave no bytes (size cap, CRC).
    std::optional<std::vector<std::uint8_t>> read = source.read_file(path);
    if (!read) return make_error("reading {}", path);
    const std::vector<std::uint8_t> bytes = std::move(*read);
    // Eight bytes cover the magic and the version read below; load_bsp_v59 then asks for the full
    // header.
    if (bytes.size() < 8) return make_error("file too small to be a map");
    if (std::memcmp(bytes.data(), "IBSP", 4) != 0) return make_error("not an IBSP file");
    const std::int32_t version = i32_at(bytes, 4);
    if (version != BSP_VERSION_COD1) {
        return make_error("IBSP version {} has no loader here (59 is CoD 1's)", version);
    }
    return load_bsp_v59(bytes);
}

}  // namespace brov::world
