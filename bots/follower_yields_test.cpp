/*
 * Runs the give-way functions frame by frame on small hand-built graphs, calling each one
 * repeatedly on the same `FollowerState` and reading both its answer and the counters it leaves
 * there. Most tests call one function directly. Three go through `follow_path_with_yields_cod1` to
 * see what reaches the `BotSelfView` and whether the core ran, which `s.tick` shows by advancing
 * or standing still. The counters carry over from call to call, so the number and order of calls
 * in a test are part of what it checks, and a fresh state is made wherever cases must not affect
 * each other.
 */
#include "bots/follower_yields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "bots/follower_drivers_testing.h"
#include "nav/follower_testing.h"
#include "nav/graph_testing.h"

namespace brov::bots {
namespace {

using nav::testing::finished_graph_from;
using testing::scripted_survey;
using testing::SurveyBot;
using testing::tick_input_on_ground;

// The members in order are the velocity, a flag that stays false throughout these tests, on the
// ground, and on a ladder.
nav::BotMotion yield_standing() { return {{0, 0, 0}, false, true, false}; }
nav::BotMotion yield_climbing() { return {{0, 0, 0}, false, false, true}; }

// A peer given only a position has zero velocity and so counts as standing still.
nav::PeerMotion yield_peer(const math::Vec3& p, const math::Vec3& v = {}) { return {p, v}; }

// The list is const behind its shared pointer, so copies of a state may share one list: a detour
// changes by swapping in another list, not by editing this one.
nav::SharedNodeList yield_list(std::vector<std::uint32_t> nodes) {
    return std::make_shared<const std::vector<std::uint32_t>>(std::move(nodes));
}

// A corridor of nodes 48 apart along x at y = 0, linked both ways.
nav::NavGraph yield_corridor(std::uint32_t count) {
    std::vector<math::Vec3> positions;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t id = 0; id < count; ++id) {
        // Positions follow from the id: node 3 lies at x = 144.
        positions.push_back({static_cast<float>(id) * 48.0f, 0.0f, 0.0f});
        // Node 0 has no predecessor; without this check the unsigned `id - 1` would wrap around to
        // an id that indexes nothing.
        if (id > 0) {
            edges.emplace_back(id, id - 1);
            edges.emplace_back(id - 1, id);
        }
    }
    return finished_graph_from(std::move(positions), edges);
}

// Takes one state through a detour's whole life: counting, making, holding, releasing. `s.tick`
// stays at 7 throughout, so time plays no part in the release; only the positions passed in
// change.
TEST(FollowerYields, ADetourAroundAStandingBotOnTheFourthFrameAndItsRelease) {
    const nav::NavGraph graph = yield_corridor(6);
    nav::FollowerState s;
    s.path = {0, 1, 2, 3};
    // The current edge runs from the node before `path_index` to the node at it, here 0 -> 1, so
    // the bot faces +x with the blocker 30 ahead.
    s.path_index = 1;
    s.tick = 7;
    const math::Vec3 origin{0, 0, 0};
    std::vector<nav::PeerMotion> peers{yield_peer({30, 0, 0})};
    // Three blocked frames only count up; the route must survive them, since a bot merely passing
    // by should not cost a new plan.
    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_FALSE(replan_around_blockers(s, graph, origin, yield_standing(), peers, {}));
        EXPECT_EQ(s.blocked_ticks, static_cast<std::uint32_t>(frame));
    }
    ASSERT_TRUE(replan_around_blockers(s, graph, origin, yield_standing(), peers, {}));
    EXPECT_TRUE(s.path.empty());
    EXPECT_TRUE(s.replan_fresh);
    // The count starts over once the detour is made, so a further detour needs its own run of
    // blocked frames.
    EXPECT_EQ(s.blocked_ticks, 0u);
    EXPECT_TRUE(s.blockers_standing);
    EXPECT_EQ(s.give_way_points, (std::vector<math::Vec3>{{30, 0, 0}}));
    EXPECT_EQ(s.replan_origin, origin);
    // The detour's time runs 60 frames from the current tick: 7 + 60 = 67.
    EXPECT_EQ(s.give_way_until, 67u);
    // Node 1 lies within 30 of the blocker, and the edge 0 -> 1 passes it.
    EXPECT_EQ(*s.give_way_nodes, (std::vector<std::uint32_t>{1}));
    // Only the part of the old route still ahead is kept: {0, 1, 2, 3} from index 1 on.
    EXPECT_EQ(*s.detour_old_route, (std::vector<std::uint32_t>{1, 2, 3}));

    // The core plans its detour; the blocker stays within 30 of where it was.
    s.path = {0, 1, 2};
    s.path_index = 1;
    // The test plays the core's part by hand: it refills the route and clears the fresh-plan mark,
    // so that a second drop of the route can be told from the first.
    s.replan_fresh = false;
    // Measured from the recorded point at x = 30, the blocker has moved 0, 15 and 29.9, the last
    // just inside the limit. Its distance from the bot does not matter here: at 59.9 it is beyond
    // the 48 at which a detour can begin.
    for (const float x : {30.0f, 45.0f, 59.9f}) {
        SCOPED_TRACE(x);
        peers = {yield_peer({x, 0, 0})};
        EXPECT_FALSE(replan_around_blockers(s, graph, origin, yield_standing(), peers, {}));
        EXPECT_EQ(s.path.size(), 3u);
        EXPECT_FALSE(s.give_way_nodes->empty());
    }
    // Another bot giving way to this one keeps the detour too.
    peers = {yield_peer({200, 0, 0})};
    // The peer is now 170 from the recorded point, so only this give-way point, about 14 from the
    // bot, can be holding the detour.
    const std::vector<math::Vec3> giving{{10, 10, 0}};
    EXPECT_FALSE(replan_around_blockers(s, graph, origin, yield_standing(), peers, giving));
    // The blocker has moved away: released, route dropped again.
    EXPECT_TRUE(replan_around_blockers(s, graph, origin, yield_standing(), peers, {}));
    EXPECT_TRUE(s.path.empty());
    // After a release the list is empty but still there, so it can be dereferenced without a null
    // check.
    EXPECT_TRUE(s.give_way_nodes->empty());
    EXPECT_TRUE(s.give_way_points.empty());
    EXPECT_FALSE(s.route_near_give_way);
}

// Each case fails the blocked check in its own way and must leave the count at zero. Five frames
// are one more than a detour needs, so a wrongly counted frame would also show up as a dropped
// route.
TEST(FollowerYields, NoDetourIsCountedWhileRunningOffTheGroundOrPastTheCone) {
    const nav::NavGraph graph = yield_corridor(4);
    struct Case {
        const char* name;
        nav::BotMotion motion;
        nav::PeerMotion peer;
    };
    // The limits themselves are already out: a speed of 60, a distance of 48 and a height of 64 do
    // not count. The peer at (10, 20) is only about 22 away but some 63 degrees off the +x
    // heading, which puts it outside the cone.
    const Case cases[] = {
        {"running", {{60, 0, 0}, false, true, false}, yield_peer({30, 0, 0})},
        {"airborne", {{0, 0, 0}, false, false, false}, yield_peer({30, 0, 0})},
        {"on a ladder", {{0, 0, 0}, false, true, true}, yield_peer({30, 0, 0})},
        {"beside, not ahead", yield_standing(), yield_peer({10, 20, 0})},
        {"too far", yield_standing(), yield_peer({48, 0, 0})},
        {"too high", yield_standing(), yield_peer({30, 0, 64})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nav::FollowerState s;
        s.path = {0, 1, 2};
        s.path_index = 1;
        const nav::PeerMotion peers[] = {c.peer};
        for (int frame = 0; frame < 5; ++frame) {
            EXPECT_FALSE(replan_around_blockers(s, graph, {0, 0, 0}, c.motion, peers, {}));
        }
        EXPECT_EQ(s.blocked_ticks, 0u);
    }
}

TEST(FollowerYields, TheDriverReportsTheDetourOnTheFourthFrame) {
    const nav::NavGraph graph = yield_corridor(8);
    const nav::testing::ScopedGraphMovement movement(graph);
    // The surveyed bot has number 1 while the driver is called for client 0, so it is a peer and
    // not the bot itself.
    const BotRouteSurvey survey = scripted_survey({0, 0}, {SurveyBot(1, {30, 0, 0})});
    nav::FollowerState s;
    BotSelfView view;
    view.target.tag = 0;
    const FollowerTickInput input = tick_input_on_ground();
    std::uint64_t rng = 1;
    const nav::FollowerGoal goal{2, {288, 0, 0}};
    std::vector<std::uint8_t> made;
    for (int frame = 0; frame < 6; ++frame) {
        // Cleared before each frame so that a 1 can only come from the frame just run, which pins
        // down the one frame that made the detour.
        view.detour_made = 0;
        std::uint32_t budget = 4000;
        follow_path_with_yields_cod1(input, s, s.fail_count, 0, view, goal, graph, nullptr, survey, {},
                                     budget, rng);
        made.push_back(view.detour_made);
    }
    // The first frame plans; the bot stands before the blocker from then on,
    // and the fourth frame on the route makes the detour.
    EXPECT_EQ(made, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0}));
    // The sixth frame reports nothing new, yet the detour made on the fifth still stands.
    EXPECT_FALSE(s.give_way_nodes->empty());
}

TEST(FollowerYields, TheNodeTestKeepsLevelOffTheDetourAndClearOfTheBlockers) {
    // 0 the bot's node; 1 beside the blocker; 2 far beyond it; 3 high; 4 off
    // to the side, its line clear of the blocker.
    nav::NavGraph graph = finished_graph_from({{0, 0, 0}, {40, 0, 0}, {100, 0, 0}, {0, 60, 18}, {0, 60, 0}});
    nav::FollowerState s;
    // The state is filled in directly, as if a detour had just been made for a bot standing at
    // node 1.
    s.give_way_nodes = yield_list({1});
    s.give_way_points = {{40, 0, 0}};
    s.blockers_standing = true;
    const math::Vec3 origin{0, 0, 0};
    struct Case {
        std::uint32_t node;
        bool accepted;
    };
    // Node 2 is 60 away from the blocker, but the straight line to it from the bot runs through
    // (40, 0, 0), so it is refused as well. Nodes 3 and 4 share x and y, so the 18 units of height
    // alone decide between them.
    const Case standing[] = {{0, true}, {1, false}, {2, false}, {3, false}, {4, true}};
    const nav::StartNodeTest test = give_way_node_filter(s, graph, origin);
    for (const Case& c : standing) {
        SCOPED_TRACE(c.node);
        EXPECT_EQ(test(c.node), c.accepted);
    }
    // Moving blockers, an empty detour, or a ladder near the bot or a
    // give-way point: every node.
    const auto all_accepted = [&](const nav::FollowerState& state, const nav::NavGraph& g) {
        // The test is built anew on every call, so a ladder box swapped in between two calls is
        // taken into account.
        const nav::StartNodeTest t = give_way_node_filter(state, g, origin);
        for (std::uint32_t n = 0; n < g.positions.size(); ++n) {
            if (!t(n)) return false;
        }
        return true;
    };
    // Each variation changes a copy in one respect only; `s` itself stays the state that refuses
    // nodes, which the ladder cases below rely on.
    nav::FollowerState moving = s;
    moving.blockers_standing = false;
    EXPECT_TRUE(all_accepted(moving, graph));
    nav::FollowerState empty = s;
    empty.give_way_nodes = nav::shared_empty_node_list();
    EXPECT_TRUE(all_accepted(empty, graph));
    struct LadderCase {
        const char* name;
        nav::LadderBox box;
        bool accepts_all;
    };
    // Distances run to the nearest face of the box. Sideways 95 is near and 96 is not; in height
    // 69 is near and 70 is not, whether the box is above or below. The third box is 130 from the
    // bot but 90 from the give-way point at x = 40, so being near either of them is enough to lift
    // the test.
    const LadderCase ladders[] = {
        {"95 from the bot", {{-100, -5, 0}, {-95, 5, 100}}, true},
        {"96 from the bot", {{-101, -5, 0}, {-96, 5, 100}}, false},
        {"near the blocker", {{130, -5, 0}, {135, 5, 100}}, true},
        {"69 below", {{-20, -5, 69}, {-10, 5, 200}}, true},
        {"70 below", {{-20, -5, 70}, {-10, 5, 200}}, false},
        {"70 above", {{-20, -5, -200}, {-10, 5, -70}}, false},
    };
    for (const LadderCase& c : ladders) {
        SCOPED_TRACE(c.name);
        graph.ladder_boxes = {c.box};
        EXPECT_EQ(all_accepted(s, graph), c.accepts_all);
    }
}

TEST(FollowerYields, MovingBlockersAreNotStanding) {
    const nav::NavGraph graph = yield_corridor(4);
    struct Case {
        math::Vec3 velocity;
        bool standing;
    };
    // The speed counts in three dimensions.
    const Case cases[] = {{{0, 0, 59.9f}, true}, {{0, 0, 60}, false}, {{36, 0, 48}, false}};
    // In the last case the horizontal speed is only 36, but sqrt(36² + 48²) = 60, which is no
    // longer standing; 59.9 still is, even straight up.
    for (const Case& c : cases) {
        nav::FollowerState s;
        s.path = {0, 1, 2};
        s.path_index = 1;
        const nav::PeerMotion peers[] = {yield_peer({30, 0, 0}, c.velocity)};
        // The fourth frame is the one that makes the detour and records whether the blockers
        // stand, so fewer frames would leave nothing to check.
        for (int frame = 0; frame < 4; ++frame)
            replan_around_blockers(s, graph, {0, 0, 0}, yield_standing(), peers, {});
        EXPECT_EQ(s.blockers_standing, c.standing);
    }
}

// A 5 × 3 lattice with the bot on the middle row heading +x.
struct HeadOn {
    // The middle row holds nodes 5 to 9, and the bot stands on node 6. There are rows on both
    // sides, so there is room to back off sideways.
    nav::NavGraph graph = nav::testing::lattice_graph(5, 3);
    nav::FollowerState s;
    math::Vec3 origin{48, 48, 0};
    // The peer is 32 ahead and its move point is 80 - 50 = 30 in x, beyond the bot at 48: it means
    // to walk straight through.
    std::vector<PeerIntent> intents{{{80, 48, 0}, {-50, 0, 0}}};
    // Counts how often the function asks for the intents, which may cost no more than one call a
    // frame.
    int calls = 0;

    HeadOn() {
        s.path = {5, 6, 7, 8};
        // The route heads for node 7, so the current edge 6 -> 7 gives the +x heading that ends up
        // in `backoff_dir`.
        s.path_index = 2;
        // A back-off starts only on a route that passes near a give-way point, so the fixture
        // turns this on and one test turns it off.
        s.route_near_give_way = true;
    }
    std::optional<math::Vec3> frame() {
        return head_on_backoff(s, graph, origin, yield_standing(), [this] {
            ++calls;
            return intents;
        });
    }
};

TEST(FollowerYields, AHeadOnBackOffLastsSixtyFramesThenPlansAfresh) {
    HeadOn h;
    const std::optional<math::Vec3> first = h.frame();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(h.s.backoff, 1u);
    // The step goes more than 30 sideways from the row y = 48, out of the other bot's lane and not
    // merely back along it.
    EXPECT_GT(std::fabs((*first)[1] - 48.0f), 30.0f);
    EXPECT_EQ(h.s.backoff_dir, (std::array<float, 2>{1, 0}));
    for (int frame = 2; frame <= 60; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(h.frame(), first);
    }
    // One call for each of the 60 frames: the intents are asked for again on every frame of a
    // running back-off, as it must notice when the front is clear.
    EXPECT_EQ(h.calls, 60);
    // Frame 61 ends the back-off although the other bot is still in front. It drops the route and
    // starts a cooldown of its own, so that two bots facing each other do not back off without
    // end.
    EXPECT_FALSE(h.frame().has_value());
    EXPECT_EQ(h.s.backoff, 0u);
    EXPECT_EQ(h.s.backoff_cooldown, 60u);
    EXPECT_TRUE(h.s.path.empty());
    EXPECT_TRUE(h.s.replan_fresh);
    EXPECT_FALSE(h.s.route_near_give_way);
    // The core would plan again; no second back-off for 60 frames.
    for (int frame = 1; frame < 60; ++frame) {
        // Everything a back-off needs is put back before each frame, so only the cooldown can be
        // refusing it.
        h.s.path = {5, 6, 7, 8};
        h.s.path_index = 2;
        h.s.route_near_give_way = true;
        EXPECT_FALSE(h.frame().has_value());
    }
    // The cooldown of 60 covers the 59 refusals above and has run out by this 60th call.
    EXPECT_TRUE(h.frame().has_value());
}

TEST(FollowerYields, ABackOffEndsAsSoonAsNobodyStandsInFront) {
    HeadOn h;
    ASSERT_TRUE(h.frame().has_value());
    // The peer is now 28 behind. Its intent still points at the bot and past it, to x = 70, but a
    // bot behind does not keep the back-off going.
    h.intents = {{{20, 48, 0}, {50, 0, 0}}};
    EXPECT_FALSE(h.frame().has_value());
    EXPECT_EQ(h.s.backoff, 0u);
    EXPECT_TRUE(h.s.path.empty());
}

TEST(FollowerYields, NoBackOffWithoutAnOncomingBotOnARouteNearAGiveWayPoint) {
    struct Case {
        const char* name;
        bool near_give_way;
        PeerIntent intent;
    };
    // The first case is the fixture's own head-on meeting with only the route flag off. In the
    // second the peer's move point lies at x = 130, leading away from the bot.
    const Case cases[] = {
        {"route clear of give-way points", false, {{80, 48, 0}, {-50, 0, 0}}},
        {"walking the same way", true, {{80, 48, 0}, {50, 0, 0}}},
        {"behind", true, {{20, 48, 0}, {50, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadOn h;
        h.s.route_near_give_way = c.near_give_way;
        h.intents = {c.intent};
        EXPECT_FALSE(h.frame().has_value());
        EXPECT_EQ(h.s.backoff, 0u);
    }
}

TEST(FollowerYields, OfTwoStalledBotsTheLaterInYxOrderStepsAside) {
    // Both bots in each case are short of this shared point, and their distances to it decide
    // first which of them makes way.
    const math::Vec3 steer{30, 0, 0};
    struct Case {
        const char* name;
        math::Vec3 self;
        math::Vec3 other;
        bool steps;
        math::Vec3 point;
    };
    // The sidestep leads 24 straight away from the other bot, so y = 10 becomes 34. In the first
    // two cases both are about 31.6 from the steer point and the larger y steps. With distances of
    // 29.5 and 30.5 the bots still count as level, so the larger x steps although it is nearer. At
    // 40 against 20 the farther one steps. In the last case the offset of 1e-30 squares to zero in
    // float, leaving no direction to step along.
    const Case cases[] = {
        {"larger y", {0, 10, 0}, {0, -10, 0}, true, {0, 34, 0}},
        {"smaller y", {0, -10, 0}, {0, 10, 0}, false, {}},
        {"equal y, larger x", {0.5f, 0, 0}, {-0.5f, 0, 0}, true, {24.5f, 0, 0}},
        {"farther from the point", {-10, 0, 0}, {10, 0, 0}, true, {-34, 0, 0}},
        {"nearer the point", {10, 0, 0}, {-10, 0, 0}, false, {}},
        // Too close for a direction: the point is the bot's own origin.
        {"no direction", {1e-30f, 0, 0}, {0, 0, 0}, true, {1e-30f, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nav::FollowerState s;
        const nav::PeerMotion peers[] = {yield_peer(c.other)};
        // Nine stalled frames must pass without an answer; the tenth is the first to decide.
        for (int frame = 1; frame < 10; ++frame) {
            EXPECT_FALSE(deadlock_sidestep(s, c.self, steer, yield_standing(), peers).has_value());
        }
        const std::optional<math::Vec3> tenth = deadlock_sidestep(s, c.self, steer, yield_standing(), peers);
        EXPECT_EQ(tenth.has_value(), c.steps);
        if (!c.steps) continue;
        EXPECT_EQ(*tenth, c.point);
        // The tenth stalled frame was already the first of the 20 held ones, so 19 more calls
        // repeat the same point, after which the hold is used up.
        for (int frame = 2; frame <= 20; ++frame) {
            EXPECT_EQ(deadlock_sidestep(s, c.self, steer, yield_standing(), peers), c.point);
        }
        EXPECT_EQ(s.sidestep, 0u);
        // The two bots have not moved, but the same stall does not get an answer again straight
        // away.
        EXPECT_FALSE(deadlock_sidestep(s, c.self, steer, yield_standing(), peers).has_value());
    }
}

TEST(FollowerYields, AFrameThatSkipsToTheEndLeavesTheCoreAlone) {
    // A climbing edge with a climber just above: the bot stops on the ladder.
    const nav::NavGraph graph = finished_graph_from({{0, 0, 0}, {0, 0, 100}}, {{0, 1}, {1, 0}});
    const nav::testing::ScopedGraphMovement movement(graph);
    // The climber is 30 above the bot at z = 20 and rising at 100, which stops the bot below.
    const BotRouteSurvey survey = scripted_survey({0, 0}, {SurveyBot(1, {0, 0, 50}, {0, 0, 100}, true)});
    nav::FollowerState s;
    s.path = {0, 1};
    s.path_index = 1;
    s.tick = 5;
    BotSelfView view;
    view.target.tag = 0;
    view.origin = {0, 0, 20};
    // A leftover point from an earlier frame; the driver must clear it, or the bot would keep
    // steering while it should stand on the ladder.
    view.steer_point = math::Vec3{1, 2, 3};
    FollowerTickInput input = tick_input_on_ground();
    input.move_state->on_ground = false;
    input.move_state->on_ladder = true;
    std::uint32_t budget = 4000;
    std::uint64_t rng = 1;
    EXPECT_EQ(follow_path_with_yields_cod1(input, s, s.fail_count, 0, view, {2, {0, 0, 100}}, graph, nullptr,
                                           survey, {}, budget, rng),
              DriverVerdict::Kept);
    // The core advances the tick and draws on the budget, so both being unchanged shows that it
    // was not called.
    EXPECT_EQ(s.tick, 5u);
    EXPECT_EQ(budget, 4000u);
    EXPECT_FALSE(view.steer_point.has_value());
}

// A ladder box at x, y in [-8, 8] from z 0 to 200, the foot node F = 0 at
// (24, 0, 0) and the top T = 1 at (24, 0, 128), and F's ground ring `ring`
// (node 2 on), each linked to F both ways.
nav::NavGraph yield_ladder_room(std::vector<math::Vec3> ring,
                                std::vector<std::pair<std::uint32_t, std::uint32_t>> more = {}) {
    std::vector<math::Vec3> positions{{24, 0, 0}, {24, 0, 128}};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges{{0, 1}, {1, 0}};
    for (const math::Vec3& p : ring) {
        // Ring nodes take their ids from 2 up in the order given, so the pairs in `more`, which
        // name ids directly, must count the same way: the second ring position is node 3.
        const auto id = static_cast<std::uint32_t>(positions.size());
        positions.push_back(p);
        edges.emplace_back(0, id);
        edges.emplace_back(id, 0);
    }
    edges.insert(edges.end(), more.begin(), more.end());
    nav::NavGraph graph = finished_graph_from(std::move(positions), edges);
    // The box's near face is at x = 8, which puts both F and T 16 away from it.
    graph.ladder_boxes = {{{-8, -8, 0}, {8, 8, 200}}};
    return graph;
}

nav::FollowerState yield_on_ladder_edge() {
    nav::FollowerState s;
    // Index 1 makes the steep edge F -> T the current one.
    s.path = {0, 1};
    s.path_index = 1;
    return s;
}

// Halfway up the box at z = 50 and not moving, so each frame of waiting for this peer counts as
// idle.
const nav::PeerMotion YIELD_LADDER_USER[] = {{{0, 0, 50}, {0, 0, 0}}};

TEST(FollowerYieldsLadder, ABotAboutToClimbWaitsBesideTheLadder) {
    const nav::NavGraph graph = yield_ladder_room({{56, 0, 0}});
    nav::FollowerState s = yield_on_ladder_edge();
    const math::Vec3 origin{24, 0, 0};
    // The spot is 48 from the box against 16 for F, well clear of the ladder.
    EXPECT_EQ(ladder_give_way(s, graph, origin, yield_standing(), YIELD_LADDER_USER, {}),
              (math::Vec3{56, 0, 0}));
    // The index has gone back from 1 to 0, so the route leads to F again and the bot does not
    // start up the ladder while it waits.
    EXPECT_EQ(s.path_index, 0u);
    // The steep edge is now the next one: the index stays.
    EXPECT_EQ(ladder_give_way(s, graph, origin, yield_standing(), YIELD_LADDER_USER, {}),
              (math::Vec3{56, 0, 0}));
    EXPECT_EQ(s.path_index, 0u);
    EXPECT_EQ(s.ladder_wait_ticks, 2u);
    // From beside the box the bot first goes back to the from node.
    nav::FollowerState far = yield_on_ladder_edge();
    EXPECT_EQ(ladder_give_way(far, graph, {0, 0, 0}, yield_standing(), YIELD_LADDER_USER, {}),
              (math::Vec3{24, 0, 0}));
    // The peer leaves: the wait ends at once, without a cooldown.
    s.progress_best = 5.0f;
    // The best progress is set to 5 beforehand so that its reset shows: time spent waiting must
    // not be held against the bot as lack of progress.
    EXPECT_FALSE(ladder_give_way(s, graph, origin, yield_standing(), {}, {}).has_value());
    EXPECT_EQ(s.ladder_wait_ticks, 0u);
    EXPECT_EQ(s.ladder_wait_cooldown, 0u);
    EXPECT_EQ(s.progress_best, std::numeric_limits<float>::infinity());
}

TEST(FollowerYieldsLadder, TheDriverWalksToTheWaitingSpotCarefullyWithoutTheCore) {
    const nav::NavGraph graph = yield_ladder_room({{56, 0, 0}});
    const nav::testing::ScopedGraphMovement movement(graph);
    const BotRouteSurvey survey = scripted_survey({0, 0}, {SurveyBot(1, {0, 0, 50}, {}, true)});
    nav::FollowerState s = yield_on_ladder_edge();
    s.tick = 9;
    BotSelfView view;
    view.target.tag = 0;
    view.origin = {24, 0, 0};
    std::uint32_t budget = 4000;
    std::uint64_t rng = 1;
    follow_path_with_yields_cod1(tick_input_on_ground(), s, s.fail_count, 0, view, {2, {24, 0, 128}}, graph,
                                 nullptr, survey, {}, budget, rng);
    EXPECT_EQ(view.steer_point, (math::Vec3{56, 0, 0}));
    EXPECT_EQ(view.careful_step, 1);
    // The core was not run for the waiting frame, so the tick is still 9.
    EXPECT_EQ(s.tick, 9u);
    // The ladder is free again: the core runs, and without a world the
    // simulated moves answer nothing.
    const BotRouteSurvey free_survey = scripted_survey({0, 0}, {});
    view.ladder_jump = 1.0f;
    // Leftovers of an earlier frame, planted to show that a frame without any simulated move
    // clears them instead of passing them on.
    view.unstick = 2.0f;
    view.step_airborne = 1;
    follow_path_with_yields_cod1(tick_input_on_ground(), s, s.fail_count, 0, view, {2, {24, 0, 128}}, graph,
                                 nullptr, free_survey, {}, budget, rng);
    EXPECT_EQ(s.tick, 10u);
    EXPECT_FALSE(view.ladder_jump.has_value());
    EXPECT_FALSE(view.unstick.has_value());
    EXPECT_EQ(view.step_airborne, 0);
}

TEST(FollowerYieldsLadder, TheCurrentSteepEdgeGoesBeforeTheNext) {
    // Current edge 1 -> 0 (down from the top), next 0 -> 1; the bot at the top.
    nav::NavGraph graph = yield_ladder_room({{56, 0, 0}, {56, 0, 128}}, {{1, 3}, {3, 1}});
    nav::FollowerState s;
    s.path = {1, 0, 1};
    s.path_index = 1;
    // Had the next edge, 0 -> 1, been taken first, the spot would have been (56, 0, 0) at the
    // foot. The answer at z = 128 comes from T's own ring, on the level where the bot stands.
    EXPECT_EQ(ladder_give_way(s, graph, {24, 0, 128}, yield_standing(), {{{0, 0, 100}, {}}}, {}),
              (math::Vec3{56, 0, 128}));
    EXPECT_EQ(s.path_index, 0u);
}

TEST(FollowerYieldsLadder, OfTwoBoxesWithEqualDistanceSumsTheEarlierIsUsed) {
    // Box B is as far from F and T as box A, but F's ring lies too near it.
    nav::NavGraph graph = yield_ladder_room({{56, 0, 0}});
    const nav::LadderBox a{{-8, -8, 0}, {8, 8, 200}};
    // F and T each lie 16 from either box, so the sums tie at 32 and only the order in
    // `ladder_boxes` decides. The ring node is 48 from A but only about 28.8 from B, which is why
    // swapping the two turns a wait into none.
    const nav::LadderBox b{{16, 16, 0}, {32, 32, 200}};
    const math::Vec3 origin{24, 0, 0};
    graph.ladder_boxes = {a, b};
    nav::FollowerState first = yield_on_ladder_edge();
    EXPECT_TRUE(ladder_give_way(first, graph, origin, yield_standing(), YIELD_LADDER_USER, {}).has_value());
    graph.ladder_boxes = {b, a};
    nav::FollowerState second = yield_on_ladder_edge();
    EXPECT_FALSE(ladder_give_way(second, graph, origin, yield_standing(), YIELD_LADDER_USER, {}).has_value());
}

TEST(FollowerYieldsLadder, TheWaitingSpotFromTheRings) {
    struct Case {
        const char* name;
        std::vector<math::Vec3> ring;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> more;
        std::optional<math::Vec3> spot;
    };
    // With the box's face at x = 8, the node at 40 is 32 away and is taken, while the one at 39 is
    // 31 away and is passed over for its neighbour. In the last case that neighbour lies 18 above
    // F, which is too far off its level, so there is no spot at all.
    const Case cases[] = {
        {"ring 1 far enough", {{40, 0, 0}}, {}, math::Vec3{40, 0, 0}},
        {"ring 1 at 31: ring 2", {{39, 0, 0}, {80, 0, 0}}, {{2, 3}}, math::Vec3{80, 0, 0}},
        {"ring 2 off the level", {{39, 0, 0}, {80, 0, 18}}, {{2, 3}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> more = c.more;
        nav::NavGraph graph = yield_ladder_room({c.ring[0]}, {});
        // `yield_ladder_room` links every ring node straight to F, which would put node 3 in the
        // first ring. The graph is built by hand here so that node 3 can be reached only through
        // node 2.
        if (c.ring.size() > 1) {
            graph = yield_ladder_room({c.ring[0]}, {});
            std::vector<math::Vec3> positions = graph.positions;
            positions.push_back(c.ring[1]);
            std::vector<std::pair<std::uint32_t, std::uint32_t>> edges{{0, 1}, {1, 0}, {0, 2}, {2, 0}};
            edges.insert(edges.end(), more.begin(), more.end());
            graph = finished_graph_from(std::move(positions), edges);
            // The rebuilt graph replaced the one that had the box, so the box has to be set again.
            graph.ladder_boxes = {{{-8, -8, 0}, {8, 8, 200}}};
        }
        nav::FollowerState s = yield_on_ladder_edge();
        EXPECT_EQ(ladder_give_way(s, graph, {24, 0, 0}, yield_standing(), YIELD_LADDER_USER, {}), c.spot);
    }
}

TEST(FollowerYieldsLadder, ASpotOnlyFifteenFartherFromTheBoxThanTheFromNodeIsNoWait) {
    struct Case {
        float spot_x;
        bool waits;
    };
    // F lies 17 from the box.
    const Case cases[] = {{40.0f, false}, {40.5f, true}};
    // At 40 the spot is 32 from the box, exactly 15 more than F's 17, and that is not enough; at
    // 40.5 it is 15.5 more and the bot waits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spot_x);
        nav::NavGraph graph = finished_graph_from({{25, 0, 0}, {25, 0, 128}, {c.spot_x, 0, 0}},
                                                  {{0, 1}, {1, 0}, {0, 2}, {2, 0}});
        graph.ladder_boxes = {{{-8, -8, 0}, {8, 8, 200}}};
        nav::FollowerState s = yield_on_ladder_edge();
        EXPECT_EQ(ladder_give_way(s, graph, {25, 0, 0}, yield_standing(), YIELD_LADDER_USER, {}).has_value(),
                  c.waits);
    }
}

TEST(FollowerYieldsLadder, ALethalDescentWaitsOnTheThirdRingWhenTheSecondIsTooClose) {
    // F = 0 at the top (24, 0, 200), T = 1 at the foot; ring 1 = node 2 at 31
    // from the box, ring 2 = node 3 within 30 of it (and F), ring 3 = node 4.
    nav::NavGraph graph =
        finished_graph_from({{24, 0, 200}, {24, 0, 0}, {39, 0, 200}, {60, 0, 200}, {100, 0, 200}},
                            {{0, 1}, {1, 0}, {0, 2}, {2, 0}, {2, 3}, {3, 2}, {3, 4}, {4, 3}});
    graph.ladder_boxes = {{{-8, -8, 0}, {8, 8, 200}}};
    const nav::PeerMotion climber[] = {{{0, 0, 100}, {0, 0, 0}}};
    nav::FollowerState s = yield_on_ladder_edge();
    // The way down is 200 long. With a fall height of 100 it is lethal and the bot goes on to the
    // third ring; with 300 in the second half it is not, and the second ring at x = 60 will do.
    s.lethal_drop_override = 100.0f;
    EXPECT_EQ(ladder_give_way(s, graph, {24, 0, 200}, yield_standing(), climber, {}),
              (math::Vec3{100, 0, 200}));
    // Not lethal: ring 2 is enough.
    nav::FollowerState safe = yield_on_ladder_edge();
    safe.lethal_drop_override = 300.0f;
    // The climber is also nearer here, 50 below the bot instead of 100.
    const nav::PeerMotion near_climber[] = {{{0, 0, 150}, {0, 0, 0}}};
    EXPECT_EQ(ladder_give_way(safe, graph, {24, 0, 200}, yield_standing(), near_climber, {}),
              (math::Vec3{60, 0, 200}));
}

TEST(FollowerYieldsLadder, AStillPeerEndsTheWaitAfterFortyIdleFramesAndTheLadderIsIgnored) {
    const nav::NavGraph graph = yield_ladder_room({{56, 0, 0}});
    nav::FollowerState s = yield_on_ladder_edge();
    const math::Vec3 origin{24, 0, 0};
    for (int frame = 1; frame <= 40; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_TRUE(ladder_give_way(s, graph, origin, yield_standing(), YIELD_LADDER_USER, {}).has_value());
    }
    // Stepped back once only.
    EXPECT_EQ(s.path_index, 0u);
    EXPECT_EQ(s.ladder_idle_ticks, 40u);
    // Frame 41 gives the wait up, since a peer that never moves would otherwise hold the bot here
    // for good.
    EXPECT_FALSE(ladder_give_way(s, graph, origin, yield_standing(), YIELD_LADDER_USER, {}).has_value());
    EXPECT_EQ(s.ladder_wait_cooldown, 200u);
    EXPECT_EQ(s.ladder_wait_ticks, 0u);
    // The cooldown of 200 set on frame 41 covers these 199 frames; on frame 241 it has run out and
    // the same peer makes the bot wait again.
    for (int frame = 42; frame <= 240; ++frame) {
        ASSERT_FALSE(ladder_give_way(s, graph, origin, yield_standing(), YIELD_LADDER_USER, {}).has_value())
            << frame;
    }
    EXPECT_TRUE(ladder_give_way(s, graph, origin, yield_standing(), YIELD_LADDER_USER, {}).has_value());
}

TEST(FollowerYieldsLadder, AMovingPeerKeepsTheWaitGoingPastFortyFrames) {
    const nav::NavGraph graph = yield_ladder_room({{56, 0, 0}});
    nav::FollowerState s = yield_on_ladder_edge();
    // Climbing towards the bot's level counts and moves.
    const nav::PeerMotion coming[] = {{{0, 0, 50}, {0, 0, -10}}};
    for (int frame = 1; frame <= 200; ++frame) {
        ASSERT_TRUE(ladder_give_way(s, graph, {24, 0, 0}, yield_standing(), coming, {}).has_value()) << frame;
    }
    // The peer's motion kept the idle count at zero, so it is a separate limit of 200 frames on
    // the whole wait that ends it on the next call, with the same cooldown.
    EXPECT_EQ(s.ladder_idle_ticks, 0u);
    EXPECT_FALSE(ladder_give_way(s, graph, {24, 0, 0}, yield_standing(), coming, {}).has_value());
    EXPECT_EQ(s.ladder_wait_cooldown, 200u);
}

TEST(FollowerYieldsLadder, OfTwoClimbersAtOneHeightAndYTheLargerXStops) {
    const nav::NavGraph graph = finished_graph_from({{0, 0, 0}, {0, 0, 100}}, {{0, 1}, {1, 0}});
    const nav::FollowerState s = yield_on_ladder_edge();
    struct Case {
        math::Vec3 self;
        math::Vec3 other;
        bool stops;
    };
    // Higher wins, then on equal height and y the smaller x, so of two climbers side by side one
    // stops and the other goes on instead of both hanging there. At identical positions neither
    // counts as above and neither stops. A climber 1.5 higher is enough to stop for, while one 70
    // higher or 32 to the side is too far off to matter.
    const Case cases[] = {
        {{10, 0, 50}, {0, 0, 50}, true},   {{0, 0, 50}, {10, 0, 50}, false}, {{0, 0, 50}, {0, 0, 50}, false},
        {{0, 0, 50}, {0, 0, 51.5f}, true}, {{0, 0, 50}, {0, 0, 120}, false}, {{0, 0, 50}, {32, 0, 60}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.self[0] << " " << c.other[0] << " " << c.other[2]);
        const nav::PeerMotion peers[] = {yield_peer(c.other, {0, 0, 50})};
        EXPECT_EQ(ladder_peer_above(s, graph, c.self, yield_climbing(), peers), c.stops);
    }
    // A peer that does not climb is passed over.
    const nav::PeerMotion still[] = {yield_peer({0, 0, 60}, {0, 0, 1})};
    EXPECT_FALSE(ladder_peer_above(s, graph, {0, 0, 50}, yield_climbing(), still));
}

TEST(FollowerYieldsLadder, AClimberBelowCountsWhenItRisesOrStandsStill) {
    // The current edge goes down 100, past the fall height set to 50.
    const nav::NavGraph graph = finished_graph_from({{0, 0, 100}, {0, 0, 0}}, {{0, 1}, {1, 0}});
    nav::FollowerState s = yield_on_ladder_edge();
    s.lethal_drop_override = 50.0f;
    struct Case {
        math::Vec3 velocity;
        bool counted;
    };
    // A peer counts when it rises faster than 1 or when its whole speed is below 1. A rise of
    // exactly 1 is neither, and one going down at 5 is already leaving.
    const Case cases[] = {
        {{0, 0, 1}, false},   {{0, 0, 1.5f}, true}, {{0, 0, 0.5f}, true},
        {{0.9f, 0, 0}, true}, {{0, 0, -5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.velocity[0] << " " << c.velocity[2]);
        const nav::PeerMotion peers[] = {yield_peer({0, 0, 40}, c.velocity)};
        const std::optional<math::Vec3> back = climber_below(s, graph, {0, 0, 90}, yield_climbing(), peers);
        EXPECT_EQ(back.has_value(), c.counted);
        if (back) {
            // The point is the top node of the current edge, 10 above the bot.
            EXPECT_EQ(*back, (math::Vec3{0, 0, 100}));
        }
    }
    // A descent shorter than the fall height is no descent.
    s.lethal_drop_override = 200.0f;
    // The way down is still 100, now less than the fall height of 200, so even a fast riser does
    // not send the bot back.
    const nav::PeerMotion rising[] = {yield_peer({0, 0, 40}, {0, 0, 50})};
    EXPECT_FALSE(climber_below(s, graph, {0, 0, 90}, yield_climbing(), rising).has_value());
}

TEST(FollowerYieldsLadder, TheClimberWaitAndTheHoldAnswerForSixtyFramesInARow) {
    nav::FollowerState s;
    const math::Vec3 origin{0, 0, 100};
    const math::Vec3 steer{40, 0, 100};
    // The climber is 40 below the bot and 20 ahead of it on the way to `steer`.
    const nav::PeerMotion climber[] = {yield_peer({20, 0, 60}, {0, 0, 50})};
    for (int frame = 1; frame <= 60; ++frame) {
        ASSERT_TRUE(climber_wait(s, origin, yield_standing(), steer, climber)) << frame;
    }
    EXPECT_FALSE(climber_wait(s, origin, yield_standing(), steer, climber));
    // The count stays at its cap instead of starting over, so the bot does not wait again for the
    // same climber; only a frame without one, as below, brings it back to zero.
    EXPECT_EQ(s.climber_wait_ticks, 60u);
    EXPECT_FALSE(climber_wait(s, origin, yield_standing(), steer, {}));
    EXPECT_EQ(s.climber_wait_ticks, 0u);
    EXPECT_TRUE(climber_wait(s, origin, yield_standing(), steer, climber));
    // Behind the bot: no wait.
    EXPECT_FALSE(climber_wait(s, origin, yield_standing(), {-40, 0, 100}, climber));

    const nav::NavGraph graph = finished_graph_from({{0, 0, 0}, {0, 0, 100}}, {{0, 1}, {1, 0}});
    nav::FollowerState h = yield_on_ladder_edge();
    // The peer stands 80 above the bot and 20 beyond the top of the edge: it blocks the way off
    // the ladder without climbing.
    const nav::PeerMotion above[] = {yield_peer({0, 0, 120}, {0, 0, 0})};
    for (int frame = 1; frame <= 60; ++frame) {
        ASSERT_TRUE(climb_hold(h, graph, {0, 0, 40}, yield_climbing(), above)) << frame;
    }
    EXPECT_FALSE(climb_hold(h, graph, {0, 0, 40}, yield_climbing(), above));
    EXPECT_EQ(h.climb_hold_ticks, 60u);
    // Here a rise of 1 is already enough to count as climbing, so the hold is lifted and its count
    // cleared.
    const nav::PeerMotion climbing_up[] = {yield_peer({0, 0, 120}, {0, 0, 1})};
    EXPECT_FALSE(climb_hold(h, graph, {0, 0, 40}, yield_climbing(), climbing_up));
    EXPECT_EQ(h.climb_hold_ticks, 0u);
}

}  // namespace
}  // namespace brov::bots
