#pragma once
// The graph questions of bot tactics that ask for places rather than routes:
// a spot to step aside to, a spot to look from for a lost enemy, the retreat
// points a bot can still reach, the nodes a parked object has made unusable,
// the edges near a set of points, the nodes near a run of points, whether a
// point's nearest node is on a keyed list, and the fraction of a small cube
// trace. None changes the graph; each answers from the graph (and for two of
// them the collision world) and its arguments alone, so the bots' worker
// threads call them at once without locks.
//
// A direction is normalised or zero: divided by its length when 1 / length is
// a finite number above 0, else (0, 0). Node ids taken from the graph index
// it by its invariants; one that does not is an internal error.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "math/vec3.h"
#include "nav/graph.h"
#include "nav/route_search.h"
#include "world/collision/world.h"

namespace brov::nav {

using Direction2 = std::array<float, 2>;

// A node beside the query point: its horizontal distance from the point and
// the node's position.
struct SideStepCandidate {
    float distance = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    bool operator==(const SideStepCandidate&) const = default;
};

// The nodes of `start`'s first two rings (over edges without jump or
// damaging-drop flags, at most 18 units up or down) between 24 and 128 units
// from `p` and more across the direction `d` than along it, nearest first,
// discovery order among equal distances. A zero `d` gives none.
std::vector<SideStepCandidate> side_step_candidates(const NavGraph& graph, const math::Vec3& p, std::uint32_t start,
                                                    const Direction2& d);

// A side-step spot beside `p` across (dx, dy): the first candidate more than
// 30 units off the line through `line_point` along `line_dir` and more than
// 30 units (horizontally) from `avoid`. None without a nearest node or a
// passing candidate.
std::optional<math::Vec3> nearest_nodes_sorted(const NavGraph& graph, const math::Vec3& p, const Direction2& d,
                                               const math::Vec3& line_point, const Direction2& line_dir,
                                               const math::Vec3& avoid);

// The first side-step candidate, in sorted order, that `accept` takes.
using SpotTest = std::function<bool(const math::Vec3&)>;
std::optional<math::Vec3> nearest_nodes_sorted_filtered(const NavGraph& graph, const math::Vec3& p,
                                                        const Direction2& d, const SpotTest& accept);

// Where to look from when hunting an enemy last seen at `t`, along the
// polyline `t`, `points`...: a side-step spot across the nearest segment (or
// across the line from `t` to `p`) more than 30 units from `t` and from every
// segment; else the point 64 units beyond `p`, away from `t`.
math::Vec3 hunt_graph_query(const NavGraph& graph, const math::Vec3& p, const math::Vec3& t,
                            std::span<const math::Vec3> points);

// A retreat point that passed: its horizontal distance from the bot, and it.
struct RetreatPoint {
    float distance = 0.0f;
    math::Vec3 point{};
    bool operator==(const RetreatPoint&) const = default;
};

// The points within 1200 across and 200 in height of the bot at `bot`, in
// list order, that the bot's component (of `bot_node`) reaches, when there is
// a graph, a bot node and a usable node at the point; all of them otherwise.
std::vector<RetreatPoint> reachable_retreat_points(std::span<const math::Vec3> points, const math::Vec3& bot,
                                                   const NavGraph* graph, std::optional<std::uint32_t> bot_node);

// The nodes within `r` of `p` across and in height, in window order, where a
// fresh standing probe player 0.125 above the node starts in solid.
std::vector<std::uint32_t> blocked_nodes_near(const NavGraph& graph, const world::CollisionWorld& world,
                                              const math::Vec3& p, float r);

struct KeyedPoint {
    std::uint32_t key = 0;
    math::Vec3 point{};
};

// (low, high) node pairs of the edges of the nodes within 600 across and 200
// in height of each keyed point with key `key`, then within 300 and 200 of
// each of `points`; in that source order, edges in stored order, repeats
// kept.
std::vector<NodePair> edge_pairs_near_iter(const NavGraph& graph, std::span<const KeyedPoint> keyed, std::uint32_t key,
                                           std::span<const math::Vec3> points);

// For each point in order, the nodes within 30 across and 18 in height, then
// its nearest node (which may repeat one of them).
std::vector<std::uint32_t> near_nodes_iter(const NavGraph& graph, std::span<const math::Vec3> points);

struct KeyedNodeList {
    std::uint64_t key = 0;
    // Ascending node ids.
    SharedNodeList nodes;
};

// Whether the point's nearest node is on the list of some entry with `key`.
bool nearest_node_in_keyed_list(std::span<const KeyedNodeList> entries, const NavGraph& graph, std::uint64_t key,
                                const math::Vec3& point);

// The fraction of a box trace from `a` to `b` of a 16-unit cube about each.
float cube_trace_fraction(const world::CollisionWorld& world, std::uint32_t mask, const math::Vec3& a,
                          const math::Vec3& b);

}  // namespace brov::nav
