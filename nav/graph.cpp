/*
 * Answers point lookups on a walk graph by turning the point into a lattice cell and visiting the
 * nodes filed in the cells around it. The nearest-node lookups feed each visited node's score to
 * one running minimum over integer keys, so the winner does not depend on visiting order. The
 * stranded test builds on the nearest node and the component tables that finishing fills.
 */
#include "nav/graph.h"

#include <bit>
#include <cmath>

#include "base/internal_error.h"

namespace brov::nav {

// Casting a float outside the i32 range is undefined, so such values are cut off first. 2^31 is
// exact as a float while INT32_MAX is not, hence `>=`; -2^31 itself fits and goes to the cast.
std::int32_t saturate_to_i32(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value < -2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

// -2.0f goes from bits 0xC0000000 to 0xBFFFFFFF and -1.0f from 0xBF800000 to 0xC07FFFFF, so -2
// sorts below -1. -0.0f gives -1, just under +0.0f at 0.
std::int32_t float_order_key(float value) {
    if (std::isnan(value)) return INT32_MAX;
    const auto bits = std::bit_cast<std::int32_t>(value);
    // Negative floats order backwards by their bits: flip all but the sign.
    return bits < 0 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(bits) ^ 0x7FFFFFFFU) : bits;
}

NavCell cell_of_point(const NavGraph& graph, const math::Vec3& point) {
    return {saturate_to_i32(std::round(point[0] / graph.spacing)),
            saturate_to_i32(std::round(point[1] / graph.spacing))};
}

float node_score(const math::Vec3& node, const math::Vec3& point) {
    const float dx = node[0] - point[0];
    const float dy = node[1] - point[1];
    return 4.0f * std::fabs(node[2] - point[2]) + std::sqrt(dx * dx + dy * dy);
}

namespace {

// The least score so far, the lower id on equal scores.
struct GraphBestScore {
    std::optional<std::uint32_t> id;
    std::int32_t key = 0;

    void offer(std::uint32_t candidate, float score) {
        const std::int32_t k = float_order_key(score);
        if (!id || k < key || (k == key && candidate < *id)) {
            id = candidate;
            key = k;
        }
    }
};

constexpr std::int32_t GRAPH_NEAR_WINDOW = 2;
constexpr float GRAPH_USABLE_REACH = 128.0f;
constexpr float GRAPH_STRANDED_HEIGHT = 18.0f;

}  // namespace

std::optional<std::uint32_t> nearest_node(const NavGraph& graph, const math::Vec3& point) {
    GraphBestScore best;
    walk_cell_window(graph, cell_of_point(graph, point), GRAPH_NEAR_WINDOW,
                     [&](std::uint32_t id) { best.offer(id, node_score(at(graph.positions, id), point)); });
    return best.id;
}

std::optional<std::uint32_t> nearest_usable_node(const NavGraph& graph, const math::Vec3& point) {
    const std::optional<std::uint32_t> nearest = nearest_node(graph, point);
    if (!nearest || !graph.floorless_nodes.contains(*nearest)) return nearest;
    GraphBestScore best;
    walk_cell_window(graph, cell_of_point(graph, point), GRAPH_NEAR_WINDOW, [&](std::uint32_t id) {
        if (graph.floorless_nodes.contains(id) || at(graph.edges, id).empty()) return;
        const math::Vec3& q = at(graph.positions, id);
        const math::Vec3 d = math::sub(q, point);
        // The negated `<=` turns away a NaN distance too. This is the straight 3D distance, not
        // the height-weighted score that ranks the nodes that pass.
        if (!(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) <= GRAPH_USABLE_REACH)) return;
        best.offer(id, node_score(q, point));
    });
    return best.id ? best.id : nearest;
}

std::vector<std::uint32_t> nodes_within_radius(const NavGraph& graph, const math::Vec3& point,
                                               float half_width, float half_height) {
    std::vector<std::uint32_t> out;
    // Rounding up makes the window cover the whole box: 100 units at spacing 48 give 3 cells each
    // way. A half width of -100 gives -2, which walks no cell.
    const std::int32_t k = saturate_to_i32(std::ceil(half_width / graph.spacing));
    walk_cell_window(graph, cell_of_point(graph, point), k, [&](std::uint32_t id) {
        const math::Vec3& q = at(graph.positions, id);
        if (std::fabs(q[0] - point[0]) < half_width && std::fabs(q[1] - point[1]) < half_width &&
            std::fabs(q[2] - point[2]) < half_height)
            out.push_back(id);
    });
    return out;
}

std::optional<std::uint32_t> largest_component(const NavGraph& graph) {
    std::optional<std::uint32_t> best;
    for (std::uint32_t c = 0; c < graph.component_nodes.size(); ++c) {
        if (!best || graph.component_nodes[c].size() >= graph.component_nodes[*best].size()) best = c;
    }
    return best;
}

bool point_is_stranded(const NavGraph& graph, const math::Vec3& point,
                       std::span<const math::Vec3> references) {
    const std::optional<std::uint32_t> near = nearest_node(graph, point);
    // The answer rests on this node's component, so with no node near, or one over 18 units above
    // or below, the point is not called stranded.
    if (!near || std::fabs(at(graph.positions, *near)[2] - point[2]) > GRAPH_STRANDED_HEIGHT) return false;
    const std::optional<std::uint32_t> largest = largest_component(graph);
    if (!largest) return false;
    const std::uint32_t own = at(graph.node_component, *near);
    if (component_bit(at(graph.component_reach, own), *largest)) return false;
    for (const math::Vec3& reference : references) {
        const std::optional<std::uint32_t> m = nearest_node(graph, reference);
        if (!m) continue;
        const ComponentBits& reach = at(graph.component_reach, at(graph.node_component, *m));
        // A reference that reaches the largest component is passed over even if it also reaches
        // the point; only one that is itself cut off can clear the point.
        if (component_bit(reach, *largest)) continue;
        if (component_bit(reach, own)) return false;
    }
    return true;
}

}  // namespace brov::nav
