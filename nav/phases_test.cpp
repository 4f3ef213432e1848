#include "nav/phases.h"

#include <gtest/gtest.h>

#include <mutex>

#include "nav/graph_testing.h"
#include "tools/fixtures/nav_rooms.h"
#include "world/collision/build.h"

namespace brov::nav {
namespace {

constexpr std::uint32_t PHASES_TEST_LADDER = 8;

world::CollisionWorld phases_world(const std::vector<tools::RoomBrush>& brushes) {
    return world::build_collision_world(
        tools::scene_brushes(brushes, {-1040, -1040, -4096}, {1040, 1040, 4096}).record, {});
}

TEST(StandsOnLadderSurface, OnlyALadderTopWithNothingElseUnderTheCentreCounts) {
    // A ladder slab (top at 100) over x 0..30 beside the point's centre
    // line at x = -10, whose box reaches over the slab; the open floor is
    // 100 below. With a plain ledge 10 below the centre, there is floor.
    const tools::RoomBrush floor{{-1024, -1024, -16}, {1024, 1024, 0}, 1, {}};
    const tools::RoomBrush ladder{{0, -64, 96}, {30, 64, 100}, 1, {}, PHASES_TEST_LADDER};
    const tools::RoomBrush ledge{{-40, -64, 80}, {-2, 64, 90}, 1, {}};
    const world::CollisionWorld open = phases_world({floor, ladder});
    const world::CollisionWorld ledged = phases_world({floor, ladder, ledge});
    EXPECT_TRUE(stands_on_ladder_surface(open, {-10, 0, 100}));
    EXPECT_FALSE(stands_on_ladder_surface(ledged, {-10, 0, 100}));
    // Right over the ladder's top the line meets the ladder itself.
    EXPECT_TRUE(stands_on_ladder_surface(ledged, {15, 0, 100}));
    // An ordinary floor, and no floor at all.
    EXPECT_FALSE(stands_on_ladder_surface(open, {-300, 0, 0}));
    EXPECT_FALSE(stands_on_ladder_surface(open, {-300, 0, 50}));
}

TEST(FloorlessTest, AChasmDeeperThanTheDepthIsFloorlessAShallowerOneIsNot) {
    const float depth = FallHeights{}.fall_max_height;
    struct Case {
        float bottom;  // the chasm floor's top, below the point at z = 0
        bool floorless;
    };
    const Case cases[] = {{-(depth + 2.0f), true}, {-(depth - 1.0f), false}, {-40.0f, false}};
    for (const Case& c : cases) {
        const tools::RoomBrush rim{{-1024, -1024, -16}, {-64, 1024, 0}, 1, {}};
        const tools::RoomBrush bottom{{-1024, -1024, c.bottom - 16}, {1024, 1024, c.bottom}, 1, {}};
        const world::CollisionWorld w = phases_world({rim, bottom});
        EXPECT_EQ(floorless_test(w, depth, {0, 0, 0}), c.floorless) << "bottom " << c.bottom;
        EXPECT_FALSE(floorless_test(w, depth, {-200, 0, 0}));
    }
}

class PhasesMantles final : public MantleSource {
public:
    std::optional<math::Vec3> mantle_end(const world::CollisionWorld&, const math::Vec3& start,
                                         float yaw_degrees) const override {
        const std::lock_guard<std::mutex> hold(lock_);
        asked.push_back(yaw_degrees);
        if (static_cast<int>(yaw_degrees) % 90 != 0) return std::nullopt;
        return math::Vec3{start[0] + yaw_degrees, start[1], start[2] + 40.0f};
    }
    mutable std::vector<float> asked;

private:
    mutable std::mutex lock_;
};

TEST(MantleLandings, AsksTheEightDirectionsInOrderAndKeepsEveryEnd) {
    const world::CollisionWorld w = phases_world({});
    const PhasesMantles source;
    const auto ends = mantle_landings(w, source, {1, 2, 3});
    EXPECT_EQ(source.asked, (std::vector<float>{0, 45, 90, 135, 180, 225, 270, 315}));
    EXPECT_EQ(ends, (std::vector<math::Vec3>{{1, 2, 43}, {91, 2, 43}, {181, 2, 43}, {271, 2, 43}}));
}

TEST(BoxCrossings, CrossesALongBoxAcrossItsLengthPositiveFirst) {
    const std::vector<WalkBox> boxes{{{0, 0, 0}, {10, 40, 5}}, {{0, 0, 0}, {40, 10, 5}}, {{0, 0, 0}, {10, 10, 5}}};
    const auto crossings = box_crossings(boxes);
    ASSERT_EQ(crossings.size(), 6u);
    const math::Vec3 expected[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 1, 0}, {0, -1, 0}};
    for (std::size_t i = 0; i < crossings.size(); ++i) {
        EXPECT_EQ(crossings[i].direction, expected[i]) << i;
        EXPECT_EQ(crossings[i].box.maxs, boxes[i / 2].maxs) << i;
    }
    EXPECT_TRUE(box_crossings({}).empty());
}

TEST(PickNodeByHeight, NearestWithinFortyTheEarlierKeepingTies) {
    const NavGraph graph = testing::graph_from({{0, 0, 0}, {0, 0, 20}, {0, 0, -20}, {0, 0, 45}, {0, 0, 10}, {0, 0, 40}});
    struct Case {
        std::vector<std::uint32_t> nodes;
        float z;
        std::optional<std::uint32_t> picked;
    };
    const Case cases[] = {
        {{0, 1, 2}, 0, 0},        // the first is nearest
        {{1, 2}, 0, 1},           // a tie keeps the earlier
        {{3, 1}, 5, 1},           // 40 away does not compete
        {{5}, 0, std::nullopt},   // exactly 40 away: out
        {{0, 4, 1}, 12, 4},       // a later, strictly nearer node replaces
        {{}, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pick_node_by_height(graph, c.nodes, c.z), c.picked) << c.z;
}

}  // namespace
}  // namespace brov::nav
