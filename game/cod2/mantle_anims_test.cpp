#include "game/cod2/mantle_anims.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brov::game::cod2 {
namespace {

using math::Vec3;

// Ten frames with keys at 0, 4 and 9 moving the root linearly.
Cod2MantleAnim sparse() {
    Cod2MantleAnim a;
    a.key_frames = {0, 4, 9};
    a.positions = {{0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 8.0f}, {9.0f, 1.0f, 18.0f}};
    a.length = 300;
    a.last_frame = 9;
    return a;
}

// Four frames, one key each.
Cod2MantleAnim dense() {
    Cod2MantleAnim a;
    a.key_frames = {0, 1, 2, 3};
    a.positions = {{0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, {2.0f, 4.0f, 6.0f}, {0.1f, 0.2f, 0.3f}};
    a.length = 100;
    a.last_frame = 3;
    return a;
}

TEST(Cod2MantleAnims, TheRootOffsetAtAFraction) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Cod2MantleAnim anim;
        float fraction;
        Vec3 expected;
    };
    const Case cases[] = {
        {"no positions", Cod2MantleAnim{}, 0.5f, {0.0f, 0.0f, 0.0f}},
        {"fraction 1 is the last position exactly", dense(), 1.0f, {0.1f, 0.2f, 0.3f}},
        {"a negative fraction is the first", sparse(), -0.25f, {0.0f, 0.0f, 0.0f}},
        {"NaN is the first", sparse(), nan, {0.0f, 0.0f, 0.0f}},
        {"sparse keys blend within their pair", sparse(), 0.25f, {2.25f, 0.0f, 4.5f}},
        {"sparse keys find the second pair", sparse(), 0.5f, {4.5f, 0.1f, 9.0f}},
        {"one key per frame by index", dense(), 0.5f, {1.5f, 3.0f, 4.5f}},
        {"past the last pair is the last position", dense(), 1.5f, {0.1f, 0.2f, 0.3f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mantle_anim_offset_at_cod2(c.anim, c.fraction), c.expected);
    }
}

TEST(Cod2MantleAnims, OneKeyOrOneFrameGivesItsLastPosition) {
    Cod2MantleAnim one_key = sparse();
    one_key.key_frames = {3};
    one_key.positions = {{5.0f, 6.0f, 7.0f}};
    EXPECT_EQ(mantle_anim_offset_at_cod2(one_key, 0.2f), (Vec3{5.0f, 6.0f, 7.0f}));
    Cod2MantleAnim one_frame = dense();
    one_frame.last_frame = 0;
    EXPECT_EQ(mantle_anim_offset_at_cod2(one_frame, 0.2f), (Vec3{0.1f, 0.2f, 0.3f}));
}

TEST(Cod2MantleAnims, TheMoveReadsTheListByAnimationNumber) {
    Cod2MantleAnimList list;
    list.anims = {sparse(), dense()};
    EXPECT_EQ(list.duration_ms(1), 300);
    EXPECT_EQ(list.duration_ms(2), 100);
    EXPECT_EQ(list.duration_ms(0), 0);
    EXPECT_EQ(list.duration_ms(3), 0);
    EXPECT_EQ(list.mantle_anim_offset_at_cod2(2, 1.0f), (Vec3{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(list.mantle_anim_offset_at_cod2(0, 1.0f), (Vec3{0.0f, 0.0f, 0.0f}));
}

TEST(Cod2MantleAnims, ListsAreEqualOnlyWithEqualRootPositions) {
    Cod2MantleAnimList a;
    a.anims = {sparse(), dense()};
    Cod2MantleAnimList b = a;
    EXPECT_EQ(a, b);
    b.anims[1].positions[2][1] = 4.5f;
    EXPECT_FALSE(a == b);
    Cod2MantleAnimList n = a;
    n.anims[0].positions[1][0] = std::numeric_limits<float>::quiet_NaN();
    const Cod2MantleAnimList same_nan = n;
    EXPECT_FALSE(n == same_nan);
}

}  // namespace
}  // namespace brov::game::cod2
