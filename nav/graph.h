#pragma once
// The level's walk graph: nodes on a square lattice, each with its directed
// edges, the ladder volumes, the lattice cell map and the movement context
// the graph was made under; and the point lookups every other graph query
// stands on. A finished graph is never changed again: every bot thread reads
// it through one shared read-only reference, without locks.
//
// Node ids are u32 indices into `positions`. The lookups rely on the finished
// graph's invariants (every id in range, each node filed in one cell) and
// index through `brov::at`, so a broken graph is an internal error rather
// than a wild read.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/hash.h"
#include "math/vec3.h"
#include "nav/move_probe.h"
#include "nav/probe_params.h"

namespace brov::nav {

// One directed edge of a node. A plain edge has all five flags clear.
struct NavEdge {
    // On jump edges, the horizontal take-off point a bot heads for instead
    // of the target node.
    std::optional<std::array<float, 2>> waypoint;
    // On mantle edges, the mantle spot.
    std::optional<math::Vec3> via_point;
    std::uint32_t target = 0;
    bool flag0 = false;  // jump
    bool flag1 = false;  // lip: a jump up onto a ledge
    bool flag2 = false;  // landing of a joining jump that took a second jump
    bool flag3 = false;  // damaging drop
    bool flag4 = false;  // mantle
    bool operator==(const NavEdge&) const = default;
};

// An edge as the route search reads it: its target, the straight length
// from its node to the target, and the two flags the route costs look at.
// Finishing lays every node's edges out in one table of these, a fifth of
// the room of the edge lists and in node order, so a search reads them from
// memory it has mostly fetched already.
struct RouteEdge {
    std::uint32_t target = 0;
    float length = 0.0f;
    bool jump = false;      // flag0
    bool damaging = false;  // flag3
    bool operator==(const RouteEdge&) const = default;
};

// A ladder volume.
struct LadderBox {
    math::Vec3 mins{};
    math::Vec3 maxs{};
    bool operator==(const LadderBox&) const = default;
};

// A lattice cell.
struct NavCell {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    bool operator==(const NavCell&) const = default;
};

struct NavCellHash {
    std::size_t operator()(const NavCell& cell) const {
        return static_cast<std::size_t>(
            word_hash_pair(static_cast<std::uint32_t>(cell.cx), static_cast<std::uint32_t>(cell.cy)));
    }
};

// Bit c (word c / 64, bit c mod 64) set when component c is reachable.
using ComponentBits = std::vector<std::uint64_t>;

inline bool component_bit(const ComponentBits& bits, std::uint32_t component) {
    const std::size_t word = component / 64;
    return word < bits.size() && ((bits[word] >> (component % 64)) & 1U) != 0;
}

struct NavGraph {
    std::vector<math::Vec3> positions;
    std::vector<std::vector<NavEdge>> edges;
    // Per seed point of the build, in seed order, the node it snapped to.
    std::vector<std::uint32_t> seed_nodes;
    // Filled by finishing: the strongly connected component of each node
    // over all edges, the members of each component (ascending), the
    // components each component reaches (itself included), and the nodes
    // of the main component of the graph without flag3 edges.
    std::vector<std::uint32_t> node_component;
    std::vector<std::vector<std::uint32_t>> component_nodes;
    std::vector<ComponentBits> component_reach;
    std::vector<bool> in_main_component;
    // Filled by finishing: the edges of every node as the route search
    // reads them, node i's at [route_edge_start[i], route_edge_start[i + 1]).
    std::vector<std::uint32_t> route_edge_start;
    std::vector<RouteEdge> route_edges;
    std::vector<LadderBox> ladder_boxes;
    std::unordered_set<std::uint32_t> floorless_nodes;
    // The nodes filed under each cell, in filing order.
    std::unordered_map<NavCell, std::vector<std::uint32_t>, NavCellHash> cells;
    // The movement context the graph was made under; the bots install it
    // around their walk tests so those follow the graph's rules.
    FallHeights fall_heights;
    std::shared_ptr<const MoveProbe> move_hook;
    float spacing = 48.0f;
    std::uint8_t move_variant = 0;

    bool operator==(const NavGraph&) const = default;
};

// An f32 made an i32 by saturation: NaN gives 0.
std::int32_t saturate_to_i32(float value);

// A key whose integer order is the total order of floats, except that every
// NaN sorts after every number: minimum searches and sorts over distances
// compare these, the node id second.
std::int32_t float_order_key(float value);

// The lattice cell of a point: x and y over the spacing, rounded with halves
// away from zero, saturated to i32.
NavCell cell_of_point(const NavGraph& graph, const math::Vec3& point);

// 4 × |dz| + the horizontal distance: a height difference costs four times
// a horizontal one.
float node_score(const math::Vec3& node, const math::Vec3& point);

// The (2n+1) × (2n+1) cells around `centre`, rows dy ascending, then dx
// ascending, each cell's nodes in filing order; `visit(id)` is called once
// per node. Cells past the i32 limits do not exist and are passed over.
// Allocates nothing unless the window has more cells than both the map and
// `GRAPH_WINDOW_STEP_LIMIT`.
template <typename Visit>
void walk_cell_window(const NavGraph& graph, NavCell centre, std::int32_t n, Visit&& visit);

// The nearest node around the point (5 × 5 window, least score, lower id on
// ties); none when the window holds no node. Allocates nothing.
std::optional<std::uint32_t> nearest_node(const NavGraph& graph, const math::Vec3& point);

// The nearest node, steered off `floorless_nodes` onto the best usable node
// of the window (not floorless, with edges, within 128 units); the nearest
// node itself when none is usable. Allocates nothing.
std::optional<std::uint32_t> nearest_usable_node(const NavGraph& graph, const math::Vec3& point);

// The nodes in the axis-aligned box of half width `half_width` and half
// height `half_height` around the point (strict bounds), in window order.
std::vector<std::uint32_t> nodes_within_radius(const NavGraph& graph, const math::Vec3& point,
                                               float half_width, float half_height);

// Whether the point is cut off from the largest component and no reference
// point's component can reach it.
bool point_is_stranded(const NavGraph& graph, const math::Vec3& point,
                       std::span<const math::Vec3> references);

// The component with the most members; the highest id among equal counts.
std::optional<std::uint32_t> largest_component(const NavGraph& graph);

// Windows of up to this many cells are stepped cell by cell whatever the
// map's size.
inline constexpr std::uint64_t GRAPH_WINDOW_STEP_LIMIT = 4096;

template <typename Visit>
void walk_cell_window(const NavGraph& graph, NavCell centre, std::int32_t n, Visit&& visit) {
    if (n < 0 || graph.cells.empty()) return;
    constexpr std::int64_t lo = INT32_MIN;
    constexpr std::int64_t hi = INT32_MAX;
    const std::int64_t y0 = std::max(lo, std::int64_t{centre.cy} - n);
    const std::int64_t y1 = std::min(hi, std::int64_t{centre.cy} + n);
    const std::int64_t x0 = std::max(lo, std::int64_t{centre.cx} - n);
    const std::int64_t x1 = std::min(hi, std::int64_t{centre.cx} + n);
    const auto width = static_cast<std::uint64_t>(x1 - x0 + 1);
    const auto height = static_cast<std::uint64_t>(y1 - y0 + 1);
    const std::uint64_t limit = std::max<std::uint64_t>(graph.cells.size(), GRAPH_WINDOW_STEP_LIMIT);
    if (width > limit || height > limit / width) {
        // A window wider than the map: stepping its cells would take longer
        // than the map has entries, so take the map's cells inside it and
        // put them in window order instead (same answer, bounded time).
        std::vector<NavCell> inside;
        for (const auto& [cell, ids] : graph.cells) {
            if (cell.cx >= x0 && cell.cx <= x1 && cell.cy >= y0 && cell.cy <= y1) inside.push_back(cell);
        }
        std::sort(inside.begin(), inside.end(), [](const NavCell& a, const NavCell& b) {
            return a.cy != b.cy ? a.cy < b.cy : a.cx < b.cx;
        });
        for (const NavCell& cell : inside) {
            for (const std::uint32_t id : graph.cells.find(cell)->second) visit(id);
        }
        return;
    }
    for (std::int64_t y = y0; y <= y1; ++y) {
        for (std::int64_t x = x0; x <= x1; ++x) {
            const auto found =
                graph.cells.find(NavCell{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
            if (found == graph.cells.end()) continue;
            for (const std::uint32_t id : found->second) visit(id);
        }
    }
}

}  // namespace brov::nav
