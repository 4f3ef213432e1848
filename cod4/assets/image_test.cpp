/*
 * Builds small zones in memory, walks them, and compares the kept images and the block and stream
 * counts with what was written. In each test an entry's type and token are set first and its body
 * is written right after, in the order the walker will read it. A zone is then either opened and
 * walked entry by entry, which lets a test measure what one entry consumed, or walked whole for
 * its final lists. Addresses returned by the writing helpers serve later entries as reference
 * tokens.
 */
#include "cod4/assets/image.h"

#include <gtest/gtest.h>

#include "cod4/walk.h"
#include "cod4/zone_testing.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::cod4::assets::material {
namespace {

using testing::open_walker;
using testing::walk_image;
using tools::FF_INLINE;
using tools::FF_INSERT;
using tools::FF_NULL;
using tools::ff_offset;
using tools::FfImage;
using tools::ZoneImageWriter;

// The type number in a zone's entry list, which differs from the number in a kept handle: an entry
// of type 6 gives a handle equal to {5, 1} below.
constexpr std::uint32_t IMAGE_TYPE = 6;
constexpr std::uint32_t MATERIAL_TYPE_OF_TABLE = 4;

// 13 is odd, so the first 256 bytes all differ and a shifted read shows up: bytes 0, 1 and 20 are
// 1, 14 and 5 (261 cut to eight bits).
std::vector<std::uint8_t> image_pixels(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return out;
}

TEST(ImageAsset, HeaderValuesAndTheEmptyImage) {
    ZoneImageWriter w({}, 2);
    w.entry(0, IMAGE_TYPE, FF_INLINE);
    FfImage empty;
    // With no definition and no name, the whole image is its 36-byte header.
    empty.def_token = FF_NULL;
    tools::ff_image(w, empty);
    FfImage full;
    full.name = "images/$white";
    full.map_type = 3;
    full.semantic = 2;
    full.size = {512, 256, 1};
    full.category = 4;
    full.delay_load = true;
    full.level_count = 10;
    full.def_flags = 0x21;
    // The third dimension, 7, differs from the header's depth of 1, so taking one record's value
    // for the other's would fail the checks below.
    full.dimensions = {512, 256, 7};
    full.format = 0x33545844;
    full.pixels = image_pixels(40);
    w.entry(1, IMAGE_TYPE, FF_INLINE);
    tools::ff_image(w, full);
    auto open = open_walker(w, true);
    // Read before the walk, so that the difference afterwards is what entry 0 alone consumed.
    const std::uint64_t start = open.walker->stream->inflated();
    ASSERT_TRUE(open.walk(0));
    EXPECT_EQ(open.walker->stream->inflated(), start + 36);
    EXPECT_EQ(open.walker->high_water[0], 36u);
    // Walks the same zone again from its start; the walker opened above has only passed entry 0
    // and does not contribute to this result.
    Result<ZoneAssets> walked = walk_image(w, true);
    ASSERT_TRUE(walked) << walked.error().joined();
    ASSERT_EQ(walked->kept.images.size(), 2u);
    const Image& a = walked->kept.images[0];
    EXPECT_EQ(a.name, "");
    EXPECT_EQ(a.load_def, std::nullopt);
    const Image& b = walked->kept.images[1];
    EXPECT_EQ(b.name, "images/$white");
    EXPECT_EQ(b.map_type, 3);
    EXPECT_EQ(b.semantic, 2);
    EXPECT_EQ(b.width, 512);
    EXPECT_EQ(b.height, 256);
    EXPECT_EQ(b.depth, 1);
    EXPECT_EQ(b.category, 4);
    EXPECT_TRUE(b.delay_load);
    ASSERT_TRUE(b.load_def);
    EXPECT_EQ(b.load_def->level_count, 10);
    EXPECT_EQ(b.load_def->flags, 0x21);
    EXPECT_EQ(b.load_def->dimensions, (std::array<std::uint16_t, 3>{512, 256, 7}));
    EXPECT_EQ(b.load_def->format, 0x33545844u);
    EXPECT_EQ(b.load_def->data_size, 40u);
    ASSERT_TRUE(b.load_def->data);
    EXPECT_EQ(*b.load_def->data, image_pixels(40));
    // The second number is the index among the kept images: the empty image took 0, so this one is
    // 1.
    EXPECT_EQ(walked->entries[1], (AssetHandle{5, 1}));
    // Both headers were taken at `Temp` 0, the definition after the second.
    EXPECT_EQ(walked->high_water[0], 36u + 16 + 40);
}

TEST(ImageAsset, SharedLoadDefinitions) {
    // Both passes expect the same stream and block counts. Keeping bulk data decides only whether
    // the pixels are held.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        ZoneImageWriter w({}, 5);
        FfImage first;
        first.name = "first";
        first.pixels = image_pixels(64);
        w.entry(0, IMAGE_TYPE, FF_INLINE);
        const tools::FfImagePlaced placed = tools::ff_image(w, first);
        // Taken after the first image is written and before the second, so the later check sees
        // only the second name: six letters and a NUL, 7 bytes.
        const std::uint32_t virtual_before = w.position(tools::FfBlock::Virtual);
        FfImage second;
        second.name = "second";
        second.def_token = ff_offset(placed.def);
        w.entry(1, IMAGE_TYPE, FF_INLINE);
        tools::ff_image(w, second);
        // A material's (empty) texture table, then an image whose definition
        // names that table's address: a sub-record of another kind.
        tools::FfMaterial material;
        // The table has no entries, but an inline token still gives it an address under its own
        // kind.
        material.texture_token = FF_INLINE;
        w.entry(2, MATERIAL_TYPE_OF_TABLE, FF_INLINE);
        const tools::FfMaterialPlaced table = tools::ff_material(w, material);
        FfImage wrong = second;
        // Shared records are looked up by kind as well as address, so this address, though in use,
        // yields no load definition.
        wrong.def_token = ff_offset(table.textures);
        w.entry(3, IMAGE_TYPE, FF_INLINE);
        tools::ff_image(w, wrong);
        FfImage nowhere = second;
        // An address under which nothing was entered, for the second sort of miss.
        nowhere.def_token = ff_offset(0x40000F00);
        w.entry(4, IMAGE_TYPE, FF_INLINE);
        tools::ff_image(w, nowhere);
        auto open = open_walker(w, keep);
        ASSERT_TRUE(open.walk(0));
        const std::uint64_t after_first = open.walker->stream->inflated();
        ASSERT_TRUE(open.walk(1));
        // The second image's header and name, and nothing of a definition.
        EXPECT_EQ(open.walker->stream->inflated(), after_first + 36 + 7);
        EXPECT_EQ(open.walker->position(ZoneBlock::Virtual), virtual_before + 7);
        Result<ZoneAssets> walked = walk_image(w, keep);
        ASSERT_TRUE(walked) << walked.error().joined();
        const auto& images = walked->kept.images;
        // Five entries give four images because entry 2 is the material. Images 2 and 3 are
        // therefore entries 3 and 4, kept although their definitions were not found.
        ASSERT_EQ(images.size(), 4u);
        ASSERT_TRUE(images[0].load_def && images[1].load_def);
        EXPECT_TRUE(image_load_def_eq(*images[0].load_def, *images[1].load_def));
        // Compares the pointers, not the bytes: both images must hold the one pixel buffer. When
        // pixels are skipped both are null, which the next check tells apart.
        EXPECT_EQ(images[0].load_def->data, images[1].load_def->data);
        EXPECT_EQ(images[0].load_def->data != nullptr, keep);
        EXPECT_EQ(images[2].load_def, std::nullopt);
        EXPECT_EQ(images[3].load_def, std::nullopt);
        // A miss is counted under the kind that was looked for and does not end the walk; the two
        // bad tokens add up to 2.
        EXPECT_EQ(walked->missing,
                  (std::map<std::string, std::uint32_t, std::less<>>{{"image load def", 2}}));
        // All nine blocks are compared, so bytes charged to a wrong block fail here even if the
        // total is right.
        EXPECT_EQ(walked->high_water,
                  (std::array<std::uint32_t, 9>{w.high_water(tools::FfBlock::Temp), 0, 0, 0,
                                                w.high_water(tools::FfBlock::Virtual), 0, 0, 0, 0}));
    }
}

TEST(ImageAsset, InsertedDefinitionIsEnteredUnderItsSlot) {
    ZoneImageWriter w({}, 3);
    FfImage first;
    // An insert token reserves a slot, and the definition is then known by the slot's address
    // instead of its head's.
    first.def_token = FF_INSERT;
    first.pixels = image_pixels(8);
    w.entry(0, IMAGE_TYPE, FF_INLINE);
    const tools::FfImagePlaced placed = tools::ff_image(w, first);
    FfImage by_slot;
    by_slot.def_token = ff_offset(placed.slot);
    w.entry(1, IMAGE_TYPE, FF_INLINE);
    tools::ff_image(w, by_slot);
    FfImage by_head;
    // Names the head itself, which would work after an inline token but is a miss after an insert
    // token.
    by_head.def_token = ff_offset(placed.def);
    w.entry(2, IMAGE_TYPE, FF_INLINE);
    tools::ff_image(w, by_head);
    Result<ZoneAssets> walked = walk_image(w, true);
    ASSERT_TRUE(walked) << walked.error().joined();
    const auto& images = walked->kept.images;
    ASSERT_TRUE(images.at(0).load_def);
    ASSERT_TRUE(images.at(1).load_def);
    EXPECT_EQ(images[1].load_def->data, images[0].load_def->data);
    EXPECT_EQ(*images[0].load_def->data, image_pixels(8));
    EXPECT_EQ(images.at(2).load_def, std::nullopt);
    EXPECT_EQ(walked->missing.at("image load def"), 1u);
    // Compared with the writer's own count, so that whatever the insert token takes in this block
    // must be taken by the walker too.
    EXPECT_EQ(walked->high_water[4], w.high_water(tools::FfBlock::Virtual));
}

TEST(ImageAsset, PixelsAreBulkData) {
    struct Case {
        std::size_t size;
        bool keep;
    };
    // Size 0 with bulk data kept must give a pointer to an empty buffer, not null. Whether pixels
    // are held is thus told by the pointer and not by the size.
    for (const Case c : {Case{4096, false}, Case{4096, true}, Case{0, false}, Case{0, true}}) {
        SCOPED_TRACE(::testing::Message() << c.size << (c.keep ? " kept" : " skipped"));
        ZoneImageWriter w({}, 1);
        FfImage image;
        image.pixels = image_pixels(c.size);
        w.entry(0, IMAGE_TYPE, FF_INLINE);
        const tools::FfImagePlaced placed = tools::ff_image(w, image);
        auto open = open_walker(w, c.keep);
        Result<std::optional<AssetHandle>> walked = open.walk(0);
        ASSERT_TRUE(walked) << walked.error().joined();
        const ZoneWalker& walker = *open.walker;
        // Skipped pixels take the same room as kept ones: 36 + 16 + 4096 = 4148 in both passes of
        // the larger case.
        EXPECT_EQ(walker.high_water[0], 36u + 16 + c.size);
        const std::optional<ImageLoadDef>& def = walker.kept.images.at(0).load_def;
        ASSERT_TRUE(def);
        // The stored byte count survives even when the pixels themselves are skipped.
        EXPECT_EQ(def->data_size, c.size);
        EXPECT_EQ(def->data != nullptr, c.keep);
        if (c.keep) {
            EXPECT_EQ(*def->data, image_pixels(c.size));
        }
        // The pixels' range is recorded only when there are any.
        EXPECT_EQ(walker.aliases.count(placed.def + 16), c.size == 0 ? 0u : 1u);
        // The 16-byte head has a range of its own, whether or not pixels follow it.
        EXPECT_EQ(walker.aliases.at(placed.def), 16u);
    }
}

TEST(ImageAsset, LightDefinitionWalksItsImageInline) {
    ZoneImageWriter w({}, 2);
    FfImage image;
    image.name = "lights/falloff";
    image.pixels = image_pixels(32);
    w.entry(0, 17, FF_INLINE);
    // The returned address is that of the first light definition's record; 4 bytes into it lies
    // its image token, which the second definition refers to.
    const std::uint32_t first = tools::ff_light_def(w, "light_point", FF_NULL, 5, 6, image);
    w.entry(1, 17, FF_INLINE);
    tools::ff_light_def(w, "again", ff_offset(first + 4), 0, 0);
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_TRUE(walked) << walked.error().joined();
    // Two light definitions but one image: a reference by slot must resolve to the kept image and
    // not append a copy.
    ASSERT_EQ(walked->kept.images.size(), 1u);
    EXPECT_EQ(walked->kept.images[0].name, "lights/falloff");
    EXPECT_EQ(walked->kept.light_defs.at(0).image, 0u);
    EXPECT_EQ(walked->kept.light_defs.at(0).byte, 5);
    // The second names the image by the first one's slot.
    EXPECT_EQ(walked->kept.light_defs.at(1).image, 0u);
    EXPECT_TRUE(walked->missing.empty());
}

}  // namespace
}  // namespace brov::cod4::assets::material
