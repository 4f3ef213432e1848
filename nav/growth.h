#pragma once
// The lattice growth: from the nodes a build phase has just made, walk to
// the neighbouring lattice cells, make a node where a walk lands that no
// node covers, link the nodes the walks prove reachable, and go on from the
// new nodes until none is left. Axis neighbours are tried in the wave after
// a node is made, diagonal ones two waves later (or as soon as nothing else
// waits), so the cheap straight links exist when a diagonal can be taken
// from them without a walk.
//
// Each wave is two parallel phases (the neighbour walks, then the re-walks
// of the near misses); their answers are applied on the calling thread in
// item order, so the graph does not depend on the thread count.

#include <cstdint>
#include <span>
#include <vector>

#include "nav/graph.h"
#include "nav/lattice.h"
#include "nav/phases.h"
#include "world/collision/world.h"

namespace brov::nav {

inline constexpr CellOffsets axis_directions{{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
inline constexpr CellOffsets diagonal_directions{{{1, 1}, {-1, 1}, {-1, -1}, {1, -1}}};

// One node of a wave and the four cell offsets to walk toward.
struct GrowthItem {
    std::uint32_t node = 0;
    CellOffsets directions{};
};

// A neighbour walk's answer: where it ended and how (`None`: no usable
// walk).
using NeighbourWalk = WalkBetween;

// Grows the lattice from `growth_frontier`, which it takes over (it ends
// empty). Makes no node at or past the node limit, outside `build_bounds`
// or in a no-go volume; links to existing nodes are still made.
void grow_lattice(NavGraph& graph, const world::CollisionWorld& world, std::vector<std::uint32_t>& growth_frontier,
                  const BuildBounds& build_bounds, std::span<const NoGoVolume> no_go_volumes);

}  // namespace brov::nav
