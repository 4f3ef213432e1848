/*
 * Pins down when a bot counts as blocked, when the avoid list appears and ends, and which part of
 * the route is kept. The FollowPathStep tests build a fixture, change its inputs, call the step
 * and look mainly at the fixture's memory, which carries over from call to call, so the order of
 * calls inside a test matters. Limits are tried from both sides with exact distances and speeds.
 * The later tests drive the step through `path_avoid_step` with a follower's own memory, then
 * check the two route helpers by themselves.
 */
#include "bots/path_step.h"

#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <vector>

#include "base/internal_error.h"
#include "nav/graph_testing.h"

namespace brov::bots {
namespace {

// A corridor along +x: nodes every 48 units from x = 0, and a row of nodes
// 20 units to the side of node 2.
nav::NavGraph path_corridor() {
    std::vector<math::Vec3> positions;
    for (int i = 0; i < 6; ++i) positions.push_back({48.0f * static_cast<float>(i), 0, 0});
    positions.push_back({96, 20, 0});
    // Node 7 is 52 units from the teammate that the lifecycle test puts at (96, 12), so it stays
    // off both expected lists, while node 6 is 8 units away and node 2 is 12.
    positions.push_back({96, -40, 0});
    return nav::testing::graph_from(positions);
}

// Bot 1 on team 1 at x = 50 heading for node 3 at x = 144, standing still.
struct PathStepFixture {
    nav::NavGraph graph = path_corridor();
    PathStepMemory memory;
    std::vector<std::uint32_t> route{0, 1, 2, 3, 4, 5};
    std::uint64_t cursor = 3;
    std::optional<PlayerView> view = PlayerView{{50, 0, 0}, {0, 0, 0}, true, true, false};
    // Indexed by slot: slots 1 and 2 share team 1, slot 3 is an enemy, and slot 9, used below, has
    // no entry.
    std::vector<std::uint32_t> teams{0, 1, 1, 2, 0};
    std::vector<nav::BotPeerMotion> bodies;
    std::vector<std::pair<std::uint64_t, StuckCounter>> stuck;
    PathStepOptions options = PATH_STEP_COD2;
    std::uint64_t slot = 1;

    nav::SharedNodeList call(bool hold = false) {
        return follow_path_step(memory, route, cursor, graph, slot, view, hold, options, teams, bodies,
                                stuck);
    }
    // Whether `calls` calls in a row leave the bot blocked each time.
    bool blocked_for(std::uint32_t calls) {
        // The count has to start at 0, since the first call is compared with 1. No more than 19
        // calls can pass, because the 20th blocked call builds the list and sets the count back to
        // 0.
        for (std::uint32_t i = 0; i < calls; ++i) {
            call();
            if (memory.blocked_count != i + 1) return false;
        }
        return true;
    }
};

TEST(FollowPathStep, WhoBlocks) {
    struct Case {
        const char* name;
        nav::BotPeerMotion body;
        PathStepOptions options;
        bool blocked;
    };
    const PathStepOptions cod2 = PATH_STEP_COD2;
    const PathStepOptions cod4 = PATH_STEP_COD4;
    // With the bot at x = 50, bodies at 97.9 and 98 are 47.9 and 48 units ahead. The 3-D case is
    // 50 units off (1600 + 900 = 2500) and fails, while the flat cases take 40 across and test the
    // height apart. The teammate at 90 degrees is just 30 units away, so its direction alone rules
    // it out.
    const Case cases[] = {
        {"teammate 47.9 ahead", {2, {97.9f, 0, 0}, {}}, cod2, true},
        {"teammate exactly 48 ahead", {2, {98, 0, 0}, {}}, cod2, false},
        {"teammate at 90 degrees", {2, {50, 30, 0}, {}}, cod2, false},
        {"enemy ahead", {3, {80, 0, 0}, {}}, cod2, false},
        {"slot beyond the team table", {9, {80, 0, 0}, {}}, cod2, false},
        {"teammate moving", {2, {80, 0, 0}, {10, 0, 0}}, cod2, false},
        {"teammate creeping", {2, {80, 0, 0}, {9, 0, 0}}, cod2, true},
        {"3-D: 40 ahead and 30 up", {2, {90, 0, 30}, {}}, cod2, false},
        {"flat: 40 ahead and 63 up", {2, {90, 0, 63}, {}}, cod4, true},
        {"flat: 40 ahead and 64 up", {2, {90, 0, 64}, {}}, cod4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathStepFixture f;
        f.options = c.options;
        // The bot's own body is listed too, standing still on its own team, so the unblocked cases
        // also show that a bot does not block itself.
        f.bodies = {{1, {50, 0, 0}, {}}, c.body};
        f.call();
        EXPECT_EQ(f.memory.blocked_count, c.blocked ? 1u : 0u);
    }
}

TEST(FollowPathStep, WhenTheBotIsTested) {
    struct Case {
        const char* name;
        std::uint32_t team;
        bool on_ground;
        bool move_flag;
        PathStepOptions options;
        math::Vec3 velocity;
        bool hold;
        bool blocked;
    };
    // The velocity (36, 48) has length 60 exactly and already counts as moving; (35, 48) comes to
    // about 59.4 and does not. The 500 upward would push both far over the limit if height
    // counted.
    const Case cases[] = {
        {"on the ground", 1, true, false, PATH_STEP_COD2, {}, false, true},
        {"team 0 never", 0, true, false, PATH_STEP_COD2, {}, false, false},
        {"team 3 never", 3, true, false, PATH_STEP_COD2, {}, false, false},
        {"held", 1, true, false, PATH_STEP_COD2, {}, true, false},
        {"CoD2 in the air, flag clear", 1, false, false, PATH_STEP_COD2, {}, false, true},
        {"CoD2 in the air, flag set", 1, false, true, PATH_STEP_COD2, {}, false, false},
        {"CoD4 in the air", 1, false, false, PATH_STEP_COD4, {}, false, false},
        {"moving at 60", 1, true, false, PATH_STEP_COD2, {36, 48, 500}, false, false},
        {"moving below 60 (z not counted)", 1, true, false, PATH_STEP_COD2, {35, 48, 500}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathStepFixture f;
        // The body in slot 2 gets the same team as the bot, so the team 0 and team 3 cases fail
        // because of the team number and not because the two differ.
        f.teams = {0, c.team, c.team, 2};
        f.options = c.options;
        f.view->on_ground = c.on_ground;
        f.view->move_flag = c.move_flag;
        f.view->velocity = c.velocity;
        f.bodies = {{2, {80, 0, 0}, {}}};
        f.call(c.hold);
        EXPECT_EQ(f.memory.blocked_count, c.blocked ? 1u : 0u);
    }
    // No player view, and a cursor past the route.
    PathStepFixture f;
    f.bodies = {{2, {80, 0, 0}, {}}};
    f.view.reset();
    f.call();
    EXPECT_EQ(f.memory.blocked_count, 0u);
    PathStepFixture past;
    past.bodies = {{2, {80, 0, 0}, {}}};
    // The route has six nodes, so 6 is the first cursor with no node behind it; the step has to
    // treat it as nothing to follow, not as an error.
    past.cursor = 6;
    past.call();
    EXPECT_EQ(past.memory.blocked_count, 0u);
}

TEST(FollowPathStep, StuckCountersDecide) {
    PathStepFixture f;
    // The bot moves fast but its counter says slow; the teammate stands
    // still by its velocity but its counter says it moves.
    f.view->velocity = {500, 0, 0};
    f.bodies = {{2, {80, 0, 0}, {}}, {3, {80, 0, 0}, {}}};
    f.stuck = {{1, StuckCounter{{}, 0, {}, 10}}, {2, StuckCounter{{}, 9, {}, 0}}};
    f.call();
    EXPECT_EQ(f.memory.blocked_count, 0u);
    // One more than the 9 above: a teammate with a counter is still from a `near_count` of 10. The
    // enemy in slot 3 stands at the same point without a counter and adds nothing in the first
    // call.
    f.stuck[1].second.near_count = 10;
    f.call();
    EXPECT_EQ(f.memory.blocked_count, 1u);
    // At 10 the bot was tested in spite of its speed of 500; at 9 it is not, and the count falls
    // from 1 back to 0 instead of staying.
    f.stuck[0].second.far_count = 9;
    f.call();
    EXPECT_EQ(f.memory.blocked_count, 0u);
}

TEST(FollowPathStep, AvoidListLifecycle) {
    for (const bool cod4 : {false, true}) {
        SCOPED_TRACE(cod4 ? "CoD4" : "CoD2");
        PathStepFixture f;
        f.options = cod4 ? PATH_STEP_COD4 : PATH_STEP_COD2;
        // Two still teammates: one ahead at node 2's side row, one behind.
        f.bodies = {{2, {96, 12, 0}, {}}, {4, {0, 0, 0}, {}}};
        // Puts slot 4 on the bot's team. It is 50 units behind and does not block, yet its nearest
        // node is expected on the list. The one in slot 2 does block: 46 along and 12 aside make
        // about 47.5 units, under 48.
        f.teams = {0, 1, 1, 2, 1};
        // 19 blocked calls then a free one: nothing built, count back to 0.
        ASSERT_TRUE(f.blocked_for(19));
        f.bodies[0].velocity = {20, 0, 0};
        EXPECT_TRUE(f.call()->empty());
        EXPECT_EQ(f.memory.blocked_count, 0u);
        EXPECT_EQ(f.memory.avoid_countdown, 0u);
        // The 20th blocked call builds the list and hands it out.
        f.bodies[0].velocity = {};
        ASSERT_TRUE(f.blocked_for(19));
        const nav::SharedNodeList built = f.call();
        EXPECT_EQ(f.memory.blocked_count, 0u);
        // Nearest nodes: 6 for the one at (96, 12), 0 for the one at the
        // origin; CoD4 adds the nodes within 30 by 18 around them.
        const std::vector<std::uint32_t> expected =
            cod4 ? std::vector<std::uint32_t>{0, 2, 6} : std::vector<std::uint32_t>{0, 6};
        EXPECT_EQ(*built, expected);
        EXPECT_EQ(*f.memory.kept_route, (std::vector<std::uint32_t>{3, 4, 5}));
        // Handed out for 200 calls, the building one included.
        f.bodies.clear();
        // With no bodies left, nothing can block again, so what is handed out comes from the
        // countdown alone. These 199 calls and the building one make 200, and the next call gets
        // the empty list.
        for (int i = 1; i < 200; ++i) {
            EXPECT_EQ(f.call(), built);
        }
        EXPECT_TRUE(f.call()->empty());
    }
}

TEST(FollowPathStep, KeptRouteFromTheSecondNodeAtCursorZero) {
    PathStepFixture f;
    // With the cursor at 3 the kept part starts at the cursor's own node, as the lifecycle test
    // shows. At cursor 0 it starts one later, so node 1 is dropped and {2, 3} remains.
    f.route = {1, 2, 3};
    f.cursor = 0;
    f.view->origin = {0, 0, 0};
    f.bodies = {{2, {30, 0, 0}, {}}};
    ASSERT_TRUE(f.blocked_for(19));
    f.call();
    EXPECT_EQ(*f.memory.kept_route, (std::vector<std::uint32_t>{2, 3}));
}

TEST(FollowPathStep, RouteNodeOutsideTheGraph) {
    PathStepFixture f;
    // The corridor has nodes 0 to 7, so 99 names none of them.
    f.route = {99};
    f.cursor = 0;
    f.bodies = {{2, {80, 0, 0}, {}}};
    EXPECT_THROW(f.call(), InternalError);
}

TEST(PathAvoidStep, ThroughTheFollowersCall) {
    const nav::NavGraph graph = path_corridor();
    nav::FollowerState follower;
    follower.path = {0, 1, 2, 3, 4, 5};
    follower.path_index = 3;
    PathStepSurvey survey;
    survey.views[1] = PlayerView{{50, 0, 0}, {0, 0, 0}, true, false, false};
    // The step state travels as a `std::any` and has to hold a PathStepSurvey; `survey` is moved
    // from here and is not used again.
    std::any step_state = std::move(survey);
    const std::optional<std::uint8_t> hint;
    const std::vector<std::uint32_t> teams{0, 1, 1};
    const std::vector<nav::BotPeerMotion> bodies{{2, {96, 12, 0}, {}}};
    struct Case {
        const char* name;
        std::uint8_t no_bot_checks;
        bots::AvoidStepSwitches switches;
        bool built;
    };
    // The bot is off the ground with its movement flag clear: only the CoD2
    // switches test it, and `no_bot_checks` holds it.
    const Case cases[] = {
        {"CoD2", 0, {1, 0, 0}, true},
        {"CoD4", 0, {0, 1, 1}, false},
        {"CoD2 with no bot checks", 1, {1, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one follower, so its step memory is cleared first; a count or countdown
        // left by the CoD2 case would otherwise leak into the next one.
        follower.path_step = {};
        nav::SharedNodeList avoid;
        for (int i = 0; i < 20; ++i) {
            avoid = path_avoid_step(bots::AvoidStepCall{follower, graph, 1, hint, c.no_bot_checks, c.switches,
                                                        teams, bodies, &step_state});
        }
        EXPECT_EQ(!avoid->empty(), c.built);
        // The list is built on the 20th call, which is also the first of its 200, leaving 199.
        EXPECT_EQ(follower.path_step.avoid_countdown, c.built ? 199u : 0u);
    }
    EXPECT_THROW(
        path_avoid_step(bots::AvoidStepCall{follower, graph, 1, hint, 0, {1, 0, 0}, teams, bodies, nullptr}),
        InternalError);
}

TEST(RoutePoints, NearAndSegments) {
    const nav::NavGraph graph = path_corridor();
    // Node 4 at x = 192 is exactly 192 away: nothing, though node 0 is near.
    EXPECT_TRUE(route_points_near(std::vector<std::uint32_t>{4, 0}, graph, {0, 0, 0}).empty());
    // Node 1 at x = 48 is well within range but comes after node 4, where the run has ended, so it
    // is not returned.
    EXPECT_EQ(route_points_near(std::vector<std::uint32_t>{0, 3, 4, 1}, graph, {0, 0, 0}),
              (std::vector<math::Vec3>{{0, 0, 0}, {144, 0, 0}}));
    const std::vector<math::Vec3> one{{1, 2, 3}};
    // Fewer than two points make no pair; the empty list matters as much as the single point,
    // since a size less one would wrap around there.
    EXPECT_TRUE(route_segments(one).empty());
    EXPECT_TRUE(route_segments({}).empty());
    const std::vector<math::Vec3> three{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    EXPECT_EQ(route_segments(three), (std::vector<std::pair<math::Vec3, math::Vec3>>{
                                         {{1, 0, 0}, {2, 0, 0}}, {{2, 0, 0}, {3, 0, 0}}}));
}

}  // namespace
}  // namespace brov::bots
