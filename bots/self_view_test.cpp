/*
 * Checks the game-neutral helpers behind a bot's self view: the lean shift, the stranded and
 * ladder answers, the gametype test and the projectile search. The cases sit on the limits of each
 * rule, so a changed comparison or constant shows up as one named case. Small hand-made graphs,
 * cvar stores and an empty collision world stand in for a loaded level.
 */
#include "bots/self_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nav/graph_testing.h"

namespace brov::bots {
namespace {

// For a lean of 0.5, b = (2 − 0.5)·0.5 = 0.75, so the shift is 20·0.75 = 15 units long at any yaw.
TEST(LeanOffset, NoLeanStaysOnTheVerticalAndOppositeLeansMirrorAcrossTheYaw) {
    for (const float yaw_deg : {0.0f, 90.0f, 37.5f}) {
        SCOPED_TRACE(yaw_deg);
        const float yaw = yaw_deg * 0.017453292f;
        EXPECT_EQ(lean_offset(yaw, 0.0f), (math::Vec3{0, 0, 0}));
        const math::Vec3 right = lean_offset(yaw, 0.5f);
        const math::Vec3 left = lean_offset(yaw, -0.5f);
        EXPECT_NEAR(std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]), 15.0f, 1e-4f);
        // Lean and roll change sign together, so the vertical part, a product of both, stays the
        // same while the horizontal parts flip.
        EXPECT_EQ(right[2], left[2]);
        EXPECT_EQ(right[0], -left[0]);
        EXPECT_EQ(right[1], -left[1]);
        // Across the view: no part along the yaw's direction.
        EXPECT_NEAR(right[0] * std::cos(yaw) + right[1] * std::sin(yaw), 0.0f, 1e-4f);
    }
}

TEST(BotIsStranded, ANodeWithoutEdgesIsStrandedAndWithoutAGraphNothingIs) {
    // Node 2 stands apart with no edges; nodes 0 and 1 are the seeded main part.
    const nav::NavGraph graph =
        nav::testing::finished_graph_from({{0, 0, 0}, {32, 0, 0}, {512, 0, 0}}, {{0, 1}, {1, 0}}, 32.0f);
    const std::vector<math::Vec3> seeds{{0, 0, 0}};
    // The nearest node to this origin is node 2, whose lack of edges settles the answer before the
    // seeds matter.
    EXPECT_TRUE(bot_is_stranded(&graph, {512, 0, 0}, seeds));
    EXPECT_FALSE(bot_is_stranded(&graph, {0, 0, 0}, seeds));
    EXPECT_FALSE(bot_is_stranded(nullptr, {512, 0, 0}, seeds));
    // Each of the two ladder calls lacks one condition: the first has no graph, the second is not
    // on a ladder.
    EXPECT_EQ(bot_ladder_foot(nullptr, {0, 0, 0}, true), std::nullopt);
    EXPECT_EQ(bot_ladder_foot(&graph, {0, 0, 0}, false), std::nullopt);
}

TEST(GametypeIsSd, OnlyExactlySdWhateverTheNamesCase) {
    struct Case {
        const char* name;
        const char* value;
        bool sd;
    };
    // The name is matched ignoring case, the value is not, and neither a longer value nor a longer
    // name passes.
    for (const Case& c :
         {Case{"g_gametype", "sd", true}, Case{"G_GameType", "sd", true}, Case{"g_gametype", "sdx", false},
          Case{"g_gametype", "SD", false}, Case{"g_gametypes", "sd", false}}) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        CvarStore cvars;
        cvars.insert_or_assign(c.name, Cvar{c.value});
        EXPECT_EQ(gametype_is_sd(cvars), c.sd);
    }
    EXPECT_FALSE(gametype_is_sd(CvarStore{}));
}

TEST(NearestVisibleProjectile, TheConeTheNearRingTheRangesAndTheBotsOwn) {
    const world::CollisionWorld open;
    const math::Vec3 origin{0, 0, 0};
    const math::Vec3 eye{0, 0, 60};
    // Looking along +x; "behind" is -x at eye height.
    struct Case {
        const char* what;
        ProjectileSighting p;
        const world::CollisionWorld* world;
        bool seen;
    };
    // The limits are exclusive: 150 from the eye, 400 horizontally and 160 in height each fail.
    // The bot's own projectile needs neither the view nor a world, hence the null world in its
    // case.
    const Case cases[] = {
        {"140 behind the eye", {{-140, 0, 60}, false, true, false}, &open, true},
        {"exactly 150 behind", {{-150, 0, 60}, false, true, false}, &open, false},
        {"ahead, far", {{399, 0, 60}, false, true, false}, &open, true},
        {"400 away horizontally", {{400, 0, 0}, false, true, false}, &open, false},
        {"160 above", {{100, 0, 160}, false, true, false}, &open, false},
        {"not explosive", {{100, 0, 0}, false, false, false}, &open, false},
        {"skipped", {{100, 0, 0}, true, true, false}, &open, false},
        {"own, behind and far", {{-300, 0, 0}, false, true, true}, nullptr, true},
        {"another's without a world", {{100, 0, 0}, false, true, false}, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ProjectileSighting> list{c.p};
        const auto seen = nearest_visible_projectile(eye, origin, 0.0f, c.world, list);
        EXPECT_EQ(seen.has_value(), c.seen);
        if (seen) {
            EXPECT_EQ(*seen, c.p.position);
        }
    }
    // The nearest to the origin wins; of two at one distance the earlier.
    const std::vector<ProjectileSighting> list{{{200, 0, 0}, false, true, false},
                                               {{0, 100, 0}, false, true, false},
                                               {{0, -100, 0}, false, true, false}};
    // Looking along +y, the first of the pair is straight ahead. The second is behind but about
    // 117 units from the eye, inside the near ring, so both are visible at distance 100 and list
    // order decides.
    EXPECT_EQ(nearest_visible_projectile(eye, origin, 90.0f, &open, list), (math::Vec3{0, 100, 0}));
}

}  // namespace
}  // namespace brov::bots
