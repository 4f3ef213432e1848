/*
 * Turns a graph's raw nodes and edges into component tables and answers reachability questions
 * from them. The edges are packed into flat adjacency lists and labelled twice, once with every
 * edge and once without the flag3 ones. The first labelling yields the member lists and reach bit
 * sets, the second only decides which nodes count as main. finish_nav_graph must therefore run
 * before the queries below it, which read those tables and do not compute them. The queries work
 * on whole components first and look at single nodes only inside the reachable ones.
 */
#include "nav/finish.h"

#include <cmath>
#include <set>

#include "base/internal_error.h"
#include "nav/route_search.h"

namespace brov::nav {

namespace {

// Adjacency lists packed in one array: node u's targets are
// targets[offsets[u]] to targets[offsets[u + 1]], in stored order.
struct FinishAdjacency {
    // Holds one entry more than there are nodes and starts with 0, so a node without targets has
    // two equal neighbouring offsets and of() gives an empty span for it.
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> targets;

    std::span<const std::uint32_t> of(std::uint32_t u) const {
        return std::span<const std::uint32_t>(targets).subspan(offsets[u], offsets[u + 1] - offsets[u]);
    }
};

FinishAdjacency finish_adjacency(const NavGraph& graph, LabelEdges which) {
    const auto n = static_cast<std::uint32_t>(graph.positions.size());
    FinishAdjacency out;
    out.offsets.reserve(std::size_t{n} + 1);
    out.offsets.push_back(0);
    for (std::uint32_t u = 0; u < n; ++u) {
        // The edge table may be shorter than the position table. A node past its end still gets
        // its closing offset, and so an empty list.
        if (u < graph.edges.size()) {
            for (const NavEdge& edge : graph.edges[u]) {
                // Tested before the flag3 filter, so a bad target is reported even on an edge that
                // would be dropped. The later passes index by target without a check of their own
                // and rely on this one.
                if (edge.target >= n) internal_error("nav edge target past the node count");
                if (which == LabelEdges::WithoutFlag3 && edge.flag3) continue;
                out.targets.push_back(edge.target);
            }
        }
        out.offsets.push_back(static_cast<std::uint32_t>(out.targets.size()));
    }
    return out;
}

// The reverse lists: for each u ascending and each of its targets v in
// order, u appended to v's list.
FinishAdjacency finish_reverse(const FinishAdjacency& forward, std::uint32_t n) {
    // A counting sort by target. With three nodes and edges 0 -> 1 and 2 -> 1, the counts become
    // offsets {0, 0, 2, 2}, and node 1's list is filled as {0, 2}.
    FinishAdjacency out;
    out.offsets.assign(std::size_t{n} + 1, 0);
    for (const std::uint32_t v : forward.targets) ++out.offsets[std::size_t{v} + 1];
    for (std::uint32_t v = 0; v < n; ++v) out.offsets[v + 1] += out.offsets[v];
    out.targets.resize(forward.targets.size());
    // The write positions are a copy, because they advance while the lists are filled and the
    // offsets must keep pointing at each list's start.
    std::vector<std::uint32_t> fill(out.offsets.begin(), out.offsets.end() - 1);
    for (std::uint32_t u = 0; u < n; ++u) {
        for (const std::uint32_t v : forward.of(u)) out.targets[fill[v]++] = u;
    }
    return out;
}

bool finish_in_main(const NavGraph& graph, std::uint32_t id) {
    if (id >= graph.in_main_component.size()) internal_error("index out of range");
    return graph.in_main_component[id];
}

constexpr float FINISH_FAR_GOAL = 1000.0f;
constexpr int FINISH_GOAL_DRAWS = 8;

}  // namespace

// The first pass walks forward edges depth first and records nodes as they finish; the second
// takes them in reverse finishing order and floods along reversed edges. Labels thus come out
// dense from 0, and an edge between two components leads from the lower label to the higher. Both
// passes keep their own stacks, so a long chain of nodes does not deepen the call stack.
std::vector<std::uint32_t> label_components(const NavGraph& graph, LabelEdges which) {
    const auto n = static_cast<std::uint32_t>(graph.positions.size());
    const FinishAdjacency adjacency = finish_adjacency(graph, which);

    std::vector<bool> visited(n, false);
    std::vector<std::uint32_t> finished;
    finished.reserve(n);
    std::vector<std::pair<std::uint32_t, std::size_t>> stack;
    for (std::uint32_t s = 0; s < n; ++s) {
        if (visited[s]) continue;
        visited[s] = true;
        stack.emplace_back(s, 0);
        while (!stack.empty()) {
            // Both names refer into the stack's storage. That is why k is advanced before the
            // push, which may reallocate, and u is recorded before the pop.
            auto& [u, k] = stack.back();
            const std::span<const std::uint32_t> next_targets = adjacency.of(u);
            if (k < next_targets.size()) {
                const std::uint32_t v = next_targets[k];
                ++k;
                if (!visited[v]) {
                    visited[v] = true;
                    stack.emplace_back(v, 0);
                }
            } else {
                finished.push_back(u);
                stack.pop_back();
            }
        }
    }

    const FinishAdjacency reverse = finish_reverse(adjacency, n);

    // Labels stay below the node count, so this value cannot collide with a real one.
    constexpr std::uint32_t none = UINT32_MAX;
    std::vector<std::uint32_t> labels(n, none);
    std::uint32_t next = 0;
    std::vector<std::uint32_t> pending;
    for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
        if (labels[*it] != none) continue;
        labels[*it] = next;
        pending.push_back(*it);
        while (!pending.empty()) {
            const std::uint32_t x = pending.back();
            pending.pop_back();
            // A predecessor outside the current component already has its label, since its
            // component finished later and was taken earlier. The flood therefore stops exactly at
            // the component's border.
            for (const std::uint32_t y : reverse.of(x)) {
                if (labels[y] != none) continue;
                labels[y] = next;
                pending.push_back(y);
            }
        }
        ++next;
    }
    return labels;
}

// The first labelling checks the edge targets before any field is replaced. A bad seed is found
// later: node_component is new by then, while the other tables still hold their old contents.
void finish_nav_graph(NavGraph& graph) {
    const auto n = static_cast<std::uint32_t>(graph.positions.size());
    graph.node_component = label_components(graph, LabelEdges::All);
    const std::vector<std::uint32_t> dry = label_components(graph, LabelEdges::WithoutFlag3);

    // Labels are dense from 0, so a vector indexed by label counts them in
    // label order.
    std::vector<std::size_t> counts;
    for (const std::uint32_t label : dry) {
        if (label >= counts.size()) counts.resize(std::size_t{label} + 1, 0);
        ++counts[label];
    }
    // As soon as there is one seed, only components holding a seed can become main, however large
    // the others are. Repeated seeds change nothing.
    std::vector<bool> seeded(counts.size(), false);
    bool any_seed = false;
    for (const std::uint32_t seed : graph.seed_nodes) {
        if (seed >= n) internal_error("nav seed node past the node count");
        seeded[dry[seed]] = true;
        any_seed = true;
    }
    std::optional<std::uint32_t> main;
    std::size_t main_count = 0;
    for (std::uint32_t label = 0; label < counts.size(); ++label) {
        if (any_seed && !seeded[label]) continue;
        // Labels are visited upwards, so on equal counts the higher label wins: counts {2, 2}
        // without seeds choose label 1. The choice stays empty only for a graph without nodes.
        if (!main || counts[label] >= main_count) {
            main = label;
            main_count = counts[label];
        }
    }
    graph.in_main_component.assign(n, false);
    for (std::uint32_t i = 0; i < n; ++i) graph.in_main_component[i] = main && dry[i] == *main;

    std::uint32_t components = 0;
    // Labels are dense, so the highest one plus 1 is the number of components, and 0 when there
    // are no nodes.
    for (const std::uint32_t label : graph.node_component) components = std::max(components, label + 1);
    graph.component_nodes.assign(components, {});
    // Nodes are added in ascending order, which leaves each member list sorted by id.
    for (std::uint32_t i = 0; i < n; ++i) graph.component_nodes[graph.node_component[i]].push_back(i);

    // The links between components, as sets, so parallel edges between the same two components are
    // followed once.
    std::vector<std::set<std::uint32_t>> linked(components);
    for (std::uint32_t i = 0; i < n && i < graph.edges.size(); ++i) {
        for (const NavEdge& edge : graph.edges[i]) {
            const std::uint32_t to = at(graph.node_component, edge.target);
            if (to != graph.node_component[i]) linked[graph.node_component[i]].insert(to);
        }
    }
    // Rounded up to whole words: 64 components need one word, 65 need two.
    const std::size_t words = (std::size_t{components} + 63) / 64;
    graph.component_reach.assign(components, ComponentBits(words, 0));
    std::vector<std::uint32_t> pending;
    for (std::uint32_t c = 0; c < components; ++c) {
        ComponentBits& bits = graph.component_reach[c];
        // A component reaches itself even without any edge. Component 69, for example, is bit 5 of
        // word 1.
        bits[c / 64] |= std::uint64_t{1} << (c % 64);
        pending.push_back(c);
        while (!pending.empty()) {
            const std::uint32_t x = pending.back();
            pending.pop_back();
            for (const std::uint32_t y : linked[x]) {
                // The reach set doubles as the visited set of this walk, so it has to start out
                // all zero.
                if (component_bit(bits, y)) continue;
                bits[y / 64] |= std::uint64_t{1} << (y % 64);
                pending.push_back(y);
            }
        }
    }
    fill_route_edges(graph);
}

std::pair<bool, std::uint32_t> node_reaches(const NavGraph& graph, std::uint32_t a, std::uint32_t b) {
    const ComponentBits& reach = at(graph.component_reach, at(graph.node_component, a));
    if (component_bit(reach, at(graph.node_component, b))) return {true, b};
    const math::Vec3& p = at(graph.positions, b);
    std::optional<std::uint32_t> kept;
    std::int32_t kept_key = 0;
    // Components are walked in label order, so nodes do not arrive in id order. Equal distances
    // are therefore settled by an explicit comparison of ids.
    for (std::uint32_t c = 0; c < graph.component_nodes.size(); ++c) {
        if (!component_bit(reach, c)) continue;
        for (const std::uint32_t member : graph.component_nodes[c]) {
            const math::Vec3 d = math::sub(at(graph.positions, member), p);
            // The squared distance orders nodes like the distance itself and saves the root.
            // Comparing integer keys gives a NaN distance a definite place too.
            const std::int32_t key = float_order_key((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
            if (!kept || key < kept_key || (key == kept_key && member < *kept)) {
                kept = member;
                kept_key = key;
            }
        }
    }
    // a's own component is always in its reach set, so something is kept.
    if (!kept) internal_error("nav component reaches nothing");
    return {*kept != a, *kept};
}

// Size is compared first and own membership second, so a's own component wins only among equal
// sizes: (2, true) beats (2, false) but loses to (3, false). The span points into the graph's
// member list and is valid only while that list is unchanged.
std::optional<std::span<const std::uint32_t>> largest_reachable_component(const NavGraph& graph,
                                                                          std::uint32_t a) {
    if (a >= graph.node_component.size()) return std::nullopt;
    const std::uint32_t own = graph.node_component[a];
    const ComponentBits& reach = at(graph.component_reach, own);
    std::optional<std::uint32_t> chosen;
    std::pair<std::size_t, bool> chosen_key{0, false};
    for (std::uint32_t c = 0; c < graph.component_nodes.size(); ++c) {
        if (!component_bit(reach, c)) continue;
        const std::pair<std::size_t, bool> key{graph.component_nodes[c].size(), c == own};
        if (!chosen || key >= chosen_key) {
            chosen = c;
            chosen_key = key;
        }
    }
    if (!chosen) return std::nullopt;
    return std::span<const std::uint32_t>(graph.component_nodes[*chosen]);
}

std::optional<std::uint32_t> pick_far_goal_node(const NavGraph& graph, std::uint32_t a, const math::Vec3& p,
                                                const std::function<std::int32_t()>& random) {
    const std::optional<std::span<const std::uint32_t>> members = largest_reachable_component(graph, a);
    if (!members || members->empty()) return std::nullopt;
    const bool a_main = finish_in_main(graph, a);
    std::optional<std::uint32_t> farthest;
    float farthest_distance = 0.0f;
    for (int draw = 0; draw < FINISH_GOAL_DRAWS; ++draw) {
        // Widened with its sign and then read as unsigned, so a negative draw still gives a valid
        // index: -1 becomes 2^64 - 1, which modulo 6 is 3.
        const auto wide = static_cast<std::uint64_t>(static_cast<std::int64_t>(random()));
        const std::uint32_t candidate = (*members)[static_cast<std::size_t>(wide % members->size())];
        // A refused candidate still uses up its draw, so the result can be empty although some
        // member would have qualified.
        if (graph.floorless_nodes.contains(candidate)) continue;
        // The members come from the labelling over all edges, so they may include nodes that are
        // joined to the main component only through flag3 edges.
        if (a_main && !finish_in_main(graph, candidate)) continue;
        const math::Vec3 d = math::sub(at(graph.positions, candidate), p);
        const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (distance >= FINISH_FAR_GOAL) return candidate;
        // Strictly farther, so among equally distant candidates the one drawn first is kept.
        if (!farthest || distance > farthest_distance) {
            farthest = candidate;
            farthest_distance = distance;
        }
    }
    return farthest;
}

}  // namespace brov::nav
