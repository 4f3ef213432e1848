#pragma once
// Turning the level's objects into places on the graph: the node that stands
// for a box (an objective, a vehicle) or a point, taken from the main
// component of the seeded graph; and the line a bot on a ladder climbs
// along.
//
// The main component here is the largest component (of `node_component`)
// holding a seed node, or the largest of all when the graph has no seeds;
// the lowest id among equal counts. It is not finishing's main component.

#include <array>
#include <optional>
#include <vector>

#include "nav/graph.h"

namespace brov::nav {

// One remembered answer of `box_entry_point`.
struct BoxEntry {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    math::Vec3 answer{};
};

// The caller's cache of box answers; its owner empties it with the graph.
using BoxEntryCache = std::vector<BoxEntry>;

std::optional<std::uint32_t> seeded_main_component(const NavGraph& graph);

// The position of the main-component node nearest to the box's floor centre
// among those inside the box (16-unit margin on x and y, 70 units below the
// floor), else among the whole main component.
std::optional<math::Vec3> graph_entry_search(const NavGraph& graph, const math::Vec3& mins,
                                             const math::Vec3& maxs);

// The cached answer for the box, or a new one (the entry search, or the
// box's floor centre without a graph or an answer), which is then cached.
math::Vec3 box_entry_point(BoxEntryCache& cache, const NavGraph* graph, const math::Vec3& mins,
                           const math::Vec3& maxs);

// As `graph_entry_search` around a point: first among the nodes within
// `radius` horizontally and `half_height` vertically (strict), else the
// whole main component.
std::optional<math::Vec3> main_component_node_near(const NavGraph& graph, const math::Vec3& point,
                                                   float radius, float half_height);

// The point (x, y) on the middle line of the ladder box the point stands at,
// keeping the point's own coordinate across the ladder.
std::optional<std::array<float, 2>> box_region_at(const NavGraph& graph, const math::Vec3& point);

}  // namespace brov::nav
