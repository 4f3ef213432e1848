/*
 * Builds zone images holding graphics worlds with the fixture writer, walks them, and compares the
 * outcome with what was written. gfx_zone puts one world behind entry 0, walk_gfx walks it with
 * bulk data kept or dropped, and the placed struct carries the written bytes back for comparison.
 * Two tests go without an image: they call the body walker on a hand-filled header, with a walker
 * parked at an odd position so that a stray alignment or read shows. Checks on inflated_end,
 * high_water and block positions cover arrays that leave no kept data, where a wrong size would
 * otherwise go unnoticed.
 */
#include "cod4/assets/gfx_world.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "cod4/map_zone.h"
#include "cod4/walk.h"
#include "cod4/zone_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/clipmap_fixture.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::cod4::assets::world {
namespace {

using testing::walk_image;
using tools::FF_INLINE;
using tools::FF_INSERT;
using tools::FF_NULL;
using tools::ff_address;
using tools::ff_offset;
using tools::FfBlock;
using tools::FfGfxWorld;
using tools::ZoneImageWriter;

constexpr std::uint32_t GFX_MAP = 16;
// An offset token to a spot where these tests register nothing. It is well formed, so the walk
// must count it as a missing reference and carry on, not fail.
constexpr std::uint32_t GFX_NOWHERE = ff_offset(ff_address(FfBlock::Large, 0x100));

// Keeps the writer together with the record of what it placed, since a test needs the image to
// walk and the placed arrays and addresses to compare against.
struct GfxWalk {
    ZoneImageWriter writer{{}, 1};
    tools::FfGfxWorldPlaced placed;
};

// The entry is written before the world because the world's data follows its inline token in the
// image. Both calls must work on the same writer.
GfxWalk gfx_zone(const FfGfxWorld& world) {
    GfxWalk out;
    out.writer.entry(0, GFX_MAP, FF_INLINE);
    out.placed = tools::ff_gfx_world(out.writer, world);
    return out;
}

// `placed` is filled before the walk starts, so a caller has the written bytes even when the walk
// returns an error.
Result<ZoneAssets> walk_gfx(const FfGfxWorld& world, bool keep, tools::FfGfxWorldPlaced* placed = nullptr) {
    GfxWalk zone = gfx_zone(world);
    if (placed != nullptr) *placed = zone.placed;
    return walk_image(zone.writer, keep);
}

// Pairs each name with a member pointer so one loop can check the kept world, the dropped world
// and the written bytes. The names double as keys into placed.arrays, so a renamed key breaks the
// lookup. dpvs_planes and the light grid arrays are not in the table and need their own checks.
const std::vector<std::pair<std::string, KeptBytes GfxWorld::*>> GFX_BULK = {
    {"indices", &GfxWorld::indices},
    {"sky_surfaces", &GfxWorld::sky_surfaces},
    {"vertices", &GfxWorld::vertices},
    {"vertex_extra", &GfxWorld::vertex_extra},
    {"dpvs_nodes", &GfxWorld::dpvs_nodes},
    {"brush_models", &GfxWorld::brush_models},
    {"sorted_surfaces", &GfxWorld::sorted_surfaces},
    {"static_model_instances", &GfxWorld::static_model_instances},
    {"cull_groups", &GfxWorld::cull_groups}};

// Fills in the parts that the box room leaves plain. The numbers are relied on elsewhere: row axis
// 1 selects mins 2 and maxs 6, which gives five rows, and the counts in w0_w1_d0_d1 and
// dpvs_counts feed the sum in RuntimeArraysAdvanceRuntimeOnly. Changing one here means redoing
// those expectations.
FfGfxWorld rich_world() {
    FfGfxWorld g = tools::ff_box_room_gfx_world();
    g.sky_surface_count = 2;
    g.vertex_extra_size = 5;
    g.brush_model_count = 1;
    g.light_count = 2;
    g.row_axis = 1;
    g.grid_mins = {1, 2, 3};
    g.grid_maxs = {4, 6, 8};
    g.row_data_size = 3;
    g.grid_entry_count = 2;
    g.grid_colour_count = 1;
    g.light_entries = {{1, 2}, {0, 3}};
    tools::FfGfxHull hull;
    hull.mid_points[8] = 9;
    hull.half_sizes[0] = 2;
    hull.axes = {{0, 0, 1, 4, 5}};
    // The second region is left without hulls, so that an empty region between or after filled
    // ones still gets its own element.
    g.light_regions = {{hull}, {}};
    g.w0_w1_d0_d1 = {1, 2, 3, 1};
    g.dpvs_counts = {6, 2, 1, 1};
    g.lightmaps = {{FF_NULL, FF_NULL}};
    g.probes = {{{1, 2, 3}, {}}};
    return g;
}

// The kept walk goes through a file on disk and the map opener, the dropped one straight through
// the image. Equal end positions therefore also show that the two ways in agree.
TEST(GfxWorldAssets, BoxRoomKeptAndDropped) {
    GfxWalk zone = gfx_zone(tools::ff_box_room_gfx_world());
    brov::testing::TempDir dir;
    const std::filesystem::path path = dir / "zone/english/mp_box.ff";
    ASSERT_TRUE(tools::write_file_bytes(path, tools::fastfile_bytes(zone.writer.image())));
    Result<ZoneAssets> kept = open_and_walk_map_zone(path, "mp_box");
    ASSERT_TRUE(kept) << kept.error().joined();
    Result<ZoneAssets> dropped = walk_image(zone.writer, false);
    ASSERT_TRUE(dropped) << dropped.error().joined();
    ASSERT_EQ(kept->kept.gfx_worlds.size(), 1u);
    ASSERT_EQ(dropped->kept.gfx_worlds.size(), 1u);
    // The handle carries variant 15 although the zone entry was written with type 16, so the two
    // numberings must not be mixed up.
    EXPECT_EQ(kept->entries.at(0), (AssetHandle{15, 0}));
    const GfxWorld& world = kept->kept.gfx_worlds[0];
    const GfxWorld& bare = dropped->kept.gfx_worlds[0];
    EXPECT_EQ(world.name, "maps/mp/mp_box.d3dbsp");
    EXPECT_EQ(world.base_name, "maps/mp/mp_box");
    EXPECT_EQ(world.vertex_count, 8u);
    EXPECT_EQ(world.maxs, (Vec3{256, 256, 128}));
    // The inner loop only looks up the member for a name. A name that is not in GFX_BULK would
    // match nothing and pass without a check, so spelling matters here.
    for (const std::string name : {"indices", "vertices", "dpvs_nodes", "sorted_surfaces"}) {
        SCOPED_TRACE(name);
        for (const auto& [field, member] : GFX_BULK) {
            if (field != name) continue;
            ASSERT_TRUE(world.*member);
            EXPECT_EQ(*(world.*member), zone.placed.arrays.at(name));
        }
    }
    // Dropping must leave the optional unset, which differs from a kept array that is present and
    // has no bytes.
    for (const auto& [field, member] : GFX_BULK) {
        SCOPED_TRACE(field);
        EXPECT_FALSE(bare.*member);
    }
    ASSERT_TRUE(world.dpvs_planes);
    EXPECT_EQ(*world.dpvs_planes, zone.placed.arrays.at("dpvs_planes"));
    EXPECT_FALSE(bare.dpvs_planes);
    ASSERT_EQ(world.materials.size(), 1u);
    EXPECT_EQ(world.materials[0], AssetRef(0));
    ASSERT_EQ(world.surfaces.size(), 6u);
    for (const GfxWorldSurface& surface : world.surfaces) {
        EXPECT_EQ(surface.material, AssetRef(0));
        EXPECT_EQ(surface.bytes.size(), 48u);
    }
    EXPECT_EQ(kept->kept.materials.size(), 1u);
    ASSERT_EQ(world.cells.size(), 1u);
    ASSERT_EQ(world.cells[0].tree.size(), 1u);
    EXPECT_EQ(world.cells[0].tree[0].surface_count, 6u);
    EXPECT_EQ(world.cells[0].cull_groups, std::vector<std::uint32_t>{0});
    // Cells and surfaces are compared across the modes because for this world they do not depend
    // on keeping bulk data.
    EXPECT_EQ(world.cells, bare.cells);
    EXPECT_EQ(world.surfaces, bare.surfaces);
    // Dropped arrays must still be consumed from the stream and counted in their blocks. If a skip
    // took a different length from a read, these totals would part.
    EXPECT_EQ(kept->inflated_end, dropped->inflated_end);
    EXPECT_EQ(kept->high_water, dropped->high_water);
    // The walk ends exactly at the last byte of the image, so no trailing data was left unread.
    EXPECT_EQ(kept->inflated_end, zone.writer.image().size());
}

// Walks a world with every GFX_BULK array and the four light grid arrays filled. Each array must
// have been written with at least one byte, otherwise an equal comparison could pass on two empty
// vectors.
TEST(GfxWorldAssets, EveryPartWalksInBothModes) {
    // One draw, so that the instance array has bytes too.
    FfGfxWorld g = rich_world();
    g.static_models = {tools::FfGfxRef{}};
    tools::FfGfxWorldPlaced placed;
    Result<ZoneAssets> kept = walk_gfx(g, true, &placed);
    ASSERT_TRUE(kept) << kept.error().joined();
    Result<ZoneAssets> dropped = walk_gfx(g, false);
    ASSERT_TRUE(dropped) << dropped.error().joined();
    const GfxWorld& world = kept->kept.gfx_worlds.at(0);
    const GfxWorld& bare = dropped->kept.gfx_worlds.at(0);
    const GfxWorldLightGrid& grid = world.light_grid;
    std::vector<std::pair<std::string, std::pair<const KeptBytes*, const KeptBytes*>>> bulk;
    // Holds pointers into both results, so `kept` and `dropped` must outlive the list.
    for (const auto& [field, member] : GFX_BULK) bulk.push_back({field, {&(world.*member), &(bare.*member)}});
    bulk.push_back({"row_table", {&grid.row_table, &bare.light_grid.row_table}});
    bulk.push_back({"row_data", {&grid.row_data, &bare.light_grid.row_data}});
    bulk.push_back({"entries", {&grid.entries, &bare.light_grid.entries}});
    bulk.push_back({"colours", {&grid.colours, &bare.light_grid.colours}});
    for (const auto& [field, arrays] : bulk) {
        SCOPED_TRACE(field);
        // Asserting the key first gives a clear failure for a name the fixture does not record,
        // before at() would throw.
        ASSERT_EQ(placed.arrays.count(field), 1u);
        EXPECT_FALSE(placed.arrays.at(field).empty());
        ASSERT_TRUE(*arrays.first);
        EXPECT_EQ(**arrays.first, placed.arrays.at(field));
        EXPECT_FALSE(*arrays.second);
    }
    ASSERT_TRUE(world.dpvs_planes);
    EXPECT_EQ(*world.dpvs_planes, placed.arrays.at("dpvs_planes"));
    EXPECT_FALSE(bare.dpvs_planes);
    // A row takes two bytes and both ends of the range count: mins 2 to maxs 6 on axis 1 is 5
    // rows, hence 10 bytes.
    EXPECT_EQ(grid.row_table->size(), 2u * (6 - 2 + 1));
    EXPECT_EQ(grid.mins, bare.light_grid.mins);
    ASSERT_EQ(world.light_regions.size(), 2u);
    ASSERT_EQ(world.light_regions[0].hulls.size(), 1u);
    const GfxWorldHull& hull = world.light_regions[0].hulls[0];
    EXPECT_EQ(hull.mid_points[8], 9.0f);
    EXPECT_EQ(hull.half_sizes[0], 2.0f);
    EXPECT_EQ(hull.axes, (std::vector<GfxWorldHullAxis>{{{0, 0, 1}, 4, 5}}));
    EXPECT_TRUE(world.light_regions[1].hulls.empty());
    // The hull itself survives a dropping walk, only its axes go. Code that reads hulls from a
    // dropped world must expect an empty axis list.
    ASSERT_EQ(bare.light_regions.at(0).hulls.size(), 1u);
    EXPECT_TRUE(bare.light_regions[0].hulls[0].axes.empty());
    EXPECT_EQ(world.probe_origins, (std::vector<Vec3>{{1, 2, 3}}));
    EXPECT_EQ(world.lightmaps.size(), 1u);
    EXPECT_EQ(kept->inflated_end, dropped->inflated_end);
    EXPECT_EQ(kept->high_water, dropped->high_water);
}

// These arrays take room in `Runtime` without leaving kept bytes, so the block's high-water mark
// is what can be checked. The expected value is built by replaying the reservations in order.
TEST(GfxWorldAssets, RuntimeArraysAdvanceRuntimeOnly) {
    // C = 1, L = 1 (two lights after index 0), W0 = 1, W1 = 2, D0 = 3,
    // D1 = 1; M = 0, S = 6, V1 = 1, V2 = 1.
    Result<ZoneAssets> walked = walk_gfx(rich_world(), true);
    ASSERT_TRUE(walked) << walked.error().joined();
    std::uint64_t at = 0;
    // Rounds the position up to the alignment, then adds the size. After the 18 bytes for D0 the
    // position is 1058; the next take moves it to 1060 and ends at 1064. The order of the calls
    // matters because padding depends on where the previous one ended.
    const auto take = [&](std::uint64_t alignment, std::uint64_t n) { at = (at + alignment - 1) / alignment * alignment + n; };
    take(4, 4);         // probes
    take(4, 1024);      // cells
    take(4, 4);         // lightmaps, twice
    take(4, 4);
    take(4, 4);         // 4 C ((C + 31) >> 5)
    take(4, 18);        // D0 6
    take(4, 4);         // D1 4
    take(4, 4 * 4096);  // 4 L 4096
    take(4, 12);        // 4 D0 L
    take(4, 4);         // 4 D1 L
    take(1, 3);         // D0
    take(1, 6 * 3);     // three S arrays (M = 0)
    // The 128-byte alignment gives the largest gaps: the position 17485 becomes 17536 before the 8
    // bytes are added, and further down 17592 becomes 17664.
    take(128, 8);       // V1 8
    take(4, 48);        // S 8
    take(128, 4);       // V2 4
    take(4, 4);         // 4 W0 C
    take(4, 8);         // 4 W1 C
    for (int i = 0; i < 3; ++i) take(16, 32);
    for (int i = 0; i < 3; ++i) take(16, 64);
    // With the counts of rich_world the sum comes to 17968. An array left out, resized or moved
    // across an alignment step changes it.
    EXPECT_EQ(walked->high_water[1], at);
}

// L is the number of lights after the sun light's index, and it stops at zero: 2 lights with index
// 1 give 2 - 1 - 1 = 0, and index 7 gives 0 too instead of wrapping round to a huge count.
TEST(GfxWorldAssets, LightCountsAndSizes) {
    struct Case {
        std::string name;
        std::uint32_t lights;
        std::uint32_t sun_index;
        std::uint32_t d0;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no lights", 0, 0, 1, ""},
        {"sun light last", 2, 1, 1, ""},
        {"sun light past the count", 2, 7, 1, ""},
        {"overflow", 0xFFFFFFFF, 0, 0xFFFFFFFF, "array size [4, 4294967295, 4294967294] overflows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FfGfxWorld g = tools::ff_box_room_gfx_world();
        g.light_count = c.lights;
        g.sun_light_index = c.sun_index;
        g.w0_w1_d0_d1 = {0, 0, c.d0, 0};
        if (c.error.empty()) {
            // Forced present, so that a zero size and not a null word is what decides how much
            // these arrays take.
            g.words[572] = FF_INLINE;
            g.words[576] = FF_INLINE;
        } else {
            // These words are nulled so that the walk gets as far as the product named in the
            // expected error, without first reserving for the huge counts.
            for (const std::size_t word : {548, 556, 568}) g.words[word] = FF_NULL;
        }
        Result<ZoneAssets> walked = walk_gfx(g, true);
        if (!c.error.empty()) {
            ASSERT_FALSE(walked);
            EXPECT_EQ(walked.error().root(), c.error);
            continue;
        }
        ASSERT_TRUE(walked) << walked.error().joined();
        // L = 0 in all three: the L-sized arrays take nothing, so `Runtime`
        // ends where it does without lights.
        FfGfxWorld dark = tools::ff_box_room_gfx_world();
        // The comparison world has the same D0, so a difference in `Runtime` can come only from
        // the lights.
        dark.w0_w1_d0_d1 = {0, 0, c.d0, 0};
        Result<ZoneAssets> none = walk_gfx(dark, true);
        ASSERT_TRUE(none);
        EXPECT_EQ(walked->high_water[1], none->high_water[1]);
        // Light regions follow the full light count, not L, so two lights give two regions even
        // when L is 0.
        EXPECT_EQ(walked->kept.gfx_worlds.at(0).light_regions.size(), c.lights);
    }
}

// Separates a null word from a present word with count 0: the first leaves the member unset, the
// second gives a value with no bytes. Both must let the rest of the world walk on.
TEST(GfxWorldAssets, NullAndEmptyWords) {
    FfGfxWorld g = rich_world();
    // Keys of `words` are byte offsets into the header, the same ones that GFX_ARRAY_WORDS and
    // GFX_COUNT_WORDS list.
    g.words[20] = FF_NULL;   // indices
    g.words[260] = FF_NULL;  // cells
    g.words[244] = FF_NULL;  // planes
    g.words[340] = FF_INLINE;
    g.words[336] = 0;  // brush models: present and empty
    Result<ZoneAssets> walked = walk_gfx(g, true);
    ASSERT_TRUE(walked) << walked.error().joined();
    const GfxWorld& world = walked->kept.gfx_worlds.at(0);
    EXPECT_FALSE(world.indices);
    EXPECT_TRUE(world.cells.empty());
    EXPECT_FALSE(world.dpvs_planes);
    ASSERT_TRUE(world.brush_models);
    EXPECT_TRUE(world.brush_models->empty());

    // No cells behind a present word: nothing taken, and the arrays sized
    // by the cell count reserve nothing.
    FfGfxWorld no_cells = tools::ff_box_room_gfx_world();
    no_cells.cells.clear();
    no_cells.words[260] = FF_INLINE;
    no_cells.words[252] = FF_NULL;
    // The copy differs in the cell word alone, so equal high-water marks show that a present word
    // with no cells costs the same as a null one.
    FfGfxWorld cleared = no_cells;
    cleared.words[260] = FF_NULL;
    Result<ZoneAssets> empty = walk_gfx(no_cells, true);
    ASSERT_TRUE(empty) << empty.error().joined();
    Result<ZoneAssets> none = walk_gfx(cleared, true);
    ASSERT_TRUE(none) << none.error().joined();
    EXPECT_TRUE(empty->kept.gfx_worlds.at(0).cells.empty());
    EXPECT_EQ(empty->high_water, none->high_water);
}

// A walker at an odd `Virtual` position over a stream it must not read.
std::unique_ptr<ZoneWalker> odd_walker(bool keep) {
    std::array<std::uint32_t, ZONE_BLOCK_COUNT> sizes{};
    sizes.fill(0x100000);
    // The start at 3 is what makes alignment visible: aligning to 4 moves the position to 4, while
    // a start at 0 would hide it. The blocks are roomy, so a size check cannot be what stops the
    // walk.
    return std::make_unique<ZoneWalker>(std::make_unique<MemoryZoneStream>(std::vector<std::uint8_t>(64)), sizes,
                                        3, keep, std::vector<std::optional<std::string>>{});
}

void set_words(std::vector<std::uint8_t>& bytes, const std::vector<std::size_t>& offsets, std::uint32_t value) {
    for (const std::size_t offset : offsets) brov::cod4::testing::patch_u32(bytes, offset, value);
}

// Every array word of the header, the strings' and asset references' aside.
const std::vector<std::size_t> GFX_ARRAY_WORDS = [] {
    std::vector<std::size_t> out = {20,  36,  52,  64,  232, 236, 244, 248, 252, 260, 268, 300,
                                    308, 316, 324, 328, 332, 340, 376, 572, 576};
    for (std::size_t w = 544; w <= 568; w += 4) out.push_back(w);
    for (std::size_t w = 624; w <= 676; w += 4) out.push_back(w);
    for (std::size_t w = 700; w <= 728; w += 4) out.push_back(w);
    return out;
}();
// Byte offsets of counts, kept apart from the array words so that a test can set counts without
// arrays, or arrays without counts.
const std::vector<std::size_t> GFX_COUNT_WORDS = {8,   12,  16,  24,  32,  48,  60,  220, 224, 228, 240, 264, 304,
                                                  312, 320, 336, 372, 580, 584, 588, 616, 620, 684, 688, 692, 696};

// Counts of 3 stand behind null array words. The word decides, not the count: nothing may be
// aligned, read, reserved or registered, in either mode.
TEST(GfxWorldAssets, NullWordsLeaveTheStreamWhereItWas) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        std::unique_ptr<ZoneWalker> walker = odd_walker(keep);
        ZoneBytes header{std::vector<std::uint8_t>(732), packed_address(ZoneBlock::Virtual, 0x10)};
        set_words(header.bytes, GFX_COUNT_WORDS, 3);
        ZoneBytes cell{std::vector<std::uint8_t>(56), packed_address(ZoneBlock::Virtual, 0x400)};
        set_words(cell.bytes, {24, 32, 40}, 3);
        // This count is a single byte, so it is set directly; set_words would overwrite the three
        // bytes after it as well.
        cell.bytes[48] = 3;
        // Copies taken before the walks, as the walker changes its own members in place.
        const auto positions = walker->positions;
        const auto high_water = walker->high_water;
        Result<GfxWorld> world = walk_gfx_world_body(*walker, header);
        ASSERT_TRUE(world) << world.error().joined();
        Result<GfxWorldCell> walked_cell = walk_gfx_world_cell(*walker, cell, cell.address, 1, 0);
        ASSERT_TRUE(walked_cell) << walked_cell.error().joined();
        EXPECT_EQ(walker->positions, positions);
        EXPECT_EQ(walker->high_water, high_water);
        EXPECT_EQ(walker->stream->inflated(), 0u);
        EXPECT_TRUE(walker->aliases.empty());
        for (const auto& [field, member] : GFX_BULK) {
            SCOPED_TRACE(field);
            EXPECT_FALSE((*world).*member);
        }
        EXPECT_FALSE(world->dpvs_planes);
        EXPECT_FALSE(world->light_grid.row_table);
        EXPECT_FALSE(world->light_grid.colours);
        EXPECT_TRUE(world->cells.empty());
        EXPECT_TRUE(world->surfaces.empty());
        EXPECT_TRUE(world->static_models.empty());
        EXPECT_TRUE(world->materials.empty());
        EXPECT_TRUE(world->light_regions.empty());
        EXPECT_TRUE(world->probe_images.empty());
        EXPECT_TRUE(world->lightmaps.empty());
        // Equal to a default cell, so counts without arrays leave no trace in the result.
        EXPECT_EQ(*walked_cell, GfxWorldCell{});
    }
}

// The reverse of the null-word case: the words are present and the counts zero. Alignment still
// happens, but no byte is taken from the stream.
TEST(GfxWorldAssets, ZeroCountsBehindPresentWordsAlignAndTakeNothing) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        std::unique_ptr<ZoneWalker> walker = odd_walker(keep);
        ZoneBytes header{std::vector<std::uint8_t>(732), packed_address(ZoneBlock::Virtual, 0x10)};
        set_words(header.bytes, GFX_ARRAY_WORDS, tools::FF_INLINE);
        // Axis 3 is needed because the row table has no zero count: with axis 0 and both ends 0 it
        // would hold 0 - 0 + 1 = 1 row and take two bytes.
        brov::cod4::testing::patch_u32(header.bytes, 292, 3);  // no row table
        Result<GfxWorld> world = walk_gfx_world_body(*walker, header);
        ASSERT_TRUE(world) << world.error().joined();
        // The start at 3 is rounded up to 4 once, and later alignments find it there already.
        // `Runtime` began at 0, which suits any alignment, so it stays put.
        EXPECT_EQ(walker->position(ZoneBlock::Virtual), 4u);
        EXPECT_EQ(walker->position(ZoneBlock::Runtime), 0u);
        EXPECT_EQ(walker->stream->inflated(), 0u);
        for (const auto& [field, member] : GFX_BULK) {
            SCOPED_TRACE(field);
            const KeptBytes& bytes = (*world).*member;
            // A keeping walk records an empty value for a present word, a dropping walk records
            // nothing.
            EXPECT_EQ(bytes.has_value(), keep);
            if (bytes) {
                EXPECT_TRUE(bytes->empty());
            }
        }
        EXPECT_TRUE(world->cells.empty());
        EXPECT_TRUE(world->surfaces.empty());
    }
}

// Axis values of 3 and above mean no row table. Below that the table has maxs - mins + 1 rows, so
// equal ends at 5 give one row of 2 bytes, and maxs below mins is an error because the count would
// be negative.
TEST(GfxWorldAssets, LightGridRowAxis) {
    struct Case {
        std::string name;
        std::uint32_t axis;
        std::uint16_t mins;
        std::uint16_t maxs;
        std::optional<std::size_t> row_table;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"axis 3", 3, 0, 9, std::nullopt, ""},
        {"axis 7, word not read", 7, 0, 9, std::nullopt, ""},
        {"equal", 2, 5, 5, 2, ""},
        {"below", 0, 6, 5, std::nullopt, "light grid row axis maxs 5 below mins 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FfGfxWorld g = tools::ff_box_room_gfx_world();
        g.row_axis = c.axis;
        // The remainder keeps the index inside the three axes: axis 3 writes to element 0 and axis
        // 7 to element 1.
        g.grid_mins[c.axis % 3] = c.mins;
        g.grid_maxs[c.axis % 3] = c.maxs;
        // A token other than null or inline is put in the table word; the walk succeeding shows
        // that the word is passed over for such an axis.
        if (c.axis == 7) g.words[300] = FF_INSERT;
        Result<ZoneAssets> walked = walk_gfx(g, true);
        if (!c.error.empty()) {
            ASSERT_FALSE(walked);
            EXPECT_EQ(walked.error().root(), c.error);
            continue;
        }
        ASSERT_TRUE(walked) << walked.error().joined();
        const KeptBytes& table = walked->kept.gfx_worlds.at(0).light_grid.row_table;
        EXPECT_EQ(table ? std::optional<std::size_t>(table->size()) : std::nullopt, c.row_table);
    }
}

// An offset token resolves only to a light definition walked earlier. When found, both worlds
// refer to the same kept definition; when not, the second gets an empty reference and "sun light"
// is counted once as missing.
TEST(GfxWorldAssets, SunLightWords) {
    // Two worlds: the first's sun light inline, the second's by offset.
    for (const bool registered : {true, false}) {
        SCOPED_TRACE(registered);
        ZoneImageWriter w({}, 2);
        FfGfxWorld first = tools::ff_box_room_gfx_world();
        first.sun_light_token = FF_INLINE;
        w.entry(0, GFX_MAP, FF_INLINE);
        // The first world must be written before the second is filled in, since the second's token
        // is made from the address where the first's sun light landed.
        const tools::FfGfxWorldPlaced placed = tools::ff_gfx_world(w, first);
        FfGfxWorld second = tools::ff_box_room_gfx_world();
        second.sun_light_token = registered ? ff_offset(placed.sun_light) : GFX_NOWHERE;
        w.entry(1, GFX_MAP, FF_INLINE);
        tools::ff_gfx_world(w, second);
        Result<ZoneAssets> walked = walk_image(w, true);
        ASSERT_TRUE(walked) << walked.error().joined();
        ASSERT_EQ(walked->kept.gfx_worlds.size(), 2u);
        EXPECT_EQ(walked->kept.gfx_worlds[0].sun_light_def, AssetRef(0));
        EXPECT_EQ(walked->kept.light_defs.size(), 1u);
        EXPECT_EQ(walked->kept.gfx_worlds[1].sun_light_def, registered ? AssetRef(0) : AssetRef());
        EXPECT_EQ(walked->missing.count("sun light"), registered ? 0u : 1u);
    }
    FfGfxWorld g = tools::ff_box_room_gfx_world();
    // An insert token is refused here, as this word is a plain pointer that has no slot to fill.
    g.sun_light_token = FF_INSERT;
    Result<ZoneAssets> walked = walk_gfx(g, true);
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().root(), "-2 token on a plain pointer");
}

// The clip map is walked before the graphics world, so its planes are already registered when the
// offset is looked up. With an unknown offset the world is still kept, without planes, and the
// miss is counted.
TEST(GfxWorldAssets, PlanesSharedWithTheClipMap) {
    for (const bool found : {true, false}) {
        SCOPED_TRACE(found);
        tools::FfBoxRoomZone room = tools::ff_box_room_zone();
        ZoneImageWriter& w = room.writer;
        // The box room's last entry is replaced by the graphics world.
        FfGfxWorld g = tools::ff_box_room_gfx_world();
        // The count is taken from the clip map, so that the world describes the same array that
        // the offset points to.
        g.plane_count = static_cast<std::uint32_t>(room.room->planes.size());
        g.words[244] = found ? ff_offset(room.clip_map.addresses.at("planes")) : GFX_NOWHERE;
        w.entry(4, GFX_MAP, FF_INLINE);
        tools::ff_gfx_world(w, g);
        Result<ZoneAssets> walked = walk_image(w, true);
        ASSERT_TRUE(walked) << walked.error().joined();
        const GfxWorld& world = walked->kept.gfx_worlds.at(0);
        if (found) {
            EXPECT_EQ(world.dpvs_planes, walked->kept.clip_maps.at(0).planes);
            EXPECT_EQ(walked->missing.count("planes"), 0u);
        } else {
            EXPECT_FALSE(world.dpvs_planes);
            EXPECT_EQ(walked->missing.at("planes"), 1u);
        }
    }
}

// Inline assets put their own data into the stream in the midst of the world's. If one were read
// at the wrong point, all that follows would shift, so a clean walk with the right indices checks
// the order.
TEST(GfxWorldAssets, InlineReferencesContinueAfterTheirLayout) {
    FfGfxWorld g = tools::ff_box_room_gfx_world();
    tools::FfImage image;
    image.name = "sky";
    image.pixels = {1, 2, 3, 4};
    g.sky_image = {FF_INLINE, image, {}, {}};
    // The same image is written inline twice and gives two kept entries, 0 and 1: an equal name
    // does not merge them.
    g.second_image = {FF_INLINE, image, {}, {}};
    tools::FfMaterial material;
    material.name = "extra";
    g.extra_materials[1] = {FF_INLINE, {}, material, {}};
    g.sun_light_token = FF_INLINE;
    g.static_models = {{FF_INLINE, {}, {}, tools::ff_basic_xmodel("com_crate")}};
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        Result<ZoneAssets> walked = walk_gfx(g, keep);
        ASSERT_TRUE(walked) << walked.error().joined();
        const GfxWorld& world = walked->kept.gfx_worlds.at(0);
        EXPECT_EQ(world.sky_image, AssetRef(0));
        EXPECT_EQ(world.second_image, AssetRef(1));
        // One material comes from the box room itself, the other is the extra one added above.
        EXPECT_EQ(walked->kept.materials.size(), 2u);
        ASSERT_EQ(world.static_models.size(), 1u);
        EXPECT_EQ(world.static_models[0].model, AssetRef(0));
        EXPECT_EQ(world.static_models[0].bytes.size(), 76u);
        EXPECT_EQ(world.sun_light_def, AssetRef(0));
    }
}

// A portal's offset counts as a cell only if it falls on the start of a 56-byte cell inside the
// array. With two cells, 0 and 56 give indices 0 and 1; 4 is not a multiple, -56 lies before the
// array and 112 is one past its end. The rejected ones are no error, the portal just has no cell.
TEST(GfxWorldCells, PortalCellWords) {
    struct Case {
        std::string name;
        std::int64_t offset;
        bool has_cell;
        std::uint32_t index;
    };
    const std::vector<Case> cases = {
        {"first cell", 0, true, 0},   {"second cell", 56, true, 1}, {"into a cell", 4, false, 0},
        {"before the array", -56, false, 0}, {"past the count", 2 * 56, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FfGfxWorld g = tools::ff_box_room_gfx_world();
        tools::FfGfxPortal portal;
        portal.far_cell = c.offset;
        portal.vertices = {{1, 2, 3}, {4, 5, 6}};
        portal.plane = {0, 1, 0, 8};
        g.cells[0].portals = {portal};
        // The second cell makes 56 a valid offset and moves the end of the array to 112.
        g.cells.push_back(tools::ff_gfx_cell(0));
        Result<ZoneAssets> walked = walk_gfx(g, true);
        ASSERT_TRUE(walked) << walked.error().joined();
        const GfxWorldPortal& kept = walked->kept.gfx_worlds.at(0).cells.at(0).portals.at(0);
        EXPECT_EQ(kept.has_cell, c.has_cell);
        if (c.has_cell) {
            EXPECT_EQ(kept.cell_index, c.index);
        }
        EXPECT_EQ(kept.vertices, (std::vector<Vec3>{{1, 2, 3}, {4, 5, 6}}));
        EXPECT_EQ(kept.plane, (std::array<float, 4>{0, 1, 0, 8}));
    }
    FfGfxWorld g = tools::ff_box_room_gfx_world();
    tools::FfGfxPortal insert;
    insert.cell_token = FF_INSERT;
    g.cells[0].portals = {insert};
    Result<ZoneAssets> walked = walk_gfx(g, true);
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().root(), "-2 token on a plain pointer");
}

// Bounds the recursion through cells written inline in portals: 8 levels pass, the ninth is an
// error. Depth 1 is there to show that plain nesting works.
TEST(GfxWorldCells, InlineCellsNestEightDeep) {
    for (const std::uint32_t depth : {1u, 8u, 9u}) {
        SCOPED_TRACE(depth);
        FfGfxWorld g = tools::ff_box_room_gfx_world();
        g.cells = {tools::ff_gfx_cell(depth)};
        Result<ZoneAssets> walked = walk_gfx(g, true);
        if (depth > 8) {
            ASSERT_FALSE(walked);
            EXPECT_EQ(walked.error().root(), "inline cells nest past 8");
            continue;
        }
        ASSERT_TRUE(walked) << walked.error().joined();
        const GfxWorldCell& cell = walked->kept.gfx_worlds.at(0).cells.at(0);
        ASSERT_EQ(cell.portals.size(), 1u);
        // A cell written inline is not an element of the world's cell array, so the portal has no
        // index to give.
        EXPECT_FALSE(cell.portals[0].has_cell);
        EXPECT_EQ(cell.portals[0].vertices.size(), 3u);
    }
}

// Of the cell's parts, the tree's static model list follows the keep flag, while the probes and
// the signed children offset are stored in both modes.
TEST(GfxWorldCells, CountsAndStaticModels) {
    FfGfxWorld g = tools::ff_box_room_gfx_world();
    tools::FfGfxCell& cell = g.cells[0];
    cell.tree[0].static_models = {3, 1};
    cell.tree[0].children_offset = -44;
    cell.probes = {7, 9};
    tools::FfGfxPortal empty;
    // The vertex word is present with a count of 0, which must give an empty list and not an
    // error.
    empty.vertices_token = FF_INLINE;
    empty.vertex_count = 0;
    cell.portals = {empty};
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        Result<ZoneAssets> walked = walk_gfx(g, keep);
        ASSERT_TRUE(walked) << walked.error().joined();
        const GfxWorldCell& kept = walked->kept.gfx_worlds.at(0).cells.at(0);
        const std::vector<std::uint16_t> models = keep ? std::vector<std::uint16_t>{3, 1} : std::vector<std::uint16_t>{};
        EXPECT_EQ(kept.tree.at(0).static_models, models);
        EXPECT_EQ(kept.tree[0].children_offset, -44);
        EXPECT_EQ(kept.reflection_probes, (std::vector<std::uint8_t>{7, 9}));
        ASSERT_EQ(kept.portals.size(), 1u);
        EXPECT_TRUE(kept.portals[0].vertices.empty());
    }
    // Negative counts with present words read nothing for that part.
    FfGfxWorld negative = tools::ff_box_room_gfx_world();
    negative.cells[0].tree_count = -1;
    negative.cells[0].portal_count = -3;
    // Forces the word present, so that the negative count is what stops the read and not a null
    // token.
    negative.cells[0].portal_token = FF_INLINE;
    negative.cells[0].cull_group_count = -2;
    Result<ZoneAssets> walked = walk_gfx(negative, true);
    ASSERT_TRUE(walked) << walked.error().joined();
    const GfxWorldCell& kept = walked->kept.gfx_worlds.at(0).cells.at(0);
    EXPECT_TRUE(kept.tree.empty());
    EXPECT_TRUE(kept.portals.empty());
    EXPECT_TRUE(kept.cull_groups.empty());
}

}  // namespace
}  // namespace brov::cod4::assets::world
