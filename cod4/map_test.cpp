/*
 * Checks that build_map_cod4 turns a walked zone into a MapCod4 with the expected values, or stops
 * with an exact error text. The table tests take a fresh copy of one demo zone, change a few
 * fields or raw record bytes, build the map and compare the joined error or the finished map. The
 * demo zone is walked once and shared as const, so every change has to go into a copy. Further
 * tests build the unchanged zone and a larger generated one, and call check_node_tree_cod4 and
 * convert_primary_light directly on hand-made input.
 */
#include "cod4/map.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cod4/zone_testing.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::cod4 {
namespace {

using assets::world::GfxWorld;
using assets::world::GfxWorldCell;
using assets::world::GfxWorldTreeNode;

// The demo map zone walked with bulk data kept (or not).
ZoneAssets demo_map_zone(bool keep = true) {
    Result<FastfileHeader> header = testing::open_image(tools::cod4_demo_map_zone());
    EXPECT_TRUE(header) << header.error().joined();
    // The build needs keep to be true: without the bulk arrays it stops with errors such as
    // "vertices not kept (walk without keep_bulk)".
    Result<ZoneAssets> walked = walk_zone_assets_srv(std::move(*header), keep);
    EXPECT_TRUE(walked) << walked.error().joined();
    return std::move(*walked);
}

const ZoneAssets& demo_zone() {
    // A function-local static, so the zone is built and walked on the first call and reused by all
    // later ones. It is const because the tests share it; copy it before changing anything.
    static const ZoneAssets zone = demo_map_zone();
    return zone;
}

// at(0) throws when the zone has no graphics world, so a change that clears gfx_worlds can't call
// this afterwards.
GfxWorld& gfx(ZoneAssets& zone) { return zone.kept.gfx_worlds.at(0); }

// Writes v low byte first over two existing bytes. 0xBEEF at 70 puts EF at 70 and BE at 71. The
// vector never grows: at() throws if either byte lies past the end.
void put_u16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t v) {
    bytes.at(at) = static_cast<std::uint8_t>(v);
    bytes.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) { testing::patch_u32(bytes, at, v); }

// The raw record of surface i, which the cases patch by offset: first vertex at 4 (u32), vertex
// count at 8 (u16), triangle count at 10 (u16), first index at 12 (u32), lightmap at 20 and probe
// at 21 (one byte each).
std::vector<std::uint8_t>& surface_bytes(ZoneAssets& zone, std::size_t i) { return gfx(zone).surfaces.at(i).bytes; }

// A chain of `n` tree nodes, each the only child of the one before.
std::vector<GfxWorldTreeNode> tree_chain(std::size_t n) {
    std::vector<GfxWorldTreeNode> nodes(n);
    // Written as i + 1 < n because n - 1 would wrap round for an n of 0, which gives an empty tree
    // here. The last node keeps its default fields and so ends the chain.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        nodes[i].child_count = 1;
        // The offset counts bytes from the parent node itself, and a node takes 44 of them, so 44
        // means the next node: from node i to node i + 1.
        nodes[i].children_offset = 44;
    }
    return nodes;
}

// One row of a table test. change edits a private copy of the demo zone; after that either error
// or check decides the result, and check is not called when error is set.
struct MapCase {
    std::string name;
    std::function<void(ZoneAssets&)> change;
    std::string error;  // the whole chain; empty: the build passes
    // The default accepts whatever was built, so a row that stops after an empty error only asks
    // that the build succeeds.
    std::function<void(const MapCod4&)> check = [](const MapCod4&) {};
};

void run_map_cases(const std::vector<MapCase>& cases) {
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each row keeps one row's damage out of the next, so rows can be added or
        // reordered freely.
        ZoneAssets zone = demo_zone();
        c.change(zone);
        Result<MapCod4> map = build_map_cod4(zone);
        if (!c.error.empty()) {
            // A failed ASSERT returns from this function, so the remaining rows of the table are
            // not run. A wrong error text is only recorded and the loop goes on. An ASSERT inside
            // a row's check leaves just that check.
            ASSERT_FALSE(map);
            EXPECT_EQ(map.error().joined(), c.error);
            continue;
        }
        ASSERT_TRUE(map) << map.error().joined();
        c.check(*map);
    }
}

TEST(MapBuildCod4, TheDemoZoneBuilds) {
    Result<MapCod4> map = build_map_cod4(demo_zone());
    ASSERT_TRUE(map) << map.error().joined();
    EXPECT_EQ(map->name, "maps/mp/mp_demo.d3dbsp");
    ASSERT_EQ(map->vertices.size(), 8u);
    // Vertex 7 is the corner of the box farthest from the origin, the same point as the map's maxs
    // tested at the end.
    const MapVertex& corner = map->vertices[7];
    EXPECT_EQ(corner.position, (MapVec3{256, 256, 128}));
    EXPECT_EQ(corner.colour, (std::array<std::uint8_t, 4>{255, 128, 0, 255}));
    EXPECT_EQ(corner.texcoord, (std::array<float, 2>{1, 1}));
    // (254 - 127) (63 + 192) / 32385 = 1.
    EXPECT_EQ(corner.normal, (MapVec3{0, 0, 1}));
    // Six surfaces of two triangles with three indices each: 6 * 2 * 3 = 36. The last surface
    // therefore starts at 5 * 6 = 30.
    EXPECT_EQ(map->indices.size(), 36u);
    ASSERT_EQ(map->surfaces.size(), 6u);
    EXPECT_EQ(map->surfaces[5].first_index, 30u);
    EXPECT_EQ(map->surfaces[5].tri_count, 2u);
    // The demo zone has no lightmaps, yet the build accepts 31: that number is not looked up in
    // the list, while a lightmap of 0 is rejected as "0 of 0".
    EXPECT_EQ(map->surfaces[5].lightmap, 31u);
    ASSERT_EQ(map->materials.size(), 1u);
    const MapMaterial& material = map->materials[0];
    EXPECT_EQ(material.name, "wc/mp_demo_wall");
    EXPECT_EQ(material.techset_name, std::optional<std::string>("mc_l_sm_r0c0"));
    ASSERT_TRUE(material.techset_info);
    EXPECT_EQ(*material.techset_info, classify_techset_name("mc_l_sm_r0c0"));
    ASSERT_EQ(material.textures.size(), 1u);
    EXPECT_EQ(material.textures[0].slot_name, std::optional<std::string>("colorMap"));
    EXPECT_EQ(material.textures[0].image_name, std::optional<std::string>("mp_demo_wall_c"));
    EXPECT_TRUE(material.draw.has_slot5);
    EXPECT_EQ(material.draw.vertex_shader, "l_sm_r0c0_vs");
    EXPECT_EQ(material.draw.pixel_shader, "l_sm_r0c0_ps");
    EXPECT_EQ(material.draw.techset_name, "mc_l_sm_r0c0");
    ASSERT_TRUE(material.main_state);
    EXPECT_TRUE(material.main_state->depth_write);
    EXPECT_TRUE(material.main_state->colour_write_rgb);
    EXPECT_TRUE(material.main_state->colour_write_alpha);
    EXPECT_EQ(map->probe_origins, (std::vector<MapVec3>{{128, 128, 64}}));
    // The probe has no image name but still gets an entry, which keeps this list in step with
    // probe_origins.
    EXPECT_EQ(map->probe_images, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(map->sorted_surfaces, (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(map->dpvs_planes.size(), 6u);
    // Normal (0, 0, -1) with distance -128 is the plane z = 128, the top of the map's bounds.
    EXPECT_EQ(map->dpvs_planes[1], (MapPlane{{0, 0, -1}, -128}));
    EXPECT_EQ(map->dpvs_nodes.size(), 3u);
    EXPECT_EQ(map->cull_groups, (std::vector<MapCullGroup>{{{0, 0, 0}, {256, 256, 128}, 6, 0}}));
    // Cells pass through the build unchanged; it checks them but does not convert them.
    EXPECT_EQ(map->cells, demo_zone().kept.gfx_worlds[0].cells);
    EXPECT_FALSE(map->light_grid);
    ASSERT_EQ(map->primary_lights.size(), 1u);
    EXPECT_EQ(map->primary_lights[0].def_name, std::optional<std::string>("light_sun"));
    EXPECT_TRUE(map->primary_lights[0].flag_1);
    // Worldspawn, the intermission point, two spawns and the touch trigger.
    ASSERT_EQ(map->entities.size(), 5u);
    EXPECT_EQ(*map->entities[0].first("classname"), "worldspawn");
    EXPECT_EQ(map->entity_string, tools::cod4_demo_entity_string());
    EXPECT_EQ(map->clip_summary.name, "maps/mp/mp_demo.d3dbsp");
    EXPECT_EQ(map->maxs, (MapVec3{256, 256, 128}));
}

TEST(MapBuildCod4, WorldCountsClipMapsLightsAndEntities) {
    const std::string one_nul(1, '\0');
    run_map_cases({
        {"no graphics world, before anything else",
         [](ZoneAssets& z) {
             // Both lists are emptied to fix the order of the checks: if clip maps were counted
             // first, the error would be "0 + 0 clip maps".
             z.kept.gfx_worlds.clear();
             z.kept.clip_maps.clear();
         },
         "0 gfx worlds"},
        {"a col_map_sp clip map alone",
         [](ZoneAssets& z) { std::swap(z.kept.clip_maps, z.kept.clip_maps_sp); },
         "",
         [](const MapCod4& map) { EXPECT_EQ(map.clip_summary, build_map_cod4(demo_zone())->clip_summary); }},
        {"one clip map of each kind",
         [](ZoneAssets& z) { z.kept.clip_maps_sp.push_back(z.kept.clip_maps.at(0)); },
         "1 + 1 clip maps"},
        {"no clip map", [](ZoneAssets& z) { z.kept.clip_maps.clear(); }, "0 + 0 clip maps"},
        {"a light grid without colours",
         [](ZoneAssets& z) {
             auto& grid = gfx(z).light_grid;
             grid.row_table = std::vector<std::uint8_t>(4);
             grid.row_data = std::vector<std::uint8_t>(2);
             grid.entries = std::vector<std::uint8_t>(4);
             // An axis of 2 is refused in the next row, but here it passes: with one of the arrays
             // absent the grid is left out of the map and its axes are not checked.
             grid.row_axis = 2;
         },
         "",
         [](const MapCod4& map) { EXPECT_FALSE(map.light_grid); }},
        {"light grid axes 2 0",
         [](ZoneAssets& z) {
             auto& grid = gfx(z).light_grid;
             grid.row_table = grid.row_data = grid.entries = std::vector<std::uint8_t>(4);
             // One colour record takes 168 bytes, so this is a list of one. All four arrays are
             // now present, which is what makes the build look at the axes.
             grid.colours = std::vector<std::uint8_t>(168);
             grid.row_axis = 2;
             grid.col_axis = 0;
         },
         "light grid axes 2 0"},
        {"a colour number at the colour count",
         [](ZoneAssets& z) {
             auto& grid = gfx(z).light_grid;
             grid.row_table = grid.row_data = std::vector<std::uint8_t>(4);
             // Two entries of four bytes, each starting with its colour number. The first names
             // colour 0, which exists; the second names colour 1, and 168 / 168 = 1 colour leaves
             // only number 0 valid.
             grid.entries = std::vector<std::uint8_t>{0, 0, 9, 9, 1, 0, 9, 9};
             grid.colours = std::vector<std::uint8_t>(168);
             grid.row_axis = 1;
             grid.col_axis = 0;
         },
         "light grid colours 1 of 1"},
        {"a light grid converted",
         [](ZoneAssets& z) {
             auto& grid = gfx(z).light_grid;
             // Pairs of bytes become u16 values, low byte first: 3 + 0 * 256 = 3 and 4 + 1 * 256 =
             // 260, or 0x104.
             grid.row_table = std::vector<std::uint8_t>{3, 0, 4, 1};
             grid.row_data = std::vector<std::uint8_t>{7};
             grid.entries = std::vector<std::uint8_t>{1, 0, 9, 8};
             // Two colours, because the entry above names colour 1 and would be rejected with only
             // one.
             grid.colours = std::vector<std::uint8_t>(2 * 168, 5);
             grid.row_axis = 0;
             grid.col_axis = 1;
             grid.grid_light_index = 0x1234;
             grid.grid_flag = true;
         },
         "",
         [](const MapCod4& map) {
             ASSERT_TRUE(map.light_grid);
             EXPECT_EQ(map.light_grid->row_table, (std::vector<std::uint16_t>{3, 0x104}));
             EXPECT_EQ(map.light_grid->entries, (std::vector<std::array<std::uint8_t, 4>>{{1, 0, 9, 8}}));
             EXPECT_EQ(map.light_grid->colours.size(), 2u);
             // Only the low byte of 0x1234 is kept.
             EXPECT_EQ(map.light_grid->light_index, 0x34u);
             EXPECT_TRUE(map.light_grid->grid_flag);
         }},
        {"an entity string of one NUL",
         [](ZoneAssets& z) { z.kept.map_ents.at(0).entity_string = {0}; },
         "",
         [](const MapCod4& map) {
             // A NUL at the very end is dropped as the terminator, so this string is empty and
             // yields no entities. The next rows show the rest of the rule: a NUL in the middle
             // stays, giving three characters, and a byte that is not valid UTF-8 becomes U+FFFD,
             // three bytes long.
             EXPECT_EQ(map.entity_string, "");
             EXPECT_TRUE(map.entities.empty());
         }},
        {"a NUL that is not last",
         [](ZoneAssets& z) { z.kept.map_ents.at(0).entity_string = {'{', 0, '}'}; },
         "",
         [](const MapCod4& map) { EXPECT_EQ(map.entity_string, std::string("{\0}", 3)); }},
        {"invalid UTF-8",
         [](ZoneAssets& z) { z.kept.map_ents.at(0).entity_string = {'a', 0xFF, 'b', 0}; },
         "",
         [](const MapCod4& map) { EXPECT_EQ(map.entity_string, "a\xEF\xBF\xBD" "b"); }},
        {"no com world",
         [](ZoneAssets& z) { z.kept.com_worlds.clear(); },
         "",
         [](const MapCod4& map) { EXPECT_TRUE(map.primary_lights.empty()); }},
        {"two com worlds",
         [](ZoneAssets& z) { z.kept.com_worlds.push_back(z.kept.com_worlds.at(0)); },
         "",
         [](const MapCod4& map) { EXPECT_TRUE(map.primary_lights.empty()); }},
        {"no map entities", [](ZoneAssets& z) { z.kept.clip_maps.at(0).map_ents.reset(); },
         "clip map without map_ents"},
        {"no map entities, after the clip map's own fault",
         [](ZoneAssets& z) {
             z.kept.clip_maps.at(0).map_ents.reset();
             // Two faults at once fix the order: the clip map is checked against its own counts
             // before its map entities are looked for, so the count is what gets reported.
             z.kept.clip_maps.at(0).material_count += 1;
         },
         "material count"},
    });
}

TEST(MapBuildCod4, SurfacesAndTheirMaterials) {
    run_map_cases({
        {"vertex count", [](ZoneAssets& z) { gfx(z).vertex_count = 9; }, "vertex count"},
        {"index count", [](ZoneAssets& z) { gfx(z).index_count = 35; }, "index count"},
        {"lightmap 31 and no lightmaps", [](ZoneAssets&) {}, ""},
        {"a lightmap past the list", [](ZoneAssets& z) { surface_bytes(z, 0).at(20) = 0; },
         "surface 0: lightmap 0 of 0"},
        {"a lightmap in the list",
         [](ZoneAssets& z) {
             surface_bytes(z, 0).at(20) = 0;
             // One entry is enough to make lightmap 0 valid, even though neither of its two images
             // is set.
             gfx(z).lightmaps.emplace_back(std::nullopt, std::nullopt);
         },
         "", [](const MapCod4& map) { EXPECT_EQ(map.lightmaps.size(), 1u); }},
        {"no triangles: no index scan",
         [](ZoneAssets& z) {
             put_u16(surface_bytes(z, 0), 10, 0);
             // One vertex would make the surface's indices too large if they were read. With a
             // triangle count of 0 none are, so the build passes.
             put_u16(surface_bytes(z, 0), 8, 1);
         },
         ""},
        {"no triangles: the index range still checked",
         [](ZoneAssets& z) {
             put_u16(surface_bytes(z, 0), 10, 0);
             // The range check does not depend on there being triangles: 37 + 0 * 3 = 37 lies past
             // the 36 indices.
             put_u32(surface_bytes(z, 0), 12, 37);
         },
         "surface 0: indices end at 37"},
        {"an index at the surface's vertex count",
         [](ZoneAssets& z) { put_u16(surface_bytes(z, 0), 8, 3); },
         "surface 0: index 3 of 3 vertices"},
        {"no material", [](ZoneAssets& z) { gfx(z).surfaces.at(2).material.reset(); }, "surface 2 has no material"},
        {"vertices past the list", [](ZoneAssets& z) { put_u32(surface_bytes(z, 1), 4, 1); },
         "surface 1: vertices end at 9"},
        {"indices past the list", [](ZoneAssets& z) { put_u32(surface_bytes(z, 5), 12, 31); },
         "surface 5: indices end at 37"},
        {"a probe past the list", [](ZoneAssets& z) { surface_bytes(z, 0).at(21) = 1; }, "surface 0: probe 1"},
        {"a sorted surface past the surfaces",
         [](ZoneAssets& z) { put_u16(*gfx(z).sorted_surfaces, 4, 6); },
         "sorted surface 2: 6"},
        {"two surfaces naming one material",
         [](ZoneAssets& z) {
             assets::material::Material other = z.kept.materials.at(0);
             other.name = "wc/other";
             z.kept.materials.push_back(other);
             // Surfaces refer to materials by their place in the zone's list. The build numbers
             // them again by first use, so surfaces 1 and 3 share one new material instead of
             // adding two.
             gfx(z).surfaces.at(1).material = 1;
             gfx(z).surfaces.at(3).material = 1;
         },
         "",
         [](const MapCod4& map) {
             ASSERT_EQ(map.materials.size(), 2u);
             EXPECT_EQ(map.materials[0].name, "wc/mp_demo_wall");
             EXPECT_EQ(map.materials[1].name, "wc/other");
             std::vector<std::uint32_t> used;
             for (const MapSurface& s : map.surfaces) used.push_back(s.material);
             EXPECT_EQ(used, (std::vector<std::uint32_t>{0, 1, 0, 1, 0, 0}));
         }},
        {"the world's list comes first",
         [](ZoneAssets& z) {
             assets::material::Material other = z.kept.materials.at(0);
             other.name = "wc/listed";
             z.kept.materials.push_back(other);
             // The world's own material list is taken before the surfaces. Its empty entry is
             // skipped, zone material 1 becomes map material 0, and the wall material used by the
             // surfaces moves to 1.
             gfx(z).materials = {std::nullopt, 1};
         },
         "",
         [](const MapCod4& map) {
             ASSERT_EQ(map.materials.size(), 2u);
             EXPECT_EQ(map.materials[0].name, "wc/listed");
             EXPECT_EQ(map.surfaces.at(0).material, 1u);
         }},
    });
}

// A model whose level 0 draws surface 0 when `drawn`, else nothing (its
// level 1 still draws it).
assets::model::XModel map_test_model(std::string name, bool drawn) {
    // The smallest model the build accepts: one triangle over three vertices of 32 bytes, with
    // indices 0, 1 and 2 stored as u16, drawn with the zone's material 0.
    assets::model::XModel m;
    m.name = std::move(name);
    m.lod_count = 2;
    // The braces hold the number of surfaces and then the first one, so a count of 0 makes the
    // level draw nothing while the surface itself stays in the model.
    m.lods[0] = {10, {static_cast<std::uint16_t>(drawn ? 1 : 0), 0}, {}};
    m.lods[1] = {20, {1, 0}, {}};
    assets::model::XModelSurface s;
    s.triangle_count = 1;
    s.verts0 = std::make_shared<const std::vector<std::uint8_t>>(3 * 32, 0);
    s.tris = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0, 0, 1, 0, 2, 0});
    m.surfaces = {s};
    m.materials = {0};
    return m;
}

assets::world::GfxWorldStaticModel map_test_draw(std::optional<std::uint32_t> model, float x) {
    // A static model record of 76 bytes: the origin starts at 4, the scale is at 52, the
    // reflection probe is the byte at 68 and the draw word is the u16 at 70. Floats are written as
    // their raw bits.
    std::vector<std::uint8_t> bytes(76, 0);
    testing::patch_u32(bytes, 4, std::bit_cast<std::uint32_t>(x));
    testing::patch_u32(bytes, 52, std::bit_cast<std::uint32_t>(2.0f));
    bytes[68] = 3;
    put_u16(bytes, 70, 0xBEEF);
    return {model, bytes};
}

TEST(MapBuildCod4, StaticModels) {
    run_map_cases({
        {"one xmodel built once for two draws",
         [](ZoneAssets& z) {
             z.kept.xmodels = {map_test_model("crate", true)};
             gfx(z).static_models = {map_test_draw(0, 1), map_test_draw(0, 2)};
         },
         "",
         [](const MapCod4& map) {
             ASSERT_EQ(map.models.size(), 1u);
             EXPECT_EQ(map.models[0].name, "crate");
             EXPECT_EQ(map.models[0].lod_distances, (std::vector<float>{10, 20}));
             // Both distances are kept but only level 0 is converted, hence two distances and one
             // level.
             EXPECT_EQ(map.models[0].lods.size(), 1u);
             ASSERT_EQ(map.static_models.size(), 2u);
             EXPECT_EQ(map.static_models[0].model, std::optional<std::uint32_t>(0));
             EXPECT_EQ(map.static_models[1].model, std::optional<std::uint32_t>(0));
             EXPECT_EQ(map.static_models[1].origin, (MapVec3{2, 0, 0}));
             EXPECT_EQ(map.static_models[1].scale, 2.0f);
             EXPECT_EQ(map.static_models[1].draw_word, 0xBEEF);
             EXPECT_EQ(map.static_models[1].reflection_probe, 3u);
         }},
        {"an xmodel whose first level draws nothing",
         [](ZoneAssets& z) {
             z.kept.xmodels = {map_test_model("bare", false)};
             gfx(z).static_models = {map_test_draw(0, 1), map_test_draw(0, 2)};
         },
         "",
         [](const MapCod4& map) {
             EXPECT_TRUE(map.models.empty());
             for (const MapStaticModel& m : map.static_models) {
                 // Level 0 decides: as it draws nothing, no model is built even though level 1 has
                 // a surface. The draws stay in the list with the model's name and no model
                 // number.
                 EXPECT_FALSE(m.model);
                 EXPECT_EQ(m.model_name, std::optional<std::string>("bare"));
             }
         }},
        {"a draw past a shorter instance array",
         [](ZoneAssets& z) {
             gfx(z).static_models = {map_test_draw(std::nullopt, 1), map_test_draw(std::nullopt, 2)};
             // One instance record of 28 bytes for two draws: minimum corner at 0, maximum at 12
             // and a word at 24. The centre's x is (2 + 4) / 2 = 3.
             std::vector<std::uint8_t> instance(28, 0);
             testing::patch_u32(instance, 0, std::bit_cast<std::uint32_t>(2.0f));
             testing::patch_u32(instance, 12, std::bit_cast<std::uint32_t>(4.0f));
             testing::patch_u32(instance, 24, 0xCAFE);
             gfx(z).static_model_instances = instance;
         },
         "",
         [](const MapCod4& map) {
             ASSERT_EQ(map.static_models.size(), 2u);
             EXPECT_EQ(map.static_models[0].instance_centre, (MapVec3{3, 0, 0}));
             EXPECT_EQ(map.static_models[0].instance_word, 0xCAFEu);
             // A draw without an instance record gets zeros rather than an error.
             EXPECT_EQ(map.static_models[1].instance_centre, (MapVec3{0, 0, 0}));
             EXPECT_EQ(map.static_models[1].instance_word, 0u);
             EXPECT_FALSE(map.static_models[1].model_name);
         }},
        {"a model's index past its vertices",
         [](ZoneAssets& z) {
             assets::model::XModel m = map_test_model("crate", true);
             // Three vertices allow indices 0 to 2, so the last index, 3, is the first value out
             // of range.
             m.surfaces[0].tris = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0, 0, 1, 0, 3, 0});
             z.kept.xmodels = {m};
             gfx(z).static_models = {map_test_draw(0, 1)};
         },
         "crate surface 0: index 3 of 3 vertices"},
    });
}

TEST(MapBuildCod4, Cells) {
    // Returns a reference, so that the rows edit the cell inside their own copy of the zone.
    const auto cell = [](ZoneAssets& z) -> GfxWorldCell& { return gfx(z).cells.at(0); };
    run_map_cases({
        {"cell count", [](ZoneAssets& z) { gfx(z).cell_count = 2; }, "cell count"},
        {"a portal naming no cell",
         [&](ZoneAssets& z) { cell(z).portals.resize(1); },
         "cell 0 portal 0 names no cell"},
        {"a portal of two vertices",
         [&](ZoneAssets& z) {
             cell(z).portals.resize(1);
             // has_cell must be set, or the row would stop at the earlier check that the portal
             // names a cell and never reach the vertex count.
             cell(z).portals[0].has_cell = true;
             cell(z).portals[0].vertices.resize(2);
         },
         "cell 0 portal 0: 2 vertices"},
        {"tree surfaces past the sorted list",
         [&](ZoneAssets& z) { cell(z).tree[0].first_surface = 1; },
         "cell 0 tree 0: surfaces end at 7 of 6"},
        {"no-decal surfaces past the sorted list",
         [&](ZoneAssets& z) {
             // A first surface of 6 is the end of the list of 6, so a single surface there ends at
             // 7.
             cell(z).tree[0].first_no_decal_surface = 6;
             cell(z).tree[0].no_decal_surface_count = 1;
         },
         "cell 0 tree 0: no-decal surfaces end at 7"},
        {"a static model past the draws",
         [&](ZoneAssets& z) { cell(z).tree[0].static_models = {0}; },
         "cell 0 tree 0: static model 0"},
        {"no children: the offset unchecked",
         [&](ZoneAssets& z) { cell(z).tree[0].children_offset = 7; },
         ""},
        {"children at a bad offset",
         [&](ZoneAssets& z) {
             cell(z).tree = tree_chain(2);
             // 40 is not a whole number of 44-byte nodes, so it points into the middle of one.
             cell(z).tree[0].children_offset = 40;
         },
         "cell 0 tree 0: children at 40"},
        {"children past the tree",
         [&](ZoneAssets& z) {
             cell(z).tree = tree_chain(2);
             // Node 0 now claims nodes 1 and 2, but the tree holds only nodes 0 and 1.
             cell(z).tree[0].child_count = 2;
         },
         "cell 0 tree 0: children past the tree"},
        {"a second parent",
         [&](ZoneAssets& z) {
             cell(z).tree = tree_chain(3);
             // Node 0 claims nodes 1 and 2, and node 1 still claims node 2 from the chain. The
             // rows after this set the depth limit: in a chain of 256 the last node lies 255 deep
             // and passes, and one more node is refused.
             cell(z).tree[0].child_count = 2;
         },
         "cell 0 trees: node 2 has two parents"},
        {"255 deep", [&](ZoneAssets& z) { cell(z).tree = tree_chain(256); }, ""},
        {"256 deep", [&](ZoneAssets& z) { cell(z).tree = tree_chain(257); }, "cell 0 trees: node 256 lies 256 deep"},
        {"a cull group past the count",
         [&](ZoneAssets& z) { cell(z).cull_groups = {0, 1}; },
         "cell 0: cull group 1"},
        {"a negative cull group",
         [&](ZoneAssets& z) { cell(z).cull_groups = {0xFFFFFFFF}; },
         "cell 0: cull group -1"},
    });
}

TEST(MapBuildCod4, KeptAndOptionalArrays) {
    // A record of 56 bytes with the surface count at 48 and the first surface at 50. With count 2
    // and first 5 the range ends at 7 of 6 surfaces. A count of 0 passes whatever the first
    // surface is, unlike the index range of a surface without triangles.
    const auto brush_model = [](std::uint16_t count, std::uint16_t first) {
        std::vector<std::uint8_t> bytes(56, 0);
        put_u16(bytes, 48, count);
        put_u16(bytes, 50, first);
        return bytes;
    };
    // A record of 32 bytes with the count at 24 and the first surface at 28, after bounds left at
    // zero. The error prints first and then count, so group(2, 5) reads "5+2".
    const auto group = [](std::uint32_t count, std::uint32_t first) {
        std::vector<std::uint8_t> bytes(32, 0);
        testing::patch_u32(bytes, 24, count);
        testing::patch_u32(bytes, 28, first);
        return bytes;
    };
    std::vector<MapCase> cases = {
        {"no brush models, sky surfaces or cull groups",
         [](ZoneAssets& z) {
             // These three arrays are optional: absent ones give empty lists, while the arrays in
             // the table below are required and stop the build.
             gfx(z).brush_models.reset();
             gfx(z).sky_surfaces.reset();
             gfx(z).cull_groups.reset();
         },
         "",
         [](const MapCod4& map) {
             EXPECT_TRUE(map.brush_models.empty());
             EXPECT_TRUE(map.sky_surfaces.empty());
             EXPECT_TRUE(map.cull_groups.empty());
         }},
        {"a brush model past the surfaces", [&](ZoneAssets& z) { gfx(z).brush_models = brush_model(2, 5); },
         "brush model 0: surfaces end at 7"},
        {"an empty brush model anywhere",
         [&](ZoneAssets& z) { gfx(z).brush_models = brush_model(0, 99); },
         "",
         [](const MapCod4& map) { EXPECT_EQ(map.brush_models, (std::vector<MapBrushModel>{{99, 0}})); }},
        {"a sky surface past the surfaces",
         [](ZoneAssets& z) { gfx(z).sky_surfaces = std::vector<std::uint8_t>{5, 0, 0, 0, 6, 0, 0, 0}; },
         "sky surface 6"},
        {"a cull group past the sorted surfaces", [&](ZoneAssets& z) { gfx(z).cull_groups = group(2, 5); },
         "cull group 0: surfaces 5+2"},
        {"an empty cull group anywhere", [&](ZoneAssets& z) { gfx(z).cull_groups = group(0, 99); }, ""},
    };
    const std::vector<std::pair<std::string, assets::world::KeptBytes GfxWorld::*>> required = {
        {"vertices", &GfxWorld::vertices},
        {"indices", &GfxWorld::indices},
        {"sorted surfaces", &GfxWorld::sorted_surfaces},
        {"dpvs nodes", &GfxWorld::dpvs_nodes}};
    for (const auto& [name, member] : required) {
        // The member pointer is copied into the lambda because the lambda runs in run_map_cases,
        // after this loop and its variables are gone. It needs a new name bound in the capture
        // since C++17 does not let a structured binding be captured directly.
        cases.push_back({"no " + name, [member = member](ZoneAssets& z) { (gfx(z).*member).reset(); },
                         name + " not kept (walk without keep_bulk)"});
    }
    cases.push_back({"no dpvs planes", [](ZoneAssets& z) { gfx(z).dpvs_planes.reset(); },
                     "dpvs planes not kept (walk without keep_bulk)"});
    run_map_cases(cases);
}

TEST(MapBuildCod4, AScaledZoneBuildsEachMaterialAndModelOnce) {
    // The numbers ask for 60 surfaces, 5 materials, 10 static models and 2 xmodels, as the checks
    // below confirm.
    Result<FastfileHeader> header = testing::open_image(tools::cod4_scaled_map_zone({60, 5, 10, 2}));
    ASSERT_TRUE(header) << header.error().joined();
    Result<ZoneAssets> zone = walk_zone_assets_srv(std::move(*header), true);
    ASSERT_TRUE(zone) << zone.error().joined();
    ASSERT_EQ(zone->kept.xmodels.size(), 2u);
    Result<MapCod4> map = build_map_cod4(*zone);
    ASSERT_TRUE(map) << map.error().joined();
    EXPECT_EQ(map->surfaces.size(), 60u);
    // Four vertices for each of the 60 surfaces.
    EXPECT_EQ(map->vertices.size(), 240u);
    ASSERT_EQ(map->static_models.size(), 10u);
    EXPECT_EQ(map->static_models[3].model_name, std::optional<std::string>("bench_model_1"));
    // The ten draws share two xmodels, and draws 1 and 3 use the same one, so they must get the
    // same model number instead of a second copy.
    EXPECT_EQ(map->static_models[3].model, map->static_models[1].model);
    // An upper bound only, because an xmodel whose first level draws nothing is not built.
    EXPECT_LE(map->models.size(), 2u);
    EXPECT_EQ(map->materials.size(), zone->kept.materials.size());
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(map->materials.at(i).name, i == 0 ? "wc/mp_demo_wall" : fmt::format("wc/bench_{}", i));
    }
}

TEST(MapBuildCod4, CheckNodeTree) {
    GfxWorldCell cell;
    // No nodes and a count of 0 is a valid tree.
    EXPECT_TRUE(check_node_tree_cod4(0, cell));
    cell.tree = tree_chain(3);
    // One node backwards: node 1 would have node 0 as its child. A child must have a higher number
    // than its parent, which rules out loops.
    cell.tree[1].children_offset = -44;
    Status back = check_node_tree_cod4(3, cell);
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error().joined(), "node 1: child 0 of 3 is not past it");
    cell.tree = tree_chain(3);
    // The limit is the count passed in, not the size of cell.tree: node 2 exists here, but with a
    // count of 2 only nodes 0 and 1 may be named.
    Status short_count = check_node_tree_cod4(2, cell);
    ASSERT_FALSE(short_count);
    EXPECT_EQ(short_count.error().joined(), "node 1: child 2 of 2 is not past it");
}

TEST(MapBuildCod4, PrimaryLightFields) {
    assets::world::PrimaryLight light;
    light.light_bytes.assign(68, 0);
    light.light_bytes[0] = 4;
    // 2 rather than 1, to show that the flag is not a comparison with 1.
    light.light_bytes[1] = 2;
    light.light_bytes[2] = 9;
    // The vectors start at 4 and take 12 bytes each, so offset 16 is the x of vectors[1].
    testing::patch_u32(light.light_bytes, 16, std::bit_cast<std::uint32_t>(-1.5f));
    // The last of four params of 4 bytes, which start at 40: 40 + 3 * 4 = 52. They are kept as raw
    // bits, not read as floats.
    testing::patch_u32(light.light_bytes, 52, 0xDEADBEEF);
    light.def_name = "light_point";
    const MapPrimaryLight kept = convert_primary_light(light);
    EXPECT_EQ(kept.def_name, std::optional<std::string>("light_point"));
    EXPECT_EQ(kept.byte_0, 4u);
    EXPECT_TRUE(kept.flag_1);
    EXPECT_EQ(kept.byte_2, 9u);
    EXPECT_EQ(kept.vectors[1], (MapVec3{-1.5f, 0, 0}));
    EXPECT_EQ(kept.params, (std::array<std::uint32_t, 4>{0, 0, 0, 0xDEADBEEF}));
}

}  // namespace
}  // namespace brov::cod4
