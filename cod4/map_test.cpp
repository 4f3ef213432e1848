#include "cod4/map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cod4/zone_testing.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::cod4 {
namespace {

using assets::world::GfxWorld;
using testing::walk_image;

// The demo map zone walked with bulk data kept.
const ZoneAssets& demo_zone() {
    static const ZoneAssets zone = [] {
        Result<FastfileHeader> header = testing::open_image(tools::cod4_demo_map_zone());
        EXPECT_TRUE(header) << header.error().joined();
        Result<ZoneAssets> walked = walk_zone_assets_srv(std::move(*header), true);
        EXPECT_TRUE(walked) << walked.error().joined();
        return std::move(*walked);
    }();
    return zone;
}

TEST(MapBuildCod4, TheDemoZoneBuilds) {
    Result<MapCod4> map = build_map_cod4(demo_zone());
    ASSERT_TRUE(map) << map.error().joined();
    EXPECT_EQ(map->name, "maps/mp/mp_demo.d3dbsp");
    EXPECT_EQ(map->vertices.size(), 8u);
    EXPECT_EQ(map->indices.size(), 36u);
    ASSERT_EQ(map->surfaces.size(), 6u);
    ASSERT_EQ(map->materials.size(), 1u);
    const MapMaterial& material = map->materials[0];
    EXPECT_EQ(material.name, "wc/mp_demo_wall");
    EXPECT_EQ(material.techset_name, std::optional<std::string>("mc_l_sm_r0c0"));
    ASSERT_EQ(material.textures.size(), 1u);
    EXPECT_EQ(material.textures[0].slot_name, std::optional<std::string>("colorMap"));
    EXPECT_EQ(material.textures[0].image_name, std::optional<std::string>("mp_demo_wall_c"));
    EXPECT_EQ(map->primary_lights.size(), 1u);
    ASSERT_EQ(map->entities.size(), 4u);
    EXPECT_EQ(map->clip_summary.name, "maps/mp/mp_demo.d3dbsp");
    EXPECT_EQ(map->dpvs_planes.size(), 6u);
    EXPECT_EQ(map->cells.size(), 1u);
}

}  // namespace
}  // namespace brov::cod4
