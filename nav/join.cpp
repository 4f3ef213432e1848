/*
 * Links nodes that cannot reach the graph's largest component, then records unsafe drops and nodes
 * without a floor. A joining pass labels the components, walks outward from the stranded nodes,
 * and turns each usable landing into a new node or into a pair of existing nodes to prove with a
 * second walk. The tests run through parallel_map against a graph nobody writes meanwhile; every
 * write happens in the plain loops between those calls. Answers are read back by index, so worker
 * timing does not affect the result. Drop flags and the floorless set describe the graph as it
 * stands when they are computed, so edges or nodes added later are not covered.
 */
#include "nav/join.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "math/math.h"
#include "nav/finish.h"
#include "nav/growth.h"
#include "nav/links.h"
#include "nav/parallel.h"

namespace brov::nav {

namespace {
constexpr int JOIN_PASSES = 3;
constexpr std::uint32_t JOIN_DIRECTIONS = 32;
constexpr float JOIN_NEAR = 48.0f;
constexpr float JOIN_FAR = 80.0f;
// A landing this close in height to its cell's node reuses that node.
constexpr float JOIN_SAME_HEIGHT = 8.0f;
constexpr float JOIN_DROP_MIN = 1.0f;

// Sets flag2 on the first edge a -> b when it is a jump.
void join_mark_second_jump(NavGraph& graph, std::uint32_t a, std::uint32_t b) {
    for (NavEdge& edge : at(graph.edges, a)) {
        if (edge.target != b) continue;
        // The return sits outside this test, so a plain first edge ends the search and a later
        // jump edge to b stays untouched.
        if (edge.flag0) edge.flag2 = true;
        return;
    }
}

// One joining pass; false when the joining should end.
bool join_pass(NavGraph& graph, const world::CollisionWorld& world, const BuildBounds& bounds,
               std::span<const NoGoVolume> no_go_volumes, const JoinTests& tests) {
    // Labels are computed afresh in each pass, since the nodes and edges of the previous pass can
    // have merged components.
    const std::vector<std::uint32_t> labels = label_components(graph, LabelEdges::All);
    const auto largest = largest_label(labels);
    if (!largest) return false;
    const std::vector<std::uint32_t> stranded = stranded_nodes(graph, labels, *largest);
    if (stranded.empty()) return false;
    const std::unordered_set<std::uint32_t> stranded_set(stranded.begin(), stranded.end());

    const std::vector<JoinCandidate> candidates = collect_join_candidates(graph, stranded);
    const NavGraph& reading = graph;
    const auto landings = parallel_map(
        candidates, [&](const JoinCandidate& c) { return tests.landing(reading, c.node, c.x, c.y); });

    // Landings are applied one by one in candidate order because a new node changes later cell
    // lookups. If one landing makes a node at height 10, a later one at 14 in that cell can find
    // it, 4 units away, and queue a pair instead of making a second node.
    std::vector<NodePair> pairs;
    std::vector<std::uint32_t> new_nodes;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const JoinLanding& landing = landings[i];
        if (landing.kind == WalkJump::None) continue;
        const std::uint32_t s = candidates[i].node;
        const math::Vec3& p = landing.end;
        const NavCell cell = cell_of_point(graph, p);
        if (const auto t = find_cell_node(graph, cell.cx, cell.cy, p[2])) {
            if (std::fabs(at(graph.positions, *t)[2] - p[2]) < JOIN_SAME_HEIGHT) {
                // The pair is only queued: the walk ended near t, not at it, so the way to t's own
                // position still needs proof. A landing on another stranded node is dropped, as it
                // brings s no closer to the largest component.
                if (stranded_set.count(*t) == 0 && !has_edge(graph, s, *t)) pairs.push_back({s, *t});
                continue;
            }
        }
        // These limits guard new nodes only; a landing that reuses a node has already been handled
        // above.
        if (graph.positions.size() >= NAV_NODE_LIMIT || !bounds.contains(p[0], p[1]) ||
            in_no_go_volume(no_go_volumes, p))
            continue;
        const std::uint32_t n = add_nav_node(graph, cell.cx, cell.cy, p);
        // No pair test is needed here, because n stands exactly where the walk from s ended.
        add_or_downgrade_edge(graph, s, n, landing.kind == WalkJump::Jumped);
        if (landing.crouch_jumped) join_mark_second_jump(graph, s, n);
        new_nodes.push_back(n);
    }

    // Several of a node's 64 candidates can land by the same node. Sorting puts equal pairs side
    // by side, so unique leaves one of each and no pair is walked twice.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    const auto proofs =
        parallel_map(pairs, [&](const NodePair& pair) { return tests.pair(reading, pair.first, pair.second); });
    bool changed = false;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (proofs[i].kind == WalkJump::None) continue;
        changed = true;
        const auto [a, b] = pairs[i];
        if (a != b) add_or_downgrade_edge(graph, a, b, proofs[i].kind == WalkJump::Jumped);
        if (proofs[i].tried) join_mark_second_jump(graph, a, b);
    }
    // Without a new node or a proved pair the next pass would start from the same graph, so the
    // joining ends.
    if (new_nodes.empty() && !changed) return false;
    grow_lattice(graph, world, new_nodes, bounds, no_go_volumes);
    return true;
}
}  // namespace

JoinTests walk_join_tests(const world::CollisionWorld& world) {
    // The bodies hold the world by reference, so it must outlive the returned tests.
    return JoinTests{
        [&world](const NavGraph& g, std::uint32_t n, float x, float y) { return join_candidate_walk(world, g, n, x, y); },
        [&world](const NavGraph& g, std::uint32_t a, std::uint32_t b) { return join_pair_walk(world, g, a, b); },
        [&world](const NavGraph& g, std::uint32_t a, std::uint32_t b) { return drop_edge_test(world, g, a, b); },
        [&world](const NavGraph& g, const math::Vec3& p) {
            return floorless_test(world, g.fall_heights.fall_max_height, p);
        },
    };
}

std::optional<std::uint32_t> largest_label(std::span<const std::uint32_t> labels) {
    if (labels.empty()) return std::nullopt;
    std::vector<std::uint32_t> counts;
    for (const std::uint32_t label : labels) {
        // The table grows to the highest label seen: labels 0, 2, 2 give counts 1, 0, 2 and the
        // answer 2.
        if (label >= counts.size()) counts.resize(std::size_t{label} + 1, 0);
        ++counts[label];
    }
    std::uint32_t best = 0;
    for (std::uint32_t c = 1; c < counts.size(); ++c)
        if (counts[c] > counts[best]) best = c;
    return best;
}

std::vector<std::uint32_t> stranded_nodes(const NavGraph& graph, std::span<const std::uint32_t> labels,
                                          std::uint32_t largest) {
    const std::size_t count = graph.positions.size();
    // Edges are reversed so that one flood from the whole largest component finds every node that
    // can reach it, instead of one search per node.
    std::vector<std::vector<std::uint32_t>> predecessors(count);
    for (std::uint32_t a = 0; a < graph.edges.size(); ++a)
        for (const NavEdge& edge : graph.edges[a]) at(predecessors, edge.target).push_back(a);
    std::vector<std::uint8_t> reached(count, 0);
    std::vector<std::uint32_t> stack;
    for (std::uint32_t n = 0; n < count; ++n) {
        if (at(labels, n) != largest) continue;
        reached[n] = 1;
        stack.push_back(n);
    }
    while (!stack.empty()) {
        const std::uint32_t n = stack.back();
        stack.pop_back();
        for (const std::uint32_t p : predecessors[n]) {
            if (reached[p] != 0) continue;
            // Marking on push rather than on pop keeps a node from entering the stack twice, and
            // lets cycles end.
            reached[p] = 1;
            stack.push_back(p);
        }
    }
    std::vector<std::uint32_t> stranded;
    for (std::uint32_t n = 0; n < count; ++n)
        if (reached[n] == 0) stranded.push_back(n);
    return stranded;
}

std::vector<JoinCandidate> collect_join_candidates(const NavGraph& graph, std::span<const std::uint32_t> stranded) {
    std::vector<JoinCandidate> candidates;
    candidates.reserve(stranded.size() * JOIN_DIRECTIONS * 2);
    for (const std::uint32_t s : stranded) {
        const math::Vec3& p = at(graph.positions, s);
        for (std::uint32_t k = 0; k < JOIN_DIRECTIONS; ++k) {
            // For k = 8 this is 8 * 360 / 32 = 90 degrees, about 1.5708 radians. The order of the
            // multiplications fixes the float rounding, which the tests compare exactly.
            const float angle = static_cast<float>(k) * 360.0f * 0.03125f * 0.017453292f;
            const float c = math::cosf(angle);
            const float sn = math::sinf(angle);
            candidates.push_back({s, p[0] + JOIN_NEAR * c, p[1] + JOIN_NEAR * sn});
            candidates.push_back({s, p[0] + JOIN_FAR * c, p[1] + JOIN_FAR * sn});
        }
    }
    return candidates;
}

void join_stranded_nodes(NavGraph& graph, const world::CollisionWorld& world, const BuildBounds& bounds,
                         std::span<const NoGoVolume> no_go_volumes, const JoinTests& tests) {
    for (int pass = 0; pass < JOIN_PASSES; ++pass)
        if (!join_pass(graph, world, bounds, no_go_volumes, tests)) return;
}

std::vector<NodePair> collect_drop_edges(const NavGraph& graph) {
    std::vector<NodePair> pairs;
    for (std::uint32_t a = 0; a < graph.edges.size(); ++a) {
        for (const NavEdge& e : graph.edges[a]) {
            if (!e.flag0 && !e.flag4 && at(graph.positions, e.target)[2] < graph.positions[a][2] - JOIN_DROP_MIN)
                pairs.push_back({a, e.target});
        }
    }
    return pairs;
}

void mark_drop_edges(NavGraph& graph, const PairTest& drop_unsafe) {
    const std::vector<NodePair> pairs = collect_drop_edges(graph);
    const NavGraph& reading = graph;
    const auto unsafe = parallel_map(pairs, [&](const NodePair& pair) -> std::uint8_t {
        return drop_unsafe(reading, pair.first, pair.second) ? 1 : 0;
    });
    // Clearing comes before the answers are written, so flags from an earlier run do not survive
    // on edges that are no longer drops.
    for (std::vector<NavEdge>& edges : graph.edges)
        for (NavEdge& edge : edges) edge.flag3 = false;
    // Two parallel plain edges yield the same pair twice; both entries write to the first edge and
    // the second stays clear.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        for (NavEdge& edge : at(graph.edges, pairs[i].first)) {
            if (edge.target != pairs[i].second) continue;
            edge.flag3 = unsafe[i] != 0;
            break;
        }
    }
}

void fill_floorless_nodes(NavGraph& graph, const JoinTests& tests) {
    const NavGraph& reading = graph;
    const auto floorless = parallel_map(graph.positions, [&](const math::Vec3& p) -> std::uint8_t {
        return tests.floorless(reading, p) ? 1 : 0;
    });
    // Emptying the set first makes a repeated call replace the old answer instead of adding to it.
    graph.floorless_nodes.clear();
    for (std::uint32_t n = 0; n < floorless.size(); ++n)
        if (floorless[n] != 0) graph.floorless_nodes.insert(n);
}

}  // namespace brov::nav
