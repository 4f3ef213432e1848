/*
 * Runs the phase bodies on small brush worlds and hand-made graphs, and checks both their answers
 * and the questions they ask on the way. Most walk tests install a scripted memo for a scope. The
 * body under test sends its walk requests there, the script picks a result from the request's
 * fields, and the log is then compared for order, count, targets and probe flags. Tests of
 * mantles, neighbour cells and box climbs pass in a recording source or probe instead. One gap
 * test installs a scripted move hook, so that the simulated walk itself runs. Geometry matters
 * only where a body traces the world directly, so many tests use a world without brushes.
 */
#include "nav/phases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>

#include "base/internal_error.h"
#include "nav/build_testing.h"
#include "nav/graph_testing.h"
#include "nav/memo.h"
#include "nav/memo_backends.h"
#include "nav/probe_testing.h"
#include "tools/fixtures/nav_rooms.h"
#include "world/collision/build.h"

namespace brov::nav {
namespace {

// Given as the last field of a RoomBrush, this marks the brush's surfaces with the flag 0x8 that
// stands_on_ladder_surface looks for. Brushes without it are plain solids in these tests.
constexpr std::uint32_t PHASES_TEST_LADDER = 8;

// The bounds reach 16 units past the 1024 at which the widest floors end, and far enough in z for
// deep drops. An empty brush list suits tests whose walks are all answered by a script.
world::CollisionWorld phases_world(const std::vector<tools::RoomBrush>& brushes) {
    return world::build_collision_world(
        tools::scene_brushes(brushes, {-1040, -1040, -4096}, {1040, 1040, 4096}).record, {});
}

TEST(StandsOnLadderSurface, OnlyALadderTopWithNothingElseUnderTheCentreCounts) {
    // A ladder slab (top at 100) over x 0..30 beside the point's centre
    // line at x = -10, whose box reaches over the slab; the open floor is
    // 100 below. With a plain ledge 10 below the centre, there is floor.
    const tools::RoomBrush floor{{-1024, -1024, -16}, {1024, 1024, 0}, 1, {}};
    // The player box at x = -10 reaches 15 to either side, so it spans -25..5 and overlaps the
    // slab over x 0..5, while the line down from the centre passes beside the slab.
    const tools::RoomBrush ladder{{0, -64, 96}, {30, 64, 100}, 1, {}, PHASES_TEST_LADDER};
    // The line runs 18 down from 100, to 82, so it meets this ledge's top at 90. The ledge ends at
    // x = -2 and therefore lies under the centre line without covering the ladder.
    const tools::RoomBrush ledge{{-40, -64, 80}, {-2, 64, 90}, 1, {}};
    const world::CollisionWorld open = phases_world({floor, ladder});
    const world::CollisionWorld ledged = phases_world({floor, ladder, ledge});
    EXPECT_TRUE(stands_on_ladder_surface(open, {-10, 0, 100}));
    // The ladder still touches the player box here. The ledge under the centre alone turns the
    // answer.
    EXPECT_FALSE(stands_on_ladder_surface(ledged, {-10, 0, 100}));
    // Right over the ladder's top the line meets the ladder itself.
    EXPECT_TRUE(stands_on_ladder_surface(ledged, {15, 0, 100}));
    // An ordinary floor, and no floor at all.
    EXPECT_FALSE(stands_on_ladder_surface(open, {-300, 0, 0}));
    // The floor is 50 below, out of reach of the 18 unit line, but no ladder is near the box
    // either. A missing floor by itself is not enough.
    EXPECT_FALSE(stands_on_ladder_surface(open, {-300, 0, 50}));
}

TEST(FloorlessTest, AChasmDeeperThanTheDepthIsFloorlessAShallowerOneIsNot) {
    // Taken from the default fall heights, so the cases below follow that limit if it changes.
    const float depth = FallHeights{}.fall_max_height;
    struct Case {
        float chasm;  // how far the chasm's floor lies below the rim's
        bool floorless;
    };
    // The line ends exactly `depth` below the point. A floor at depth + 1 is 1 unit past its end
    // and is missed, while one at depth - 1 is met 1 unit before the end.
    const Case cases[] = {{depth + 2.0f, true}, {depth + 1.0f, true}, {depth - 1.0f, false}, {40.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chasm);
        const world::CollisionWorld w = world::build_collision_world(tools::nav_room_chasm(c.chasm).record, {});
        EXPECT_EQ(floorless_test(w, depth, {200, 0, 0}), c.floorless);
        // The point at x = -200 stands on the rim, so it has a floor whatever the chasm's depth.
        // This shows that the answer comes from what lies under the point and not from the room.
        EXPECT_FALSE(floorless_test(w, depth, {-200, 0, 0}));
    }
}

// Records the yaws it is asked for and gives an end for the right angles only. The lock and the
// mutable members are there because the interface is const and may be called from several workers
// at once.
class PhasesMantles final : public MantleSource {
public:
    std::optional<math::Vec3> mantle_end(const world::CollisionWorld&, const math::Vec3& start,
                                         float yaw_degrees) const override {
        const std::lock_guard<std::mutex> hold(lock_);
        asked.push_back(yaw_degrees);
        // Of the eight yaws 0, 90, 180 and 270 pass. The four diagonals give no end, which shows
        // that a missing end is left out of the list and does not stop the later directions.
        if (static_cast<int>(yaw_degrees) % 90 != 0) return std::nullopt;
        // The yaw is added to x so that each end tells which direction it came from. From (1, 2,
        // 3), yaw 90 gives (91, 2, 43).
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

// A 10 by 40 box is crossed along x and a 40 by 10 box along y. The 10 by 10 box also goes along
// y, because x is chosen only when y is strictly the longer side.
TEST(BoxCrossings, CrossesALongBoxAcrossItsLengthPositiveFirst) {
    const std::vector<WalkBox> boxes{{{0, 0, 0}, {10, 40, 5}}, {{0, 0, 0}, {40, 10, 5}}, {{0, 0, 0}, {10, 10, 5}}};
    const auto crossings = box_crossings(boxes);
    ASSERT_EQ(crossings.size(), 6u);
    const math::Vec3 expected[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 1, 0}, {0, -1, 0}};
    for (std::size_t i = 0; i < crossings.size(); ++i) {
        EXPECT_EQ(crossings[i].direction, expected[i]) << i;
        // Crossings come in pairs, so crossings 2 and 3 both belong to box 1.
        EXPECT_EQ(crossings[i].box.maxs, boxes[i / 2].maxs) << i;
    }
    EXPECT_TRUE(box_crossings({}).empty());
}

TEST(PickNodeByHeight, NearestWithinFortyTheEarlierKeepingTies) {
    // Ids are positions in this list, so the heights are 0, 20, -20, 45, 10 and 40 for nodes 0 to
    // 5. Two of them are placed to sit exactly 40 from a z asked below.
    const NavGraph graph = testing::graph_from({{0, 0, 0}, {0, 0, 20}, {0, 0, -20}, {0, 0, 45}, {0, 0, 10}, {0, 0, 40}});
    struct Case {
        std::vector<std::uint32_t> nodes;
        float z;
        std::optional<std::uint32_t> picked;
    };
    // In the fifth case z is 12 and the distances are 12, 2 and 8: node 4 replaces node 0, and
    // node 1 is not nearer than node 4. In the third, node 3 is 45 - 5 = 40 away and so never
    // becomes the one to beat.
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

// A memo that answers walks by a script and writes down every walk asked,
// with the thread's probe flags at the time.
class PhasesScriptedMemo final : public ProbeMemo {
public:
    // The flags and the key are stored with the request because they depend on the asking thread's
    // state at that moment. By the time a test reads the log the flags are down again.
    struct Asked {
        WalkRequest request;
        bool stall = false;
        bool free = false;
        ProbeKey key;  // as a memo keys it on the asking thread
    };
    explicit PhasesScriptedMemo(std::function<WalkResult(const WalkRequest&)> script) : script_(std::move(script)) {}
    // The lock is held while the script runs, so a script must not ask the memo again: std::mutex
    // is not recursive. Spot and flag questions are only counted, and only walks reach the script
    // and the log.
    ProbeAnswer answer(const world::CollisionWorld&, const ProbeRequest& request) override {
        const std::lock_guard<std::mutex> hold(lock_);
        if (std::holds_alternative<SpotRequest>(request)) {
            ++spots;
            // A default spot answer reports no floor, so a body that needs a standing place for a
            // start gives that start up without walking.
            return {SpotAnswer{}, {}};
        }
        if (std::holds_alternative<FlagRequest>(request)) {
            ++flags;
            return {flag_answer, {}};
        }
        // Requests of the two other kinds have returned by now. std::get would throw on anything
        // else that is not a walk, so an unexpected kind of request cannot pass unnoticed.
        const auto& walk = std::get<WalkRequest>(request);
        asked.push_back({walk, probe_stall_jump(), probe_free_jump(), probe_key_of(request)});
        return {script_(walk), {}};
    }
    std::vector<Asked> asked;
    int spots = 0;
    int flags = 0;
    // The answer given to each flag question. Set it before the memo is put to use, since the lock
    // covers only the calls to answer.
    bool flag_answer = false;

private:
    std::function<WalkResult(const WalkRequest&)> script_;
    std::mutex lock_;
};

// Leaves the end at the origin, so it fits only tests that look at the status and the jump. A test
// that checks where a walk landed must spell its result out.
WalkResult phases_arrived(bool jumped = false) { return {WalkStatus::Arrived, jumped, {}}; }

// Keeps the order of asking, so comparing the list checks which goals were tried, in which order,
// and where the search stopped.
std::vector<std::array<float, 2>> phases_targets(const PhasesScriptedMemo& memo) {
    std::vector<std::array<float, 2>> out;
    for (const auto& asked : memo.asked) out.push_back({asked.request.target_x, asked.request.target_y});
    return out;
}

// From (0, 0, 0) toward a node at (100, 0, 24) (its cell centre (96, 0)
// at spacing 48): left of the way is +y.
const NavGraph& phases_pair_graph() {
    // Built once and shared as const, so no test can alter what another sees. A test that needs
    // edges or ladder boxes builds a graph of its own.
    static const NavGraph graph = testing::graph_from({{0, 0, 0}, {100, 0, 24}});
    return graph;
}

TEST(JumpGoalSearch, TheFirstGoalReachedDecidesWithBothFlagsRaisedAroundEachWalk) {
    const world::CollisionWorld w = phases_world({});
    struct Case {
        std::array<float, 2> reached;  // the one goal the script lets a walk reach
        JumpGoal answer;
        std::size_t walks;
    };
    // The goals come in the order (100, 0), (100, 8), (100, -8), (96, 0), so the walk count tells
    // how far the search went. (5, 5) is no goal at all: the four walks fail and the answer is tag
    // 2 with x and y left at 0.
    const Case cases[] = {
        {{100, 0}, {0, 100, 0}, 1},
        {{100, 8}, {1, 100, 8}, 2},
        {{100, -8}, {1, 100, -8}, 3},
        {{96, 0}, {1, 96, 0}, 4},
        {{5, 5}, {2, 0, 0}, 4},
    };
    for (const Case& c : cases) {
        const auto memo = std::make_shared<PhasesScriptedMemo>([&](const WalkRequest& r) {
            // Exact float comparison works here because 100, 8 and 2 * 48 = 96 are all represented
            // exactly. The goals are computed without rounding.
            return r.target_x == c.reached[0] && r.target_y == c.reached[1] ? phases_arrived() : WalkResult{};
        });
        {
            const ScopedProbeMemo installed(memo);
            EXPECT_EQ(jump_goal_search(w, phases_pair_graph(), 0, 1), c.answer) << c.reached[0] << "," << c.reached[1];
        }
        ASSERT_EQ(memo->asked.size(), c.walks);
        for (const auto& asked : memo->asked) {
            EXPECT_TRUE(asked.stall && asked.free);
            // The key must reflect the raised flags as well. If it did not, an answer found with
            // the flags up could be handed to the same walk asked with them down.
            EXPECT_EQ(asked.key.words[9] & 0xC00u, 0xC00u);
            // All goals use b's height, the side points and the lattice point included.
            EXPECT_EQ(asked.request.target_z, 24.0f);
            EXPECT_EQ(asked.request.arrival_mode, 1);
            EXPECT_EQ(asked.request.style, WalkStyle::Walk);
            EXPECT_EQ(asked.request.start, (math::Vec3{0, 0, 0}));
        }
        // The flags must be back down on this thread after the search, or they would change the
        // walks of whatever runs next.
        EXPECT_FALSE(probe_stall_jump());
        EXPECT_FALSE(probe_free_jump());
    }
}

// The script lets a walk arrive only at a target with negative y, which is the right-hand goal and
// the last one tried. Without the switch that goal is never asked for, so the answer is `None`
// after one walk.
TEST(PairWalkTest, TheSwitchDecidesWhetherTheSideTargetsAreTried) {
    const world::CollisionWorld w = phases_world({});
    for (const bool sideways : {false, true}) {
        const auto memo = std::make_shared<PhasesScriptedMemo>([](const WalkRequest& r) {
            return r.target_y < 0.0f ? phases_arrived(true) : WalkResult{};
        });
        const ScopedProbeMemo installed(memo);
        const WalkJump answer = pair_walk_test(w, phases_pair_graph(), sideways, 0, 1);
        if (sideways) {
            // The jump is that of the walk that arrived, the third, and not of the two failed ones
            // before it.
            EXPECT_EQ(answer, WalkJump::Jumped);
            EXPECT_EQ(phases_targets(*memo), (std::vector<std::array<float, 2>>{{100, 0}, {100, 8}, {100, -8}}));
        } else {
            EXPECT_EQ(answer, WalkJump::None);
            EXPECT_EQ(phases_targets(*memo), (std::vector<std::array<float, 2>>{{100, 0}}));
        }
    }
}

TEST(JumpUpTest, ArrivesAtTheTargetHeight) {
    const world::CollisionWorld w = phases_world({});
    for (const WalkStatus status : {WalkStatus::Arrived, WalkStatus::Failed, WalkStatus::Dropped}) {
        const auto memo = std::make_shared<PhasesScriptedMemo>([&](const WalkRequest&) {
            return WalkResult{status, 0, {}};
        });
        const ScopedProbeMemo installed(memo);
        // A walk that ends as `Dropped` counts as not arriving, just as a failed one does.
        EXPECT_EQ(jump_up_test(w, phases_pair_graph(), 0, 1), status == WalkStatus::Arrived);
        ASSERT_EQ(memo->asked.size(), 1u);
        EXPECT_EQ(memo->asked[0].request.arrival_mode, 1);
        EXPECT_EQ(memo->asked[0].request.style, WalkStyle::JumpGaps);
        EXPECT_EQ(memo->asked[0].request.target_z, 24.0f);
    }
}

// A true answer means that some shifted start fails, so the result is expected to equal one_fails.
// The search stops at the first failure.
TEST(StartRobustnessTest, WalksTowardTheEdgesAimFromThreeShiftedStarts) {
    const world::CollisionWorld w = phases_world({});
    NavGraph graph = testing::graph_from({{0, 0, 0}, {100, 0, 24}}, {{0, 1}});
    // The aim lies straight up the y axis from a, so left is -x.
    graph.edges[0][0].waypoint = std::array<float, 2>{0, 50};
    for (const bool one_fails : {false, true}) {
        const auto memo = std::make_shared<PhasesScriptedMemo>([&](const WalkRequest& r) {
            // Only the start 2 units to the right has a positive x, so the first walk arrives, the
            // second fails and the third is never asked.
            return one_fails && r.start[0] > 0.0f ? WalkResult{} : phases_arrived();
        });
        {
            const ScopedProbeMemo installed(memo);
            EXPECT_EQ(start_robustness_test(w, graph, 0, 1), one_fails);
        }
        // The shifts follow the direction from a to the aim, here +y. Measured toward b at (100,
        // 0) the left start would be (0, 2), so these points prove that the waypoint sets the
        // direction too.
        const std::vector<math::Vec3> starts{{-2, 0, 0}, {2, 0, 0}, {0, -4, 0}};
        ASSERT_EQ(memo->asked.size(), one_fails ? 2u : 3u);
        for (std::size_t i = 0; i < memo->asked.size(); ++i) {
            const auto& asked = memo->asked[i];
            EXPECT_EQ(asked.request.start, starts[i]) << i;
            EXPECT_EQ(asked.request.target_x, 0.0f);
            EXPECT_EQ(asked.request.target_y, 50.0f);
            // The waypoint replaces only x and y. The height is still b's 24.
            EXPECT_EQ(asked.request.target_z, 24.0f);
            EXPECT_TRUE(asked.stall && asked.free);
        }
        EXPECT_FALSE(probe_stall_jump() || probe_free_jump());
    }
}

TEST(DropEdgeTest, TheStepDepthPicksTheBranch) {
    const world::CollisionWorld w = phases_world({});
    // One unit past the limit, since only a drop strictly deeper than fall_max_height is refused
    // outright.
    const float deep = FallHeights{}.fall_max_height + 1.0f;
    struct Case {
        const char* name;
        float drop;           // how far b lies below a
        bool flag;            // the drop flag probe's answer at b
        bool ladder_near;     // a ladder box 10 units from a
        WalkStatus shifted;   // how the shifted starts' walks end
        bool risky;
        std::size_t walks;
        int flags;
    };
    // The walk counts show the branch taken. At 39 the flag probe decides, and the one walk is a
    // shifted start. At 40 the walk from a comes first, so a first shifted start that drops makes
    // 2 walks, and four that merely fail make 1 + 4 = 5. A plain failure does not make the edge
    // unsafe; only a drop does.
    const Case cases[] = {
        {"39, no drop near b", 39, false, false, WalkStatus::Dropped, false, 0, 1},
        {"39, a drop near b", 39, true, false, WalkStatus::Dropped, true, 1, 1},
        {"40 takes the drop branch", 40, false, false, WalkStatus::Dropped, true, 2, 0},
        {"40, shifted starts only fail", 40, false, false, WalkStatus::Failed, false, 5, 0},
        {"deeper than the fall, no box", deep, false, false, WalkStatus::Dropped, true, 0, 0},
        {"deeper than the fall by a ladder", deep, false, true, WalkStatus::Failed, false, 5, 0},
    };
    for (const Case& c : cases) {
        NavGraph graph = testing::graph_from({{0, 0, 0}, {100, 0, -c.drop}});
        // The box starts at y = 10 and spans x -30..30, so it is 10 units from a at the origin,
        // inside the 15 that lift the outright refusal.
        if (c.ladder_near) graph.ladder_boxes.push_back({{-30, 10, -100}, {30, 40, 0}});
        const auto memo = std::make_shared<PhasesScriptedMemo>([&](const WalkRequest& r) {
            // The walk from a itself arrives; a shifted start ends as the case says.
            if (r.start == math::Vec3{0, 0, 0}) return phases_arrived();
            return WalkResult{c.shifted, 0, {}};
        });
        memo->flag_answer = c.flag;
        {
            const ScopedProbeMemo installed(memo);
            EXPECT_EQ(drop_edge_test(w, graph, 0, 1), c.risky) << c.name;
        }
        EXPECT_EQ(memo->asked.size(), c.walks) << c.name;
        EXPECT_EQ(memo->flags, c.flags) << c.name;
        // Unlike the jump goal and start robustness walks, these must run with both flags down.
        for (const auto& asked : memo->asked) EXPECT_FALSE(asked.stall || asked.free) << c.name;
    }
}

TEST(JoinCandidateWalk, ConfirmsTheLandingAndNeedsRoomAfterACrouchJump) {
    // An open floor with a solid block over x 200..300.
    const tools::RoomBrush floor{{-1024, -1024, -16}, {1024, 1024, 0}, 1, {}};
    const tools::RoomBrush block{{200, -64, 0}, {300, 64, 100}, 1, {}};
    const world::CollisionWorld w = phases_world({floor, block});
    const NavGraph graph = testing::graph_from({{0, 0, 0}});
    const WalkResult fails{};
    // w1 and w2 are the plain walk toward the candidate and its confirmation, w3 and w4 the same
    // pair with crouch jumps.
    struct Case {
        const char* name;
        WalkResult w1, w2, w3, w4;
        JoinLanding landing;
        std::size_t walks;
    };
    const math::Vec3 open{50, 0, 1};  // resting on the floor, clear of it
    // Within the block's x 200..300 and below its top at 100, so the player box has no room there.
    const math::Vec3 inside{250, 0, 10};
    // A failed first walk skips its confirmation, which is why the crouch jump case has 3 walks
    // and the unconfirmed one 4. With no room the landing is refused before w4 is asked, so its
    // prepared arrival never counts. The landing's kind comes from the confirming walk: in the
    // first case w1 did not jump but w2 did, giving `Jumped`.
    const Case cases[] = {
        {"plain walk", {WalkStatus::Arrived, 0, open}, phases_arrived(true), fails, fails,
         {open, WalkJump::Jumped, false}, 2},
        {"crouch jump", fails, fails, {WalkStatus::Arrived, 1, open}, phases_arrived(true),
         {open, WalkJump::Jumped, true}, 3},
        {"unconfirmed", {WalkStatus::Arrived, 0, open}, fails, {WalkStatus::Arrived, 1, open}, fails, {}, 4},
        {"no room", fails, fails, {WalkStatus::Arrived, 1, inside}, phases_arrived(true), {}, 2},
    };
    for (const Case& c : cases) {
        // The style and the arrival mode together tell the four walks apart: mode 0 looks for a
        // landing, mode 1 confirms it at its height.
        const auto memo = std::make_shared<PhasesScriptedMemo>([&](const WalkRequest& r) {
            const bool crouch = r.style == WalkStyle::CrouchJump;
            if (r.arrival_mode == 0) return crouch ? c.w3 : c.w1;
            return crouch ? c.w4 : c.w2;
        });
        {
            const ScopedProbeMemo installed(memo);
            EXPECT_EQ(join_candidate_walk(w, graph, 0, 60, 0), c.landing) << c.name;
        }
        ASSERT_EQ(memo->asked.size(), c.walks) << c.name;
        for (const auto& asked : memo->asked) {
            // The search aims at the candidate's x of 60, but the confirmation aims at the place
            // where the search landed, x 50 and z 1. A walk may stop short of its target, and it
            // is the landing that would become a node.
            if (asked.request.arrival_mode == 0) {
                EXPECT_EQ(asked.request.target_x, 60.0f) << c.name;
            } else {
                EXPECT_EQ(asked.request.target_x, open[0]) << c.name;
                EXPECT_EQ(asked.request.target_z, open[2]) << c.name;
            }
        }
    }
}

TEST(JoinPairWalk, FallsBackToACrouchJumpThatMustJump) {
    const world::CollisionWorld w = phases_world({});
    struct Case {
        WalkResult plain;
        WalkResult crouch;
        JoinPair answer;
    };
    // A plain arrival settles the pair, jumped or not, and `tried` stays false. After a plain
    // failure a crouch walk that arrives without jumping is still refused, so the fourth case
    // gives `None`.
    const Case cases[] = {
        {phases_arrived(false), phases_arrived(true), {WalkJump::Walked, false}},
        {phases_arrived(true), phases_arrived(false), {WalkJump::Jumped, false}},
        {WalkResult{}, phases_arrived(true), {WalkJump::Jumped, true}},
        {WalkResult{}, phases_arrived(false), {WalkJump::None, true}},
        {WalkResult{}, WalkResult{}, {WalkJump::None, true}},
    };
    for (const Case& c : cases) {
        const auto memo = std::make_shared<PhasesScriptedMemo>([&](const WalkRequest& r) {
            return r.style == WalkStyle::CrouchJump ? c.crouch : c.plain;
        });
        const ScopedProbeMemo installed(memo);
        EXPECT_EQ(join_pair_walk(w, phases_pair_graph(), 0, 1), c.answer);
        // Whichever walk came last, it aimed at b's height, so the crouch jump does not relax the
        // target.
        EXPECT_EQ(memo->asked.back().request.target_z, 24.0f);
    }
}

TEST(GapFallTest, FindsAGapUnderAnyOfTheThreeLinesBeforeTryingTheStarts) {
    // A floor with a hole over x 30..80 and y -20..11.5: only a box 4 units
    // to the right (-y) of a line along +x at y = 0 fits over it whole.
    const world::CollisionWorld w = phases_world({
        {{-1024, -1024, -16}, {30, 1024, 0}, 1, {}},
        {{80, -1024, -16}, {1024, 1024, 0}, 1, {}},
        {{30, -1024, -16}, {80, -20, 0}, 1, {}},
        {{30, 11.5f, -16}, {80, 1024, 0}, 1, {}},
    });
    // The box is 30 wide. Centred on y = -4 it covers -19..11 and fits the hole's -20..11.5; on y
    // = 0 it reaches 15 and on y = 4 it reaches 19, so both touch floor. Along x it fits with its
    // centre at 45..65, which the samples at 48, 56 and 64 meet.
    const math::Vec3 mins{-15, -15, 0};
    const math::Vec3 maxs{15, 15, 70};
    struct Case {
        const char* name;
        math::Vec3 a, b;
        int spots;  // the starts tried once a gap was found
    };
    // The answer is false in all four cases, so the number of spot questions is what tells them
    // apart: 4 when a gap was found and the starts were tried, 0 when the search ended before
    // them. A zero-length pair is still sampled once at its own point.
    const Case cases[] = {
        {"across the hole", {0, 0, 1}, {100, 0, 1}, 4},
        {"beside the hole", {0, 200, 1}, {100, 200, 1}, 0},
        {"a zero-length pair over the hole", {55, -4, 1}, {55, -4, 1}, 4},
        {"a zero-length pair on the floor", {0, 0, 1}, {0, 0, 1}, 0},
    };
    for (const Case& c : cases) {
        const NavGraph graph = testing::graph_from({c.a, c.b});
        const auto memo = std::make_shared<PhasesScriptedMemo>([](const WalkRequest&) { return WalkResult{}; });
        const ScopedProbeMemo installed(memo);
        // No start finds a floor, so no walk runs.
        EXPECT_FALSE(gap_fall_test(w, graph, 18.0f, mins, maxs, 0, 1)) << c.name;
        EXPECT_EQ(memo->spots, c.spots) << c.name;
    }
}

// Answers each neighbour cell with a walk ending at its lattice point on
// the floor, jumped when the cell lies in +x; writes down the cells asked.
class PhasesCellProbe final : public NeighbourCellProbe {
public:
    WalkBetween walk_to_neighbour_cell(const world::CollisionWorld&, const NavGraph& graph, std::uint32_t,
                                       std::int32_t cx, std::int32_t cy) const override {
        const std::lock_guard<std::mutex> hold(lock_);
        asked.push_back({cx, cy});
        // The height of 100 matches the top of the ladder slab in the test below, so the end over
        // that slab rests on it while the others hang in the air.
        const math::Vec3 end{static_cast<float>(cx) * graph.spacing, static_cast<float>(cy) * graph.spacing, 100.0f};
        return {end, cx > 2 ? WalkJump::Jumped : WalkJump::Walked};
    }
    mutable std::vector<std::array<std::int32_t, 2>> asked;

private:
    mutable std::mutex lock_;
};

TEST(LatticeNeighbourSpots, AsksTheFourCellsInOrderAndDropsLadderTops) {
    // A ladder slab topped at z = 100 under cell (2, 1) only (x 96, y 48).
    const world::CollisionWorld w = phases_world({{{80, 32, 90}, {112, 64, 100}, 1, {}, PHASES_TEST_LADDER}});
    // Node 0 at (100, 10) lies in cell (2, 0) at spacing 48.
    const NavGraph graph = testing::graph_from({{100, 10, 0}});
    const PhasesCellProbe probe;
    const CellOffsets offsets{{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
    // 100 / 48 is about 2.08 and 10 / 48 about 0.21, so the node is in cell (2, 0), and the
    // offsets lead to (3, 0), (2, 1), (1, 0) and (2, -1).
    const auto spots = lattice_neighbour_spots(w, graph, probe, 0, offsets);
    EXPECT_EQ(probe.asked, (std::vector<std::array<std::int32_t, 2>>{{3, 0}, {2, 1}, {1, 0}, {2, -1}}));
    // Cell 3 is the only one past 2 in x, hence the one jump. The walk to (2, 1) did arrive, but
    // on the ladder slab, so it is turned into `None`.
    const WalkJump kinds[] = {WalkJump::Jumped, WalkJump::None, WalkJump::Walked, WalkJump::Walked};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(spots[i].jumped, kinds[i]) << i;
    // Only the jump kind is cleared; the end of the refused walk stays filled in. A caller must
    // test the kind before it uses the end.
    EXPECT_EQ(spots[1].end, (math::Vec3{96, 48, 100}));
}

// Saturation is needed twice: when 1e30 / 48 is turned into a 32-bit cell, and again when the
// offset is added. Converting such a float directly, or overflowing a signed integer, would be
// undefined behaviour.
TEST(LatticeNeighbourSpots, CellsSaturateAtTheIntegerRange) {
    const world::CollisionWorld w = phases_world({});
    const NavGraph graph = testing::graph_from({{1e30f, -1e30f, 0}});
    const PhasesCellProbe probe;
    lattice_neighbour_spots(w, graph, probe, 0, {{{1, -1}, {-1, 1}, {0, 0}, {0, 0}}});
    const std::int32_t most = std::numeric_limits<std::int32_t>::max();
    const std::int32_t least = std::numeric_limits<std::int32_t>::min();
    // Offset (1, -1) pushes both numbers further out, so they stay at the limits. The next offset
    // points back inward and moves them by one as usual.
    EXPECT_EQ(probe.asked[0], (std::array<std::int32_t, 2>{most, least}));
    EXPECT_EQ(probe.asked[1], (std::array<std::int32_t, 2>{most - 1, least + 1}));
}

TEST(LatticeNeighbourSpots, TheNodesCellRoundsHalvesAwayFromZeroAndANanCoordinateIsCellZero) {
    const world::CollisionWorld w = phases_world({});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        math::Vec3 node;
        std::array<std::int32_t, 2> cell;  // at spacing 48
    };
    // The half cell cases rule out other roundings: half-to-even would take 0.5 to 0, and floor(x
    // + 0.5) would take -1.5 to -1. 119.9 / 48 is about 2.498 and gives 2, while -120.1 / 48 is
    // about -2.502 and gives -3. A NaN in one coordinate leaves the other as it is.
    const Case cases[] = {
        {{72, -72, 0}, {2, -2}},   // 1.5 cells either way
        {{24, -24, 0}, {1, -1}},   // half a cell
        {{23.5f, -23.5f, 0}, {0, 0}},
        {{119.9f, -120.1f, 0}, {2, -3}},
        {{nan, 48, 0}, {0, 1}},
        {{-48, nan, 0}, {-1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.node[0] << ", " << c.node[1]);
        const NavGraph graph = testing::graph_from({c.node});
        const PhasesCellProbe probe;
        // The zero offset in front makes the probe see the node's own cell, so the rounding can be
        // checked without an offset mixed in.
        lattice_neighbour_spots(w, graph, probe, 0, {{{0, 0}, {1, 0}, {0, -1}, {0, 0}}});
        ASSERT_EQ(probe.asked.size(), 4u);
        EXPECT_EQ(probe.asked[0], c.cell);
        EXPECT_EQ(probe.asked[1], (std::array<std::int32_t, 2>{c.cell[0] + 1, c.cell[1]}));
        EXPECT_EQ(probe.asked[2], (std::array<std::int32_t, 2>{c.cell[0], c.cell[1] - 1}));
    }
}

// Answers every item's climb by a script and the exits of a top by a fixed
// list; writes down what the exits were asked for.
class PhasesBoxProbe final : public BoxLinkProbe {
public:
    explicit PhasesBoxProbe(std::optional<BoxLink> link) : link_(std::move(link)) {}
    std::optional<BoxLink> find_box_link(const world::CollisionWorld&, const BoxLinkItem& item) const override {
        const std::lock_guard<std::mutex> hold(lock_);
        climbed.push_back(item.direction);
        return link_;
    }
    std::vector<BoxExit> box_top_exits(const world::CollisionWorld&, const math::Vec3& normal,
                                       const math::Vec3& top) const override {
        const std::lock_guard<std::mutex> hold(lock_);
        exits_asked.push_back({normal, top});
        // The two exits differ in side, distance and `back`, so a swapped order or a lost flag
        // shows up in the comparison.
        return {{{top[0], top[1] + 24, top[2]}, 1}, {{top[0], top[1] - 32, top[2]}, 0}};
    }
    mutable std::vector<math::Vec3> climbed;
    mutable std::vector<std::array<math::Vec3, 2>> exits_asked;

private:
    std::optional<BoxLink> link_;
    mutable std::mutex lock_;
};

TEST(BoxLinkItem, AsksForExitsOnlyWhenTheClimbsTopRestsOnALadderSurface) {
    // A ladder box topped at 100 over x 0..30, and a plain block topped at
    // 50 over x 200..300, on a floor at 0.
    const world::CollisionWorld w = phases_world({
        {{-1024, -1024, -16}, {1024, 1024, 0}, 1, {}},
        {{0, -64, 0}, {30, 64, 100}, 1, {}, PHASES_TEST_LADDER},
        {{200, -64, 0}, {300, 64, 50}, 1, {}},
    });
    // The direction points away from the face at x = 0. The box here describes the item only;
    // whether exits are asked for depends on where the climb's top rests in the world.
    const BoxLinkItem item{{{0, -64, 0}, {30, 64, 100}}, {-1, 0, 0}};
    const math::Vec3 ladder_top{15, 0, 100};
    const math::Vec3 block_top{250, 0, 50};
    // A climb answer carrying exits of its own: the item's answer never
    // keeps them.
    const auto climb = [](const math::Vec3& top) {
        // The exit at (9, 9, 9) is a marker that box_top_exits never returns. If it showed up in
        // an answer, the climb's own exits had been passed through.
        return BoxLink{{-31, 0, 0}, top, 1, 0, {{{9, 9, 9}, 1}}};
    };
    struct Case {
        const char* name;
        std::optional<BoxLink> found;
        std::optional<BoxLink> answer;
        // On the plain block the count is 0, so the exits are not even probed there, rather than
        // probed and thrown away.
        std::size_t exits_asked;
    };
    const Case cases[] = {
        {"no climb", std::nullopt, std::nullopt, 0},
        {"a top on the ladder",
         climb(ladder_top),
         BoxLink{{-31, 0, 0}, ladder_top, 1, 0, {{{15, 24, 100}, 1}, {{15, -32, 100}, 0}}},
         1},
        {"a top on a plain block", climb(block_top), BoxLink{{-31, 0, 0}, block_top, 1, 0, {}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PhasesBoxProbe probe(c.found);
        EXPECT_EQ(box_link_item(w, probe, item), c.answer);
        EXPECT_EQ(probe.climbed, (std::vector<math::Vec3>{item.direction}));
        ASSERT_EQ(probe.exits_asked.size(), c.exits_asked);
        if (c.exits_asked != 0) {
            // The exits are asked for with the item's own normal and the top that the climb
            // reported.
            EXPECT_EQ(probe.exits_asked[0][0], item.direction);
            EXPECT_EQ(probe.exits_asked[0][1], ladder_top);
        }
    }
}

TEST(PendingLinkWalk, WalksToTheNearNodesOwnPointPastTheLadderBoxes) {
    const world::CollisionWorld w = phases_world({});
    // The landing (60, 4, 2) lies beside the near node's point (48, 0, 30).
    NavGraph graph = testing::graph_from({{0, 0, 0}, {48, 0, 30}});
    // Start node 0, near node 1, cell (1, 0), landing (60, 4, 2), jumped, not kept for a drop. The
    // landing is set off from the near node so that a walk aimed at it would fail the target
    // checks below.
    const PendingLink link{0, 1, 1, 0, 60, 4, 2, 1, 0};
    struct Case {
        const char* name;
        bool ladder_box;        // a ladder box beside the start
        WalkResult plain;       // the first walk's answer
        WalkJump kind;
        std::vector<WalkStyle> styles;
    };
    const WalkResult dropped{WalkStatus::Dropped, 0, {}};
    // A plain failure ends after the first walk; only a drop leads on to `Backpedal`. If that
    // drops too, the creeping walk is tried only with the ladder box beside the start, and its
    // arrival counts as `Walked`.
    const Case cases[] = {
        {"arrives", false, {WalkStatus::Arrived, 1, {47, 1, 30}}, WalkJump::Jumped, {WalkStyle::Walk}},
        {"fails", false, WalkResult{}, WalkJump::None, {WalkStyle::Walk}},
        {"drops, no box", false, dropped, WalkJump::None, {WalkStyle::Walk, WalkStyle::Backpedal}},
        {"drops beside a ladder box", true, dropped, WalkJump::Walked,
         {WalkStyle::Walk, WalkStyle::Backpedal, WalkStyle::BackpedalCreep}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one graph, so a box from an earlier case must go first.
        graph.ladder_boxes.clear();
        if (c.ladder_box) graph.ladder_boxes.push_back({{-40, 10, -20}, {-20, 40, 60}});
        const auto memo = std::make_shared<PhasesScriptedMemo>([&](const WalkRequest& r) {
            // The creeping walk would arrive in any case, so a `None` after drops shows that it
            // was not tried, not that it failed.
            if (r.style == WalkStyle::BackpedalCreep) return WalkResult{WalkStatus::Arrived, 0, {48, 0, 30}};
            return r.style == WalkStyle::Walk ? c.plain : dropped;
        });
        WalkBetween between;
        {
            const ScopedProbeMemo installed(memo);
            between = pending_link_walk(w, graph, link);
        }
        EXPECT_EQ(between.jumped, c.kind);
        if (c.kind != WalkJump::None) {
            // The end is where the walk stopped, not the node's point: the first case gives (47,
            // 1, 30) beside the node at (48, 0, 30).
            EXPECT_EQ(between.end, c.kind == WalkJump::Jumped ? c.plain.end : (math::Vec3{48, 0, 30}));
        }
        ASSERT_EQ(memo->asked.size(), c.styles.size());
        for (std::size_t i = 0; i < memo->asked.size(); ++i) {
            const WalkRequest& r = memo->asked[i].request;
            EXPECT_EQ(r.style, c.styles[i]) << i;
            EXPECT_EQ(r.start, (math::Vec3{0, 0, 0})) << i;
            EXPECT_EQ(r.target_x, 48.0f) << i;
            EXPECT_EQ(r.target_y, 0.0f) << i;
            EXPECT_EQ(r.target_z, 30.0f) << i;
            EXPECT_EQ(r.arrival_mode, 1) << i;
        }
    }
    // A node number past the graph is an internal error.
    EXPECT_THROW(pending_link_walk(w, graph, {0, 7, 0, 0, 0, 0, 0, 0, 0}), InternalError);
}

// The gap room's gap across x 0..40 with nothing under it: the near floor
// is level with a at 0, the far floor at `far_z` (below 0). With a lip 20
// high at the near edge the walker stalls against it and jumps the gap;
// without one it runs off the edge and falls across.
struct PhasesGapRoom {
    float far_z;
    bool lip;
};

// The scripted mover and the brush world must describe the same room, because the body traces the
// world for the gap and its walk moves over this ground. Change the gap's width or the lip here
// and in the nav_room_gap call together.
testing::ScriptedGround phases_gap_ground(const PhasesGapRoom& room) {
    testing::ScriptedGround ground;
    ground.floor = [far = room.far_z](float x, float) -> std::optional<float> {
        if (x < 0.0f) return 0.0f;
        // No floor at all over the gap, so a walker without enough speed or height keeps falling
        // rather than landing lower down.
        if (x < 40.0f) return std::nullopt;
        return far;
    };
    if (room.lip) {
        ground.wall_x = -8.0f;
        ground.wall_top = 20.0f;
    }
    return ground;
}

TEST(GapFallTest, AJumpAcrossTheGapCountsWhenItDropsAtMostTheDepth) {
    struct Case {
        const char* name;
        PhasesGapRoom room;
        bool crosses;
    };
    // The depth passed below is 18. A drop of 12 lies above 1 and within it; 30 is too deep. In
    // the last case the drop is the same 12, but the walker never jumps, so the edge does not
    // count.
    const Case cases[] = {
        {"a jump dropping 12", {-12, true}, true},
        {"a jump dropping 30", {-30, true}, false},
        {"a run off the edge dropping 12", {-12, false}, false},
    };
    const math::Vec3 mins{-15, -15, 0};
    const math::Vec3 maxs{15, 15, 70};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const world::CollisionWorld w =
            world::build_collision_world(tools::nav_room_gap(40, -c.room.far_z, c.room.lip).record, {});
        const auto hook = testing::scripted_hook(phases_gap_ground(c.room));
        const ScopedMoveHook installed(hook);
        // With a at x = -60 and samples every 8 units, the tenth step lands at x = 20, where the
        // 30 wide box covers 5..35 and fits inside the 0..40 gap.
        const NavGraph graph = testing::graph_from({{-60, 0, 0}, {100, 0, c.room.far_z}});
        EXPECT_EQ(gap_fall_test(w, graph, 18.0f, mins, maxs, 0, 1), c.crosses);
        // The walk ran with both probe flags raised, and they are down again.
        bool flagged = false;
        // One move made with both flags up is enough, since other moves may belong to probes that
        // run without them.
        for (const auto& command : hook->commands()) flagged = flagged || (command.stall_jump && command.free_jump);
        EXPECT_TRUE(flagged);
        EXPECT_FALSE(probe_stall_jump() || probe_free_jump());
    }
}

TEST(MantleLandings, ASourceThatFindsNothingGivesAnEmptyList) {
    const world::CollisionWorld w = phases_world({});
    const testing::RecordingMantles nothing([](const math::Vec3&, float) { return std::nullopt; });
    EXPECT_TRUE(mantle_landings(w, nothing, {1, 2, 3}).empty());
    // All eight directions are still asked, so a direction without an end does not cut the search
    // short.
    EXPECT_EQ(nothing.asked.size(), 8u);
}

// With b straight above a there is no direction to step sideways from. The side goals must then
// fall back to b's point; a NaN from dividing by a zero length would never compare equal to (0,
// 0).
TEST(PairWalkTest, WithTheSideGoalsAPairOfEqualXAndYAnswersAsItsFirstGoal) {
    const world::CollisionWorld w = phases_world({});
    const NavGraph graph = testing::graph_from({{0, 0, 0}, {0, 0, 30}});
    for (const WalkResult& first : {phases_arrived(true), phases_arrived(false), WalkResult{}}) {
        const auto memo = std::make_shared<PhasesScriptedMemo>([&](const WalkRequest&) { return first; });
        const ScopedProbeMemo installed(memo);
        const WalkJump answer = pair_walk_test(w, graph, true, 0, 1);
        EXPECT_EQ(answer, first.status == WalkStatus::Arrived ? walk_jump_of(first.jumped) : WalkJump::None);
        // Every goal tried is b's own point.
        for (const auto& target : phases_targets(*memo)) EXPECT_EQ(target, (std::array<float, 2>{0, 0}));
    }
}

TEST(JoinCandidateWalk, AFirstWalkEndingOnALadderTopGoesStraightToTheCrouchJumps) {
    const world::CollisionWorld w = phases_world({
        {{-1024, -1024, -16}, {1024, 1024, 0}, 1, {}},
        {{0, -64, 0}, {30, 64, 100}, 1, {}, PHASES_TEST_LADDER},
    });
    const NavGraph graph = testing::graph_from({{-60, 0, 0}});
    const math::Vec3 ladder_top{15, 0, 100};
    // Checks the setup first: if this point did not count as a ladder top, the walk counts below
    // would prove nothing.
    ASSERT_TRUE(stands_on_ladder_surface(w, ladder_top));
    const auto memo = std::make_shared<PhasesScriptedMemo>([&](const WalkRequest& r) {
        if (r.style == WalkStyle::CrouchJump) return WalkResult{};
        return WalkResult{WalkStatus::Arrived, 0, ladder_top};
    });
    {
        const ScopedProbeMemo installed(memo);
        EXPECT_EQ(join_candidate_walk(w, graph, 0, 15, 0).kind, WalkJump::None);
    }
    // Two walks mean that no confirmation was asked for the ladder landing, although the walk had
    // arrived. The script would have let that confirmation arrive as well.
    ASSERT_EQ(memo->asked.size(), 2u);
    EXPECT_EQ(memo->asked[0].request.style, WalkStyle::Walk);
    EXPECT_EQ(memo->asked[1].request.style, WalkStyle::CrouchJump);
    // Mode 0 shows that the second walk is a fresh search with crouch jumps and not a confirmation
    // of the first landing.
    EXPECT_EQ(memo->asked[1].request.arrival_mode, 0);
}

}  // namespace
}  // namespace brov::nav
