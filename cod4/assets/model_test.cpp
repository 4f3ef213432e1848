#include "cod4/assets/model.h"

#include <gtest/gtest.h>

#include "cod4/map_zone.h"
#include "cod4/walk.h"
#include "testing/temp_dir.h"
#include "cod4/zone_testing.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::cod4::assets::model {
namespace {

using testing::open_walker;
using testing::walk_image;
using tools::FF_INLINE;
using tools::FF_INSERT;
using tools::FF_NULL;
using tools::FfBlock;
using tools::ff_offset;
using tools::FfXAnim;
using tools::ZoneImageWriter;

constexpr std::uint32_t XANIM_TYPE = 2;
constexpr std::size_t VIRTUAL = static_cast<std::size_t>(FfBlock::Virtual);

// Walks a zone of `anims`, one entry each, and checks that the walk took
// exactly the bytes the writer laid out.
std::vector<XAnim> walk_anims(const std::vector<FfXAnim>& anims) {
    ZoneImageWriter w({}, anims.size());
    for (std::size_t i = 0; i < anims.size(); ++i) {
        w.entry(i, XANIM_TYPE, FF_INLINE);
        tools::ff_xanim(w, anims[i]);
    }
    auto open = open_walker(w);
    Status walked = open.walk_all();
    EXPECT_TRUE(walked) << walked.error().joined();
    EXPECT_EQ(open.walker->positions[VIRTUAL], w.position(FfBlock::Virtual));
    EXPECT_EQ(open.walker->stream->inflated(), w.image().size());
    return open.walker->kept.xanims;
}

std::vector<std::uint8_t> xanim_bytes(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + 7 * i);
    return out;
}

TEST(XAnimAsset, NullPointersTakeTheHeaderAlone) {
    FfXAnim anim;
    anim.frame_count = 30;
    anim.bone_counts = {1, 2, 0, 0, 0, 3, 0, 0, 0, 3};
    anim.looping = true;
    anim.anim_kind = 4;
    anim.unread = 0xBEEF;
    anim.frame_rate = 30.0f;
    anim.frequency = 0.5f;
    ZoneImageWriter w({}, 1);
    w.entry(0, XANIM_TYPE, FF_INLINE);
    tools::ff_xanim(w, anim);
    auto open = open_walker(w);
    const std::uint64_t start = open.walker->stream->inflated();
    Result<std::optional<AssetHandle>> handle = open.walk(0);
    ASSERT_TRUE(handle) << handle.error().joined();
    EXPECT_EQ(*handle, (AssetHandle{1, 0}));
    EXPECT_EQ(open.walker->stream->inflated(), start + 88);
    ASSERT_EQ(open.walker->kept.xanims.size(), 1u);
    const XAnim& a = open.walker->kept.xanims[0];
    EXPECT_EQ(a.name, "");
    EXPECT_EQ(a.frame_count, 30);
    EXPECT_EQ(a.bone_counts, (std::array<std::uint8_t, 10>{1, 2, 0, 0, 0, 3, 0, 0, 0, 3}));
    EXPECT_TRUE(a.looping);
    EXPECT_FALSE(a.delta);
    EXPECT_EQ(a.anim_kind, 4);
    EXPECT_EQ(a.frame_rate, 30.0f);
    EXPECT_EQ(a.frequency, 0.5f);
    EXPECT_TRUE(a.bone_names.empty());
    EXPECT_TRUE(a.notetracks.empty());
    for (const auto* bytes : {&a.dataByte, &a.dataShort, &a.dataInt, &a.randomDataShort, &a.randomDataByte,
                              &a.randomDataInt, &a.indices}) {
        EXPECT_TRUE(bytes->empty());
    }
    EXPECT_EQ(a.delta_part, std::nullopt);
}

TEST(XAnimAsset, AnyNonZeroPointerReadsInPlace) {
    for (std::uint32_t token : {FF_INLINE, FF_INSERT, ff_offset(tools::ff_address(FfBlock::Virtual, 0x40))}) {
        SCOPED_TRACE(token);
        FfXAnim anim;
        anim.name = "viewmodel_reload";
        anim.bone_counts[9] = 3;
        anim.bone_names_token = token;
        anim.bone_names = {7, 0, 65535};
        anim.notetracks_token = token;
        anim.notetracks = {{2, 0, 0.25f}};
        anim.arrays[0] = {token, xanim_bytes(3, 1)};
        std::vector<XAnim> kept = walk_anims({anim});
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].name, "viewmodel_reload");
        EXPECT_EQ(kept[0].bone_names, (std::vector<std::uint16_t>{7, 0, 65535}));
        EXPECT_EQ(kept[0].notetracks, (std::vector<XAnimNotetrack>{{2, 0.25f}}));
        EXPECT_EQ(kept[0].dataByte, xanim_bytes(3, 1));
    }
}

TEST(XAnimAsset, KeyDataArraysKeepTheStoredBytesAtTheirAlignments) {
    FfXAnim anim;
    anim.frame_count = 10;
    // Odd lengths between them make every alignment matter.
    anim.arrays[0] = {FF_INLINE, xanim_bytes(1, 10)};
    anim.arrays[1] = {FF_INLINE, xanim_bytes(2, 20)};
    anim.arrays[2] = {FF_INLINE, xanim_bytes(8, 30)};
    anim.arrays[3] = {FF_INLINE, xanim_bytes(6, 40)};
    anim.arrays[4] = {FF_INLINE, xanim_bytes(3, 50)};
    anim.arrays[5] = {FF_INLINE, xanim_bytes(4, 60)};
    anim.arrays[6] = {FF_INLINE, xanim_bytes(5, 70)};
    std::vector<XAnim> kept = walk_anims({anim});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].dataByte, xanim_bytes(1, 10));
    EXPECT_EQ(kept[0].dataShort, xanim_bytes(2, 20));
    EXPECT_EQ(kept[0].dataInt, xanim_bytes(8, 30));
    EXPECT_EQ(kept[0].randomDataShort, xanim_bytes(6, 40));
    EXPECT_EQ(kept[0].randomDataByte, xanim_bytes(3, 50));
    EXPECT_EQ(kept[0].randomDataInt, xanim_bytes(4, 60));
    EXPECT_EQ(kept[0].indices, xanim_bytes(5, 70));
}

TEST(XAnimAsset, FrameCountDecidesTheIndexWidth) {
    struct Case {
        std::uint16_t frames;
        std::size_t index_bytes;
    };
    for (const Case& c : {Case{255, 1}, Case{256, 2}}) {
        SCOPED_TRACE(c.frames);
        FfXAnim anim;
        anim.frame_count = c.frames;
        anim.arrays[0] = {FF_INLINE, xanim_bytes(1, 3)};
        anim.arrays[6] = {FF_INLINE, xanim_bytes(4 * c.index_bytes, 9)};
        anim.delta_token = FF_INLINE;
        tools::FfXAnimQuat quat;
        quat.frames = {0, 200, 254};
        quat.values = {1, -1, 2, -2, 3, -3};
        anim.delta_part.quat = quat;
        std::vector<XAnim> kept = walk_anims({anim});
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].indices, xanim_bytes(4 * c.index_bytes, 9));
        ASSERT_TRUE(kept[0].delta_part);
        EXPECT_EQ(kept[0].delta_part->quat_keys,
                  (std::vector<XAnimQuatKey>{{0, {1, -1}}, {200, {2, -2}}, {254, {3, -3}}}));
    }
}

TEST(XAnimAsset, TranslationShapes) {
    FfXAnim one;
    one.delta_token = FF_INLINE;
    one.delta_part.trans = tools::FfXAnimTrans{};
    one.delta_part.trans->key = {1.5f, -2.0f, 8.0f};

    FfXAnim four;
    four.delta_token = FF_INLINE;
    tools::FfXAnimTrans t;
    t.mins = {-1.0f, 0.0f, 10.0f};
    t.size = {0.5f, 2.0f, 0.25f};
    t.frames = {0, 3, 7, 9};
    t.values = {0, 1, 2, 3, 4, 5, 6, 7, 8, 65535, 100, 40000};
    four.delta_part.trans = t;

    FfXAnim unvalued = four;
    unvalued.delta_part.trans->frames_token = FF_NULL;
    // A rotation after the translation shows where the walk stopped.
    unvalued.delta_part.quat = tools::FfXAnimQuat{{5, -6}, FF_INLINE, {}, {}};

    std::vector<XAnim> kept = walk_anims({one, four, unvalued});
    ASSERT_EQ(kept.size(), 3u);
    for (const XAnim& a : kept) ASSERT_TRUE(a.delta_part);
    const XAnimDeltaPart& p1 = *kept[0].delta_part;
    EXPECT_EQ(p1.trans_keys, (std::vector<XAnimTransKey>{{0, {1.5f, -2.0f, 8.0f}}}));
    EXPECT_TRUE(p1.trans_raw.empty());
    EXPECT_EQ(p1.trans_mins, (std::array<float, 3>{}));
    EXPECT_EQ(p1.trans_size, (std::array<float, 3>{}));
    EXPECT_TRUE(p1.quat_keys.empty());

    const XAnimDeltaPart& p4 = *kept[1].delta_part;
    ASSERT_EQ(p4.trans_keys.size(), 4u);
    ASSERT_EQ(p4.trans_raw.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(p4.trans_keys[i].frame, t.frames[i]);
        for (std::size_t a = 0; a < 3; ++a) {
            const std::uint16_t raw = t.values[3 * i + a];
            EXPECT_EQ(p4.trans_raw[i][a], raw);
            EXPECT_EQ(p4.trans_keys[i].value[a], t.mins[a] + t.size[a] * static_cast<float>(raw));
        }
    }
    EXPECT_EQ(p4.trans_mins, t.mins);
    EXPECT_EQ(p4.trans_size, t.size);

    const XAnimDeltaPart& pn = *kept[2].delta_part;
    EXPECT_TRUE(pn.trans_keys.empty());
    EXPECT_TRUE(pn.trans_raw.empty());
    EXPECT_EQ(pn.trans_mins, t.mins);
    EXPECT_EQ(pn.trans_size, t.size);
    EXPECT_EQ(pn.quat_keys, (std::vector<XAnimQuatKey>{{0, {5, -6}}}));
}

TEST(XAnimAsset, SmallValuesFollowTheIndexListAndWideOnesAlign) {
    // Two one-byte indexes after the 32 bytes of the translation's head
    // leave the position 2 past a multiple of 4.
    for (bool small : {true, false}) {
        SCOPED_TRACE(small);
        FfXAnim anim;
        anim.delta_token = FF_INLINE;
        tools::FfXAnimTrans t;
        t.small = small;
        t.mins = {0.0f, 0.0f, 0.0f};
        t.size = {1.0f, 1.0f, 1.0f};
        t.frames = {0, 1};
        t.values = {11, 12, 13, 200, 201, 202};
        anim.delta_part.trans = t;
        anim.arrays[0] = {FF_INLINE, xanim_bytes(1, 77)};
        std::vector<XAnim> kept = walk_anims({anim});
        ASSERT_EQ(kept.size(), 1u);
        ASSERT_TRUE(kept[0].delta_part);
        EXPECT_EQ(kept[0].delta_part->trans_raw,
                  (std::vector<std::array<std::uint16_t, 3>>{{11, 12, 13}, {200, 201, 202}}));
        EXPECT_EQ(kept[0].dataByte, xanim_bytes(1, 77));
    }
}

TEST(XAnimAsset, RotationWithoutValuesKeepsNoKeys) {
    FfXAnim anim;
    anim.delta_token = FF_INLINE;
    anim.delta_part.quat = tools::FfXAnimQuat{{}, FF_NULL, {0, 4, 8}, {}};
    anim.arrays[2] = {FF_INLINE, xanim_bytes(4, 5)};
    std::vector<XAnim> kept = walk_anims({anim});
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_TRUE(kept[0].delta_part);
    EXPECT_TRUE(kept[0].delta_part->quat_keys.empty());
    EXPECT_EQ(kept[0].dataInt, xanim_bytes(4, 5));
}

TEST(XAnimAsset, AnEmptyArrayAlignsAndRecordsNothing) {
    FfXAnim anim;
    anim.arrays[0] = {FF_INLINE, xanim_bytes(1, 1)};
    anim.arrays[2] = {FF_INLINE, {}};
    anim.arrays[4] = {FF_INLINE, xanim_bytes(2, 2)};
    ZoneImageWriter w({}, 1);
    w.entry(0, XANIM_TYPE, FF_INLINE);
    const std::uint32_t first = w.position(FfBlock::Virtual);
    tools::ff_xanim(w, anim);
    auto open = open_walker(w);
    ASSERT_TRUE(open.walk(0));
    const XAnim& a = open.walker->kept.xanims.at(0);
    EXPECT_TRUE(a.dataInt.empty());
    EXPECT_EQ(a.randomDataByte, xanim_bytes(2, 2));
    // `dataByte` at `first`; the empty `dataInt` aligned after it, where
    // `randomDataByte` then lies.
    const std::uint32_t aligned = (first + 1 + 3) & ~3u;
    const auto at = [](std::uint32_t position) { return tools::ff_address(FfBlock::Virtual, position); };
    const auto& aliases = open.walker->aliases;
    EXPECT_EQ(aliases.count(at(first)), 1u);
    ASSERT_EQ(aliases.count(at(aligned)), 1u);
    EXPECT_EQ(aliases.at(at(aligned)), 2u);
    for (std::uint32_t p = first + 1; p < aligned; ++p) EXPECT_EQ(aliases.count(at(p)), 0u);
    EXPECT_EQ(open.walker->positions[VIRTUAL], aligned + 2);
}

TEST(XAnimAsset, NotetrackBytesTwoAndThreeAreNotRead) {
    std::vector<XAnim> kept;
    for (std::uint16_t unread : {std::uint16_t{0}, std::uint16_t{0xFFFF}}) {
        FfXAnim anim;
        anim.notetracks_token = FF_INLINE;
        anim.notetracks = {{3, unread, 0.5f}, {9, unread, 1.0f}};
        kept.push_back(walk_anims({anim}).at(0));
    }
    EXPECT_EQ(kept[0].notetracks, (std::vector<XAnimNotetrack>{{3, 0.5f}, {9, 1.0f}}));
    EXPECT_EQ(kept[1].notetracks, kept[0].notetracks);
}

TEST(XAnimAsset, ShortStreamFailsTheZone) {
    FfXAnim anim;
    anim.arrays[1] = {FF_INLINE, xanim_bytes(40, 1)};
    ZoneImageWriter w({}, 1);
    w.entry(0, XANIM_TYPE, FF_INLINE);
    tools::ff_xanim(w, anim);
    std::vector<std::uint8_t> image = w.image();
    image.resize(image.size() - 10);
    Result<FastfileHeader> header = testing::open_image(std::move(image));
    ASSERT_TRUE(header) << header.error().joined();
    Result<ZoneAssets> walked = walk_zone_assets_srv(std::move(*header), false);
    ASSERT_FALSE(walked);
    EXPECT_NE(walked.error().joined().find("asset 0 (xanim)"), std::string::npos) << walked.error().joined();
}

TEST(XAnimAsset, KeptInTheZoneWalk) {
    ZoneImageWriter w({}, 2);
    FfXAnim anim;
    anim.name = "pb_stand_alert";
    w.entry(0, XANIM_TYPE, FF_INLINE);
    tools::ff_xanim(w, anim);
    w.entry(1, XANIM_TYPE, ff_offset(w.entry_slot(0)));
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_TRUE(walked) << walked.error().joined();
    ASSERT_EQ(walked->kept.xanims.size(), 1u);
    EXPECT_EQ(walked->kept.xanims[0].name, "pb_stand_alert");
    EXPECT_EQ(walked->entries[0], (AssetHandle{1, 0}));
    EXPECT_EQ(walked->entries[1], (AssetHandle{1, 0}));
    EXPECT_TRUE(walked->missing.empty());
}

TEST(XAnimAsset, AMapShapedAnimationSetWalksWholeInBothKeepModes) {
    constexpr std::size_t ANIMS = 20;
    const ZoneImageWriter w = tools::ff_map_anim_zone(ANIMS);
    brov::testing::TempDir dir;
    const std::filesystem::path path = dir / "mp_anims.ff";
    ASSERT_TRUE(tools::write_file_bytes(path, tools::fastfile_bytes(w.image())));
    Result<ZoneAssets> common = walk_image(w, false);
    ASSERT_TRUE(common) << common.error().joined();
    Result<ZoneAssets> map = open_and_walk_map_zone(path, "mp_anims");
    ASSERT_TRUE(map) << map.error().joined();
    for (const ZoneAssets* walked : {&*common, &*map}) {
        ASSERT_EQ(walked->kept.xanims.size(), ANIMS);
        EXPECT_EQ(walked->entries.at(ANIMS), (AssetHandle{1, 0}));
        EXPECT_TRUE(walked->missing.empty());
        EXPECT_EQ(walked->high_water[VIRTUAL], w.high_water(FfBlock::Virtual));
        EXPECT_EQ(walked->high_water[0], w.high_water(FfBlock::Temp));
        EXPECT_EQ(walked->kept.xanims[19].name, "mp_anim_19");
        for (const XAnim& anim : walked->kept.xanims) {
            ASSERT_TRUE(anim.delta_part);
            EXPECT_EQ(anim.bone_names, (std::vector<std::uint16_t>{1, 2}));
            EXPECT_EQ(anim.notetracks.size(), 2u);
        }
        EXPECT_EQ(walked->kept.xanims[1].delta_part->trans_keys.size(), 3u);
        EXPECT_EQ(walked->kept.xanims[3].delta_part->quat_keys.size(), 3u);
    }
    EXPECT_EQ(common->inflated_end, map->inflated_end);
}

}  // namespace
}  // namespace brov::cod4::assets::model
