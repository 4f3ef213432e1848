/*
 * Picks node pairs from the graph by edge flags, heights and cells, has walk tests judge them on
 * worker threads, and then edits the edge lists. The passes share no state but the graph, so each
 * one works on what the pass before it left. No pass writes to the graph while its tests run,
 * which lets the workers read it without a lock. Answers are matched to pairs by index, so a pair
 * list must be sorted before it is asked about and left alone afterwards. Fragile jumps and gap
 * edges go only if has_short_plain_detour still finds another way.
 */
#include "nav/prune.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <unordered_set>

#include "nav/links.h"
#include "nav/parallel.h"

namespace brov::nav {

namespace {
// A rise above this is a climb no jump-up edge adds to.
constexpr float PRUNE_JUMP_UP_MAX = 39.0f;
// A rise up to this the lattice walk steps by itself.
constexpr float PRUNE_JUMP_UP_MIN = 18.0f;
// Level edges: ends this close in height.
constexpr float PRUNE_LEVEL_LIMIT = 18.0f;
// Counted in edges, so a way round of four plain edges does not count as a detour.
constexpr int PRUNE_DETOUR_STEPS = 3;
constexpr int PRUNE_NEAR_HOPS = 3;

// flag3 is not looked at: an edge with it still serves as a detour hop, and
// collect_level_plain_edges has to exclude it by itself.
bool prune_plain(const NavEdge& edge) { return !edge.flag0 && !edge.flag1 && !edge.flag2 && !edge.flag4; }

template <typename Keep>
std::vector<NodePair> prune_collect(const NavGraph& graph, Keep&& keep) {
    std::vector<NodePair> pairs;
    for (std::uint32_t a = 0; a < graph.edges.size(); ++a) {
        for (const NavEdge& edge : graph.edges[a])
            if (keep(a, edge)) pairs.push_back({a, edge.target});
    }
    return pairs;
}

// answers[i] belongs to pairs[i]. The workers return bytes because a vector<bool> packs
// neighbouring values into one byte, which threads cannot write separately; the packing happens
// here, on one thread.
std::vector<bool> prune_ask(const NavGraph& graph, std::span<const NodePair> pairs, const PairTest& test) {
    const auto answers =
        parallel_map(pairs, [&](const NodePair& pair) -> std::uint8_t { return test(graph, pair.first, pair.second) ? 1 : 0; });
    return std::vector<bool>(answers.begin(), answers.end());
}

// The nodes within `hops` edge hops of n, any flags.
std::unordered_set<std::uint32_t> prune_near_nodes(const NavGraph& graph, std::uint32_t n, int hops) {
    std::unordered_set<std::uint32_t> near{n};
    std::vector<std::uint32_t> added{n};
    for (int step = 0; step < hops; ++step) {
        std::vector<std::uint32_t> next;
        for (const std::uint32_t f : added) {
            // insert reports false for a node already seen, so cycles end and each node is
            // expanded once, at its smallest hop count. n itself is in the set from the start.
            for (const NavEdge& edge : at(graph.edges, f))
                if (near.insert(edge.target).second) next.push_back(edge.target);
        }
        added = std::move(next);
    }
    return near;
}
}  // namespace

PruneTests walk_prune_tests(const world::CollisionWorld& world) {
    const ProbeBox box = fresh_probe_box({0.0f, 0.0f, 0.0f});
    // The bodies fill PruneTests by position, and three of them share one type, so a swapped pair
    // would still compile. They hold `world` by reference, so it must outlive them; the box is a
    // local and is copied into its body.
    return PruneTests{
        [&world](const NavGraph& g, std::uint32_t a, std::uint32_t b) { return jump_up_test(world, g, a, b); },
        [&world](const NavGraph& g, std::uint32_t a, std::uint32_t b) { return jump_goal_search(world, g, a, b); },
        [&world](const NavGraph& g, std::uint32_t a, std::uint32_t b) {
            return start_robustness_test(world, g, a, b);
        },
        [&world, box](const NavGraph& g, std::uint32_t a, std::uint32_t b) {
            return gap_fall_test(world, g, PRUNE_LEVEL_LIMIT, box.mins, box.maxs, a, b);
        },
    };
}

// A breadth-first search, one hop per step. With 0 -> 2 -> 3 -> 1 and the pair (0, 1), the steps
// reach 2, then 3, then find 1 in the third and last.
bool has_short_plain_detour(const NavGraph& graph, std::uint32_t a, std::uint32_t b) {
    std::unordered_set<std::uint32_t> visited{a};
    std::vector<std::uint32_t> frontier{a};
    for (int step = 0; step < PRUNE_DETOUR_STEPS; ++step) {
        std::vector<std::uint32_t> next;
        for (const std::uint32_t f : frontier) {
            for (const NavEdge& edge : at(graph.edges, f)) {
                // Skips parallel edges a -> b as well, whatever their number; b may only be
                // entered from some other node.
                if (!prune_plain(edge) || (f == a && edge.target == b)) continue;
                if (edge.target == b) return true;
                if (visited.insert(edge.target).second) next.push_back(edge.target);
            }
        }
        frontier = std::move(next);
    }
    return false;
}

std::vector<NodePair> collect_jump_edges(const NavGraph& graph) {
    return prune_collect(graph, [](std::uint32_t, const NavEdge& e) { return e.flag0 && !e.flag1; });
}

std::vector<NodePair> collect_plain_jump_edges(const NavGraph& graph) {
    return prune_collect(graph, [](std::uint32_t, const NavEdge& e) { return e.flag0 && !e.flag1 && !e.flag2; });
}

std::vector<NodePair> collect_level_plain_edges(const NavGraph& graph, float limit) {
    return prune_collect(graph, [&](std::uint32_t a, const NavEdge& e) {
        return prune_plain(e) && !e.flag3 &&
               std::fabs(at(graph.positions, a)[2] - at(graph.positions, e.target)[2]) <= limit;
    });
}

std::vector<NodePair> select_redundant_pairs(const NavGraph& graph, std::span<const NodePair> pairs,
                                             const std::vector<bool>& answers) {
    std::vector<NodePair> kept;
    // Stops at the shorter of the two lists, so pairs without an answer are not selected.
    for (std::size_t i = 0; i < pairs.size() && i < answers.size(); ++i) {
        if (answers[i] && has_short_plain_detour(graph, pairs[i].first, pairs[i].second)) kept.push_back(pairs[i]);
    }
    return kept;
}

void remove_node_pair(NavGraph& graph, std::uint32_t a, std::uint32_t b) {
    std::vector<NavEdge>& edges = at(graph.edges, a);
    // Matches by target alone: parallel edges to b go together, whatever their flags.
    edges.erase(std::remove_if(edges.begin(), edges.end(), [b](const NavEdge& e) { return e.target == b; }),
                edges.end());
}

void prune_long_edges(NavGraph& graph, std::uint32_t node, float limit) {
    const math::Vec3 p = at(graph.positions, node);
    std::vector<NavEdge>& edges = at(graph.edges, node);
    edges.erase(std::remove_if(edges.begin(), edges.end(),
                               [&](const NavEdge& e) {
                                   if (e.flag4) return false;
                                   const math::Vec3& q = at(graph.positions, e.target);
                                   const float dx = q[0] - p[0];
                                   const float dy = q[1] - p[1];
                                   // Only x and y count, so a steep edge is as long as its floor
                                   // track. Written as a negated <= so that a NaN length drops the
                                   // edge too.
                                   return !(std::sqrt(dx * dx + dy * dy) <= limit);
                               }),
                edges.end());
}

std::vector<NodePair> collect_jump_up_pairs(const NavGraph& graph) {
    std::unordered_set<std::uint32_t> risen;
    for (std::uint32_t a = 0; a < graph.edges.size(); ++a) {
        for (const NavEdge& e : graph.edges[a])
            if (at(graph.positions, e.target)[2] > at(graph.positions, a)[2] + PRUNE_JUMP_UP_MAX)
                risen.insert(e.target);
    }
    std::vector<NodePair> pairs;
    for (std::uint32_t n = 0; n < graph.positions.size(); ++n) {
        if (risen.count(n) != 0) continue;
        const NavCell cell = cell_of_point(graph, graph.positions[n]);
        // Filled on the first candidate that passes the height check, so nodes without one cost no
        // hop search.
        std::optional<std::unordered_set<std::uint32_t>> near;
        for (std::int64_t dx = -2; dx <= 2; ++dx) {
            for (std::int64_t dy = -2; dy <= 2; ++dy) {
                // Leaves the outer ring of the 5 by 5 block: 25 cells less the inner 9 gives 16.
                if (std::max(std::abs(dx), std::abs(dy)) != 2) continue;
                const std::int64_t x = cell.cx + dx;
                const std::int64_t y = cell.cy + dy;
                // The sums are 64-bit, so a cell at the edge of the 32-bit range cannot overflow;
                // neighbours outside the range are skipped before the narrowing cast.
                if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;
                const auto found =
                    graph.cells.find(NavCell{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
                if (found == graph.cells.end()) continue;
                for (const std::uint32_t m : found->second) {
                    const float d = at(graph.positions, m)[2] - graph.positions[n][2];
                    // The lower bound is exclusive and the upper inclusive: a rise of 18 is no
                    // candidate, 39 is one.
                    if (!(PRUNE_JUMP_UP_MIN < d && d <= PRUNE_JUMP_UP_MAX)) continue;
                    if (!near) near = prune_near_nodes(graph, n, PRUNE_NEAR_HOPS);
                    if (near->count(m) == 0) pairs.push_back({n, m});
                }
            }
        }
    }
    return pairs;
}

void add_jump_up_edges(NavGraph& graph, const PairTest& jump_up, bool lip) {
    // The candidates and their three-hop checks are settled before any edge is added, so a new
    // edge cannot hide a later pair.
    const std::vector<NodePair> pairs = collect_jump_up_pairs(graph);
    const std::vector<bool> proven = prune_ask(graph, pairs, jump_up);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // has_edge sees the edges this loop has added, so a pair listed twice yields one edge.
        if (!proven[i] || has_edge(graph, pairs[i].first, pairs[i].second)) continue;
        NavEdge edge;
        edge.target = pairs[i].second;
        edge.flag0 = true;
        edge.flag1 = true;
        at(graph.edges, pairs[i].first).push_back(edge);
    }
    if (lip) return;
    // Clears the flag on every edge of the graph, those present before the pass included.
    for (std::vector<NavEdge>& edges : graph.edges)
        for (NavEdge& edge : edges) edge.flag1 = false;
}

void annotate_jump_edges(NavGraph& graph, const JumpGoalTest& jump_goal) {
    std::vector<NodePair> pairs = collect_jump_edges(graph);
    std::sort(pairs.begin(), pairs.end());
    const NavGraph& reading = graph;
    const auto goals =
        parallel_map(pairs, [&](const NodePair& pair) { return jump_goal(reading, pair.first, pair.second); });
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto [a, b] = pairs[i];
        // Tags other than 1 and 2 leave the edge as it is, and their x and y are not used.
        if (goals[i].tag == 2) {
            remove_node_pair(graph, a, b);
        } else if (goals[i].tag == 1) {
            for (NavEdge& edge : at(graph.edges, a)) {
                if (edge.target != b) continue;
                edge.waypoint = std::array<float, 2>{goals[i].x, goals[i].y};
                break;
            }
        }
    }
}

void remove_fragile_jump_edges(NavGraph& graph, const PairTest& start_fails) {
    std::vector<NodePair> pairs = collect_plain_jump_edges(graph);
    std::sort(pairs.begin(), pairs.end());
    const std::vector<bool> fails = prune_ask(graph, pairs, start_fails);
    // The selection is complete before the first removal, since the range expression is evaluated
    // once.
    for (const NodePair& pair : select_redundant_pairs(graph, pairs, fails))
        remove_node_pair(graph, pair.first, pair.second);
}

void remove_gap_level_edges(NavGraph& graph, const PairTest& gap_fall) {
    std::vector<NodePair> pairs = collect_level_plain_edges(graph, PRUNE_LEVEL_LIMIT);
    std::sort(pairs.begin(), pairs.end());
    const std::vector<bool> gaps = prune_ask(graph, pairs, gap_fall);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // The detour is searched again for every pair on the shrinking graph, so two edges that
        // are each other's detour cannot both go. The sort makes the lower pair the one removed,
        // independent of edge list order.
        if (gaps[i] && has_short_plain_detour(graph, pairs[i].first, pairs[i].second))
            remove_node_pair(graph, pairs[i].first, pairs[i].second);
    }
}

void prune_graph_edges(NavGraph& graph, const PruneTests& tests, bool lip) {
    // Must come first: without `lip` it also clears flag1, which turns the new jump-up edges into
    // ordinary jump edges that the next two passes pick up. With `lip` they keep flag1 and both
    // passes leave them out.
    add_jump_up_edges(graph, tests.jump_up, lip);
    annotate_jump_edges(graph, tests.jump_goal);
    remove_fragile_jump_edges(graph, tests.start_fails);
    remove_gap_level_edges(graph, tests.gap_fall);
    if (lip) return;
    for (std::uint32_t n = 0; n < graph.edges.size(); ++n) prune_long_edges(graph, n, 4.0f * graph.spacing);
}

}  // namespace brov::nav
