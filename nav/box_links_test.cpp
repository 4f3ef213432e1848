#include "nav/box_links.h"

#include <gtest/gtest.h>

#include "nav/build_testing.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/nav_rooms.h"
#include "world/collision/build.h"

namespace brov::nav {
namespace {

// The face of a box at x 0..30, y -64..64 facing -x: the centre spot is
// (-16, 0) and e is (0, -1), so -8e lies toward +y.
const BoxLinkItem BOX_LINKS_TEST_ITEM{{{0, -64, 0}, {30, 64, 100}}, {-1, 0, 0}};
const ProbeBox BOX_LINKS_TEST_STAND{{-15, -15, 0}, {15, 15, 70}};

TEST(BoxFootCandidates, CentreThenEightToEachSideThenSixteenTheFirstFreeOne) {
    struct Case {
        const char* name;
        std::vector<tools::RoomBrush> blocks;
        FootCandidate answer;
    };
    const auto block = [](float y0, float y1) { return tools::RoomBrush{{-60, y0, 0}, {-2, y1, 200}, 1, {}}; };
    const Case cases[] = {
        {"all free", {}, {FootCandidate::Kind::Free, {-16, 0, 16}}},
        {"the centre blocked from -y", {block(-40, -8)}, {FootCandidate::Kind::Free, {-16, 8, 16}}},
        {"the centre blocked from +y", {block(8, 40)}, {FootCandidate::Kind::Free, {-16, -8, 16}}},
        {"all blocked", {block(-40, 40)}, {FootCandidate::Kind::None, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const world::CollisionWorld w = world::build_collision_world(tools::scene_room_with_brushes(c.blocks).record, {});
        EXPECT_EQ(box_foot_candidates(w, BOX_LINKS_TEST_ITEM, 1, BOX_LINKS_TEST_STAND), c.answer);
    }
    const world::CollisionWorld open = world::build_collision_world(tools::scene_room_with_brushes({}).record, {});
    EXPECT_EQ(box_foot_candidates(open, BOX_LINKS_TEST_ITEM, 6, BOX_LINKS_TEST_STAND).point[2], 96.0f);
    // Height 16 * 7 = 112 is past the top at 100.
    EXPECT_EQ(box_foot_candidates(open, BOX_LINKS_TEST_ITEM, 7, BOX_LINKS_TEST_STAND).kind,
              FootCandidate::Kind::TopPassed);
}

TEST(FindBoxLink, NoFreeFootSpotMeansNoSpotProbe) {
    // A box 16 high passes its top at the first height; a face buried in
    // solid has no free spot at any height.
    const world::CollisionWorld w = world::build_collision_world(
        tools::scene_room_with_brushes({{{-60, -100, 0}, {-2, 100, 200}, 1, {}}}).record, {});
    const auto memo = std::make_shared<testing::BuildScriptMemo>(testing::arrive_at_target, testing::floor_at_point);
    const ScopedProbeMemo installed(memo);
    const BoxLinkItem low{{{0, -64, 0}, {30, 64, 16}}, {1, 0, 0}};
    EXPECT_FALSE(find_box_link(w, low).has_value());
    EXPECT_FALSE(find_box_link(w, BOX_LINKS_TEST_ITEM).has_value());
    EXPECT_TRUE(memo->spots.empty());
}

TEST(BoxTopExits, ASideWhoseFirstPassingLandingLiesUnderTerrainGivesNoExit) {
    // The terrain at 60 over -64..64 faces up (under it the probe says
    // yes) or down; a top at (0, 30) on the floor: the side toward +y lands
    // at (0, 54) at 24, under the terrain, though 48 would land at (0, 78)
    // outside it.
    for (const bool facing_up : {true, false}) {
        SCOPED_TRACE(facing_up);
        const world::CollisionWorld w =
            world::build_collision_world(tools::nav_room_terrain_roof(60.0f, facing_up).record, {});
        const auto memo = std::make_shared<testing::BuildScriptMemo>(testing::arrive_at_target, testing::floor_at_point);
        const ScopedProbeMemo installed(memo);
        const math::Vec3 top{0, 30, 0};
        const std::vector<BoxExit> exits = box_top_exits(w, {1, 0, 0}, top);
        if (facing_up) {
            EXPECT_TRUE(exits.empty());
            // One walk a side: the first passing distance decides.
            EXPECT_EQ(memo->walks.size(), 2u);
        } else {
            EXPECT_EQ(exits, (std::vector<BoxExit>{{{0, 54, 0}, 1}, {{0, 6, 0}, 1}}));
        }
    }
}

TEST(BoxTopExits, ALandingOnALadderSurfaceOrWithoutFloorIsPassedForTheNextDistance) {
    // A ladder block under y 40..60 and nothing else near: toward +y from
    // (0, 30) the 24 landing (0, 54) rests on the ladder, 32 lands at
    // (0, 62) on the floor.
    const world::CollisionWorld w = world::build_collision_world(
        tools::scene_room_with_brushes({{{-20, 40, 0}, {20, 60, 10}, 1, {}, 0x8}}).record, {});
    const auto memo = std::make_shared<testing::BuildScriptMemo>(
        [](const WalkRequest& r) {
            WalkResult out = testing::arrive_at_target(r);
            if (out.end[1] > 40 && out.end[1] < 60) out.end[2] = 10;
            return out;
        },
        testing::floor_at_point);
    const ScopedProbeMemo installed(memo);
    const std::vector<BoxExit> exits = box_top_exits(w, {1, 0, 0}, {0, 30, 0});
    ASSERT_EQ(exits.size(), 2u);
    EXPECT_EQ(exits[0].point, (math::Vec3{0, 62, 0}));
    EXPECT_EQ(exits[1].point, (math::Vec3{0, 6, 0}));
}

}  // namespace
}  // namespace brov::nav
