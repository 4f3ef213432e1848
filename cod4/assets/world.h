#pragma once
// CoD4 world assets: the clip map (types 10 and 11 share one layout and one
// record, kept in two lists), its dynamic entities with their model pieces,
// the map entities, the com world and the two game worlds. Each walk
// consumes the whole asset in stream order, so that the next asset starts
// where it should, and keeps what the map build and the collision world
// read.
//
// The clip map keeps its collision arrays as the stream bytes, with the
// packed address where the planes, brush sides, brush edges and borders
// began: a reader turns an offset word found inside a kept array into an
// element position (word - 1 - address). The walk resolves none of them.
// Without the keep flag the bulk arrays are consumed and dropped; the name,
// counts, checksum, addresses, static models, materials, map entities and
// dynamic entities are kept either way.
//
// Clip map header (284 bytes; counts u32 unless said): 0 name, 8/12 planes,
// 16/20 static models (80 bytes), 24/28 materials (72), 32/36 brush sides
// (12), 40/44 brush edges (1), 48/52 nodes (8), 56/60 leafs (44), 64/68 leaf
// brush nodes (20), 72/76 leaf brushes (u16), 80/84 leaf surfaces (4),
// 88/92 vertices (12), 96/100 triangles (6), 104 walkable bits, 108/112
// borders (28), 116/120 partitions (12), 124/128 aabb trees (32), 132/136
// submodels (72), 140 u16 brush count, 144 brushes (80), 148 cluster count,
// 152 cluster bytes, 156 visibility, 164 map entities, 168 box brush, 244
// two u16 dynamic entity counts, 248 their two lists (96 bytes), 256/264/272
// three pairs of runtime arrays (32, 12 and 20 bytes an element), 280
// checksum.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cod4/zone.h"

namespace brov::cod4 {
class ZoneWalker;
struct AssetHandle;
}  // namespace brov::cod4

namespace brov::cod4::assets::world {

struct ClipMapStaticModel {
    std::optional<std::uint32_t> model;  // index among the kept XModels
    std::vector<std::uint8_t> bytes;     // the record's 80 stream bytes
    bool operator==(const ClipMapStaticModel&) const = default;
};

struct ModelPiece {
    std::optional<std::uint32_t> model;
    std::array<float, 3> offset{};
    bool operator==(const ModelPiece&) const = default;
};

struct ModelPieces {
    std::string name;
    std::vector<ModelPiece> pieces;
    bool operator==(const ModelPieces&) const = default;
};

struct ClipMapDynamicEntity {
    std::vector<std::uint8_t> bytes;  // the record's 96 stream bytes
    std::optional<ModelPieces> pieces;
    std::optional<std::uint32_t> model;
    std::optional<std::uint32_t> effect;
    std::optional<std::uint32_t> phys_preset;
    bool operator==(const ClipMapDynamicEntity&) const = default;
};

using KeptBytes = std::optional<std::vector<std::uint8_t>>;

struct ClipMap {
    std::string name;
    std::uint32_t plane_count = 0;
    std::uint32_t static_model_count = 0;
    std::uint32_t material_count = 0;
    std::uint32_t brush_side_count = 0;
    std::uint32_t brush_edge_count = 0;
    std::uint32_t node_count = 0;
    std::uint32_t leaf_count = 0;
    std::uint32_t leaf_brush_node_count = 0;
    std::uint32_t leaf_brush_count = 0;
    std::uint32_t leaf_surface_count = 0;
    std::uint32_t vert_count = 0;
    std::uint32_t tri_count = 0;
    std::uint32_t border_count = 0;
    std::uint32_t partition_count = 0;
    std::uint32_t aabb_tree_count = 0;
    std::uint32_t submodel_count = 0;
    std::uint32_t cluster_count = 0;
    std::uint32_t cluster_bytes = 0;
    std::uint16_t brush_count = 0;
    std::array<std::uint16_t, 2> dyn_entity_counts{};
    std::uint32_t checksum = 0;

    // Shared with the "planes" the graphics world finds by address.
    SharedBytes planes;
    std::uint32_t planes_address = 0;  // 0 when the word is null
    std::vector<ClipMapStaticModel> static_models;
    std::vector<std::uint8_t> materials;
    KeptBytes brush_sides;
    KeptBytes brush_edges;
    KeptBytes nodes;
    KeptBytes leafs;
    KeptBytes leaf_brush_nodes;
    KeptBytes leaf_surfaces;
    KeptBytes verts;
    KeptBytes tri_indices;
    KeptBytes walkable_bits;
    KeptBytes borders;
    KeptBytes partitions;
    KeptBytes aabb_trees;
    KeptBytes submodels;
    KeptBytes brushes;
    KeptBytes visibility;
    std::uint32_t brush_sides_address = 0;
    std::uint32_t brush_edges_address = 0;
    std::uint32_t borders_address = 0;
    SharedBytes leaf_brushes;
    // Per leaf brush node: its brush numbers, when it has some and they were
    // kept.
    std::vector<std::optional<std::vector<std::uint16_t>>> leaf_brush_lists;
    std::optional<std::uint32_t> map_ents;  // index among the kept MapEnts
    std::array<std::vector<ClipMapDynamicEntity>, 2> dyn_entities;
};
// A type-10 clip map: the same record in its own list.
using ClipMapSp = ClipMap;

struct MapEnts {
    std::string name;
    // Exactly the stored length, a terminating NUL included where stored.
    std::vector<std::uint8_t> entity_string;
    bool operator==(const MapEnts&) const = default;
};

struct PrimaryLight {
    std::vector<std::uint8_t> light_bytes;  // all 68, the name's word included
    std::optional<std::string> def_name;
    bool operator==(const PrimaryLight&) const = default;
};

struct ComWorld {
    std::string name;
    std::vector<PrimaryLight> primary_lights;
    bool operator==(const ComWorld&) const = default;
};

struct GameWorldMp {
    std::string name;
    bool operator==(const GameWorldMp&) const = default;
};

// Path nodes, links, node arrays and the path tree are consumed, not kept.
struct GameWorldSp {
    std::string name;
    std::uint32_t path_node_count = 0;
    bool operator==(const GameWorldSp&) const = default;
};

// The walkers, as the type dispatch calls them.
Result<std::optional<AssetHandle>> walk_col_map_sp_srv(ZoneWalker& walker, PointerToken token,
                                                       std::uint32_t slot, std::uint32_t flags,
                                                       std::string_view short_name);
Result<std::optional<AssetHandle>> walk_col_map_mp_srv(ZoneWalker& walker, PointerToken token,
                                                       std::uint32_t slot, std::uint32_t flags,
                                                       std::string_view short_name);
Result<std::optional<AssetHandle>> walk_map_ents_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                     std::uint32_t flags, std::string_view short_name);
Result<std::optional<AssetHandle>> walk_com_map_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                    std::uint32_t flags, std::string_view short_name);
Result<std::optional<AssetHandle>> walk_game_map_mp_srv(ZoneWalker& walker, PointerToken token,
                                                        std::uint32_t slot, std::uint32_t flags,
                                                        std::string_view short_name);
Result<std::optional<AssetHandle>> walk_game_map_sp_srv(ZoneWalker& walker, PointerToken token,
                                                        std::uint32_t slot, std::uint32_t flags,
                                                        std::string_view short_name);

// Everything below the 284-byte header, which the asset header walk took;
// runs with `Virtual` pushed.
Result<ClipMap> walk_clip_map_body(ZoneWalker& walker, const ZoneBytes& header);
// Consumes what one 80-byte brush points to inline (one side with its own
// plane, one adjacency byte) and keeps nothing.
Status walk_clip_map_brush(ZoneWalker& walker, const ZoneBytes& brush);
// One 96-byte record cut with `slice_zone_array`: its model, effect, pieces
// and physics preset, in that stream order.
Result<ClipMapDynamicEntity> walk_dynamic_entity(ZoneWalker& walker, const ZoneBytes& record);

// The side bytes of the models' `walk_brush_list`, the inline planes
// consumed.
Result<ZoneBytes> walk_brush_list_ref(ZoneWalker& walker, std::uint64_t count);

// The world records' shared field reads. `read_inline_array_field`: none
// for a null word at `offset` of `record`; else `n` bytes at the current
// position aligned to `alignment`, kept with the keep flag and consumed
// without it (so none then too), whatever the word's value.
Result<KeptBytes> read_inline_array_field(ZoneWalker& walker, const ZoneBytes& record, std::size_t offset,
                                          std::uint32_t alignment, std::uint64_t n);
// For a word at `offset` that is not null: `n` bytes reserved in `Runtime`
// at `alignment`; nothing is read. The reservations advance `Runtime` in
// the order they are made.
Status reserve_runtime_array_field(ZoneWalker& walker, const ZoneBytes& record, std::size_t offset,
                                   std::uint32_t alignment, std::uint64_t n);
// The signed count at 2 of the leaf brush node whose 20 bytes start at `at`.
std::int16_t read_leaf_brush_count(const ZoneBytes& nodes, std::size_t at = 0);
// The little-endian u16 values of the bytes (an odd last byte ignored).
std::vector<std::uint16_t> shared_bytes_to_u16_list(const SharedBytes& bytes);

// One 16-byte path tree node at `depth` (0 for the tree's own array) and
// what hangs below it inline; "path tree deeper than {}" for an inner node
// deeper than 63, so a zone cannot make the walk recurse without bound.
Status walk_path_tree_node(ZoneWalker& walker, const ZoneBytes& node, std::uint32_t depth);

}  // namespace brov::cod4::assets::world
