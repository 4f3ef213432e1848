#pragma once
// CoD1 and UO map files: the IBSP version 59 format, its reader and the
// cross-checks that make a loaded map safe to walk.
//
// A file is a 272-byte header ("IBSP", the version as i32, then 33 directory
// entries of a u32 length followed by a u32 offset) and the lumps it points
// at. Every number is little-endian and every float IEEE single precision.
// `load_bsp_v59` reads the lumps into one `BspFileV59` and checks, in a fixed
// order, that every count, range and reference from one lump into another
// lies inside its target; the first fault ends the load with an error that
// names the record, and nothing is partly returned or repaired.
//
// Records of the same shape are also filled by other loaders (the CoD2 world,
// triangle soups, navigation copies), which never pass through the file
// reader. `check_bsp_record` runs the same cross-checks on such a record, and
// every list is read through the checked accessors, which raise the internal
// error on a position out of range instead of reading past the list.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/game_kind.h"
#include "base/internal_error.h"
#include "fs/asset_source.h"
#include "world/collision/trace.h"

namespace brov::world {

inline constexpr std::int32_t BSP_VERSION_COD1 = 59;
inline constexpr std::size_t BSP_HEADER_SIZE = 272;
inline constexpr std::size_t BSP_LUMP_COUNT = 33;
inline constexpr std::size_t BSP_LIGHTMAP_SIZE = 786432;

// The lumps by index.
enum BspLump : std::size_t {
    LUMP_MATERIALS = 0,
    LUMP_LIGHTMAPS = 1,
    LUMP_PLANES = 2,
    LUMP_BRUSH_SIDES = 3,
    LUMP_BRUSHES = 4,
    LUMP_TRIANGLE_SOUPS = 6,
    LUMP_DRAW_VERTS = 7,
    LUMP_DRAW_INDICES = 8,
    LUMP_CULL_GROUPS = 9,
    LUMP_CULL_INDICES = 10,
    LUMP_PORTAL_VERTS = 11,
    LUMP_OCCLUDERS = 12,
    LUMP_OCCLUDER_PLANES = 13,
    LUMP_OCCLUDER_EDGES = 14,
    LUMP_OCCLUDER_INDICES = 15,
    LUMP_AABB_NODES = 16,
    LUMP_CELLS = 17,
    LUMP_PORTALS = 18,
    LUMP_19_WORDS = 19,
    LUMP_NODES = 20,
    LUMP_LEAFS = 21,
    LUMP_LEAF_BRUSHES = 22,
    LUMP_LEAF_PARTITIONS = 23,
    LUMP_COLLISION_PARTITIONS = 24,
    LUMP_COLLISION_VERTS = 25,
    LUMP_COLLISION_INDICES = 26,
    LUMP_MODELS = 27,
    LUMP_PVS = 28,
    LUMP_ENTITIES = 29,
    LUMP_30_RECORDS = 30,
    LUMP_32_BYTES = 32,
};

// Record sizes in the file.
inline constexpr std::size_t BSP_MATERIAL_SIZE = 72;
inline constexpr std::size_t BSP_PLANE_SIZE = 16;
inline constexpr std::size_t BSP_BRUSH_SIDE_SIZE = 8;
inline constexpr std::size_t BSP_BRUSH_SIZE = 4;
inline constexpr std::size_t BSP_SOUP_SIZE = 16;
inline constexpr std::size_t BSP_DRAW_VERT_SIZE = 44;
inline constexpr std::size_t BSP_CULL_GROUP_SIZE = 32;
inline constexpr std::size_t BSP_POINT_SIZE = 12;
inline constexpr std::size_t BSP_OCCLUDER_SIZE = 20;
inline constexpr std::size_t BSP_AABB_NODE_SIZE = 12;
inline constexpr std::size_t BSP_CELL_SIZE = 52;
inline constexpr std::size_t BSP_PORTAL_SIZE = 16;
inline constexpr std::size_t BSP_NODE_SIZE = 36;
inline constexpr std::size_t BSP_LEAF_SIZE = 36;
inline constexpr std::size_t BSP_PARTITION_SIZE = 16;
inline constexpr std::size_t BSP_MODEL_SIZE = 48;
inline constexpr std::size_t BSP_LUMP30_SIZE = 72;

struct BspLumpEntry {
    std::uint32_t length = 0;
    std::uint32_t offset = 0;
};
using BspLumpDirectory = std::array<BspLumpEntry, BSP_LUMP_COUNT>;

// The name is the bytes before the first zero (all 64 without one), decoded as
// UTF-8 with ill-formed sequences replaced by U+FFFD, with "\" read as "/".
struct BspMaterial {
    std::string name;
    std::uint32_t surface_flags = 0;
    std::uint32_t content_flags = 0;
};

struct BspPlane {
    math::Vec3 normal{};
    float dist = 0.0f;
};

// For the first six sides of a brush `plane_or_dist` is the f32 bit pattern of
// a bound (min x, max x, min y, max y, min z, max z); from the seventh on it
// is a plane number. `material` is not checked.
struct BspBrushSide {
    std::uint32_t plane_or_dist = 0;
    std::uint32_t material = 0;
};

// `first_side` is not in the file: the reader sets it to the sum of the side
// counts of the brushes before.
struct BspBrush {
    std::uint16_t side_count = 0;
    std::uint16_t material = 0;
    std::uint32_t first_side = 0;
};

// Indices are relative to `first_vertex`; `lightmap` is not checked.
struct BspTriangleSoup {
    std::uint16_t material = 0;
    std::uint16_t lightmap = 0;
    std::uint32_t first_vertex = 0;
    std::uint16_t vertex_count = 0;
    std::uint16_t index_count = 0;
    std::uint32_t first_index = 0;
};

struct BspDrawVert {
    math::Vec3 xyz{};
    std::array<float, 2> st{};
    std::array<float, 2> lightmap_st{};
    math::Vec3 normal{};
    std::array<std::uint8_t, 4> color{};
};

struct BspCullGroup {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t first_soup = 0;
    std::uint32_t soup_count = 0;
};

struct BspOccluder {
    std::uint32_t first_plane = 0;
    std::uint16_t plane_count = 0;
    std::uint16_t edge_count = 0;
    std::uint32_t first_edge = 0;
    std::uint32_t first_vertex = 0;
    std::uint16_t vertex_count = 0;
};

// The plane bytes number the occluder's own planes; a vertex byte minus the
// low eight bits of the occluder's `first_vertex`, modulo 256, numbers its
// own vertices.
struct BspOccluderEdge {
    std::uint8_t plane_a = 0;
    std::uint8_t plane_b = 0;
    std::uint8_t vertex_a = 0;
    std::uint8_t vertex_b = 0;
};

// A node's `child_count` children are the nodes stored right after it.
struct BspAabbNode {
    std::uint32_t first_soup = 0;
    std::uint32_t soup_count = 0;
    std::uint32_t child_count = 0;
};

struct BspCell {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t aabb_root = 0;
    std::uint32_t first_portal = 0;
    std::uint32_t portal_count = 0;
    std::uint32_t first_cull_index = 0;
    std::uint32_t cull_index_count = 0;
    std::uint32_t first_occluder_index = 0;
    std::uint32_t occluder_index_count = 0;
};

struct BspPortal {
    std::uint32_t plane = 0;
    std::uint32_t cell = 0;  // the cell the portal leads into
    std::uint32_t first_vertex = 0;
    std::uint32_t vertex_count = 0;
};

// Children, front first: a value >= 0 is a node, a negative c is leaf -1 - c.
struct BspNode {
    std::uint32_t plane = 0;
    std::array<std::int32_t, 2> children{};
    std::array<std::int32_t, 3> mins{};
    std::array<std::int32_t, 3> maxs{};
};

// The three parallel lists one leaf record is read into; -1 means none.
struct BspLeafArea {
    std::int32_t cluster = -1;
    std::int32_t area = -1;
    std::int32_t cell = -1;  // any negative value is none
};
struct BspLeafList {
    std::uint32_t first_leaf_brush = 0;
    std::uint32_t leaf_brush_count = 0;
    std::uint32_t first_leaf_partition = 0;
    std::uint32_t leaf_partition_count = 0;
};
// The two words at 28 and 32 of a leaf, kept unread.
struct BspLeafExtra {
    std::uint32_t word28 = 0;
    std::uint32_t word32 = 0;
};

// Collision partitions (lump 24), split by kind: kind byte 0 is a patch,
// anything else terrain.
struct BspTerrainPartition {
    std::uint32_t first_vertex = 0;  // into collision_verts
    std::uint32_t first_index = 0;   // into collision_indices, relative to first_vertex
    std::uint16_t material = 0;
    std::uint16_t vertex_count = 0;
    std::uint16_t index_count = 0;  // a multiple of 3
};
struct BspPatchPartition {
    std::int32_t patch_word = 0;     // subdivision tolerance in world units
    std::uint32_t first_vertex = 0;  // width x height points, row after row
    std::uint16_t material = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

inline constexpr std::uint32_t BSP_PARTITION_TERRAIN = 0;
inline constexpr std::uint32_t BSP_PARTITION_PATCH = 1;

// One lump-24 record: its kind and its position in that kind's list.
struct BspPartitionRef {
    std::uint32_t kind = BSP_PARTITION_TERRAIN;
    std::uint32_t index = 0;
    friend bool operator==(const BspPartitionRef&, const BspPartitionRef&) = default;
};

// Model 0 is the world; model n is the inline model "*n". The partition-ref
// range is not checked here (the collision builder passes over a model whose
// range lies outside).
struct BspModel {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t first_soup = 0;
    std::uint32_t soup_count = 0;
    std::uint32_t first_partition_ref = 0;
    std::uint32_t partition_ref_count = 0;
    std::uint32_t first_brush = 0;
    std::uint32_t brush_count = 0;
};

// Row r holds one bit per cluster: c is visible from r when bit c % 8 of
// byte r * row_bytes + c / 8 is set. Holds exactly cluster_count rows.
struct BspPvs {
    std::int32_t cluster_count = 0;
    std::int32_t row_bytes = 0;
    std::vector<std::uint8_t> rows;
};

// The light grid of a CoD2 map: its 8-byte entries and 24-byte colours, kept.
struct BspLightGrid {
    std::vector<std::array<std::uint8_t, 8>> entries;
    std::vector<std::array<std::uint8_t, 24>> colours;
};

// A loaded map, one list per lump. Built once per level and read-only after.
// Read the lists through the accessors: a position out of range raises the
// internal error.
struct BspFileV59 {
    std::vector<BspMaterial> materials;
    std::vector<std::vector<std::uint8_t>> lightmaps;  // blocks of BSP_LIGHTMAP_SIZE bytes
    std::vector<BspPlane> planes;
    std::vector<BspBrushSide> brush_sides;
    std::vector<BspBrush> brushes;
    std::vector<BspTriangleSoup> soups;
    std::vector<BspDrawVert> draw_verts;
    std::vector<std::uint16_t> draw_indices;
    std::vector<BspCullGroup> cull_groups;
    std::vector<std::uint32_t> cull_indices;
    std::vector<math::Vec3> portal_verts;
    std::vector<BspOccluder> occluders;
    std::vector<std::uint32_t> occluder_planes;
    std::vector<BspOccluderEdge> occluder_edges;
    std::vector<std::uint16_t> occluder_indices;
    std::vector<BspAabbNode> aabb_nodes;
    std::vector<BspCell> cells;
    std::vector<BspPortal> portals;
    std::vector<std::uint16_t> lump19_words;
    std::vector<BspNode> nodes;
    std::vector<BspLeafArea> leaf_areas;
    std::vector<BspLeafList> leaf_lists;
    std::vector<BspLeafExtra> leaf_extra;
    std::vector<std::uint32_t> leaf_brushes;
    std::vector<BspPartitionRef> leaf_partitions;
    std::vector<BspTerrainPartition> terrain_partitions;
    std::vector<BspPatchPartition> patch_partitions;
    std::vector<BspPartitionRef> partition_refs;  // one per lump-24 record, in file order
    std::vector<math::Vec3> collision_verts;
    std::vector<std::uint16_t> collision_indices;
    std::vector<BspModel> models;
    std::optional<BspPvs> pvs;
    std::string entity_string;
    std::vector<std::array<std::uint8_t, BSP_LUMP30_SIZE>> lump30_records;
    std::vector<std::uint8_t> lump32_bytes;
    // CoD2 only (empty, absent and false for CoD1): bytes 44 to 67 of each
    // drawn vertex, one entry per draw vertex; the light grid; and the
    // collision variant the common builder reads (true, false, 0.02 for CoD2).
    std::vector<std::array<std::uint8_t, 24>> tangent_frames;
    std::optional<BspLightGrid> light_grid;
    bool variant_first_flag = false;
    bool variant_second_flag = false;
    float variant_param = 0.0f;

    const BspMaterial& material(std::size_t i) const { return at(materials, i); }
    const std::vector<std::uint8_t>& lightmap(std::size_t i) const { return at(lightmaps, i); }
    const BspPlane& plane(std::size_t i) const { return at(planes, i); }
    const BspBrushSide& brush_side(std::size_t i) const { return at(brush_sides, i); }
    const BspBrush& brush(std::size_t i) const { return at(brushes, i); }
    const BspTriangleSoup& soup(std::size_t i) const { return at(soups, i); }
    const BspDrawVert& draw_vert(std::size_t i) const { return at(draw_verts, i); }
    std::uint16_t draw_index(std::size_t i) const { return at(draw_indices, i); }
    const BspCullGroup& cull_group(std::size_t i) const { return at(cull_groups, i); }
    std::uint32_t cull_index(std::size_t i) const { return at(cull_indices, i); }
    const math::Vec3& portal_vert(std::size_t i) const { return at(portal_verts, i); }
    const BspOccluder& occluder(std::size_t i) const { return at(occluders, i); }
    std::uint32_t occluder_plane(std::size_t i) const { return at(occluder_planes, i); }
    const BspOccluderEdge& occluder_edge(std::size_t i) const { return at(occluder_edges, i); }
    std::uint16_t occluder_index(std::size_t i) const { return at(occluder_indices, i); }
    const BspAabbNode& aabb_node(std::size_t i) const { return at(aabb_nodes, i); }
    const BspCell& cell(std::size_t i) const { return at(cells, i); }
    const BspPortal& portal(std::size_t i) const { return at(portals, i); }
    const BspNode& node(std::size_t i) const { return at(nodes, i); }
    const BspLeafArea& leaf_area(std::size_t i) const { return at(leaf_areas, i); }
    const BspLeafList& leaf_list(std::size_t i) const { return at(leaf_lists, i); }
    std::uint32_t leaf_brush(std::size_t i) const { return at(leaf_brushes, i); }
    const BspPartitionRef& leaf_partition(std::size_t i) const { return at(leaf_partitions, i); }
    const BspTerrainPartition& terrain_partition(std::size_t i) const { return at(terrain_partitions, i); }
    const BspPatchPartition& patch_partition(std::size_t i) const { return at(patch_partitions, i); }
    const BspPartitionRef& partition_ref(std::size_t i) const { return at(partition_refs, i); }
    const math::Vec3& collision_vert(std::size_t i) const { return at(collision_verts, i); }
    std::uint16_t collision_index(std::size_t i) const { return at(collision_indices, i); }
    const BspModel& model(std::size_t i) const { return at(models, i); }
};

// ---------------------------------------------------------------------------
// Reader pieces.

// The 33 (length, offset) pairs of a header. `header` holds at least
// BSP_HEADER_SIZE bytes; a shorter one is an internal error.
BspLumpDirectory read_lump_directory(std::span<const std::uint8_t> header);

// Lump `lump`'s bytes, or "lump {} out of bounds" when offset + length (in 64
// bits) passes the end of `file`. `lump` is below BSP_LUMP_COUNT.
Result<std::span<const std::uint8_t>> bsp_lump_slice(std::span<const std::uint8_t> file,
                                                     const BspLumpDirectory& directory, std::size_t lump);

// Reads length / `record_size` records with `read` (given each record's
// bytes), allocating the list once; a length that `record_size` does not
// divide fails with "{} lump size {} not divisible by {}".
template <typename T, typename Reader>
Result<std::vector<T>> read_lump_records(std::span<const std::uint8_t> lump, std::string_view name,
                                         std::size_t record_size, Reader&& read) {
    if (lump.size() % record_size != 0) {
        return make_error("{} lump size {} not divisible by {}", name, lump.size(), record_size);
    }
    std::vector<T> out;
    out.reserve(lump.size() / record_size);
    for (std::size_t pos = 0; pos < lump.size(); pos += record_size) out.push_back(read(lump.subspan(pos, record_size)));
    return out;
}

// The visibility lump: none when empty; otherwise the two i32 counts and
// exactly cluster_count rows (surplus bytes are dropped). Errors: "pvs lump
// too short for its header", "pvs header is negative: {} clusters, {} bytes a
// row", "pvs lump holds {} bytes, {} needed for {} rows of {}" and "a {}-byte
// row cannot address {} clusters". Products are taken in 64 bits.
Result<std::optional<BspPvs>> parse_pvs_lump(std::span<const std::uint8_t> lump);

// ---------------------------------------------------------------------------
// Loading and checks.

// Reads and checks a whole map file. Every fault is an error whose text names
// the record; the checks run in a fixed order and the first one ends the load.
Result<BspFileV59> load_bsp_v59(std::span<const std::uint8_t> file);

// Runs every cross-check of `load_bsp_v59` on a record filled by another
// loader, in the same order and with the same messages, plus the ranges that
// the file reader guarantees by construction (each brush's first side, each
// partition reference). With `require_model` false a record without models
// passes (triangle-soup records have none).
Status check_bsp_record(const BspFileV59& record, bool require_model);

// Walks the node tree depth-first from node 0 (when there is one): a node
// deeper than 255 fails with "node {} lies {} deep", a node reached twice with
// "node {} is reached twice", a child out of range with "node {}: leaf {} of
// {}" or "node {}: child {} of {}". Nodes never reached are not an error.
Status check_bsp_node_tree(std::size_t node_count, std::size_t leaf_count, std::span<const BspNode> nodes);

// Maps every lump-23 number n to entry n of `partition_refs`; a number not
// below their count fails with "leaf partition {} past lump 24" (its position).
Result<std::vector<BspPartitionRef>> map_leaf_partitions(std::span<const std::uint32_t> numbers,
                                                         std::span<const BspPartitionRef> partition_refs);

// ---------------------------------------------------------------------------
// Opening a map from the game data.

// Whether a map name may be put into a path: only letters, digits, "_", "-"
// and ".", not empty, and no "..".
bool is_plain_map_name(std::string_view name);

// Opens the map `name` (as the command line or a `map` command gave it) from
// `source`: refuses a source of another game ("map {}: {} maps are not IBSP
// 59") and a name that is not plain ("map name {:?} is not a plain file
// name"), looks for "maps/{}.bsp" and then "maps/mp/{}.bsp" with the name
// lower-cased ("map {} not found in the mounted paks"), reads it ("reading
// {}" when the source gives nothing), checks the header ("file too small to be a
// map", "not an IBSP file", "IBSP version {} has no loader here (59 is CoD
// 1's)") and returns `load_bsp_v59`'s result unchanged.
Result<BspFileV59> open_bsp(const fs::AssetSource& source, std::string_view name);

}  // namespace brov::world
