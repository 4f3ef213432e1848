#pragma once
// The graph build's thinning passes: the jump-up edges two cells away that
// the lattice walk cannot find, the jump edges' take-off points, and the
// removal of jump and level edges that a short detour of plain edges makes
// unnecessary, and of overlong edges for hosts without lip moves.
//
// Each pass picks its pairs from the graph, asks its walk test about every
// pair in a parallel phase and applies the answers in pair order on the
// calling thread. The tests are given as bodies so that the passes can be
// driven by scripted answers; `walk_prune_tests` gives the real ones.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "nav/graph.h"
#include "nav/phases.h"
#include "nav/route_search.h"
#include "world/collision/world.h"

namespace brov::nav {

// A per-pair walk test; called from several workers at once.
using PairTest = std::function<bool(const NavGraph& graph, std::uint32_t a, std::uint32_t b)>;
using JumpGoalTest = std::function<JumpGoal(const NavGraph& graph, std::uint32_t a, std::uint32_t b)>;

struct PruneTests {
    PairTest jump_up;
    JumpGoalTest jump_goal;
    // True when the walk fails from a nearby start.
    PairTest start_fails;
    // True when the edge crosses a gap that a walk falls into.
    PairTest gap_fall;
};

// The phase bodies over `world`; the gap test uses a fresh probe player's
// standing box and an 18-unit depth.
PruneTests walk_prune_tests(const world::CollisionWorld& world);

// Whether b is reached from a over at most three plain edges (flag0, flag1,
// flag2 and flag4 clear) without taking an edge a -> b.
bool has_short_plain_detour(const NavGraph& graph, std::uint32_t a, std::uint32_t b);

// Edge selectors: nodes in id order, each node's edges in list order.
// Jump edges (flag0 without flag1); of those, the ones with flag2 clear too;
// and plain edges whose ends differ in height by at most `limit`.
std::vector<NodePair> collect_jump_edges(const NavGraph& graph);
std::vector<NodePair> collect_plain_jump_edges(const NavGraph& graph);
std::vector<NodePair> collect_level_plain_edges(const NavGraph& graph, float limit);

// The pairs answered true that have a short plain detour, in order; every
// detour is judged on the graph as it is before any removal.
std::vector<NodePair> select_redundant_pairs(const NavGraph& graph, std::span<const NodePair> pairs,
                                             const std::vector<bool>& answers);

// Removes every edge a -> b, keeping the order of a's other edges.
void remove_node_pair(NavGraph& graph, std::uint32_t a, std::uint32_t b);

// Keeps the node's mantle edges and the edges whose horizontal length is at
// most `limit`, in order.
void prune_long_edges(NavGraph& graph, std::uint32_t node, float limit);

// The jump-up candidates: for every node that no edge reaches by rising
// more than 39 units, each node 18 to 39 units above it in the sixteen
// cells two away, unless it lies within three hops.
std::vector<NodePair> collect_jump_up_pairs(const NavGraph& graph);

// The jump-up pass: a jump edge with the lip flag for each candidate its
// test proves (an existing edge stays as it is); without `lip` no edge
// keeps the lip flag afterwards.
void add_jump_up_edges(NavGraph& graph, const PairTest& jump_up, bool lip);

// The jump edges' take-off points: a tag 2 goal removes the edge, tag 1
// sets the first edge's waypoint.
void annotate_jump_edges(NavGraph& graph, const JumpGoalTest& jump_goal);

// Removes the plain jump edges that fail from a nearby start and have a
// short plain detour.
void remove_fragile_jump_edges(NavGraph& graph, const PairTest& start_fails);

// Removes the level plain edges (ends within 18 units of height) over a gap
// that still have a short plain detour, each judged after the removals
// before it.
void remove_gap_level_edges(NavGraph& graph, const PairTest& gap_fall);

// The jump-up pass and the thinning passes in build order; without `lip`
// every node's edges longer than four spacings are dropped last.
void prune_graph_edges(NavGraph& graph, const PruneTests& tests, bool lip);

}  // namespace brov::nav
