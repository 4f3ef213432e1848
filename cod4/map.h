#pragma once
// The server's CoD4 map, built from a walked map zone: the graphics world's
// geometry decoded and proved in range, one material list and one model
// list, the lighting and visibility data copied, the light grid and the com
// world's primary lights converted, the clip map validated into its
// summary, and the map entities split into entity blocks. The build only
// reads the zone and shares nothing with it; the first fault refuses the
// whole map.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cod4/assets/gfx_world.h"
#include "cod4/map_bytes.h"
#include "cod4/map_clip.h"
#include "cod4/map_material.h"
#include "cod4/walk.h"
#include "world/entity_text.h"

namespace brov::cod4 {

struct MapVertex {
    std::array<float, 2> texcoord{};
    std::array<float, 2> lightmap_coord{};
    MapVec3 position{};
    float binormal_sign = 0;
    std::array<std::uint8_t, 4> colour{};  // red, green, blue, alpha
    MapVec3 normal{};
    MapVec3 tangent{};
    bool operator==(const MapVertex&) const = default;
};

struct MapSurface {
    std::uint32_t material = 0;  // position in the map's material list
    std::uint32_t first_vertex = 0;
    std::uint32_t first_index = 0;
    MapVec3 mins{};
    MapVec3 maxs{};
    std::uint16_t vertex_count = 0;
    std::uint16_t tri_count = 0;
    std::uint8_t lightmap = 0;
    std::uint8_t reflection_probe = 0;
    std::uint8_t light = 0;
    std::uint8_t flags = 0;
    bool operator==(const MapSurface&) const = default;
};

struct MapStaticModel {
    std::optional<std::uint32_t> model;  // position in the map's model list
    std::optional<std::string> model_name;
    MapVec3 origin{};
    std::array<MapVec3, 3> axes{};
    float scale = 0;
    float first_value = 0;
    MapVec3 instance_centre{};
    std::uint32_t instance_word = 0;
    std::uint16_t draw_word = 0;
    std::uint8_t reflection_probe = 0;
    std::uint8_t light = 0;
    std::uint8_t flags = 0;
    bool operator==(const MapStaticModel&) const = default;
};

struct MapCullGroup {
    MapVec3 mins{};
    MapVec3 maxs{};
    std::uint32_t surface_count = 0;
    std::uint32_t first_surface = 0;
    bool operator==(const MapCullGroup&) const = default;
};

struct MapPlane {
    MapVec3 normal{};
    float dist = 0;
    bool operator==(const MapPlane&) const = default;
};

struct MapBrushModel {
    std::uint16_t first_surface = 0;
    std::uint16_t surface_count = 0;
    bool operator==(const MapBrushModel&) const = default;
};

struct MapPrimaryLight {
    std::optional<std::string> def_name;
    std::uint8_t byte_0 = 0;
    bool flag_1 = false;
    std::uint8_t byte_2 = 0;
    std::array<MapVec3, 3> vectors{};
    std::array<std::uint32_t, 4> params{};  // as stored
    bool operator==(const MapPrimaryLight&) const = default;
};

struct MapLightGrid {
    std::vector<std::uint16_t> row_table;
    std::vector<std::uint8_t> row_data;
    std::vector<std::array<std::uint8_t, 4>> entries;
    std::vector<std::vector<std::uint8_t>> colours;  // 168 bytes each
    std::array<std::uint16_t, 3> mins{};
    std::array<std::uint16_t, 3> maxs{};
    std::uint32_t row_axis = 0;
    std::uint32_t col_axis = 0;
    bool grid_flag = false;
    std::uint8_t light_index = 0;
    bool operator==(const MapLightGrid&) const = default;
};

struct MapCod4 {
    std::string name;
    std::vector<MapVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::vector<MapSurface> surfaces;
    std::vector<MapMaterial> materials;
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> lightmaps;
    std::vector<std::optional<std::string>> probe_images;
    std::vector<MapVec3> probe_origins;
    std::vector<assets::world::GfxWorldCell> cells;
    std::vector<std::uint16_t> sorted_surfaces;
    std::vector<MapPlane> dpvs_planes;
    std::vector<std::uint16_t> dpvs_nodes;
    std::vector<std::uint32_t> sky_surfaces;
    std::vector<MapBrushModel> brush_models;
    std::vector<MapCullGroup> cull_groups;
    std::vector<MapStaticModel> static_models;
    std::vector<MapModel> models;
    std::vector<MapPrimaryLight> primary_lights;
    std::vector<assets::world::GfxWorldLightRegion> light_regions;
    std::string entity_string;
    std::vector<world::SpawnArgs> entities;
    ClipMapSummary clip_summary;
    std::optional<std::string> sky_image;
    std::optional<std::string> second_image;
    std::optional<MapLightGrid> light_grid;
    MapVec3 mins{};
    MapVec3 maxs{};
    std::uint32_t sun_light_index = 0;
};

// Requires one graphics world ("{} gfx worlds") and one clip map of either
// kind ("{} + {} clip maps", col_map_mp first); every other message names
// the item that failed.
Result<MapCod4> build_map_cod4(const ZoneAssets& zone);

// None when any of the grid's four arrays is absent; "light grid axes {}
// {}" and "light grid colours {} of {}".
Result<std::optional<MapLightGrid>> convert_light_grid(const assets::world::GfxWorldLightGrid& grid);
// `light` holds its 68 stored bytes.
MapPrimaryLight convert_primary_light(const assets::world::PrimaryLight& light);

// The cell tree's shape: node i's children are the `child_count` nodes from
// i + `children_offset` / 44; each must lie past i and inside the tree
// ("node {}: child {} of {} is not past it"), have one parent ("node {} has
// two parents") and lie at most 255 deep ("node {} lies {} deep").
Status check_node_tree_cod4(std::size_t node_count, const assets::world::GfxWorldCell& cell);

}  // namespace brov::cod4
