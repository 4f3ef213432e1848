/*
 * Builds zone images with a writer, walks them and compares what the animation and model walkers
 * kept with what was put in. Most of the small cases go through helpers that also compare the
 * walker's block positions and the count of stream bytes with the writer's own, so a read of the
 * wrong length fails even when the kept values look right. The animation tests come first and the
 * model tests follow, each group ending with larger zones that are walked both with and without
 * bulk data kept. A test lays out its assets in the order the walk meets them, since an address
 * can be referred to by a later asset once the earlier one is written. Cases that must fail
 * compare the joined error text, which names the asset's entry and type.
 */
#include "cod4/assets/model.h"

#include <gtest/gtest.h>

#include <variant>

#include "cod4/map_zone.h"
#include "cod4/walk.h"
#include "cod4/zone_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::cod4::assets::model {
namespace {

using testing::open_walker;
using testing::walk_image;
using tools::FF_INLINE;
using tools::FF_INSERT;
using tools::FF_NULL;
using tools::ff_offset;
using tools::FfBlock;
using tools::FfXAnim;
using tools::FfXModel;
using tools::ZoneImageWriter;

// The type number stored in a zone entry, which is not the number in the handle: an entry of type
// 2 yields `AssetHandle{1, 0}` in the tests below, and an entry of type 3 yields a handle starting
// with 2.
constexpr std::uint32_t XANIM_TYPE = 2;
constexpr std::size_t VIRTUAL = static_cast<std::size_t>(FfBlock::Virtual);

// Walks a zone of `anims`, one entry each, and checks that the walk took
// exactly the bytes the writer laid out.
std::vector<XAnim> walk_anims(const std::vector<FfXAnim>& anims) {
    // The entry count is fixed when the writer is made. Each entry's token is then written just
    // before its asset, so the data lie in the order in which the walk reaches the entries.
    ZoneImageWriter w({}, anims.size());
    for (std::size_t i = 0; i < anims.size(); ++i) {
        w.entry(i, XANIM_TYPE, FF_INLINE);
        tools::ff_xanim(w, anims[i]);
    }
    auto open = open_walker(w);
    Status walked = open.walk_all();
    // EXPECT is used because GoogleTest's ASSERT macros need a function returning void. After a
    // failed walk this helper therefore still returns what was kept so far, which is why callers
    // assert the size before they index the result.
    EXPECT_TRUE(walked) << walked.error().joined();
    // Position and stream count are compared separately. The position shows that the arrays were
    // placed in the virtual block as the writer placed them, and the stream count shows that
    // nothing is left over and nothing extra was taken.
    EXPECT_EQ(open.walker->positions[VIRTUAL], w.position(FfBlock::Virtual));
    EXPECT_EQ(open.walker->stream->inflated(), w.image().size());
    // The list is copied out here, because the walker that owns it goes away with `open` when the
    // function returns.
    return open.walker->kept.xanims;
}

// Bytes rising by 7 from `seed`, wrapping at 256: three bytes from seed 1 are 1, 8 and 15.
// Neighbouring bytes differ, so an array read one byte too early or too late does not compare
// equal.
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
    // A nonzero filler for a header field the walker ignores. No expectation below mentions it,
    // and it would spoil a neighbouring value if it were read into one.
    anim.unread = 0xBEEF;
    anim.frame_rate = 30.0f;
    anim.frequency = 0.5f;
    ZoneImageWriter w({}, 1);
    w.entry(0, XANIM_TYPE, FF_INLINE);
    tools::ff_xanim(w, anim);
    auto open = open_walker(w);
    // Taken after the walker is opened, so whatever opening consumed is left out and the
    // difference below is the cost of this one asset: the 88 header bytes, with not even a
    // terminator for the name.
    const std::uint64_t start = open.walker->stream->inflated();
    Result<std::optional<AssetHandle>> handle = open.walk(0);
    ASSERT_TRUE(handle) << handle.error().joined();
    // The second number is the index among the kept animations, 0 for the first one kept.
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

// An animation pointer is a mere "present" flag, so the inline, insert and offset tokens must all
// give the same result. A walker that looked the offset up, or refused the insert token as the
// model walker does for its plain pointers, would fail here for one token and pass for the others.
TEST(XAnimAsset, AnyNonZeroPointerReadsInPlace) {
    for (std::uint32_t token : {FF_INLINE, FF_INSERT, ff_offset(tools::ff_address(FfBlock::Virtual, 0x40))}) {
        SCOPED_TRACE(token);
        FfXAnim anim;
        anim.name = "viewmodel_reload";
        // The last of the ten counts gives the number of bone names. It is the one count set here,
        // so the three names below can be read in full only if the length comes from it.
        anim.bone_counts[9] = 3;
        anim.bone_names_token = token;
        // Both ends of the u16 range are included: 0 must be kept as an ordinary index and 65535
        // must not turn negative or be taken for a marker.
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
    // Below 256 frames an index takes one byte, so the five bytes given to `indices` further down
    // are five whole indexes. With two-byte indexes an odd length could not be stored.
    anim.frame_count = 10;
    // Odd lengths between them make every alignment matter.
    anim.arrays[0] = {FF_INLINE, xanim_bytes(1, 10)};
    anim.arrays[1] = {FF_INLINE, xanim_bytes(2, 20)};
    anim.arrays[2] = {FF_INLINE, xanim_bytes(8, 30)};
    // This is `randomDataShort`, whose count is a u32 at header offset 32, apart from the u16
    // counts of the arrays around it. The lengths differ from array to array, so a count taken
    // from the wrong field changes what is read, and the seeds differ so that swapped arrays do
    // not compare equal.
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

// The frame count sets the width of both the `indices` array and the frame indexes in the delta
// part. The same four indexes and three rotation keys are laid out on both sides of the limit.
TEST(XAnimAsset, FrameCountDecidesTheIndexWidth) {
    struct Case {
        std::uint16_t frames;
        std::size_t index_bytes;
    };
    // The two sides of the limit: 255 frames still use one byte per index, and 256 is the first
    // count that uses two. A test with `>` in place of `>=` in the walker would misread the second
    // case.
    for (const Case& c : {Case{255, 1}, Case{256, 2}}) {
        SCOPED_TRACE(c.frames);
        FfXAnim anim;
        anim.frame_count = c.frames;
        // One byte ahead of the indexes puts them at an odd distance from where `dataByte` starts,
        // which matters once they are two bytes wide.
        anim.arrays[0] = {FF_INLINE, xanim_bytes(1, 3)};
        anim.arrays[6] = {FF_INLINE, xanim_bytes(4 * c.index_bytes, 9)};
        anim.delta_token = FF_INLINE;
        tools::FfXAnimQuat quat;
        // Each frame number fits in one byte, so one expected key list serves both widths.
        quat.frames = {0, 200, 254};
        // Two i16 per key, so six values make the three keys expected below. The negative ones
        // show that the components are read as signed.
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

// A translation comes in three forms: one key stored directly as floats, several keys stored as
// raw integers with an offset and a scale, and several keys whose values are absent. Walking all
// three in one zone means that a wrong length in one also upsets the animations after it.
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
    // Three raw values for each of the four keys, decoded as mins + size * raw with no division by
    // 65535. The last key, 65535, 100 and 40000, becomes -1 + 0.5 * 65535 = 32766.5, 0 + 2 * 100 =
    // 200 and 10 + 0.25 * 40000 = 10010.
    t.values = {0, 1, 2, 3, 4, 5, 6, 7, 8, 65535, 100, 40000};
    four.delta_part.trans = t;

    FfXAnim unvalued = four;
    // With this pointer null the frames and values in the struct yield no keys. The mins and size
    // belong to the translation itself and are still kept.
    unvalued.delta_part.trans->frames_token = FF_NULL;
    // A rotation after the translation shows where the walk stopped.
    unvalued.delta_part.quat = tools::FfXAnimQuat{{5, -6}, FF_INLINE, {}, {}};

    std::vector<XAnim> kept = walk_anims({one, four, unvalued});
    ASSERT_EQ(kept.size(), 3u);
    for (const XAnim& a : kept) ASSERT_TRUE(a.delta_part);
    const XAnimDeltaPart& p1 = *kept[0].delta_part;
    // A single key gets frame 0, because no frame list is stored for it, and its floats are taken
    // as they are. The raw list, mins and size stay empty or zero, so code using them has to check
    // for more than one key first.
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
            // An exact comparison of floats is fine here: the sizes are powers of two and the
            // products small enough that a float holds each result without rounding.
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
        // The head and the two indexes take 34 bytes. Small values are one byte each and take the
        // next 6, while wide values first skip to the next multiple of 4, at 36, and take 12.
        // Aligning the small ones, or not aligning the wide ones, would give wrong keys.
        SCOPED_TRACE(small);
        FfXAnim anim;
        anim.delta_token = FF_INLINE;
        tools::FfXAnimTrans t;
        t.small = small;
        t.mins = {0.0f, 0.0f, 0.0f};
        t.size = {1.0f, 1.0f, 1.0f};
        t.frames = {0, 1};
        // Each value fits in a byte, so both widths can store the same keys. The second key is
        // above 127 and would come out wrong if the bytes were read as signed.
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
    // Three frame indexes are given but the pointer is null. A key needs both a frame and a value,
    // so the result is no keys at all and not three keys with zero values.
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
    // Read after the entry is written and before the animation. `dataByte` is later expected at
    // exactly this position, which also shows that the 88-byte header takes no room in the virtual
    // block.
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
    // The alias table is keyed by full address, so a position in the virtual block is turned into
    // one first.
    const auto at = [](std::uint32_t position) { return tools::ff_address(FfBlock::Virtual, position); };
    const auto& aliases = open.walker->aliases;
    EXPECT_EQ(aliases.count(at(first)), 1u);
    ASSERT_EQ(aliases.count(at(aligned)), 1u);
    // The table's value is the length in bytes. A 2 shows that the entry belongs to
    // `randomDataByte`; had the empty `dataInt` been recorded at the same address, its length
    // would be 0. With `first` at 0, for example, the aligned position is 4 and the walk ends at
    // 6.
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
        // `at` throws if nothing was kept, so a failed walk ends the test with an exception and
        // not with a read past the end.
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
    // The 40 bytes of `dataShort` come last in the image, so cutting 10 leaves the walk short in
    // the middle of an array. The result has to be an error for the whole zone and not an
    // animation with 30 bytes.
    image.resize(image.size() - 10);
    Result<FastfileHeader> header = testing::open_image(std::move(image));
    ASSERT_TRUE(header) << header.error().joined();
    Result<ZoneAssets> walked = walk_zone_assets_srv(std::move(*header), false);
    ASSERT_FALSE(walked);
    // A search for part of the text, because what matters is that the error names the entry and
    // its type, whatever the stream adds about the cause.
    EXPECT_NE(walked.error().joined().find("asset 0 (xanim)"), std::string::npos) << walked.error().joined();
}

TEST(XAnimAsset, KeptInTheZoneWalk) {
    ZoneImageWriter w({}, 2);
    FfXAnim anim;
    anim.name = "pb_stand_alert";
    w.entry(0, XANIM_TYPE, FF_INLINE);
    tools::ff_xanim(w, anim);
    // The second entry refers to the first entry's slot. It must resolve to the same handle, so
    // two entries share one kept animation and its data are stored once.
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
    // The directory has to outlive the map load below, which reads the zone from a file. The other
    // walk takes the same image straight from memory.
    brov::testing::TempDir dir;
    const std::filesystem::path path = dir / "mp_anims.ff";
    ASSERT_TRUE(tools::write_file_bytes(path, tools::fastfile_bytes(w.image())));
    Result<ZoneAssets> common = walk_image(w, false);
    ASSERT_TRUE(common) << common.error().joined();
    Result<ZoneAssets> map = open_and_walk_map_zone(path, "mp_anims");
    ASSERT_TRUE(map) << map.error().joined();
    for (const ZoneAssets* walked : {&*common, &*map}) {
        ASSERT_EQ(walked->kept.xanims.size(), ANIMS);
        // The entry after the twenty animations is a reference back to the first, so it resolves
        // to index 0 and adds nothing to the kept list.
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
    // Keeping bulk data may change what is held in memory but not how much of the stream is
    // consumed. If the two totals differed, one mode would be reading the zone wrongly.
    EXPECT_EQ(common->inflated_end, map->inflated_end);
}

constexpr std::uint32_t XMODEL_TYPE = 3;

// Walks every entry of `w` and checks that the walk took exactly the bytes
// the writer laid out, in every block.
testing::OpenWalker xmodel_walk(const ZoneImageWriter& w, bool keep = false) {
    auto open = open_walker(w, keep);
    Status walked = open.walk_all();
    EXPECT_TRUE(walked) << walked.error().joined();
    // Models spread their data over several blocks, so a vertex array put in the wrong block can
    // leave the stream total right. Comparing each block by itself catches that, and the trace
    // names the block that differs.
    for (std::size_t b = 0; b < ZONE_BLOCK_COUNT; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(open.walker->positions[b], w.position(static_cast<FfBlock>(b)));
        EXPECT_EQ(open.walker->high_water[b], w.high_water(static_cast<FfBlock>(b)));
    }
    EXPECT_EQ(open.walker->stream->inflated(), w.image().size());
    return open;
}

// One model as entry 0, with the placement the writer reports.
struct XModelZone {
    ZoneImageWriter writer{{}, 1};
    tools::FfXModelPlaced placed;
    // The model is written during construction and not referred to afterwards. `placed` gives the
    // addresses the writer chose, which tests use to look things up in the walker's tables.
    explicit XModelZone(const FfXModel& model) {
        writer.entry(0, XMODEL_TYPE, FF_INLINE);
        placed = tools::ff_xmodel(writer, model);
    }
};

// The reference points into the walker owned by `open`, so `open` must stay alive while it is
// used. A missing model throws at `at(0)` after the size check has been reported.
const XModel& only_model(const testing::OpenWalker& open) {
    EXPECT_EQ(open.walker->kept.xmodels.size(), 1u);
    return open.walker->kept.xmodels.at(0);
}

std::vector<std::uint8_t> xmodel_pattern(std::uint64_t n, std::uint32_t seed) {
    return tools::ff_pattern_bytes(n, seed);
}

TEST(XModelAsset, SkeletonArrayLengthsFollowTheBoneCounts) {
    struct Case {
        std::uint8_t bones, roots;
        std::uint64_t k;
    };
    // The first case has more root bones than bones, where k has to be 0; a plain unsigned
    // subtraction would wrap to a huge length. The second has a positive k, and the third reaches
    // 0 with equal counts.
    for (const Case& c : {Case{2, 3, 0}, Case{3, 1, 2}, Case{2, 2, 0}}) {
        SCOPED_TRACE(::testing::Message() << int(c.bones) << " bones, " << int(c.roots) << " roots");
        FfXModel model;
        model.name = "skeleton";
        model.num_bones = c.bones;
        model.num_root_bones = c.roots;
        const std::uint64_t n = c.bones;
        // In the order of the `skeleton` array: bone names, parent list, rotations, translations,
        // part classes, base matrices, bone info. Three bones with one root give k = 2 and the
        // lengths 6, 2, 16, 32, 3, 96 and 120.
        const std::array<std::uint64_t, 7> lengths = {2 * n, c.k, 8 * c.k, 16 * c.k, n, 32 * n, 40 * n};
        for (std::size_t a = 0; a < 7; ++a) {
            model.skeleton[a] = {FF_INLINE, xmodel_pattern(lengths[a], static_cast<std::uint32_t>(a))};
        }
        const XModelZone zone(model);
        const auto open = xmodel_walk(zone.writer);
        const XModel& kept = only_model(open);
        EXPECT_EQ(kept.num_bones, c.bones);
        EXPECT_EQ(kept.num_root_bones, c.roots);
        EXPECT_EQ(kept.bone_names.size(), n);
        EXPECT_EQ(kept.parent_list, model.skeleton[1].bytes);
        EXPECT_EQ(kept.bone_quats, model.skeleton[2].bytes);
        EXPECT_EQ(kept.bone_trans, model.skeleton[3].bytes);
        EXPECT_EQ(kept.part_classes, model.skeleton[4].bytes);
        EXPECT_EQ(kept.base_mats, model.skeleton[5].bytes);
        EXPECT_EQ(kept.bone_info, model.skeleton[6].bytes);
        EXPECT_EQ(kept.bone_trans.size(), 16 * c.k);
        EXPECT_EQ(kept.bone_info.size(), 40 * n);
        // The blobs are entered under their kinds for later models.
        EXPECT_EQ(open.walker->blobs.at("base mats").count(zone.placed.skeleton[5]), 1u);
    }
}

TEST(XModelAsset, AModelWithNullSkeletonArraysIsKeptEmpty) {
    FfXModel model;
    model.name = "no_bones";
    model.num_bones = 3;
    model.num_root_bones = 1;
    const XModelZone zone(model);
    const auto open = xmodel_walk(zone.writer);
    const XModel& kept = only_model(open);
    EXPECT_EQ(kept.name, "no_bones");
    // The bone count is kept as stored although the arrays are empty, so code that reads a kept
    // model must go by the size of each array and not by `num_bones`.
    EXPECT_EQ(kept.num_bones, 3);
    for (const auto* bytes : {&kept.parent_list, &kept.bone_quats, &kept.bone_trans, &kept.part_classes,
                              &kept.base_mats, &kept.bone_info}) {
        EXPECT_TRUE(bytes->empty());
    }
    EXPECT_TRUE(kept.bone_names.empty());
    // A null pointer means there is nothing to find, so it is not counted as missing; that count
    // is for addresses that fail to resolve.
    EXPECT_TRUE(open.walker->missing.empty());
}

TEST(XModelAsset, EmptyArraysStillAlignTheirPointers) {
    // The three-byte name leaves the position unaligned.
    FfXModel none;
    none.name = "ab";
    none.surface_count = 0;
    none.surfaces_token = FF_INLINE;
    // A negative count is treated as none, and the kept `coll_surface_count` becomes 0 and not -1.
    // The inline pointer still aligns the position, as it does for the zero surface count above.
    none.coll_count = -1;
    none.coll_token = FF_INLINE;
    {
        const XModelZone zone(none);
        const auto open = xmodel_walk(zone.writer);
        const XModel& kept = only_model(open);
        EXPECT_EQ(open.walker->positions[VIRTUAL] % 4, 0u);
        EXPECT_TRUE(kept.surfaces.empty());
        EXPECT_TRUE(kept.materials.empty());
        EXPECT_EQ(kept.coll_surface_count, 0);
        EXPECT_TRUE(kept.coll_surfaces.empty());
    }
    FfXModel negative;
    negative.name = "ab";
    tools::FfCollSurface coll;
    coll.triangles_token = FF_INLINE;
    // Here the surface exists and its triangle count is negative. The triangles come out empty
    // while the bounds and the three values of the surface are kept.
    coll.triangle_count = -2;
    coll.mins = {-1, -2, -3};
    coll.maxs = {1, 2, 3};
    coll.value = 7;
    coll.contents = 0x10;
    coll.surface_flags = 0x20;
    negative.coll_surfaces = {coll};
    const XModelZone zone(negative);
    const auto open = xmodel_walk(zone.writer);
    const XModel& kept = only_model(open);
    EXPECT_EQ(kept.coll_surface_count, 1);
    ASSERT_EQ(kept.coll_surfaces.size(), 1u);
    EXPECT_EQ(kept.coll_surfaces[0], (XModelCollSurface{{}, {-1, -2, -3}, {1, 2, 3}, 7, 0x10, 0x20}));
}

TEST(XModelAsset, HeaderScalarsLodsAndCollisionSurfaces) {
    FfXModel model = tools::ff_basic_xmodel("barrel");
    for (std::size_t i = 0; i < 4; ++i) {
        const auto v = static_cast<std::uint16_t>(i + 1);
        // The last number fills the four bytes of the 28-byte record that are not kept: a float,
        // two u16 and four u32 make 24. For the fourth LOD the kept values are 400, then 4 and 8,
        // then 4, 0, 0 and 9.
        model.lods[i] = {100.0f * v, {v, static_cast<std::uint16_t>(2 * v)}, {v, 0, 0, 9}, 0xDEADBEEF};
    }
    // The LOD count is 1, yet the loop below expects all four records. They are kept as stored,
    // and the count has to be consulted separately to know how many apply.
    model.lod_count = 1;
    // The top bit is set to show that the byte is kept as an unsigned 128.
    model.coll_lod = 0x80;
    model.flags = 3;
    model.contents = 0x2000;
    model.mins = {-1, -1, 0};
    model.maxs = {1, 1, 2};
    const XModelZone zone(model);
    const auto open = xmodel_walk(zone.writer);
    const XModel& kept = only_model(open);
    EXPECT_EQ(kept.name, "barrel");
    for (std::size_t i = 0; i < 4; ++i) {
        const auto v = static_cast<std::uint16_t>(i + 1);
        EXPECT_EQ(kept.lods[i],
                  (XModelLod{100.0f * v, {v, static_cast<std::uint16_t>(2 * v)}, {v, 0, 0, 9}}));
    }
    EXPECT_EQ(kept.lod_count, 1);
    EXPECT_EQ(kept.coll_lod, 0x80);
    EXPECT_EQ(kept.flags, 3);
    EXPECT_EQ(kept.contents, 0x2000u);
    EXPECT_EQ(kept.radius, 2.0f);
    EXPECT_EQ(kept.mins, (Vec3{-1, -1, 0}));
    EXPECT_EQ(kept.maxs, (Vec3{1, 1, 2}));
    ASSERT_EQ(kept.coll_surfaces.size(), 1u);
    EXPECT_EQ(kept.coll_surfaces[0].triangles, model.coll_surfaces[0].triangles);
    EXPECT_EQ(kept.coll_surfaces[0].maxs, (Vec3{1, 1, 1}));
    EXPECT_EQ(kept.materials, (std::vector<std::optional<std::uint32_t>>{std::nullopt}));
    EXPECT_FALSE(kept.phys_preset);
    EXPECT_FALSE(kept.phys_geoms);
}

TEST(XModelAsset, NameAndPhysicsGeometryTokens) {
    struct Case {
        std::string name;
        std::uint32_t name_token;
        std::uint32_t geoms_token;
        // Declared with the same comparator as the walker's own `missing` map, since two maps with
        // different comparator types cannot be compared.
        std::map<std::string, std::uint32_t, std::less<>> missing;
    };
    // Only the unresolved name is counted as missing. A null name is simply empty, and a geometry
    // list given by offset is left out without being counted.
    const std::vector<Case> cases = {
        {"null name", FF_NULL, FF_NULL, {}},
        {"unresolved name", ff_offset(0x40000F00), FF_NULL, {{"string", 1}}},
        {"geometry by offset", FF_NULL, ff_offset(0x40000F00), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FfXModel model;
        model.name_token = c.name_token;
        model.phys_geoms_token = c.geoms_token;
        const XModelZone zone(model);
        const auto open = xmodel_walk(zone.writer);
        const XModel& kept = only_model(open);
        EXPECT_EQ(kept.name, "");
        EXPECT_FALSE(kept.phys_geoms);
        EXPECT_EQ(kept.lods.size(), 4u);
        EXPECT_EQ(open.walker->missing, c.missing);
    }
    FfXModel insert;
    insert.phys_geoms_token = FF_INSERT;
    const XModelZone zone(insert);
    // A model that fails has no walker state worth looking at, so the whole-zone walk is used and
    // its error text compared.
    Result<ZoneAssets> walked = walk_image(zone.writer);
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().joined(), "asset 0 (xmodel): -2 token on a plain pointer");
}

TEST(XModelAsset, PhysicsPresetAndMaterialsWalkInline) {
    FfXModel model = tools::ff_basic_xmodel("crate");
    model.surfaces.push_back(model.surfaces[0]);
    model.surfaces[1].rigid_token = FF_NULL;
    model.materials[1].name = "mc/crate";
    model.phys_preset = "physic/crate";
    const XModelZone zone(model);
    const auto open = xmodel_walk(zone.writer);
    const XModel& kept = only_model(open);
    // There is one slot per surface, and an empty slot stays in place so that slots and surfaces
    // keep matching. The 0 is the index among the kept materials, not the slot number.
    EXPECT_EQ(kept.materials, (std::vector<std::optional<std::uint32_t>>{std::nullopt, 0}));
    ASSERT_EQ(open.walker->kept.materials.size(), 1u);
    EXPECT_EQ(open.walker->kept.materials[0].name, "mc/crate");
    EXPECT_EQ(kept.phys_preset, 0u);
    EXPECT_EQ(open.walker->kept.phys_presets.at(0).name, "physic/crate");
    EXPECT_TRUE(kept.surfaces[1].rigid_vert_lists.empty());
}

TEST(XModelAsset, BlendVertexLengths) {
    struct Case {
        std::array<std::uint16_t, 4> counts;
        std::size_t bytes;
    };
    // A blend vertex of the four counts takes 2, 6, 10 and 14 bytes. One of each makes 32, and
    // three of the first with two of the last make 3 * 2 + 2 * 14 = 34.
    for (const Case& c : {Case{{0, 0, 0, 0}, 0}, Case{{1, 1, 1, 1}, 32}, Case{{3, 0, 0, 2}, 34}}) {
        SCOPED_TRACE(c.bytes);
        FfXModel model;
        tools::FfXModelSurface surface;
        surface.blend_counts = c.counts;
        surface.seed = 5;
        model.surfaces = {surface};
        // Nothing else is recorded where the blend vertices start.
        model.materials_token = FF_NULL;
        const XModelZone zone(model);
        const auto open = xmodel_walk(zone.writer, true);
        const XModel& kept = only_model(open);
        ASSERT_EQ(kept.surfaces.size(), 1u);
        // With bulk data kept, a zero length still yields a blob, an empty one. A null blob is
        // left for data that were not kept or not found, so the two cases can be told apart.
        ASSERT_TRUE(kept.surfaces[0].verts_blend);
        EXPECT_EQ(*kept.surfaces[0].verts_blend, xmodel_pattern(c.bytes, 5));
        // A zero length leaves no entry in the alias table, as otherwise a later pointer to that
        // address could resolve to an empty range.
        EXPECT_EQ(open.walker->aliases.count(zone.placed.bulk.at(0)[0]), c.bytes == 0 ? 0u : 1u);
    }
}

TEST(XModelAsset, BulkBytesAreConsumedInTheirBlocksAndKeptOnlyWithKeep) {
    const FfXModel model = tools::ff_basic_xmodel("bulk");
    const XModelZone zone(model);
    // Blend vertices, vertices and triangles, in stream order: 2 * 2 + 1 * 6 = 10 bytes, 4 * 32 =
    // 128 and 2 * 6 = 12.
    const std::array<std::uint64_t, 3> lengths = {10, 128, 12};
    // The top four bits of an address hold the block number.
    EXPECT_EQ(zone.placed.bulk.at(0)[1] >> 28, static_cast<std::uint32_t>(FfBlock::Vertex));
    EXPECT_EQ(zone.placed.bulk.at(0)[2] >> 28, static_cast<std::uint32_t>(FfBlock::Index));
    EXPECT_GT(zone.writer.high_water(FfBlock::Vertex), 0u);
    EXPECT_GT(zone.writer.high_water(FfBlock::Index), 0u);
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        const auto open = xmodel_walk(zone.writer, keep);
        const XModelSurface& surface = only_model(open).surfaces.at(0);
        for (std::size_t a = 0; a < 3; ++a) {
            // The address and length are recorded in both modes. Later references can therefore be
            // resolved even when the bytes themselves were dropped.
            EXPECT_EQ(open.walker->aliases.at(zone.placed.bulk[0][a]), lengths[a]);
        }
        EXPECT_EQ(surface.vertex_count, 4);
        EXPECT_EQ(surface.triangle_count, 2);
        EXPECT_EQ(surface.blend_counts, (std::array<std::uint16_t, 4>{2, 1, 0, 0}));
        EXPECT_EQ(surface.rigid_vert_lists, (std::vector<RigidVertList>{{{0, 4, 0, 2}}}));
        if (keep) {
            ASSERT_TRUE(surface.verts_blend && surface.verts0 && surface.tris);
            EXPECT_EQ(*surface.verts_blend, xmodel_pattern(10, 7));
            EXPECT_EQ(*surface.verts0, xmodel_pattern(128, 8));
            EXPECT_EQ(*surface.tris, xmodel_pattern(12, 9));
        } else {
            EXPECT_FALSE(surface.verts_blend);
            EXPECT_FALSE(surface.verts0);
            EXPECT_FALSE(surface.tris);
        }
    }
}

TEST(XModelAsset, RigidVertListsAreSharedByAddress) {
    FfXModel first;
    first.name = "first";
    tools::FfXModelSurface surface;
    // The inline tree has a node count of -5, which stands for no nodes, and three leaves. Its
    // bytes have to be consumed before the next list's data can be read correctly, though nothing
    // of the tree is kept.
    tools::FfRigidVertList tree_list{{1, 2, 3, 4}, FF_INLINE, {-5, FF_INLINE, 3, FF_INLINE}};
    tools::FfRigidVertList plain{{5, 6, 7, 8}, FF_NULL, {}};
    tools::FfRigidVertList unresolved_tree{{9, 9, 9, 9}, ff_offset(0x40000F00), {}};
    surface.rigid_lists = {tree_list, plain, unresolved_tree};
    first.surfaces = {surface};
    ZoneImageWriter w({}, 2);
    w.entry(0, XMODEL_TYPE, FF_INLINE);
    const tools::FfXModelPlaced placed = tools::ff_xmodel(w, first);
    FfXModel second;
    second.name = "second";
    tools::FfXModelSurface shared;
    // The second model names the address where the writer put the first model's lists, so the
    // first has to be written before this line. The count is given again, but no list data follow
    // in the stream.
    shared.rigid_token = ff_offset(placed.rigid_lists.at(0));
    shared.rigid_count = 3;
    tools::FfXModelSurface nothing_there;
    // This points at a model header. The address is inside the zone, but no rigid vertex lists
    // were registered there, so the surface gets none and one miss is counted.
    nothing_there.rigid_token = ff_offset(placed.header);
    second.surfaces = {shared, nothing_there};
    w.entry(1, XMODEL_TYPE, FF_INLINE);
    tools::ff_xmodel(w, second);
    const auto open = xmodel_walk(w);
    const auto& models = open.walker->kept.xmodels;
    ASSERT_EQ(models.size(), 2u);
    const std::vector<RigidVertList> lists = {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}, {{9, 9, 9, 9}}};
    EXPECT_EQ(models[0].surfaces.at(0).rigid_vert_lists, lists);
    EXPECT_EQ(models[1].surfaces.at(0).rigid_vert_lists, lists);
    EXPECT_TRUE(models[1].surfaces.at(1).rigid_vert_lists.empty());
    // The unresolved tree is counted once although both models end up with its list. A shared list
    // is taken from the registry as it was read, and its tree is not visited again.
    EXPECT_EQ(open.walker->missing, (std::map<std::string, std::uint32_t, std::less<>>{
                                        {"collision tree", 1}, {"rigid vert lists", 1}}));
}

// Nothing of a collision tree is kept, so the test rests on the position and stream checks inside
// `xmodel_walk`. The cases pair a negative count with an inline pointer, a positive count with a
// null one, and nodes given by offset with leaves stored inline.
TEST(XModelAsset, CollisionTreeCounts) {
    struct Case {
        std::int32_t nodes, leaves;
        std::uint32_t nodes_token, leaves_token;
    };
    for (const Case& c : {Case{-5, 2, FF_INLINE, FF_INLINE}, Case{2, -1, FF_INLINE, FF_INLINE},
                          Case{4, 4, FF_NULL, FF_NULL}, Case{1, 3, ff_offset(0x40000F00), FF_INLINE}}) {
        SCOPED_TRACE(::testing::Message() << c.nodes << " nodes, " << c.leaves << " leaves");
        FfXModel model;
        tools::FfXModelSurface surface;
        surface.rigid_lists = {{{1, 1, 1, 1}, FF_INLINE, {c.nodes, c.nodes_token, c.leaves, c.leaves_token}}};
        model.surfaces = {surface};
        const XModelZone zone(model);
        const auto open = xmodel_walk(zone.writer, true);
        EXPECT_TRUE(open.walker->missing.empty());
    }
}

TEST(XModelAsset, BrushAdjacencyEntries) {
    tools::FfBrush brush;
    brush.adjacency = {10, 11, 12, 13, 14};
    // Starts and counts are stored three by three but kept in the order 0, 3, 1, 4, 2, 5. The
    // second kept entry is thus start 1 with count 1, byte 11. A start of -1, a count of 0, and
    // start 3 with count 3, which runs past the five bytes, each give an empty entry.
    brush.axial_starts = {0, -1, 3, 1, 2, 4};
    brush.axial_counts = {2, 1, 3, 1, 0, 1};
    tools::FfBrushSide first;
    first.adjacency_start = 2;
    first.adjacency_count = 2;
    tools::FfBrushSide whole;
    whole.adjacency_count = 5;
    brush.sides = {first, whole};
    tools::FfBrush sideless = brush;
    // Without side records just the six axial entries remain. In the variant below the records are
    // there but the bytes are not, so all 6 + 2 entries exist and are empty.
    sideless.sides_token = FF_NULL;
    tools::FfBrush no_bytes = brush;
    no_bytes.adjacency_token = FF_NULL;
    FfXModel model;
    tools::FfPhysGeomList list;
    list.triples = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    for (const tools::FfBrush& b : {brush, sideless, no_bytes}) list.geoms.push_back({b, FF_NULL, 0, {}});
    list.geoms.push_back(
        {std::nullopt, FF_NULL, 42, {{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}}}});
    model.phys_geoms = list;
    const XModelZone zone(model);
    const auto open = xmodel_walk(zone.writer);
    const XModel& kept = only_model(open);
    ASSERT_TRUE(kept.phys_geoms);
    EXPECT_EQ(kept.phys_geoms->triples, list.triples);
    const auto& geoms = kept.phys_geoms->geoms;
    ASSERT_EQ(geoms.size(), 4u);
    using Bytes = std::vector<std::uint8_t>;
    const std::vector<Bytes> axial = {{10, 11}, {11}, {}, {}, {}, {14}};
    std::vector<Bytes> with_sides = axial;
    with_sides.push_back({12, 13});
    // The second side starts at 0 and has count 5, so it reaches exactly the end of the adjacency
    // bytes, which is still within range.
    with_sides.push_back({10, 11, 12, 13, 14});
    ASSERT_TRUE(geoms[0].brush && geoms[1].brush && geoms[2].brush);
    EXPECT_EQ(geoms[0].brush->adjacency, with_sides);
    EXPECT_EQ(geoms[1].brush->adjacency, axial);
    EXPECT_EQ(geoms[2].brush->adjacency, std::vector<Bytes>(8));
    EXPECT_FALSE(geoms[3].brush);
    EXPECT_EQ(geoms[3].value, 42u);
    EXPECT_EQ(geoms[3].triples[4], (Vec3{5, 5, 5}));
}

TEST(XModelAsset, SidePlanesComeFromTheSideThenTheBrush) {
    const std::vector<Plane> brush_planes = {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}};
    tools::FfBrushSide carried;
    carried.plane_token = FF_INLINE;
    carried.plane = {0, 0, -1, 9};
    tools::FfBrushSide by_offset;
    // A side plane given by offset is not looked up. It is treated like a null one and falls back
    // to the brush plane with the side's index, and it is not counted as missing.
    by_offset.plane_token = ff_offset(0x40000F00);
    struct Case {
        std::string name;
        std::vector<tools::FfBrushSide> sides;
        std::uint32_t sides_token;
        bool planes;
        std::vector<Plane> side_planes;
    };
    const std::vector<Case> cases = {
        {"inline, null and offset sides",
         {carried, {}, by_offset},
         FF_INLINE,
         true,
         {{0, 0, -1, 9}, brush_planes[1], brush_planes[2]}},
        {"no planes anywhere", {{}, by_offset, {}}, FF_INLINE, false, {}},
        {"inline sides only", {{}, carried, {}}, FF_INLINE, false, {{0, 0, -1, 9}}},
        {"no side records", {{}, {}, {}}, FF_NULL, true, brush_planes},
    };
    // In the third case three sides yield one plane, because sides with no plane are skipped. An
    // index into `side_planes` is therefore not in general a side number. In the last case there
    // are no records, and the count of 3 alone brings in the brush planes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tools::FfBrush brush;
        brush.mins = {-1, -2, -3};
        brush.maxs = {1, 2, 3};
        brush.sides = c.sides;
        brush.sides_token = c.sides_token;
        brush.side_count = 3;
        if (c.planes) {
            brush.planes_token = FF_INLINE;
            brush.planes = brush_planes;
        }
        FfXModel model;
        model.phys_geoms.emplace();
        model.phys_geoms->geoms = {{brush, FF_NULL, 0, {}}};
        const XModelZone zone(model);
        const auto open = xmodel_walk(zone.writer);
        const PhysBrush& kept = *only_model(open).phys_geoms->geoms.at(0).brush;
        EXPECT_EQ(kept.side_planes, c.side_planes);
        EXPECT_EQ(kept.brush_planes, c.planes ? brush_planes : std::vector<Plane>());
        EXPECT_EQ(kept.bounds, (std::array<Vec3, 2>{Vec3{-1, -2, -3}, Vec3{1, 2, 3}}));
        EXPECT_TRUE(open.walker->missing.empty());
    }
}

TEST(XModelAsset, AHugeSideCountWithNothingStoredAddsNoPlanes) {
    tools::FfBrush brush;
    // The count is the largest a u32 can hold and nothing is stored behind it. Work and memory
    // have to follow the records and planes really present, as a loop or a reservation by the
    // count would run to about four billion.
    brush.side_count = 0xFFFFFFFFu;
    brush.sides_token = FF_NULL;
    FfXModel model;
    model.phys_geoms.emplace();
    model.phys_geoms->geoms = {{brush, FF_NULL, 0, {}}};
    const XModelZone zone(model);
    const auto open = xmodel_walk(zone.writer);
    const PhysBrush& kept = *only_model(open).phys_geoms->geoms.at(0).brush;
    EXPECT_TRUE(kept.side_planes.empty());
    EXPECT_TRUE(kept.brush_planes.empty());
    EXPECT_EQ(kept.adjacency.size(), 6u);
}

TEST(XModelAsset, BrushListOfNoSidesTakesNothing) {
    ZoneImageWriter w({}, 0);
    auto open = open_walker(w);
    const std::uint32_t before = open.walker->positions[VIRTUAL];
    // Called directly on a zone without entries. Unlike the empty arrays of a model header, a
    // count of 0 here does not even align, so the position and the alias table stay untouched.
    Result<BrushList> list = walk_brush_list(*open.walker, 0);
    ASSERT_TRUE(list) << list.error().joined();
    EXPECT_TRUE(list->sides.bytes.empty());
    EXPECT_TRUE(list->planes.empty());
    EXPECT_EQ(open.walker->positions[VIRTUAL], before);
    EXPECT_TRUE(open.walker->aliases.empty());
}

TEST(XModelAsset, InsertTokensOnPlainPointersFail) {
    // Applies one change to a complete model and returns the error text of the walk. If the walk
    // succeeds it returns an empty string, so the comparison at the call fails as well.
    const auto failing = [](auto&& change) {
        FfXModel model = tools::ff_basic_xmodel("insert");
        change(model);
        const XModelZone zone(model);
        Result<ZoneAssets> walked = walk_image(zone.writer);
        EXPECT_FALSE(walked);
        return walked ? std::string() : walked.error().joined();
    };
    // The same text is expected at each depth, from the skeleton arrays down to a single brush
    // side's plane. It names the entry and its type but not the pointer.
    const std::string expected = "asset 0 (xmodel): -2 token on a plain pointer";
    EXPECT_EQ(failing([](FfXModel& m) { m.surfaces[0].rigid_token = FF_INSERT; }), expected);
    EXPECT_EQ(failing([](FfXModel& m) { m.surfaces[0].rigid_lists[0].tree_token = FF_INSERT; }), expected);
    EXPECT_EQ(failing([](FfXModel& m) { m.skeleton[2].token = FF_INSERT; }), expected);
    EXPECT_EQ(failing([](FfXModel& m) {
                  m.phys_geoms.emplace();
                  m.phys_geoms->geoms_token = FF_INSERT;
              }),
              expected);
    EXPECT_EQ(failing([](FfXModel& m) {
                  tools::FfBrush brush;
                  brush.sides = {tools::FfBrushSide{FF_INSERT, {}, 0, 0, 0}};
                  m.phys_geoms.emplace();
                  m.phys_geoms->geoms = {{brush, FF_NULL, 0, {}}};
              }),
              expected);
}

TEST(XModelAsset, UnresolvedGeometryArrayCountsOnce) {
    FfXModel model;
    model.phys_geoms.emplace();
    model.phys_geoms->geoms_token = ff_offset(0x40000F00);
    // Three geometries are promised behind an address that does not resolve. The list itself is
    // still kept, with no geometries, and the miss counts once for the array and not once per
    // element.
    model.phys_geoms->count = 3;
    const XModelZone zone(model);
    const auto open = xmodel_walk(zone.writer);
    ASSERT_TRUE(only_model(open).phys_geoms);
    EXPECT_TRUE(only_model(open).phys_geoms->geoms.empty());
    EXPECT_EQ(open.walker->missing, (std::map<std::string, std::uint32_t, std::less<>>{{"phys geoms", 1}}));
}

TEST(XModelAsset, ShortStreamFailsTheZone) {
    const XModelZone zone(tools::ff_basic_xmodel("short"));
    std::vector<std::uint8_t> image = zone.writer.image();
    image.resize(image.size() - 10);
    Result<FastfileHeader> header = testing::open_image(std::move(image));
    ASSERT_TRUE(header) << header.error().joined();
    Result<ZoneAssets> walked = walk_zone_assets_srv(std::move(*header), true);
    ASSERT_FALSE(walked);
    EXPECT_NE(walked.error().joined().find("asset 0 (xmodel)"), std::string::npos) << walked.error().joined();
}

TEST(XModelAsset, WeaponsAndEffectsWalkTheirInlineModels) {
    constexpr std::uint32_t WEAPON_TYPE = 23;
    constexpr std::uint32_t FX_TYPE = 25;
    ZoneImageWriter w({}, 3);
    tools::FfWeapon weapon;
    weapon.strings = {{0, "m4_mp"}};
    // Each number is an offset in the weapon header. The first is slot 3 of an array of 4-byte
    // pointers starting at 12, so 24, which shows up below as `gunModel` index 3. The second
    // becomes slot 0 of `worldModel`.
    weapon.models = {{12 + 4 * 3, tools::ff_basic_xmodel("viewmodel_m4")},
                     {700, tools::ff_basic_xmodel("weapon_m4")}};
    w.entry(0, WEAPON_TYPE, FF_INLINE);
    const std::uint32_t weapon_at = tools::ff_weapon(w, weapon).header;
    tools::FfFxElement element;
    element.kind = 5;
    element.visual_count = 1;
    element.visuals = {{FF_INLINE, ""}};
    element.models[0] = tools::ff_basic_xmodel("fx_debris");
    w.entry(1, FX_TYPE, FF_INLINE);
    tools::ff_fx(w, "fx/debris", {element});
    // An asset entry naming the gun model by its weapon slot.
    w.entry(2, XMODEL_TYPE, ff_offset(weapon_at + 12 + 4 * 3));
    auto open = xmodel_walk(w);
    const KeptAssets& kept = open.walker->kept;
    // Three models are stored inline, and the third entry refers to one of them without adding a
    // fourth. Their order is the order of the walk: the two in the weapon, then the one in the
    // effect.
    ASSERT_EQ(kept.xmodels.size(), 3u);
    EXPECT_EQ(kept.xmodels[0].name, "viewmodel_m4");
    EXPECT_EQ(kept.xmodels[1].name, "weapon_m4");
    EXPECT_EQ(kept.xmodels[2].name, "fx_debris");
    const auto& lists = kept.weapons.at(0).model_lists;
    EXPECT_EQ(lists.at("gunModel")[3], 0u);
    EXPECT_EQ(lists.at("gunModel")[0], std::nullopt);
    EXPECT_EQ(lists.at("worldModel")[0], 1u);
    const fx::FxVisual& visual = kept.fx.at(0).elements.at(0).visuals.at(0);
    ASSERT_TRUE(std::holds_alternative<fx::ModelRef>(visual));
    EXPECT_EQ(std::get<fx::ModelRef>(visual).model, 2u);
    EXPECT_EQ(open.walk(2)->value(), (AssetHandle{2, 0}));
    EXPECT_TRUE(open.walker->missing.empty());
}

TEST(XModelAsset, AModelReferenceToAMaterialFails) {
    ZoneImageWriter w({}, 2);
    tools::FfMaterial material;
    material.name = "mc/mtl_debris";
    w.entry(0, 4, FF_INLINE);
    tools::ff_material(w, material);
    tools::FfFxElement element;
    element.kind = 5;
    element.visual_count = 1;
    // The effect element is of the kind that refers to models, but the address is that of a
    // material's entry. It resolves, so the failure must come from checking what kind of asset the
    // handle names, not from a failed lookup.
    element.visuals = {{ff_offset(w.entry_slot(0)), ""}};
    w.entry(1, 25, FF_INLINE);
    tools::ff_fx(w, "fx/debris", {element});
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().joined(), "asset 1 (fx): XModel handle names a material");
}

// Both keep modes: keep clear through the asset pass, keep set through the
// map zone load.
std::array<Result<ZoneAssets>, 2> xmodel_walk_both(const ZoneImageWriter& w, const std::string& map) {
    brov::testing::TempDir dir;
    const std::filesystem::path path = dir / (map + ".ff");
    EXPECT_TRUE(tools::write_file_bytes(path, tools::fastfile_bytes(w.image())));
    // Both results are complete before the directory is removed at the end of the function, so the
    // callers do not depend on the file.
    return {walk_image(w, false), open_and_walk_map_zone(path, map)};
}

TEST(XModelAsset, AMapShapedModelSetWalksWholeInBothKeepModes) {
    constexpr std::size_t MODELS = 6;
    constexpr std::size_t SURFACES = 3;
    // Eight vertices of 32 bytes for each of three surfaces, 768 in all. Each surface's share, 256
    // bytes, is checked against its kept vertices further down.
    constexpr std::size_t VERTEX_BYTES = SURFACES * 32 * 8;
    const tools::FfMapModelZone zone = tools::ff_map_model_zone(MODELS, SURFACES, VERTEX_BYTES, 20);
    auto walks = xmodel_walk_both(zone.writer, "mp_models");
    for (std::size_t keep = 0; keep < 2; ++keep) {
        SCOPED_TRACE(keep);
        ASSERT_TRUE(walks[keep]) << walks[keep].error().joined();
        const ZoneAssets& walked = *walks[keep];
        EXPECT_EQ(walked.kept.xmodels.size(), zone.models);
        EXPECT_EQ(walked.kept.materials.size(), zone.materials);
        EXPECT_EQ(walked.kept.xanims.size(), zone.xanims);
        EXPECT_EQ(walked.kept.phys_presets.size(), zone.phys_presets);
        EXPECT_TRUE(walked.missing.empty());
        for (std::size_t b = 0; b < ZONE_BLOCK_COUNT; ++b) {
            SCOPED_TRACE(b);
            EXPECT_EQ(walked.high_water[b], zone.writer.high_water(static_cast<FfBlock>(b)));
        }
        const auto& models = walked.kept.xmodels;
        for (std::size_t i = 0; i < MODELS; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(models[i].name, "mp_model_" + std::to_string(i));
            EXPECT_EQ(models[i].bone_names, (std::vector<std::uint16_t>{0, 1, 2, 3}));
            EXPECT_EQ(models[i].base_mats, models[0].base_mats);
            EXPECT_EQ(models[i].bone_info.size(), 160u);
            ASSERT_EQ(models[i].surfaces.size(), SURFACES);
            // The models hold equal rigid lists, compared here by content, whether a list was read
            // for that model or found by address.
            EXPECT_EQ(models[i].surfaces[0].rigid_vert_lists, models[0].surfaces[0].rigid_vert_lists);
            EXPECT_EQ(models[i].surfaces[0].rigid_vert_lists.size(), 2u);
            EXPECT_EQ(models[i].coll_surfaces.size(), 1u);
            EXPECT_EQ(models[i].materials.size(), SURFACES);
            const SharedBytes& verts = models[i].surfaces[1].verts0;
            if (keep == 1) {
                ASSERT_TRUE(verts);
                EXPECT_EQ(verts->size(), VERTEX_BYTES / SURFACES);
            } else {
                EXPECT_FALSE(verts);
            }
        }
        // The same slot leads to different kept materials in different models, so a slot number
        // cannot be used across models.
        EXPECT_EQ(models[0].materials[1], 2u);
        EXPECT_EQ(models[1].materials[1], 1u);
        // The model with physics geometry follows the numbered ones, so it is found as the last
        // kept and its name is checked before its contents.
        const XModel& phys = models.back();
        EXPECT_EQ(phys.name, "com_barrel_phys");
        EXPECT_EQ(phys.phys_preset, 0u);
        ASSERT_TRUE(phys.phys_geoms);
        ASSERT_EQ(phys.phys_geoms->geoms.size(), 2u);
        for (const PhysGeom& geom : phys.phys_geoms->geoms) {
            ASSERT_TRUE(geom.brush);
            EXPECT_EQ(geom.brush->side_planes, (std::vector<Plane>{{0, 0, 1, 32}, {-1, 0, 0, 8}}));
            EXPECT_EQ(geom.brush->adjacency.size(), 8u);
            // Entries 0 to 5 are the axial ones, so 6 is the first side record; two sides make the
            // 8 entries checked above.
            EXPECT_EQ(geom.brush->adjacency[6], (std::vector<std::uint8_t>{7, 8}));
        }
        EXPECT_EQ(phys.phys_geoms->geoms[1].brush->bounds[1], (Vec3{8, 8, 32}));
    }
    ASSERT_TRUE(walks[0] && walks[1]);
    EXPECT_EQ(walks[0]->inflated_end, walks[1]->inflated_end);
}

TEST(XModelAsset, ACommonMpShapedZoneWithInlineModelsWalksInBothKeepModes) {
    const ZoneImageWriter w = tools::ff_common_mp_zone();
    auto walks = xmodel_walk_both(w, "common_mp");
    for (std::size_t keep = 0; keep < 2; ++keep) {
        SCOPED_TRACE(keep);
        ASSERT_TRUE(walks[keep]) << walks[keep].error().joined();
        const ZoneAssets& walked = *walks[keep];
        ASSERT_EQ(walked.kept.xmodels.size(), 2u);
        EXPECT_EQ(walked.kept.xmodels[0].name, "viewmodel_m4");
        EXPECT_EQ(walked.kept.xmodels[1].name, "weapon_m4");
        ASSERT_EQ(walked.kept.weapons.size(), 2u);
        const auto& m4 = walked.kept.weapons[0].model_lists;
        EXPECT_EQ(m4.at("gunModel")[3], 0u);
        EXPECT_EQ(m4.at("worldModel")[0], 1u);
        // The second weapon gives the same index as the first, so one kept model serves both
        // weapons, which is why just two models are expected for the whole zone.
        EXPECT_EQ(walked.kept.weapons[1].model_lists.at("worldModel")[0], 1u);
        EXPECT_EQ(walked.kept.fx.size(), 3u);
        EXPECT_TRUE(walked.missing.empty());
        for (std::size_t b = 0; b < ZONE_BLOCK_COUNT; ++b) {
            SCOPED_TRACE(b);
            EXPECT_EQ(walked.high_water[b], w.high_water(static_cast<FfBlock>(b)));
        }
        // The one difference expected between the two walks: vertex bytes are present in the
        // second, which loads the zone as a map, and absent in the first.
        EXPECT_EQ(static_cast<bool>(walked.kept.xmodels[0].surfaces.at(0).verts0), keep == 1);
    }
}

}  // namespace
}  // namespace brov::cod4::assets::model
