#pragma once
// The graph build's last passes: joining the nodes from which the largest
// part of the graph cannot be reached by walking out of them in 32
// directions and linking what the walks land on; the damaging-drop flag of
// every plain downward edge; and the nodes with no floor under them.
//
// As with the thinning passes, the walk tests are given as bodies (called
// from several workers at once) so that scripted answers can drive the
// passes; `walk_join_tests` gives the real ones.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "nav/graph.h"
#include "nav/lattice.h"
#include "nav/phases.h"
#include "nav/prune.h"
#include "nav/route_search.h"
#include "world/collision/world.h"

namespace brov::nav {

struct JoinTests {
    std::function<JoinLanding(const NavGraph& graph, std::uint32_t n, float x, float y)> landing;
    std::function<JoinPair(const NavGraph& graph, std::uint32_t a, std::uint32_t b)> pair;
    // True when the drop a -> b is unsafe.
    PairTest drop_unsafe;
    std::function<bool(const NavGraph& graph, const math::Vec3& point)> floorless;
};

JoinTests walk_join_tests(const world::CollisionWorld& world);

// A point a stranded node walks toward.
struct JoinCandidate {
    std::uint32_t node = 0;
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const JoinCandidate&) const = default;
};

// The largest component (most nodes, the lowest label on ties) of the
// labels; none for no nodes.
std::optional<std::uint32_t> largest_label(std::span<const std::uint32_t> labels);

// The nodes, ascending, from which no node of component `largest` is
// reached over any edges.
std::vector<std::uint32_t> stranded_nodes(const NavGraph& graph, std::span<const std::uint32_t> labels,
                                          std::uint32_t largest);

// 64 per stranded node, in node order: for each of 32 directions 48 and
// then 80 units out.
std::vector<JoinCandidate> collect_join_candidates(const NavGraph& graph, std::span<const std::uint32_t> stranded);

// Up to three passes, each ending the joining when nothing is stranded or
// it neither made a node nor proved an edge; new nodes grow the lattice.
void join_stranded_nodes(NavGraph& graph, const world::CollisionWorld& world, const BuildBounds& bounds,
                         std::span<const NoGoVolume> no_go_volumes, const JoinTests& tests);

// The edges a -> b, nodes in id order and edges in list order, that are
// neither jumps nor mantles and go down more than 1 unit.
std::vector<NodePair> collect_drop_edges(const NavGraph& graph);

// Sets flag3 on the first edge of each drop pair found unsafe; every other
// edge ends with it clear.
void mark_drop_edges(NavGraph& graph, const PairTest& drop_unsafe);

// Fills `floorless_nodes` with the nodes the test finds floorless.
void fill_floorless_nodes(NavGraph& graph, const JoinTests& tests);

}  // namespace brov::nav
