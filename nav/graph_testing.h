#pragma once
// Test support: graphs made from node and edge lists, filed in their cells
// as the build files them, for the graph queries' tests and every later
// navigation and bot test. Not finished unless asked.

#include <cstdint>
#include <utility>
#include <vector>

#include "nav/finish.h"
#include "nav/graph.h"

namespace brov::nav::testing {

// A graph of the given nodes, each filed under its own cell in id order,
// with a plain edge per (source, target) pair in list order.
inline NavGraph graph_from(std::vector<math::Vec3> positions,
                           const std::vector<std::pair<std::uint32_t, std::uint32_t>>& edges = {},
                           float spacing = 48.0f) {
    NavGraph graph;
    graph.spacing = spacing;
    graph.positions = std::move(positions);
    graph.edges.resize(graph.positions.size());
    for (std::uint32_t id = 0; id < graph.positions.size(); ++id) {
        graph.cells[cell_of_point(graph, graph.positions[id])].push_back(id);
    }
    for (const auto& [source, target] : edges) {
        NavEdge edge;
        edge.target = target;
        graph.edges.at(source).push_back(edge);
    }
    return graph;
}

// The same, finished.
inline NavGraph finished_graph_from(std::vector<math::Vec3> positions,
                                    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& edges = {},
                                    float spacing = 48.0f) {
    NavGraph graph = graph_from(std::move(positions), edges, spacing);
    finish_nav_graph(graph);
    return graph;
}

// A width × depth lattice at z = 0, one node on each lattice point (node
// y * width + x), with plain edges both ways to the four neighbours.
inline NavGraph lattice_graph(std::uint32_t width, std::uint32_t depth, float spacing = 48.0f) {
    std::vector<math::Vec3> positions;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t y = 0; y < depth; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t id = y * width + x;
            positions.push_back({static_cast<float>(x) * spacing, static_cast<float>(y) * spacing, 0.0f});
            if (x > 0) edges.emplace_back(id, id - 1);
            if (x + 1 < width) edges.emplace_back(id, id + 1);
            if (y > 0) edges.emplace_back(id, id - width);
            if (y + 1 < depth) edges.emplace_back(id, id + width);
        }
    }
    return graph_from(std::move(positions), edges, spacing);
}

}  // namespace brov::nav::testing
