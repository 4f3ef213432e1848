/*
 * Exercises the movement probes against small worlds built in memory and compares their answers
 * with hand-worked cases. World traces run on rooms built from brushes and terrain, while player
 * movement comes from a hook that each test installs for its own scope, so a test controls both
 * the geometry and how a body falls, slides or rests. The memo tests put a scripted memo in the
 * thread's slot, which shows what a probe asks for and which thread flags are raised while it
 * asks. Hook, memo, flags and fall heights are per-thread or scoped state, so each guard object
 * has to live as long as the calls that depend on it.
 */
#include "nav/probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "nav/memo_backends.h"
#include "nav/probe_testing.h"
#include "tools/fixtures/nav_rooms.h"
#include "world/collision/build.h"
#include "world/collision/query.h"

namespace brov::nav {
namespace {

using testing::RecordedCommand;
using testing::RecordingMoveHook;
using testing::ScriptedGround;
using testing::scripted_hook;

world::CollisionWorld probe_world(const tools::Bsp59Map& map) { return world::build_collision_world(map.record, {}); }

// A world 8192 units each way with no brushes, for tests where the hook or memo decides the
// outcome. It is built on first use and kept for the whole run, so references to it outlast a
// single test.
const world::CollisionWorld& probe_open_world() {
    static const world::CollisionWorld w =
        probe_world(tools::scene_brushes({}, {-8192, -8192, -8192}, {8192, 8192, 8192}));
    return w;
}

// The z part of the cross product of two edges, whose sign gives the way a triangle faces. Corners
// (0,0), (1,0), (0,1) give 1*1 - 0*0 = 1, facing up; swapping the last two gives -1.
float probe_normal_z(const std::array<math::Vec3, 3>& t) {
    const math::Vec3 ab{t[1][0] - t[0][0], t[1][1] - t[0][1], t[1][2] - t[0][2]};
    const math::Vec3 ac{t[2][0] - t[0][0], t[2][1] - t[0][1], t[2][2] - t[0][2]};
    return ab[0] * ac[1] - ab[1] * ac[0];
}

TEST(ProbeVertical, UnderUpwardTerrainTrueUnderDownwardFalseUnlessATriangleLiesBetween) {
    const world::CollisionWorld up = probe_world(tools::nav_room_terrain_roof(100.0f, true));
    const world::CollisionWorld down = probe_world(tools::nav_room_terrain_roof(100.0f, false));
    // The winding is checked before the probes, because the expected answers mean nothing if the
    // two roofs do not really face opposite ways.
    ASSERT_EQ(up.terrain_triangles.size(), 2u);
    ASSERT_GT(probe_normal_z(up.terrain_triangles[0]), 0.0f);
    ASSERT_LT(probe_normal_z(down.terrain_triangles[0]), 0.0f);
    struct Case {
        const world::CollisionWorld* world;
        math::Vec3 point;
        bool under;
    };
    const Case cases[] = {
        {&up, {0, 0, 1}, true},
        {&up, {30, -20, 40}, true},
        {&up, {200, 0, 1}, false},  // beside the roof
        {&up, {0, 0, 120}, false},  // above it
        {&down, {0, 0, 1}, false},
        {&down, {200, 0, 1}, false},
    };
    for (const Case& c : cases) {
        // Puts the point into any failure message, since the cases share one expectation line.
        SCOPED_TRACE(::testing::Message() << c.point[0] << " " << c.point[1] << " " << c.point[2]);
        EXPECT_EQ(probe_vertical_8192(*c.world, c.point), c.under);
    }
}

TEST(ProbeVertical, ATriangleBetweenTheRoofAndThePointAndADegenerateTriangle) {
    // Layers from the file's winding: flipped is up-facing in the world.
    struct Case {
        std::vector<tools::TerrainLayer> layers;
        bool under;
    };
    // The layer nearest above the point decides. With 150 facing down and 100 facing up the answer
    // is true; with 150 facing up and 100 facing down it is false.
    const Case cases[] = {
        {{{150, false}}, false},
        {{{150, false}, {100, true}}, true},
        {{{150, false}, {100, false}}, false},
        {{{150, true}, {100, false}}, false},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(n);
        const world::CollisionWorld w = probe_world(tools::scene_room_with_terrain_layers(cases[n].layers));
        EXPECT_EQ(probe_vertical_8192(w, {0, 0, 1}), cases[n].under);
    }
    // The first line up stops at a down-facing roof; its answer comes from
    // the corners the world keeps for the triangle hit: turned to face up
    // they answer at once, made degenerate they have no normal and the
    // second trace, which finds nothing below the roof, answers.
    const world::CollisionWorld up = probe_world(tools::nav_room_terrain_roof(150.0f, true));
    world::CollisionWorld turned = probe_world(tools::nav_room_terrain_roof(150.0f, false));
    // Replaces just the list of corners, with both roofs at height 150 so that the triangles pair
    // up by index. The world was still built from the down-facing roof, so a changed answer can
    // come only from the corners.
    turned.terrain_triangles = up.terrain_triangles;
    EXPECT_TRUE(probe_vertical_8192(turned, {0, 0, 1}));
    for (auto& t : turned.terrain_triangles) t = {t[0], t[0], t[0]};
    EXPECT_FALSE(probe_vertical_8192(turned, {0, 0, 1}));
}

TEST(ProbeJumpClearance, AZeroOffsetAtTheOwnSpotCeilingsAndTheCrouchedBox) {
    const auto probe = std::make_shared<RecordingMoveHook>();
    const ScopedMoveHook installed(probe);
    // A floor with its top at 0 and a slab whose underside is at z, both wider than any move
    // tested here.
    const auto ceiling_at = [](float z) {
        return probe_world(tools::scene_brushes(
            {{{-1024, -1024, -16}, {1024, 1024, 0}, 1, {}}, {{-1024, -1024, z}, {1024, 1024, z + 100}, 1, {}}},
            {-1040, -1040, -4096}, {1040, 1040, 4096}));
    };
    const world::CollisionWorld open = probe_world(tools::nav_room_floor());
    // 40 above a standing head: the rise stops short, which only a start in
    // solid or a blocked side move would fail.
    const world::CollisionWorld head_40 = ceiling_at(1 + 70 + 40);
    // 55 above the feet: a standing box starts in solid, a crouched one not.
    const world::CollisionWorld low = ceiling_at(1 + 55);
    const world::CollisionWorld wall = probe_world(tools::nav_room_wall(1000.0f));
    // Set up once and shared by all the cases; each case writes only the body's origin, so the
    // rest of the state carries over from one to the next.
    ProbeState state;
    init_probe_state(state, {0, 0, 1}, 0.0f);
    struct Case {
        const world::CollisionWorld* world;
        float x;
        float tx;
        bool crouch;
        bool clear;
    };
    // The box reaches 15 to each side. At x 40 its edge is at 55, and moved 16 toward the target
    // it is at 71, which is how the wall fails the first wall case and not the one whose target is
    // the own spot.
    const Case cases[] = {
        {&open, 0, 100, false, true},
        {&head_40, 0, 100, false, true},
        {&low, 0, 100, false, false},
        {&low, 0, 100, true, true},
        {&wall, 40, 100, false, false},  // 16 toward the wall meets it
        {&wall, 40, 40, false, true},    // the target at the own spot: no offset
        {&wall, 40, -100, false, true},  // away from the wall
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " " << c.tx << " " << c.crouch);
        state.body.origin = {c.x, 0, 1};
        EXPECT_EQ(probe_jump_clearance(*c.world, state, c.tx, 0.0f, c.crouch), c.clear);
    }
}

// The probe's line ends 256 below the point by default. On the 300 ledge that is 301 - 256 = 45,
// still above the lower floor, so there is a drop. On the 200 ledge it is 201 - 256 = -55, so the
// floor at 0 stops it. With the minimum lowered to 128 the line ends at 73 and the same ledge
// counts.
TEST(DropProbe, TenUnitsFromACliffDeeperThanTheFallMinimumTrueMidFloorFalse) {
    const world::CollisionWorld cliff = probe_world(tools::nav_room_ledge(300.0f));
    const world::CollisionWorld shallow = probe_world(tools::nav_room_ledge(200.0f));
    EXPECT_TRUE(drop_probe(cliff, {-10, 0, 301}));
    // The same height but 500 units from the edge, so lines reaching a short way out still meet
    // the ledge's own top.
    EXPECT_FALSE(drop_probe(cliff, {-500, 0, 301}));
    EXPECT_FALSE(drop_probe(shallow, {-10, 0, 201}));
    // Past the thread's fall minimum only.
    const ScopedFallHeights falls({128, 300});
    EXPECT_TRUE(drop_probe(shallow, {-10, 0, 201}));
}

// The stuck check on a scripted body: stuck in the air at x in 0..10 on
// commands shorter than `rest_below_ms`, else it falls to the floor 30 below.
std::vector<std::int32_t> probe_step_spans(std::int32_t rest_below_ms, bool& answer) {
    ScriptedGround ground;
    ground.floor = [](float, float) { return -30.0f; };
    // The body starts at x 5, inside this band. Resting clears its velocity and leaves it without
    // ground, which is the state the check looks for.
    ground.rest_x = std::array<float, 2>{0.0f, 10.0f};
    ground.rest_below_ms = rest_below_ms;
    const auto hook = scripted_hook(ground);
    const ScopedMoveHook installed(hook);
    answer = cached_step_check(probe_open_world(), {5, 0, 0});
    std::vector<std::int32_t> spans;
    // A command's length is its time less the previous time, so the spans show how the check cut
    // up each step.
    for (const RecordedCommand& c : hook->commands()) spans.push_back(c.cmd.time - c.previous_time);
    return spans;
}

// The spans of the stuck check's steps, one entry per 50 ms step: 50 for a
// plain frame, else the split's first frame.
std::vector<std::array<std::int32_t, 3>> probe_step_splits(const std::vector<std::int32_t>& spans) {
    std::vector<std::array<std::int32_t, 3>> steps;
    // Steps have no marker in the recording. A span of 50 is a whole step, and anything else has
    // to open a group of three, such as 16, 17, 17, which also add up to 50.
    for (std::size_t n = 0; n < spans.size();) {
        if (spans[n] == 50) {
            steps.push_back({50, 0, 0});
            ++n;
        } else {
            EXPECT_LE(n + 3, spans.size());
            // The expectation above records a failure but does not stop the loop, so this break
            // keeps the next line from reading past the end.
            if (n + 3 > spans.size()) break;
            steps.push_back({spans[n], spans[n + 1], spans[n + 2]});
            n += 3;
        }
    }
    return steps;
}

// The rest limit picks the frames that get stuck: 1000 catches both 50 ms and split frames, 20
// catches only the 16 and 17 ms ones, and 0 catches none.
TEST(CachedStepCheck, TheSplitsRunOnlyAfterThePlainFramesSaidFalse) {
    using Step = std::array<std::int32_t, 3>;
    const Step plain{50, 0, 0};
    const Step first{16, 17, 17};
    const Step second{17, 16, 17};
    const Step third{17, 17, 16};
    bool answer = false;
    // Stuck under plain frames: 50 steps of one 50 ms frame and nothing else.
    std::vector<Step> steps = probe_step_splits(probe_step_spans(1000, answer));
    EXPECT_TRUE(answer);
    EXPECT_EQ(steps, std::vector<Step>(50, plain));
    // Standing under plain frames, stuck under the first split: the plain
    // frames until the fall lands, then 50 steps of the split.
    steps = probe_step_splits(probe_step_spans(20, answer));
    EXPECT_TRUE(answer);
    // The first split step marks where the plain frames gave up, so no exact count of falling
    // frames has to be written into the test.
    const auto landed = std::find(steps.begin(), steps.end(), first);
    ASSERT_NE(landed, steps.end());
    EXPECT_TRUE(std::all_of(steps.begin(), landed, [&](const Step& s) { return s == plain; }));
    // Together with the next line this shows that the tail is exactly 50 steps of the first split,
    // with no other split mixed in or following.
    EXPECT_EQ(std::count(landed, steps.end(), first), 50);
    EXPECT_EQ(steps.end() - landed, 50);
    // Never stuck: the plain frames, then each split in order.
    steps = probe_step_splits(probe_step_spans(0, answer));
    EXPECT_FALSE(answer);
    // Runs of equal steps are folded into one entry, so the comparison checks the order of the
    // phases and not how many frames each fall took.
    std::vector<Step> order;
    for (const Step& s : steps) {
        if (order.empty() || order.back() != s) order.push_back(s);
    }
    EXPECT_EQ(order, (std::vector<Step>{plain, first, second, third}));
}

TEST(WalkTrailCheck, AnArrivalThatSlidWhereAPlayerRestsInTheAirFailsTheRecheck) {
    // A dip the walker drops into, touching a steep plane in the air; a
    // player left there rests in the air.
    ScriptedGround dip;
    dip.floor = [](float x, float) { return x > 60.0f && x < 90.0f ? -10.0f : 0.0f; };
    // The slope lies over the same band as the dip. The floor is 10 lower there, so the walker
    // leaves the ground on entering and touches the steep plane while in the air.
    dip.slope_x = std::array<float, 2>{60.0f, 90.0f};
    // Resting needs a command without forward move, so the walk itself passes through the band,
    // and only a body left there with no push is held.
    dip.rest_x = std::array<float, 2>{60.0f, 90.0f};
    // The same dip without the resting band. The body drops to -10 and can walk out again, because
    // the far floor at 0 is less than 18 above it.
    ScriptedGround no_rest = dip;
    no_rest.rest_x.reset();
    struct Case {
        const ScriptedGround* ground;
        WalkStyle style;
        bool moving;
        WalkStatus status;
    };
    // The first two cases fail and each later one changes a single condition of the first: a given
    // initial motion, the JumpGaps style, or a ground on which nothing rests.
    const Case cases[] = {
        {&dip, WalkStyle::Walk, false, WalkStatus::Failed},
        {&dip, WalkStyle::Backpedal, false, WalkStatus::Failed},
        {&dip, WalkStyle::Walk, true, WalkStatus::Arrived},
        {&dip, WalkStyle::JumpGaps, false, WalkStatus::Arrived},
        {&no_rest, WalkStyle::Walk, false, WalkStatus::Arrived},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.style) << " " << c.moving);
        const ScopedMoveHook installed(scripted_hook(*c.ground));
        WalkRequest request;
        request.start = {0, 0, 0};
        request.target_x = 200;
        request.style = c.style;
        // The motion is zero but present, which differs from leaving it unset; its presence is all
        // this case changes.
        if (c.moving) request.initial_motion = math::Vec3{};
        WalkResult result;
        walk_test_trail_check(result, probe_open_world(), request);
        EXPECT_EQ(result.status, c.status);
        // The recheck keeps the end and the jumped flag.
        EXPECT_GT(result.end[0], 190.0f);
    }
}

// A memo that answers from a script and writes down what it was asked, with
// the thread's probe flags at each call.
class ScriptedMemo final : public ProbeMemo {
public:
    // The flags are copied at the moment of asking, because the probes put them back before they
    // return and a later look would show the restored values.
    struct Asked {
        ProbeRequest request;
        bool stall_jump;
        bool free_jump;
    };
    // Has to be set before the memo is asked anything, since calling an empty std::function
    // throws.
    std::function<ProbeAnswer(const ProbeRequest&)> script;
    std::vector<Asked> asked;

    ProbeAnswer answer(const world::CollisionWorld&, const ProbeRequest& request) override {
        // The question is written down before the script runs, so the list follows the order of
        // asking.
        asked.push_back({request, probe_stall_jump(), probe_free_jump()});
        return script(request);
    }
};

std::shared_ptr<ScriptedMemo> walks_answering(std::function<WalkResult(WalkStyle)> by_style) {
    auto memo = std::make_shared<ScriptedMemo>();
    // The answer function is copied into the script, because the memo outlives this call. Any
    // request other than a walk makes std::get throw, so an unexpected kind of probe cannot pass
    // unnoticed.
    memo->script = [by_style](const ProbeRequest& r) {
        return ProbeAnswer{by_style(std::get<WalkRequest>(r).style), {}};
    };
    return memo;
}

// The styles in the order they were asked, which lets a test compare the whole sequence of
// attempts at once.
std::vector<WalkStyle> styles_asked(const ScriptedMemo& memo) {
    std::vector<WalkStyle> styles;
    for (const auto& a : memo.asked) styles.push_back(std::get<WalkRequest>(a.request).style);
    return styles;
}

TEST(MemoWalkBetween, ADropTriesBackpedalAndCreepsOnlyNearABox) {
    const math::Vec3 start{100, 100, 50};
    const WalkResult dropped{WalkStatus::Dropped, 0, {}};
    const WalkResult arrived{WalkStatus::Arrived, 1, {7, 8, 9}};
    // Every style but the creep drops, so each case runs as far down the list of styles as its
    // boxes allow.
    const auto always_drops_but_creep = [&](WalkStyle s) { return s == WalkStyle::BackpedalCreep ? arrived : dropped; };
    struct Case {
        std::vector<WalkBox> boxes;
        std::vector<WalkStyle> styles;
        WalkJump jumped;
    };
    const std::vector<WalkStyle> two = {WalkStyle::Walk, WalkStyle::Backpedal};
    const std::vector<WalkStyle> three = {WalkStyle::Walk, WalkStyle::Backpedal, WalkStyle::BackpedalCreep};
    // The start is (100, 100, 50). A near face at x 196 is 96 away and counts, 197 does not. A
    // bottom at 91 is 41 above the start and is too high. A top at -200 is 250 below and counts,
    // -201 does not. The last case shows that one near box is enough, wherever it stands in the
    // list.
    const Case cases[] = {
        {{}, two, WalkJump::None},
        {{{{150, 150, 0}, {160, 160, 60}}}, three, WalkJump::Jumped},
        {{{{196, 0, 0}, {300, 300, 60}}}, three, WalkJump::Jumped},  // 96 away in x
        {{{{197, 0, 0}, {300, 300, 60}}}, two, WalkJump::None},      // 97 away
        {{{{0, 0, 91}, {150, 150, 120}}}, two, WalkJump::None},      // its bottom over 40 above the start
        {{{{0, 0, -300}, {150, 150, -201}}}, two, WalkJump::None},   // its top under the drop limit below
        {{{{0, 0, -300}, {150, 150, -200}}}, three, WalkJump::Jumped},
        {{{{900, 900, 0}, {950, 950, 60}}, {{0, 0, 0}, {150, 150, 60}}}, three, WalkJump::Jumped},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(n);
        const Case& c = cases[n];
        // A fresh memo for each case, so its list holds this case's questions alone.
        const auto memo = walks_answering(always_drops_but_creep);
        const ScopedProbeMemo installed(memo);
        WalkBetween result;
        memo_walk_between(result, probe_open_world(), c.boxes, start, 300, 300, 0, 0);
        EXPECT_EQ(styles_asked(*memo), c.styles);
        EXPECT_EQ(result.jumped, c.jumped);
        // The end is compared only where a walk arrived; the dropped results carry no end worth
        // checking.
        if (c.jumped != WalkJump::None) {
            EXPECT_EQ(result.end, arrived.end);
        }
        // Only the first walk has `probe_stall_jump`; none has the free jump.
        for (std::size_t k = 0; k < memo->asked.size(); ++k) {
            EXPECT_EQ(memo->asked[k].stall_jump, k == 0);
            EXPECT_FALSE(memo->asked[k].free_jump);
        }
        // The flag raised for the first walk must be down again once the call is over, or it would
        // leak into the next probe on this thread.
        EXPECT_FALSE(probe_stall_jump());
    }
}

TEST(MemoWalkBetween, AnArrivalOrAFailureEndsItAtOnce) {
    struct Case {
        WalkResult first;
        WalkJump jumped;
    };
    const Case cases[] = {{{WalkStatus::Arrived, 0, {1, 2, 3}}, WalkJump::Walked},
                          {{WalkStatus::Failed, 0, {}}, WalkJump::None}};
    for (const Case& c : cases) {
        const auto memo = walks_answering([&](WalkStyle) { return c.first; });
        const ScopedProbeMemo installed(memo);
        WalkBetween result;
        // The box contains the start, so a drop here would lead on to further styles. A single
        // question therefore shows that the status ended the attempts, not the lack of a box.
        const WalkBox near{{0, 0, 0}, {1000, 1000, 100}};
        memo_walk_between(result, probe_open_world(), std::span(&near, 1), {10, 10, 10}, 300, 300, 1, 40);
        EXPECT_EQ(styles_asked(*memo), std::vector<WalkStyle>{WalkStyle::Walk});
        EXPECT_EQ(result.jumped, c.jumped);
        // The arrival mode 1 and height 40 given to the call must reach the walk's request
        // unchanged, and the initial motion must stay unset.
        const WalkRequest& asked = std::get<WalkRequest>(memo->asked[0].request);
        EXPECT_FALSE(asked.initial_motion.has_value());
        EXPECT_EQ(asked.arrival_mode, 1);
        EXPECT_EQ(asked.target_z, 40.0f);
    }
}

TEST(FollowerWalkTest, BothFlagsForTheCallAZeroInitialMotionModeOneAndTheAimElseTheNode) {
    const WalkResult answer{WalkStatus::Arrived, 0, {4, 5, 6}};
    struct Case {
        std::optional<std::array<float, 2>> aim;
        bool point;
        float tx;
        float ty;
        WalkStyle style;
    };
    // Without an aim the target is the next node's x and y, 300 and 400; with one it is the aim's
    // 10 and 20. The height comes from the separate argument 77 in each case, not from the node's
    // 500.
    const Case cases[] = {
        {std::nullopt, false, 300, 400, WalkStyle::Walk},
        {std::array<float, 2>{10, 20}, false, 10, 20, WalkStyle::Walk},
        {std::array<float, 2>{10, 20}, true, 10, 20, WalkStyle::CrouchJump},
    };
    for (const Case& c : cases) {
        const auto memo = walks_answering([&](WalkStyle) { return answer; });
        const ScopedProbeMemo installed(memo);
        WalkResult result;
        const math::Vec3 next{300, 400, 500};
        // The plain form takes no style and is expected to ask for Walk, while the point form must
        // pass on the style it is given.
        if (c.point) {
            follower_walk_test_point(result, probe_open_world(), {0, 0, 0}, next, c.aim, 77, c.style);
        } else {
            follower_walk_test(result, probe_open_world(), {0, 0, 0}, next, c.aim, 77);
        }
        EXPECT_EQ(result, answer);
        ASSERT_EQ(memo->asked.size(), 1u);
        EXPECT_TRUE(memo->asked[0].stall_jump);
        EXPECT_TRUE(memo->asked[0].free_jump);
        const WalkRequest& r = std::get<WalkRequest>(memo->asked[0].request);
        // Comparing an optional with a value holds only when it is set, so this checks both that
        // the motion is present and that it is zero.
        EXPECT_EQ(r.initial_motion, math::Vec3{});
        EXPECT_EQ(r.arrival_mode, 1);
        EXPECT_EQ(r.target_x, c.tx);
        EXPECT_EQ(r.target_y, c.ty);
        EXPECT_EQ(r.target_z, 77.0f);
        EXPECT_EQ(r.style, c.style);
        // Both flags were raised while the memo was asked and must be down again afterwards.
        EXPECT_FALSE(probe_stall_jump());
        EXPECT_FALSE(probe_free_jump());
    }
}

TEST(MemoWalkDirect, LowersBothFlagsForTheCall) {
    const auto memo = walks_answering([](WalkStyle) { return WalkResult{}; });
    const ScopedProbeMemo installed(memo);
    // Both flags are raised around the call on purpose. Started from lowered flags, the test could
    // not tell a call that lowers them from one that leaves them alone.
    const ScopedStallJump stall(true);
    const ScopedFreeJump free(true);
    WalkResult result;
    memo_walk_direct(result, probe_open_world(), {0, 0, 0}, 10, 10, 0, 0, WalkStyle::Backpedal);
    ASSERT_EQ(memo->asked.size(), 1u);
    EXPECT_FALSE(memo->asked[0].stall_jump);
    EXPECT_FALSE(memo->asked[0].free_jump);
    EXPECT_FALSE(std::get<WalkRequest>(memo->asked[0].request).initial_motion.has_value());
    // The caller's own setting has to be back after the call, not merely cleared.
    EXPECT_TRUE(probe_stall_jump());
}

TEST(ProbeMemoSlot, AnAnswerOfAnotherKindIsAnInternalError) {
    const world::CollisionWorld& w = probe_open_world();
    struct Case {
        ProbeAnswer wrong;
        std::function<void()> call;
        std::string message;
    };
    // Each probe gets an answer of another kind than it asked for: a spot for a walk, a flag for a
    // spot, a walk for a flag.
    const Case cases[] = {
        {{SpotAnswer{}, {}}, [&] { (void)memo_walk(w, WalkRequest{}); }, "a walk's key answers a walk"},
        {{true, {}}, [&] { (void)memo_spot_probe(w, {}, 0); }, "a spot probe's key answers a spot"},
        {{WalkResult{}, {}}, [&] { (void)memo_flag_probe(w, {}); }, "a flag probe's key answers a flag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto memo = std::make_shared<ScriptedMemo>();
        memo->script = [&](const ProbeRequest&) { return c.wrong; };
        const ScopedProbeMemo installed(memo);
        // The exception is caught by hand because its text is compared as well as its type. Any
        // other exception type goes on to the test framework and fails the test there.
        try {
            c.call();
            ADD_FAILURE() << "no internal error";
        } catch (const InternalError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(ProbeMemoSlot, WithoutAMemoTheProbesRunDirectlySwitchNoRecorderAndKeepNothing) {
    // The rest of the test depends on an empty slot, so a memo left installed on this thread stops
    // it here.
    ASSERT_EQ(thread_probe_memo(), nullptr);
    const world::CollisionWorld cliff = probe_world(tools::nav_room_ledge(300.0f));
    const auto hook = scripted_hook(ScriptedGround{});
    const ScopedMoveHook installed(hook);
    // A copy of the thread's recording state before the probes, compared field by field
    // afterwards. A probe that started a recording or widened the bounds would show up as a
    // difference.
    const world::TracedBounds before = world::thread_traced_bounds();
    EXPECT_TRUE(memo_flag_probe(cliff, {-10, 0, 301}));
    const SpotAnswer spot = memo_spot_probe(cliff, {5, 6, 0}, 0);
    EXPECT_TRUE(spot.found);
    WalkRequest request;
    request.target_x = 100;
    EXPECT_EQ(memo_walk(cliff, request).status, WalkStatus::Arrived);
    const world::TracedBounds after = world::thread_traced_bounds();
    EXPECT_EQ(after.recording, before.recording);
    EXPECT_EQ(after.bounds_min, before.bounds_min);
    EXPECT_EQ(after.bounds_max, before.bounds_max);
    // Asked again, they run again.
    const std::size_t ran = hook->commands().size();
    (void)memo_spot_probe(cliff, {5, 6, 0}, 0);
    EXPECT_GT(hook->commands().size(), ran);
}

TEST(ProbeBackends, EachBoxHoldsOnlyItsOwnTracesAndWidensAnEnclosingRecording) {
    const world::CollisionWorld cliff = probe_world(tools::nav_room_ledge(300.0f));
    const math::Vec3 p{-10, 0, 301};
    // Filled inside the block below and checked after it, once the recording has been closed.
    TracedBox outer;
    ProbeAnswer flag;
    {
        TraceRecording recording;
        (void)world::trace_line_world(cliff, {500, 500, 10}, {500, 500, 20}, world::PLAYER_SOLID_MASK, 0);
        record_flag_probe(flag, cliff, p);
        outer = recording.close();
    }
    ASSERT_TRUE(std::holds_alternative<bool>(flag.answer));
    EXPECT_TRUE(std::get<bool>(flag.answer));
    // The drop probe's first line, 32 units along +x from 16 above down to
    // the fall minimum below, found the drop.
    EXPECT_EQ(flag.box, (TracedBox{{22, 0, 45}, {22, 0, 317}}));
    // The outer box joins both sets of traces: x from the probe's 22 to 500, y from 0 to 500, and
    // z from the first trace's 10 to the probe's 317. The probe's own box stops at 45 below, so it
    // did not take in the earlier trace.
    EXPECT_EQ(outer, (TracedBox{{22, 0, 10}, {500, 500, 317}}));
    // Both recordings are closed, so the thread's count is back at zero; a value left above it
    // would keep later traces being recorded.
    EXPECT_EQ(world::thread_traced_bounds().recording, 0);

    // The spot and walk backends tag their answers; the scripted move
    // traces nothing, so the spot's box is empty and the walk's holds the
    // arrival's overhead check.
    const ScopedMoveHook installed(scripted_hook(ScriptedGround{}));
    ProbeAnswer spot;
    record_spot_probe(spot, cliff, {{5, 6, 0}});
    ASSERT_TRUE(std::holds_alternative<SpotAnswer>(spot.answer));
    EXPECT_EQ(spot.box, TracedBox{});
    WalkRequest request;
    request.target_x = 100;
    const ProbeAnswer walk = run_probe_backend(cliff, request);
    ASSERT_TRUE(std::holds_alternative<WalkResult>(walk.answer));
    EXPECT_EQ(std::get<WalkResult>(walk.answer).status, WalkStatus::Arrived);
    // A minimum no higher than the maximum shows that something was recorded, without fixing the
    // exact reach of the overhead check.
    EXPECT_LE(walk.box.mins[2], walk.box.maxs[2]);
}

TEST(ProbeSpot, BuriedOpenFieldDeepFloorAndAWallAcrossTheRing) {
    const world::CollisionWorld floor = probe_world(tools::nav_room_floor());
    const world::CollisionWorld wall = probe_world(tools::nav_room_wall(128.0f));
    const world::CollisionWorld water = probe_world(tools::scene_brushes(
        {{{-1024, -1024, -16}, {1024, 1024, 0}, 1, {}, 0}, {{200, -64, 0}, {328, 64, 128}, 0x10, {}, 0}},
        {-2048, -2048, -2048}, {2048, 2048, 2048}));
    // Ring directions 0, 1 and 7 (bits 1, 2, 8) reach into the wall at x 64.
    const std::uint16_t beside_wall = 0x1FF & ~(0x2 | 0x4 | 0x100);
    struct Case {
        const char* name;
        const world::CollisionWorld* world;
        math::Vec3 point;
        // Bits 1 to 8 stand for ring directions 0 to 7 and bit 0 for the centre. All nine open is
        // 0x1FF; beside the wall 0x106 is taken away and 0xF9 is left.
        SpotOpenings expected;
    };
    // A buried point answers true with no openings, whatever is around it. The contents 0x10 brush
    // counts as burying just as the floor's solid does.
    const Case cases[] = {
        {"in the floor's solid", &floor, {0, 0, -8}, {true, 0}},
        {"in a brush of contents 0x10", &water, {260, 0, 50}, {true, 0}},
        {"open field, floor 50 below", &floor, {0, 0, 50}, {false, 0x1FF}},
        {"floor 300 below: the centre uses the end 128 down", &floor, {0, 0, 300}, {false, 0x1FF}},
        {"a wall across three ring directions", &wall, {40, 0, 50}, {false, beside_wall}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe_spot(*c.world, c.point), c.expected);
    }
}

TEST(WalkStraightCheck, OpenFloorAWallAndAStartInSolid) {
    // The hook has no script and leaves the body where it is, so the answers have to come from the
    // world's geometry.
    const ScopedMoveHook installed(std::make_shared<RecordingMoveHook>());
    const world::CollisionWorld floor = probe_world(tools::nav_room_floor());
    const world::CollisionWorld wall = probe_world(tools::nav_room_wall(128.0f));
    EXPECT_TRUE(walk_straight_check(floor, {0, 0, 1}, {200, 0, 1}));
    EXPECT_FALSE(walk_straight_check(wall, {0, 0, 1}, {200, 0, 1}));
    // The wall stands in this world too, but the way runs along y beside it; its presence alone
    // must not fail the check.
    EXPECT_TRUE(walk_straight_check(wall, {0, 0, 1}, {0, 200, 1}));
    EXPECT_FALSE(walk_straight_check(floor, {0, 0, -40}, {200, 0, -40}));
}

// The trace ends 96 below the point. From 95 it reaches -1 and meets the floor at 0; from 97 it
// stops at 1 and finds nothing.
TEST(TraceFrom32Above, TheFloorHitOrNoneWithNothingWithin96Below) {
    const world::CollisionWorld floor = probe_world(tools::nav_room_floor());
    const std::optional<math::Vec3> near = trace_from_32_above(floor, {10, 20, 40}, world::PLAYER_SOLID_MASK);
    ASSERT_TRUE(near.has_value());
    EXPECT_FLOAT_EQ((*near)[0], 10.0f);
    EXPECT_FLOAT_EQ((*near)[1], 20.0f);
    // The height gets a tolerance because a trace may stop slightly off the surface, while x and y
    // must come back as given.
    EXPECT_NEAR((*near)[2], 0.0f, 0.2f);
    EXPECT_TRUE(trace_from_32_above(floor, {0, 0, 95}, world::PLAYER_SOLID_MASK).has_value());
    EXPECT_FALSE(trace_from_32_above(floor, {0, 0, 97}, world::PLAYER_SOLID_MASK).has_value());
    // An empty mask matches no contents, so even a floor within reach gives no hit.
    EXPECT_FALSE(trace_from_32_above(floor, {0, 0, 40}, 0).has_value());
}

// A hook under which a player is stuck in the air west of x = 4 and lands
// at once east of it; `commands` counts what ran.
std::shared_ptr<RecordingMoveHook> probe_cell_hook() {
    return std::make_shared<RecordingMoveHook>([](ProbeBody& body, const ProbeCmd&, std::int32_t) {
        // The edge at 4 lies in the middle of the cell from 0 to 8, so two points of one cell get
        // opposite answers when asked directly. That is what makes a reused answer visible.
        body.has_ground = !(body.origin[0] < 4.0f);
        body.velocity = {};
    });
}

TEST(StepCells, KeysSaturateAndNaNGivesZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        math::Vec3 point;
        StepCell cell;
    };
    // Cells are 8 wide and round down, not toward zero: -0.5 is in cell -1, -8 in -1 and -8.1 in
    // -2. Values outside the range of a 32-bit integer go to its ends, since converting them
    // directly would be undefined.
    const Case cases[] = {
        {{-0.5f, 0.5f, 7.9f}, {-1, 0, 0}},
        {{8.0f, -8.0f, -8.1f}, {1, -1, -2}},
        {{nan, 16.0f, nan}, {0, 2, 0}},
        {{1e30f, -1e30f, 0}, {2147483647, -2147483647 - 1, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(step_cell_of(c.point), c.cell) << c.point[0] << " " << c.point[1] << " " << c.point[2];
    }
}

TEST(StepCells, APrivateCacheAnswersEveryPointOfACellAsTheFirstAsked) {
    const auto hook = probe_cell_hook();
    const ScopedMoveHook installed(hook);
    const world::CollisionWorld& world = probe_open_world();
    struct Case {
        math::Vec3 first;
        math::Vec3 second;
        bool answer;
    };
    // Both points are in cell 0. Asked first, 0.5 gives true and 7.5 then repeats it, though asked
    // alone it would give false; in the other order both give false.
    const Case cases[] = {{{0.5f, 0, 0}, {7.5f, 0, 0}, true}, {{7.5f, 0, 0}, {0.5f, 0, 0}, false}};
    for (const Case& c : cases) {
        StepCache cache;
        EXPECT_EQ(cached_step_check_cells_b(cache, world, c.first), c.answer);
        // Emptied between the two questions, so any command recorded afterwards would be the
        // second one's.
        hook->clear();
        EXPECT_EQ(cached_step_check_cells_b(cache, world, c.second), c.answer);
        EXPECT_TRUE(hook->commands().empty());
        EXPECT_EQ(cache.size(), 1u);
    }
    // Across the cell edge at 0 the two sides are asked apart.
    StepCache cache;
    EXPECT_TRUE(cached_step_check_cells_b(cache, world, {-0.5f, 0, 0}));
    EXPECT_TRUE(cached_step_check_cells_b(cache, world, {0.5f, 0, 0}));
    // The two answers are equal, but -0.5 is in cell -1 and 0.5 in cell 0, so each has its own
    // entry.
    EXPECT_EQ(cache.size(), 2u);
}

TEST(StepCells, TheSharedMapIsReadNeverWrittenAndOnlyTheOwnListGrows) {
    const auto hook = probe_cell_hook();
    const ScopedMoveHook installed(hook);
    const world::CollisionWorld& world = probe_open_world();
    // The shared map claims cell 0 is clear, against what the hook would say.
    const StepCache shared{{StepCell{0, 0, 0}, false}};
    // Holds the shared map by pointer, so the map has to outlive this cache.
    SharedStepCache cache{&shared, {}};
    // The hook would say stuck at x 0.5. Getting false with no commands run shows that the shared
    // entry was used in its place.
    EXPECT_FALSE(cached_step_check_cells(cache, world, {0.5f, 0, 0}));
    EXPECT_TRUE(hook->commands().empty());
    EXPECT_TRUE(cached_step_check_cells(cache, world, {-0.5f, 0, 0}));
    EXPECT_TRUE(cached_step_check_cells(cache, world, {16.5f, 0, 0}) == false);
    hook->clear();
    // In cell -1 like the earlier point at -0.5, so the own list answers and the hook stays idle.
    EXPECT_TRUE(cached_step_check_cells(cache, world, {-7.5f, 0, 0}));
    EXPECT_TRUE(hook->commands().empty());
    EXPECT_EQ(shared.size(), 1u);
    // New cells are added in the order they were asked; the cell answered from the shared map is
    // not copied here.
    const std::vector<std::pair<StepCell, bool>> own{{{-1, 0, 0}, true}, {{2, 0, 0}, false}};
    EXPECT_EQ(cache.own, own);
    // With no shared map at all the own list answers alone.
    SharedStepCache alone;
    EXPECT_TRUE(cached_step_check_cells(alone, world, {0.5f, 0, 0}));
    EXPECT_EQ(alone.own.size(), 1u);
}

TEST(CollectClientSlotBoxes, StandingSmallBoxMarginAndThePassedOver) {
    ClientSlotBody standing;
    standing.passed_over = false;
    ClientSlotBody small = standing;
    small.origin = {100, 0, 0};
    small.small_box = true;
    small.maxs = {8, 8, 8};
    ClientSlotBody crouched = standing;
    crouched.origin = {0, 200, 10};
    crouched.maxs = {15, 15, 50};
    ClientSlotBody passed = standing;
    passed.passed_over = true;
    const ClientSlotBody slots[] = {standing, passed, small, crouched};
    // Index 99 matches no slot, so nobody is skipped, and the margin is zero.
    const auto boxes = collect_client_slot_boxes(slots, 99, {});
    // Four bodies give three boxes. The one passed over leaves no gap, so the results do not line
    // up with slot numbers: the second box is slot 2's.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].mins, (math::Vec3{-15, -15, 0}));
    EXPECT_EQ(boxes[0].maxs, (math::Vec3{15, 15, 70}));
    // A small box reaches as far below its origin as above it, -8 to 8 here, while the others
    // start at the origin's height: the crouched one runs from 10 to 10 + 50 = 60.
    EXPECT_EQ(boxes[1].mins, (math::Vec3{92, -8, -8}));
    EXPECT_EQ(boxes[1].maxs, (math::Vec3{108, 8, 8}));
    EXPECT_EQ(boxes[2].mins, (math::Vec3{-15, 185, 10}));
    EXPECT_EQ(boxes[2].maxs, (math::Vec3{15, 215, 60}));
    // Slot 0 is skipped, and the margin widens each side by its own axis: 92 - 1 = 91 in x, -8 - 2
    // = -10 in y and -8 - 3 = -11 in z.
    const auto skipped = collect_client_slot_boxes(slots, 0, {1, 2, 3});
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(skipped[0].mins, (math::Vec3{91, -10, -11}));
    EXPECT_EQ(skipped[0].maxs, (math::Vec3{109, 10, 11}));
}

TEST(ProbeSpot, ALineStoppedByAnEntityOtherThanTheWorldCountsAsClear) {
    // The door (x 210..230, z 64..192) lies under the lines that come back
    // up from the three ring directions toward -x to a point 3 units above
    // its top; owned by the world it closes them, owned by an entity not.
    const tools::Bsp59Map map = tools::scene_room_with_door_and_trigger();
    const world::CollisionWorld owned_by_world = probe_world(map);
    world::CollisionWorld owned_by_door = probe_world(map);
    // Both worlds come from the same map and differ just in who owns submodel 1, so any change in
    // the openings is due to ownership.
    owned_by_door.set_submodel_owner(1, 5);
    const math::Vec3 p{215, 0, 195};
    EXPECT_EQ(probe_spot(owned_by_world, p), (SpotOpenings{false, 0x1}));
    // The bits gained, 0x10, 0x20 and 0x40, are ring directions 3, 4 and 5, the ones toward -x
    // whose returning lines meet the door. The other directions stay closed in both worlds.
    EXPECT_EQ(probe_spot(owned_by_door, p), (SpotOpenings{false, 0x1 | 0x10 | 0x20 | 0x40}));
}

}  // namespace
}  // namespace brov::nav
