/*
 * Turns a BSP map record held in memory into the bytes of its file, and builds small rooms to feed
 * that writer. A scene function fills the record and its entity text, an edit callback may change
 * a copy, and the file writer encodes lump by lump behind a header. The bytes can then go into a
 * zip as its one entry. Fields of the map beside the record replace single lumps, header values or
 * the final size, so the output can be made to disagree with the record.
 */
#include "tools/lib/bsp59.h"

#include <algorithm>
#include <cstring>

#include "common/internal_error.h"
#include "tools/lib/zip_writer.h"

namespace brov::tools {

namespace {

// Byte buffer that writes numbers low byte first whatever the host's byte order: u32(0x01020304)
// appends 04 03 02 01. Only `raw` copies memory as it lies, so it is for bytes and text, not for
// structs or wider numbers.
class Out {
public:
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // The cast to unsigned wraps modulo 2^32, so -1 is written as four FF bytes.
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void f32(float v) { u32(bsp_float_bits(v)); }
    void point(const Float3& p) {
        for (const float v : p) f32(v);
    }
    void raw(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    std::vector<std::uint8_t> bytes;
};

// A leaf names a partition by kind and index, while the file wants its position in the mixed list
// of both kinds. With refs {patch 0, terrain 0}, terrain 0 gives 1. A ref that is not in the list
// is an internal error; of equal refs the first one counts.
std::uint32_t partition_position(const BspFileV59& r, const BspPartitionRef& ref) {
    const auto it = std::find(r.partition_refs.begin(), r.partition_refs.end(), ref);
    if (it == r.partition_refs.end()) internal_error("leaf partition names no lump-24 record");
    return static_cast<std::uint32_t>(it - r.partition_refs.begin());
}

}  // namespace

// Copies the bits instead of converting the value: 1.0f gives 0x3F800000, not 1.
std::uint32_t bsp_float_bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Encodes one lump from the record, field by field in file order, so neither the padding nor the
// member order of the structs reaches the file. A lump number without a case gives no bytes. The
// overrides in `lump_bytes` are not looked at here; write_bsp59 applies them.
std::vector<std::uint8_t> encode_bsp59_lump(const Bsp59Map& map, std::size_t lump) {
    const BspFileV59& r = map.record;
    Out o;
    switch (lump) {
        case LUMP_MATERIALS:
            for (const BspMaterial& m : r.materials) {
                // The name field is always 64 bytes: shorter names are filled up with zeros,
                // longer ones are cut, and a name of 64 characters or more has no ending zero.
                // With the two flag words a material takes 72 bytes.
                char name[64] = {};
                std::memcpy(name, m.name.data(), std::min<std::size_t>(m.name.size(), 64));
                o.raw(name, 64);
                o.u32(m.surface_flags);
                o.u32(m.content_flags);
            }
            break;
        case LUMP_LIGHTMAPS:
            for (const auto& block : r.lightmaps) {
                std::vector<std::uint8_t> b = block;
                // Brings each block to the fixed size, cutting a longer one and filling a shorter
                // one with zeros, so a block's position follows from its number.
                b.resize(BSP_LIGHTMAP_SIZE);
                o.raw(b.data(), b.size());
            }
            break;
        case LUMP_PLANES:
            for (const BspPlane& p : r.planes) {
                o.point(p.normal);
                o.f32(p.dist);
            }
            break;
        case LUMP_BRUSH_SIDES:
            for (const BspBrushSide& s : r.brush_sides) {
                o.u32(s.plane_or_dist);
                o.u32(s.material);
            }
            break;
        case LUMP_BRUSHES:
            // `first_side` is not written. A reader has to add up the side counts of the brushes
            // before, so the sides must stand in brush order without gaps.
            for (const BspBrush& b : r.brushes) {
                o.u16(b.side_count);
                o.u16(b.material);
            }
            break;
        case LUMP_TRIANGLE_SOUPS:
            for (const BspTriangleSoup& s : r.soups) {
                o.u16(s.material);
                o.u16(s.lightmap);
                o.u32(s.first_vertex);
                o.u16(s.vertex_count);
                o.u16(s.index_count);
                o.u32(s.first_index);
            }
            break;
        case LUMP_DRAW_VERTS:
            for (const BspDrawVert& v : r.draw_verts) {
                o.point(v.xyz);
                o.f32(v.st[0]);
                o.f32(v.st[1]);
                o.f32(v.lightmap_st[0]);
                o.f32(v.lightmap_st[1]);
                o.point(v.normal);
                o.raw(v.color.data(), 4);
            }
            break;
        case LUMP_DRAW_INDICES:
            for (const std::uint16_t i : r.draw_indices) o.u16(i);
            break;
        case LUMP_CULL_GROUPS:
            for (const BspCullGroup& g : r.cull_groups) {
                o.point(g.mins);
                o.point(g.maxs);
                o.u32(g.first_soup);
                o.u32(g.soup_count);
            }
            break;
        case LUMP_CULL_INDICES:
            for (const std::uint32_t i : r.cull_indices) o.u32(i);
            break;
        case LUMP_PORTAL_VERTS:
            for (const Float3& p : r.portal_verts) o.point(p);
            break;
        case LUMP_OCCLUDERS:
            for (const BspOccluder& c : r.occluders) {
                o.u32(c.first_plane);
                o.u16(c.plane_count);
                o.u16(c.edge_count);
                o.u32(c.first_edge);
                o.u32(c.first_vertex);
                o.u16(c.vertex_count);
                // Fills the last four bytes, which makes each occluder record 20 bytes long.
                o.u16(0);
            }
            break;
        case LUMP_OCCLUDER_PLANES:
            for (const std::uint32_t p : r.occluder_planes) o.u32(p);
            break;
        case LUMP_OCCLUDER_EDGES:
            for (const BspOccluderEdge& e : r.occluder_edges) {
                o.u8(e.plane_a);
                o.u8(e.plane_b);
                o.u8(e.vertex_a);
                o.u8(e.vertex_b);
            }
            break;
        case LUMP_OCCLUDER_INDICES:
            for (const std::uint16_t i : r.occluder_indices) o.u16(i);
            break;
        case LUMP_AABB_NODES:
            for (const BspAabbNode& n : r.aabb_nodes) {
                o.u32(n.first_soup);
                o.u32(n.soup_count);
                o.u32(n.child_count);
            }
            break;
        case LUMP_CELLS:
            for (const BspCell& c : r.cells) {
                o.point(c.mins);
                o.point(c.maxs);
                o.u32(c.aabb_root);
                o.u32(c.first_portal);
                o.u32(c.portal_count);
                o.u32(c.first_cull_index);
                o.u32(c.cull_index_count);
                o.u32(c.first_occluder_index);
                o.u32(c.occluder_index_count);
            }
            break;
        case LUMP_PORTALS:
            for (const BspPortal& p : r.portals) {
                o.u32(p.plane);
                o.u32(p.cell);
                o.u32(p.first_vertex);
                o.u32(p.vertex_count);
            }
            break;
        case LUMP_19_WORDS:
            for (const std::uint16_t w : r.lump19_words) o.u16(w);
            break;
        case LUMP_NODES:
            for (const BspNode& n : r.nodes) {
                o.u32(n.plane);
                o.i32(n.children[0]);
                o.i32(n.children[1]);
                for (const std::int32_t v : n.mins) o.i32(v);
                for (const std::int32_t v : n.maxs) o.i32(v);
            }
            break;
        case LUMP_LEAFS:
            // The areas decide how many leaves are written. A leaf beyond the end of the lists or
            // extras gets default values, and entries of those beyond the last area are dropped.
            // Each leaf takes nine words, 36 bytes, so `word28` and `word32` land at those byte
            // offsets.
            for (std::size_t i = 0; i < r.leaf_areas.size(); ++i) {
                const BspLeafArea& a = r.leaf_areas[i];
                const BspLeafList l = i < r.leaf_lists.size() ? r.leaf_lists[i] : BspLeafList{};
                const BspLeafExtra e = i < r.leaf_extra.size() ? r.leaf_extra[i] : BspLeafExtra{};
                o.i32(a.cluster);
                o.i32(a.area);
                o.u32(l.first_leaf_partition);
                o.u32(l.leaf_partition_count);
                o.u32(l.first_leaf_brush);
                o.u32(l.leaf_brush_count);
                o.i32(a.cell);
                o.u32(e.word28);
                o.u32(e.word32);
            }
            break;
        case LUMP_LEAF_BRUSHES:
            for (const std::uint32_t b : r.leaf_brushes) o.u32(b);
            break;
        case LUMP_LEAF_PARTITIONS:
            // Numbers given by the map are written unchecked, so they can name positions that do
            // not exist; without them each ref is looked up.
            if (map.leaf_partition_numbers) {
                for (const std::uint32_t n : *map.leaf_partition_numbers) o.u32(n);
            } else {
                for (const BspPartitionRef& ref : r.leaf_partitions) o.u32(partition_position(r, ref));
            }
            break;
        case LUMP_COLLISION_PARTITIONS:
            for (const BspPartitionRef& ref : r.partition_refs) {
                // Both kinds take 16 bytes, so one lump can mix them. The byte after the material
                // tells them apart: 1 for terrain, 0 for a patch.
                if (ref.kind == BSP_PARTITION_TERRAIN) {
                    const BspTerrainPartition& t = r.terrain_partition(ref.index);
                    o.u16(t.material);
                    o.u8(1);
                    o.u8(0);
                    o.u16(t.vertex_count);
                    o.u16(t.index_count);
                    o.u32(t.first_vertex);
                    o.u32(t.first_index);
                } else {
                    const BspPatchPartition& p = r.patch_partition(ref.index);
                    o.u16(p.material);
                    o.u8(0);
                    o.u8(0);
                    o.u16(p.width);
                    o.u16(p.height);
                    o.i32(p.patch_word);
                    o.u32(p.first_vertex);
                }
            }
            break;
        case LUMP_COLLISION_VERTS:
            for (const Float3& p : r.collision_verts) o.point(p);
            break;
        case LUMP_COLLISION_INDICES:
            for (const std::uint16_t i : r.collision_indices) o.u16(i);
            break;
        case LUMP_MODELS:
            for (const BspModel& m : r.models) {
                o.point(m.mins);
                o.point(m.maxs);
                o.u32(m.first_soup);
                o.u32(m.soup_count);
                o.u32(m.first_partition_ref);
                o.u32(m.partition_ref_count);
                o.u32(m.first_brush);
                o.u32(m.brush_count);
            }
            break;
        case LUMP_PVS:
            // A map without visibility data gets an empty lump, not one with zero counts.
            if (r.pvs) {
                o.i32(r.pvs->cluster_count);
                o.i32(r.pvs->row_bytes);
                o.raw(r.pvs->rows.data(), r.pvs->rows.size());
            }
            break;
        case LUMP_ENTITIES:
            // Map compilers end the text with a zero byte.
            o.raw(r.entity_string.data(), r.entity_string.size());
            o.u8(0);
            break;
        case LUMP_30_RECORDS:
            for (const auto& rec : r.lump30_records) o.raw(rec.data(), rec.size());
            break;
        case LUMP_32_BYTES:
            o.raw(r.lump32_bytes.data(), r.lump32_bytes.size());
            break;
        default:
            break;
    }
    // `bytes` is a member of a local, which a plain return would copy; the move hands the buffer
    // over.
    return std::move(o.bytes);
}

std::vector<std::uint8_t> write_bsp59(const Bsp59Map& map) {
    // All lumps are encoded before the header is written, because the header needs their sizes.
    std::array<std::vector<std::uint8_t>, BSP_LUMP_COUNT> lumps;
    for (std::size_t i = 0; i < BSP_LUMP_COUNT; ++i) {
        // Bytes given for a lump replace the encoded ones completely, even when they are empty.
        const auto it = map.lump_bytes.find(i);
        lumps[i] = it != map.lump_bytes.end() ? it->second : encode_bsp59_lump(map, i);
    }
    Out o;
    o.raw(map.magic.data(), 4);
    o.i32(map.version);
    // The first lump starts right after the header, so this constant must match what is written
    // before it: 8 bytes of magic and version, then 8 for each lump.
    std::size_t offset = BSP_HEADER_SIZE;
    for (std::size_t i = 0; i < BSP_LUMP_COUNT; ++i) {
        // A length or offset given by the map changes only the header entry. The running offset
        // still grows by the real size, so the entries of the other lumps stay right. Lumps of 72
        // and 20 bytes put the next two at header size + 72 and + 92, with no padding between.
        o.u32(map.lump_length[i].value_or(static_cast<std::uint32_t>(lumps[i].size())));
        o.u32(map.lump_offset[i].value_or(static_cast<std::uint32_t>(offset)));
        offset += lumps[i].size();
    }
    for (const auto& lump : lumps) o.raw(lump.data(), lump.size());
    // Only shortens: a limit at or above the size leaves the file whole. The header is not
    // adjusted and may then point past the end.
    if (map.truncate_to && *map.truncate_to < o.bytes.size()) o.bytes.resize(*map.truncate_to);
    return std::move(o.bytes);
}

// Takes the map by value, so the edit works on a copy and one scene can serve several variants.
Bsp59Map mutated(Bsp59Map map, const std::function<void(Bsp59Map&)>& edit) {
    edit(map);
    return map;
}

// Appends an axis-aligned box and returns its brush number. The brush goes into no leaf and no
// model here; the caller has to do that.
std::uint32_t add_box_brush(BspFileV59& record, const Float3& mins, const Float3& maxs, std::uint16_t material) {
    BspBrush brush;
    brush.side_count = 6;
    brush.material = material;
    // Read before the sides are pushed, so it is the number of the first new side: 0 for the first
    // box, 6 for the second.
    brush.first_side = static_cast<std::uint32_t>(record.brush_sides.size());
    for (int axis = 0; axis < 3; ++axis) {
        // Sides go in as min then max for x, y and z. Each holds the float bits of its distance
        // along the axis, not a plane number, so a box adds nothing to `planes`.
        record.brush_sides.push_back({bsp_float_bits(mins[axis]), material});
        record.brush_sides.push_back({bsp_float_bits(maxs[axis]), material});
    }
    record.brushes.push_back(brush);
    return static_cast<std::uint32_t>(record.brushes.size() - 1);
}

namespace {

constexpr std::uint32_t CONTENTS_SOLID = 1;
constexpr std::uint32_t CONTENTS_TRIGGER = 0x40000000;

// Lists every brush of the world model (and the partitions given) in every
// leaf, and sets the world model's ranges.
void finish_room(BspFileV59& r, std::uint32_t world_brushes, std::uint32_t world_partitions) {
    // Clearing first lets a scene built on another call this again after adding leaves or
    // partitions. The models, the leaf lists at their final count and the partition refs must
    // already be there; `at` throws when a model or ref is missing.
    r.leaf_brushes.clear();
    for (std::uint32_t i = 0; i < world_brushes; ++i) r.leaf_brushes.push_back(i);
    r.leaf_partitions.clear();
    for (std::uint32_t i = 0; i < world_partitions; ++i) r.leaf_partitions.push_back(r.partition_refs.at(i));
    for (BspLeafList& l : r.leaf_lists) {
        // Every leaf shares the same range from position 0, so the world's brushes are found
        // whichever leaf a query ends in.
        l = {0, world_brushes, 0, world_partitions};
    }
    BspModel& world = r.models.at(0);
    world.first_brush = 0;
    world.brush_count = world_brushes;
    world.first_partition_ref = 0;
    world.partition_ref_count = world_partitions;
}

}  // namespace

Bsp59Map scene_box_room() {
    Bsp59Map map;
    BspFileV59& r = map.record;
    // Brushes name these by position: 0 is the solid material, 1 the trigger.
    r.materials = {{"textures/common/caulk", 0, CONTENTS_SOLID}, {"textures/common/trigger", 0, CONTENTS_TRIGGER}};
    // The room is hollow from -256 to 256 in x and y and from 0 to 256 in z. The two x walls run
    // the full outer length and the y walls fit between them, so the corners are closed and no
    // brushes overlap.
    const float in = 256.0f;
    const float wall = 16.0f;
    // Floor, ceiling and the four walls.
    add_box_brush(r, {-in - wall, -in - wall, -wall}, {in + wall, in + wall, 0}, 0);
    add_box_brush(r, {-in - wall, -in - wall, in}, {in + wall, in + wall, in + wall}, 0);
    add_box_brush(r, {-in - wall, -in - wall, 0}, {-in, in + wall, in}, 0);
    add_box_brush(r, {in, -in - wall, 0}, {in + wall, in + wall, in}, 0);
    add_box_brush(r, {-in, -in - wall, 0}, {in, -in, in}, 0);
    add_box_brush(r, {-in, in, 0}, {in, in + wall, in}, 0);
    r.planes = {{{1, 0, 0}, 0}};
    const std::int32_t lo = -272;
    const std::int32_t hi = 272;
    // A negative child is a leaf, numbered -1 - child: -1 is leaf 0 and -2 is leaf 1. The plane x
    // = 0 splits the room between them. The bounds are the outer faces, 256 + 16 = 272.
    r.nodes = {{0, {-1, -2}, {lo, lo, -16}, {hi, hi, hi}}};
    r.leaf_areas = {{0, 0, -1}, {0, 0, -1}};
    r.leaf_lists.resize(2);
    r.leaf_extra.resize(2);
    r.models.push_back({{-in - wall, -in - wall, -wall}, {in + wall, in + wall, in + wall}, 0, 0, 0, 0, 0, 6});
    finish_room(r, 6, 0);
    r.entity_string =
        "{\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 8\"\n\"angles\" \"0 90 0\"\n}\n";
    return map;
}

Bsp59Map scene_room_with_door_and_trigger() {
    Bsp59Map map = scene_box_room();
    BspFileV59& r = map.record;
    // These become brushes 6 and 7, behind the six of the world. The leaf lists and the world
    // model are left as they are, so both boxes belong only to their own models.
    const std::uint32_t door = add_box_brush(r, {100, -32, 0}, {120, 32, 128}, 0);
    const std::uint32_t trigger = add_box_brush(r, {-120, -32, 0}, {-100, 32, 64}, 1);
    // The order matters: the world is model 0, so the door is model 1 and the trigger model 2, as
    // "*1" and "*2" in the entity text say. The origins there are the box centres, for the door
    // (110, 0, 64).
    r.models.push_back({{100, -32, 0}, {120, 32, 128}, 0, 0, 0, 0, door, 1});
    r.models.push_back({{-120, -32, 0}, {-100, 32, 64}, 0, 0, 0, 0, trigger, 1});
    r.entity_string +=
        "{\n\"classname\" \"func_door\"\n\"model\" \"*1\"\n\"origin\" \"110 0 64\"\n}\n"
        "{\n\"classname\" \"trigger_multiple\"\n\"model\" \"*2\"\n\"origin\" \"-110 0 32\"\n}\n";
    return map;
}

Bsp59Map scene_room_with_patch() {
    Bsp59Map map = scene_box_room();
    BspFileV59& r = map.record;
    // A flat grid of 3 by 3 points at height 32, stored row by row with x running fastest; both
    // coordinates take the values -64, 0 and 64.
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            r.collision_verts.push_back({-64.0f + 64.0f * static_cast<float>(x), -64.0f + 64.0f * static_cast<float>(y), 32.0f});
        }
    }
    r.patch_partitions.push_back({8, 0, 0, 3, 3});
    r.partition_refs.push_back({BSP_PARTITION_PATCH, 0});
    // Run again because the base scene listed no partitions; this puts the new ref into both
    // leaves and the world model.
    finish_room(r, 6, 1);
    return map;
}

Bsp59Map scene_room_with_terrain() {
    Bsp59Map map = scene_box_room();
    BspFileV59& r = map.record;
    r.collision_verts = {{-64, -64, 16}, {64, -64, 16}, {64, 64, 16}, {-64, 64, 16}};
    // Two triangles that share the diagonal from corner 0 to corner 2, both counter-clockwise seen
    // from above.
    r.collision_indices = {0, 1, 2, 0, 2, 3};
    r.terrain_partitions.push_back({0, 0, 0, 4, 6});
    r.partition_refs.push_back({BSP_PARTITION_TERRAIN, 0});
    finish_room(r, 6, 1);
    return map;
}

Bsp59Map scene_area_tree() {
    Bsp59Map map = scene_box_room();
    BspFileV59& r = map.record;
    r.planes = {{{1, 0, 0}, 0}, {{1, 0, 0}, -100}};
    // Two steps now lead to three leaves. x = 50 ends in leaf 0; x = -50 goes to node 1 and, being
    // above -100, to leaf 1; x = -150 ends in leaf 2.
    r.nodes = {{0, {-1, 1}, {-272, -272, -16}, {272, 272, 272}}, {1, {-2, -3}, {-272, -272, -16}, {0, 272, 272}}};
    r.leaf_areas = {{0, 0, -1}, {1, 1, -1}, {2, 2, -1}};
    // The third leaf needs its own list entry before finish_room, which fills only the entries
    // that exist.
    r.leaf_lists.resize(3);
    r.leaf_extra.resize(3);
    finish_room(r, 6, 0);
    // Three clusters with one byte a row, where bit n stands for cluster n. Cluster 0 sees 0 and
    // 1, cluster 1 sees all three, cluster 2 sees 1 and 2, so the two ends do not see each other.
    r.pvs = BspPvs{3, 1, {0b011, 0b111, 0b110}};
    return map;
}

Status write_bsp59_pk3(const std::filesystem::path& path, const std::string& entry_name,
                       const std::vector<std::uint8_t>& bytes) {
    // Building the string from a range keeps the zero bytes, at which a C string would stop.
    return write_zip(path, {{entry_name, std::string(bytes.begin(), bytes.end()), true}});
}

}  // namespace brov::tools
