#pragma once
// Route search over the walk graph: an A* search over the directed edges
// whose costs each bot bends (pairs it must not take, nodes it must not
// enter, pairs it dislikes, extra costs for jumps and damaging drops, and a
// per-bot jitter that spreads bots over similar routes). The whole search
// state lives in the `PathRequest`, so a search cut off by its expansion
// budget goes on from where it stopped at the next call; a follower keeps one
// request per bot and spreads a long search over several frames.
//
// The graph is only read. A request belongs to one bot and one thread. Ids
// read from the graph are relied on to be in range (the graph's invariants);
// one that is not is an internal error through `brov::at`.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "math/vec3.h"
#include "nav/graph.h"

namespace brov::nav {

// A pair of node ids: directed (from, to) for the blocked pairs, undirected
// and written (low, high) for the penalised ones.
struct NodePair {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    auto operator<=>(const NodePair&) const = default;
};

using SharedNodeList = std::shared_ptr<const std::vector<std::uint32_t>>;

// The one empty node list of the process, the default of every request's
// node lists.
const SharedNodeList& shared_empty_node_list();

// A frontier entry: the cost so far plus the straight distance to the goal.
struct OpenEntry {
    float estimate = 0.0f;
    std::uint32_t node = 0;
};

// The heap order of the frontier: `a` comes out after `b` when its estimate
// is greater in the floats' total order, or equal with a greater node id.
bool open_entry_after(const OpenEntry& a, const OpenEntry& b);

// An entry as the frontier holds it: a number whose unsigned order is
// `open_entry_after`'s, and back (a NaN estimate comes back a NaN).
std::uint64_t open_key(const OpenEntry& entry);
OpenEntry open_entry_of(std::uint64_t key);

inline constexpr std::uint32_t NO_PREDECESSOR = 0xFFFFFFFFu;
inline constexpr float FLAG3_SURCHARGE = 4000.0f;

struct PathRequest {
    // Edges from `first` to `second` that are never taken; scanned.
    std::vector<NodePair> blocked_pairs;
    // Ascending (low, high) pairs whose edges, either way, have their length
    // multiplied by `penalty_factor` + 1; searched by bisection.
    std::vector<NodePair> penalised_pairs;
    std::vector<float> cost_so_far;
    std::vector<std::uint32_t> came_from;
    std::vector<std::uint8_t> closed;
    // The nodes whose `cost_so_far` is finite, in the order the search
    // first reached them; a request reused for the next search puts back
    // only these.
    std::vector<std::uint32_t> reached;
    // The straight distance to the goal of each node in `reached`, kept
    // from when it was first reached; other entries are left over.
    std::vector<float> goal_distance;
    // A heap of `open_key`s, least on top; stale entries stay until they
    // come to the top.
    std::vector<std::uint64_t> open;
    // Ascending node lists never entered, the goal excepted. While
    // `give_way_nodes` is not empty damaging drops are off unless
    // `flag3_always`.
    SharedNodeList avoid_nodes = shared_empty_node_list();
    SharedNodeList give_way_nodes = shared_empty_node_list();
    // 0: no jitter.
    std::uint64_t jitter_seed = 0;
    std::uint32_t start = 0;
    std::uint32_t goal = 0;
    float penalty_factor = 1.0f;
    // Added to jump edges when above 0.
    float flag0_extra_cost = 0.0f;
    bool flag3_always = false;
};

enum class PathOutcome : std::uint8_t { Path, NoPath, BudgetExhausted };

struct PathResult {
    PathOutcome outcome = PathOutcome::NoPath;
    // With `Path`: start to goal, both included.
    std::vector<std::uint32_t> path;
};

// A fresh request from `start` to `goal` with `blocked` as its blocked pairs
// and every per-node list sized to the node count. With either id at or past
// the node count the frontier stays empty and the search answers `NoPath`.
PathRequest init_path_search(const NavGraph& graph, std::uint32_t start, std::uint32_t goal,
                             std::vector<NodePair> blocked);
// The same set-up over an existing request, whose lists keep their room.
void reset_path_search(PathRequest& request, const NavGraph& graph, std::uint32_t start, std::uint32_t goal,
                       std::vector<NodePair> blocked);

// How a follower bends a request's costs, beyond its blocked pairs: the
// fields of `PathRequest` of the same names.
struct RouteBends {
    std::vector<NodePair> penalised_pairs;
    float penalty_factor = 1.0f;
    std::uint64_t jitter_seed = 0;
    float flag0_extra_cost = 0.0f;
    bool flag3_always = false;
    SharedNodeList avoid_nodes = shared_empty_node_list();
    SharedNodeList give_way_nodes = shared_empty_node_list();
};

// A fresh request as `init_path_search` makes it, bent by `bends`.
PathRequest init_path_search(const NavGraph& graph, std::uint32_t start, std::uint32_t goal,
                             std::vector<NodePair> blocked, RouteBends bends);

PathRequest& with_avoid_nodes(PathRequest& request, SharedNodeList nodes);
PathRequest& with_give_way_nodes(PathRequest& request, SharedNodeList nodes);

// Lays out the graph's edge lists as the route search reads them
// (`route_edge_start`, `route_edges`), replacing what those held; a target
// at or past the node count is an internal error. Finishing calls it, so a
// graph's edges are final before it runs.
void fill_route_edges(NavGraph& graph);

// Runs the search until the goal comes to the top of the frontier (`Path`),
// the frontier runs empty (`NoPath`) or `budget` reaches 0 before an
// expansion (`BudgetExhausted`, the request left to resume). Each expansion
// takes one from `budget`; a stale entry takes none.
PathResult astar_search(PathRequest& request, const NavGraph& graph, std::uint32_t& budget);

// The jitter factor of an edge between points `a` and `b`, in [0.75, 1.25):
// the same both ways and for every edge whose end-point sums fall in the
// same 768-unit cells; 1 with seed 0.
float route_jitter_factor(std::uint64_t seed, const math::Vec3& a, const math::Vec3& b);

// Whether the component of `goal` is in the reach set of `start`'s
// component: the test by which a search is refused before it expands
// anything. False when either id is not a node or has no component.
bool component_reaches(const NavGraph& graph, std::uint32_t start, std::uint32_t goal);

// A complete search, none without a route; a goal whose component the
// start's cannot reach is refused without searching, as is an id that is
// not a node. The route followers run the same search a slice at a time.
std::optional<std::vector<std::uint32_t>> find_path(const NavGraph& graph, std::uint32_t start, std::uint32_t goal,
                                                    std::span<const NodePair> blocked);

// A node to flee to among the members of `node`'s largest reachable
// component: 12 draws of `random` (each 0 to 2^31 - 1), preferring one nearer
// `toward` than `away_from`, then the farthest from `away_from`. None when
// `node` is not a node.
std::optional<std::uint32_t> pick_node_away_from(const NavGraph& graph, std::uint32_t node,
                                                 const math::Vec3& toward, const math::Vec3& away_from,
                                                 const std::function<std::uint32_t()>& random);

// The straight 3D distance of two points in f32, squares summed x, y, z.
float route_distance(const math::Vec3& a, const math::Vec3& b);

}  // namespace brov::nav
