/*
 * Checks the material walk against zones built by the fixture writer, from a bare header to a zone
 * shaped like a map's. Each test sets an entry, writes its body at once and keeps the placed
 * addresses, which later entries use as references and the checks use to look up recorded ranges.
 * Sizes and positions are compared with the writer's own counts, so a walker that reads the right
 * values but drifts in the stream or in a block still fails. Several tests run with bulk data both
 * kept and skipped, since that may change only whether water grids and pixels are held.
 */
#include "cod4/assets/material.h"

#include <gtest/gtest.h>

#include "cod4/map_zone.h"
#include "cod4/walk.h"
#include "cod4/zone_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::cod4::assets::material {
namespace {

using testing::open_walker;
using testing::walk_image;
using tools::FF_INLINE;
using tools::FF_INSERT;
using tools::FF_NULL;
using tools::ff_offset;
using tools::FfBlock;
using tools::FfImage;
using tools::FfMaterial;
using tools::FfTexture;
using tools::FfWater;
using tools::ZoneImageWriter;

// These are entry-list types. The handle of a kept material carries 3 instead, as the first test
// shows.
constexpr std::uint32_t MATERIAL_ENTRY = 4;
constexpr std::uint32_t IMAGE_ENTRY = 6;
constexpr std::uint32_t FX_ENTRY = 25;

using Missing = std::map<std::string, std::uint32_t, std::less<>>;

// Sets the semantic along with the water, because the walker takes the token for a water record
// only under that semantic.
FfTexture water_texture(FfWater water) {
    FfTexture t;
    t.semantic = WATER_SEMANTIC;
    t.water = water;
    return t;
}

// Leaves tokens and grid sizes at the writer's defaults; the tests that need others change them on
// the result.
FfWater water_of(std::uint32_t m, std::uint32_t n) {
    FfWater water;
    water.m = m;
    water.n = n;
    return water;
}

TEST(MaterialAsset, NullMaterialIsItsHeaderAlone) {
    ZoneImageWriter w({}, 1);
    w.entry(0, MATERIAL_ENTRY, FF_INLINE);
    tools::ff_material(w, FfMaterial{});
    auto open = open_walker(w);
    const std::uint64_t start = open.walker->stream->inflated();
    Result<std::optional<AssetHandle>> handle = open.walk(0);
    ASSERT_TRUE(handle) << handle.error().joined();
    // 3 is the material's number in a handle and 0 its index among the kept materials.
    EXPECT_EQ(*handle, (AssetHandle{3, 0}));
    // The 80 header bytes and nothing more: null tokens must not lead to any further read.
    EXPECT_EQ(open.walker->stream->inflated(), start + 80);
    EXPECT_EQ(open.walker->high_water[0], 80u);
    const Material& m = open.walker->kept.materials.at(0);
    EXPECT_EQ(m.name, "");
    EXPECT_EQ(m.technique_set, std::nullopt);
    EXPECT_TRUE(m.texture_table.empty());
    EXPECT_TRUE(m.constant_table.empty());
    EXPECT_TRUE(m.state_bits_table.empty());
}

TEST(MaterialAsset, HeaderFieldsAndTables) {
    ZoneImageWriter w({}, 2);
    // The image comes first so that it is already kept when the material's texture refers to it.
    w.entry(0, IMAGE_ENTRY, FF_INLINE);
    FfImage image;
    image.name = "images/wall";
    tools::ff_image(w, image);
    FfMaterial m;
    // 1 + 5 bytes of name leave `Virtual` unaligned for both tables.
    m.name = "wall";
    // The header values differ from one another, so a field read at a neighbour's offset cannot
    // pass by chance.
    m.game_flags = 0x12;
    m.sort_key = 9;
    m.surface_type_bits = 0x00400000;
    // Each index equals its position, so checking slot 33 below proves that the run reaches its
    // last byte without a shift.
    for (std::size_t k = 0; k < 34; ++k) m.state_bits_entry[k] = static_cast<std::uint8_t>(k);
    m.state_flags = 0x3;
    m.camera_region = 2;
    m.techset.emplace();
    m.techset->name = "mc_l_sm_r0c0";
    // Semantic 4 is not water, so the token names an image. It is the address of entry 0's slot,
    // and the image found there must be used again, not read a second time.
    m.textures = {{0xCAFE, 1, 2, 3, 4, ff_offset(w.entry_slot(0)), std::nullopt, std::nullopt}};
    // Two constants, because only the second shows that the reader steps by 32 bytes. The checks
    // below look at that one.
    m.constants = {{0x51, "envMapParms", {1, 2, 3, 4}}, {0x52, "colorTint", {0.5f, 0.25f, 0, -1}}};
    m.state_bits = {{0x11, 0x22}};
    w.entry(1, MATERIAL_ENTRY, FF_INLINE);
    const tools::FfMaterialPlaced placed = tools::ff_material(w, m);
    auto open = open_walker(w);
    ASSERT_TRUE(open.walk_all());
    const ZoneWalker& walker = *open.walker;
    // Each table was taken where the writer aligned it.
    EXPECT_EQ(walker.aliases.at(placed.textures), 12u);
    // One range covers the whole table: two entries of 32 bytes.
    EXPECT_EQ(walker.aliases.at(placed.constants), 64u);
    EXPECT_EQ(walker.aliases.at(placed.state_bits), 8u);
    const Material& kept = walker.kept.materials.at(0);
    EXPECT_EQ(kept.name, "wall");
    EXPECT_EQ(kept.game_flags, 0x12);
    EXPECT_EQ(kept.sort_key, 9);
    EXPECT_EQ(kept.surface_type_bits, 0x00400000u);
    EXPECT_EQ(kept.state_bits_entry[33], 33);
    EXPECT_EQ(kept.state_flags, 3);
    EXPECT_EQ(kept.camera_region, 2);
    // Indices into the kept lists, 0 for both the technique set and the image, as each is the
    // first of its kind.
    EXPECT_EQ(kept.technique_set, 0u);
    EXPECT_EQ(walker.kept.tech_sets.at(0).name, "mc_l_sm_r0c0");
    ASSERT_EQ(kept.texture_table.size(), 1u);
    const MaterialTexture& t = kept.texture_table[0];
    EXPECT_EQ(t.name_hash, 0xCAFEu);
    EXPECT_EQ(t.name_start, 1);
    EXPECT_EQ(t.name_end, 2);
    EXPECT_EQ(t.sampler_state, 3);
    EXPECT_EQ(t.semantic, 4);
    EXPECT_EQ(t.image, 0u);
    EXPECT_EQ(t.water, std::nullopt);
    ASSERT_EQ(kept.constant_table.size(), 2u);
    EXPECT_EQ(kept.constant_table[1].name_hash, 0x52u);
    // Nine letters and three NULs: the name is kept at its full stored width and not cut at the
    // first NUL.
    const std::array<std::uint8_t, 12> tint{'c', 'o', 'l', 'o', 'r', 'T', 'i', 'n', 't', 0, 0, 0};
    EXPECT_EQ(kept.constant_table[1].name, tint);
    EXPECT_EQ(kept.constant_table[1].literal, (std::array<float, 4>{0.5f, 0.25f, 0, -1}));
    EXPECT_EQ(kept.state_bits_table, (std::vector<MaterialStateBits>{{{0x11, 0x22}}}));
}

TEST(MaterialAsset, SharedTables) {
    ZoneImageWriter w({}, 5);
    FfMaterial first;
    first.name = "first";
    // One texture with a null image and one with water, so that a shared table is copied with both
    // sorts of entry. The 1 x 2 water has 16 bytes of pairs and 8 of terms.
    first.textures = {{1, 0, 0, 0, 2, FF_NULL, std::nullopt, std::nullopt}, water_texture(water_of(1, 2))};
    first.state_bits = {{7, 8}};
    w.entry(0, MATERIAL_ENTRY, FF_INLINE);
    const tools::FfMaterialPlaced placed = tools::ff_material(w, first);
    FfMaterial second;
    second.texture_token = ff_offset(placed.textures);
    second.texture_count = 2;
    // A constant table at the state bits' address is a miss.
    second.constant_token = ff_offset(placed.state_bits);
    second.constant_count = 1;
    // Refers to the first material's water record from a texture of another material: the water is
    // shared by itself, apart from the table that holds it.
    FfTexture shared_water;
    shared_water.semantic = WATER_SEMANTIC;
    shared_water.image_token = ff_offset(placed.waters.at(0));
    second.state_bits_token = ff_offset(placed.state_bits);
    w.entry(1, MATERIAL_ENTRY, FF_INLINE);
    tools::ff_material(w, second);
    // A count of 0 with an inline table: an empty list entered there.
    FfMaterial empty;
    empty.texture_token = FF_INLINE;
    w.entry(2, MATERIAL_ENTRY, FF_INLINE);
    const tools::FfMaterialPlaced empty_placed = tools::ff_material(w, empty);
    FfMaterial third;
    // A name, so that its table does not land on the empty one's address.
    third.name = "third";
    third.textures = {shared_water};
    // A texture table's address looked up as a constant table, which makes the second miss of that
    // kind.
    third.constant_token = ff_offset(empty_placed.textures);
    third.texture_token = FF_INLINE;
    w.entry(3, MATERIAL_ENTRY, FF_INLINE);
    tools::ff_material(w, third);
    FfMaterial again;
    again.texture_token = ff_offset(empty_placed.textures);
    // The count disagrees with the table on purpose: a reference takes the list as it was entered,
    // so the result must be empty and not three entries long.
    again.texture_count = 3;
    w.entry(4, MATERIAL_ENTRY, FF_INLINE);
    tools::ff_material(w, again);
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        auto open = open_walker(w, keep);
        ASSERT_TRUE(open.walk(0));
        const std::uint64_t after_first = open.walker->stream->inflated();
        ASSERT_TRUE(open.walk(1));
        // The second material has no name and only references, so it consumes its header and
        // nothing else.
        EXPECT_EQ(open.walker->stream->inflated(), after_first + 80);
        ASSERT_TRUE(open.walk(2));
        // A table of 0 bytes leaves no recorded range, yet it is still entered as a shared table,
        // as the fifth material's empty list without a miss shows.
        EXPECT_EQ(open.walker->aliases.count(empty_placed.textures), 0u);
        ASSERT_TRUE(open.walk(3));
        ASSERT_TRUE(open.walk(4));
        const auto& materials = open.walker->kept.materials;
        ASSERT_EQ(materials.size(), 5u);
        EXPECT_TRUE(materials[4].texture_table.empty());
        EXPECT_EQ(materials[1].texture_table, materials[0].texture_table);
        // Equal contents in separate storage: each material owns its copy, so changing one would
        // not alter the other.
        EXPECT_NE(materials[1].texture_table.data(), materials[0].texture_table.data());
        ASSERT_TRUE(materials[1].texture_table.at(1).water);
        // The copy carries the grids exactly when the first reading kept them, because a reference
        // does not go back to the stream.
        EXPECT_EQ(materials[1].texture_table[1].water->grid_pairs.has_value(), keep);
        EXPECT_TRUE(materials[1].constant_table.empty());
        EXPECT_EQ(materials[1].state_bits_table, materials[0].state_bits_table);
        EXPECT_TRUE(materials[2].texture_table.empty());
        EXPECT_EQ(materials[3].texture_table.at(0).water, materials[0].texture_table[1].water);
        EXPECT_TRUE(materials[3].constant_table.empty());
        // One miss from the second material and one from the third. The references that resolved,
        // to textures, state bits and water, add no entry.
        EXPECT_EQ(open.walker->missing, (Missing{{"constant table", 2}}));
    }
}

TEST(MaterialAsset, TableAlignment) {
    // `Virtual` starts at 8 and the name's text takes it to 11: the
    // constant table goes to 16, the others to 12.
    struct Case {
        std::string name;
        FfMaterial material;
        std::uint32_t at;
        std::uint64_t bytes;
    };
    std::vector<Case> cases(3);
    // The last two values are the expected offset in `Virtual` and the table's size in bytes.
    cases[0] = {"texture table", {}, 12, 12};
    cases[0].material.textures = {FfTexture{}};
    cases[1] = {"constant table", {}, 16, 32};
    cases[1].material.constants = {{1, "c", {1, 2, 3, 4}}};
    cases[2] = {"state bits", {}, 12, 8};
    cases[2].material.state_bits = {{5, 6}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZoneImageWriter w({}, 1);
        // The expected offsets depend on this start: 8 plus the three bytes of "ab" and its NUL is
        // 11. If the list ended elsewhere, the cases would no longer test the padding.
        ASSERT_EQ(w.asset_list_end(), 8u);
        c.material.name = "ab";
        w.entry(0, MATERIAL_ENTRY, FF_INLINE);
        const tools::FfMaterialPlaced placed = tools::ff_material(w, c.material);
        // Only one table is placed in each case and the other addresses are 0, so the OR gives the
        // address of the one that exists. The next check would fail if two were set.
        const std::uint32_t table = placed.textures | placed.constants | placed.state_bits;
        ASSERT_EQ(table, tools::ff_address(FfBlock::Virtual, c.at));
        auto open = open_walker(w);
        ASSERT_TRUE(open.walk(0));
        EXPECT_EQ(open.walker->aliases.at(table), c.bytes);
        const Material& m = open.walker->kept.materials.at(0);
        // One entry over all three tables, so the bytes were not also read as another table.
        EXPECT_EQ(m.texture_table.size() + m.constant_table.size() + m.state_bits_table.size(), 1u);
    }
}

TEST(MaterialAsset, WaterGrids) {
    struct Case {
        std::string name;
        FfWater water;
        bool keep;
        // No value means that the grid must be absent; 0 means that it must be present and empty.
        std::optional<std::size_t> pairs;  // the kept grids' sizes
        std::optional<std::size_t> terms;
    };
    // 3 x 2 gives 48 bytes of pairs and 24 of terms. Neither token is inline, and the offset names
    // nothing, yet both grids must be read in place: here any token but null means that the bytes
    // follow.
    FfWater insert_pairs = water_of(3, 2);
    insert_pairs.pairs_token = FF_INSERT;
    insert_pairs.terms_token = ff_offset(0x40000100);
    // The pairs are still read, 2 x 2 x 8 = 32 bytes, while the null token leaves the terms out of
    // the stream altogether.
    FfWater no_terms = water_of(2, 2);
    no_terms.terms_token = FF_NULL;
    const std::vector<Case> cases = {
        {"insert and offset tokens still read inline", insert_pairs, true, 48, 24},
        {"a null token reads nothing", no_terms, true, 32, std::nullopt},
        {"M of 0 kept", water_of(0, 5), true, 0, 0},
        {"N of 0 kept", water_of(5, 0), true, 0, 0},
        {"N of 0 skipped", water_of(5, 0), false, std::nullopt, std::nullopt},
        {"skipped", water_of(2, 2), false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZoneImageWriter w({}, 1);
        FfMaterial m;
        FfWater water = c.water;
        // The image follows the grids in the stream, so finding its name further down proves that
        // exactly the grids' bytes were passed, even when they were skipped.
        water.image.emplace();
        water.image->name = "images/water";
        m.textures = {water_texture(water)};
        w.entry(0, MATERIAL_ENTRY, FF_INLINE);
        const tools::FfMaterialPlaced placed = tools::ff_material(w, m);
        auto open = open_walker(w, c.keep);
        ASSERT_TRUE(open.walk(0));
        const ZoneWalker& walker = *open.walker;
        const MaterialTexture& t = walker.kept.materials.at(0).texture_table.at(0);
        ASSERT_TRUE(t.water);
        EXPECT_EQ(t.water->m, c.water.m);
        EXPECT_EQ(t.water->n, c.water.n);
        EXPECT_EQ(t.water->raw.size(), 68u);
        EXPECT_EQ(t.water->grid_pairs.has_value(), c.pairs.has_value());
        if (c.pairs) {
            EXPECT_EQ(t.water->grid_pairs->size(), *c.pairs);
        }
        EXPECT_EQ(t.water->grid_terms.has_value(), c.terms.has_value());
        if (c.terms) {
            EXPECT_EQ(t.water->grid_terms->size(), *c.terms);
        }
        // The water's image appears on the texture itself, so a reader of textures need not look
        // into the water for it.
        EXPECT_EQ(t.image, 0u);
        EXPECT_EQ(walker.kept.images.at(0).name, "images/water");
        EXPECT_EQ(walker.aliases.at(placed.waters.at(0)), 68u);
        // The same total must come out whether the grids were kept, skipped or empty.
        EXPECT_EQ(walker.high_water[4], w.high_water(FfBlock::Virtual));
    }
}

TEST(MaterialAsset, WaterGridTooLargeFailsBeforeAllocating) {
    ZoneImageWriter w({}, 1);
    // 0x10000 x 0x10000 x 8 is 34359738368, a product that does not fit in 32 bits.
    FfWater water = water_of(0x10000, 0x10000);
    // With both grid sizes set to 0 the writer stores no grid bytes, so only the record claims the
    // huge size.
    water.pair_bytes = 0;
    water.term_bytes = 0;
    FfMaterial m;
    m.textures = {water_texture(water)};
    w.entry(0, MATERIAL_ENTRY, FF_INLINE);
    const tools::FfMaterialPlaced placed = tools::ff_material(w, m);
    const std::uint32_t virtual_size = w.high_water(FfBlock::Virtual);
    // Limits the block to what was really written, so that the claimed grid runs past its end.
    w.set_block_size(FfBlock::Virtual, virtual_size);
    for (bool keep : {false, true}) {
        // Skipping the bytes must be refused just like keeping them: the bound check does not
        // depend on whether bulk data are held.
        Result<ZoneAssets> walked = walk_image(w, keep);
        ASSERT_FALSE(walked);
        // The mask drops the block number from the address, as the message names the block in
        // words. The grid starts right after the 68-byte record, whose end is already a multiple
        // of 4.
        const std::uint32_t grid = (placed.waters.at(0) & 0x0FFFFFFF) + 68;
        EXPECT_EQ(
            walked.error().joined(),
            fmt::format("asset 0 (material): 34359738368 bytes at Virtual {:#x} pass the block's size {:#x}",
                        grid, virtual_size));
    }
}

TEST(MaterialAsset, InsertTokensOnTables) {
    struct Case {
        std::string name;
        FfMaterial material;
    };
    // Each case puts the insert token on one pointer and leaves the rest at defaults, so the
    // refusal can come from that pointer alone.
    std::vector<Case> cases(4);
    cases[0].name = "texture table";
    cases[0].material.texture_token = FF_INSERT;
    cases[1].name = "constant table";
    cases[1].material.constant_token = FF_INSERT;
    cases[2].name = "state bits";
    cases[2].material.state_bits_token = FF_INSERT;
    cases[3].name = "water";
    FfWater water;
    // The token of the water record itself, which is refused, unlike an insert token on one of the
    // grids inside the record.
    water.token = FF_INSERT;
    cases[3].material.textures = {water_texture(water)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZoneImageWriter w({}, 1);
        w.entry(0, MATERIAL_ENTRY, FF_INLINE);
        tools::ff_material(w, c.material);
        Result<ZoneAssets> walked = walk_image(w);
        ASSERT_FALSE(walked);
        EXPECT_EQ(walked.error().joined(), "asset 0 (material): -2 token on a plain pointer");
    }
    // An empty zone is enough here: the handle is walked directly, and the token is refused before
    // any entry or data would be needed.
    auto open = open_walker(ZoneImageWriter({}, 0));
    Result<std::optional<std::uint32_t>> refused =
        walk_asset_material_srv(*open.walker, decode_pointer_token(FF_INSERT), 0x40000000, PUSH_TEMP);
    ASSERT_FALSE(refused);
    // A handle reports the token in its own words, unlike the plain pointers above. There is no
    // asset prefix, since no entry was being walked.
    EXPECT_EQ(refused.error().message(), "-2 token on a Material handle");
}

TEST(MaterialAsset, MaterialHandleNamesAnImage) {
    ZoneImageWriter w({}, 2);
    w.entry(0, IMAGE_ENTRY, FF_INLINE);
    FfImage image;
    image.name = "images/not_a_material";
    tools::ff_image(w, image);
    tools::FfFxElement sprite;
    sprite.kind = 0;
    sprite.visual_count = 1;
    // The address resolves, but to an image. A reference to the wrong kind of asset ends the walk,
    // whereas an unknown sub-table is only counted as missing.
    sprite.visuals = {{ff_offset(w.entry_slot(0)), ""}};
    w.entry(1, FX_ENTRY, FF_INLINE);
    tools::ff_fx(w, "fx/odd", {sprite});
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().joined(), "asset 1 (fx): Material handle names a image");
}

TEST(MaterialAsset, InlineMaterialsOfOtherAssets) {
    const auto named = [](std::string name) {
        FfMaterial m;
        m.name = std::move(name);
        m.state_bits = {{1, 2}};
        return m;
    };
    ZoneImageWriter w({}, 4);
    tools::FfFxElement pair;
    // With kind 9 a single visual holds two material tokens, so a count of 1 still leads to two
    // inline materials.
    pair.kind = 9;
    pair.visual_count = 1;
    pair.visuals = {{FF_INLINE, ""}, {FF_INLINE, ""}};
    pair.materials = {{0, named("fx/pair_a")}, {1, named("fx/pair_b")}};
    w.entry(0, FX_ENTRY, FF_INLINE);
    tools::ff_fx(w, "fx/pairs", {pair});
    w.entry(1, 19, FF_INLINE);
    // The font's second material is left out, so the font adds one name to the list and not two.
    tools::ff_font(w, "fonts/f", 1, FF_INLINE, {named("fonts/f_a"), std::nullopt});
    tools::FfMenu menu;
    menu.window.material = named("menu/back");
    tools::FfMenuItem item;
    item.window.material = named("menu/item");
    menu.items = {item};
    w.entry(2, 21, FF_INLINE);
    tools::ff_menu(w, menu);
    tools::FfWeapon weapon;
    weapon.strings = {{0, "m4_mp"}};
    weapon.materials = {{780, named("hud/m4")}, {1304, named("kill/m4")}};
    w.entry(3, 23, FF_INLINE);
    tools::ff_weapon(w, weapon);
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_TRUE(walked) << walked.error().joined();
    std::vector<std::string> names;
    for (const Material& m : walked->kept.materials) names.push_back(m.name);
    // Materials are appended as they are met inside their owners, so this list is also the walk's
    // order, and each position in it is the index that the owners must hold below.
    EXPECT_EQ(names, (std::vector<std::string>{"fx/pair_a", "fx/pair_b", "fonts/f_a", "menu/back",
                                               "menu/item", "hud/m4", "kill/m4"}));
    EXPECT_EQ(walked->kept.fonts.at(0).materials[0], 2u);
    EXPECT_EQ(walked->kept.menus.at(0).window.material, 3u);
    EXPECT_EQ(walked->kept.menus.at(0).items.at(0)->window.material, 4u);
    // Weapon materials are found by field name: the one written at 780 comes back as "hudIcon" and
    // the one at 1304 as "killIcon".
    EXPECT_EQ(walked->kept.weapons.at(0).materials.at("hudIcon"), 5u);
    EXPECT_EQ(walked->kept.weapons.at(0).materials.at("killIcon"), 6u);
    EXPECT_TRUE(walked->missing.empty());
}

TEST(MaterialAsset, MapShapedZoneWalksWhole) {
    tools::FfMapMaterialZone zone = tools::ff_map_material_zone(12, 6, 8, 300);
    // Kept: loaded as a map's zone, which refuses any unresolved reference;
    // clear: walked as a common zone.
    brov::testing::TempDir dir;
    const std::filesystem::path path = dir / "zone/english/mp_materials.ff";
    // Only the kept pass needs the file, as a map zone is opened by path; the other pass walks the
    // writer directly.
    ASSERT_TRUE(tools::write_file_bytes(path, tools::fastfile_bytes(zone.writer.image())));
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        Result<ZoneAssets> walked =
            keep ? open_and_walk_map_zone(path, "mp_materials") : walk_image(zone.writer, false);
        ASSERT_TRUE(walked) << walked.error().joined();
        // Holds for the common walk too, where a miss would not have failed by itself.
        EXPECT_TRUE(walked->missing.empty());
        const KeptAssets& kept = walked->kept;
        EXPECT_EQ(kept.images.size(), zone.images);
        EXPECT_EQ(kept.tech_sets.size(), zone.tech_sets);
        EXPECT_EQ(walked->techniques.size(), zone.techniques);
        EXPECT_EQ(kept.materials.size(), zone.materials);
        EXPECT_EQ(kept.light_defs.size(), 1u);
        EXPECT_EQ(kept.fx.size(), 1u);
        EXPECT_EQ(kept.fonts.size(), 1u);
        for (std::size_t b = 0; b < 9; ++b) {
            // Every one of the nine blocks must end where the writer's did; the block number is
            // printed when one differs.
            EXPECT_EQ(walked->high_water[b], zone.writer.high_water(static_cast<FfBlock>(b))) << b;
        }
        // Pixels only when bulk data are kept, once per definition.
        for (const Image& image : kept.images) {
            ASSERT_TRUE(image.load_def) << image.name;
            EXPECT_EQ(image.load_def->data != nullptr, keep);
        }
        // Material 1 uses material 0's texture table by reference, so the two must match, water
        // included.
        const Material& odd = kept.materials.at(1);
        EXPECT_EQ(odd.texture_table, kept.materials.at(0).texture_table);
        ASSERT_TRUE(odd.texture_table.at(1).water);
        EXPECT_EQ(odd.texture_table[1].water->grid_pairs.has_value(), keep);
        // Later sets share the first sets' techniques, which share one
        // vertex shader.
        EXPECT_EQ(kept.tech_sets.at(5).techniques[0], kept.tech_sets.at(1).techniques[0]);
        EXPECT_EQ(walked->techniques.at(3).passes.at(0).vertex_shader,
                  walked->techniques.at(0).passes.at(0).vertex_shader);
        // The light definition's image is the last one appended, which pins the index at the far
        // end of a long list.
        EXPECT_EQ(kept.light_defs[0].image, kept.images.size() - 1);
        // The font's second material is likewise the last of all materials.
        EXPECT_EQ(kept.fonts[0].materials[1], kept.materials.size() - 1);
    }
}

}  // namespace
}  // namespace brov::cod4::assets::material
