/*
 * Checks four stages of animation handling: decoding packed key arrays into per-bone tracks,
 * finding the keys around a sample time, adding weighted samples into poses, and turning tracks
 * into a clip. The decode cases build small little-endian arrays by hand through shared builders,
 * so a change to one builder reaches many cases. Failures are compared by their full error text,
 * which makes the wording of the decoder's messages part of what is tested. The sampling cases
 * skip the decoder and fill the track tables directly, and several expect exact float bit
 * patterns, so the order of rounding counts.
 */
#include "cod4/xanimcalc.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "cod4/walk.h"
#include "cod4/zone_testing.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::cod4 {
namespace {

using assets::model::XAnim;

// Little-endian stream bytes for an anim's arrays.
struct StreamBytes {
    std::vector<std::uint8_t> v;
    StreamBytes& u8(std::uint8_t b) {
        v.push_back(b);
        return *this;
    }
    StreamBytes& u16(std::uint16_t x) {
        // The low byte goes first, so 0x1234 is stored as 34 12. Returning the object lets a case
        // chain a whole record in stream order.
        v.push_back(static_cast<std::uint8_t>(x));
        v.push_back(static_cast<std::uint8_t>(x >> 8));
        return *this;
    }
    StreamBytes& f32(float f) {
        const auto x = std::bit_cast<std::uint32_t>(f);
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
        return *this;
    }
};

// Bone names and note names are indexes into this list. Index 0 holds no string and index 4 an
// empty one, so both ways of having no text can be reached; 6 and above lie past the end.
const std::vector<std::optional<std::string>> XANIM_STRINGS{std::nullopt, "tag_origin", "tag_weapon",
                                                            "pelvis",     "",           "j_spine"};

// An anim of `names` bones, all without rotation and translation, whose
// arrays and counts the case then fills.
XAnim bare_anim(std::string name, std::uint16_t last_frame, std::vector<std::uint16_t> names) {
    XAnim a;
    a.name = std::move(name);
    a.frame_count = last_frame;
    // The counts are single bytes, so a case may pass at most 255 names before this cast wraps.
    const auto n = static_cast<std::uint8_t>(names.size());
    a.bone_names = std::move(names);
    // Slots 0 to 4 count bones by rotation kind, 5 to 8 by translation kind, and 9 is the total.
    // Putting n in slots 0, 8 and 9 gives every bone the "none" kind on both sides while each
    // group still adds up to the total.
    a.bone_counts = {n, 0, 0, 0, 0, 0, 0, 0, n, n};
    StreamBytes bytes;
    // Translation kinds name their bones explicitly in dataByte, even for the "none" kind, so each
    // bone needs its index here. Rotations need no index, as bones are laid out in order of
    // rotation kind.
    for (std::uint8_t i = 0; i < n; ++i) bytes.u8(i);
    a.dataByte = bytes.v;
    return a;
}

std::string decode_error(const XAnim& a) {
    // Success becomes the word "decoded", so a table can hold good and bad inputs side by side and
    // compare plain strings.
    auto r = decode_xanim_keys(XANIM_STRINGS, a);
    if (r) return "decoded";
    return r.error().joined();
}

// One keyed half rotation (kind 1) with `keys` as 8-bit frames, and bone 0
// untranslated.
XAnim keyed_rotation_anim(std::uint16_t last_frame, const std::vector<std::uint16_t>& keys) {
    // Name index 2 is tag_weapon, which is why that bone appears in the expected messages.
    XAnim a = bare_anim("run_fast", last_frame, {2});
    a.bone_counts = {0, 1, 0, 0, 0, 0, 0, 0, 1, 1};
    StreamBytes bytes, shorts, values;
    // Keys are cut to 8 bits here, which suits short clips; wide_keyed_anim replaces these arrays
    // for its 300-frame clip.
    for (auto k : keys) bytes.u8(static_cast<std::uint8_t>(k));
    bytes.u8(0);
    // The stream stores the key count minus one, so {0, 10, 40} is written as 2. The list must not
    // be empty, or the subtraction wraps.
    shorts.u16(static_cast<std::uint16_t>(keys.size() - 1));
    // A half rotation has two 16-bit values for each key, z then w. Key i gets z = 100 + i, so
    // three keys take 12 bytes of randomDataShort.
    for (std::size_t i = 0; i < keys.size(); ++i) values.u16(static_cast<std::uint16_t>(100 + i)).u16(32767);
    a.dataByte = bytes.v;
    a.dataShort = shorts.v;
    a.randomDataShort = values.v;
    return a;
}

TEST(XAnimDecode, EmptyAnimDecodesToEmptyTables) {
    XAnim a;
    a.name = "empty";
    a.frame_rate = 30.0f;
    a.frequency = 2.0f;
    a.looping = true;
    auto r = decode_xanim_keys(XANIM_STRINGS, a);
    // GoogleTest evaluates the streamed message only when the assertion fails, so error() isn't
    // called on a successful result.
    ASSERT_TRUE(r) << r.error().joined();
    EXPECT_EQ(r->name, "empty");
    EXPECT_TRUE(r->bone_names.empty());
    EXPECT_TRUE(r->rotations.empty());
    EXPECT_TRUE(r->translations.empty());
    EXPECT_EQ(r->frame_rate, 30.0f);
    EXPECT_EQ(r->frequency, 2.0f);
    EXPECT_EQ(r->looping, true);
}

// Each case breaks one sum. In the first the rotation counts give 1 + 4 = 5 but the translation
// counts only 2 + 2 = 4; in the second the total of 1 disagrees with 2 names; in the third the
// rotations give 2 against a total of 1.
TEST(XAnimDecode, CountsThatDoNotAddUpFail) {
    struct Case {
        std::array<std::uint8_t, 10> counts;
        std::size_t names;
        const char* message;
    };
    const Case cases[] = {
        {{1, 0, 4, 0, 0, 0, 2, 0, 2, 5}, 5, "walk: bone counts [1, 0, 4, 0, 0, 0, 2, 0, 2, 5] for 5 names"},
        {{1, 0, 0, 0, 0, 0, 0, 0, 1, 1}, 2, "walk: bone counts [1, 0, 0, 0, 0, 0, 0, 0, 1, 1] for 2 names"},
        {{2, 0, 0, 0, 0, 0, 0, 0, 1, 1}, 1, "walk: bone counts [2, 0, 0, 0, 0, 0, 0, 0, 1, 1] for 1 names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        XAnim a;
        a.name = "walk";
        a.bone_counts = c.counts;
        // The arrays stay empty, so the expected message can appear only if the counts are checked
        // before any stream is read.
        a.bone_names.assign(c.names, 1);
        EXPECT_EQ(decode_error(a), c.message);
    }
}

// A key list must start at 0, end on the clip's last frame and rise strictly, so both a repeated 5
// and a step back from 5 to 4 fail. A lone key 0 passes only when the last frame is 0 too, since
// it is then both first and last.
TEST(XAnimDecode, KeyListsAreChecked) {
    struct Case {
        std::uint16_t last_frame;
        std::vector<std::uint16_t> keys;
        const char* message;
    };
    const Case cases[] = {
        {39, {0, 10, 40}, "run_fast: bone tag_weapon: keys run Some(0)..Some(40), the clip 0..39"},
        {40, {1, 10, 40}, "run_fast: bone tag_weapon: keys run Some(1)..Some(40), the clip 0..40"},
        {40, {0, 5, 5, 40}, "run_fast: bone tag_weapon: keys not ascending"},
        {40, {0, 5, 4, 40}, "run_fast: bone tag_weapon: keys not ascending"},
        {1, {0}, "run_fast: bone tag_weapon: keys run Some(0)..Some(0), the clip 0..1"},
        {0, {0}, "decoded"},
        {40, {0, 10, 40}, "decoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(decode_error(keyed_rotation_anim(c.last_frame, c.keys)), c.message);
    }
}

TEST(XAnimDecode, FixedRotationsReadDataShortAndKeyedOnesRandomDataShort) {
    XAnim a = bare_anim("turn", 10, {1, 3, 5});
    // Bone 0 keyed full (kind 2), bone 1 fixed half (kind 3), bone 2 fixed
    // full (kind 4).
    a.bone_counts = {0, 0, 1, 1, 1, 0, 0, 0, 3, 3};
    StreamBytes bytes, shorts, random;
    bytes.u8(0).u8(10);  // the keys
    // The translation bone indexes follow the rotation keys in the same byte stream, so swapping
    // these two writes would make the decoder read indexes as keys.
    bytes.u8(0).u8(1).u8(2);
    // One less than the two keys. The fixed rotations come after it in the same stream because the
    // keyed bone is read first.
    shorts.u16(1);                           // m
    shorts.u16(7).u16(0xFFF8);               // fixed half: z, w
    shorts.u16(1).u16(2).u16(3).u16(4);      // fixed full
    random.u16(10).u16(20).u16(30).u16(40);  // key 0
    random.u16(50).u16(60).u16(70).u16(80);  // key 10
    a.dataByte = bytes.v;
    a.dataShort = shorts.v;
    a.randomDataShort = random.v;
    auto r = decode_xanim_keys(XANIM_STRINGS, a);
    ASSERT_TRUE(r) << r.error().joined();
    EXPECT_EQ(r->bone_names, (std::vector<std::string>{"tag_origin", "pelvis", "j_spine"}));
    const auto& keyed = r->rotations[0];
    EXPECT_EQ(keyed.kind, XAnimRotationTrack::Kind::Full);
    EXPECT_EQ(keyed.keys, (std::vector<std::uint16_t>{0, 10}));
    EXPECT_EQ(keyed.values, (std::vector<std::array<std::int16_t, 4>>{{10, 20, 30, 40}, {50, 60, 70, 80}}));
    EXPECT_EQ(r->rotations[1].kind, XAnimRotationTrack::Kind::Half);
    // A fixed track has no key list at all, which is different from a list with one key.
    EXPECT_FALSE(r->rotations[1].keys);
    // Half rotations fill only z and w, leaving x and y at 0. 0xFFF8 read as a signed 16-bit value
    // is -8.
    EXPECT_EQ(r->rotations[1].values, (std::vector<std::array<std::int16_t, 4>>{{0, 0, 7, -8}}));
    EXPECT_EQ(r->rotations[2].kind, XAnimRotationTrack::Kind::Full);
    EXPECT_EQ(r->rotations[2].values, (std::vector<std::array<std::int16_t, 4>>{{1, 2, 3, 4}}));
}

// One keyed half rotation in an anim of 300 frames with `count` 16-bit keys
// 0 .. count - 2 and 300.
XAnim wide_keyed_anim(std::size_t count, std::size_t short_padding, std::size_t index_padding) {
    // Only the name, counts and last frame of this anim are kept; the arrays are all replaced
    // below.
    XAnim a = keyed_rotation_anim(300, {0});
    StreamBytes bytes, shorts, indices, random;
    bytes.u8(0);
    shorts.u16(static_cast<std::uint16_t>(count - 1));
    // Up to 64 wide keys sit in dataShort right after the count; from 65 on they move to indices.
    StreamBytes& keys = count >= 65 ? indices : shorts;
    // In the indices case dataShort carries two more values after the count. Leftover dataShort
    // bytes are an error, so decoding succeeds only if the decoder steps over these four bytes.
    if (count >= 65) shorts.u16(0xAAAA).u16(0xBBBB);
    // The last key is written separately because it must equal the last frame. For 65 keys the
    // loop writes 0 to 63 and 300 follows.
    for (std::size_t i = 0; i + 1 < count; ++i) keys.u16(static_cast<std::uint16_t>(i));
    keys.u16(300);
    for (std::size_t i = 0; i < count; ++i) random.u16(static_cast<std::uint16_t>(i)).u16(1);
    for (std::size_t i = 0; i < short_padding; ++i) shorts.u8(0);
    for (std::size_t i = 0; i < index_padding; ++i) indices.u8(0);
    a.dataByte = bytes.v;
    a.dataShort = shorts.v;
    a.indices = indices.v;
    a.randomDataShort = random.v;
    return a;
}

TEST(XAnimDecode, WideKeyListsComeFromDataShortOrIndices) {
    // 64 and 65 stand on either side of the switch between the two key sources.
    for (const std::size_t count : {64u, 65u}) {
        SCOPED_TRACE(count);
        // Six spare bytes are left in indices in both rounds and decoding still succeeds, so that
        // stream isn't held to its exact end as dataShort is.
        auto r = decode_xanim_keys(XANIM_STRINGS, wide_keyed_anim(count, 0, 6));
        ASSERT_TRUE(r) << r.error().joined();
        const auto& keys = *r->rotations[0].keys;
        ASSERT_EQ(keys.size(), count);
        EXPECT_EQ(keys[count - 2], count - 2);
        EXPECT_EQ(keys.back(), 300);
        // Component 2 is z, which the builder set to the key's position, so the last key shows
        // that no value was skipped or read twice.
        EXPECT_EQ(r->rotations[0].values.back()[2], static_cast<std::int16_t>(count - 1));
    }
}

TEST(XAnimDecode, StreamsAreReadToTheirExactEnd) {
    // 58 keys from dataShort: 2 + 116 bytes, then 2 left over.
    EXPECT_EQ(decode_error(wide_keyed_anim(58, 2, 0)), "run_fast: dataShort read 118 of 120");
    XAnim extra_byte = keyed_rotation_anim(40, {0, 40});
    // A half rotation takes nothing from randomDataByte, so one byte there counts as left over.
    extra_byte.randomDataByte = {1};
    EXPECT_EQ(decode_error(extra_byte), "run_fast: randomDataByte read 0 of 1");
    XAnim short_values = keyed_rotation_anim(40, {0, 40});
    // Two half keys need 8 bytes. Cutting to 6 drops the last w, and the message gives the offset
    // that read needed to reach.
    short_values.randomDataShort.resize(6);
    EXPECT_EQ(decode_error(short_values), "run_fast: randomDataShort ends at 6 of 8");
}

TEST(XAnimDecode, Translations) {
    XAnim a = bare_anim("move", 40, {1, 2, 3, 0});
    // Bone 2 keyed small (kind 5), bone 0 keyed (kind 6), bone 3 fixed
    // (kind 7), bone 1 none (kind 8).
    a.bone_counts = {4, 0, 0, 0, 0, 1, 1, 1, 1, 4};
    StreamBytes bytes, shorts, ints, random, small;
    // The bone index comes first, then that bone's keys 0 and 40.
    bytes.u8(2).u8(0).u8(40);
    bytes.u8(0).u8(0).u8(40);
    bytes.u8(3).u8(1);
    shorts.u16(1).u16(1);
    // A keyed translation has three offset floats followed by three scale floats. Each stream is
    // read on its own, so only the order of writes within one builder matters.
    ints.f32(1).f32(2).f32(3).f32(0.5f).f32(0.25f).f32(0.125f);
    // Small keys store one byte per axis in randomDataByte, while the other keyed kind takes
    // 16-bit values from randomDataShort. Both end up as 16-bit values in the same track type.
    small.u8(1).u8(2).u8(3).u8(4).u8(5).u8(6);
    ints.f32(-1).f32(-2).f32(-3).f32(2).f32(2).f32(2);
    random.u16(1000).u16(2000).u16(3000).u16(4000).u16(5000).u16(6000);
    ints.f32(7).f32(8).f32(9);
    a.dataByte = bytes.v;
    a.dataShort = shorts.v;
    a.dataInt = ints.v;
    a.randomDataShort = random.v;
    a.randomDataByte = small.v;
    auto r = decode_xanim_keys(XANIM_STRINGS, a);
    ASSERT_TRUE(r) << r.error().joined();
    EXPECT_EQ(r->bone_names[3], "");
    const auto& small_track = r->translations[2];
    EXPECT_EQ(small_track.kind, XAnimTranslationTrack::Kind::Keyed);
    EXPECT_EQ(small_track.keys, (std::vector<std::uint16_t>{0, 40}));
    EXPECT_EQ(small_track.values, (std::vector<std::array<std::uint16_t, 3>>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(small_track.offset, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(small_track.scale, (std::array<float, 3>{0.5f, 0.25f, 0.125f}));
    EXPECT_EQ(r->translations[0].values,
              (std::vector<std::array<std::uint16_t, 3>>{{1000, 2000, 3000}, {4000, 5000, 6000}}));
    EXPECT_EQ(r->translations[0].offset, (std::array<float, 3>{-1, -2, -3}));
    EXPECT_EQ(r->translations[3].kind, XAnimTranslationTrack::Kind::Fixed);
    EXPECT_EQ(r->translations[3].fixed, (std::array<float, 3>{7, 8, 9}));
    EXPECT_EQ(r->translations[1].kind, XAnimTranslationTrack::Kind::None);
}

// Each bone must be named exactly once, in whatever order. {0, 0} names bone 0 twice, {1, 2} goes
// past the two bones, and {1, 0} is accepted.
TEST(XAnimDecode, TranslationBoneIndexesAreChecked) {
    struct Case {
        std::vector<std::uint8_t> indexes;
        const char* message;
    };
    const Case cases[] = {
        {{0, 0}, "run_fast: trans bone 0"},
        {{1, 2}, "run_fast: trans bone 2"},
        {{1, 0}, "decoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        XAnim a = bare_anim("run_fast", 10, {1, 2});
        a.dataByte = c.indexes;
        EXPECT_EQ(decode_error(a), c.message);
    }
}

TEST(XAnimDecode, AStreamEndingEarlyFails) {
    XAnim a = bare_anim("run_fast", 40, {1, 2});
    // Bone 0 has a keyed translation and bone 1 a fixed one; neither rotates.
    a.bone_counts = {2, 0, 0, 0, 0, 0, 1, 1, 0, 2};
    StreamBytes bytes, shorts, ints, random;
    bytes.u8(0).u8(0).u8(40).u8(1);
    shorts.u16(1);
    // Six floats are just the offset and scale of bone 0. The fixed bone then asks for its first
    // float at byte 24, and the message says 28 and not 36 because floats are read one at a time.
    for (int i = 0; i < 6; ++i) ints.f32(1);
    random.u16(1).u16(2).u16(3).u16(4).u16(5).u16(6);
    a.dataByte = bytes.v;
    a.dataShort = shorts.v;
    a.dataInt = ints.v;
    a.randomDataShort = random.v;
    EXPECT_EQ(decode_error(a), "run_fast: dataInt ends at 24 of 28");
}

// Index 200 lies past the list, 0 has no string and 4 is empty. All three give an empty name, so
// an unusable name doesn't stop the anim from decoding.
TEST(XAnimDecode, BoneNamesPastTheStringsAreEmpty) {
    const XAnim a = bare_anim("look", 5, {200, 0, 4, 5});
    auto r = decode_xanim_keys(XANIM_STRINGS, a);
    ASSERT_TRUE(r) << r.error().joined();
    EXPECT_EQ(r->bone_names, (std::vector<std::string>{"", "", "", "j_spine"}));
}

TEST(XAnimDecode, AnimWalkedFromAZoneDecodes) {
    tools::FfXAnim anim;
    anim.name = "pb_walk";
    anim.frame_count = 20;
    // One fixed half rotation (slot 3) and one fixed translation (slot 7), so no keys or key
    // counts are needed in the arrays.
    anim.bone_counts = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1};
    anim.bone_names_token = tools::FF_INLINE;
    // Strings here come from the zone itself, where index 2 is pelvis, unlike in XANIM_STRINGS.
    anim.bone_names = {2};
    StreamBytes bytes, shorts, ints;
    bytes.u8(0);
    shorts.u16(3).u16(4);
    ints.f32(1).f32(2).f32(3);
    anim.arrays[0] = {tools::FF_INLINE, bytes.v};
    anim.arrays[1] = {tools::FF_INLINE, shorts.v};
    anim.arrays[2] = {tools::FF_INLINE, ints.v};
    tools::ZoneImageWriter w(
        {{tools::FF_INLINE, "tag_origin"}, {tools::FF_INLINE, "tag_weapon"}, {tools::FF_INLINE, "pelvis"}},
        1);
    w.entry(0, 2, tools::FF_INLINE);  // an animation
    tools::ff_xanim(w, anim);
    auto zone = testing::walk_image(w, true);
    ASSERT_TRUE(zone) << zone.error().joined();
    // Stops the test before xanims[0] is read from an empty list.
    ASSERT_EQ(zone->kept.xanims.size(), 1u);
    auto r = decode_xanim_keys(*zone, zone->kept.xanims[0]);
    ASSERT_TRUE(r) << r.error().joined();
    EXPECT_EQ(r->bone_names, (std::vector<std::string>{"pelvis"}));
    EXPECT_EQ(r->rotations[0].values, (std::vector<std::array<std::int16_t, 4>>{{0, 0, 3, 4}}));
    EXPECT_EQ(r->translations[0].fixed, (std::array<float, 3>{1, 2, 3}));
}

// ---------------------------------------------------------------------------
// Sampling.

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

XAnimTracksCod4 one_bone(std::uint16_t last_frame, XAnimRotationTrack rotation,
                         XAnimTranslationTrack translation) {
    XAnimTracksCod4 t;
    t.name = "sample";
    t.last_frame = last_frame;
    // Names, rotations and translations run in parallel, one entry per bone, so a case that adds a
    // bone must grow all three.
    t.bone_names = {"b"};
    t.rotations = {std::move(rotation)};
    t.translations = {std::move(translation)};
    return t;
}

XAnimRotationTrack keyed_rotation(std::vector<std::uint16_t> keys,
                                  std::vector<std::array<std::int16_t, 4>> values) {
    XAnimRotationTrack r;
    // The keys aren't checked here, so a case can build lists the decoder refuses, such as a
    // single key 0 in a 40-frame clip.
    r.kind = XAnimRotationTrack::Kind::Full;
    r.keys = std::move(keys);
    r.values = std::move(values);
    return r;
}

// The first member says whether the bone is present, the second which pose sum it feeds.
const std::pair<std::uint8_t, std::uint32_t> MAP_TO_0[] = {{1, 0}};

TEST(XAnimSample, SamplePoint) {
    const auto p = xanim_sample_point_cod4(40, 0.5f);
    EXPECT_EQ(p.time, 20.0);
    EXPECT_EQ(p.frame, 20u);
    EXPECT_FALSE(p.at_end);
    EXPECT_FALSE(p.wide);
    EXPECT_TRUE(xanim_sample_point_cod4(40, 1.0f).at_end);
    // A clip whose last frame is 0 is at its end for any position, so the last key is used and no
    // blend is tried.
    EXPECT_TRUE(xanim_sample_point_cod4(0, 0.5f).at_end);
    // Positions outside the clip must still give a defined frame: -20 and NaN become 0, and
    // infinity becomes the largest 32-bit value.
    EXPECT_EQ(xanim_sample_point_cod4(40, -0.5f).frame, 0u);
    EXPECT_EQ(xanim_sample_point_cod4(40, std::numeric_limits<float>::quiet_NaN()).frame, 0u);
    EXPECT_EQ(xanim_sample_point_cod4(40, std::numeric_limits<float>::infinity()).frame, 4294967295u);
    const float x = 0.1f;
    const auto wide = xanim_sample_point_cod4(300, x);
    EXPECT_TRUE(wide.wide);
    EXPECT_EQ(wide.time, 30.0);  // 300 × 0.1f is 30.000000447 before the rounding
}

TEST(XAnimSample, KeySearch) {
    const std::uint16_t keys[] = {0, 10, 20, 40};
    // Time 20 falls exactly on key 2, which starts a new segment with fraction 0 and doesn't end
    // the previous one with fraction 1.
    const auto mid = find_key_cod4(xanim_sample_point_cod4(40, 0.5f), keys);
    EXPECT_EQ(mid.index, 2u);
    ASSERT_TRUE(mid.frac);
    EXPECT_EQ(*mid.frac, 0.0);
    const auto end = find_key_cod4(xanim_sample_point_cod4(40, 1.0f), keys);
    EXPECT_EQ(end.index, 3u);
    EXPECT_FALSE(end.frac);
    // The point comes from an 80-frame clip, so its time is 60 while the keys stop at 40. The last
    // segment is used and the fraction isn't clamped: (60 - 20) / 20 = 2.
    const auto past = find_key_cod4(xanim_sample_point_cod4(80, 0.75f), keys);
    EXPECT_EQ(past.index, 2u);
    EXPECT_EQ(*past.frac, 2.0);
    const std::uint16_t one[] = {0};
    EXPECT_FALSE(find_key_cod4(xanim_sample_point_cod4(40, 0.5f), one).frac);
    // Wide: the time is rounded first, then the fraction.
    const std::uint16_t wide_keys[] = {0, 7, 300};
    const auto wide = find_key_cod4(xanim_sample_point_cod4(300, 0.1f), wide_keys);
    EXPECT_EQ(wide.index, 1u);
    // The time is 30 after rounding, so the fraction is (30 - 7) / (300 - 7) = 23 / 293, rounded
    // to single again. The next line shows that the unrounded time would give another value.
    EXPECT_EQ(*wide.frac, static_cast<double>(static_cast<float>(23.0 / 293.0)));
    EXPECT_NE(*wide.frac, (300.0 * static_cast<double>(0.1f) - 7.0) / 293.0);
    EXPECT_THROW(find_key_cod4(xanim_sample_point_cod4(40, 0.5f), std::span<const std::uint16_t>()),
                 InternalError);
}

TEST(XAnimSample, EndsAndSingleKeysTakeTheKeyExactly) {
    const auto rotation = keyed_rotation({0, 10, 40}, {{1, 2, 3, 4}, {5, 6, 7, 8}, {100, -200, 300, 32767}});
    struct Case {
        std::uint16_t last_frame;
        float x;
    };
    // The second case has last frame 0 although the keys run to 40. Being at the end picks the
    // last key by its place in the list, not by its frame.
    for (const Case c : {Case{40, 1.0f}, Case{0, 0.3f}}) {
        SCOPED_TRACE(c.last_frame);
        std::vector<world::DObjPose> sums(1);
        sample_xanim_cod4(one_bone(c.last_frame, rotation, {}), MAP_TO_0, c.x, 1.0f, sums);
        EXPECT_EQ(sums[0].q, (std::array<float, 4>{xanim_component_cod4(100), xanim_component_cod4(-200),
                                                   xanim_component_cod4(300), xanim_component_cod4(32767)}));
        EXPECT_EQ(sums[0].weight, 1.0f);
    }
    std::vector<world::DObjPose> sums(1);
    // With one key there is nothing to blend, so the key is scaled by the weight alone.
    sample_xanim_cod4(one_bone(40, keyed_rotation({0}, {{9, 9, 9, 9}}), {}), MAP_TO_0, 0.5f, 2.0f, sums);
    EXPECT_EQ(sums[0].q[0], xanim_component_cod4(9) * 2.0f);
    EXPECT_EQ(bits(xanim_component_cod4(32767)), 0x3f800000u);
}

TEST(XAnimSample, BlendsRoundOnceFromDouble) {
    // Rounding each product to single first would give 0x3ea81912.
    auto rotation = keyed_rotation({0, 40}, {{-23962, 0, 0, 0}, {4536, 0, 0, 0}});
    std::vector<world::DObjPose> sums(1);
    // The sum starts from a nonzero value because the rounding under test happens when the
    // weighted blend is added to what is already there.
    sums[0].q[0] = std::bit_cast<float>(0x3f4386bcu);
    sample_xanim_cod4(one_bone(40, rotation, {}), MAP_TO_0, 0.25f, std::bit_cast<float>(0x3f58f16bu), sums);
    EXPECT_EQ(bits(sums[0].q[0]), 0x3ea81911u);

    XAnimTranslationTrack keyed;
    keyed.kind = XAnimTranslationTrack::Kind::Keyed;
    keyed.keys = {0, 40};
    keyed.values = {{1000, 0, 0}, {3000, 0, 0}};
    keyed.offset = {1.5f, 0, 0};
    keyed.scale = {0.01f, 0, 0};
    std::vector<world::DObjPose> moved(1);
    // At time 10 of 40 the value is 1000 + 0.25 × 2000 = 1500, then 1500 × 0.01 + 1.5 = 16.5, and
    // the weight 0.3 makes it about 4.95.
    sample_xanim_cod4(one_bone(40, {}, keyed), MAP_TO_0, 0.25f, 0.3f, moved);
    EXPECT_EQ(bits(moved[0].t[0]), 0x409e6667u);
    EXPECT_EQ(moved[0].weight, 0.3f);
    EXPECT_EQ(moved[0].q[3], 0.3f);
}

TEST(XAnimSample, BoneMapRules) {
    XAnimTranslationTrack fixed;
    fixed.kind = XAnimTranslationTrack::Kind::Fixed;
    fixed.fixed = {1, 2, 3};
    XAnimTracksCod4 t = one_bone(10, {}, fixed);
    t.bone_names.push_back("c");
    t.rotations.push_back(keyed_rotation({0, 10}, {{1, 1, 1, 1}, {1, 1, 1, 1}}));
    t.translations.push_back(fixed);
    t.bone_names.push_back("d");
    t.rotations.push_back({});
    t.translations.push_back({});

    // Bone 0 to sum 2; bone 1 absent; bone 2 past the map's end.
    const std::pair<std::uint8_t, std::uint32_t> map[] = {{1, 2}, {0, 0}};
    std::vector<world::DObjPose> sums(3);
    sample_xanim_cod4(t, map, 0.5f, 0.5f, sums);
    EXPECT_EQ(sums[2].q, (std::array<float, 4>{0, 0, 0, 0.5f}));  // none adds the weight to w
    EXPECT_EQ(sums[2].t, (std::array<float, 3>{0.5f, 1.0f, 1.5f}));
    EXPECT_EQ(sums[2].weight, 0.5f);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sums[i].q, (std::array<float, 4>{}));
        EXPECT_EQ(sums[i].weight, 0.0f);
    }
    // The map points at sum 3 while only 0 to 2 exist, which must throw and not write past the
    // vector.
    const std::pair<std::uint8_t, std::uint32_t> past[] = {{1, 3}};
    EXPECT_THROW(sample_xanim_cod4(t, past, 0.5f, 0.5f, sums), InternalError);
}

// Halfway between w = 1 and w = -1 the result is 0. Keys are blended component by component, with
// no sign flip towards the shorter arc and no renormalising.
TEST(XAnimSample, OppositeKeysBlendThroughZero) {
    auto rotation = keyed_rotation({0, 40}, {{0, 0, 0, 32767}, {0, 0, 0, -32767}});
    std::vector<world::DObjPose> sums(1);
    sample_xanim_cod4(one_bone(40, rotation, {}), MAP_TO_0, 0.5f, 1.0f, sums);
    EXPECT_EQ(sums[0].q, (std::array<float, 4>{0, 0, 0, 0}));
}

// ---------------------------------------------------------------------------
// Conversion.

TEST(XAnimClip, NoteFrames) {
    struct Case {
        float time;
        std::uint16_t last_frame;
        std::uint16_t frame;
    };
    // The frame is time × last frame, rounded and clamped to 16 bits: 0.5 × 41 = 20.5 gives 21,
    // 80000 gives 65535, and negative or NaN times give 0.
    const Case cases[] = {{1.0f, 40, 40}, {0.5f, 41, 21}, {2.0f, 40000, 65535},
                          {-1.0f, 40, 0}, {0.0f, 0, 0},   {std::numeric_limits<float>::quiet_NaN(), 40, 0},
                          {0.49f, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(note_frame_cod4(c.time, c.last_frame), c.frame);
    }
}

TEST(XAnimClip, ClipFromTracks) {
    XAnim a = bare_anim("pb_stand", 40, {1, 2, 3});
    a.frame_rate = 30.0f;
    a.looping = true;
    // The first number is a string index and the second a position in the clip. 0.5 of 40 frames
    // is frame 20; index 99 lies past the strings and so gives an empty name.
    a.notetracks = {{5, 0.5f}, {99, 1.0f}};
    assets::model::XAnimDeltaPart delta;
    // Delta rotations hold just two components, which become z and w of the clip's quaternion.
    delta.quat_keys = {{3, {0, 32767}}};
    delta.trans_keys = {{0, {1, 2, 3}}, {40, {4, 5, 6}}};
    a.delta_part = delta;

    XAnimTracksCod4 t;
    t.name = "pb_stand";
    t.bone_names = {"tag_origin", "tag_weapon", "pelvis"};
    t.last_frame = 40;
    t.frame_rate = 30.0f;
    t.looping = true;
    XAnimRotationTrack half;
    half.kind = XAnimRotationTrack::Kind::Half;
    half.keys = std::vector<std::uint16_t>{0, 40};
    half.values = {{0, 0, 0, 32767}, {0, 0, 16384, 16384}};
    XAnimRotationTrack fixed;
    fixed.kind = XAnimRotationTrack::Kind::Full;
    fixed.values = {{0, 0, 0, -32767}};
    // The third bone has default tracks on both sides, and the clip must still give it one
    // identity rotation and one zero position.
    t.rotations = {half, fixed, {}};
    XAnimTranslationTrack keyed;
    keyed.kind = XAnimTranslationTrack::Kind::Keyed;
    keyed.keys = {0, 40};
    keyed.values = {{0, 1, 2}};  // a short value list gives its own count
    keyed.offset = {1, 2, 3};
    keyed.scale = {0.1f, 0.1f, 0.1f};
    XAnimTranslationTrack fixed_move;
    fixed_move.kind = XAnimTranslationTrack::Kind::Fixed;
    fixed_move.fixed = {4, 5, 6};
    t.translations = {keyed, fixed_move, {}};

    const world::XAnimV14 clip = xanim_clip_from_tracks(XANIM_STRINGS, a, t);
    EXPECT_EQ(clip.name, "pb_stand");
    // Frames are counted from 0, so a last frame of 40 means 41 frames.
    EXPECT_EQ(clip.frames, 41u);
    EXPECT_EQ(clip.framerate, 30.0f);
    EXPECT_TRUE(clip.looping);
    ASSERT_EQ(clip.parts.size(), 3u);
    const auto& p0 = clip.parts[0];
    EXPECT_EQ(p0.name, "tag_origin");
    ASSERT_EQ(p0.rot_keys.size(), 2u);
    EXPECT_EQ(p0.rot_keys[1].frame, 40);
    // Components are divided by 32767 and the quaternion is then normalised, so two equal halves
    // end near 0.7071 each.
    const float h = 16384.0f / 32767.0f;
    const float r = std::sqrt(h * h + h * h);
    EXPECT_EQ(p0.rot_keys[1].quat, (std::array<float, 4>{0, 0, h / r, h / r}));
    EXPECT_EQ(p0.rot_keys[0].quat, (std::array<float, 4>{0, 0, 0, 1}));
    ASSERT_EQ(p0.trans_keys.size(), 1u);
    // Each axis is value × scale + offset in single precision. The expected values repeat that
    // order of operations so that they match exactly.
    EXPECT_EQ(p0.trans_keys[0].pos, (std::array<float, 3>{1.0f, 0.1f + 2.0f, 0.1f * 2.0f + 3.0f}));
    EXPECT_EQ(clip.parts[1].rot_keys[0].frame, 0);
    // The sign is kept: -1 isn't turned into the equivalent rotation +1.
    EXPECT_EQ(clip.parts[1].rot_keys[0].quat, (std::array<float, 4>{0, 0, 0, -1}));
    EXPECT_EQ(clip.parts[1].trans_keys[0].pos, (std::array<float, 3>{4, 5, 6}));
    EXPECT_EQ(clip.parts[2].rot_keys[0].quat, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(clip.parts[2].trans_keys[0].pos, (std::array<float, 3>{0, 0, 0}));
    EXPECT_TRUE(clip.parts[2].packed_rot_keys.empty());
    ASSERT_EQ(clip.notetracks.size(), 2u);
    EXPECT_EQ(clip.notetracks[0].name, "j_spine");
    EXPECT_EQ(clip.notetracks[0].frame, 20);
    EXPECT_EQ(clip.notetracks[1].name, "");
    EXPECT_EQ(clip.notetracks[1].frame, 40);
    ASSERT_TRUE(clip.delta);
    ASSERT_EQ(clip.delta->rot_keys.size(), 1u);
    EXPECT_EQ(clip.delta->rot_keys[0].frame, 3);
    EXPECT_EQ(clip.delta->rot_keys[0].quat, (std::array<float, 4>{0, 0, 0, 1}));
    ASSERT_EQ(clip.delta->trans_keys.size(), 2u);
    EXPECT_EQ(clip.delta->trans_keys[1].pos, (std::array<float, 3>{4, 5, 6}));

    a.delta_part.reset();
    EXPECT_FALSE(xanim_clip_from_tracks(XANIM_STRINGS, a, t).delta);
}

}  // namespace
}  // namespace brov::cod4
