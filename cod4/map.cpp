/*
 * Turns a zone's one world, one clip map and its primary lights into a single MapCod4, reading
 * packed records at fixed byte offsets and stopping with an error when a checked index or range
 * runs outside its table. build_map_cod4 drives the steps, which share one MapBuild: they read the
 * zone through it and fill the map inside it. Order matters, because later steps check against
 * what earlier ones stored: surfaces need vertices and indices, while sorted surfaces, brush
 * models and sky surfaces need the surfaces. Cells need the sorted surfaces and static models, and
 * cull groups need the sorted surfaces.
 */
#include "cod4/map.h"

#include <algorithm>
#include <span>

#include "base/text.h"

namespace brov::cod4 {

namespace {

using assets::world::GfxWorld;
using assets::world::GfxWorldCell;
using MapRecordBytes = std::span<const std::uint8_t>;

// The sizes below are the strides of packed records. Offsets in the decoders are relative to the
// start of one such record, so a size and its offsets have to change together.
constexpr std::size_t MAP_VERTEX_BYTES = 44;
constexpr std::size_t MAP_INSTANCE_BYTES = 28;
constexpr std::size_t MAP_BRUSH_MODEL_BYTES = 56;
constexpr std::size_t MAP_CULL_GROUP_BYTES = 32;
constexpr std::size_t MAP_DPVS_PLANE_BYTES = 20;
constexpr std::size_t MAP_TREE_NODE_BYTES = 44;
constexpr std::size_t MAP_GRID_COLOUR_BYTES = 168;
// A surface with this lightmap value skips the lightmap range check.
constexpr std::uint8_t MAP_NO_LIGHTMAP = 31;
// Roots have depth 0, so a chain of 256 nodes still passes and a 257th node is refused.
constexpr std::uint32_t MAP_MAX_TREE_DEPTH = 255;

// Gives a view, not a copy: the result is usable only while the zone's own bytes live. Absent
// bytes become an error that carries the given name.
Result<MapRecordBytes> map_kept(const assets::world::KeptBytes& bytes, std::string_view name) {
    if (!bytes) return make_error("{} not kept (walk without keep_bulk)", name);
    return MapRecordBytes(*bytes);
}

// Everything the steps build up, with the registries that live for one
// build.
struct MapBuild {
    // Both are references, so the zone must outlive the build.
    const ZoneAssets& zone;
    const GfxWorld& world;
    MapCod4 map;
    // Shared by world surfaces and static models, so both register into the one map.materials
    // list.
    MaterialRegistry registry;
    // Maps a model handle to its position in map.models, or to an empty value when building gave
    // no model.
    ModelCache models;

    std::uint32_t material(std::uint32_t handle) { return register_map_material(registry, map.materials, zone, handle); }
};

// Expects a view of exactly one record, with offsets counted from its start.
MapVertex decode_map_vertex(MapRecordBytes v) {
    MapVertex out;
    out.position = map_vec3(v, 0);
    out.binormal_sign = map_f32(v, 12);
    // The first and third stored colour bytes trade places: stored 10, 20, 30, 40 becomes 30, 20,
    // 10, 40.
    out.colour = {map_u8(v, 18), map_u8(v, 17), map_u8(v, 16), map_u8(v, 19)};
    out.texcoord = {map_f32(v, 20), map_f32(v, 24)};
    out.lightmap_coord = {map_f32(v, 28), map_f32(v, 32)};
    out.normal = decode_packed_unit_vector(v, 36);
    out.tangent = decode_packed_unit_vector(v, 40);
    return out;
}

Status map_vertices(MapBuild& b) {
    const MapRecordBytes bytes = BROV_TRY(map_kept(b.world.vertices, "vertices"));
    b.map.vertices.reserve(bytes.size() / MAP_VERTEX_BYTES);
    // Stops before a partial record at the end: 100 bytes give two vertices and leave 12 bytes
    // unread. The count check after the loop then decides whether two was the right number.
    for (std::size_t at = 0; at + MAP_VERTEX_BYTES <= bytes.size(); at += MAP_VERTEX_BYTES) {
        b.map.vertices.push_back(decode_map_vertex(bytes.subspan(at, MAP_VERTEX_BYTES)));
    }
    if (b.map.vertices.size() != b.world.vertex_count) return Error("vertex count");
    return ok();
}

Status map_indices(MapBuild& b) {
    b.map.indices = map_u16_list(BROV_TRY(map_kept(b.world.indices, "indices")));
    if (b.map.indices.size() != b.world.index_count) return Error("index count");
    return ok();
}

// Decodes each surface and checks it before storing it, so code that later follows a stored
// surface stays inside the vertex, index, lightmap and probe tables.
Status map_surfaces(MapBuild& b) {
    const std::vector<assets::world::GfxWorldSurface>& surfaces = b.world.surfaces;
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        if (!surfaces[i].material) return make_error("surface {} has no material", i);
        MapSurface s;
        s.material = b.material(*surfaces[i].material);
        const MapRecordBytes raw(surfaces[i].bytes);
        s.first_vertex = map_u32(raw, 4);
        s.vertex_count = map_u16(raw, 8);
        s.tri_count = map_u16(raw, 10);
        s.first_index = map_u32(raw, 12);
        s.lightmap = map_u8(raw, 20);
        s.reflection_probe = map_u8(raw, 21);
        s.light = map_u8(raw, 22);
        s.flags = map_u8(raw, 23);
        s.mins = map_vec3(raw, 24);
        s.maxs = map_vec3(raw, 36);
        // Widened to 64 bits before adding, since a first_vertex near the 32-bit limit would
        // otherwise wrap to a small sum and pass.
        const std::uint64_t vertices_end = std::uint64_t{s.first_vertex} + s.vertex_count;
        if (vertices_end > b.map.vertices.size()) return make_error("surface {}: vertices end at {}", i, vertices_end);
        const std::uint64_t index_count = 3 * std::uint64_t{s.tri_count};
        const std::uint64_t indices_end = s.first_index + index_count;
        if (indices_end > b.map.indices.size()) return make_error("surface {}: indices end at {}", i, indices_end);
        // With no triangles the range is empty and max_element would return its end, which must
        // not be dereferenced. The iterators are also valid only because indices_end was checked
        // above.
        if (s.tri_count != 0) {
            const auto first = b.map.indices.begin() + s.first_index;
            const std::uint16_t largest = *std::max_element(first, first + static_cast<std::ptrdiff_t>(index_count));
            // Index values count from the surface's own first vertex, not from the start of the
            // vertex list: a surface with 4 vertices may use only 0 to 3, whatever its
            // first_vertex is.
            if (largest >= s.vertex_count) {
                return make_error("surface {}: index {} of {} vertices", i, largest, s.vertex_count);
            }
        }
        if (s.lightmap != MAP_NO_LIGHTMAP && s.lightmap >= b.world.lightmaps.size()) {
            return make_error("surface {}: lightmap {} of {}", i, s.lightmap, b.world.lightmaps.size());
        }
        // Unlike lightmaps, probes have no exempt value, so a world without probe images fails on
        // its first surface.
        if (s.reflection_probe >= b.world.probe_images.size()) {
            return make_error("surface {}: probe {}", i, s.reflection_probe);
        }
        b.map.surfaces.push_back(s);
    }
    return ok();
}

// Stores a list of positions in map.surfaces. Tree nodes and cull groups give ranges within this
// list rather than within the surfaces themselves.
Status map_sorted_surfaces(MapBuild& b) {
    b.map.sorted_surfaces = map_u16_list(BROV_TRY(map_kept(b.world.sorted_surfaces, "sorted surfaces")));
    for (std::size_t i = 0; i < b.map.sorted_surfaces.size(); ++i) {
        if (b.map.sorted_surfaces[i] >= b.map.surfaces.size()) {
            return make_error("sorted surface {}: {}", i, b.map.sorted_surfaces[i]);
        }
    }
    return ok();
}

// Builds each model once per handle and returns its position in map.models. An empty result is
// cached too, so a handle that yields no model isn't built again; an error returns before anything
// is cached.
Result<std::optional<std::uint32_t>> map_model(MapBuild& b, std::uint32_t handle) {
    if (const auto found = b.models.find(handle); found != b.models.end()) return found->second;
    std::optional<MapModel> built =
        BROV_TRY(build_map_model(b.zone, at(b.zone.kept.xmodels, handle), b.registry, b.map.materials));
    std::optional<std::uint32_t> position;
    if (built) {
        // Taken before the push, so it is the index the new model is about to get.
        position = static_cast<std::uint32_t>(b.map.models.size());
        b.map.models.push_back(std::move(*built));
    }
    b.models.emplace(handle, position);
    return position;
}

// Adds one entry per draw, even for a draw without a model, so positions match the world's list.
// Tree nodes refer to static models by that position.
Status map_static_models(MapBuild& b) {
    const std::vector<assets::world::GfxWorldStaticModel>& draws = b.world.static_models;
    const assets::world::KeptBytes& instances = b.world.static_model_instances;
    for (std::size_t i = 0; i < draws.size(); ++i) {
        MapStaticModel m;
        if (draws[i].model) {
            m.model = BROV_TRY(map_model(b, *draws[i].model));
            // May stay empty although a handle is present; the name is still recorded in that
            // case.
            m.model_name = at(b.zone.kept.xmodels, *draws[i].model).name;
        }
        const MapRecordBytes raw(draws[i].bytes);
        m.first_value = map_f32(raw, 0);
        m.origin = map_vec3(raw, 4);
        m.axes = {map_vec3(raw, 16), map_vec3(raw, 28), map_vec3(raw, 40)};
        m.scale = map_f32(raw, 52);
        m.reflection_probe = map_u8(raw, 68);
        m.light = map_u8(raw, 69);
        m.draw_word = map_u16(raw, 70);
        m.flags = map_u8(raw, 72);
        // Instance records are optional and may run short. 60 bytes cover draws 0 and 1, while
        // draw 2 would need 84, so it keeps the initial centre and word.
        if (instances && (i + 1) * MAP_INSTANCE_BYTES <= instances->size()) {
            const MapRecordBytes instance = MapRecordBytes(*instances).subspan(i * MAP_INSTANCE_BYTES, MAP_INSTANCE_BYTES);
            const MapVec3 mins = map_vec3(instance, 0);
            const MapVec3 maxs = map_vec3(instance, 12);
            // The midpoint of the box on each axis: -8 and 24 give 8.
            for (std::size_t k = 0; k < 3; ++k) m.instance_centre[k] = (mins[k] + maxs[k]) * 0.5f;
            m.instance_word = map_u32(instance, 24);
        }
        b.map.static_models.push_back(std::move(m));
    }
    return ok();
}

// Only checks; the cells themselves are copied later by map_copies. Index c serves the error
// texts.
Status map_cell(const MapBuild& b, const GfxWorldCell& cell, std::size_t c) {
    for (std::size_t p = 0; p < cell.portals.size(); ++p) {
        if (!cell.portals[p].has_cell) return make_error("cell {} portal {} names no cell", c, p);
        // Fewer than three vertices can't outline a polygon.
        if (cell.portals[p].vertices.size() < 3) {
            return make_error("cell {} portal {}: {} vertices", c, p, cell.portals[p].vertices.size());
        }
    }
    const std::uint64_t sorted = b.map.sorted_surfaces.size();
    for (std::size_t t = 0; t < cell.tree.size(); ++t) {
        const assets::world::GfxWorldTreeNode& node = cell.tree[t];
        const std::uint64_t surfaces_end = std::uint64_t{node.first_surface} + node.surface_count;
        if (surfaces_end > sorted) {
            return make_error("cell {} tree {}: surfaces end at {} of {}", c, t, surfaces_end, sorted);
        }
        const std::uint64_t no_decal_end = std::uint64_t{node.first_no_decal_surface} + node.no_decal_surface_count;
        if (no_decal_end > sorted) return make_error("cell {} tree {}: no-decal surfaces end at {}", c, t, no_decal_end);
        for (const std::uint16_t model : node.static_models) {
            if (model >= b.map.static_models.size()) return make_error("cell {} tree {}: static model {}", c, t, model);
        }
        // A leaf's children_offset is never looked at, so it may hold any value.
        if (node.child_count == 0) continue;
        // The offset is in bytes from the node itself, so it must be a positive multiple of 44.
        // Checking this first matters because the later divisions would silently drop a remainder.
        if (node.children_offset <= 0 || node.children_offset % static_cast<std::int32_t>(MAP_TREE_NODE_BYTES) != 0) {
            return make_error("cell {} tree {}: children at {}", c, t, node.children_offset);
        }
        // Node 3 with offset 88 and two children has them at 5 and 6; 3 + 2 + 2 = 7, so the tree
        // needs at least 7 nodes.
        if (t + static_cast<std::uint64_t>(node.children_offset) / MAP_TREE_NODE_BYTES + node.child_count >
            cell.tree.size()) {
            return make_error("cell {} tree {}: children past the tree", c, t);
        }
    }
    // The loop above sees one node at a time; this pass checks what depends on several, namely
    // shared children and depth.
    BROV_TRY_CONTEXT(check_node_tree_cod4(cell.tree.size(), cell), fmt::format("cell {} trees", c));
    for (const std::uint32_t group : cell.cull_groups) {
        // The signed form refuses values with the top bit set and makes the message show
        // 0xFFFFFFFF as -1.
        const auto signed_group = static_cast<std::int32_t>(group);
        if (signed_group < 0 || group >= b.world.cull_group_count) {
            return make_error("cell {}: cull group {}", c, signed_group);
        }
    }
    return ok();
}

Status map_cells(const MapBuild& b) {
    if (b.world.cells.size() != b.world.cell_count) return Error("cell count");
    for (std::size_t c = 0; c < b.world.cells.size(); ++c) BROV_TRY(map_cell(b, b.world.cells[c], c));
    return ok();
}

Status map_brush_models(MapBuild& b) {
    if (!b.world.brush_models) return ok();
    const MapRecordBytes bytes(*b.world.brush_models);
    for (std::size_t m = 0; m < bytes.size() / MAP_BRUSH_MODEL_BYTES; ++m) {
        const MapRecordBytes record = bytes.subspan(m * MAP_BRUSH_MODEL_BYTES, MAP_BRUSH_MODEL_BYTES);
        const MapBrushModel model{map_u16(record, 50), map_u16(record, 48)};
        const std::uint64_t end = std::uint64_t{model.first_surface} + model.surface_count;
        // A model without surfaces passes whatever its first_surface says, since nothing would be
        // read from it.
        if (model.surface_count != 0 && end > b.map.surfaces.size()) {
            return make_error("brush model {}: surfaces end at {}", m, end);
        }
        b.map.brush_models.push_back(model);
    }
    return ok();
}

Status map_dpvs(MapBuild& b) {
    if (!b.world.dpvs_planes) return Error("dpvs planes not kept (walk without keep_bulk)");
    const MapRecordBytes planes(*b.world.dpvs_planes);
    for (std::size_t at = 0; at + MAP_DPVS_PLANE_BYTES <= planes.size(); at += MAP_DPVS_PLANE_BYTES) {
        // Takes the first 16 bytes of each 20-byte plane; the last four are skipped.
        b.map.dpvs_planes.push_back({map_vec3(planes, at), map_f32(planes, at + 12)});
    }
    b.map.dpvs_nodes = map_u16_list(BROV_TRY(map_kept(b.world.dpvs_nodes, "dpvs nodes")));
    return ok();
}

Status map_sky_surfaces(MapBuild& b) {
    if (!b.world.sky_surfaces) return ok();
    const MapRecordBytes bytes(*b.world.sky_surfaces);
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const std::uint32_t surface = map_u32(bytes, at);
        // These are 32-bit positions in map.surfaces, not in the sorted list.
        if (surface >= b.map.surfaces.size()) return make_error("sky surface {}", surface);
        b.map.sky_surfaces.push_back(surface);
    }
    return ok();
}

Status map_cull_groups(MapBuild& b) {
    if (!b.world.cull_groups) return ok();
    const MapRecordBytes bytes(*b.world.cull_groups);
    for (std::size_t g = 0; g < bytes.size() / MAP_CULL_GROUP_BYTES; ++g) {
        const MapRecordBytes record = bytes.subspan(g * MAP_CULL_GROUP_BYTES, MAP_CULL_GROUP_BYTES);
        const MapCullGroup group{map_vec3(record, 0), map_vec3(record, 12), map_u32(record, 24), map_u32(record, 28)};
        // The range lies in sorted_surfaces, so that step must have run; an empty group is
        // accepted with any start.
        if (group.surface_count != 0 &&
            std::uint64_t{group.first_surface} + group.surface_count > b.map.sorted_surfaces.size()) {
            return make_error("cull group {}: surfaces {}+{}", g, group.first_surface, group.surface_count);
        }
        b.map.cull_groups.push_back(group);
    }
    return ok();
}

// Copies what needs no decoding and can't fail. Lightmap and probe lists keep the world's order
// and length, which is what keeps the indexes checked in map_surfaces valid for the map.
void map_copies(MapBuild& b) {
    MapCod4& map = b.map;
    map.name = b.world.name;
    for (const auto& [primary, secondary] : b.world.lightmaps) {
        map.lightmaps.emplace_back(map_image_name(b.zone, primary), map_image_name(b.zone, secondary));
    }
    for (const auto& image : b.world.probe_images) map.probe_images.push_back(map_image_name(b.zone, image));
    map.probe_origins = b.world.probe_origins;
    map.sky_image = map_image_name(b.zone, b.world.sky_image);
    map.second_image = map_image_name(b.zone, b.world.second_image);
    map.cells = b.world.cells;
    map.light_regions = b.world.light_regions;
    map.mins = b.world.mins;
    map.maxs = b.world.maxs;
    map.sun_light_index = b.world.sun_light_index;
}

Status map_entities(MapBuild& b, const assets::world::ClipMap& clip) {
    if (!clip.map_ents) return Error("clip map without map_ents");
    const std::vector<std::uint8_t>& stored = at(b.zone.kept.map_ents, *clip.map_ents).entity_string;
    std::string_view text(reinterpret_cast<const char*>(stored.data()), stored.size());
    // Drops a single closing NUL so it doesn't become part of the entity text; an empty string is
    // left alone, as back() needs at least one character.
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    b.map.entity_string = utf8_lossy(text);
    b.map.entities = world::split_entity_blocks(b.map.entity_string);
    return ok();
}

}  // namespace

// Checks the child links in one forward pass. Children must come after their parent, which rules
// out cycles and means depth[i] is final by the time node i is visited. Several roots are allowed:
// a node no one claims keeps depth 0.
Status check_node_tree_cod4(std::size_t node_count, const GfxWorldCell& cell) {
    std::vector<std::uint32_t> depth(node_count, 0);
    std::vector<bool> reached(node_count, false);
    for (std::size_t i = 0; i < node_count && i < cell.tree.size(); ++i) {
        const assets::world::GfxWorldTreeNode& node = cell.tree[i];
        const std::int64_t first =
            static_cast<std::int64_t>(i) + node.children_offset / static_cast<std::int32_t>(MAP_TREE_NODE_BYTES);
        for (std::int64_t j = first; j < first + node.child_count; ++j) {
            // Signed 64-bit arithmetic lets a negative offset show up here as a position at or
            // before the node, instead of wrapping to a huge index.
            if (j <= static_cast<std::int64_t>(i) || j >= static_cast<std::int64_t>(node_count)) {
                return make_error("node {}: child {} of {} is not past it", i, j, node_count);
            }
            const auto child = static_cast<std::size_t>(j);
            // If node 0 has children 1 and 2 and node 1 also claims 2, the second claim fails
            // here.
            if (reached[child]) return make_error("node {} has two parents", child);
            reached[child] = true;
            depth[child] = depth[i] + 1;
            if (depth[child] > MAP_MAX_TREE_DEPTH) return make_error("node {} lies {} deep", child, depth[child]);
        }
    }
    return ok();
}

Result<std::optional<MapLightGrid>> convert_light_grid(const assets::world::GfxWorldLightGrid& grid) {
    // A grid lacking one of these four parts counts as no grid: the call succeeds with an empty
    // optional.
    if (!grid.row_table || !grid.row_data || !grid.entries || !grid.colours) return std::optional<MapLightGrid>();
    // Rows and columns must use axes 0 and 1, one each, in either order.
    if (!((grid.row_axis == 0 && grid.col_axis == 1) || (grid.row_axis == 1 && grid.col_axis == 0))) {
        return make_error("light grid axes {} {}", grid.row_axis, grid.col_axis);
    }
    MapLightGrid out;
    const std::size_t colours = grid.colours->size() / MAP_GRID_COLOUR_BYTES;
    const MapRecordBytes entries(*grid.entries);
    for (std::size_t at = 0; at + 4 <= entries.size(); at += 4) {
        // The first two bytes, read as one 16-bit value, index the colour records. With 336 colour
        // bytes there are two, so 2 is refused. The entry is still stored as four separate bytes.
        const std::uint16_t colour = map_u16(entries, at);
        if (colour >= colours) return make_error("light grid colours {} of {}", colour, colours);
        out.entries.push_back({entries[at], entries[at + 1], entries[at + 2], entries[at + 3]});
    }
    for (std::size_t c = 0; c < colours; ++c) {
        const auto first = grid.colours->begin() + static_cast<std::ptrdiff_t>(c * MAP_GRID_COLOUR_BYTES);
        out.colours.emplace_back(first, first + MAP_GRID_COLOUR_BYTES);
    }
    out.row_table = map_u16_list(*grid.row_table);
    out.row_data = *grid.row_data;
    out.mins = grid.mins;
    out.maxs = grid.maxs;
    out.row_axis = grid.row_axis;
    out.col_axis = grid.col_axis;
    out.grid_flag = grid.grid_flag;
    // Keeps the low eight bits only: 0x102 becomes 0x02.
    out.light_index = static_cast<std::uint8_t>(grid.grid_light_index & 0xFF);
    return std::optional<MapLightGrid>(std::move(out));
}

MapPrimaryLight convert_primary_light(const assets::world::PrimaryLight& light) {
    const MapRecordBytes raw(light.light_bytes);
    MapPrimaryLight out;
    out.def_name = light.def_name;
    out.byte_0 = map_u8(raw, 0);
    out.flag_1 = map_u8(raw, 1) != 0;
    out.byte_2 = map_u8(raw, 2);
    out.vectors = {map_vec3(raw, 4), map_vec3(raw, 16), map_vec3(raw, 28)};
    // Kept as raw 32-bit words, with no conversion to floating point.
    out.params = {map_u32(raw, 40), map_u32(raw, 44), map_u32(raw, 48), map_u32(raw, 52)};
    return out;
}

// Needs exactly one world and exactly one clip map, taken from whichever of the two lists holds
// it. The first failing step ends the build and its partial map is discarded.
Result<MapCod4> build_map_cod4(const ZoneAssets& zone) {
    const KeptAssets& kept = zone.kept;
    if (kept.gfx_worlds.size() != 1) return make_error("{} gfx worlds", kept.gfx_worlds.size());
    const std::size_t mp = kept.clip_maps.size();
    const std::size_t sp = kept.clip_maps_sp.size();
    if (mp + sp != 1) return make_error("{} + {} clip maps", mp, sp);
    const assets::world::ClipMap& clip = mp == 1 ? kept.clip_maps[0] : kept.clip_maps_sp[0];

    MapBuild b{zone, kept.gfx_worlds[0], {}, {}, {}};
    BROV_TRY(map_vertices(b));
    BROV_TRY(map_indices(b));
    // Registers the world's own materials ahead of those reached through surfaces and models,
    // including ones no surface uses.
    for (const auto& material : b.world.materials) {
        if (material) b.material(*material);
    }
    BROV_TRY(map_surfaces(b));
    BROV_TRY(map_sorted_surfaces(b));
    BROV_TRY(map_static_models(b));
    BROV_TRY(map_cells(b));
    BROV_TRY(map_brush_models(b));
    BROV_TRY(map_dpvs(b));
    BROV_TRY(map_sky_surfaces(b));
    BROV_TRY(map_cull_groups(b));
    map_copies(b);
    b.map.light_grid = BROV_TRY(convert_light_grid(b.world.light_grid));
    b.map.clip_summary = BROV_TRY(validate_clip_map_cod4(clip));
    // With no com world, or more than one, the map simply has no primary lights; this isn't an
    // error.
    if (kept.com_worlds.size() == 1) {
        for (const auto& light : kept.com_worlds[0].primary_lights) {
            b.map.primary_lights.push_back(convert_primary_light(light));
        }
    }
    BROV_TRY(map_entities(b, clip));
    // The explicit move is needed because b.map is a member, which a plain return would copy.
    return std::move(b.map);
}

}  // namespace brov::cod4
