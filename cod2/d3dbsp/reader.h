#pragma once
// CoD2 map files: the IBSP version 4 ("d3dbsp") format and its reader.
//
// A file is a 320-byte header ("IBSP", the version as i32, then 39 directory
// entries of a u32 length followed by a u32 offset) and the lumps it points
// at, anywhere after the header, in any order, with gaps. Every number is
// little-endian and every float IEEE single precision. `load_d3dbsp` cuts each
// lump the server keeps into owned records (nothing points into the file's
// bytes) and ends with `validate_d3dbsp`, so a `D3dbspMap` that reaches a
// builder has every index inside its lump. Lumps 12 to 16 and 38 are never
// read; their directory entries still pass the header checks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fs/asset_source.h"
#include "math/vec3.h"
#include "world/bsp.h"

namespace brov::cod2 {

inline constexpr std::int32_t D3DBSP_VERSION = 4;
inline constexpr std::size_t D3DBSP_HEADER_SIZE = 320;
inline constexpr std::size_t D3DBSP_LUMP_COUNT = 39;
inline constexpr std::size_t D3DBSP_LIGHTMAP_PAGE_SIZE = 4194304;
inline constexpr std::size_t D3DBSP_LIGHTMAP_BLOCK_SIZE = 1048576;
// A surface's lightmap page that means "no lightmap".
inline constexpr std::int16_t D3DBSP_NO_LIGHTMAP = 31;

// The lumps by number.
enum D3dbspLump : std::size_t {
    D3DBSP_MATERIALS = 0,
    D3DBSP_LIGHTMAPS = 1,
    D3DBSP_LIGHT_GRID_ENTRIES = 2,
    D3DBSP_LIGHT_GRID_COLOURS = 3,
    D3DBSP_PLANES = 4,
    D3DBSP_BRUSH_SIDES = 5,
    D3DBSP_BRUSHES = 6,
    D3DBSP_SURFACES = 7,
    D3DBSP_VERTICES = 8,
    D3DBSP_INDICES = 9,
    D3DBSP_CULL_GROUPS = 10,
    D3DBSP_CULL_GROUP_INDICES = 11,
    D3DBSP_PORTAL_VERTS = 17,
    D3DBSP_OCCLUDERS = 18,
    D3DBSP_OCCLUDER_PLANES = 19,
    D3DBSP_OCCLUDER_RUNS = 20,
    D3DBSP_OCCLUDER_INDICES = 21,
    D3DBSP_AABB_TREES = 22,
    D3DBSP_CELLS = 23,
    D3DBSP_PORTALS = 24,
    D3DBSP_NODES = 25,
    D3DBSP_LEAFS = 26,
    D3DBSP_LEAF_BRUSHES = 27,
    D3DBSP_LUMP28_WORDS = 28,
    D3DBSP_COLLISION_VERTS = 29,
    D3DBSP_COLLISION_EDGES = 30,
    D3DBSP_COLLISION_TRIANGLES = 31,
    D3DBSP_COLLISION_BORDERS = 32,
    D3DBSP_COLLISION_PARTITIONS = 33,
    D3DBSP_COLLISION_AABBS = 34,
    D3DBSP_MODELS = 35,
    D3DBSP_VISIBILITY = 36,
    D3DBSP_ENTITIES = 37,
};

// Record sizes in the file, by lump number; 0 for the lumps that are not cut
// into fixed records (1, 12 to 16, 36 to 38).
inline constexpr std::array<std::size_t, D3DBSP_LUMP_COUNT> D3DBSP_RECORD_SIZE = {
    72, 0, 8, 24, 16, 8, 4, 16, 68, 2, 32, 4, 0, 0, 0, 0, 0, 12, 20, 4,
    4,  2, 12, 52, 16, 36, 36, 4, 4, 16, 56, 72, 28, 12, 32, 48, 0, 0, 0,
};

struct D3dbspLumpEntry {
    std::uint32_t length = 0;
    std::uint32_t offset = 0;
};
using D3dbspDirectory = std::array<D3dbspLumpEntry, D3DBSP_LUMP_COUNT>;

// The name is the bytes before the first NUL (all 64 without one), decoded as
// UTF-8 with ill-formed sequences replaced by U+FFFD.
struct D3dbspMaterial {
    std::string name;
    std::uint32_t surface_flags = 0;
    std::uint32_t content_flags = 0;
};

struct D3dbspLightGridEntry {
    std::uint32_t key = 0;
    std::uint8_t low = 0;
    std::uint8_t kept = 0;
    std::uint16_t colour = 0;  // into the light grid colours
};
using D3dbspLightGridColour = std::array<std::uint8_t, 24>;

// For the first six sides of a brush `word` is the f32 bit pattern of a bound
// (side 2k the minimum, 2k + 1 the maximum on axis k); for later sides a plane.
struct D3dbspBrushSide {
    std::uint32_t word = 0;
    std::int32_t material = 0;
};

// The bound that one of a brush's first six sides holds.
inline float side_float(const D3dbspBrushSide& side) {
    float f;
    std::memcpy(&f, &side.word, sizeof f);
    return f;
}

// `first_side` is not in the file: the sum of the side counts of the brushes
// before, a count below 1 adding nothing.
struct D3dbspBrush {
    std::int16_t side_count = 0;
    std::int16_t material = 0;
    std::uint32_t first_side = 0;
};

// Indices are relative to `first_vertex`; lightmap 31 means none.
struct D3dbspSurface {
    std::int16_t material = 0;
    std::int16_t lightmap = 0;
    std::int32_t first_vertex = 0;
    std::uint16_t vertex_count = 0;
    std::uint16_t index_count = 0;
    std::int32_t first_index = 0;
};

struct D3dbspVertex {
    math::Vec3 xyz{};
    math::Vec3 normal{};
    std::array<std::uint8_t, 4> color{};
    std::array<float, 2> st{};
    std::array<float, 2> lightmap_st{};
    math::Vec3 tangent{};
    math::Vec3 binormal{};
};

struct D3dbspCullGroup {
    std::array<std::uint8_t, 24> kept{};
    std::int32_t first_surface = 0;
    std::int32_t surface_count = 0;
};

struct D3dbspOccluder {
    std::uint32_t first_plane = 0;
    std::uint16_t plane_count = 0;
    std::uint16_t run_count = 0;
    std::uint32_t first_run = 0;
    std::uint32_t first_vertex = 0;
    std::uint16_t vertex_count = 0;
    std::uint16_t kept = 0;
};

// A tree's children follow it: the first child's subtree starts right after
// it, every further child's right after the previous one's.
struct D3dbspAabbTree {
    std::int32_t first_surface = 0;
    std::int32_t surface_count = 0;
    std::int32_t child_count = 0;
};

struct D3dbspCell {
    std::array<std::uint8_t, 24> kept{};
    std::int32_t aabb_tree = 0;
    std::int32_t first_portal = 0;
    std::int32_t portal_count = 0;
    std::int32_t first_cull_index = 0;
    std::int32_t cull_index_count = 0;
    std::int32_t first_occluder_index = 0;
    std::int32_t occluder_index_count = 0;
};

struct D3dbspPortal {
    std::int32_t plane = 0;
    std::int32_t cell = 0;
    std::int32_t first_vertex = 0;
    std::int32_t vertex_count = 0;
};

struct D3dbspLeaf {
    std::int32_t cluster = -1;
    std::int32_t area = 0;
    std::uint32_t first_coll_aabb = 0;  // firstCollAabbIndex
    std::uint32_t coll_aabb_count = 0;  // collAabbCount
    std::int32_t first_leaf_brush = 0;
    std::int32_t leaf_brush_count = 0;
    std::int32_t cell = -1;
    std::array<std::uint8_t, 8> kept{};
};

struct D3dbspCollisionVertex {
    std::uint32_t unused = 0;
    math::Vec3 xyz{};
};

struct D3dbspCollisionEdge {
    std::uint32_t unused = 0;
    math::Vec3 point{};
    std::array<math::Vec3, 3> vectors{};
    float length = 0.0f;
};

// Planes are (normal x, y, z, distance), the triangle's own plane first; a
// vertex or edge of -1 is none.
struct D3dbspCollisionTriangle {
    std::array<std::array<float, 4>, 3> planes{};
    std::array<std::int32_t, 3> vertices{};
    std::array<std::int32_t, 3> edges{};
};
using D3dbspCollisionBorder = std::array<std::uint32_t, 7>;

struct D3dbspPartition {
    std::uint16_t kept = 0;
    std::uint8_t triangle_count = 0;
    std::uint8_t border_count = 0;
    std::int32_t first_triangle = 0;
    std::int32_t first_border = 0;
};

// With `child_count` 0 the aabb is a leaf of its tree and `first_child`
// names a partition; otherwise its children lie from `first_child` on.
struct D3dbspCollisionAabb {
    math::Vec3 origin{};
    math::Vec3 half_size{};
    std::uint16_t material = 0;
    std::uint16_t child_count = 0;
    std::int32_t first_child = 0;
};

// Model 0 is the world; model n is the inline model "*n".
struct D3dbspModel {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::int32_t first_surface = 0;
    std::int32_t surface_count = 0;
    std::int32_t first_coll_aabb = 0;
    std::int32_t coll_aabb_count = 0;
    std::int32_t first_brush = 0;
    std::int32_t brush_count = 0;
};

// Row r of `rows` is bytes r * cluster_bytes on; exactly num_clusters rows.
struct D3dbspVisibility {
    std::int32_t num_clusters = 0;
    std::int32_t cluster_bytes = 0;
    std::vector<std::uint8_t> rows;
};

using D3dbspPortalVert = std::array<std::uint32_t, 3>;  // three words, kept
using D3dbspOccluderRun = std::array<std::uint8_t, 4>;  // kept

// One lightmap page kept as four blocks of D3DBSP_LIGHTMAP_BLOCK_SIZE bytes.
using D3dbspLightmapPage = std::array<std::vector<std::uint8_t>, 4>;

// A loaded map: one list per read lump, each in file order. Owned by the level
// load; read-only once `validate_d3dbsp` has accepted it.
struct D3dbspMap {
    std::vector<D3dbspMaterial> materials;                 // 0
    std::vector<D3dbspLightmapPage> lightmaps;             // 1
    std::vector<D3dbspLightGridEntry> light_grid;          // 2
    std::vector<D3dbspLightGridColour> light_grid_colours; // 3
    std::vector<world::BspPlane> planes;                   // 4
    std::vector<D3dbspBrushSide> brush_sides;              // 5
    std::vector<D3dbspBrush> brushes;                      // 6
    std::vector<D3dbspSurface> surfaces;                   // 7
    std::vector<D3dbspVertex> vertices;                    // 8
    std::vector<std::uint16_t> indices;                    // 9
    std::vector<D3dbspCullGroup> cull_groups;              // 10
    std::vector<std::int32_t> cull_group_indices;          // 11
    std::vector<D3dbspPortalVert> portal_verts;            // 17
    std::vector<D3dbspOccluder> occluders;                 // 18
    std::vector<std::uint32_t> occluder_planes;            // 19
    std::vector<D3dbspOccluderRun> occluder_runs;          // 20
    std::vector<std::int16_t> occluder_indices;            // 21
    std::vector<D3dbspAabbTree> aabb_trees;                // 22
    std::vector<D3dbspCell> cells;                         // 23
    std::vector<D3dbspPortal> portals;                     // 24
    std::vector<world::BspNode> nodes;                     // 25
    std::vector<D3dbspLeaf> leafs;                         // 26
    std::vector<std::int32_t> leaf_brushes;                // 27, brushIndex
    std::vector<std::uint32_t> lump28_words;               // 28
    std::vector<D3dbspCollisionVertex> collision_verts;    // 29
    std::vector<D3dbspCollisionEdge> collision_edges;      // 30
    std::vector<D3dbspCollisionTriangle> collision_triangles;  // 31
    std::vector<D3dbspCollisionBorder> collision_borders;  // 32
    std::vector<D3dbspPartition> partitions;               // 33
    std::vector<D3dbspCollisionAabb> collision_aabbs;      // 34
    std::vector<D3dbspModel> models;                       // 35
    std::optional<D3dbspVisibility> visibility;            // 36
    std::string entity_string;                             // 37
};

// The lump directory. Errors, in this order: "d3dbsp: {} bytes, shorter than
// the {}-byte header", "d3dbsp: magic is not IBSP", "d3dbsp: version {}, want
// {}", then per non-empty entry from lump 0 on "lump {}: funny lump offset {}"
// (an offset inside the header) and "lump {}: lump extends past end of file".
Result<D3dbspDirectory> parse_d3dbsp_header(std::span<const std::uint8_t> file);

// Lump `lump`'s bytes (empty when its length is 0, wherever it points). The
// directory is one `parse_d3dbsp_header` accepted for `file`; `lump` is below
// D3DBSP_LUMP_COUNT.
std::span<const std::uint8_t> lump_bytes(std::span<const std::uint8_t> file, const D3dbspDirectory& directory,
                                         std::size_t lump);

// Cuts lump `lump` into records of `record_size` bytes, each given to
// `decode`; a length that the size does not divide fails with "lump {}: funny
// lump size {} (record {})". The list is allocated once.
template <typename T, typename Decoder>
Result<std::vector<T>> read_lump_records(std::span<const std::uint8_t> file, const D3dbspDirectory& directory,
                                         std::size_t lump, std::size_t record_size, Decoder&& decode) {
    const std::span<const std::uint8_t> bytes = lump_bytes(file, directory, lump);
    if (bytes.size() % record_size != 0) {
        return make_error("lump {}: funny lump size {} (record {})", lump, bytes.size(), record_size);
    }
    std::vector<T> out;
    out.reserve(bytes.size() / record_size);
    for (std::size_t pos = 0; pos < bytes.size(); pos += record_size) out.push_back(decode(bytes.subspan(pos, record_size)));
    return out;
}

// Reads and validates a whole map file; the first fault, the reader's or
// `validate_d3dbsp`'s, is the error and nothing is partly returned.
Result<D3dbspMap> load_d3dbsp(std::span<const std::uint8_t> file);

// Reads "maps/mp/{}.d3dbsp" with `name` as given through `source` ("{} not in
// the mounted paks" with the path when absent) and loads it.
Result<D3dbspMap> open_d3dbsp(const fs::AssetSource& source, std::string_view name);

}  // namespace brov::cod2
