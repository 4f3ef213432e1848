/*
 * Checks both plan searches on small hand-built graphs whose distances sit just inside or outside
 * each limit. The vantage tests pass in a recording line test, so they can assert which nodes were
 * asked and in what order as well as the answer; one uses a real collision world instead. The
 * give-way tests start from a fixture in which a give-way does begin, then change one thing at a
 * time, so a refusal points to that one condition. The last tests carry records through the
 * frame's answers and check how routes and yield counts are gathered.
 */
#include "bots/hunt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "bots/think.h"
#include "nav/graph_testing.h"
#include "nav/tactics.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::bots {
namespace {

using nav::testing::graph_from;

// The lines asked for, in order, each answered by `sees`.
struct LineLog {
    // Only the viewing end of each line is kept, and it is logged before the answer, so a
    // successful candidate is in the list too.
    std::vector<math::Vec3> asked;
    std::optional<math::Vec3> sees;
    bool all = false;
    // The returned function holds a pointer to this log, so the log must stay in place while it is
    // used. With neither `all` nor `sees` set, every line counts as blocked.
    LineClear test() {
        return [this](const math::Vec3& from, const math::Vec3&) {
            asked.push_back(from);
            return all || (sees && *sees == from);
        };
    }
};

// A star from node 0 at the origin to every point of `around`, in order.
nav::NavGraph hunt_star(const std::vector<math::Vec3>& around) {
    std::vector<math::Vec3> positions{{0, 0, 0}};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (const math::Vec3& p : around) {
        // The size before the push is the index the new point will get, so `around[i]` becomes
        // node i + 1.
        edges.emplace_back(0, static_cast<std::uint32_t>(positions.size()));
        positions.push_back(p);
    }
    return graph_from(positions, edges);
}

TEST(HuntVantage, NoNodeNearTheSpotAndNoCandidateBeyond160GiveNone) {
    const nav::NavGraph graph = hunt_star({{300, 0, 0}});
    LineLog far;
    far.all = true;
    // The spot is too far from both nodes to have a nearest one, so the search ends before any
    // line is asked, although every line would be clear.
    EXPECT_EQ(hunt_vantage_search(graph, {0, 0, 0}, {2000, 2000, 0}, far.test()), std::nullopt);
    EXPECT_TRUE(far.asked.empty());

    // The three nodes lie 159, 100 and about 141 units from the spot, all short of the 160 a
    // candidate needs.
    const nav::NavGraph close = hunt_star({{159, 0, 0}, {0, 100, 0}, {-100, -100, 0}});
    LineLog near;
    near.all = true;
    EXPECT_TRUE(vantage_candidates(close, {0, 0, 0}).empty());
    EXPECT_EQ(hunt_vantage_search(close, {500, 0, 0}, {0, 0, 0}, near.test()), std::nullopt);
    EXPECT_TRUE(near.asked.empty());
}

TEST(HuntVantage, EqualDistancesGoInBreadthFirstOrder) {
    // From the origin at x 400 both points have a squared distance of 200² + 100² = 50000, so only
    // the order of the edges can decide between them.
    const math::Vec3 a{200, 100, 0};
    const math::Vec3 b{200, -100, 0};
    for (const bool a_first : {true, false}) {
        SCOPED_TRACE(a_first);
        const nav::NavGraph graph = a_first ? hunt_star({a, b}) : hunt_star({b, a});
        LineLog log;
        EXPECT_EQ(hunt_vantage_search(graph, {400, 0, 0}, {0, 0, 0}, log.test()), std::nullopt);
        EXPECT_EQ(log.asked, a_first ? (std::vector<math::Vec3>{a, b}) : (std::vector<math::Vec3>{b, a}));
        log.asked.clear();
        // With `b` as the sole clear point it must be found whether it is asked first or second.
        log.sees = b;
        EXPECT_EQ(hunt_vantage_search(graph, {400, 0, 0}, {0, 0, 0}, log.test()), b);
    }
}

TEST(HuntVantage, OnlyTheTwelveNearestAreTried) {
    std::vector<math::Vec3> around;
    // The points run from x 170 to x 410, all between the least distance and the reach, so the
    // limit on tries is all that can drop one.
    for (int i = 0; i < 13; ++i) around.push_back({170.0f + 20.0f * static_cast<float>(i), 0, 0});
    const nav::NavGraph graph = hunt_star(around);
    LineLog log;
    log.sees = around[0];
    // Seen from x 1000 the nearest is `around[12]` at 410 and the twelfth is `around[1]` at 190.
    // The one clear point, at 170, is thirteenth, so the search fails without asking it.
    EXPECT_EQ(hunt_vantage_search(graph, {1000, 0, 0}, {0, 0, 0}, log.test()), std::nullopt);
    ASSERT_EQ(log.asked.size(), 12u);
    EXPECT_EQ(log.asked.front(), around[12]);
    EXPECT_EQ(log.asked.back(), around[1]);
    log.asked.clear();
    log.sees = around[1];
    EXPECT_EQ(hunt_vantage_search(graph, {1000, 0, 0}, {0, 0, 0}, log.test()), around[1]);
}

// Two parallel edges lead from node 0 to node 1, and the flags of the first alone must settle
// whether node 1 is reached.
TEST(HuntVantage, JumpsAndDropsAreNotFollowedAndTheFirstEdgeDecides) {
    struct Row {
        const char* name;
        bool first_jump;
        bool first_drop;
        bool second_plain;
        bool reached;
    };
    for (const Row& r : {Row{"jump first", true, false, true, false}, Row{"drop first", false, true, true, false},
                         Row{"plain first, then a drop", false, false, false, true}}) {
        SCOPED_TRACE(r.name);
        nav::NavGraph graph = graph_from({{0, 0, 0}, {200, 0, 0}}, {{0, 1}, {0, 1}});
        graph.edges[0][0].flag0 = r.first_jump;
        graph.edges[0][0].flag3 = r.first_drop;
        // A false `second_plain` makes the second edge a drop, which must not spoil a plain first
        // edge.
        graph.edges[0][1].flag3 = !r.second_plain;
        EXPECT_EQ(vantage_candidates(graph, {0, 0, 0}), r.reached ? std::vector<std::uint32_t>{1} : std::vector<std::uint32_t>{});
    }
}

TEST(HuntVantage, ExpansionStopsAfterFourteenRoundsAndAt480) {
    // A chain along x, 20 units apart: node k lies k rounds out.
    std::vector<math::Vec3> positions;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t k = 0; k <= 16; ++k) {
        positions.push_back({20.0f * static_cast<float>(k), 0, 0});
        if (k > 0) edges.emplace_back(k - 1, k);
    }
    const nav::NavGraph chain = graph_from(positions, edges);
    const std::vector<std::uint32_t> found = vantage_candidates(chain, {0, 0, 0});
    // Node 7 at 140 units is too near, while node 8 at exactly 160 is kept. Nodes 15 and 16, at
    // 300 and 320, are within reach and fail only by the round limit.
    EXPECT_EQ(found, (std::vector<std::uint32_t>{8, 9, 10, 11, 12, 13, 14}));

    // The node 480 units out is left out and nothing is reached past it.
    const nav::NavGraph wide = graph_from({{0, 0, 0}, {479, 0, 0}, {0, 480, 0}, {0, 300, 0}}, {{0, 1}, {0, 2}, {2, 3}});
    // Node 3 lies 300 units out and would qualify by distance, but its one way in is through node
    // 2 at exactly 480.
    EXPECT_EQ(vantage_candidates(wide, {0, 0, 0}), std::vector<std::uint32_t>{1});
}

// From the origin at x 300, the node at x 200 is 100 units away and the one at x -200 is 500, so
// the near one is asked first. The wall between x 90 and 110 cuts its line to the spot, which
// leaves the far one.
TEST(HuntVantage, AWallBetweenTheNearerNodeAndTheSpotSendsTheBotToTheFarSide) {
    const math::Vec3 spot{0, 0, 8};
    const nav::NavGraph graph = graph_from({spot, {200, 0, 8}, {-200, 0, 8}}, {{0, 1}, {0, 2}});
    tools::RoomBrush wall;
    wall.mins = {90, -50, 0};
    wall.maxs = {110, 50, 256};
    for (const bool walled : {false, true}) {
        SCOPED_TRACE(walled);
        const std::vector<tools::RoomBrush> brushes =
            walled ? std::vector<tools::RoomBrush>{wall} : std::vector<tools::RoomBrush>{};
        const world::CollisionWorld world =
            world::build_collision_world(tools::scene_room_with_brushes(brushes).record, {});
        const LineClear sees = [&world](const math::Vec3& from, const math::Vec3& to) {
            return hunt_line_clear(world, from, to);
        };
        const math::Vec3 expected = walled ? math::Vec3{-200, 0, 8} : math::Vec3{200, 0, 8};
        EXPECT_EQ(hunt_vantage_search(graph, {300, 0, 8}, spot, sees), expected);
    }
}

// Two bots of one team on a row of nodes: the bot (slot 0) on node 0, its
// teammate (slot 1) 60 units along x walking a route through node 0.
struct GiveWayFixture {
    nav::NavGraph graph = graph_from({{0, 0, 0}, {50, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 400, 0}});
    // Slot 2 starts as no client, so a test can bring in a second teammate by filling it.
    std::vector<PlanClientEntry> entries{{{0, 0, 0}, true, 0}, {{60, 0, 0}, true, 0}, {{0, 0, 0}, false, PLAN_NO_ENTRY}};
    std::map<std::uint64_t, nav::FollowerState> routes;
    // The bot sits exactly on the threshold of 10; the teammate's 0 does no harm because its route
    // still has node 0 ahead.
    std::map<std::uint64_t, std::uint32_t> yields{{0, 10}, {1, 0}};
    std::map<std::uint64_t, GiveWayRecord> previous;
    std::vector<std::int32_t> teams{1, 1, 1};
    std::vector<NoYieldBox> boxes;

    GiveWayFixture() {
        nav::FollowerState route;
        route.path = {2, 1, 0, 3, 4};
        routes[1] = route;
    }
    // The context refers to the fixture's members, so it must not outlive the fixture. Building it
    // anew for each call picks up vectors that a test has since changed.
    GiveWayContext context() const {
        return GiveWayContext{&graph, entries, &routes, &yields, &previous, teams, boxes};
    }
};

TEST(HuntGiveWay, NewGiveWayTowardTheSideOfTheTeammatesRoute) {
    GiveWayFixture f;
    const std::optional<GiveWayRecord> record = give_way_plan(f.context(), 0);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->teammate, 1u);
    EXPECT_EQ(record->recorded, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(record->ticks_left, 80u);
    const std::vector<math::Vec3> points = collect_hunt_points(f.graph, f.routes[1], f.entries[1].position);
    // From the teammate at x 60, the first four route points are 40, 10, 60 and about 117 units
    // away. Node 4 is about 404 away and ends the run.
    EXPECT_EQ(points, (std::vector<math::Vec3>{{100, 0, 0}, {50, 0, 0}, {0, 0, 0}, {0, 100, 0}}));
    EXPECT_EQ(record->point, nav::hunt_graph_query(f.graph, {0, 0, 0}, {60, 0, 0}, points));

    struct Row {
        const char* name;
        void (*change)(GiveWayFixture&);
    };
    // Each row spoils one condition of the working fixture. The teammate's own give-way has 0
    // ticks left and still rules it out, since having a record is enough.
    const Row refused[] = {
        {"own yields below 10", [](GiveWayFixture& g) { g.yields[0] = 9; }},
        {"other team", [](GiveWayFixture& g) { g.teams[1] = 2; }},
        {"teammate 97 away", [](GiveWayFixture& g) { g.entries[1].position = {97, 0, 0}; }},
        {"teammate gives way itself", [](GiveWayFixture& g) { g.previous[1] = GiveWayRecord{2, {}, {}, 0}; }},
        {"route not through the bot", [](GiveWayFixture& g) { g.routes[1].path = {2, 1}; }},
        {"bot out of play", [](GiveWayFixture& g) { g.entries[0].in_play = false; }},
        {"bot without entry", [](GiveWayFixture& g) { g.entries[0].tag = PLAN_NO_ENTRY; }},
    };
    for (const Row& r : refused) {
        SCOPED_TRACE(r.name);
        GiveWayFixture g;
        r.change(g);
        EXPECT_EQ(give_way_plan(g.context(), 0), std::nullopt);
    }
}

TEST(HuntGiveWay, NearestTeammateWinsAndTheFirstOnTies) {
    GiveWayFixture f;
    f.entries[2] = PlanClientEntry{{0, 60, 0}, true, 0};
    f.routes[2] = f.routes[1];
    // Both teammates are 60 units away and the lower slot wins; one unit nearer is then enough for
    // slot 2.
    EXPECT_EQ(give_way_plan(f.context(), 0)->teammate, 1u);
    f.entries[2].position = {0, 59, 0};
    EXPECT_EQ(give_way_plan(f.context(), 0)->teammate, 2u);
}

TEST(HuntGiveWay, PassedNodeNeedsTheTeammatesYieldsAndNoBox) {
    struct Row {
        const char* name;
        std::uint32_t mate_yields;
        std::optional<NoYieldBox> box;
        bool accepted;
    };
    // Boxes count with their margin. The first lies 50 units from the bot and 110 from the
    // teammate, the second 90 from the teammate and 150 from the bot, so each catches one of them.
    // The far box ends exactly 96 units from the bot, and the low one has its top exactly 70 below
    // both; neither limit is inclusive.
    const std::vector<Row> rows = {
        {"yields 10", 10, std::nullopt, true},
        {"yields 9", 9, std::nullopt, false},
        {"bot in a box", 10, NoYieldBox{{-95, -10, 0}, {-50, 10, 0}}, false},
        {"teammate in a box", 10, NoYieldBox{{150, -10, 0}, {200, 10, 0}}, false},
        {"box too far", 10, NoYieldBox{{-200, -10, 0}, {-96, 10, 0}}, true},
        {"box too low", 10, NoYieldBox{{-10, -10, -200}, {10, 10, -70}}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GiveWayFixture f;
        f.routes[1].path = {3, 0, 1, 2};
        // Index 2 puts node 0 behind the teammate, which brings the stricter rule for passed nodes
        // into play.
        f.routes[1].path_index = 2;
        f.yields[1] = r.mate_yields;
        if (r.box) f.boxes.push_back(*r.box);
        EXPECT_EQ(give_way_plan(f.context(), 0).has_value(), r.accepted);
    }
}

TEST(HuntGiveWay, GoesOnTwentyTicksThenEndsOnHighYields) {
    struct Row {
        std::uint32_t ticks_left;
        std::uint32_t own;
        std::uint32_t mate;
        bool goes_on;
    };
    // With 61 ticks left the high yields are still ignored, and with 60 they end it, but only when
    // both bots have 10. The row with 1 tick left goes on to a record holding 0.
    for (const Row& r : {Row{80, 10, 10, true}, Row{61, 10, 10, true}, Row{60, 10, 10, false},
                         Row{60, 9, 10, true}, Row{60, 10, 9, true}, Row{1, 0, 0, true}}) {
        SCOPED_TRACE(r.ticks_left * 100 + r.own + r.mate);
        GiveWayFixture f;
        // Without routes no new give-way can start, so an ended one shows as none instead of being
        // replaced.
        f.routes.clear();
        f.yields = {{0, r.own}, {1, r.mate}};
        const GiveWayRecord kept{1, {7, 7, 0}, {60, 0, 0}, r.ticks_left};
        f.previous[0] = kept;
        const std::optional<GiveWayRecord> answer = give_way_plan(f.context(), 0);
        if (r.goes_on) {
            GiveWayRecord expected = kept;
            expected.ticks_left -= 1;
            EXPECT_EQ(answer, expected);
        } else {
            EXPECT_EQ(answer, std::nullopt);
        }
    }
}

TEST(HuntGiveWay, TeammateLeavingTheRecordedSpotEndsItAndMayStartAnother) {
    GiveWayFixture f;
    // The teammate at x 60 is 97 units from the recorded x -37, so the old give-way ends. The
    // bot's 10 yields let a new one begin in the same call, with its full span and the bot's
    // present position.
    f.previous[0] = GiveWayRecord{1, {7, 7, 0}, {-37, 0, 0}, 70};
    const std::optional<GiveWayRecord> fresh = give_way_plan(f.context(), 0);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->ticks_left, 80u);
    EXPECT_EQ(fresh->recorded, (math::Vec3{0, 0, 0}));
    f.yields[0] = 0;
    EXPECT_EQ(give_way_plan(f.context(), 0), std::nullopt);
    // Now the teammate is 95 units from the recorded spot, so the give-way goes on from 70 to 69
    // although the bot's own yields are 0: that count matters only for starting one.
    f.previous[0].recorded = {-35, 0, 0};
    EXPECT_EQ(give_way_plan(f.context(), 0)->ticks_left, 69u);
}

TEST(HuntGiveWay, NoYieldBoxReachesNinetySixAcrossAndSeventyInHeight) {
    const NoYieldBox box{{0, 0, 0}, {100, 100, 50}};
    struct Row {
        math::Vec3 at;
        bool inside;
    };
    // The heights allowed run from -70 to 120, both ends excluded, and the 96 units across are
    // excluded as well.
    for (const Row& r : {Row{{50, 50, 0}, true}, Row{{-95, 50, 0}, true}, Row{{-96, 50, 0}, false},
                         Row{{50, 50, -69}, true}, Row{{50, 50, -70}, false}, Row{{50, 50, 119}, true},
                         Row{{50, 50, 120}, false}}) {
        SCOPED_TRACE(r.at[0] * 1000 + r.at[2]);
        EXPECT_EQ(inside_no_yield_box(box, r.at), r.inside);
    }
}

// The frame keeps a give-way as its answer from tick to tick; carried
// through the kept answers, a give-way runs its 80 ticks down one a tick.
TEST(HuntGiveWay, KeptAnswersCarryTheGiveWayToTheNextTick) {
    GiveWayFixture f;
    std::map<std::uint64_t, GiveWayAnswer> kept;
    for (std::uint32_t tick = 0; tick < 3; ++tick) {
        // Rebuilt from the answers alone, so anything lost in the conversion would show in the
        // next tick. The first pass has no answers and starts a new give-way.
        f.previous = give_way_records_of(kept);
        const std::optional<GiveWayRecord> record = give_way_plan(f.context(), 0);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->ticks_left, GIVE_WAY_TICKS - tick);
        EXPECT_EQ(record->teammate, 1u);
        kept[0] = give_way_answer_of(*record);
        EXPECT_EQ(kept[0].point, record->point);
        EXPECT_EQ(kept[0].value, static_cast<float>(record->ticks_left));
    }

    struct Row {
        float value;
        std::uint32_t ticks_left;
    };
    // The odd values pin down the conversion: below 0 and NaN give 0, 0.5 is cut to 0, and 500 is
    // held to the full 80.
    for (const Row& r :
         {Row{-1.0f, 0}, Row{NAN, 0}, Row{0.5f, 0}, Row{12.0f, 12}, Row{500.0f, GIVE_WAY_TICKS}}) {
        SCOPED_TRACE(r.value);
        const std::map<std::uint64_t, GiveWayAnswer> odd{
            {3, GiveWayAnswer{{1, 2, 3}, r.value, 4, {5, 6, 7}}}};
        EXPECT_EQ(give_way_records_of(odd).at(3), (GiveWayRecord{4, {1, 2, 3}, {5, 6, 7}, r.ticks_left}));
    }
}

TEST(HuntGiveWay, RoutesOfTheRoutedBotsAndYieldsOfTheStuckCounters) {
    std::map<std::uint64_t, nav::FollowerState> route_map;
    route_map[1].path = {1, 2};
    route_map[2].path = {3};
    // Slot 2 is both listed and has a state. Slot 5 is listed without one and slot 1 has one
    // without being listed, so neither appears.
    const std::vector<CurrentRoute> routed{{2, 1, {}}, {5, 1, {}}};
    const std::map<std::uint64_t, nav::FollowerState> routes = routes_of(route_map, routed);
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes.at(2).path, (std::vector<std::uint32_t>{3}));

    std::map<std::uint64_t, StuckCounter> stuck;
    stuck[0].near_count = 12;
    // Differs from the near count so that reading the wrong counter would fail the test.
    stuck[0].far_count = 40;
    stuck[3].near_count = 1;
    EXPECT_EQ(yield_counts_of(stuck), (std::map<std::uint64_t, std::uint32_t>{{0, 12}, {3, 1}}));
}

}  // namespace
}  // namespace brov::bots
