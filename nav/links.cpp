/*
 * Adds the edges beyond the plain lattice in two steps: its simulated questions run in parallel
 * while the graph stays unchanged, then the answers are applied in item order, so node numbers and
 * edge order do not depend on thread timing. Ladder climbs bring their own nodes, which are then
 * joined to their surroundings by proven walks and used as starts for growth; mantles follow when
 * there is a source. The reverse pass works on edges that already exist.
 */
#include "nav/links.h"

#include <cmath>
#include <utility>

#include "nav/growth.h"
#include "nav/parallel.h"

namespace brov::nav {

namespace {
// Pairs and reverse edges are tried only between nodes this close in height.
constexpr float LINKS_PAIR_HEIGHT = 40.0f;
// The cells around a link node whose nodes it is paired with: 2 each way.
constexpr std::int32_t LINKS_PAIR_REACH = 2;

NavEdge links_plain_edge(std::uint32_t target) {
    NavEdge edge;
    edge.target = target;
    return edge;
}

bool links_close_in_height(const NavGraph& graph, std::uint32_t a, std::uint32_t b) {
    return std::fabs(at(graph.positions, a)[2] - at(graph.positions, b)[2]) < LINKS_PAIR_HEIGHT;
}

// Both ways between every link node and each node within 40 units of its
// height in the 5 × 5 cells around it (x offsets outer, y inner).
std::vector<NodePair> links_neighbour_pairs(const NavGraph& graph, std::span<const std::uint32_t> link_nodes) {
    std::vector<NodePair> pairs;
    for (const std::uint32_t l : link_nodes) {
        const NavCell cell = cell_of_point(graph, at(graph.positions, l));
        for (std::int64_t dx = -LINKS_PAIR_REACH; dx <= LINKS_PAIR_REACH; ++dx) {
            for (std::int64_t dy = -LINKS_PAIR_REACH; dy <= LINKS_PAIR_REACH; ++dy) {
                // The 64-bit offset makes this a 64-bit sum, so a cell at the end of the 32-bit
                // range cannot overflow; neighbours beyond that range are skipped before the cast
                // back.
                const std::int64_t x = cell.cx + dx;
                const std::int64_t y = cell.cy + dy;
                if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;
                const auto found =
                    graph.cells.find(NavCell{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
                if (found == graph.cells.end()) continue;
                // Two link nodes near each other find one another in turn, so their pairs come up
                // twice. That costs walks but no second edge, since the insertion rule keeps the
                // one already there.
                for (const std::uint32_t m : found->second) {
                    if (m == l || !links_close_in_height(graph, l, m)) continue;
                    pairs.push_back({l, m});
                    pairs.push_back({m, l});
                }
            }
        }
    }
    return pairs;
}
}  // namespace

// An edge can change from jump to plain but never back, so a jump and a plain answer for the same
// way leave a plain edge in either order. The edge's other fields stay as they were.
void add_or_downgrade_edge(NavGraph& graph, std::uint32_t a, std::uint32_t b, bool jumped) {
    std::vector<NavEdge>& edges = at(graph.edges, a);
    for (NavEdge& edge : edges) {
        if (edge.target != b) continue;
        if (!jumped) {
            edge.flag0 = false;
            edge.flag2 = false;
        }
        return;
    }
    NavEdge edge = links_plain_edge(b);
    edge.flag0 = jumped;
    edges.push_back(std::move(edge));
}

bool has_edge(const NavGraph& graph, std::uint32_t a, std::uint32_t b) {
    for (const NavEdge& edge : at(graph.edges, a))
        if (edge.target == b) return true;
    return false;
}

void prove_walk_pairs(NavGraph& graph, const world::CollisionWorld& world, std::span<const NodePair> pairs,
                      bool side) {
    const NavGraph& reading = graph;
    const auto kinds = parallel_map(
        pairs, [&](const NodePair& pair) { return pair_walk_test(world, reading, side, pair.first, pair.second); });
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // A pair of a node with itself has been walked like the others and is dropped only here.
        if (kinds[i] == WalkJump::None || pairs[i].first == pairs[i].second) continue;
        add_or_downgrade_edge(graph, pairs[i].first, pairs[i].second, kinds[i] == WalkJump::Jumped);
    }
}

void add_mantle_edges(NavGraph& graph, const world::CollisionWorld& world, std::span<const NoGoVolume> no_go_volumes,
                      const BuildBounds& build_bounds, const MantleSource& mantle_provider, std::uint32_t start,
                      bool lip) {
    std::uint32_t begin = start;
    for (;;) {
        const auto end = static_cast<std::uint32_t>(graph.positions.size());
        // Positions are copied because the vector grows while landings are applied. The clamp
        // makes a start past the last node an empty batch.
        const std::vector<math::Vec3> batch(graph.positions.begin() + std::min<std::size_t>(begin, end),
                                            graph.positions.end());
        const auto landings = parallel_map(
            batch, [&](const math::Vec3& p) { return mantle_landings(world, mantle_provider, p); });
        std::vector<std::uint32_t> frontier;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const auto s = static_cast<std::uint32_t>(begin + i);
            for (const math::Vec3& landing : landings[i]) {
                const NavCell cell = cell_of_point(graph, landing);
                // Looked up at the time of applying, so a landing can reuse a node that an earlier
                // landing of the same batch has just made.
                auto h = find_cell_node(graph, cell.cx, cell.cy, landing[2]);
                if (!h) {
                    h = add_landing_node(graph, build_bounds, no_go_volumes, cell.cx, cell.cy, landing);
                    if (!h) continue;
                    frontier.push_back(*h);
                }
                if (*h == s || has_edge(graph, s, *h)) continue;
                NavEdge edge = links_plain_edge(*h);
                // The node may lie elsewhere in the cell and up to 40 units off in height, so the
                // edge keeps the exact landing point.
                edge.via_point = landing;
                edge.flag4 = true;
                at(graph.edges, s).push_back(std::move(edge));
            }
        }
        grow_lattice(graph, world, frontier, build_bounds, no_go_volumes);
        if (lip || graph.positions.size() == end) return;
        // The next batch takes in the landing nodes and whatever growth added: if 10 nodes became
        // 18, it covers 10 to 17.
        begin = end;
    }
}

void add_box_links(NavGraph& graph, const world::CollisionWorld& world, std::span<const NoGoVolume> no_go_volumes,
                   const BuildBounds& build_bounds, const MantleSource* mantle_provider, bool lip,
                   const BoxLinkProbe& probe) {
    const std::vector<WalkBox> boxes = ladder_walk_boxes(graph);
    const std::vector<BoxLinkItem> items = box_crossings(boxes);
    const auto links = parallel_map(items, [&](const BoxLinkItem& item) { return box_link_item(world, probe, item); });
    std::vector<std::uint32_t> link_nodes;
    // Makes a new node even where the cell already has one at that height, unlike the mantle
    // landings.
    const auto add_at = [&](const math::Vec3& point) {
        const NavCell cell = cell_of_point(graph, point);
        return add_nav_node(graph, cell.cx, cell.cy, point);
    };
    for (const std::optional<BoxLink>& link : links) {
        if (!link) continue;
        // Checked before either node is made, so a refused link leaves nothing behind in the
        // graph.
        if (in_no_go_volume(no_go_volumes, link->foot) || in_no_go_volume(no_go_volumes, link->top)) continue;
        const std::uint32_t foot = add_at(link->foot);
        const std::uint32_t top = add_at(link->top);
        if (link->up) at(graph.edges, foot).push_back(links_plain_edge(top));
        if (link->down) at(graph.edges, top).push_back(links_plain_edge(foot));
        link_nodes.push_back(foot);
        // With exits, the step-off nodes take the top's part in pairing and growth, and the top is
        // reached through them.
        if (link->exits.empty()) link_nodes.push_back(top);
        for (const BoxExit& exit : link->exits) {
            if (in_no_go_volume(no_go_volumes, exit.point)) continue;
            const std::uint32_t step_off = add_at(exit.point);
            at(graph.edges, top).push_back(links_plain_edge(step_off));
            if (exit.back) at(graph.edges, step_off).push_back(links_plain_edge(top));
            link_nodes.push_back(step_off);
        }
    }
    const std::vector<NodePair> pairs = links_neighbour_pairs(graph, link_nodes);
    // Proven before growth, which can then take a plain edge between level nodes in place of a
    // walk.
    prove_walk_pairs(graph, world, pairs, false);
    grow_lattice(graph, world, link_nodes, build_bounds, no_go_volumes);
    if (mantle_provider != nullptr)
        add_mantle_edges(graph, world, no_go_volumes, build_bounds, *mantle_provider, 0, lip);
}

void reverse_edge_pass(NavGraph& graph, const world::CollisionWorld& world, std::uint32_t begin, std::uint32_t end) {
    std::vector<NodePair> pairs;
    for (std::uint32_t a = begin; a < end; ++a) {
        for (const NavEdge& edge : at(graph.edges, a)) {
            const std::uint32_t b = edge.target;
            // Collected first and proven afterwards, since proving adds edges to the lists being
            // read here. The pair is turned round so that the walk starts at b, which may lie
            // outside the range.
            if (links_close_in_height(graph, a, b) && !has_edge(graph, b, a)) pairs.push_back({b, a});
        }
    }
    prove_walk_pairs(graph, world, pairs, true);
}

}  // namespace brov::nav
