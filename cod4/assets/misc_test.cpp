/*
 * Builds small zone images with the fixture writer, walks them and compares the kept records,
 * handles and block positions with what was written. A test writes its records in the order the
 * walkers read them, so a walker that takes a wrong number of bytes also upsets the assets after
 * it. `walk_image` walks a whole image and gives its assets or an error. `open_walker` leaves the
 * walker in the test's hands, to step asset by asset or to fill its slots first.
 */
#include "cod4/assets/misc.h"

#include <gtest/gtest.h>

#include "cod4/walk.h"
#include "cod4/zone_testing.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::cod4::assets::misc {
namespace {

using testing::open_walker;
using testing::walk_image;
using tools::FF_INLINE;
using tools::FF_NULL;
using tools::FfBlock;
using tools::FfRecord;
using tools::ZoneImageWriter;

// Type numbers as they go into the asset list. The handles carry other numbers: a localized string
// is type 22 here and variant 20 in its handle.
constexpr std::uint32_t PHYS_PRESET = 1;
constexpr std::uint32_t LIGHT_DEF = 17;
constexpr std::uint32_t LOCALIZE = 22;
constexpr std::uint32_t RAW_FILE = 31;
constexpr std::uint32_t STRING_TABLE = 32;

TEST(MiscAssets, KeepsEachKind) {
    ZoneImageWriter w({}, 5);
    w.entry(0, PHYS_PRESET, FF_INLINE);
    tools::ff_phys_preset(w, "physic/wood", "wood");
    w.entry(1, LOCALIZE, FF_INLINE);
    tools::ff_localize(w, "MENU_OK", "Ok");
    w.entry(2, LIGHT_DEF, FF_INLINE);
    // The null image token must leave `image` empty. 7 and 0x1234 differ, so a mix-up of the byte
    // at 8 and the word at 12 would show.
    tools::ff_light_def(w, "light_point", FF_NULL, 7, 0x1234);
    w.entry(3, STRING_TABLE, FF_INLINE);
    // The null second cell must come back as an empty optional in its place; dropping it would
    // shift the two cells after it.
    tools::ff_string_table(w, "mp/table.csv", 2, 2, {"a", std::nullopt, "c", "d"});
    w.entry(4, RAW_FILE, FF_INLINE);
    tools::ff_raw_file(w, "maps/mp/a.gsc", "main(){}");
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_TRUE(walked) << walked.error().joined();
    const KeptAssets& kept = walked->kept;
    ASSERT_EQ(kept.phys_presets.size(), 1u);
    EXPECT_EQ(kept.phys_presets[0].name, "physic/wood");
    EXPECT_EQ(kept.phys_presets[0].second, "wood");
    EXPECT_EQ(kept.phys_presets[0].header.size(), 44u);
    ASSERT_EQ(kept.localizes.size(), 1u);
    EXPECT_EQ(kept.localizes[0].name, "MENU_OK");
    EXPECT_EQ(kept.localizes[0].text, "Ok");
    ASSERT_EQ(kept.light_defs.size(), 1u);
    EXPECT_EQ(kept.light_defs[0].name, "light_point");
    EXPECT_EQ(kept.light_defs[0].image, std::nullopt);
    EXPECT_EQ(kept.light_defs[0].byte, 7);
    EXPECT_EQ(kept.light_defs[0].word, 0x1234u);
    ASSERT_EQ(kept.string_tables.size(), 1u);
    const StringTable& table = kept.string_tables[0];
    EXPECT_EQ(table.columns, 2u);
    EXPECT_EQ(table.rows, 2u);
    EXPECT_EQ(table.cells, (std::vector<std::optional<std::string>>{"a", std::nullopt, "c", "d"}));
    ASSERT_EQ(kept.raw_files.size(), 1u);
    EXPECT_EQ(std::string(kept.raw_files[0].data.begin(), kept.raw_files[0].data.end()), "main(){}");
    // The table is the fourth entry but the first of its kind, so its index is 0.
    EXPECT_EQ(walked->entries[3], (AssetHandle{25, 0}));
    // The string table, walked without `Temp`, left no mark there; the
    // others' headers did.
    EXPECT_EQ(walked->high_water[0], 44u);
}

TEST(MiscAssets, StringTableEdges) {
    {
        ZoneImageWriter w({}, 1);
        w.entry(0, STRING_TABLE, FF_INLINE);
        // 3 columns by 0 rows is a valid size of 0 bytes, so the walk succeeds without cells.
        tools::ff_string_table(w, "empty.csv", 3, 0, {});
        Result<ZoneAssets> walked = walk_image(w);
        ASSERT_TRUE(walked) << walked.error().joined();
        EXPECT_TRUE(walked->kept.string_tables.at(0).cells.empty());
        EXPECT_EQ(walked->high_water[0], 0u);
    }
    {
        // Columns and rows of 2^31 would wrap a 64-bit byte count to 0.
        ZoneImageWriter w({}, 1);
        w.entry(0, STRING_TABLE, FF_INLINE);
        FfRecord header(16);
        // The cells token has to be inline, since the size is computed only when that token is not
        // null. 2^31 * 2^31 * 4 is 2^64, one more than 64 bits can hold.
        header.u32(0, FF_NULL).u32(4, 0x80000000u).u32(8, 0x80000000u).u32(12, FF_INLINE);
        w.record(header);
        std::string joined;
        // The failure must come back as an error value and not as an exception. `joined` is
        // declared outside so that the text outlives the block.
        EXPECT_NO_THROW({
            Result<ZoneAssets> walked = walk_image(w);
            ASSERT_FALSE(walked);
            joined = walked.error().joined();
        });
        EXPECT_EQ(joined, "asset 0 (stringtable): array size [2147483648, 2147483648, 4] overflows");
    }
}

// Raw file data are not aligned. The two files put 2 + 1 and 4 + 4 bytes of names and data into
// the block, 11 in all, which is no multiple of 4, so the string table after them has to be
// aligned by the walker itself.
TEST(MiscAssets, RawFileData) {
    ZoneImageWriter w({}, 3);
    w.entry(0, RAW_FILE, FF_INLINE);
    tools::ff_raw_file(w, "e", "");
    const std::uint32_t after_empty = w.position(FfBlock::Virtual);
    w.entry(1, RAW_FILE, FF_INLINE);
    tools::ff_raw_file(w, "odd", "abc");
    w.entry(2, STRING_TABLE, FF_INLINE);
    const std::uint32_t table = tools::ff_string_table(w, "t", 1, 1, {"x"});
    EXPECT_EQ(table & 3, 0u);
    EXPECT_NE(after_empty, 0u);
    auto open = open_walker(w);
    ASSERT_TRUE(open.walk(0));
    // The empty file took its name and exactly one byte.
    EXPECT_EQ(open.walker->position(ZoneBlock::Virtual), after_empty);
    EXPECT_TRUE(open.walker->kept.raw_files.at(0).data.empty());
    ASSERT_TRUE(open.walk(1));
    ASSERT_TRUE(open.walk(2));
    // The table's header is found under the address the writer gave it, so both sides padded by
    // the same amount.
    EXPECT_EQ(open.walker->headers.at(table), (AssetHandle{25, 0}));
    // The end positions agree only if the three walks together took exactly what was written.
    EXPECT_EQ(open.walker->position(ZoneBlock::Virtual), w.position(FfBlock::Virtual));
}

TEST(MiscAssets, LightDefImageReferences) {
    ZoneImageWriter w({}, 2);
    const std::uint32_t image_slot = 0x40000800;
    w.entry(0, LIGHT_DEF, FF_INLINE);
    tools::ff_light_def(w, "a", tools::ff_offset(image_slot), 0, 0);
    w.entry(1, LIGHT_DEF, FF_INLINE);
    tools::ff_light_def(w, "b", tools::ff_offset(0x40000900), 0, 0);
    auto open = open_walker(w);
    // Puts a handle into the slot before the walk, so the zone needs no image of its own. The
    // light must then hold 3, the handle's index, and not 5, its variant.
    open.walker->slots[image_slot] = AssetHandle{5, 3};
    ASSERT_TRUE(open.walk_all());
    EXPECT_EQ(open.walker->kept.light_defs.at(0).image, 3u);
    EXPECT_EQ(open.walker->kept.light_defs.at(1).image, std::nullopt);
    // The second reference names an empty slot: it is counted once as missing, and `walk_all`
    // still succeeds.
    EXPECT_EQ(open.walker->missing.at("Image"), 1u);
}

TEST(MiscAssets, InsertHeadersReserveASlot) {
    ZoneImageWriter w({}, 2);
    w.entry(0, LOCALIZE, tools::FF_INSERT);
    // Makes by hand the moves that an insert token causes: the 4-byte slot lies in `Virtual` and
    // comes before the asset's own data. It must be reserved before `ff_localize` writes, or the
    // strings would take its place.
    w.push(FfBlock::Temp);
    w.align(4);
    w.push(FfBlock::Virtual);
    w.align(4);
    const std::uint32_t slot = w.reserve(4);
    w.pop();
    w.pop();
    tools::ff_localize(w, "K", "v");
    w.entry(1, LOCALIZE, tools::ff_offset(slot));
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_TRUE(walked) << walked.error().joined();
    EXPECT_EQ(walked->entries[0], (AssetHandle{20, 0}));
    EXPECT_EQ(walked->entries[1], (AssetHandle{20, 0}));
    // The second entry names the slot and gets the first entry's handle, so no second record is
    // appended.
    EXPECT_EQ(walked->kept.localizes.size(), 1u);
}

}  // namespace
}  // namespace brov::cod4::assets::misc
