/*
 * Answers a follower's questions about its route from the route state, the navigation graph and,
 * where a walk has to be tested, the collision world. The ladder, launch and drop queries start
 * from the edge between the node before the path index and the node at it, and an index with no
 * such edge gives an empty or false answer, except for a launch at the very start of a route.
 * Route pairs leave here ordered, sorted and unique, the form the comparison of two pair lists
 * relies on. Walk results are kept in the follower state, and a failed launch recheck also blocks
 * the edge and resets the route.
 */
#include "nav/follower_queries.h"

#include <algorithm>
#include <cmath>

#include "base/internal_error.h"
#include "nav/follower_checks.h"
#include "nav/follower_reprove.h"
#include "nav/probe.h"
#include "nav/probe_params.h"

namespace brov::nav {
namespace {

// Both uses are strict: a climb or a drop of exactly 39 units does not count.
constexpr float QUERY_TALL = 39.0f;
constexpr float QUERY_STEP = 18.0f;
constexpr float QUERY_LADDER_REACH = 96.0f;
constexpr float QUERY_RUN_WIDTH = 16.0f;
// Counts route nodes only; the origin that starts the run is not one of the 40.
constexpr std::size_t QUERY_RUN_NODES = 40;
constexpr float QUERY_STAMP_LIMIT_MS = 500.0f;

// Drops the direction of travel, so 9 to 6 and 6 to 9 both become (6, 9) and compare equal.
NodePair query_low_high(std::uint32_t a, std::uint32_t b) { return {std::min(a, b), std::max(a, b)}; }

std::optional<EdgeNodes> query_current_edge(const FollowerState& state) {
    const std::uint64_t i = state.path_index;
    // Index 0 has no node before it and an index at or past the end has no node to aim at. An
    // empty path fails the second test whatever the index, so neither subscript below can run out
    // of range.
    if (i < 1 || i >= state.path.size()) return std::nullopt;
    return EdgeNodes{state.path[i - 1], state.path[i]};
}

// The 2D distance from a point to a box's rectangle, 0 inside.
float query_rect_distance(const LadderBox& box, const math::Vec3& p) {
    // On each axis at most one difference is positive, and the 0 covers a point between the two
    // sides. For a box from x 60 to 70 and a point at x 40 this is max(20, 0, -30) = 20.
    const float dx = std::max({box.mins[0] - p[0], 0.0f, p[0] - box.maxs[0]});
    const float dy = std::max({box.mins[1] - p[1], 0.0f, p[1] - box.maxs[1]});
    return std::sqrt(dx * dx + dy * dy);
}

// A sign test in which +0 counts as positive and NaN as negative.
bool query_positive(float v) { return !std::isnan(v) && !std::signbit(v); }

template <typename Keep>
std::vector<NodePair> query_route_pairs(std::span<const BotRoute> routes, std::uint64_t client, std::uint32_t team,
                                        Keep&& keep) {
    std::vector<NodePair> pairs;
    for (const BotRoute& route : routes) {
        if (route.client == client || route.team != team || !keep(route.client)) continue;
        for (const NodePair& pair : route.pairs) pairs.push_back(query_low_high(pair.first, pair.second));
    }
    // `unique` removes only adjacent repeats, so the sort has to come first. The sorted order is
    // also what `path_meets_new_pairs` needs for its binary searches.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

}  // namespace

std::vector<NodePair> team_route_pairs_in_set(std::span<const BotRoute> routes, std::span<const std::uint64_t> spread_set,
                                              std::uint64_t client, std::uint32_t team) {
    return query_route_pairs(routes, client, team, [&](std::uint64_t other) {
        return std::find(spread_set.begin(), spread_set.end(), other) != spread_set.end();
    });
}

std::vector<NodePair> team_route_pairs(std::span<const BotRoute> routes, std::uint64_t client, std::uint32_t team) {
    return query_route_pairs(routes, client, team, [](std::uint64_t) { return true; });
}

bool path_meets_new_pairs(std::span<const std::uint32_t> path, std::size_t start, std::span<const NodePair> new_pairs,
                          std::span<const NodePair> old_pairs) {
    // Testing k + 1 against the size, rather than k against size - 1, keeps an empty path from
    // wrapping around; a start at or past the last node gives false.
    for (std::size_t k = start; k + 1 < path.size(); ++k) {
        const NodePair pair = query_low_high(path[k], path[k + 1]);
        if (std::binary_search(new_pairs.begin(), new_pairs.end(), pair) &&
            !std::binary_search(old_pairs.begin(), old_pairs.end(), pair))
            return true;
    }
    return false;
}

std::vector<PeerMotion> other_bots_motion(std::span<const BotPeerMotion> motions, std::uint64_t client) {
    std::vector<PeerMotion> out;
    for (const BotPeerMotion& m : motions) {
        if (m.client != client) out.push_back({m.position, m.velocity});
    }
    return out;
}

std::vector<PeerMotion> teammates_motion(std::span<const BotPeerMotion> motions, std::uint64_t client,
                                         std::span<const std::uint32_t> team_of_client, std::uint32_t team) {
    std::vector<PeerMotion> out;
    for (const BotPeerMotion& m : motions) {
        // The bounds test must precede the subscript, since a client number can be larger than the
        // team table.
        if (m.client == client || m.client >= team_of_client.size() || team_of_client[m.client] != team) continue;
        out.push_back({m.position, m.velocity});
    }
    return out;
}

std::optional<std::array<float, 2>> ladder_climb_foot(const FollowerState& state, const NavGraph& graph) {
    const std::optional<EdgeNodes> edge = query_current_edge(state);
    if (!edge) return std::nullopt;
    const math::Vec3& prev = at(graph.positions, edge->first);
    const math::Vec3& cur = at(graph.positions, edge->second);
    // The ladder face is looked up at the lower node only; the top of the climb plays no part
    // beyond its height.
    if (!(cur[2] > prev[2] + QUERY_TALL) || !ladder_face_point(graph.ladder_boxes, prev)) return std::nullopt;
    return std::array<float, 2>{prev[0], prev[1]};
}

std::optional<LadderDescent> ladder_descent_alignment(const FollowerState& state, const NavGraph& graph) {
    const std::optional<EdgeNodes> edge = query_current_edge(state);
    if (!edge) return std::nullopt;
    const math::Vec3& prev = at(graph.positions, edge->first);
    const math::Vec3& cur = at(graph.positions, edge->second);
    // The state's override wins; otherwise the limit comes from the fall heights of the calling
    // thread, so the answer can depend on which thread asks.
    const float lethal = state.lethal_drop_override.value_or(thread_fall_heights().fall_max_height);
    if (!(cur[2] <= prev[2] - lethal)) return std::nullopt;
    const LadderBox* chosen = nullptr;
    float chosen_sum = 0.0f;
    for (const LadderBox& box : graph.ladder_boxes) {
        const float a = query_rect_distance(box, prev);
        const float b = query_rect_distance(box, cur);
        // The box must be near both ends of the drop, each on its own: distances of 10 and 100 are
        // refused although their sum is less than that of 90 and 90, which pass.
        if (!(a < QUERY_LADDER_REACH && b < QUERY_LADDER_REACH)) continue;
        // The strict comparison keeps the earlier box when sums are equal, so the order of
        // `ladder_boxes` settles ties.
        if (chosen == nullptr || a + b < chosen_sum) {
            chosen = &box;
            chosen_sum = a + b;
        }
    }
    if (chosen == nullptr) return std::nullopt;
    const float cx = (chosen->mins[0] + chosen->maxs[0]) * 0.5f;
    const float cy = (chosen->mins[1] + chosen->maxs[1]) * 0.5f;
    // The longer side is taken as the ladder's width, and the bot faces across it while centred
    // along it. With a box from (60, -40) to (70, 40) and a lower node at (40, 0), the centre x of
    // 65 lies 25 ahead, giving yaw 0 at (40, 0). A square box falls through to the y axis case.
    if (chosen->maxs[1] - chosen->mins[1] > chosen->maxs[0] - chosen->mins[0]) {
        return LadderDescent{query_positive(cx - cur[0]) ? 0.0f : 180.0f, cur[0], cy};
    }
    return LadderDescent{query_positive(cy - cur[1]) ? 90.0f : -90.0f, cx, cur[1]};
}

float straight_run_length(const FollowerState& state, const NavGraph& graph, const math::Vec3& origin) {
    if (state.final_approach) return 0.0f;
    const std::size_t length = state.path.size();
    std::vector<math::Vec3> points{origin};
    std::optional<std::uint32_t> prev;
    // With index 0 there is no earlier node, so the leg from the origin to the first node is not
    // checked for edge flags.
    if (state.path_index >= 1 && state.path_index <= length) prev = state.path[state.path_index - 1];
    const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(state.path_index, length));
    for (std::size_t k = first; k < length && k - first < QUERY_RUN_NODES; ++k) {
        const std::uint32_t n = state.path[k];
        if (prev) {
            const NavEdge* edge = find_nav_edge(graph, *prev, n);
            // A pair with no edge in the graph does not end the run; only a found edge with one of
            // these flags does.
            if (edge != nullptr && (edge->flag0 || edge->flag1 || edge->flag3)) break;
        }
        const math::Vec3& pn = at(graph.positions, n);
        // Height is compared with the last accepted point, not with the origin, so a staircase of
        // small steps can rise well past 18 in total.
        if (std::fabs(pn[2] - points.back()[2]) > QUERY_STEP) break;
        const float dx = pn[0] - origin[0];
        const float dy = pn[1] - origin[1];
        const float len = std::sqrt(dx * dx + dy * dy);
        // Each new node moves the line, so the points already accepted are measured again against
        // the line from the origin to this node. A gentle curve therefore ends the run once an
        // earlier point lies too far off the new chord.
        const bool wide = std::any_of(points.begin(), points.end(), [&](const math::Vec3& q) {
            // A node this close to the origin gives no usable direction and could make the
            // division below one by zero, so plain distance from the origin is used instead.
            if (len < 1.0f) return horizontal_distance(q, origin) > QUERY_RUN_WIDTH;
            // The cross product over the length is the distance from the line. For an origin at
            // (0, 0), a node at (144, 40) and an earlier point (96, 10), it is 2400 / 149.5, about
            // 16.06, just too wide.
            const float cross = (q[0] - origin[0]) * dy - (q[1] - origin[1]) * dx;
            return std::fabs(cross) / len > QUERY_RUN_WIDTH;
        });
        if (wide) break;
        points.push_back(pn);
        prev = n;
    }
    float total = 0.0f;
    for (std::size_t k = 1; k < points.size(); ++k) total += horizontal_distance(points[k - 1], points[k]);
    return total;
}

std::optional<math::Vec3> jump_launch_point(const FollowerState& state, const NavGraph& graph, const math::Vec3& origin,
                                            const LaunchMoveState& move) {
    const std::optional<EdgeNodes> edge = query_current_edge(state);
    bool on_jump = false;
    if (edge) {
        const NavEdge* e = find_nav_edge(graph, edge->first, edge->second);
        on_jump = e != nullptr && e->flag0;
    }
    // At index 0 there is no current edge, so a planned start is recognised by its route code
    // instead.
    const bool lead_in = state.path_index == 0 && state.start_route_code != 0 && !state.path.empty();
    if (!on_jump && !lead_in) return std::nullopt;
    if (!move.on_ground || move.on_ladder || (move.ms_since_stamp >= QUERY_STAMP_LIMIT_MS && !move.stall_exempt))
        return std::nullopt;
    // The edge must be present for this test: at index 0 an empty remembered edge would equal the
    // empty current one and refuse the lead-in.
    if (edge && state.remembered_flag0_edge == edge) return std::nullopt;
    // This return also guards the reads of `edge` below. Past it only the jump case is left, and
    // that one implies an edge.
    if (state.path_index == 0) return origin;
    const math::Vec3& prev = at(graph.positions, edge->first);
    const math::Vec3& cur = at(graph.positions, edge->second);
    // Level with the landing node and nearer to it than to the start, the bot needs no launch any
    // more.
    if (std::fabs(origin[2] - cur[2]) < QUERY_STEP && horizontal_distance(origin, prev) > horizontal_distance(origin, cur))
        return std::nullopt;
    if (std::fabs(origin[2] - prev[2]) >= QUERY_STEP) return std::nullopt;
    // Part of the way up already, as on a slope: from 12 above the start with the landing at 60,
    // the bot launches where it is rather than going back to the start node.
    if (origin[2] - prev[2] > 8.0f && cur[2] - origin[2] > QUERY_STEP) return origin;
    return prev;
}

bool recheck_launch_edge(FollowerState& state, const NavGraph& graph, const world::CollisionWorld& world,
                         const math::Vec3& point) {
    const std::optional<EdgeNodes> edge = query_current_edge(state);
    if (!edge) return false;
    // Copies the node ids, so they stay valid when the route is reset below.
    const auto [prev, cur] = *edge;
    if (edge_in_blocks(state.blocked_edges, prev, cur)) return false;
    EdgePairCache& cache = state.edge_recheck_cache;
    bool arrived = false;
    // The single entry is keyed by the node pair, not by `point`: a second call on the same edge
    // from another spot gets the first answer. The empty mark keeps an unused entry from matching
    // real node ids.
    if (cache.from == prev && cache.to == cur && cache.answer != PAIR_CACHE_EMPTY) {
        arrived = cache.answer != 0;
    } else {
        const NavEdge* e = find_nav_edge(graph, prev, cur);
        const math::Vec3& pc = at(graph.positions, cur);
        WalkResult walk;
        follower_walk_test_point(walk, world, point, pc, e != nullptr ? e->waypoint : std::nullopt, pc[2],
                                 edge_walk_style(e));
        arrived = walk.status == WalkStatus::Arrived;
        cache = {prev, cur, static_cast<std::uint8_t>(arrived ? 1 : 0)};
    }
    if (arrived) return false;
    // The block is recorded before the reset, and it outlives the reset so that the failed edge
    // stays known.
    block_edge(state, prev, cur);
    reset_route(state);
    return true;
}

bool drop_ahead_walkable(FollowerState& state, const NavGraph& graph, const world::CollisionWorld* world,
                         const math::Vec3& origin, float depth) {
    const std::optional<EdgeNodes> edge = query_current_edge(state);
    if (world == nullptr || !edge) return false;
    const math::Vec3& prev = at(graph.positions, edge->first);
    const math::Vec3& cur = at(graph.positions, edge->second);
    if (!(cur[2] < origin[2] - depth)) return false;
    const NavEdge* e = find_nav_edge(graph, edge->first, edge->second);
    // A jump edge counts as a way down without a walk test.
    if (e != nullptr && e->flag0) return true;
    return drop_walk_cached(state, *world, edge->first, edge->second, prev, cur);
}

bool drop_ahead_unwalkable(FollowerState& state, const NavGraph& graph, const world::CollisionWorld* world,
                           const math::Vec3& origin) {
    const std::optional<EdgeNodes> edge = query_current_edge(state);
    if (world == nullptr || !edge) return false;
    const math::Vec3& prev = at(graph.positions, edge->first);
    const math::Vec3& cur = at(graph.positions, edge->second);
    // Failing a precondition gives false here as well, so false from both drop queries can mean
    // there is no drop to speak of. This one measures from the bot's own height, not from the
    // upper node.
    if (!(cur[2] < origin[2] - QUERY_TALL)) return false;
    const NavEdge* e = find_nav_edge(graph, edge->first, edge->second);
    if (e != nullptr && e->flag0) return false;
    return !drop_walk_cached(state, *world, edge->first, edge->second, prev, cur);
}

std::vector<math::Vec3> collect_range_points(std::span<const std::uint32_t> path, const NavGraph& graph) {
    std::vector<math::Vec3> points;
    if (path.size() < 2) return points;
    // Starts at the second node, so n nodes give n - 1 points, matching the number of pairs from
    // `collect_range_pairs`.
    for (std::size_t k = 1; k < path.size(); ++k) points.push_back(at(graph.positions, path[k]));
    return points;
}

std::vector<NodePair> collect_range_pairs(std::span<const std::uint32_t> path) {
    std::vector<NodePair> pairs;
    for (std::size_t k = 0; k + 1 < path.size(); ++k) pairs.push_back({path[k], path[k + 1]});
    return pairs;
}

}  // namespace brov::nav
