#pragma once
// Finishing a graph: the strongly connected components of its nodes, the
// member list and reach set of every component, and the main component of
// the graph without damaging drops; and the reachability queries over them.
// The labelling's visiting order is fixed, since its numbering settles ties
// elsewhere.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "nav/graph.h"

namespace brov::nav {

enum class LabelEdges : std::uint8_t { All, WithoutFlag3 };

// One component label per node by Kosaraju's algorithm over the chosen
// edges. A target at or past the node count is an internal error.
std::vector<std::uint32_t> label_components(const NavGraph& graph, LabelEdges which);

// Fills `node_component`, `component_nodes`, `component_reach` and
// `in_main_component`, replacing what they held. A seed or edge target at or
// past the node count is an internal error.
void finish_nav_graph(NavGraph& graph);

// (true, b) when b's component is reachable from a's; otherwise the
// reachable node nearest to b, paired with whether it differs from a.
std::pair<bool, std::uint32_t> node_reaches(const NavGraph& graph, std::uint32_t a, std::uint32_t b);

// The members of the largest component reachable from a (a's own among
// equal counts, else the higher id); none when a is not a node.
std::optional<std::span<const std::uint32_t>> largest_reachable_component(const NavGraph& graph,
                                                                          std::uint32_t a);

// A random distant goal among the members of a's largest reachable
// component: up to eight draws, the first accepted one 1000 units or more
// from p, else the farthest accepted one.
std::optional<std::uint32_t> pick_far_goal_node(const NavGraph& graph, std::uint32_t a, const math::Vec3& p,
                                                const std::function<std::int32_t()>& random);

}  // namespace brov::nav
