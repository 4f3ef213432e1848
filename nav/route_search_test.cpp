/*
 * Pins the behaviour of the route search on small graphs whose costs can be worked out by hand,
 * and on a seeded lattice whose routes are held by hash. Tests that watch cost, budget or
 * resumption build a request, bend its fields before the first search call, and then read the
 * outcome together with what the request and the budget hold afterwards. Edge flags are set
 * through the edge lists, after which the graph has to be finished again, since the search reads a
 * table copied from those lists. The complete search and the choice of a node to flee to are
 * checked through their own entry points, the latter with scripted draws.
 */
#include "nav/route_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "nav/finish.h"
#include "nav/graph_testing.h"

namespace brov::nav {
namespace {

using testing::finished_graph_from;

using RouteEdges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Takes the ids in the order given and does not sort them. The search looks nodes up by bisection,
// so callers pass ascending ids.
SharedNodeList route_list(std::vector<std::uint32_t> ids) {
    return std::make_shared<const std::vector<std::uint32_t>>(std::move(ids));
}

// Three nodes in a row, 100 apart, edges both ways.
NavGraph route_row() {
    // Positions come first, then directed (from, to) pairs, so a link both ways takes two pairs.
    return finished_graph_from({{0, 0, 0}, {100, 0, 0}, {200, 0, 0}}, {{0, 1}, {1, 0}, {1, 2}, {2, 1}});
}

// Hands out a reference into the graph's own edge list so that a test can set flags. The search's
// table holds copies of the flags, so a change made here reaches a search only after the graph is
// finished once more.
NavEdge& route_edge(NavGraph& graph, std::uint32_t from, std::uint32_t to) {
    for (NavEdge& edge : graph.edges.at(from)) {
        if (edge.target == to) return edge;
    }
    // Throwing ends a test that names a missing edge, rather than letting it run on with its flag
    // unset.
    throw std::logic_error("no such edge");
}

TEST(RouteSearch, StartEqualToGoalIsTheOneNodePathWithoutAnExpansion) {
    const NavGraph graph = route_row();
    PathRequest request = init_path_search(graph, 1, 1, {});
    std::uint32_t budget = 5;
    const PathResult result = astar_search(request, graph, budget);
    EXPECT_EQ(result.outcome, PathOutcome::Path);
    EXPECT_EQ(result.path, std::vector<std::uint32_t>{1});
    // The goal is recognised on top of the frontier before the budget is looked at or the entry is
    // popped, so nothing is charged.
    EXPECT_EQ(budget, 5u);
    EXPECT_EQ(find_path(graph, 2, 2, {}), std::vector<std::uint32_t>{2});
    // Even with no budget at all.
    PathRequest broke = init_path_search(graph, 0, 0, {});
    std::uint32_t none = 0;
    EXPECT_EQ(astar_search(broke, graph, none).outcome, PathOutcome::Path);
}

TEST(RouteSearch, UnreachableGoalsAndIdsPastTheNodeCount) {
    // Node 2 reaches 0 and 1, but neither reaches it.
    const NavGraph graph = finished_graph_from({{0, 0, 0}, {100, 0, 0}, {200, 0, 0}}, {{0, 1}, {1, 0}, {2, 1}});
    EXPECT_FALSE(find_path(graph, 0, 2, {}).has_value());
    EXPECT_EQ(find_path(graph, 2, 0, {}), (std::vector<std::uint32_t>{2, 1, 0}));
    struct Case {
        std::uint32_t start;
        std::uint32_t goal;
    };
    // The graph has ids 0 to 2, so these put the start, the goal and then both past the end.
    for (const Case c : {Case{3, 0}, Case{0, 3}, Case{7, 9}}) {
        SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.goal));
        EXPECT_FALSE(find_path(graph, c.start, c.goal, {}).has_value());
        PathRequest request = init_path_search(graph, c.start, c.goal, {});
        // The start is pushed only when both ids are nodes. With nothing open the search returns
        // before its loop, which is why the budget below stays at 10.
        EXPECT_TRUE(request.open.empty());
        std::uint32_t budget = 10;
        EXPECT_EQ(astar_search(request, graph, budget).outcome, PathOutcome::NoPath);
        EXPECT_EQ(budget, 10u);
    }
}

TEST(RouteSearch, TheBudgetStopsBeforeAnExpansionAndTheSearchResumes) {
    const NavGraph graph = route_row();
    PathRequest request = init_path_search(graph, 0, 2, {});
    // With nothing to spend, the search returns before it pops the start, so the entry must still
    // be on the frontier and node 0 still unclosed. Popping first would lose the node on
    // resumption.
    std::uint32_t budget = 0;
    EXPECT_EQ(astar_search(request, graph, budget).outcome, PathOutcome::BudgetExhausted);
    ASSERT_EQ(request.open.size(), 1u);
    EXPECT_EQ(open_entry_of(request.open.front()).node, 0u);
    EXPECT_EQ(request.closed[0], 0);

    // One expansion closes node 0 and reaches node 1 at cost 100 with estimate 100 + 100 = 200.
    // Node 1 is then on top but is not the goal, so the search stops again with the budget at 0.
    budget = 1;
    EXPECT_EQ(astar_search(request, graph, budget).outcome, PathOutcome::BudgetExhausted);
    EXPECT_EQ(budget, 0u);
    EXPECT_EQ(request.closed[0], 1);
    EXPECT_EQ(request.cost_so_far[1], 100.0f);

    // Expanding node 1 skips the closed node 0 and reaches node 2 at cost 200. The goal then comes
    // to the top and is taken without a charge.
    budget = 1;
    const PathResult result = astar_search(request, graph, budget);
    EXPECT_EQ(result.outcome, PathOutcome::Path);
    EXPECT_EQ(result.path, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(budget, 0u);
}

TEST(RouteSearch, ASlicedSearchFindsTheRouteOfAWholeOne) {
    NavGraph graph = testing::lattice_graph(9, 9);
    finish_nav_graph(graph);
    PathRequest whole = init_path_search(graph, 0, 80, {});
    // The seed may be set after the request is made because the start's entry carries no edge
    // cost. It has to be in place before the first call, and be the same in both requests, for the
    // routes to be comparable.
    whole.jitter_seed = 77;
    std::uint32_t plenty = 0xFFFFFFFFu;
    const PathResult expected = astar_search(whole, graph, plenty);
    ASSERT_EQ(expected.outcome, PathOutcome::Path);

    PathRequest sliced = init_path_search(graph, 0, 80, {});
    sliced.jitter_seed = 77;
    PathResult result;
    int calls = 0;
    // The bound on calls ends the loop if a slice ever stopped making progress.
    do {
        std::uint32_t slice = 3;
        result = astar_search(sliced, graph, slice);
        ++calls;
    } while (result.outcome == PathOutcome::BudgetExhausted && calls < 1000);
    // Makes sure the search really was cut up, since one finished in a single slice would prove
    // nothing about resuming.
    EXPECT_GT(calls, 2);
    EXPECT_EQ(result.outcome, PathOutcome::Path);
    EXPECT_EQ(result.path, expected.path);
}

TEST(RouteSearch, AStaleHeapEntryCostsNoBudget) {
    // 0 -> 3 directly is a jump made dear; 0 -> 1 -> 3 is cheaper, so 3's
    // first entry goes stale. 3 -> 2 is penalised, so the goal's entry comes
    // out after the stale one.
    NavGraph graph = finished_graph_from({{0, 0, 0}, {10, 0, 0}, {100, 0, 0}, {50, 0, 0}},
                                         {{0, 1}, {1, 3}, {0, 3}, {3, 2}});
    route_edge(graph, 0, 3).flag0 = true;
    // A graph's edges are final once it is finished, as the search reads them.
    finish_nav_graph(graph);
    // Node 3 is first reached at 50 + 100 = 150 with estimate 200, then over node 1 at 10 + 40 =
    // 50 with estimate 100. The entry at 200 stays in the heap and is stale by the time it comes
    // up.
    PathRequest request = init_path_search(graph, 0, 2, {});
    request.flag0_extra_cost = 100.0f;
    request.penalised_pairs = {{2, 3}};
    // A factor of 3 multiplies the length by 3 + 1, so the edge from 3 to 2 costs 50 × 4 = 200 and
    // the goal's entry stands at 250, behind the stale one at 200.
    request.penalty_factor = 3.0f;
    // The budget is already 0 when the stale entry comes to the top, so charging for it would end
    // in BudgetExhausted instead of Path.
    std::uint32_t budget = 3;  // 0, 1 and 3 are expanded
    const PathResult result = astar_search(request, graph, budget);
    EXPECT_EQ(result.outcome, PathOutcome::Path);
    EXPECT_EQ(result.path, (std::vector<std::uint32_t>{0, 1, 3, 2}));
    EXPECT_EQ(budget, 0u);
    EXPECT_EQ(request.cost_so_far[2], 250.0f);
}

TEST(RouteSearch, TheGoalIsExemptFromTheNodeListsButNotFromBlockedPairs) {
    const NavGraph graph = route_row();
    struct Case {
        const char* name;
        std::uint32_t goal;
        SharedNodeList avoid;
        SharedNodeList give_way;
        std::vector<NodePair> blocked;
        PathOutcome outcome;
    };
    // The lists are tested against the node an edge leads to, never against the start, so in the
    // avoided case with ids 0 and 1 it is node 1 that closes the way. Blocked pairs are directed
    // and make no exception for the goal.
    const Case cases[] = {
        {"goal avoided", 1, route_list({1}), shared_empty_node_list(), {}, PathOutcome::Path},
        {"goal given way", 1, shared_empty_node_list(), route_list({1}), {}, PathOutcome::Path},
        {"goal edge blocked", 1, shared_empty_node_list(), shared_empty_node_list(), {{0, 1}}, PathOutcome::NoPath},
        {"the reverse pair blocks nothing", 1, shared_empty_node_list(), shared_empty_node_list(), {{1, 0}},
         PathOutcome::Path},
        {"a node on the way avoided", 2, route_list({0, 1}), shared_empty_node_list(), {}, PathOutcome::NoPath},
        {"a node on the way given way", 2, shared_empty_node_list(), route_list({1}), {}, PathOutcome::NoPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathRequest request = init_path_search(graph, 0, c.goal, c.blocked);
        with_give_way_nodes(with_avoid_nodes(request, c.avoid), c.give_way);
        // Far more than three nodes can use, so a failure shows as NoPath and not as an exhausted
        // budget.
        std::uint32_t budget = 100;
        EXPECT_EQ(astar_search(request, graph, budget).outcome, c.outcome);
    }
}

TEST(RouteSearch, ADamagingDropCostsMoreOrIsOffWhileBlocksOrGiveWayNodesStand) {
    NavGraph graph = finished_graph_from({{0, 0, 0}, {0, 0, -30}, {500, 500, 0}}, {{0, 1}});
    route_edge(graph, 0, 1).flag3 = true;
    finish_nav_graph(graph);
    struct Case {
        const char* name;
        std::vector<NodePair> blocked;
        SharedNodeList give_way;
        std::uint8_t always;
        PathOutcome outcome;
    };
    // The blocked pair (2, 0) is no edge of this graph and node 2 has no edges, so neither stands
    // in the way. What turns the drop off is that a list is not empty. The first case also runs
    // the plain loop and the others the bent one, so both loops must charge the same.
    const Case cases[] = {
        {"free", {}, shared_empty_node_list(), 0, PathOutcome::Path},
        {"a blocked pair elsewhere", {{2, 0}}, shared_empty_node_list(), 0, PathOutcome::NoPath},
        {"a give-way node elsewhere", {}, route_list({2}), 0, PathOutcome::NoPath},
        {"always, with a block", {{2, 0}}, shared_empty_node_list(), 1, PathOutcome::Path},
        {"always, with give-way nodes", {}, route_list({2}), 1, PathOutcome::Path},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathRequest request = init_path_search(graph, 0, 1, c.blocked);
        with_give_way_nodes(request, c.give_way);
        request.flag3_always = c.always;
        std::uint32_t budget = 100;
        EXPECT_EQ(astar_search(request, graph, budget).outcome, c.outcome);
        if (c.outcome == PathOutcome::Path) {
            // The drop is 30 long and the surcharge is 4000.
            EXPECT_EQ(request.cost_so_far[1], 4030.0f);
        }
    }
}

TEST(RouteSearch, EqualEstimatesExpandTheLowerIdFirst) {
    // A diamond from (0, 0) to (100, 0) over (50, 50) and (50, -50): both
    // ways cost the same, and the lower id is expanded and reaches the goal
    // first.
    for (const bool upper_first : {true, false}) {
        SCOPED_TRACE(upper_first);
        const math::Vec3 upper{50, 50, 0};
        const math::Vec3 lower{50, -50, 0};
        // The pairs name node 2 before node 1, and the two positions are swapped between rounds,
        // so neither the order of the pairs nor the geometry can stand in for the id rule. Node 2
        // is expanded next and offers node 3 the same cost, but only a strictly lower cost
        // replaces a predecessor, so node 1 stays on the route.
        const NavGraph graph = finished_graph_from({{0, 0, 0}, upper_first ? upper : lower, upper_first ? lower : upper,
                                                    {100, 0, 0}},
                                                   {{0, 2}, {0, 1}, {2, 3}, {1, 3}});
        EXPECT_EQ(find_path(graph, 0, 3, {}), (std::vector<std::uint32_t>{0, 1, 3}));
    }
    EXPECT_TRUE(open_entry_after({2.0f, 1}, {1.0f, 9}));
    EXPECT_TRUE(open_entry_after({1.0f, 9}, {1.0f, 1}));
    EXPECT_FALSE(open_entry_after({1.0f, 1}, {1.0f, 9}));
    // The total order puts -0 below +0, so the entry with the lower id still comes out later. A
    // plain float comparison would call the estimates equal and decide by id.
    EXPECT_TRUE(open_entry_after({0.0f, 1}, {-0.0f, 9}));
}

TEST(RouteSearch, TheJitterFactorOfAnEdgesCell) {
    const math::Vec3 a{100, 400, 0};
    const math::Vec3 b{100, 500, 8};
    // Sums (200, 900): cell (0, 1), key 1; with seed 1 the mixed state is 0,
    // whose first SplitMix64 output has the top 24 bits 0xE220A8.
    const float u = static_cast<float>(0xE220A8) * 0x1p-24f;
    // u is about 0.8833, which the formula maps from [0, 1) to [0.75, 1.25), giving about 1.1917.
    const float expected = ((u * 2.0f) - 1.0f) * 0.25f + 1.0f;
    EXPECT_EQ(route_jitter_factor(1, a, b), expected);
    EXPECT_NEAR(expected, 1.191655f, 1e-6f);
    // The cell comes from the sums of the end points, which do not change when the ends are
    // swapped.
    EXPECT_EQ(route_jitter_factor(1, b, a), expected);
    // Another edge whose sums (300, 1000) fall in the same cells.
    EXPECT_EQ(route_jitter_factor(1, {0, 300, 0}, {300, 700, -50}), expected);
    // The x sum is now 800, past 768, so the cell is (1, 1) and the mix gets another key.
    EXPECT_NE(route_jitter_factor(1, {0, 300, 0}, {800, 700, 0}), expected);
    EXPECT_EQ(route_jitter_factor(0, a, b), 1.0f);
    // Seed 0 answers before any cell is computed, so the size of the coordinates does not matter.
    EXPECT_EQ(route_jitter_factor(0, {-1e30f, 0, 0}, {-1e30f, 0, 0}), 1.0f);
    for (std::uint64_t seed : {2ULL, 99ULL, ~0ULL}) {
        // The x sum is -6010, and -6010 / 768 is about -7.83, which floors to cell -8. This covers
        // negative cells as well as the range.
        const float f = route_jitter_factor(seed, {-3000, 77, 0}, {-3010, 90, 0});
        EXPECT_GE(f, 0.75f);
        EXPECT_LT(f, 1.25f);
    }

    // The search takes the factor on the edge's length.
    const NavGraph graph = finished_graph_from({a, b}, {{0, 1}, {1, 0}});
    for (const std::uint32_t start : {0u, 1u}) {
        PathRequest request = init_path_search(graph, start, 1 - start, {});
        request.jitter_seed = 1;
        std::uint32_t budget = 10;
        ASSERT_EQ(astar_search(request, graph, budget).outcome, PathOutcome::Path);
        // Exact equality holds because the start's cost of 0 and the absent surcharge add nothing
        // to the product.
        EXPECT_EQ(request.cost_so_far[1 - start], route_distance(a, b) * expected);
    }
}

TEST(RouteSearch, PenalisedPairsAndTheJumpCost) {
    std::vector<math::Vec3> positions;
    for (int i = 0; i < 6; ++i) positions.push_back({static_cast<float>(i) * 100.0f, 0, 0});
    NavGraph graph = finished_graph_from(positions, {{3, 5}, {5, 3}});
    route_edge(graph, 3, 5).flag0 = true;
    route_edge(graph, 5, 3).flag0 = true;
    finish_nav_graph(graph);
    struct Case {
        const char* name;
        std::vector<NodePair> penalised;
        float factor;
        float jump_cost;
        float cost;
    };
    // The penalty multiplies first and the jump cost is added after: 200 × 2 + 7 = 407, where the
    // other order would give 414. A factor of 2.5 gives 200 × 3.5 = 700. The search looks for the
    // pair (3, 5) whichever way it travels, so a pair written (5, 3) is not found, and a jump cost
    // counts only when above 0.
    const Case cases[] = {
        {"nothing", {}, 1.0f, 0.0f, 200.0f},
        {"written high first: no match", {{5, 3}}, 1.0f, 0.0f, 200.0f},
        {"low first", {{3, 5}}, 1.0f, 0.0f, 400.0f},
        {"low first among others", {{0, 1}, {3, 5}, {4, 5}}, 2.5f, 0.0f, 700.0f},
        {"jump cost 0", {}, 1.0f, 0.0f, 200.0f},
        {"jump cost below 0", {}, 1.0f, -50.0f, 200.0f},
        {"jump cost", {}, 1.0f, 7.0f, 207.0f},
        {"jump cost after the penalty", {{3, 5}}, 1.0f, 7.0f, 407.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Running both directions against the same low-first pair shows that a penalty is
        // undirected.
        for (const std::uint32_t start : {3u, 5u}) {
            const std::uint32_t goal = start == 3 ? 5 : 3;
            PathRequest request = init_path_search(graph, start, goal, {});
            request.penalised_pairs = c.penalised;
            request.penalty_factor = c.factor;
            request.flag0_extra_cost = c.jump_cost;
            std::uint32_t budget = 10;
            ASSERT_EQ(astar_search(request, graph, budget).outcome, PathOutcome::Path);
            EXPECT_EQ(request.cost_so_far[goal], c.cost);
        }
    }
}

TEST(RouteSearch, FindPathHonoursItsBlockedPairs) {
    // A square: 0 -> 1 -> 3 and 0 -> 2 -> 3.
    const NavGraph graph = finished_graph_from({{0, 0, 0}, {100, 0, 0}, {0, 150, 0}, {100, 150, 0}},
                                               {{0, 1}, {1, 3}, {0, 2}, {2, 3}, {3, 0}});
    // Both ways cost 250 (100 + 150 and 150 + 100), so the tie goes to the lower id, node 1.
    EXPECT_EQ(find_path(graph, 0, 3, {}), (std::vector<std::uint32_t>{0, 1, 3}));
    const std::vector<NodePair> blocked{{1, 3}};
    EXPECT_EQ(find_path(graph, 0, 3, blocked), (std::vector<std::uint32_t>{0, 2, 3}));
    // Blocked pairs are not part of the graph, so the component test still lets this through. The
    // refusal comes from the search running out of frontier.
    const std::vector<NodePair> both{{1, 3}, {2, 3}};
    EXPECT_FALSE(find_path(graph, 0, 3, both).has_value());
}

// A source that hands out a script of numbers and counts its draws.
struct RouteDraws {
    // Must hold a number for each draw expected: a draw past the end throws instead of inventing a
    // value.
    std::vector<std::uint32_t> script;
    std::size_t drawn = 0;
    std::function<std::uint32_t()> source() {
        // Captures this object by pointer, so it has to outlive the function it returns and must
        // not be moved while that is in use.
        return [this] { return script.at(drawn++); };
    }
};

// A 40 x 40 lattice, 32 apart, heights rolling, each node linked to its
// eight neighbours; every 7th edge a jump and every 29th a damaging drop.
NavGraph route_lattice() {
    // Gives 1600 nodes, with id y × 40 + x, so the last corner is 1599.
    constexpr std::uint32_t SIDE = 40;
    std::vector<math::Vec3> positions;
    RouteEdges pairs;
    for (std::uint32_t y = 0; y < SIDE; ++y) {
        for (std::uint32_t x = 0; x < SIDE; ++x) {
            positions.push_back(
                {static_cast<float>(x) * 32.0f, static_cast<float>(y) * 32.0f, static_cast<float>((x * 7 + y * 3) % 16)});
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    // Signed arithmetic makes the neighbour left of x = 0 come out as -1, which
                    // the bounds check drops. Unsigned arithmetic would wrap round to a huge
                    // number.
                    const std::int64_t nx = std::int64_t{x} + dx;
                    const std::int64_t ny = std::int64_t{y} + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= SIDE || ny >= SIDE) continue;
                    pairs.emplace_back(y * SIDE + x, static_cast<std::uint32_t>(ny * SIDE + nx));
                }
            }
        }
    }
    NavGraph graph = testing::graph_from(std::move(positions), pairs, 32.0f);
    // Counts edges across the node lists in their stored order: 3, 10 and 17 become jumps, 11 and
    // 40 damaging drops. Changing the order in which edges are stored would move the flags, and
    // with them the values pinned by the lattice test.
    std::size_t k = 0;
    for (std::vector<NavEdge>& edges : graph.edges) {
        for (NavEdge& edge : edges) {
            edge.flag0 = k % 7 == 3;
            edge.flag3 = k % 29 == 11;
            ++k;
        }
    }
    // Comes after the flags are set, so that the search's edge table carries them.
    finish_nav_graph(graph);
    return graph;
}

// FNV-1a over a route's ids, the route's length first; none hashes as a
// length of 0xFFFFFFFF.
void route_hash(std::uint64_t& h, const std::optional<std::vector<std::uint32_t>>& route) {
    const auto mix = [&h](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            // Takes the bytes lowest first by shifting, so the hash does not depend on the
            // machine's byte order.
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 0x100000001B3ull;
        }
    };
    if (!route) {
        mix(0xFFFFFFFFu);
        return;
    }
    // With the length in front, routes {1, 2} and {3} hash differently from {1} and {2, 3}, though
    // their ids run on alike.
    mix(static_cast<std::uint32_t>(route->size()));
    for (const std::uint32_t id : *route) mix(id);
}

TEST(RouteSearch, TheRoutesOfASeededLatticeStayAsTheyAre) {
    // Whole searches, and searches bent every way a follower bends them
    // and sliced 50 expansions at a time; every route is hashed, so that
    // any change of a route, of its cost order or of a tie shows.
    const NavGraph graph = route_lattice();
    const std::uint32_t count = static_cast<std::uint32_t>(graph.positions.size());
    std::uint64_t whole = 0xCBF29CE484222325ull;
    std::uint64_t bent = 0xCBF29CE484222325ull;
    std::uint64_t state = 239;
    // A fixed generator of its own, so the sequence is the same with any standard library. Each
    // call moves the sequence on, so adding, dropping or reordering calls changes the searches
    // that follow and the pinned values.
    const auto next = [&state, count] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33) % count;
    };
    std::size_t found = 0;
    std::size_t bent_found = 0;
    // The expansions the budgets were charged, whole and sliced: a change
    // of the stale rule or of the budget's charging shows here.
    std::uint64_t whole_expansions = 0;
    std::uint64_t bent_expansions = 0;
    for (int i = 0; i < 60; ++i) {
        const std::uint32_t from = next();
        const std::uint32_t to = next();
        const std::optional<std::vector<std::uint32_t>> route = find_path(graph, from, to, {});
        found += route ? 1 : 0;
        route_hash(whole, route);
        PathRequest plain = init_path_search(graph, from, to, {});
        std::uint32_t unlimited = 0xFFFFFFFFu;
        const PathResult plain_result = astar_search(plain, graph, unlimited);
        // Checks the thread's reused request against a fresh one on each pair. A search without a
        // route compares as an empty list.
        EXPECT_EQ(plain_result.path, route.value_or(std::vector<std::uint32_t>{}));
        whole_expansions += 0xFFFFFFFFu - unlimited;

        std::vector<NodePair> blocked;
        // The ids wrap at the node count, so a start on the last node still gives valid pairs. In
        // these rounds the non-empty list also switches damaging drops off.
        if (i % 3 == 0) blocked = {{from, (from + 1) % count}, {(from + 41) % count, (from + 42) % count}};
        PathRequest request = init_path_search(graph, from, to, blocked);
        // Drawn in every round, even when the list is not used, as are the avoided nodes below.
        // Each round thus takes 11 numbers whatever bends it applies.
        std::vector<std::uint32_t> give_way{next(), next(), next()};
        // Bisection in the search needs ascending ids. The same need is behind the sorting of the
        // avoided nodes and the penalised pairs.
        std::sort(give_way.begin(), give_way.end());
        if (i % 2 == 0) with_give_way_nodes(request, route_list(give_way));
        std::vector<std::uint32_t> avoid{next(), next(), next(), next()};
        std::sort(avoid.begin(), avoid.end());
        if (i % 4 == 1) with_avoid_nodes(request, route_list(avoid));
        // Seed 0 switches jitter off, so one round in five runs without it.
        request.jitter_seed = i % 5 == 4 ? 0 : 0x5EEDull + static_cast<std::uint64_t>(i);
        request.flag0_extra_cost = i % 3 == 1 ? 64.0f : 0.0f;
        request.flag3_always = i % 6 == 5;
        const std::uint32_t a = next();
        const std::uint32_t b = next();
        request.penalised_pairs = {{std::min(a, b), std::max(a, b)}, {std::min(from, to), std::max(from, to)}};
        std::sort(request.penalised_pairs.begin(), request.penalised_pairs.end());
        request.penalty_factor = 2.5f;
        PathResult result;
        do {
            std::uint32_t budget = 50;
            result = astar_search(request, graph, budget);
            // A call that ran out adds its full 50, the last one only what it used, so the total
            // can be compared with that of an unsliced search.
            bent_expansions += 50 - budget;
        } while (result.outcome == PathOutcome::BudgetExhausted);
        bent_found += result.outcome == PathOutcome::Path ? 1 : 0;
        route_hash(bent, result.outcome == PathOutcome::Path
                             ? std::optional<std::vector<std::uint32_t>>(result.path)
                             : std::nullopt);
    }
    EXPECT_EQ(found, 60u);
    EXPECT_EQ(bent_found, 60u);
    // The hashes tell that some route changed, not which one. The expansion counts below can move
    // even when the routes hold, as they follow the work done. A deliberate change to costs, ties
    // or the lattice needs new values here.
    EXPECT_EQ(whole, 48479180880591509ull);
    EXPECT_EQ(bent, 12170721195930515207ull);
    EXPECT_EQ(whole_expansions, 7516u);
    EXPECT_EQ(bent_expansions, 7299u);
}

TEST(RouteSearch, FindPathAnswersAsAFreshSearchWhateverItSearchedBefore) {
    // find_path keeps its lists from one search to the next and puts back
    // only what the last one reached: searches on graphs of other sizes,
    // refused ones and ids past the node count leave nothing behind.
    const NavGraph big = route_lattice();
    const NavGraph row = route_row();
    // Node 2 stands alone, so a search for it from node 0 is refused by the component test before
    // the kept request is touched.
    const NavGraph split = finished_graph_from({{0, 0, 0}, {50, 0, 0}, {500, 0, 0}}, {{0, 1}, {1, 0}});
    // Builds a new request each time and skips the component test, so an unreachable goal is found
    // out by emptying the frontier. Both ways have to give the same answer.
    const auto fresh = [](const NavGraph& graph, std::uint32_t from, std::uint32_t to) {
        PathRequest request = init_path_search(graph, from, to, {});
        std::uint32_t budget = 0xFFFFFFFFu;
        PathResult result = astar_search(request, graph, budget);
        return result.outcome == PathOutcome::Path ? std::optional(result.path) : std::nullopt;
    };
    // The order matters. Going between 1600 and 3 nodes forces a full reset, while a large search
    // following another large one, even with a refused one between them, puts back only the nodes
    // last reached.
    const struct {
        const NavGraph* graph;
        std::uint32_t from;
        std::uint32_t to;
    } cases[] = {{&big, 0, 1599}, {&row, 0, 2}, {&big, 1599, 40}, {&split, 0, 2}, {&big, 0, 1599},
                 {&big, 820, 820}, {&row, 2, 0}, {&big, 17, 1001}, {&big, 0, 5000}, {&big, 1001, 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.graph->positions.size() << " nodes, " << c.from << " to " << c.to);
        EXPECT_EQ(find_path(*c.graph, c.from, c.to, {}), fresh(*c.graph, c.from, c.to));
    }
}

TEST(PickNodeAwayFrom, TwelveDrawsTheNearRuleAndTheStrictlyFartherRule) {
    // Toward (400, 0, 0), away from the origin. Near (closer to toward than
    // to away_from): 3, 4 and 5; 3 and 5 lie 300 from the origin; 6 is the
    // farthest from it but not near.
    const std::vector<math::Vec3> positions{{0, 0, 0},   {100, 0, 0},   {200, 0, 0}, {300, 0, 0},
                                            {400, 0, 0}, {240, 180, 0}, {0, 500, 0}};
    // A one-way ring lets each of the seven nodes reach the others, so they form one component and
    // a draw is taken modulo 7: 20 picks node 6.
    RouteEdges ring;
    for (std::uint32_t i = 0; i < 7; ++i) ring.emplace_back(i, (i + 1) % 7);
    const NavGraph graph = finished_graph_from(positions, ring);
    struct Case {
        const char* name;
        std::vector<std::uint32_t> draws;  // node ids, 7 × k added to some
        std::uint32_t expected;
    };
    // Near is strict: node 2 lies 200 from both points and does not count. In the last case node
    // 6, at distance 500 but not near, gives way to node 3 at 300. Among equals in nearness only a
    // strictly greater distance replaces, so of nodes 3 and 5, both at 300, the first drawn stays.
    const Case cases[] = {
        {"the first draw stands", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 0},
        {"farther, then near, then the last draw", {1, 0, 2, 3, 2, 5, 0, 1, 2, 3, 5, 4 + 7 * 1000}, 4},
        {"a farther draw that is not near stays out", {3, 6, 13, 20, 6, 6, 6, 6, 6, 6, 6, 6}, 3},
        {"an equal distance does not replace", {3, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 3},
        {"an equal distance does not replace, the other way", {5, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 5},
        {"near beats farther", {6, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 3}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouteDraws draws{c.draws};
        EXPECT_EQ(pick_node_away_from(graph, 0, {400, 0, 0}, {0, 0, 0}, draws.source()), c.expected);
        // The count is fixed, with no early stop once a good node turns up.
        EXPECT_EQ(draws.drawn, 12u);
    }
}

TEST(PickNodeAwayFrom, ALoneComponentAnswersItselfAndANonNodeNone) {
    // Node 2 has no edges; the ring of 0 and 1 cannot be reached from it.
    const NavGraph graph = finished_graph_from({{0, 0, 0}, {100, 0, 0}, {900, 0, 0}}, {{0, 1}, {1, 0}});
    // With a single member, 5 modulo 1 is 0, which picks node 2. It sits right on the point to
    // flee from, yet stands because the first draw is taken unconditionally.
    RouteDraws draws{std::vector<std::uint32_t>(12, 5)};
    EXPECT_EQ(pick_node_away_from(graph, 2, {0, 0, 0}, {900, 0, 0}, draws.source()), 2u);
    // The empty script would throw on a draw, so an id that is no node has to be refused before
    // the source is called.
    RouteDraws unused{{}};
    EXPECT_FALSE(pick_node_away_from(graph, 3, {}, {}, unused.source()).has_value());
    EXPECT_EQ(unused.drawn, 0u);
}

TEST(RouteSearch, TheSharedEmptyListIsOneInstance) {
    const NavGraph graph = route_row();
    const PathRequest a = init_path_search(graph, 0, 2, {});
    const PathRequest b = init_path_search(graph, 2, 0, {});
    // Compares pointers, not contents: requests share one list instead of each allocating an empty
    // one.
    EXPECT_EQ(a.avoid_nodes.get(), shared_empty_node_list().get());
    EXPECT_EQ(b.give_way_nodes.get(), shared_empty_node_list().get());
    EXPECT_TRUE(shared_empty_node_list()->empty());
}

}  // namespace
}  // namespace brov::nav
