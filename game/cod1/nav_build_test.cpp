// The graph build with the real CoD1/UO move: the box links on a ladder
// against a ledge; the whole build of the demo level, its thinning, joining
// and drop passes included, and of a level with a step, a ladder and a
// ledge; and a rebuild under the kept memo after a door moved.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "game/cod1/nav_probe.h"
#include "nav/box_links.h"
#include "nav/build.h"
#include "nav/disk.h"
#include "nav/growth.h"
#include "nav/job.h"
#include "nav/lattice.h"
#include "nav/memo.h"
#include "nav/parallel.h"
#include "nav/probe_params.h"
#include "tools/fixtures/bsp59.h"
#include "testing/log_capture.h"
#include "tools/fixtures/nav_rooms.h"
#include "world/collision/build.h"
#include "world/collision/entities.h"

namespace brov::game::cod1 {
namespace {

world::CollisionWorld nav_build_world(const tools::Bsp59Map& map) {
    return world::build_collision_world(map.record, {});
}

// Every test probes with the CoD1 move as the process's default.
class Cod1NavBuild : public ::testing::Test {
protected:
    nav::ScopedDefaultMoveProbe installed{std::make_shared<NavProbeCod1>()};
};

TEST_F(Cod1NavBuild, ALadderAgainstALedgeGivesOneLinkFromTheFloorToTheLedgeBothWays) {
    const world::CollisionWorld w = nav_build_world(tools::nav_room_ladder_ledge(128));
    const std::vector<nav::LadderBox> boxes = nav::merge_nav_boxes(w, {});
    ASSERT_EQ(boxes, (std::vector<nav::LadderBox>{{{64, -64, 0}, {96, 64, 128}}}));
    const std::vector<nav::WalkBox> walk_boxes{{boxes[0].mins, boxes[0].maxs}};
    const std::vector<nav::BoxLinkItem> items = nav::box_crossings(walk_boxes);
    ASSERT_EQ(items.size(), 2u);
    const nav::ClimbBoxLinks climbs;
    // The face toward the floor climbs; the one inside the ledge has no
    // free foot spot.
    const auto link = nav::box_link_item(w, climbs, items[1]);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(items[1].direction, (math::Vec3{-1, 0, 0}));
    EXPECT_LT(link->foot[0], 64.0f);
    EXPECT_NEAR(link->foot[2], 0.0f, 2.0f);
    EXPECT_GT(link->top[0], 96.0f);
    EXPECT_NEAR(link->top[2], 128.0f, 2.0f);
    EXPECT_EQ(link->up, true);
    EXPECT_EQ(link->down, true);
    // The top rests on the ledge's ordinary floor: no exits.
    EXPECT_TRUE(link->exits.empty());
    EXPECT_FALSE(nav::box_link_item(w, climbs, items[0]).has_value());
}

TEST_F(Cod1NavBuild, ABoxSixteenUnitsHighOrLowerHasNoFootSpot) {
    const world::CollisionWorld w = nav_build_world(tools::nav_room_ladder_ledge(16));
    const nav::BoxLinkItem item{{{64, -64, 0}, {96, 64, 16}}, {-1, 0, 0}};
    const nav::ProbeBox box{{-15, -15, 0}, {15, 15, 70}};
    EXPECT_EQ(nav::box_foot_candidates(w, item, 1, box).kind, nav::FootCandidate::Kind::TopPassed);
    EXPECT_FALSE(nav::find_box_link(w, item).has_value());
}

// The demo level's spawn point and the weapon item's spot as the seeds.
const std::vector<math::Vec3>& nav_build_demo_seeds() {
    static const std::vector<math::Vec3> seeds{{-128, -128, 8}, {-128, -48, 16}};
    return seeds;
}

nav::NavGraph nav_build_demo(const world::CollisionWorld& w) {
    return nav::build_nav_graph(w, nav_build_demo_seeds(), {}, {}, {}, nullptr, true);
}

TEST_F(Cod1NavBuild, TheDemoLevelIsOneLatticeOnItsFloorLinkedBothWays) {
    const world::CollisionWorld w = nav_build_world(tools::scene_demo_map());
    const nav::NavGraph graph = nav_build_demo(w);
    // One node on each lattice point -224 .. 224 by -224 .. 224.
    ASSERT_EQ(graph.positions.size(), 15u * 15u);
    EXPECT_EQ(graph.spacing, 32.0f);
    for (std::uint32_t id = 0; id < graph.positions.size(); ++id) {
        const math::Vec3& p = graph.positions[id];
        SCOPED_TRACE(id);
        // On the floor, inside the walls (the room's inside is -256..256).
        EXPECT_NEAR(p[2], 0.0f, 2.0f);
        EXPECT_LE(std::fabs(p[0]), 256.0f - 15.0f);
        EXPECT_LE(std::fabs(p[1]), 256.0f - 15.0f);
        // Both ways to every axis neighbour there is.
        const nav::NavCell cell = nav::cell_of_point(graph, p);
        for (const auto& [dx, dy] : nav::axis_directions) {
            const auto neighbour = nav::find_cell_node(graph, cell.cx + dx, cell.cy + dy, p[2]);
            if (!neighbour) continue;
            const auto links = [&](std::uint32_t a, std::uint32_t b) {
                for (const nav::NavEdge& e : graph.edges[a])
                    if (e.target == b) return true;
                return false;
            };
            EXPECT_TRUE(links(id, *neighbour)) << dx << " " << dy;
            EXPECT_TRUE(links(*neighbour, id)) << dx << " " << dy;
        }
    }
    EXPECT_EQ(graph.component_nodes.size(), 1u);
    ASSERT_EQ(graph.seed_nodes.size(), 2u);
    for (const std::uint32_t seed : graph.seed_nodes) EXPECT_LT(seed, graph.positions.size());
}

TEST_F(Cod1NavBuild, TheDemoLevelHasNoDamagingDropNoFloorlessNodeAndOneMainComponent) {
    const world::CollisionWorld w = nav_build_world(tools::scene_demo_map());
    const nav::NavGraph graph = nav_build_demo(w);
    ASSERT_FALSE(graph.positions.empty());
    for (std::uint32_t id = 0; id < graph.edges.size(); ++id) {
        for (const nav::NavEdge& e : graph.edges[id]) EXPECT_FALSE(e.flag3) << id << " -> " << e.target;
    }
    EXPECT_TRUE(graph.floorless_nodes.empty());
    ASSERT_EQ(graph.in_main_component.size(), graph.positions.size());
    for (std::uint32_t id = 0; id < graph.positions.size(); ++id) EXPECT_TRUE(graph.in_main_component[id]) << id;
}

TEST_F(Cod1NavBuild, TheDemoLevelsGraphIsTheSameWithOneWorkerOrManyAndWithOrWithoutTheMemo) {
    const world::CollisionWorld w = nav_build_world(tools::scene_demo_map());
    nav::NavGraph one;
    {
        const unsigned previous = nav::set_parallel_hardware_threads_for_tests(1);
        one = nav_build_demo(w);
        nav::set_parallel_hardware_threads_for_tests(previous);
    }
    nav::NavGraph many;
    {
        const unsigned previous = nav::set_parallel_hardware_threads_for_tests(8);
        many = nav_build_demo(w);
        nav::set_parallel_hardware_threads_for_tests(previous);
    }
    nav::NavGraph memoised;
    {
        const unsigned previous = nav::set_parallel_hardware_threads_for_tests(8);
        const nav::ScopedProbeMemo memo(std::make_shared<nav::NavMemo>());
        memoised = nav_build_demo(w);
        nav::set_parallel_hardware_threads_for_tests(previous);
    }
    ASSERT_FALSE(one.positions.empty());
    EXPECT_EQ(one.positions, many.positions);
    EXPECT_EQ(one.edges, many.edges);
    EXPECT_EQ(one.positions, memoised.positions);
    EXPECT_EQ(one.edges, memoised.edges);
}

const nav::NavEdge* nav_build_edge(const nav::NavGraph& graph, std::uint32_t a, std::uint32_t b) {
    for (const nav::NavEdge& e : graph.edges.at(a))
        if (e.target == b) return &e;
    return nullptr;
}

// Which nodes the walk graph reaches from `from`, by any edge.
std::vector<bool> nav_build_reached(const nav::NavGraph& graph, std::uint32_t from) {
    std::vector<bool> seen(graph.positions.size(), false);
    std::vector<std::uint32_t> open{from};
    seen.at(from) = true;
    while (!open.empty()) {
        const std::uint32_t n = open.back();
        open.pop_back();
        for (const nav::NavEdge& e : graph.edges.at(n)) {
            if (seen.at(e.target)) continue;
            seen.at(e.target) = true;
            open.push_back(e.target);
        }
    }
    return seen;
}

nav::NavGraph nav_build_step_level(const world::CollisionWorld& w) {
    static const std::vector<math::Vec3> seeds{{0, 0, 8}};
    return nav::build_nav_graph(w, seeds, {}, {}, {}, nullptr, true);
}

bool nav_build_plain(const nav::NavEdge* e) {
    return e != nullptr && !e->flag0 && !e->flag1 && !e->flag2 && !e->flag3 && !e->flag4;
}

// The walk counts a fall deeper than `fall_min_height` - 6 (250 by default)
// as dropped: off a ledge 230 high the lattice walks down on plain edges
// that hurt nobody, off one 300 high only the ladder leads down.
TEST_F(Cod1NavBuild, AStepALadderUpALedgeAndItsDropMakeOneGraphEveryNodeReaches) {
    struct Case {
        float ledge;
        bool drops;
    };
    for (const Case& c : {Case{230.0f, true}, Case{300.0f, false}}) {
        SCOPED_TRACE(c.ledge);
        const world::CollisionWorld w = nav_build_world(tools::nav_room_step_ladder_drop(c.ledge));
        nav::NavGraph graph;
        {
            const unsigned previous = nav::set_parallel_hardware_threads_for_tests(1);
            graph = nav_build_step_level(w);
            nav::set_parallel_hardware_threads_for_tests(previous);
        }
        const auto level_of = [&](std::uint32_t id) {
            const float z = graph.positions[id][2];
            if (std::fabs(z - c.ledge) < 2.0f) return 2;
            if (std::fabs(z - tools::NAV_STEP_ROOM_STEP) < 2.0f) return 1;
            return std::fabs(z) < 2.0f ? 0 : -1;
        };
        const auto at_ladder_foot = [&](std::uint32_t id) {
            return graph.positions[id][0] >= 96.0f && std::fabs(graph.positions[id][1]) <= 64.0f;
        };
        int step_pairs = 0;
        int ladder_up = 0;
        int ladder_down = 0;
        int drops = 0;
        for (std::uint32_t a = 0; a < graph.positions.size(); ++a) {
            ASSERT_NE(level_of(a), -1) << a;
            for (const nav::NavEdge& e : graph.edges[a]) {
                const std::uint32_t b = e.target;
                EXPECT_FALSE(e.flag3) << a << " -> " << b;
                // The step is jumped up (it is higher than the move's step)
                // and walked down on a plain edge.
                if (level_of(a) == 0 && level_of(b) == 1) {
                    EXPECT_TRUE(e.flag0) << a << " -> " << b;
                    EXPECT_TRUE(nav_build_plain(nav_build_edge(graph, b, a))) << b << " -> " << a;
                    ++step_pairs;
                }
                // Up the ledge only by the ladder, from its foot.
                if (level_of(a) == 0 && level_of(b) == 2) {
                    EXPECT_TRUE(at_ladder_foot(a)) << a;
                    ++ladder_up;
                }
                if (level_of(a) == 2 && level_of(b) == 0) {
                    if (at_ladder_foot(b)) {
                        ++ladder_down;
                    } else {
                        EXPECT_TRUE(nav_build_plain(&e)) << a << " -> " << b;
                        ++drops;
                    }
                }
            }
        }
        EXPECT_GT(step_pairs, 0);
        EXPECT_GT(ladder_up, 0);
        EXPECT_GT(ladder_down, 0);
        EXPECT_EQ(drops > 0, c.drops);
        EXPECT_TRUE(graph.floorless_nodes.empty());
        for (std::uint32_t id = 0; id < graph.positions.size(); ++id) {
            const std::vector<bool> reached = nav_build_reached(graph, id);
            EXPECT_EQ(std::count(reached.begin(), reached.end(), true), static_cast<long>(graph.positions.size()))
                << id;
        }
        // All workers give the same bytes as one.
        if (!c.drops) continue;
        const unsigned previous = nav::set_parallel_hardware_threads_for_tests(8);
        const nav::NavGraph many = nav_build_step_level(w);
        nav::set_parallel_hardware_threads_for_tests(previous);
        EXPECT_EQ(nav::write_nav_payload(many), nav::write_nav_payload(graph));
    }
}

// A drop deeper than the fall height that kills (`fall_max_height`, 480 by
// default) is damaging unless its start lies within 15 units of a ladder
// box, where walks decide. The walk itself stops a fall of more than 250,
// so only ladders lead down that far: the climb's top-to-foot edge and the
// edges of walks that step off the ledge onto the ladder and slide down.
// Off a thin ladder the climb comes to rest more than 15 units beyond the
// box, so its way down is flagged without a walk; a ledge 300 high is
// walked down the ladder and nothing is flagged.
TEST_F(Cod1NavBuild, DropsDeeperThanTheKillingFallAwayFromALadderAreDamaging) {
    struct Case {
        float ledge;
        float ladder_depth;
        // Plain edges slide down the ladder from the ledge besides the
        // flagged ones, so the ledge stays in the main component.
        bool plain_way_down;
    };
    const float deadly = nav::thread_fall_heights().fall_max_height;
    ASSERT_EQ(deadly, 480.0f);
    for (const Case& c : {Case{520.0f, 4.0f, false}, Case{520.0f, 8.0f, true}, Case{300.0f, 4.0f, true}}) {
        SCOPED_TRACE(::testing::Message() << c.ledge << " " << c.ladder_depth);
        const world::CollisionWorld w = nav_build_world(tools::nav_room_step_ladder_drop(c.ledge, c.ladder_depth));
        nav::NavGraph graph;
        {
            const unsigned previous = nav::set_parallel_hardware_threads_for_tests(1);
            graph = nav_build_step_level(w);
            nav::set_parallel_hardware_threads_for_tests(previous);
        }
        ASSERT_EQ(graph.ladder_boxes.size(), 1u);
        const nav::LadderBox& ladder = graph.ladder_boxes[0];
        const auto near_ladder = [&](const math::Vec3& p) {
            const float dx = std::max({ladder.mins[0] - p[0], 0.0f, p[0] - ladder.maxs[0]});
            const float dy = std::max({ladder.mins[1] - p[1], 0.0f, p[1] - ladder.maxs[1]});
            return std::sqrt(dx * dx + dy * dy) <= 15.0f;
        };
        const auto on_ledge = [&](std::uint32_t id) { return std::fabs(graph.positions[id][2] - c.ledge) < 2.0f; };
        int predicted = 0;
        int flagged = 0;
        int plain_down = 0;
        bool climb_down_flagged = false;
        for (std::uint32_t a = 0; a < graph.positions.size(); ++a) {
            for (const nav::NavEdge& e : graph.edges[a]) {
                const math::Vec3& pa = graph.positions[a];
                const math::Vec3& pb = graph.positions[e.target];
                const bool deep = pb[2] < pa[2] - deadly && !e.flag0 && !e.flag4;
                if (deep && !near_ladder(pa)) {
                    EXPECT_TRUE(e.flag3) << a << " -> " << e.target;
                    ++predicted;
                    // The climb rests on the ledge beyond the ladder.
                    if (pa[0] > tools::NAV_STEP_ROOM_LEDGE_X && pb[0] < ladder.mins[0]) climb_down_flagged = true;
                }
                if (e.flag3) {
                    // Nothing shallower is flagged: every walk down a
                    // shallower drop arrives from every offset start.
                    EXPECT_TRUE(deep) << a << " -> " << e.target;
                    ++flagged;
                } else if (on_ledge(a) && std::fabs(pb[2]) < 2.0f) {
                    ++plain_down;
                }
            }
        }
        EXPECT_EQ(climb_down_flagged, c.ledge > deadly);
        EXPECT_EQ(predicted > 0, c.ledge > deadly);
        // Off the 8-deep ladder only the climb's way down is flagged; off
        // the 4-deep one a walk from the ladder's top is too.
        if (c.ladder_depth == 8.0f) {
            EXPECT_EQ(flagged, predicted);
        }
        EXPECT_EQ(plain_down > 0, c.plain_way_down);
        // The flagged edges stay: over all edges every node reaches every
        // other and the graph is one component, but the main component is
        // taken without them.
        EXPECT_EQ(graph.component_nodes.size(), 1u);
        for (std::uint32_t id = 0; id < graph.positions.size(); ++id) {
            const std::vector<bool> reached = nav_build_reached(graph, id);
            EXPECT_EQ(std::count(reached.begin(), reached.end(), true), static_cast<long>(graph.positions.size()))
                << id;
            EXPECT_EQ(graph.in_main_component[id], c.plain_way_down || !on_ledge(id)) << id;
        }
    }
}

TEST_F(Cod1NavBuild, ARebuildUnderTheKeptMemoAfterTheDoorMovedIsTheFreshBuildOfTheMovedWorld) {
    // The door slid 96 units along y, then raised 120 above the floor so a
    // bot walks under it. The fixture's leaves list only the room's walls,
    // so the door collides only where it is linked.
    const auto door_at = [](const math::Vec3& offset) {
        world::CollisionWorld w = nav_build_world(tools::scene_room_with_door_and_trigger());
        const math::Vec3& home = w.submodels.at(1).origin;
        world::link_entity(w, 1, {home[0] + offset[0], home[1] + offset[1], home[2] + offset[2]}, {0, 0, 0});
        return w;
    };
    const world::CollisionWorld shut = door_at({0, 96, 0});
    const std::vector<math::Vec3> seeds{{0, 0, 8}};
    const auto build = [&](const world::CollisionWorld& w) {
        return nav::build_nav_graph(w, seeds, {}, {}, {}, nullptr, true);
    };
    const auto first = nav::log_nav_memo_stats(nullptr, shut, 0, false, [&] { return build(shut); });
    ASSERT_NE(first.kept, nullptr);
    const world::CollisionWorld moved = door_at({0, 96, 120});
    const brov::testing::LogCapture log("cod1_nav_door_rebuild.log");
    const auto again = nav::log_nav_memo_stats(first.kept, moved, 0, false, [&] { return build(moved); });
    const nav::NavGraph fresh = build(moved);
    EXPECT_NE(nav::write_nav_payload(fresh), nav::write_nav_payload(first.graph));
    EXPECT_EQ(nav::write_nav_payload(again.graph), nav::write_nav_payload(fresh));
    const std::string text = log.text();
    const std::size_t at = text.find("nav memo: ");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_GT(std::stoull(text.substr(at + 10)), 0u) << text;
}

TEST_F(Cod1NavBuild, AJobOnTheDemoLevelBuildsItsGraphOnTheJobThread) {
    static nav::NavRegistry registry;
    nav::LevelNavSource source;
    source.collision = std::make_shared<const world::CollisionWorld>(nav_build_world(tools::scene_demo_map()));
    source.seed_points = nav_build_demo_seeds();
    nav::NavJob job = nav::spawn_nav_job("mp_demo", source, 0, nullptr, nullptr, true, {&registry, {}});
    const auto graph = nav::poll_nav_job(job, true);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(nav::write_nav_payload(*graph), nav::write_nav_payload(nav_build_demo(*source.collision)));
}

}  // namespace
}  // namespace brov::game::cod1
