/*
 * Converts the kept clip map bytes of a loaded map zone into a CollisionWorldCod4 and answers
 * traces, point contents and brush plane queries on it. build_collision_world_cod4 picks the
 * zone's single clip map, and convert_clip_map decodes its fixed-size records, turns pointer
 * tokens into array indices and checks the trees before the world is shared as const. The trace
 * and contents queries then read that converted map, where model 0 stands for the whole map and a
 * higher number for an inline model. Bad zone data comes back as an error Result, while a broken
 * precondition at query time ends in internal_error.
 */
#include "cod4/collision/collision_world.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "base/byte_cursor.h"
#include "base/hash.h"
#include "base/internal_error.h"
#include "math/quat.h"
#include "world/clipmap/trace.h"

namespace brov::cod4::collision {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Record sizes in bytes. They serve as array strides and also as divisors when a pointer token
// becomes an index, so a wrong value would shift every later record: plane 2 starts at byte 40.
constexpr std::uint32_t PLANE_RECORD = 20;
constexpr std::uint32_t MATERIAL_RECORD = 72;
constexpr std::uint32_t NODE_RECORD = 8;
constexpr std::uint32_t LEAF_RECORD = 44;
constexpr std::uint32_t LEAF_BRUSH_NODE_RECORD = 20;
constexpr std::uint32_t BRUSH_SIDE_RECORD = 12;
constexpr std::uint32_t BRUSH_RECORD = 80;
constexpr std::uint32_t VERT_RECORD = 12;
constexpr std::uint32_t TRI_RECORD = 6;
constexpr std::uint32_t BORDER_RECORD = 28;
constexpr std::uint32_t PARTITION_RECORD = 12;
constexpr std::uint32_t AABB_TREE_RECORD = 32;
constexpr std::uint32_t SUBMODEL_RECORD = 72;

// A record of a kept array, read at offsets inside its size.
struct ZoneRecord {
    // Borrowed from the byte array, which must outlive the record. The readers check no length, so
    // each offset plus its width has to stay within the stride the record was cut with.
    const std::uint8_t* p;
    std::uint8_t u8(std::size_t at) const { return p[at]; }
    std::uint16_t u16(std::size_t at) const { return ByteCursor::load_u16(p + at); }
    std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at) const { return ByteCursor::load_u32(p + at); }
    std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
    float f32(std::size_t at) const { return ByteCursor::load_f32(p + at); }
    math::Vec3 vec3(std::size_t at) const { return {f32(at), f32(at + 4), f32(at + 8)}; }
};

// The division rounds down, so bytes short of a full record are ignored: 45 bytes at stride 20
// count as 2 records.
std::size_t record_count(const Bytes& bytes, std::uint32_t stride) { return bytes.size() / stride; }
ZoneRecord record_at(const Bytes& bytes, std::uint32_t stride, std::size_t i) { return {bytes.data() + i * stride}; }

// Tests presence and not size, so an array that was kept but is empty passes. The result points at
// the zone's own bytes, without a copy, and is valid only as long as the zone is.
Result<const Bytes*> required_array(const assets::world::KeptBytes& bytes, std::string_view what) {
    if (!bytes) return make_error("{} not kept (walk with keep_bulk)", what);
    return &*bytes;
}

// Used both for the leaf array and for the leaf embedded in each submodel record, so the two must
// keep the same layout.
world::ClipLeaf leaf_from_record(ZoneRecord r) {
    world::ClipLeaf leaf;
    leaf.first_coll_aabb = r.u16(0);
    leaf.coll_aabb_count = r.u16(2);
    leaf.brush_contents = r.u32(4);
    leaf.terrain_contents = r.u32(8);
    leaf.mins = r.vec3(12);
    leaf.maxs = r.vec3(24);
    leaf.leaf_brush_node = r.u32(36);
    return leaf;
}

// Decodes the brush tree nodes in their stored order, which has to be kept because children are
// found by their distance from the parent's index. The brush lists of the leaf nodes are joined
// into one array, map.leaf_brushes, as the loop goes.
Status convert_leaf_brush_nodes(const assets::world::ClipMap& zone, const Bytes& bytes, world::SharedClipMap& map) {
    const std::size_t n = record_count(bytes, LEAF_BRUSH_NODE_RECORD);
    map.leaf_brush_nodes.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const ZoneRecord r = record_at(bytes, LEAF_BRUSH_NODE_RECORD, i);
        world::LeafBrushNode node;
        node.axis = r.u8(0);
        const std::int16_t count = r.i16(2);
        // The sign of the count picks the layout: 1 or more is a leaf with that many brushes,
        // anything less is a split. A count of -1 also sets next, which tells a walk to visit the
        // node right after this one; a count of 0 leaves it clear.
        if (count < 1) {
            node.flags = 1;
            node.next = count < 0 ? 1 : 0;
            node.dist = r.f32(8);
            node.range = r.f32(12);
            // Offsets are relative to this node: on node 5, offsets 1 and 4 lead to nodes 6 and 9.
            node.child_offset = {r.u16(16), r.u16(18)};
            node.split_contents = r.u32(4);
        } else {
            // The lists run parallel to the nodes, one slot per node, so the node index also
            // selects the list.
            if (i >= zone.leaf_brush_lists.size() || !zone.leaf_brush_lists[i]) {
                return make_error("leaf brush node {}: list not copied", i);
            }
            const std::vector<std::uint16_t>& list = *zone.leaf_brush_lists[i];
            node.count = static_cast<std::uint16_t>(count);
            // Has to be read before the insert below, while the size is still the start of this
            // node's run: after a first list of 3 brushes, the second starts at 3.
            node.first_leaf_brush = static_cast<std::uint32_t>(map.leaf_brushes.size());
            node.contents = r.u32(4);
            map.leaf_brushes.insert(map.leaf_brushes.end(), list.begin(), list.end());
        }
        map.leaf_brush_nodes.push_back(node);
    }
    return ok();
}

// The (first adjacent side offset, edge count) pairs of a brush: the six
// axial sides, min and max face of x, then y, then z, then its own sides.
struct AdjacencyEntry {
    // Counted from the brush's own base in the shared edge array, not from the start of that
    // array. A negative offset yields an empty list.
    std::int16_t offset = 0;
    std::uint8_t count = 0;
};

// Fills map.brushes and adjacency in step, so one index names a brush in both. Within a brush,
// lists 0 to 5 belong to the axial sides and list 6 + i to its own side i.
Status convert_brushes(const assets::world::ClipMap& zone, const Bytes& sides, const Bytes& brushes,
                       std::size_t plane_count, world::SharedClipMap& map,
                       std::vector<std::vector<std::vector<std::uint8_t>>>& adjacency) {
    // Lets the reference below bind to something when no edges were kept. Missing edges are no
    // error in themselves; they fail only if a side claims a nonzero edge count.
    static const Bytes NO_EDGES;
    const Bytes& edges = zone.brush_edges ? *zone.brush_edges : NO_EDGES;
    const std::size_t side_records = record_count(sides, BRUSH_SIDE_RECORD);
    const std::size_t n = record_count(brushes, BRUSH_RECORD);
    map.brushes.reserve(std::min<std::size_t>(n, zone.brush_count) + 1);
    adjacency.reserve(std::min<std::size_t>(n, zone.brush_count) + 1);
    for (std::size_t b = 0; b < n; ++b) {
        const ZoneRecord r = record_at(brushes, BRUSH_RECORD, b);
        world::ClipBrush brush;
        std::vector<AdjacencyEntry> entries;
        for (std::size_t i = 0; i < 6; ++i) {
            // The record stores the three min faces and then the three max faces, while the
            // entries alternate min and max per axis. For i = 0 to 5 this reads slots 0, 3, 1, 4,
            // 2, 5.
            const std::size_t at = (i % 2) * 3 + i / 2;
            entries.push_back({r.i16(52 + 2 * at), r.u8(64 + at)});
        }
        const std::uint32_t side_count = r.u32(28);
        // The token is resolved only when there are sides, because resolve_pointer_token refuses a
        // null token and a purely axial brush needs none.
        if (side_count > 0) {
            const std::uint32_t first =
                BROV_TRY_CONTEXT(resolve_pointer_token(r.u32(32), zone.brush_sides_address, BRUSH_SIDE_RECORD,
                                                       zone.brush_side_count, "brush sides"),
                                 fmt::format("brush {}", b));
            // The token check covers just the first side; this covers the end of the run. With 100
            // sides, first 98 and count 3 end at 101 and are refused. The sum is taken in 64 bits
            // so that it cannot wrap.
            if (std::uint64_t{first} + side_count > zone.brush_side_count) {
                return make_error("brush {}: sides past the array", b);
            }
            // The second bound keeps the read inside the bytes that were kept, whose record count
            // is separate from the declared brush_side_count.
            for (std::size_t s = first; s < std::uint64_t{first} + side_count && s < side_records; ++s) {
                const ZoneRecord side = record_at(sides, BRUSH_SIDE_RECORD, s);
                const std::uint32_t plane = BROV_TRY(
                    resolve_pointer_token(side.u32(0), zone.planes_address, PLANE_RECORD, plane_count,
                                          "brush side plane"));
                brush.sides.push_back({plane, side.u16(4), 0});
                // Pushed together with the side above, which keeps entry 6 + i matched to side i.
                entries.push_back({side.i16(8), side.u8(10)});
            }
        }
        std::optional<std::uint32_t> base;
        // The edge token is needed only if some side has edges. Otherwise it may be null, and
        // resolving it would fail the whole brush.
        if (std::any_of(entries.begin(), entries.end(), [](const AdjacencyEntry& e) { return e.count != 0; })) {
            base = BROV_TRY(resolve_pointer_token(r.u32(48), zone.brush_edges_address, 1, edges.size(),
                                                  "brush edges"));
        }
        std::vector<std::vector<std::uint8_t>> lists;
        lists.reserve(entries.size());
        for (const AdjacencyEntry& e : entries) {
            std::vector<std::uint8_t> list;
            if (base && e.offset >= 0) {
                const std::uint64_t from = std::uint64_t{*base} + static_cast<std::uint64_t>(e.offset);
                // A run that would pass the end of the edges leaves the list empty and does not
                // stop the conversion.
                if (from + e.count <= edges.size()) {
                    list.assign(edges.begin() + static_cast<std::ptrdiff_t>(from),
                                edges.begin() + static_cast<std::ptrdiff_t>(from + e.count));
                }
            }
            // Pushed even when empty, so that a list's position still tells which side it belongs
            // to.
            lists.push_back(std::move(list));
        }
        adjacency.push_back(std::move(lists));
        brush.mins = r.vec3(0);
        brush.contents = r.u32(12);
        brush.maxs = r.vec3(16);
        for (std::size_t s = 0; s < 2; ++s) {
            // Six 16-bit values read as two rows of three: row 0 from bytes 36, 38 and 40, row 1
            // from 42, 44 and 46.
            for (std::size_t a = 0; a < 3; ++a) brush.axial_material[s][a] = r.u16(36 + 6 * s + 2 * a);
        }
        map.brushes.push_back(std::move(brush));
    }
    // One empty brush and one empty adjacency entry close the arrays, so both are one longer than
    // the record count and code that walks them meets this extra entry.
    map.brushes.emplace_back();
    adjacency.emplace_back();
    return ok();
}

// Decodes the arrays in dependency order: planes come first because their count bounds the tokens
// of nodes and brush sides, and borders come before the partitions that point into them. The first
// failure ends the conversion and no partial world is returned.
Result<CollisionWorldCod4> convert_clip_map(const assets::world::ClipMap& zone, const ZoneAssets& map_zone,
                                            std::span<const ZoneAssets* const> other_zones) {
    CollisionWorldCod4 world;
    world.name = zone.name;
    auto map = std::make_shared<world::SharedClipMap>();

    if (!zone.planes) return make_error("planes not kept (walk with keep_bulk)");
    const Bytes& planes = *zone.planes;
    const std::size_t plane_count = record_count(planes, PLANE_RECORD);
    map->planes.reserve(plane_count);
    for (std::size_t i = 0; i < plane_count; ++i) {
        const ZoneRecord r = record_at(planes, PLANE_RECORD, i);
        map->planes.push_back({r.vec3(0), r.f32(12), r.u8(16), r.u8(17)});
    }
    // The declared count must agree with the bytes, since the tokens below are bounded by the
    // count taken from the bytes.
    if (zone.plane_count != plane_count) return make_error("plane count");

    for (std::size_t i = 0; i < record_count(zone.materials, MATERIAL_RECORD); ++i) {
        const ZoneRecord r = record_at(zone.materials, MATERIAL_RECORD, i);
        // Only the last two words of the 72-byte record are kept; the 64 bytes before them are
        // skipped.
        map->materials.push_back({r.u32(64), r.u32(68)});
    }

    const Bytes& nodes = *BROV_TRY(required_array(zone.nodes, "nodes"));
    map->nodes.reserve(record_count(nodes, NODE_RECORD));
    for (std::size_t i = 0; i < record_count(nodes, NODE_RECORD); ++i) {
        const ZoneRecord r = record_at(nodes, NODE_RECORD, i);
        const std::uint32_t plane =
            BROV_TRY(resolve_pointer_token(r.u32(0), zone.planes_address, PLANE_RECORD, plane_count, "node plane"));
        // The children are signed 16-bit values, and widening them through i16 preserves negative
        // ones.
        map->nodes.push_back({{std::int32_t{r.i16(4)}, std::int32_t{r.i16(6)}}, plane});
    }

    const Bytes& leafs = *BROV_TRY(required_array(zone.leafs, "leafs"));
    map->leafs.reserve(record_count(leafs, LEAF_RECORD));
    for (std::size_t i = 0; i < record_count(leafs, LEAF_RECORD); ++i) {
        map->leafs.push_back(leaf_from_record(record_at(leafs, LEAF_RECORD, i)));
    }

    BROV_TRY(convert_leaf_brush_nodes(zone, *BROV_TRY(required_array(zone.leaf_brush_nodes, "leaf brush nodes")),
                                      *map));

    const Bytes& sides = *BROV_TRY(required_array(zone.brush_sides, "brush sides"));
    const Bytes& brushes = *BROV_TRY(required_array(zone.brushes, "brushes"));
    BROV_TRY(convert_brushes(zone, sides, brushes, plane_count, *map, world.side_adjacency));

    world::ClipMesh mesh;
    const Bytes& verts = *BROV_TRY(required_array(zone.verts, "verts"));
    for (std::size_t i = 0; i < record_count(verts, VERT_RECORD); ++i) {
        mesh.verts.push_back(record_at(verts, VERT_RECORD, i).vec3(0));
    }
    const Bytes& tris = *BROV_TRY(required_array(zone.tri_indices, "tri indices"));
    for (std::size_t i = 0; i < record_count(tris, TRI_RECORD); ++i) {
        const ZoneRecord r = record_at(tris, TRI_RECORD, i);
        mesh.tri_indices.push_back({r.u16(0), r.u16(2), r.u16(4)});
    }
    const Bytes& borders = *BROV_TRY(required_array(zone.borders, "borders"));
    const std::size_t border_count = record_count(borders, BORDER_RECORD);
    for (std::size_t i = 0; i < border_count; ++i) {
        const ZoneRecord r = record_at(borders, BORDER_RECORD, i);
        map->borders.push_back({r.f32(0), r.f32(4), r.f32(8), r.f32(12), r.f32(16), r.f32(20), r.f32(24)});
    }

    const Bytes& partitions = *BROV_TRY(required_array(zone.partitions, "partitions"));
    for (std::size_t i = 0; i < record_count(partitions, PARTITION_RECORD); ++i) {
        const ZoneRecord r = record_at(partitions, PARTITION_RECORD, i);
        world::ClipPartition p;
        p.tri_count = r.u8(0);
        p.border_count = r.u8(1);
        p.first_tri = r.i32(4);
        // A partition without borders may hold a token that does not resolve, so it is left unread
        // and first_border keeps its initial value.
        if (p.border_count != 0) {
            p.first_border = static_cast<std::int32_t>(BROV_TRY(resolve_pointer_token(
                r.u32(8), zone.borders_address, BORDER_RECORD, border_count, "partition borders")));
        }
        map->partitions.push_back(p);
    }

    const Bytes& trees = *BROV_TRY(required_array(zone.aabb_trees, "aabb trees"));
    for (std::size_t i = 0; i < record_count(trees, AABB_TREE_RECORD); ++i) {
        const ZoneRecord r = record_at(trees, AABB_TREE_RECORD, i);
        // The target takes its members in another order than the record stores them: the word at
        // byte 28 comes before the two 16-bit values at 24 and 26.
        map->aabb_trees.push_back({r.vec3(0), r.vec3(12), r.i32(28), r.u16(24), r.u16(26)});
    }
    const Bytes& submodels = *BROV_TRY(required_array(zone.submodels, "submodels"));
    for (std::size_t i = 0; i < record_count(submodels, SUBMODEL_RECORD); ++i) {
        const ZoneRecord r = record_at(submodels, SUBMODEL_RECORD, i);
        // The embedded leaf starts at byte 28 and fills the record exactly, as 28 + 44 = 72.
        world.submodels.push_back({leaf_from_record({r.p + 28}), r.vec3(0), r.vec3(12), r.f32(24)});
    }

    std::vector<const std::vector<assets::model::XModel>*> others;
    others.reserve(other_zones.size());
    // A null zone keeps its slot as a null pointer, so positions in this list still match those in
    // other_zones.
    for (const ZoneAssets* other : other_zones) others.push_back(other != nullptr ? &other->kept.xmodels : nullptr);
    world.static_shapes = BROV_TRY(convert_static_models(map_zone.kept.xmodels, others, zone.static_models));

    mesh.walkable_bits = *BROV_TRY(required_array(zone.walkable_bits, "walkable bits"));
    // The mesh is built up in a local over several steps and has to be in the map before the
    // checks below look at it.
    map->mesh = std::move(mesh);

    // Runs once all arrays are in place. Later walks depend on it: submodel_brush_planes_cod4
    // keeps no visited set because a node with two parents has been refused here.
    BROV_TRY(world::check_clip_map_trees(*map));
    // The inline models' leafs are traced like the map's own, so they pass
    // the same range check.
    for (std::size_t i = 0; i < world.submodels.size(); ++i) {
        if (!world::clip_leaf_in_range(*map, world.submodels[i].leaf)) {
            return make_error("submodel {}: aabb trees or brush node out of range", i);
        }
    }
    // This leaves the local pointer empty, so whatever reads *map, such as the submodel check
    // above, has to come first.
    world.clip_map = std::move(map);
    world.fingerprint = clip_map_fingerprint(zone);
    // Queries on the tree give back positions in static_shapes, so the list must be complete here
    // and keep its order afterwards.
    world.static_tree = build_static_tree(world.static_shapes);
    return world;
}

// Writes the size as eight bytes, lowest first, and then the data. The prefix keeps neighbouring
// arrays apart: {1,2},{3} and {1},{2,3} would otherwise feed the same bytes to the hash.
void append_array(Bytes& out, const std::uint8_t* data, std::size_t size) {
    std::uint64_t length = size;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    if (size > 0) out.insert(out.end(), data, data + size);
}
void append_kept(Bytes& out, const assets::world::KeptBytes& bytes) {
    if (bytes) {
        append_array(out, bytes->data(), bytes->size());
    } else {
        // A missing array is fed as length 0, so it hashes the same as one that is present but
        // empty.
        append_array(out, nullptr, 0);
    }
}
void append_shared(Bytes& out, const SharedBytes& bytes) {
    if (bytes) {
        append_array(out, bytes->data(), bytes->size());
    } else {
        append_array(out, nullptr, 0);
    }
}

// Gives the queries one place to insist on a clip map; a world that was never filled by the
// conversion stops here and not at a null dereference.
const world::SharedClipMap& world_clip_map(const CollisionWorldCod4& world) {
    if (!world.clip_map) internal_error("collision world without a clip map");
    return *world.clip_map;
}

// For inline models only. The callers handle model 0 before they get here, since it means the
// whole map and not the first submodel entry.
const ClipSubmodel& submodel_at(const CollisionWorldCod4& world, std::uint64_t model) {
    if (model >= world.submodels.size()) internal_error("inline model past the submodels");
    return world.submodels[model];
}

// Subtracts the origin and then takes dot products with the columns of axis. The work is done in
// double and rounded to float once at the end, which keeps small local offsets exact far from the
// world origin. With identity axes and origin (100, 0, 0), the point (110, 5, 0) becomes (10, 5,
// 0).
math::Vec3 into_shape_frame(const StaticModelShape& shape, const math::Vec3& p) {
    const double d[3] = {double{p[0]} - double{shape.origin[0]}, double{p[1]} - double{shape.origin[1]},
                         double{p[2]} - double{shape.origin[2]}};
    math::Vec3 local{};
    for (std::size_t j = 0; j < 3; ++j) {
        local[j] = static_cast<float>((d[0] * shape.axis[0][j] + d[1] * shape.axis[1][j]) + d[2] * shape.axis[2][j]);
    }
    return local;
}

// Uses the rows of axis where into_shape_frame uses the columns. That transpose is what carries a
// plane normal back correctly even if the axes hold a scale, and the length is then restored to 1:
// with 0.5 on the diagonal, (1, 0, 0) becomes (0.5, 0, 0), s is 0.25, k is 2 and the result is (1,
// 0, 0).
math::Vec3 normal_out_of_shape_frame(const StaticModelShape& shape, const math::Vec3& n) {
    math::Vec3 w{};
    for (std::size_t i = 0; i < 3; ++i) {
        const math::Vec3& a = shape.axis[i];
        w[i] = static_cast<float>((double{a[0]} * n[0] + double{a[1]} * n[1]) + double{a[2]} * n[2]);
    }
    const double s = (double{w[0]} * w[0] + double{w[1]} * w[1]) + double{w[2]} * w[2];
    // A zero normal would divide by zero; with a factor of 1 it stays zero.
    const double k = s > 0 ? 1.0 / std::sqrt(s) : 1.0;
    return {static_cast<float>(w[0] * k), static_cast<float>(w[1] * k), static_cast<float>(w[2] * k)};
}

}  // namespace

world::ClipTraceResult CollisionWorldCod4::clipmap_trace_box(const math::Vec3& start, const math::Vec3& end,
                                                             const math::Vec3& mins, const math::Vec3& maxs,
                                                             std::uint32_t mask) const {
    return world::trace_set_walkable(world_clip_map(*this), start, end, mins, maxs, mask);
}

std::uint32_t CollisionWorldCod4::clipmap_point_contents(const math::Vec3& point) const {
    return world_clip_map(*this).clipmap_point_contents(point);
}

std::vector<world::ClipBounds> CollisionWorldCod4::flagged_brush_bounds() const {
    return world_clip_map(*this).flagged_brush_bounds();
}

// Turns a stored token into an array index. A token is the base plus the byte offset plus 1, so
// with base 0x1000 and stride 20 the token 0x1029 gives offset 40 and index 2.
Result<std::uint32_t> resolve_pointer_token(std::uint32_t token, std::uint32_t base, std::uint32_t stride,
                                            std::uint64_t count, std::string_view context) {
    if (token == 0 || token == 0xFFFFFFFFu || token == 0xFFFFFFFEu) {
        return make_error("{}: pointer token {:#x} is not an offset", context, token);
    }
    // Unsigned arithmetic wraps for a token at or below the base: a token equal to the base gives
    // 4294967295, which is no multiple of 20 and is refused for a 20-byte record.
    const std::uint32_t rel = token - base - 1u;
    // The zero test has to come first, as the remainder by zero is undefined.
    if (stride == 0 || rel % stride != 0) return make_error("{}: pointer inside an entry", context);
    const std::uint32_t index = rel / stride;
    // An index equal to the count is refused too, so an empty array accepts no token.
    if (index >= count) return make_error("{}: {} past {}", context, index, count);
    return index;
}

// Hashes the raw zone arrays and not the converted map, so changes to the conversion leave the
// value alone. The order of the calls is part of the result: moving, adding or dropping one
// changes the fingerprint of every map. The map's name is not fed.
std::uint64_t clip_map_fingerprint(const assets::world::ClipMap& map) {
    Bytes fed;
    append_shared(fed, map.planes);
    append_kept(fed, map.brush_sides);
    append_kept(fed, map.brush_edges);
    append_kept(fed, map.nodes);
    append_kept(fed, map.leafs);
    append_shared(fed, map.leaf_brushes);
    append_kept(fed, map.leaf_brush_nodes);
    append_kept(fed, map.leaf_surfaces);
    append_kept(fed, map.verts);
    append_kept(fed, map.tri_indices);
    append_kept(fed, map.walkable_bits);
    append_kept(fed, map.borders);
    append_kept(fed, map.partitions);
    append_kept(fed, map.aabb_trees);
    append_kept(fed, map.submodels);
    append_kept(fed, map.brushes);
    append_array(fed, map.materials.data(), map.materials.size());
    for (const assets::world::ClipMapStaticModel& model : map.static_models) {
        append_array(fed, model.bytes.data(), model.bytes.size());
    }
    return siphash13(SipKeys{}, fed.data(), fed.size());
}

Result<std::shared_ptr<const CollisionWorldCod4>> build_collision_world_cod4(
    const ZoneAssets& map_zone, std::span<const ZoneAssets* const> other_zones) {
    const std::size_t mp = map_zone.kept.clip_maps.size();
    const std::size_t sp = map_zone.kept.clip_maps_sp.size();
    // Exactly one clip map must exist across both lists; 0 + 0 and 1 + 1 are both refused. This
    // also makes index 0 valid in whichever list is chosen below.
    if (mp + sp != 1) return make_error("{} + {} clip maps", mp, sp);
    const assets::world::ClipMap& zone = mp == 1 ? map_zone.kept.clip_maps[0] : map_zone.kept.clip_maps_sp[0];
    CollisionWorldCod4 world = BROV_TRY_CONTEXT(convert_clip_map(zone, map_zone, other_zones), zone.name);
    return std::make_shared<const CollisionWorldCod4>(std::move(world));
}

// Start and end must already be in the model's own frame; trace_placed_model_cod4 does that step
// for a placed entity. An inline model is traced through its single leaf, without the node tree.
world::ClipTraceResult trace_clip_model_cod4(const CollisionWorldCod4& world, std::uint64_t model,
                                             const math::Vec3& start, const math::Vec3& end,
                                             const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask) {
    const world::SharedClipMap& map = world_clip_map(world);
    world::ClipTraceResult r;
    if (model == 0) {
        r = world::clipmap_trace_box(map, start, end, mins, maxs, mask);
    } else {
        r = world::trace_clip_model(map, submodel_at(world, model).leaf, start, end, mins, maxs, mask);
    }
    // Applied to both branches, and before trace_placed_model_cod4 rotates the normal, so the rule
    // sees the normal in the model's frame.
    world::apply_walkable_rule(r);
    return r;
}

// Undoes a placement: the origin is subtracted first and the rotation undone second, the reverse
// of how a model point is placed. Swapping the steps would rotate the origin offset as well.
math::Vec3 placement_local_point(const EntityPlacementCod4& placement, const math::Vec3& p) {
    const math::Quat inverse = math::quat_conjugate(math::angles_to_vectors_deg(placement.angles));
    return math::rotate_by_quat(inverse, math::sub(p, placement.origin));
}

// Moves the segment into the model's frame instead of moving the model. A rigid motion keeps
// ratios along a segment, so the hit fraction holds in both frames and needs no conversion. The
// box extents are passed on unrotated and so lie along the model's axes.
world::ClipTraceResult trace_placed_model_cod4(const CollisionWorldCod4& world, const EntityPlacementCod4& placement,
                                               const math::Vec3& start, const math::Vec3& end,
                                               const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask) {
    const math::Quat rotation = math::angles_to_vectors_deg(placement.angles);
    const math::Quat inverse = math::quat_conjugate(rotation);
    const math::Vec3 local_start = math::rotate_by_quat(inverse, math::sub(start, placement.origin));
    const math::Vec3 local_end = math::rotate_by_quat(inverse, math::sub(end, placement.origin));
    world::ClipTraceResult r =
        trace_clip_model_cod4(world, placement.model, local_start, local_end, mins, maxs, mask);
    // The normal is a direction, so it is rotated back but not shifted by the origin.
    r.normal = math::rotate_by_quat(rotation, r.normal);
    return r;
}

// Takes the point in the model's own frame, which placement_local_point yields for a placed
// entity.
std::uint32_t submodel_point_contents_cod4(const CollisionWorldCod4& world, std::uint64_t model,
                                           const math::Vec3& point) {
    const world::SharedClipMap& map = world_clip_map(world);
    if (model == 0) return world::clipmap_point_contents(map, point);
    return world::leaf_point_contents(map, submodel_at(world, model).leaf, point);
}

// Lists the planes as +x, -x, +y, -y, +z, -z and then the brush's own sides, with the normals of
// the axial ones pointing outward. In each axial pair the max face comes first, whereas
// side_adjacency puts the min face first, so the first six indices do not match between the two.
std::vector<ClipPlaneEq> brush_planes_cod4(const CollisionWorldCod4& world, std::size_t index) {
    const world::SharedClipMap& map = world_clip_map(world);
    if (index >= map.brushes.size()) internal_error("brush past the brushes");
    const world::ClipBrush& brush = map.brushes[index];
    std::vector<ClipPlaneEq> planes;
    planes.reserve(6 + brush.sides.size());
    // Flips just the sign bit, so a zero becomes -0. A min of -16 gives the -x plane a distance of
    // 16.
    const auto flip = [](float v) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) ^ 0x80000000u); };
    for (std::size_t axis = 0; axis < 3; ++axis) {
        math::Vec3 normal{0, 0, 0};
        normal[axis] = 1;
        planes.push_back({normal, brush.maxs[axis]});
        planes.push_back({{flip(normal[0]), flip(normal[1]), flip(normal[2])}, flip(brush.mins[axis])});
    }
    for (const world::ClipBrushSide& side : brush.sides) {
        if (side.plane >= map.planes.size()) internal_error("brush side plane past the planes");
        const world::ClipPlane& plane = map.planes[side.plane];
        planes.push_back({plane.normal, plane.dist});
    }
    return planes;
}

// Collects the distinct brushes under an inline model's brush tree and returns the planes of each.
// Model 0 or a number past the submodels gives an empty result, unlike submodel_at, which treats
// the latter as an internal error.
std::vector<std::vector<ClipPlaneEq>> submodel_brush_planes_cod4(const CollisionWorldCod4& world,
                                                                 std::uint64_t model) {
    std::vector<std::vector<ClipPlaneEq>> out;
    if (model == 0 || model >= world.submodels.size()) return out;
    const world::SharedClipMap& map = world_clip_map(world);
    std::vector<std::uint16_t> brushes;
    std::vector<std::uint32_t> stack{world.submodels[model].leaf.leaf_brush_node};
    // Each node is visited once: the tree checks refused a node with two
    // parents, and children lie past their parent.
    while (!stack.empty()) {
        const std::uint32_t index = stack.back();
        stack.pop_back();
        // Index 0 means no brush tree, so a model without brushes ends the loop at once.
        if (index == 0) continue;
        if (index >= map.leaf_brush_nodes.size()) internal_error("leaf brush node past the nodes");
        const world::LeafBrushNode& node = map.leaf_brush_nodes[index];
        // The conversion sets flags to 1 for splits only, so 0 marks a leaf with a run in
        // leaf_brushes.
        if (node.flags == 0) {
            for (std::uint32_t i = 0; i < node.count; ++i) {
                const std::size_t at = std::size_t{node.first_leaf_brush} + i;
                if (at >= map.leaf_brushes.size()) internal_error("leaf brush past the list");
                brushes.push_back(map.leaf_brushes[at]);
            }
        } else {
            stack.push_back(index + node.child_offset[0]);
            stack.push_back(index + node.child_offset[1]);
            // A split may have a third branch: the node directly after it, besides the two reached
            // by offset.
            if (node.next != 0) stack.push_back(index + 1);
        }
    }
    // Several leaves can name the same brush, and unique drops only adjacent repeats, so the sort
    // must come first: {7, 3, 7} becomes {3, 7}. The output therefore follows brush index and not
    // the order of the walk.
    std::sort(brushes.begin(), brushes.end());
    brushes.erase(std::unique(brushes.begin(), brushes.end()), brushes.end());
    out.reserve(brushes.size());
    for (const std::uint16_t b : brushes) out.push_back(brush_planes_cod4(world, b));
    return out;
}

// The record is both input and output: its fraction on entry limits the search, so the caller can
// pass in the result of an earlier trace and look only for something nearer. The return value is
// the last shape whose surface test succeeded, or empty when none did.
std::optional<std::uint32_t> trace_static_models_cod4(std::span<const StaticModelShape> shapes,
                                                      const StaticTree& tree, const math::Vec3& start,
                                                      const math::Vec3& end, std::uint32_t mask,
                                                      world::ClipTraceResult& record) {
    std::vector<std::uint32_t> candidates;
    // The candidates are gathered once, with the fraction as it stands on entry. The box test in
    // the loop uses the current fraction, so shapes beyond a hit found meanwhile can be dropped.
    query_static_tree(tree, start, end, record.fraction, candidates);
    std::optional<std::uint32_t> hit;
    for (const std::uint32_t index : candidates) {
        if (index >= shapes.size()) internal_error("static tree names a shape past the list");
        const StaticModelShape& shape = shapes[index];
        // The cheap flag and mask tests come before any geometry, and the move into the shape's
        // frame is left for shapes that pass them all.
        if (shape.skip || (shape.contents & mask) == 0) continue;
        if (!world::segment_meets_box_cod4(shape.abs_mins, shape.abs_maxs, start, end, record.fraction)) continue;
        if (!shape.surfaces) continue;
        const math::Vec3 local_start = into_shape_frame(shape, start);
        const math::Vec3 local_end = into_shape_frame(shape, end);
        if (!world::test_entity_shape_hit_cod4(*shape.surfaces, local_start, local_end, mask, record)) continue;
        // The hit leaves its normal in the shape's frame. It has to be converted now, while the
        // shape is at hand, because later candidates may all miss and leave the record as it is.
        record.normal = normal_out_of_shape_frame(shape, record.normal);
        hit = index;
    }
    return hit;
}

}  // namespace brov::cod4::collision
