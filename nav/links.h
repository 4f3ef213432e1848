#pragma once
// The graph build's links beyond the plain lattice: the climbs of the
// ladder boxes with their own nodes, the mantles the host's mantle source
// finds, the walk-proving of node pairs and the reverse-edge passes, and
// the edge insertion rule every later pass shares. Each simulated question
// goes through a parallel phase; answers are applied in item order.

#include <cstdint>
#include <span>
#include <vector>

#include "nav/graph.h"
#include "nav/lattice.h"
#include "nav/phases.h"
#include "nav/route_search.h"
#include "world/collision/world.h"

namespace brov::nav {

// Adds the edge a -> b with jump flag `jumped`. When a already has an edge
// to b (the first counts) nothing is added: a way without a jump clears
// that edge's flag0 and flag2 (the way is walkable without a jump), a jump
// leaves it as it is.
void add_or_downgrade_edge(NavGraph& graph, std::uint32_t a, std::uint32_t b, bool jumped);

// Whether a has an edge to b.
bool has_edge(const NavGraph& graph, std::uint32_t a, std::uint32_t b);

// Walk-tests every pair (first: the walk's start node, second: its goal) (with the side goals when `side`) and adds the
// edge of each one proven, in pair order; pairs of a node with itself add
// nothing.
void prove_walk_pairs(NavGraph& graph, const world::CollisionWorld& world, std::span<const NodePair> pairs, bool side);

// The mantle passes from node `start`: every node from it on asks the
// source where it mantles to in eight directions; a landing gets the node
// of its cell at its height, or a new one grown from, and the mantle edge.
// With `lip` one batch runs; without, batches repeat over the nodes each
// one made until one makes none.
void add_mantle_edges(NavGraph& graph, const world::CollisionWorld& world, std::span<const NoGoVolume> no_go_volumes,
                      const BuildBounds& build_bounds, const MantleSource& mantle_provider, std::uint32_t start,
                      bool lip);

// The climb of every face of the graph's ladder boxes, asked of `probe`: a
// foot, a top and the top's exits as new nodes with their plain edges, the
// pairs around them walk-proven, the lattice grown from them, and with a
// mantle source the mantle passes over every node.
void add_box_links(NavGraph& graph, const world::CollisionWorld& world, std::span<const NoGoVolume> no_go_volumes,
                   const BuildBounds& build_bounds, const MantleSource* mantle_provider, bool lip,
                   const BoxLinkProbe& probe);

// Tries every edge a -> b of the nodes `begin` to `end` (not included)
// backwards: where b has no edge to a and the two lie within 40 units of
// height, the walk b -> a with its side goals may add it.
void reverse_edge_pass(NavGraph& graph, const world::CollisionWorld& world, std::uint32_t begin, std::uint32_t end);

}  // namespace brov::nav
