#include "nav/route_search.h"

#include <algorithm>
#include <bit>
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

bool route_blocked(const std::vector<NodePair>& blocked, std::uint32_t from, std::uint32_t to) {
    return std::find(blocked.begin(), blocked.end(), NodePair{from, to}) != blocked.end();
}

// The frontier is a 4-ary min-heap of open keys: half the depth of a
// binary one, and each comparison one of two integers. It takes the
// entries out in the same order as any heap under `open_entry_after`, since
// that order is total but for copies of one entry, which are alike.
constexpr std::size_t ROUTE_HEAP_ARITY = 4;
static_assert(ROUTE_HEAP_ARITY == 4, "route_least_child picks among four children");

// Inlined into the search loop, which would otherwise keep its pointers on
// the stack across the call.
[[gnu::always_inline]] inline void route_push(std::vector<std::uint64_t>& heap, std::uint64_t key) {
    std::size_t i = heap.size();
    heap.push_back(key);
    while (i > 0) {
        const std::size_t parent = (i - 1) / ROUTE_HEAP_ARITY;
        if (heap[parent] <= key) break;
        heap[i] = heap[parent];
        i = parent;
    }
    heap[i] = key;
}

// The least of the children at [first, end), by value and place; the
// comparisons pick without a branch, since which child wins is a coin toss
// to the predictor.
struct RouteChild {
    std::uint64_t key;
    std::size_t at;
};

RouteChild route_least_child(const std::uint64_t* heap, std::size_t first, std::size_t end) {
    RouteChild best{heap[first], first};
    if (end - first == ROUTE_HEAP_ARITY) {
        const std::uint64_t k1 = heap[first + 1];
        const std::uint64_t k2 = heap[first + 2];
        const std::uint64_t k3 = heap[first + 3];
        const bool low_second = k1 < best.key;
        const std::uint64_t low = low_second ? k1 : best.key;
        const std::size_t low_at = low_second ? first + 1 : first;
        const bool high_second = k3 < k2;
        const std::uint64_t high = high_second ? k3 : k2;
        const std::size_t high_at = high_second ? first + 3 : first + 2;
        const bool take_high = high < low;
        return {take_high ? high : low, take_high ? high_at : low_at};
    }
    for (std::size_t c = first + 1; c < end; ++c) {
        const std::uint64_t k = heap[c];
        const bool less = k < best.key;
        best.key = less ? k : best.key;
        best.at = less ? c : best.at;
    }
    return best;
}

// Inlined for the same reason as `route_push`.
[[gnu::always_inline]] inline void route_pop(std::vector<std::uint64_t>& heap) {
    const std::uint64_t last = heap.back();
    heap.pop_back();
    const std::size_t n = heap.size();
    if (n == 0) return;
    std::uint64_t* const h = heap.data();
    std::size_t i = 0;
    for (;;) {
        const std::size_t first = ROUTE_HEAP_ARITY * i + 1;
        if (first >= n) break;
        const RouteChild best = route_least_child(h, first, std::min(first + ROUTE_HEAP_ARITY, n));
        if (best.key >= last) break;
        h[i] = best.key;
        i = best.at;
    }
    h[i] = last;
}

// `open_key` for the search's own entries, whose estimates are sums of
// lengths and never NaN but for a NaN in the graph's positions, which the
// general form still serves.
std::uint64_t route_key(float estimate, std::uint32_t node) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(estimate);
    if ((bits & 0x7FFFFFFFu) > 0x7F800000u) return open_key({estimate, node});
    // The order key's sign flip folded in: a positive float gets its top bit
    // set, a negative one all its bits flipped.
    const std::uint32_t order = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
    return (std::uint64_t{order} << 32) | node;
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

// A node list that holds something, else none: an empty list rules out no
// node and costs no search.
const std::vector<std::uint32_t>* route_list_in_use(const SharedNodeList& nodes) {
    return nodes && !nodes->empty() ? nodes.get() : nullptr;
}

bool route_in(const std::vector<std::uint32_t>* nodes, std::uint32_t id) {
    return nodes != nullptr && std::binary_search(nodes->begin(), nodes->end(), id);
}

// The edge table of a graph: its own once finished; for one that never was
// (a test's hand-made graph), one laid out for the search at hand.
struct RouteTableView {
    const std::uint32_t* start = nullptr;
    const RouteEdge* edges = nullptr;
};

void lay_out_route_edges(const NavGraph& graph, std::vector<std::uint32_t>& start, std::vector<RouteEdge>& out) {
    const std::size_t count = graph.positions.size();
    start.assign(count + 1, 0);
    out.clear();
    for (std::size_t i = 0; i < count; ++i) {
        start[i] = static_cast<std::uint32_t>(out.size());
        if (i >= graph.edges.size()) continue;
        for (const NavEdge& edge : graph.edges[i]) {
            if (edge.target >= count) internal_error("route edge target past the node count");
            out.push_back(RouteEdge{edge.target, route_distance(graph.positions[i], graph.positions[edge.target]),
                                    edge.flag0, edge.flag3});
        }
    }
    start[count] = static_cast<std::uint32_t>(out.size());
}

RouteTableView route_table_of(const NavGraph& graph) {
    if (graph.route_edge_start.size() == graph.positions.size() + 1) {
        return {graph.route_edge_start.data(), graph.route_edges.data()};
    }
    thread_local std::vector<std::uint32_t> start;
    thread_local std::vector<RouteEdge> edges;
    lay_out_route_edges(graph, start, edges);
    return {start.data(), edges.data()};
}

// The start's entries of a request both of whose ids are nodes: cost 0,
// reached, and its one open entry.
void route_reach_start(PathRequest& request, const NavGraph& graph) {
    const std::uint32_t start = request.start;
    const float distance = route_distance(graph.positions[start], graph.positions[request.goal]);
    request.cost_so_far[start] = 0.0f;
    request.goal_distance[start] = distance;
    request.reached.push_back(start);
    route_push(request.open, open_key({distance, start}));
}

}  // namespace

void fill_route_edges(NavGraph& graph) { lay_out_route_edges(graph, graph.route_edge_start, graph.route_edges); }

const SharedNodeList& shared_empty_node_list() {
    static const SharedNodeList empty = std::make_shared<const std::vector<std::uint32_t>>();
    return empty;
}

std::uint64_t open_key(const OpenEntry& entry) {
    // The estimate's order key with its sign flipped orders as an unsigned
    // number, and the node id below it breaks ties.
    const std::uint32_t order = static_cast<std::uint32_t>(float_order_key(entry.estimate)) ^ 0x80000000u;
    return (std::uint64_t{order} << 32) | entry.node;
}

OpenEntry open_entry_of(std::uint64_t key) {
    // The order key flips all but the sign of a negative float's bits, and
    // so does its inverse.
    const std::uint32_t order = static_cast<std::uint32_t>(key >> 32) ^ 0x80000000u;
    const std::uint32_t bits = (order & 0x80000000u) != 0 ? order ^ 0x7FFFFFFFu : order;
    return OpenEntry{std::bit_cast<float>(bits), static_cast<std::uint32_t>(key)};
}

bool open_entry_after(const OpenEntry& a, const OpenEntry& b) { return open_key(a) > open_key(b); }

float route_distance(const math::Vec3& a, const math::Vec3& b) {
    const math::Vec3 d = math::sub(a, b);
    return std::sqrt(math::dot_xy_then_z(d, d));
}

void reset_path_search(PathRequest& request, const NavGraph& graph, std::uint32_t start, std::uint32_t goal,
                       std::vector<NodePair> blocked) {
    const std::size_t count = graph.positions.size();
    request.blocked_pairs = std::move(blocked);
    request.penalised_pairs.clear();
    request.cost_so_far.assign(count, std::numeric_limits<float>::infinity());
    request.came_from.assign(count, NO_PREDECESSOR);
    request.closed.assign(count, 0);
    request.goal_distance.resize(count);
    request.reached.clear();
    request.open.clear();
    request.avoid_nodes = shared_empty_node_list();
    request.give_way_nodes = shared_empty_node_list();
    request.jitter_seed = 0;
    request.start = start;
    request.goal = goal;
    request.penalty_factor = 1.0f;
    request.flag0_extra_cost = 0.0f;
    request.flag3_always = false;
    if (start < count && goal < count) {
        route_reach_start(request, graph);
    }
}

PathRequest init_path_search(const NavGraph& graph, std::uint32_t start, std::uint32_t goal,
                             std::vector<NodePair> blocked) {
    PathRequest request;
    reset_path_search(request, graph, start, goal, std::move(blocked));
    return request;
}

PathRequest init_path_search(const NavGraph& graph, std::uint32_t start, std::uint32_t goal,
                             std::vector<NodePair> blocked, RouteBends bends) {
    PathRequest request = init_path_search(graph, start, goal, std::move(blocked));
    request.penalised_pairs = std::move(bends.penalised_pairs);
    request.penalty_factor = bends.penalty_factor;
    request.jitter_seed = bends.jitter_seed;
    request.flag0_extra_cost = bends.flag0_extra_cost;
    request.flag3_always = bends.flag3_always;
    with_avoid_nodes(request, std::move(bends.avoid_nodes));
    with_give_way_nodes(request, std::move(bends.give_way_nodes));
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

namespace {

// The search's loop, once with every bend a request can carry and once for a
// plain request (no blocked pairs, node lists, penalties, jitter or jump
// cost), whose edges then cost their length and a damaging drop its
// surcharge; both answer alike for a plain request.
template <bool BENT>
PathResult route_run(PathRequest& request, const NavGraph& graph, std::uint32_t& budget) {
    // Every id read goes through one check against the shortest of the
    // lists it indexes, in place of a check per list.
    const std::size_t limit = std::min({graph.positions.size(), request.cost_so_far.size(),
                                        request.came_from.size(), request.closed.size(),
                                        request.goal_distance.size()});
    const auto checked = [limit](std::uint32_t id) {
        if (id >= limit) internal_error("route search id outside the graph");
        return id;
    };
    const math::Vec3* positions = graph.positions.data();
    const RouteTableView table = route_table_of(graph);
    float* cost_so_far = request.cost_so_far.data();
    std::uint32_t* came_from = request.came_from.data();
    std::uint8_t* closed = request.closed.data();
    float* goal_distance = request.goal_distance.data();
    std::vector<std::uint64_t>& open = request.open;
    std::vector<std::uint32_t>& reached = request.reached;
    const std::uint32_t goal = request.goal;
    const math::Vec3& goal_point = positions[checked(goal)];
    const std::vector<std::uint32_t>* avoid = route_list_in_use(request.avoid_nodes);
    const std::vector<std::uint32_t>* give_way = route_list_in_use(request.give_way_nodes);
    const bool any_blocked = !request.blocked_pairs.empty();
    const bool any_penalised = !request.penalised_pairs.empty();
    const bool flag3_off = BENT && !request.flag3_always && (any_blocked || give_way != nullptr);
    const std::uint64_t jitter_seed = request.jitter_seed;
    const float flag0_extra_cost = request.flag0_extra_cost;
    const float penalty_scale = request.penalty_factor + 1.0f;
    while (!open.empty()) {
        const std::uint64_t top = open.front();
        const std::uint32_t n = checked(static_cast<std::uint32_t>(top));
        if (n == goal) return {PathOutcome::Path, route_walk_back(request)};
        const float cost_here = cost_so_far[n];
        // Every node on the frontier was reached, so its distance is kept.
        const bool stale = open_entry_of(top).estimate > goal_distance[n] + cost_here + ROUTE_STALE_SLACK;
        if (!stale && budget == 0) return {PathOutcome::BudgetExhausted, {}};
        route_pop(open);
        if (stale) continue;
        --budget;
        closed[n] = 1;
        const RouteEdge* const edges_end = table.edges + table.start[n + 1];
        for (const RouteEdge* edge = table.edges + table.start[n]; edge != edges_end; ++edge) {
            const std::uint32_t t = checked(edge->target);
            if (closed[t] != 0) continue;
            float surcharge = 0.0f;
            float length = edge->length;
            if constexpr (BENT) {
                const math::Vec3& here = positions[n];
                const math::Vec3& there = positions[t];
                if (any_blocked && route_blocked(request.blocked_pairs, n, t)) continue;
                if (t != goal && (route_in(avoid, t) || route_in(give_way, t))) continue;
                if (edge->damaging) {
                    if (flag3_off) continue;
                    surcharge = FLAG3_SURCHARGE;
                }
                if (jitter_seed != 0) length = length * route_jitter_factor(jitter_seed, here, there);
                if (any_penalised &&
                    std::binary_search(request.penalised_pairs.begin(), request.penalised_pairs.end(),
                                       NodePair{std::min(n, t), std::max(n, t)}))
                    length = length * penalty_scale;
                if (flag0_extra_cost > 0.0f && edge->jump) length = length + flag0_extra_cost;
            } else {
                if (edge->damaging) surcharge = FLAG3_SURCHARGE;
            }
            const float candidate = surcharge + (length + cost_here);
            const float known = cost_so_far[t];
            if (known > candidate) {
                if (known == std::numeric_limits<float>::infinity()) {
                    reached.push_back(t);
                    goal_distance[t] = route_distance(positions[t], goal_point);
                }
                cost_so_far[t] = candidate;
                came_from[t] = n;
                route_push(open, route_key(candidate + goal_distance[t], t));
                // Most nodes reached are expanded soon after, and their
                // edges are the search's one far read: start it now.
                __builtin_prefetch(table.edges + table.start[t]);
            }
        }
    }
    return {PathOutcome::NoPath, {}};
}

// `reset_path_search` for a request only this file's searches ever wrote,
// already sized for `graph`: only the nodes the last search reached are put
// back.
void reset_reused_search(PathRequest& request, const NavGraph& graph, std::uint32_t start, std::uint32_t goal,
                         std::span<const NodePair> blocked) {
    const std::size_t count = graph.positions.size();
    if (request.cost_so_far.size() != count || request.came_from.size() != count ||
        request.closed.size() != count || request.goal_distance.size() != count) {
        reset_path_search(request, graph, start, goal, {blocked.begin(), blocked.end()});
        return;
    }
    for (const std::uint32_t id : request.reached) {
        request.cost_so_far[id] = std::numeric_limits<float>::infinity();
        request.came_from[id] = NO_PREDECESSOR;
        request.closed[id] = 0;
    }
    request.reached.clear();
    request.blocked_pairs.assign(blocked.begin(), blocked.end());
    request.open.clear();
    request.start = start;
    request.goal = goal;
    if (start < count && goal < count) route_reach_start(request, graph);
}

}  // namespace

PathResult astar_search(PathRequest& request, const NavGraph& graph, std::uint32_t& budget) {
    // A request made for an id that is not a node has nothing open.
    if (request.open.empty()) return {PathOutcome::NoPath, {}};
    const bool bent = !request.blocked_pairs.empty() || !request.penalised_pairs.empty() ||
                      route_list_in_use(request.avoid_nodes) != nullptr ||
                      route_list_in_use(request.give_way_nodes) != nullptr || request.jitter_seed != 0 ||
                      request.flag0_extra_cost > 0.0f;
    return bent ? route_run<true>(request, graph, budget) : route_run<false>(request, graph, budget);
}

bool component_reaches(const NavGraph& graph, std::uint32_t start, std::uint32_t goal) {
    if (start >= graph.node_component.size() || goal >= graph.node_component.size()) return false;
    const std::uint32_t from = graph.node_component[start];
    if (from >= graph.component_reach.size()) return false;
    return component_bit(graph.component_reach[from], graph.node_component[goal]);
}

std::optional<std::vector<std::uint32_t>> find_path(const NavGraph& graph, std::uint32_t start, std::uint32_t goal,
                                                    std::span<const NodePair> blocked) {
    if (!component_reaches(graph, start, goal)) return std::nullopt;
    // One request per thread, its per-node lists kept from one search to
    // the next.
    thread_local PathRequest request;
    reset_reused_search(request, graph, start, goal, blocked);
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
