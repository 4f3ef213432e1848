#include "nav/route_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/hash.h"
#include "base/internal_error.h"
#include "nav/finish.h"

namespace brov::nav {
namespace {

constexpr float ROUTE_STALE_SLACK = 0.001f;
// 1 / 768: the sum of an edge's two end points over this is the 384-unit
// cell of its midpoint.
constexpr float ROUTE_JITTER_CELL_SCALE = 0.0013020834f;
constexpr int ROUTE_AWAY_DRAWS = 12;

bool route_in_sorted(const SharedNodeList& nodes, std::uint32_t id) {
    return nodes && std::binary_search(nodes->begin(), nodes->end(), id);
}

bool route_blocked(const std::vector<NodePair>& blocked, std::uint32_t from, std::uint32_t to) {
    return std::find(blocked.begin(), blocked.end(), NodePair{from, to}) != blocked.end();
}

void route_push(PathRequest& request, OpenEntry entry) {
    request.open.push_back(entry);
    std::push_heap(request.open.begin(), request.open.end(), open_entry_after);
}

std::vector<std::uint32_t> route_walk_back(const PathRequest& request) {
    std::vector<std::uint32_t> path{request.goal};
    // Each predecessor was closed before the node it leads to was reached,
    // so the walk back ends at the start within the node count.
    while (path.back() != request.start) {
        if (path.size() > request.came_from.size()) internal_error("route predecessors form a loop");
        path.push_back(at(request.came_from, path.back()));
    }
    std::reverse(path.begin(), path.end());
    return path;
}

}  // namespace

const SharedNodeList& shared_empty_node_list() {
    static const SharedNodeList empty = std::make_shared<const std::vector<std::uint32_t>>();
    return empty;
}

bool open_entry_after(const OpenEntry& a, const OpenEntry& b) {
    const std::int32_t ka = float_order_key(a.estimate);
    const std::int32_t kb = float_order_key(b.estimate);
    return ka != kb ? ka > kb : a.node > b.node;
}

float route_distance(const math::Vec3& a, const math::Vec3& b) {
    const math::Vec3 d = math::sub(a, b);
    return std::sqrt(math::dot_xy_then_z(d, d));
}

PathRequest init_path_search(const NavGraph& graph, std::uint32_t start, std::uint32_t goal,
                             std::vector<NodePair> blocked) {
    const std::size_t count = graph.positions.size();
    PathRequest request;
    request.blocked_pairs = std::move(blocked);
    request.cost_so_far.assign(count, std::numeric_limits<float>::infinity());
    request.came_from.assign(count, NO_PREDECESSOR);
    request.closed.assign(count, 0);
    request.start = start;
    request.goal = goal;
    if (start < count && goal < count) {
        request.cost_so_far[start] = 0.0f;
        route_push(request, {route_distance(graph.positions[start], graph.positions[goal]), start});
    }
    return request;
}

PathRequest& with_avoid_nodes(PathRequest& request, SharedNodeList nodes) {
    request.avoid_nodes = std::move(nodes);
    return request;
}

PathRequest& with_give_way_nodes(PathRequest& request, SharedNodeList nodes) {
    request.give_way_nodes = std::move(nodes);
    return request;
}

float route_jitter_factor(std::uint64_t seed, const math::Vec3& a, const math::Vec3& b) {
    if (seed == 0) return 1.0f;
    const std::int32_t cx = saturate_to_i32(std::floor((b[0] + a[0]) * ROUTE_JITTER_CELL_SCALE));
    const std::int32_t cy = saturate_to_i32(std::floor((b[1] + a[1]) * ROUTE_JITTER_CELL_SCALE));
    const std::uint64_t key =
        (std::uint64_t{static_cast<std::uint32_t>(cx)} << 32) | static_cast<std::uint32_t>(cy);
    // The top 24 bits of the mix, a number in [0, 1).
    const float u = static_cast<float>(splitmix64(seed ^ key) >> 40) * 0x1p-24f;
    return ((u * 2.0f) - 1.0f) * 0.25f + 1.0f;
}

PathResult astar_search(PathRequest& request, const NavGraph& graph, std::uint32_t& budget) {
    // A request made for an id that is not a node has nothing open.
    if (request.open.empty()) return {PathOutcome::NoPath, {}};
    const math::Vec3& goal_point = at(graph.positions, request.goal);
    const bool empty_give_way = !request.give_way_nodes || request.give_way_nodes->empty();
    const bool flag3_off = !request.flag3_always && (!request.blocked_pairs.empty() || !empty_give_way);
    while (!request.open.empty()) {
        const OpenEntry top = request.open.front();
        const std::uint32_t n = top.node;
        if (n == request.goal) return {PathOutcome::Path, route_walk_back(request)};
        const math::Vec3& here = at(graph.positions, n);
        const float cost_here = at(request.cost_so_far, n);
        const bool stale = top.estimate > route_distance(here, goal_point) + cost_here + ROUTE_STALE_SLACK;
        if (!stale && budget == 0) return {PathOutcome::BudgetExhausted, {}};
        std::pop_heap(request.open.begin(), request.open.end(), open_entry_after);
        request.open.pop_back();
        if (stale) continue;
        --budget;
        at(request.closed, n) = 1;
        for (const NavEdge& edge : at(graph.edges, n)) {
            const std::uint32_t t = edge.target;
            if (at(request.closed, t) != 0) continue;
            if (route_blocked(request.blocked_pairs, n, t)) continue;
            if (t != request.goal &&
                (route_in_sorted(request.avoid_nodes, t) || route_in_sorted(request.give_way_nodes, t)))
                continue;
            float surcharge = 0.0f;
            if (edge.flag3) {
                if (flag3_off) continue;
                surcharge = FLAG3_SURCHARGE;
            }
            const math::Vec3& there = at(graph.positions, t);
            float length = route_distance(here, there);
            if (request.jitter_seed != 0) length = length * route_jitter_factor(request.jitter_seed, here, there);
            if (std::binary_search(request.penalised_pairs.begin(), request.penalised_pairs.end(),
                                   NodePair{std::min(n, t), std::max(n, t)}))
                length = length * (request.penalty_factor + 1.0f);
            if (request.flag0_extra_cost > 0.0f && edge.flag0) length = length + request.flag0_extra_cost;
            const float candidate = surcharge + (length + cost_here);
            float& best = at(request.cost_so_far, t);
            if (best > candidate) {
                best = candidate;
                at(request.came_from, t) = n;
                route_push(request, {candidate + route_distance(there, goal_point), t});
            }
        }
    }
    return {PathOutcome::NoPath, {}};
}

std::optional<std::vector<std::uint32_t>> find_path(const NavGraph& graph, std::uint32_t start, std::uint32_t goal,
                                                    std::span<const NodePair> blocked) {
    if (start >= graph.node_component.size() || goal >= graph.node_component.size()) return std::nullopt;
    const ComponentBits& reach = at(graph.component_reach, graph.node_component[start]);
    if (!component_bit(reach, graph.node_component[goal])) return std::nullopt;
    PathRequest request = init_path_search(graph, start, goal, {blocked.begin(), blocked.end()});
    std::uint32_t budget = 0xFFFFFFFFu;
    PathResult result = astar_search(request, graph, budget);
    if (result.outcome != PathOutcome::Path) return std::nullopt;
    return std::move(result.path);
}

std::optional<std::uint32_t> pick_node_away_from(const NavGraph& graph, std::uint32_t node,
                                                 const math::Vec3& toward, const math::Vec3& away_from,
                                                 const std::function<std::uint32_t()>& random) {
    const std::optional<std::span<const std::uint32_t>> members = largest_reachable_component(graph, node);
    if (!members || members->empty()) return std::nullopt;
    std::uint32_t best = 0;
    bool best_near = false;
    float best_away = 0.0f;
    for (int draw = 0; draw < ROUTE_AWAY_DRAWS; ++draw) {
        const std::uint32_t candidate = (*members)[random() % members->size()];
        const math::Vec3& p = at(graph.positions, candidate);
        const float to_toward = route_distance(p, toward);
        const float to_away = route_distance(p, away_from);
        const bool near = to_away > to_toward;
        if (draw == 0 || (near != best_near && near) || (near == best_near && to_away > best_away)) {
            best = candidate;
            best_near = near;
            best_away = to_away;
        }
    }
    return best;
}

}  // namespace brov::nav
