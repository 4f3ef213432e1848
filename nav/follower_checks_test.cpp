/*
 * Checks the follower's helpers against small rooms built from brushes, and against scripted walks
 * where the simulation itself is not the subject. The floor tests depend on where the samples
 * fall, so their gaps and slopes are sized around the 16-unit step. The sidestep and re-prove
 * tests put a memo in place for the scope of a case and then read back how many walks ran or what
 * was asked. The ladder, goal and direction tests need no world and sit mostly on the exact
 * limits.
 */
#include "nav/follower_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "nav/graph_testing.h"
#include "nav/memo.h"
#include "nav/memo_testing.h"
#include "nav/probe.h"
#include "nav/probe_testing.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/nav_rooms.h"
#include "world/collision/build.h"
#include "world/collision/query.h"

namespace brov::nav {
namespace {

world::CollisionWorld checks_world(const std::vector<tools::RoomBrush>& brushes) {
    return world::build_collision_world(tools::scene_room_with_brushes(brushes).record, {});
}

// Two platforms 32 high over the room's floor, with the gap between them
// from x = -gap / 2 to gap / 2.
world::CollisionWorld checks_gap_world(float gap) {
    // Half the gap on each side of x = 0, so a width of 20 leaves -10 to 10 without a platform and
    // the room's floor 32 units lower.
    const float h = gap / 2.0f;
    return checks_world({{{-256, -256, 0}, {-h, 256, 32}, 1, {}}, {{h, -256, 0}, {256, 256, 32}, 1, {}}});
}

// A slope rising toward +x through (0, y, 64) whose face has normal z `nz`.
world::CollisionWorld checks_slope_world(float nz) {
    const float nx = std::sqrt(1.0f - nz * nz);
    // The added plane has a unit normal tilted toward -x. Its distance 64 * nz is the normal's dot
    // product with (0, y, 64), which is why the face passes through that point.
    return checks_world({{{-128, -128, 0}, {128, 128, 128}, 1, {{{-nx, 0.0f, nz}, 64.0f * nz}}}});
}

TEST(WalkFloorCheck, ShortLinesTakeNoSampleAndAnswerAsTheStraightCheck) {
    const ScopedMoveHook installed(std::make_shared<testing::RecordingMoveHook>());
    // A 10-unit line over a 20-unit gap has no sample in it; one through a
    // thin wall fails the straight check.
    const world::CollisionWorld gap = checks_gap_world(20.0f);
    const world::CollisionWorld wall = checks_world({{{4, -256, 0}, {6, 256, 256}, 1, {}}});
    struct Case {
        const char* name;
        const world::CollisionWorld* world;
        math::Vec3 from;
        math::Vec3 to;
    };
    // The 16-unit line is the limit case: ceil(16 / 16) is 1, so its middle is not sampled
    // although it hangs over the gap.
    const Case cases[] = {
        {"over the gap", &gap, {-5, 0, 32}, {5, 0, 32}},
        {"through a wall", &wall, {0, 0, 0}, {10, 0, 0}},
        {"on the floor", &wall, {-20, 0, 0}, {-20, 10, 0}},
        {"16 units", &gap, {-8, 0, 32}, {8, 0, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk_floor_check(*c.world, c.from, c.to), walk_straight_check(*c.world, c.from, c.to));
    }
    // The loop above only compares the two checks with each other. These two lines pin the actual
    // answers, so it cannot pass just because both functions return the same wrong value.
    EXPECT_TRUE(walk_floor_check(gap, {-5, 0, 32}, {5, 0, 32}));
    EXPECT_FALSE(walk_floor_check(wall, {0, 0, 0}, {10, 0, 0}));
}

TEST(WalkFloorCheck, SamplesAcrossAGapAndOnSlopes) {
    const ScopedMoveHook installed(std::make_shared<testing::RecordingMoveHook>());
    const world::CollisionWorld wide = checks_gap_world(20.0f);
    // 4 units of gap lie between the samples a 40-unit line takes at a third
    // and two thirds of its length.
    const world::CollisionWorld narrow = checks_gap_world(4.0f);
    const world::CollisionWorld steep = checks_slope_world(0.69f);
    const world::CollisionWorld walkable = checks_slope_world(0.7f);
    struct Case {
        const char* name;
        const world::CollisionWorld* world;
        math::Vec3 from;
        math::Vec3 to;
        bool floor;
    };
    // The 40-unit lines across a gap are sampled at x = -6.67 and 6.67. That is inside the wide
    // gap, which ends at 10, and on the platforms beside the narrow one, which ends at 2. The
    // diagonal is 39.6 units long and also takes two samples, at x = -4.67 and 4.67.
    const Case cases[] = {
        {"40 units across a 20-unit gap", &wide, {-20, 0, 32}, {20, 0, 32}, false},
        {"40 units on the platform", &wide, {20, 0, 32}, {60, 0, 32}, true},
        {"40 units across a 4-unit gap", &narrow, {-20, 0, 32}, {20, 0, 32}, true},
        {"diagonally across the gap", &wide, {-14, -14, 32}, {14, 14, 32}, false},
        {"across a slope of normal z 0.69", &steep, {0, -20, 64}, {0, 20, 64}, false},
        {"across a slope of normal z 0.70", &walkable, {0, -20, 64}, {0, 20, 64}, true},
    };
    // The fixtures' slopes are what they say under the samples.
    for (const auto& [slope, nz] : {std::pair{&steep, 0.69f}, std::pair{&walkable, 0.7f}}) {
        const world::TraceResult hit =
            world::trace_line_world(*slope, {0, 5, 82}, {0, 5, 46}, world::PLAYER_SOLID_MASK, 0);
        ASSERT_LT(hit.fraction, 1.0f);
        EXPECT_NEAR(hit.normal[2], nz, 1e-6f);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The straight check has to pass first, so that a false answer below can only come from a
        // floor sample.
        ASSERT_TRUE(walk_straight_check(*c.world, c.from, c.to));
        EXPECT_EQ(walk_floor_check(*c.world, c.from, c.to), c.floor);
    }
}

TEST(LadderFacePoint, InFrontOfTheFaceWithin48AndNotAboveTheBox) {
    // Long in y, so the faces are x = 0 and x = 8.
    const std::vector<LadderBox> boxes{{{0, -32, 0}, {8, 32, 100}}};
    struct Case {
        const char* name;
        math::Vec3 point;
        std::optional<std::array<float, 2>> face;
    };
    // The distance limits are strict: exactly 48 in front, exactly 48 below the bottom and exactly
    // level with the top all fail. The ends of the long axis are inclusive, as the point at y =
    // -32 shows.
    const Case cases[] = {
        {"47 in front", {55, 5, 50}, std::array<float, 2>{8, 5}},
        {"50 in front", {58, 5, 50}, std::nullopt},
        {"48 in front", {56, 5, 50}, std::nullopt},
        {"behind the other face", {-40, -32, 50}, std::array<float, 2>{0, -32}},
        {"level with the top", {20, 0, 100}, std::nullopt},
        {"just under the top", {20, 0, 99.5f}, std::array<float, 2>{8, 0}},
        {"47.5 below the bottom", {20, 0, -47.5f}, std::array<float, 2>{8, 0}},
        {"48 below the bottom", {20, 0, -48}, std::nullopt},
        {"past the end of the long axis", {20, 33, 50}, std::nullopt},
        {"inside across the short axis", {4, 0, 50}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ladder_face_point(boxes, c.point), c.face);
    }
    // Long in x (equal extents count as long in x): the faces are y = 0 and 8.
    const std::vector<LadderBox> along_x{{{-32, 0, 0}, {32, 8, 100}}};
    // The point is 22 beyond the face y = 8 and keeps its x of 10. Its z of 0 is level with the
    // bottom, which is within the limits.
    EXPECT_EQ(ladder_face_point(along_x, {10, 30, 0}), (std::array<float, 2>{10, 8}));
    const std::vector<LadderBox> square{{{0, 0, 0}, {8, 8, 100}}};
    EXPECT_EQ(ladder_face_point(square, {4, 20, 0}), (std::array<float, 2>{4, 8}));
    // A square box is taken as long in x, so x = 20 lies past its end, although the point is only
    // 12 from the side at x = 8.
    EXPECT_EQ(ladder_face_point(square, {20, 4, 0}), std::nullopt);
    EXPECT_EQ(ladder_face_point({}, {0, 0, 0}), std::nullopt);
}

TEST(LadderFacePoint, TheNearerFaceWinsTheEarlierBoxOnTies) {
    const LadderBox west{{0, -32, 0}, {8, 32, 100}};
    const LadderBox east{{70, -32, 0}, {78, 32, 100}};
    const std::vector<LadderBox> both{west, east};
    const std::vector<LadderBox> reversed{east, west};
    // At x = 40 the west face is 32 away and the east face 30, so east wins in either order.
    EXPECT_EQ(ladder_face_point(both, {40, 5, 50}), (std::array<float, 2>{70, 5}));
    EXPECT_EQ(ladder_face_point(reversed, {40, 5, 50}), (std::array<float, 2>{70, 5}));
    // At x = 39 both faces are 31 away, and the box listed first decides.
    EXPECT_EQ(ladder_face_point(both, {39, 5, 50}), (std::array<float, 2>{8, 5}));
    EXPECT_EQ(ladder_face_point(reversed, {39, 5, 50}), (std::array<float, 2>{70, 5}));
}

TEST(SidestepWalkCheck, AFailedLeftWalkEndsTheCheck) {
    const world::CollisionWorld floor = world::build_collision_world(tools::nav_room_floor().record, {});
    testing::ScriptedGround open;
    testing::ScriptedGround walled;
    // The wall lies halfway to the target at x = 100, so neither sideways start can get there.
    walled.wall_x = 50.0f;
    struct Case {
        const char* name;
        const testing::ScriptedGround* ground;
        bool reached;
        std::uint64_t walks;
    };
    const Case cases[] = {
        {"open floor: both walks", &open, true, 2},
        {"a wall across: the left walk only", &walled, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedMoveHook hook(testing::scripted_hook(*c.ground));
        // A new memo for each case lets its count of walks start from zero.
        const auto memo = std::make_shared<NavMemo>();
        const ScopedProbeMemo installed(memo);
        EXPECT_EQ(sidestep_walk_check(floor, {0, 0, 0}, 100, 0, 0), c.reached);
        // One walk in the walled case shows that the right-hand walk was not tried after the left
        // one failed.
        EXPECT_EQ(memo->run(), c.walks);
    }
}

TEST(SidestepWalkCheck, TheSideVelocitiesTheStyleAndTheTarget) {
    struct Case {
        const char* name;
        math::Vec3 from;
        float tx;
        float ty;
        math::Vec3 left;
        math::Vec3 right;
    };
    // Toward -y the direction is (0, -1), so left is (150, 0) and right (-150, -0). When start and
    // target coincide the direction is (0, 0), and the two starts differ only in the signs of
    // their zeros.
    const Case cases[] = {
        {"toward +x", {0, 0, 0}, 100, 0, {-0.0f, 150, 0}, {0.0f, -150, 0}},
        {"toward -y", {10, 10, 5}, 10, -90, {150, 0.0f, 0}, {-150, -0.0f, 0}},
        {"coincident", {5, 5, 0}, 5, 5, {-0.0f, 0.0f, 0}, {0.0f, -0.0f, 0}},
    };
    const world::CollisionWorld floor = world::build_collision_world(tools::nav_room_floor().record, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The memo answers every walk with Arrived, so the check goes on to its second walk and
        // both requests can be inspected.
        const auto memo = testing::scripted_walk_memo(
            [](const WalkRequest&, bool, bool) { return WalkResult{WalkStatus::Arrived, 0, {}}; });
        const ScopedProbeMemo installed(memo);
        EXPECT_TRUE(sidestep_walk_check(floor, c.from, c.tx, c.ty, 77));
        ASSERT_EQ(memo->asked.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const WalkRequest& r = memo->asked[i].request;
            const math::Vec3& v = i == 0 ? c.left : c.right;
            ASSERT_TRUE(r.initial_motion.has_value());
            for (std::size_t k = 0; k < 3; ++k) {
                EXPECT_EQ((*r.initial_motion)[k], v[k]);
                // -0 and 0 compare equal, so the line above cannot tell them apart; the sign bit
                // is compared separately.
                EXPECT_EQ(std::signbit((*r.initial_motion)[k]), std::signbit(v[k]));
            }
            EXPECT_EQ(r.start, c.from);
            EXPECT_EQ(r.style, WalkStyle::BackpedalCreep);
            EXPECT_EQ(r.target_x, c.tx);
            EXPECT_EQ(r.target_y, c.ty);
            EXPECT_EQ(r.arrival_mode, 1);
            // The height 77 differs from every start's z, so the target height must have come from
            // the argument.
            EXPECT_EQ(r.target_z, 77.0f);
        }
    }
}

TEST(ReproveEdgeWalk, PassesItsInputsToTheMemoUnchanged) {
    const world::CollisionWorld floor = world::build_collision_world(tools::nav_room_floor().record, {});
    // A walk that did not arrive, with distinct values in its fields, shows that the result is
    // handed back as it is and not reduced to success or failure.
    const WalkResult answer{WalkStatus::Dropped, 1, {1, 2, 3}};
    const auto memo = testing::scripted_walk_memo([&](const WalkRequest&, bool, bool) { return answer; });
    const ScopedProbeMemo installed(memo);
    // Set for the whole test, so the recorded question can show whether the call left the thread's
    // flag alone.
    const ScopedStallJump stall(true);
    EXPECT_EQ(reprove_edge_walk(floor, {1, 2, 3}, math::Vec3{4, 5, 6}, 7, 8, 9.0f, WalkStyle::Backpedal), answer);
    EXPECT_EQ(reprove_edge_walk(floor, {1, 2, 3}, std::nullopt, 7, 8, std::nullopt, WalkStyle::Walk), answer);
    ASSERT_EQ(memo->asked.size(), 2u);
    const WalkRequest& with = memo->asked[0].request;
    EXPECT_EQ(with.initial_motion, (math::Vec3{4, 5, 6}));
    EXPECT_EQ(with.arrival_mode, 1);
    EXPECT_EQ(with.target_z, 9.0f);
    EXPECT_EQ(with.style, WalkStyle::Backpedal);
    const WalkRequest& without = memo->asked[1].request;
    EXPECT_FALSE(without.initial_motion.has_value());
    // Mode 0 is what marks the missing target z. The filler value in target_z is not checked.
    EXPECT_EQ(without.arrival_mode, 0);
    EXPECT_EQ(without.target_x, 7.0f);
    EXPECT_EQ(without.target_y, 8.0f);
    // The thread's flags stand as they are: they are part of the key.
    EXPECT_TRUE(memo->asked[0].stall_jump);
    EXPECT_FALSE(memo->asked[0].free_jump);
}

TEST(GoalSteerPoint, TheGoalNodeOnlyWhenTheNearestNodeIsAnotherFloorlessOne) {
    NavGraph graph = testing::finished_graph_from({{0, 0, 0}, {100, 0, 0}, {0, 100, 0}});
    // The goal node 0 is floorless as well, which shows that its own floor plays no part: only the
    // nearest node's does.
    graph.floorless_nodes = {1, 0};
    const math::Vec3 by_one{100, 5, 0};
    const math::Vec3 by_two{0, 105, 0};
    struct Case {
        const char* name;
        std::optional<std::uint32_t> goal;
        math::Vec3 point;
        math::Vec3 steer;
    };
    // Node 1 is nearest to (100, 5, 0) and node 2 to (0, 105, 0). With goal 0, only the first
    // point has a floorless neighbour and is replaced by node 0's position.
    const Case cases[] = {
        {"another, floorless", 0, by_one, {0, 0, 0}},
        {"another, with floor", 0, by_two, by_two},
        {"the goal node itself, floorless", 1, by_one, by_one},
        {"no goal node", std::nullopt, by_one, by_one},
        {"no node near the point", 0, {5000, 5000, 0}, {5000, 5000, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(goal_steer_point(c.goal, graph, c.point), c.steer);
    }
}

TEST(UnitDirection2d, NormalisedOrZero) {
    EXPECT_EQ(unit_direction_2d(3, 4), (std::array<float, 2>{0.6f, 0.8f}));
    EXPECT_EQ(unit_direction_2d(0, 0), (std::array<float, 2>{0, 0}));
    // The square of 1e-30 underflows to 0 in a float, so the length is 0 and its inverse infinite,
    // although x itself is not zero.
    EXPECT_EQ(unit_direction_2d(1e-30f, 0), (std::array<float, 2>{0, 0}));
    EXPECT_EQ(unit_direction_2d(std::nanf(""), 1), (std::array<float, 2>{0, 0}));
}

}  // namespace
}  // namespace brov::nav
