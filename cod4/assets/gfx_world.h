#pragma once
// The CoD4 graphics world (asset type 16): a 732-byte header with the
// map's drawing data hanging off it. The walk consumes all of it in stream
// order and keeps what the map build reads: geometry arrays in the stream's
// own layout (bulk, kept only with the keep flag), the dpvs planes as bytes
// that may be shared with the clip map, the cells with their trees and
// portals, the surfaces and static-model draws as their raw bytes with
// their asset references, the light grid and the light regions. Arrays the
// game fills at run time only advance `Runtime`.
//
// The cells are 56-byte records. A portal names its far cell by an offset
// into the cell array, kept as a cell number, or carries a whole cell
// inline, which is walked (at most eight levels deep) and dropped.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cod4/assets/world.h"
#include "cod4/zone.h"

namespace brov::cod4::assets::world {

using Vec3 = std::array<float, 3>;
using AssetRef = std::optional<std::uint32_t>;

struct GfxWorldTreeNode {
    Vec3 mins{};
    Vec3 maxs{};
    std::uint16_t child_count = 0;
    std::uint16_t surface_count = 0;
    std::uint16_t first_surface = 0;
    std::uint16_t no_decal_surface_count = 0;
    std::uint16_t first_no_decal_surface = 0;
    std::vector<std::uint16_t> static_models;  // empty when not kept
    std::int32_t children_offset = 0;
    bool operator==(const GfxWorldTreeNode&) const = default;
};

struct GfxWorldPortal {
    std::vector<Vec3> vertices;
    bool has_cell = false;
    std::uint32_t cell_index = 0;  // only with `has_cell`
    std::array<float, 4> plane{};
    std::array<Vec3, 2> hull_axes{};
    bool operator==(const GfxWorldPortal&) const = default;
};

struct GfxWorldCell {
    Vec3 mins{};
    Vec3 maxs{};
    std::vector<GfxWorldTreeNode> tree;
    std::vector<GfxWorldPortal> portals;
    std::vector<std::uint32_t> cull_groups;
    std::vector<std::uint8_t> reflection_probes;
    bool operator==(const GfxWorldCell&) const = default;
};

struct GfxWorldSurface {
    AssetRef material;
    std::vector<std::uint8_t> bytes;  // the 48 stream bytes
    bool operator==(const GfxWorldSurface&) const = default;
};

struct GfxWorldStaticModel {
    AssetRef model;
    std::vector<std::uint8_t> bytes;  // the 76 stream bytes
    bool operator==(const GfxWorldStaticModel&) const = default;
};

struct GfxWorldLightGrid {
    bool grid_flag = false;
    std::uint32_t grid_light_index = 0;
    std::array<std::uint16_t, 3> mins{};
    std::array<std::uint16_t, 3> maxs{};
    std::uint32_t row_axis = 0;
    std::uint32_t col_axis = 0;
    KeptBytes row_table;  // u16
    KeptBytes row_data;
    KeptBytes entries;  // 4-byte records
    KeptBytes colours;  // 168-byte records
    bool operator==(const GfxWorldLightGrid&) const = default;
};

struct GfxWorldHullAxis {
    Vec3 direction{};
    float mid_point = 0;
    float half_size = 0;
    bool operator==(const GfxWorldHullAxis&) const = default;
};

struct GfxWorldHull {
    std::array<float, 9> mid_points{};
    std::array<float, 9> half_sizes{};
    std::vector<GfxWorldHullAxis> axes;  // empty when not kept
    bool operator==(const GfxWorldHull&) const = default;
};

struct GfxWorldLightRegion {
    std::vector<GfxWorldHull> hulls;
    bool operator==(const GfxWorldLightRegion&) const = default;
};

struct GfxWorld {
    std::string name;
    std::string base_name;
    std::uint32_t plane_count = 0;
    std::uint32_t node_count = 0;
    std::uint32_t index_count = 0;
    std::uint32_t surface_count = 0;
    std::uint32_t sky_surface_count = 0;
    std::uint32_t vertex_count = 0;
    std::uint32_t vertex_extra_size = 0;
    std::uint32_t sun_light_index = 0;
    std::uint32_t light_count = 0;
    std::uint32_t cull_group_count = 0;
    std::uint32_t probe_count = 0;
    std::uint32_t cell_count = 0;
    std::uint32_t lightmap_count = 0;
    std::uint32_t brush_model_count = 0;
    std::uint32_t header_word = 0;
    Vec3 mins{};
    Vec3 maxs{};

    KeptBytes indices;  // u16
    KeptBytes sky_surfaces;  // u32
    KeptBytes vertices;
    KeptBytes vertex_extra;
    KeptBytes dpvs_nodes;  // u16
    KeptBytes brush_models;
    KeptBytes sorted_surfaces;  // u16
    KeptBytes static_model_instances;
    KeptBytes cull_groups;
    // Possibly the clip map's planes, by the address both name.
    SharedBytes dpvs_planes;

    AssetRef sky_image;
    AssetRef sun_light_def;
    AssetRef second_image;
    std::vector<Vec3> probe_origins;
    std::vector<AssetRef> probe_images;
    std::vector<GfxWorldCell> cells;
    std::vector<std::pair<AssetRef, AssetRef>> lightmaps;
    GfxWorldLightGrid light_grid;
    std::vector<AssetRef> materials;
    std::vector<GfxWorldLightRegion> light_regions;
    std::vector<GfxWorldSurface> surfaces;
    std::vector<GfxWorldStaticModel> static_models;
};

// The walker the type dispatch calls for a type-16 entry.
Result<std::optional<AssetHandle>> walk_gfx_map_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                    std::uint32_t flags, std::string_view short_name);

// Everything below the header, which the asset header walk took; runs with
// `Virtual` pushed.
Result<GfxWorld> walk_gfx_world_body(ZoneWalker& walker, const ZoneBytes& header);

// One 56-byte cell (with its packed address) and what hangs below it;
// `cells_base` and `cell_count` place the offset words of its portals, and
// `depth` is 0 for the cells of the array.
Result<GfxWorldCell> walk_gfx_world_cell(ZoneWalker& walker, const ZoneBytes& cell, std::uint32_t cells_base,
                                         std::uint32_t cell_count, std::uint32_t depth);

// maxs - mins, or "light grid row axis maxs {} below mins {}".
Result<std::uint16_t> light_grid_row_span(std::uint16_t maxs, std::uint16_t mins);
// The nine floats at 0 and at 36 of an 80-byte hull.
std::array<float, 9> read_hull_mid_points(const ZoneBytes& hull);
std::array<float, 9> read_hull_half_sizes(const ZoneBytes& hull);
// The three u16 at 280 and at 286 of the header.
std::array<std::uint16_t, 3> read_light_grid_mins(const ZoneBytes& header);
std::array<std::uint16_t, 3> read_light_grid_maxs(const ZoneBytes& header);
// The 20-byte axes in `bytes` (none when absent).
std::vector<GfxWorldHullAxis> read_hull_axes(const KeptBytes& bytes);

}  // namespace brov::cod4::assets::world
