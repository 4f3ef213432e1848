/*
 * Checks find_push_apart and push_direction on summaries built by hand, without a server or a
 * level. Cases start from `standing`, a live solid player, and change just the fields under test.
 * Each generator comes from a fixed seed, so a run can be repeated exactly. Where the pushes
 * themselves are compared, `offsets` predicts the two draws from a copy of the generator and
 * `push_direction` turns them into the expected direction.
 */
#include "hosts/cod1/push.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace brov::hosts::cod1 {
namespace {

// The box is 30 units wide and 70 high, with the origin at the centre of its base. The distances
// in the tests below rest on these numbers, so changing the box moves their touching limits.
PlayerSummaryCod1 standing(float x, float y, float speed = 190.0f) {
    PlayerSummaryCod1 s;
    s.health = 100;
    s.contents = static_cast<std::int32_t>(CONTENTS_BODY_COD1);
    s.origin = {x, y, 0.0f};
    s.mins = {-15.0f, -15.0f, 0.0f};
    s.maxs = {15.0f, 15.0f, 70.0f};
    s.move_speed = speed;
    s.playing = true;
    s.alive_playing = true;
    return s;
}

PlayerSummaryCod1 free_slot() {
    PlayerSummaryCod1 s;
    // This value of `linked` alone marks the slot as free. A default summary without it is a
    // non-playing client, which the scan treats differently.
    s.linked = 2;
    return s;
}

// The offsets the two draws of a copy of `random` give.
std::array<double, 2> offsets(math::GameRandom random, bool symmetric) {
    // `random` is a by-value copy, so these draws leave the caller's generator where it was. The
    // first draw belongs to x and the second to y.
    const double b = random.next_int();
    const double f = random.next_int();
    const double scale = 1073741824.0;
    // A draw of 1073741824 gives 0 in the symmetric form and -2 in the other, and a draw of 0
    // gives -1 in both.
    return symmetric ? std::array<double, 2>{b / scale - 1.0, f / scale - 1.0}
                     : std::array<double, 2>{-b / scale - 1.0, -f / scale - 1.0};
}

TEST(FindPushApart, TwoStillPlayersOnOneSpotArePushedApartWithTheirOwnSpeeds) {
    for (const bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric);
        // On one spot dx and dy are both 0, so the direction comes from the random offsets alone.
        // The unequal speeds show whose speed scales which push.
        const std::vector<PlayerSummaryCod1> s{standing(100.0f, 50.0f, 190.0f), standing(100.0f, 50.0f, 150.0f)};
        math::GameRandom random = math::GameRandom::lagged(5);
        // Must come before find_push_apart, which advances `random` itself; afterwards the copy
        // would predict the wrong draws.
        const std::array<double, 2> o = offsets(random, symmetric);
        const std::array<float, 2> dir = push_direction(symmetric, 0.0f, 0.0f, o[0], o[1]);

        const std::optional<PushApartCod1> r = find_push_apart(0, s, random, symmetric);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->other, 1u);
        EXPECT_EQ(r->push, (std::array<float, 2>{-dir[0] * 190.0f, -dir[1] * 190.0f}));
        EXPECT_EQ(r->other_push, (std::array<float, 2>{dir[0] * 150.0f, dir[1] * 150.0f}));
        EXPECT_NEAR(std::hypot(dir[0], dir[1]), 1.0, 1e-6);
        // Both draws were taken.
        math::GameRandom expected = math::GameRandom::lagged(5);
        // A second generator from the same seed skips two values. The third values then agree only
        // if the search took exactly two draws.
        expected.next_int();
        expected.next_int();
        EXPECT_EQ(random.next_int(), expected.next_int());
    }
}

TEST(FindPushApart, AMovingPlayerIsPushedAndTheStandingOneGetsNothing) {
    std::vector<PlayerSummaryCod1> s{standing(0.0f, 0.0f), standing(10.0f, 0.0f)};
    // Just player 0 has a velocity. With both still, as in the test above, both are pushed; here
    // the still one must keep a zero push.
    s[0].horizontal_velocity = {50.0f, 0.0f};
    math::GameRandom random = math::GameRandom::lagged(9);
    const std::optional<PushApartCod1> r = find_push_apart(0, s, random, true);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->other_push, (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_NE(r->push, (std::array<float, 2>{0.0f, 0.0f}));
    // Pushed away from the other player, which stands towards +x.
    EXPECT_LT(r->push[0], 0.0f);
}

TEST(FindPushApart, BoxesThatOnlyTouchCountAndApartOnesDoNot) {
    math::GameRandom random = math::GameRandom::lagged(1);
    // 30 units apart on x: the boxes share a face, and the origins lie
    // exactly the two half-widths apart.
    const std::vector<PlayerSummaryCod1> touching{standing(0.0f, 0.0f), standing(30.0f, 0.0f)};
    EXPECT_TRUE(find_push_apart(0, touching, random, true).has_value());
    // Half a unit more than 15 + 15 leaves a gap between the faces.
    const std::vector<PlayerSummaryCod1> apart{standing(0.0f, 0.0f), standing(30.5f, 0.0f)};
    EXPECT_FALSE(find_push_apart(0, apart, random, true).has_value());
    // The boxes' corners touch, but the origins lie further apart than the
    // sum of the half-widths.
    const std::vector<PlayerSummaryCod1> corners{standing(0.0f, 0.0f), standing(30.0f, 30.0f)};
    // The distance is the square root of 30 * 30 + 30 * 30, about 42.4, which is over the limit of
    // 30.
    EXPECT_FALSE(find_push_apart(0, corners, random, true).has_value());
    // One above the other, the boxes meeting at a height of 70.
    std::vector<PlayerSummaryCod1> stacked{standing(0.0f, 0.0f), standing(0.0f, 0.0f)};
    stacked[1].origin[2] = 70.0f;
    EXPECT_TRUE(find_push_apart(0, stacked, random, true).has_value());
    // The lower box ends at 70 and the upper now begins at 70.5. The horizontal distance is still
    // 0, so height alone separates them.
    stacked[1].origin[2] = 70.5f;
    EXPECT_FALSE(find_push_apart(0, stacked, random, true).has_value());
}

TEST(FindPushApart, ANonPlayingSummaryEndsTheScanOnlyWithTheFlagClear) {
    PlayerSummaryCod1 spectator;
    const std::vector<PlayerSummaryCod1> s{standing(0.0f, 0.0f), spectator, standing(0.0f, 0.0f)};
    math::GameRandom random = math::GameRandom::lagged(3);
    // Player 2 stands on the same spot as player 0, but the scan stops at index 1 and never
    // reaches it.
    EXPECT_FALSE(find_push_apart(0, s, random, false).has_value());
    const std::optional<PushApartCod1> r = find_push_apart(0, s, random, true);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->other, 2u);
    // Free slots are skipped under both.
    const std::vector<PlayerSummaryCod1> with_free{standing(0.0f, 0.0f), free_slot(), standing(0.0f, 0.0f)};
    EXPECT_TRUE(find_push_apart(0, with_free, random, false).has_value());
}

// Each row spoils one property of one player in a pair that otherwise overlaps. The rules differ
// by side: `linked` at 1 rules out the other player but not p.
TEST(FindPushApart, WhoTakesPartOnEitherSide) {
    struct Case {
        const char* name;
        void (*edit_p)(PlayerSummaryCod1&);
        void (*edit_other)(PlayerSummaryCod1&);
        bool pushed;
    };
    const Case cases[] = {
        {"both standing", [](PlayerSummaryCod1&) {}, [](PlayerSummaryCod1&) {}, true},
        {"other on a turret or vehicle", [](PlayerSummaryCod1&) {}, [](PlayerSummaryCod1& o) { o.linked = 1; }, false},
        {"p on a turret or vehicle", [](PlayerSummaryCod1& p) { p.linked = 1; }, [](PlayerSummaryCod1&) {}, true},
        {"p free", [](PlayerSummaryCod1& p) { p.linked = 2; }, [](PlayerSummaryCod1&) {}, false},
        {"p dead", [](PlayerSummaryCod1& p) { p.alive_playing = false; }, [](PlayerSummaryCod1&) {}, false},
        {"p not solid", [](PlayerSummaryCod1& p) { p.contents = 0; }, [](PlayerSummaryCod1&) {}, false},
        {"p a corpse", [](PlayerSummaryCod1& p) { p.contents = static_cast<std::int32_t>(CONTENTS_CORPSE_COD1); },
         [](PlayerSummaryCod1&) {}, true},
        {"other dead", [](PlayerSummaryCod1&) {}, [](PlayerSummaryCod1& o) { o.alive_playing = false; }, false},
        {"other without health", [](PlayerSummaryCod1&) {}, [](PlayerSummaryCod1& o) { o.health = 0; }, false},
        {"other not solid", [](PlayerSummaryCod1&) {}, [](PlayerSummaryCod1& o) { o.contents = 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so one row's edits cannot leak into the next. The origins are
        // about 7.1 units apart, well inside the limit of 30.
        std::vector<PlayerSummaryCod1> s{standing(0.0f, 0.0f), standing(5.0f, 5.0f)};
        c.edit_p(s[0]);
        c.edit_other(s[1]);
        math::GameRandom random = math::GameRandom::lagged(2);
        EXPECT_EQ(find_push_apart(0, s, random, true).has_value(), c.pushed);
    }
    // A player never pushes itself away.
    const std::vector<PlayerSummaryCod1> alone{standing(0.0f, 0.0f)};
    math::GameRandom random = math::GameRandom::lagged(2);
    EXPECT_FALSE(find_push_apart(0, alone, random, true).has_value());
}

TEST(PushDirection, NormalisesInEitherFormAndKeepsZero) {
    EXPECT_EQ(push_direction(true, 3.0f, 4.0f, 0.0, 0.0), (std::array<float, 2>{0.6f, 0.8f}));
    EXPECT_EQ(push_direction(false, 3.0f, 4.0f, 0.0, 0.0), (std::array<float, 2>{0.6f, 0.8f}));
    // The offset cancels the difference, 1 + -1, leaving a zero vector, which must come back as it
    // is and not be divided by its length of 0.
    EXPECT_EQ(push_direction(true, 1.0f, 0.0f, -1.0, 0.0), (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_EQ(push_direction(false, 0.0f, 2.0f, 0.0, -2.0), (std::array<float, 2>{0.0f, 0.0f}));
    // The length of (0.25, -0.5) is about 0.559, and 0.25 / 0.559 gives 0.447.
    const std::array<float, 2> d = push_direction(true, 0.0f, 0.0f, 0.25, -0.5);
    EXPECT_NEAR(d[0], 0.4472136, 1e-6);
    EXPECT_NEAR(d[1], -0.8944272, 1e-6);
}

}  // namespace
}  // namespace brov::hosts::cod1
