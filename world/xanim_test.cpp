/*
 * Checks the animation reader, the track sampler and the timing functions against small animations
 * built in memory. Reader tests fill an XAnimSpec, have the fixture writer turn it into bytes, and
 * compare the decoded result or the exact error text with expected values. Sampling tests skip the
 * bytes and build an XAnimPart by hand. Timing tests compare results from a loaded animation with
 * those taken straight from the bytes, and lengths with long double arithmetic.
 */
#include "world/xanim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tools/fixtures/xanim_writer.h"

namespace brov::world {
namespace {

using tools::XAnimPartSpec;
using tools::XAnimSpec;
using Packed = std::array<std::int16_t, 4>;
using Quat = std::array<float, 4>;

Result<XAnimV14> read(const XAnimSpec& spec, std::string_view name = "a") {
    return read_xanim(name, tools::write_xanim_bytes(spec));
}

// Records a failure and goes on with an empty animation, because gtest's fatal macros need a
// function that returns void.
XAnimV14 read_ok(const XAnimSpec& spec) {
    Result<XAnimV14> r = read(spec);
    if (!r) {
        ADD_FAILURE() << r.error().message();
        return {};
    }
    return std::move(*r);
}

std::string read_error(const XAnimSpec& spec) {
    Result<XAnimV14> r = read(spec);
    if (r) return "(no error)";
    return r.error().message();
}

// Keys hold x, y and z; the reader rebuilds w. A simple part stores z alone, two bytes a key, so x
// and y are 0 in such tests.
XAnimPartSpec rot_part(std::string name, std::vector<std::array<std::int16_t, 3>> keys, bool simple = false,
                       bool flip = false) {
    XAnimPartSpec p;
    p.name = std::move(name);
    p.rot = std::move(keys);
    p.simple = simple;
    p.flip = flip;
    return p;
}

// Compares bytes, so 0.0f and -0.0f differ although == calls them equal. The flip test depends on
// this, as it expects negative zeros.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_quat(const Quat& got, const Quat& want) {
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(same_bits(got[i], want[i])) << "component " << i << ": " << got[i];
}

TEST(XAnimRead, LoopingAddsTheLoopFrameAndAFullKeyListStoresNoIndices) {
    XAnimSpec spec;
    spec.frame_count = 10;
    spec.flags = 1;
    // The looping bit turns 10 frames into 11, so eleven keys fill every frame and the reader must
    // number them 0 to 10 by itself.
    std::vector<std::array<std::int16_t, 3>> keys(11, {0, 0, 0});
    spec.parts = {rot_part("j_hip", keys, true)};
    const XAnimV14 anim = read_ok(spec);
    EXPECT_EQ(anim.frames, 11u);
    EXPECT_TRUE(anim.looping);
    EXPECT_FALSE(anim.delta.has_value());
    ASSERT_EQ(anim.parts.size(), 1u);
    ASSERT_EQ(anim.parts[0].rot_keys.size(), 11u);
    for (std::uint16_t i = 0; i < 11; ++i) EXPECT_EQ(anim.parts[0].rot_keys[i].frame, i);
    EXPECT_EQ(anim.parts[0].packed_rot_keys.size(), 11u);
}

TEST(XAnimRead, IndexWidthFollowsTheFrameCount) {
    struct Case {
        std::uint8_t flags;
        std::vector<std::uint16_t> frames;
        std::size_t index_bytes;
    };
    // Frame count 256: `frames` 256 takes bytes; looping makes 257 and shorts.
    const Case cases[] = {{0, {0, 100, 255}, 3}, {1, {0, 200, 256}, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.flags});
        XAnimSpec spec;
        spec.frame_count = 256;
        spec.flags = c.flags;
        XAnimPartSpec p = rot_part("j", {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, true);
        p.rot_frames = c.frames;
        spec.parts = {p};
        XAnimSpec one_key = spec;
        // The copy still holds three rot_frames, yet the expected difference covers the whole list
        // of 3 or 6 bytes, since a single key is written without indices.
        one_key.parts[0].rot = {{0, 0, 0}};
        // Two more keys of two bytes each, plus the list.
        EXPECT_EQ(tools::write_xanim(spec).size() - tools::write_xanim(one_key).size(), 4 + c.index_bytes);
        const XAnimV14 anim = read_ok(spec);
        ASSERT_EQ(anim.parts[0].rot_keys.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(anim.parts[0].rot_keys[i].frame, c.frames[i]);
    }
}

// The packed w is the root of 32767 squared minus the squares of x, y and z, held at 0 when that
// is negative: zeros give 32767, while (32767, 1, 0) leaves -1 and gives 0. The float key is
// divided by its length, which is why a lone 32767 becomes exactly 1.
TEST(XAnimRead, RebuildsWAndTheFloatKey) {
    struct Case {
        std::array<std::int16_t, 3> stored;
        bool simple;
        Packed packed;
        Quat quat;
    };
    const Case cases[] = {
        {{0, 0, 0}, true, {0, 0, 0, 32767}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {{0, 0, -32768}, true, {0, 0, -32768, 0}, {0.0f, 0.0f, -1.0f, 0.0f}},
        {{32767, 1, 0}, false, {32767, 1, 0, 0}, {32767.0f / std::sqrt(32767.0f * 32767.0f + 1.0f),
                                                   1.0f / std::sqrt(32767.0f * 32767.0f + 1.0f), 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored[2]);
        XAnimSpec spec;
        spec.parts = {rot_part("j", {c.stored}, c.simple)};
        const XAnimV14 anim = read_ok(spec);
        ASSERT_EQ(anim.parts[0].packed_rot_keys.size(), 1u);
        EXPECT_EQ(anim.parts[0].packed_rot_keys[0], c.packed);
        expect_quat(anim.parts[0].rot_keys[0].quat, c.quat);
    }
}

TEST(XAnimRead, FlipBitNegatesTheFirstKeyInBothForms) {
    XAnimSpec spec;
    spec.frame_count = 2;
    spec.parts = {rot_part("a", {{0, 0, -32768}}, true, true), rot_part("b", {{0, 0, 0}, {0, 0, 0}}, true, true)};
    const XAnimV14 anim = read_ok(spec);
    // The wrapping negation keeps −32768.
    EXPECT_EQ(anim.parts[0].packed_rot_keys[0], (Packed{0, 0, -32768, 0}));
    // The float form does not wrap: -1 becomes 1, so the two forms disagree in the sign of z. The
    // zeros turn into -0.0f.
    expect_quat(anim.parts[0].rot_keys[0].quat, {-0.0f, -0.0f, 1.0f, -0.0f});
    // Key 1 follows the flipped key 0 through the continuity fix.
    EXPECT_EQ(anim.parts[1].packed_rot_keys[0], (Packed{0, 0, 0, -32767}));
    EXPECT_EQ(anim.parts[1].packed_rot_keys[1], (Packed{0, 0, 0, -32767}));
    expect_quat(anim.parts[1].rot_keys[1].quat, {-0.0f, -0.0f, -0.0f, -1.0f});
}

// For z = 30000 the packed w is the root of 1073676289 - 900000000, about 13178.6, stored as
// 13179. The dot product of the two keys is below zero, so packed key 1 is negated. The float key
// of a delta part keeps its signs, unlike that of an ordinary part.
TEST(XAnimRead, DeltaKeysFixOnlyThePackedSigns) {
    XAnimSpec spec;
    spec.frame_count = 2;
    spec.flags = 2;
    XAnimPartSpec delta;
    delta.rot = {{0, 0, 30000}, {0, 0, -30000}};
    spec.delta = delta;
    const XAnimV14 anim = read_ok(spec);
    ASSERT_TRUE(anim.delta.has_value());
    EXPECT_EQ(anim.delta->name, "");
    EXPECT_EQ(anim.delta->packed_rot_keys[0], (Packed{0, 0, 30000, 13179}));
    EXPECT_EQ(anim.delta->packed_rot_keys[1], (Packed{0, 0, 30000, -13179}));
    EXPECT_LT(anim.delta->rot_keys[1].quat[2], 0.0f);
    EXPECT_GT(anim.delta->rot_keys[1].quat[3], 0.0f);
}

TEST(XAnimRead, ContinuityFixNegatesAKeyOpposedToTheOneBefore) {
    XAnimSpec spec;
    spec.frame_count = 3;
    // Keys 1 and 2 are stored alike, so key 2 would keep its sign if it were compared with key 1
    // as stored.
    spec.parts = {rot_part("j", {{0, 0, 30000}, {0, 0, -30000}, {0, 0, -30000}}, true)};
    const XAnimV14 anim = read_ok(spec);
    EXPECT_EQ(anim.parts[0].packed_rot_keys[1], (Packed{0, 0, 30000, -13179}));
    EXPECT_GT(anim.parts[0].rot_keys[1].quat[2], 0.0f);
    EXPECT_LT(anim.parts[0].rot_keys[1].quat[3], 0.0f);
    // Key 2 is compared with key 1 as fixed, so it is turned as well.
    EXPECT_EQ(anim.parts[0].packed_rot_keys[2], (Packed{0, 0, 30000, -13179}));
}

TEST(XAnimRead, StoredIndicesAreCheckedForOrderOnly) {
    XAnimSpec spec;
    spec.frame_count = 5;
    XAnimPartSpec p;
    p.name = "j";
    p.trans = {{1, 2, 3}, {4, 5, 6}};
    // Frame 200 lies far past the 5 frames and is still accepted, while the repeated 3, 3 further
    // down is refused: the order must be strictly ascending.
    p.trans_frames = {3, 200};
    spec.parts = {p};
    const XAnimV14 anim = read_ok(spec);
    ASSERT_EQ(anim.parts[0].trans_keys.size(), 2u);
    EXPECT_EQ(anim.parts[0].trans_keys[1].frame, 200);
    EXPECT_EQ(anim.parts[0].trans_keys[1].pos, (std::array<float, 3>{4, 5, 6}));
    spec.parts[0].trans_frames = {3, 3};
    EXPECT_EQ(read_error(spec), "a: frame index list is not ascending");
}

TEST(XAnimRead, KeyCountsUpToTheFrameCount) {
    XAnimSpec spec;
    spec.frame_count = 5;
    spec.parts = {rot_part("j_knee", std::vector<std::array<std::int16_t, 3>>(5, {0, 0, 0}), true)};
    EXPECT_TRUE(read(spec));
    // Replaces the count written to the file and leaves the five keys alone. The limit is
    // inclusive: 5 keys in 5 frames pass, 6 do not.
    spec.parts[0].rot_count = 6;
    EXPECT_EQ(read_error(spec), "a/j_knee: 6 rot keys > 5 frames");
    spec.parts[0].rot_count.reset();
    spec.parts[0].trans_count = 6;
    EXPECT_EQ(read_error(spec), "a/j_knee: 6 trans keys > 5 frames");
}

TEST(XAnimRead, HeaderAndLayoutFaults) {
    // Claims three keys but holds none, so the expected message has to come from comparing the
    // count with the two frames.
    XAnimPartSpec over;
    over.rot_count = 3;
    XAnimPartSpec over_trans;
    over_trans.trans_count = 3;
    struct Case {
        const char* what;
        XAnimSpec spec;
        const char* message;
    };
    // A null message marks a file that must read without error.
    const std::vector<Case> cases = {
        {"flags 2", {.frame_count = 2, .flags = 2, .delta = XAnimPartSpec{}}, nullptr},
        {"flags 3", {.frame_count = 2, .flags = 3, .delta = XAnimPartSpec{}}, nullptr},
        {"flags 4", {.flags = 4}, "a: unsupported xanim flags 0x4"},
        {"version 13", {.version = 13}, "a: unsupported xanim version 13, expected 14"},
        {"zero frames", {.frame_count = 0}, "a: zero frames"},
        {"zero rate", {.framerate = 0}, "a: zero framerate"},
        {"delta rot", {.frame_count = 2, .flags = 2, .delta = over}, "a: delta rot 3 > 2"},
        {"delta trans", {.frame_count = 2, .flags = 2, .delta = over_trans}, "a: delta trans 3 > 2"},
        {"trailing", {.notetracks = {{"end", 0}}, .trailing = std::string(1, '\0')},
         "a: 1 trailing bytes after decode"},
        {"truncated", {.notetracks = {{"end", 0}}, .truncate_to = 15},
         "unexpected EOF at offset 14 reading 2 bytes (len 15)"},
        {"unterminated", {.notetracks = {{"end", 0}}, .truncate_to = 12}, "unterminated string at offset 10"},
    };
    // In the last two rows the note name starts at offset 10 and its zero byte is at 13, so its
    // two-byte frame begins at 14. Cutting the file to 15 bytes leaves half of that frame; cutting
    // it to 12 leaves "en" without a terminator.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.message == nullptr)
            EXPECT_TRUE(read(c.spec));
        else
            EXPECT_EQ(read_error(c.spec), c.message);
    }
    // Little-endian 15. Two bytes are enough because the version is judged before the rest of the
    // header is read.
    const std::vector<std::uint8_t> two = {0x0F, 0x00};
    Result<XAnimV14> r = read_xanim("pb_x", two);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "pb_x: unsupported xanim version 15, expected 14");
}

TEST(XAnimRead, KeepsNamesNotetracksAndTranslations) {
    XAnimSpec spec;
    spec.frame_count = 3;
    XAnimPartSpec p = rot_part("j_spine", {{0, 0, 100}});
    p.trans = {{1.5f, -2.0f, 0.25f}};
    spec.parts = {p, rot_part("j_neck", {})};
    // Frame 3 equals the frame count, one past the last frame index, and is kept as written.
    spec.notetracks = {{"footstep", 2}, {"end", 3}};
    const XAnimV14 anim = read_ok(spec);
    EXPECT_EQ(anim.name, "a");
    ASSERT_EQ(anim.parts.size(), 2u);
    EXPECT_EQ(anim.parts[0].name, "j_spine");
    EXPECT_EQ(anim.parts[0].trans_keys[0].pos, (std::array<float, 3>{1.5f, -2.0f, 0.25f}));
    EXPECT_TRUE(anim.parts[1].rot_keys.empty());
    EXPECT_TRUE(anim.parts[1].packed_rot_keys.empty());
    ASSERT_EQ(anim.notetracks.size(), 2u);
    EXPECT_EQ(anim.notetracks[1].name, "end");
    EXPECT_EQ(anim.notetracks[1].frame, 3);
    EXPECT_EQ(anim.framerate, 30.0f);
}

// ---------------------------------------------------------------------------
// Sampling.

XAnimPart two_rot_keys(Quat a, Quat b, std::uint16_t fa = 2, std::uint16_t fb = 6) {
    // packed_rot_keys stays empty, so the sampler has to work from the float keys. The default
    // frames 2 and 6 leave room for times before, between and after them.
    XAnimPart p;
    p.rot_keys = {{fa, a}, {fb, b}};
    return p;
}

TEST(XAnimSample, EndsGiveTheEndKeysUnchanged) {
    // Not unit length: the ends are not renormalised.
    const Quat a{0.0f, 0.0f, 0.0f, 2.0f}, b{0.0f, 0.0f, 3.0f, 0.0f};
    XAnimPart p = two_rot_keys(a, b);
    p.trans_keys = {{2, {1, 1, 1}}, {6, {5, 5, 5}}};
    for (float t : {-1.0f, 0.0f, 2.0f}) {
        const XAnimSample s = sample_xanim_track(p, t);
        expect_quat(*s.rotation, a);
        EXPECT_EQ(*s.translation, (std::array<float, 3>{1, 1, 1}));
    }
    for (float t : {6.0f, 100.0f}) {
        const XAnimSample s = sample_xanim_track(p, t);
        expect_quat(*s.rotation, b);
        EXPECT_EQ(*s.translation, (std::array<float, 3>{5, 5, 5}));
    }
    // Time 3 is (3 - 2) / (6 - 2) = 0.25 of the way, and 1 + 0.25 * 4 = 2.
    const XAnimSample mid = sample_xanim_track(p, 3.0f);
    EXPECT_EQ(*mid.translation, (std::array<float, 3>{2, 2, 2}));
}

TEST(XAnimSample, MissingKeysGiveNoMember) {
    XAnimPart p;
    const XAnimSample s = sample_xanim_track(p, 1.0f);
    EXPECT_FALSE(s.rotation.has_value());
    EXPECT_FALSE(s.translation.has_value());
    // NaN compares false with both key frames, so range tests do not catch it. A part with keys
    // must still give a rotation; its value is left open.
    const XAnimPart two = two_rot_keys({0, 0, 0, 1}, {0, 0, 1, 0});
    EXPECT_TRUE(sample_xanim_track(two, std::nanf("")).rotation.has_value());
}

TEST(XAnimSample, AntipodalKeysLerpToTheFirstKeyRenormalised) {
    const XAnimPart p = two_rot_keys({0.0f, 0.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 0.0f, -2.0f});
    // Halfway, a plain blend of 2 and -2 would be 0 and could not be normalised. With the second
    // key turned round both ends are 2, which scales to 1 at each time.
    for (float t : {2.5f, 4.0f, 5.75f}) expect_quat(*sample_xanim_track(p, t).rotation, {0.0f, 0.0f, 0.0f, 1.0f});
}

TEST(XAnimSample, SlerpFollowsTheGreatCircle) {
    // A quarter turn about z; halfway is an eighth turn.
    const float h = std::sqrt(0.5f);
    const XAnimPart p = two_rot_keys({0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, h, h}, 0, 4);
    for (int step = 1; step < 4; ++step) {
        SCOPED_TRACE(step);
        // A quaternion holds half the angle of its turn, and acos(-1) is pi. At step 2 this gives
        // pi/8, for a turn of 45 degrees.
        const double angle = 0.25 * std::acos(-1.0) * step / 4.0;
        const Quat q = *sample_xanim_track(p, static_cast<float>(step)).rotation;
        EXPECT_NEAR(q[2], std::sin(angle), 2e-6);
        EXPECT_NEAR(q[3], std::cos(angle), 2e-6);
    }
    // On an inner key's frame the slerp gives that key divided by sin θ
    // over sin θ: the key's own value.
    const XAnimPart three = [&] {
        XAnimPart t = p;
        // Makes frame 4 an inner key. As the last key it would be returned unchanged, without a
        // slerp.
        t.rot_keys.push_back({8, {0.0f, 0.0f, 1.0f, 0.0f}});
        return t;
    }();
    const Quat inner = *sample_xanim_track(three, 4.0f).rotation;
    EXPECT_NEAR(inner[2], h, 1e-7);
    EXPECT_NEAR(inner[3], h, 1e-7);
}

// ---------------------------------------------------------------------------
// Timing.

TEST(XAnimTiming, LengthDurationAndFrequency) {
    struct Case {
        std::uint16_t frame_count;
        bool looping;
        std::uint16_t rate;
        std::uint32_t frames;
        std::uint32_t length_ms;
        float duration;
        float frequency;
    };
    // The length counts steps, one fewer than the frames: 30 frames at rate 30 last 29/30 s, and
    // 966.67 ms is cut to 966. Looping adds a frame and so gives a full second. A single frame has
    // no length, and its frequency is 0 instead of 1 divided by 0.
    const Case cases[] = {
        {30, false, 30, 30, 966, 29.0f / 30.0f, 30.0f / 29.0f},
        {2, false, 3, 2, 333, 1.0f / 3.0f, 3.0f},
        {30, true, 30, 31, 1000, 1.0f, 1.0f},
        {1, false, 30, 1, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length_ms);
        XAnimSpec spec = tools::simple_xanim(c.frame_count, c.rate, 1, c.looping);
        const XAnimV14 anim = read_ok(spec);
        EXPECT_EQ(anim.frames, c.frames);
        const XAnimInfo info = xanim_info(anim);
        EXPECT_EQ(info.length_ms, c.length_ms);
        EXPECT_EQ(info.duration, c.duration);
        EXPECT_EQ(info.frequency, c.frequency);
        EXPECT_EQ(info.looping, c.looping);
        EXPECT_EQ(info.delta_distance, 0.0f);
        EXPECT_EQ(*xanim_length_ms_from_bytes("a", tools::write_xanim_bytes(spec)), c.length_ms);
    }
}

// The hardware x87 (64-bit significand under Linux's default control word)
// is the oracle of the extended-precision length.
TEST(XAnimTiming, LengthMatchesTheHardwareX87) {
    for (std::uint32_t n = 1; n <= 300; ++n) {
        for (std::uint32_t r = 1; r <= 300; ++r) {
            // volatile keeps the division and the multiplication as two separately rounded steps
            // at run time. Both roundings matter, because the result is cut, not rounded: where
            // the exact length is 300, a product just below it would give 299.
            volatile long double q = static_cast<long double>(n) / static_cast<long double>(r);
            volatile long double m = q * 1000.0L;
            const auto want = static_cast<std::uint32_t>(m);
            ASSERT_EQ(xanim_length_ms(n + 1, static_cast<float>(r)), want) << n << " / " << r;
        }
    }
    // A rate that is negative, NaN or one half gives 0. So does a frame count of 0, where taking
    // one away in unsigned arithmetic would wrap to 4294967295.
    EXPECT_EQ(xanim_length_ms(31, -5.0f), 0u);
    EXPECT_EQ(xanim_length_ms(31, std::nanf("")), 0u);
    EXPECT_EQ(xanim_length_ms(31, 0.5f), 0u);
    EXPECT_EQ(xanim_length_ms(0, 30.0f), 0u);
}

TEST(XAnimTiming, DeltaDistanceFromTheFileMatchesTheLoadedAnim) {
    XAnimSpec spec;
    spec.frame_count = 4;
    spec.flags = 2;
    XAnimPartSpec delta;
    // The two keys lie 5 apart, the root of 3 * 3 + 4 * 4.
    delta.trans = {{0, 0, 0}, {3, 4, 0}};
    delta.trans_frames = {0, 3};
    spec.delta = delta;
    spec.parts = {rot_part("j", {{0, 0, 5}})};
    const XAnimInfo loaded = xanim_info(read_ok(spec));
    EXPECT_EQ(loaded.delta_distance, 5.0f);
    // The parts are never read, so a damaged tail does not matter.
    spec.trailing = "junk";
    // read_xanim refuses leftover bytes like these, so this call shows that the shorter path stops
    // before them.
    const Result<XAnimInfo> from_bytes = xanim_info_from_bytes("a", tools::write_xanim_bytes(spec));
    ASSERT_TRUE(from_bytes);
    EXPECT_EQ(from_bytes->delta_distance, 5.0f);
    EXPECT_EQ(from_bytes->length_ms, loaded.length_ms);
    EXPECT_EQ(from_bytes->duration, loaded.duration);
    // A delta part without translation keys covers no distance.
    spec.delta->trans.clear();
    EXPECT_EQ(xanim_info_from_bytes("a", tools::write_xanim_bytes(spec))->delta_distance, 0.0f);
}

}  // namespace
}  // namespace brov::world
