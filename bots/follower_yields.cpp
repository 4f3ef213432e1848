/*
 * Makes a bot yield to other bots: it plans around blockers, backs away from one coming head on,
 * steps aside out of a standstill and keeps clear of ladders in use. The last function runs these
 * steps in a fixed order; those before the path core may pick the steer point and end the call
 * early, those after it adjust the core's result. Progress lives in FollowerState between calls,
 * so waits, cooldowns and limits count calls. A replan empties the path, and an empty path keeps
 * the ladder steps and a new back-off from starting before the core has run.
 */
#include "bots/follower_yields.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "base/internal_error.h"
#include "nav/probe_params.h"
#include "nav/tactics.h"

namespace brov::bots {
namespace {

// Distances, heights and speeds here are compared strictly in most tests, so a value equal to the
// limit usually falls outside. The frame counts are calls of the step that uses them.
constexpr float YIELD_NEAR_POINT = 30.0f;
constexpr float YIELD_LEVEL = 18.0f;
constexpr float YIELD_HEADING_MIN = 8.0f;
constexpr float YIELD_RUNNING = 60.0f;
constexpr float YIELD_BLOCK_REACH = 48.0f;
constexpr float YIELD_BLOCK_HEIGHT = 64.0f;
constexpr std::uint32_t YIELD_BLOCK_FRAMES = 4;
constexpr std::uint32_t YIELD_DETOUR_FRAMES = 60;
constexpr float YIELD_LADDER_NEAR = 96.0f;
constexpr float YIELD_LADDER_HEIGHT = 70.0f;
constexpr float YIELD_BACKOFF_FRONT = 96.0f;
// The call that starts a back-off also steers, so 59 more calls make 60 at most. The sidestep
// count of 19 likewise gives 20.
constexpr std::uint32_t YIELD_BACKOFF_FRAMES = 59;
constexpr std::uint32_t YIELD_BACKOFF_COOLDOWN = 60;
constexpr float YIELD_BACKOFF_RETREAT = 64.0f;
constexpr float YIELD_STALL_SPEED = 20.0f;
constexpr float YIELD_DEADLOCK_REACH = 32.0f;
constexpr std::uint32_t YIELD_DEADLOCK_FRAMES = 10;
constexpr std::uint32_t YIELD_SIDESTEP_FRAMES = 19;
constexpr float YIELD_SIDESTEP_LENGTH = 24.0f;
constexpr float YIELD_STEEP = 39.0f;
constexpr float YIELD_BOX_NEAR = 96.0f;
constexpr float YIELD_BOX_REACH = 64.0f;
constexpr float YIELD_RING_OUT = 32.0f;
constexpr float YIELD_SPOT_GAIN = 15.0f;
constexpr float YIELD_PEER_ACROSS = 32.0f;
// A ladder wait ends at 200 calls in total or 40 calls without movement, whichever comes first.
// The hold limit of 60 bounds climber_wait and climb_hold.
constexpr std::uint32_t YIELD_WAIT_LIMIT = 200;
constexpr std::uint32_t YIELD_IDLE_LIMIT = 40;
constexpr std::uint32_t YIELD_HOLD_LIMIT = 60;

float yield_hspeed(const math::Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }
// Also serves as the plain 3D length of a vector, as in yield_candidates.
float yield_speed(const math::Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Within 30 across and 18 in height, both strict.
bool yield_near(const math::Vec3& a, const math::Vec3& b) {
    return nav::horizontal_distance(a, b) < YIELD_NEAR_POINT && std::fabs(a[2] - b[2]) < YIELD_LEVEL;
}

const math::Vec3& yield_pos(const nav::NavGraph& graph, std::uint32_t node) {
    return at(graph.positions, node);
}

// A zero vector gives an infinite inverse and so returns {0, 0} instead of NaN; callers then get a
// point with no offset.
std::array<float, 2> yield_unit(float x, float y) {
    const float inv = 1.0f / std::sqrt(x * x + y * y);
    if (std::isfinite(inv) && inv > 0.0f) return {x * inv, y * inv};
    return {0.0f, 0.0f};
}

bool yield_empty(const nav::SharedNodeList& list) { return !list || list->empty(); }

// The route is dropped and planned afresh from the bot's position.
void yield_route_drop(nav::FollowerState& s) {
    // path_index is left as it was: every reader here compares it with the path's size first, and
    // with an empty path any index is past the end.
    s.path.clear();
    s.special_edge.reset();
    s.skip_origin.reset();
    s.search.reset();
    s.replan_fresh = true;
}

void yield_clear_give_way(nav::FollowerState& s) {
    s.give_way_nodes = nav::shared_empty_node_list();
    s.route_near_give_way = false;
    s.give_way_points.clear();
}

// Inside the 60-degree half-cone of `dir` at horizontal distance d.
bool yield_in_cone(const math::Vec3& origin, const math::Vec3& p, float dx, float dy, float d) {
    // The dot product equals len * d * cos(angle), so the test asks for a cosine above 0.5. A
    // point at the origin itself gives 0 > 0 and is outside, as is every point when the direction
    // is zero.
    const float len = std::sqrt(dx * dx + dy * dy);
    return (p[0] - origin[0]) * dx + (p[1] - origin[1]) * dy > len * d * 0.5f;
}

// The (y, x) order of two points: whether `a` comes after `b`.
bool yield_later(const math::Vec3& a, const math::Vec3& b) {
    // For two different positions exactly one is later, so two bots that compare each other reach
    // opposite answers and only one gives way. At equal positions neither is later.
    return a[1] > b[1] || (a[1] == b[1] && a[0] > b[0]);
}

// The edge being travelled: path_index names the node the bot is heading for, so the edge starts
// one node earlier. There is none at index 0 or past the end.
std::optional<nav::EdgeNodes> yield_current_edge(const nav::FollowerState& s) {
    if (s.path_index < 1 || s.path_index >= s.path.size()) return std::nullopt;
    return nav::EdgeNodes{s.path[s.path_index - 1], s.path[s.path_index]};
}

std::optional<nav::EdgeNodes> yield_next_edge(const nav::FollowerState& s) {
    if (s.path_index + 1 >= s.path.size()) return std::nullopt;
    return nav::EdgeNodes{s.path[s.path_index], s.path[s.path_index + 1]};
}

// The horizontal distance from a box's rectangle, 0 inside.
float yield_box_distance(const nav::LadderBox& box, const math::Vec3& p) {
    // On each axis at most one of the two differences is positive, and inside the span the 0 wins.
    // With x from 0 to 10, a point at x = 14 gives 4 and one at x = 5 gives 0.
    const float dx = std::max({box.mins[0] - p[0], 0.0f, p[0] - box.maxs[0]});
    const float dy = std::max({box.mins[1] - p[1], 0.0f, p[1] - box.maxs[1]});
    return std::sqrt(dx * dx + dy * dy);
}

bool yield_ladder_near(const nav::NavGraph& graph, const math::Vec3& p) {
    return std::any_of(graph.ladder_boxes.begin(), graph.ladder_boxes.end(), [&](const nav::LadderBox& box) {
        return yield_box_distance(box, p) < YIELD_LADDER_NEAR && p[2] > box.mins[2] - YIELD_LADDER_HEIGHT &&
               p[2] < box.maxs[2] + YIELD_LADDER_HEIGHT;
    });
}

float yield_fall_height(const nav::FollowerState& s) {
    return s.lethal_drop_override.value_or(nav::thread_fall_heights().fall_max_height);
}

// The targets of the nodes' edges at level `level`, in order.
std::vector<std::uint32_t> yield_ring(const nav::NavGraph& graph, std::span<const std::uint32_t> from,
                                      float level) {
    // Duplicates stay in, and the nodes it started from can come back through return edges; the
    // later choices must cope with both.
    std::vector<std::uint32_t> ring;
    for (const std::uint32_t n : from) {
        for (const nav::NavEdge& e : at(graph.edges, n)) {
            if (std::fabs(yield_pos(graph, e.target)[2] - level) < YIELD_LEVEL) ring.push_back(e.target);
        }
    }
    return ring;
}

// The node farthest from the box, a later one winning ties; none for an
// empty list.
std::optional<std::uint32_t> yield_farthest(const nav::NavGraph& graph, std::span<const std::uint32_t> nodes,
                                            const nav::LadderBox& box) {
    std::optional<std::uint32_t> best;
    float best_d = 0.0f;
    for (const std::uint32_t n : nodes) {
        const float d = yield_box_distance(box, yield_pos(graph, n));
        if (!best || d >= best_d) {
            best = n;
            best_d = d;
        }
    }
    return best;
}

// The ring's nodes that may be waited at: all of them, or when descending
// those 30 or more from every node of the first ring.
std::vector<std::uint32_t> yield_candidates(const nav::NavGraph& graph,
                                            const std::vector<std::uint32_t>& ring,
                                            const std::vector<std::uint32_t>& inner, bool descending) {
    if (!descending) return ring;
    std::vector<std::uint32_t> out;
    for (const std::uint32_t n : ring) {
        const math::Vec3& p = yield_pos(graph, n);
        // Measured in 3D. A node that is itself in the first ring is 0 from itself and drops out.
        const bool clear = std::all_of(inner.begin(), inner.end(), [&](std::uint32_t m) {
            return yield_speed(math::sub(p, yield_pos(graph, m))) >= YIELD_NEAR_POINT;
        });
        if (clear) out.push_back(n);
    }
    return out;
}

// The steep edge ahead of the bot. `stepped` says that path_index already points at the edge's far
// node, so a wait has to move the index back by one.
struct LadderFrom {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    bool stepped = false;
};

// The edge under way is preferred to the one after it. Steep means a height difference above 39 in
// either direction, so both climbs and descents count.
std::optional<LadderFrom> yield_steep_edge(const nav::FollowerState& s, const nav::NavGraph& graph) {
    if (const std::optional<nav::EdgeNodes> cur = yield_current_edge(s)) {
        if (std::fabs(yield_pos(graph, cur->second)[2] - yield_pos(graph, cur->first)[2]) > YIELD_STEEP)
            return LadderFrom{cur->first, cur->second, true};
    }
    if (const std::optional<nav::EdgeNodes> next = yield_next_edge(s)) {
        if (std::fabs(yield_pos(graph, next->second)[2] - yield_pos(graph, next->first)[2]) > YIELD_STEEP)
            return LadderFrom{next->first, next->second, false};
    }
    return std::nullopt;
}

// Does nothing unless a wait was running, so an ordinary call keeps its progress record. After a
// wait the record starts over, because the standing time should not count as a stall.
void yield_end_ladder_wait(nav::FollowerState& s, bool waiting) {
    if (!waiting) return;
    s.ladder_wait_ticks = 0;
    s.ladder_idle_ticks = 0;
    s.progress_best = std::numeric_limits<float>::infinity();
    s.progress_stall = 0;
}

std::vector<math::Vec3> yield_other_points(std::span<const GiveWayPoint> points, std::uint64_t client) {
    std::vector<math::Vec3> out;
    for (const GiveWayPoint& p : points) {
        if (p.client != client) out.push_back(p.point);
    }
    return out;
}

}  // namespace

// Returns true when the route was dropped, either to end an old detour or to start a new one. It
// must run before the path core, which then plans with the new give-way state.
bool replan_around_blockers(nav::FollowerState& s, const nav::NavGraph& graph, const math::Vec3& origin,
                            const nav::BotMotion& motion, std::span<const nav::PeerMotion> ground_peers,
                            std::span<const math::Vec3> others) {
    // An existing detour stays while a ground bot is still near one of the recorded points, or
    // while another bot's give-way point lies near where this bot replanned. Otherwise the avoided
    // nodes are cleared and the route is dropped, so that the next plan may use them again. A
    // back-off suspends this check, since it clears the detour itself when it ends.
    if (s.backoff == 0 && !s.give_way_points.empty()) {
        bool needed = std::any_of(ground_peers.begin(), ground_peers.end(), [&](const nav::PeerMotion& p) {
            return std::any_of(s.give_way_points.begin(), s.give_way_points.end(),
                               [&](const math::Vec3& g) { return yield_near(p.position, g); });
        });
        if (!needed) {
            needed = std::any_of(others.begin(), others.end(),
                                 [&](const math::Vec3& g) { return yield_near(g, s.replan_origin); });
        }
        if (!needed) {
            yield_clear_give_way(s);
            s.blocked_ticks = 0;
            yield_route_drop(s);
            return true;
        }
    }

    if (s.path_index >= s.path.size()) {
        s.blocked_ticks = 0;
        return false;
    }
    const math::Vec3& cur = yield_pos(graph, s.path[s.path_index]);
    std::optional<std::array<float, 2>> heading;
    // A node within 8 units gives an unreliable direction, so the next node is used instead. If
    // that is also too close or absent there is no heading, and nobody counts as a blocker.
    if (nav::horizontal_distance(cur, origin) > YIELD_HEADING_MIN) {
        heading = std::array<float, 2>{cur[0] - origin[0], cur[1] - origin[1]};
    } else if (s.path_index + 1 < s.path.size()) {
        const math::Vec3& next = yield_pos(graph, s.path[s.path_index + 1]);
        if (nav::horizontal_distance(next, origin) > YIELD_HEADING_MIN)
            heading = std::array<float, 2>{next[0] - origin[0], next[1] - origin[1]};
    }

    // No new detour starts while avoided nodes are in force, and a bot that is airborne, on a
    // ladder or moving at 60 or more is not held up. Each case restarts the count.
    if (!yield_empty(s.give_way_nodes) || !motion.on_ground || motion.on_ladder ||
        yield_hspeed(motion.velocity) >= YIELD_RUNNING) {
        s.blocked_ticks = 0;
        return false;
    }
    std::vector<math::Vec3> blockers;
    bool running = false;
    if (heading) {
        for (const nav::PeerMotion& p : ground_peers) {
            const float d = nav::horizontal_distance(p.position, origin);
            if (d < YIELD_BLOCK_REACH && std::fabs(p.position[2] - origin[2]) < YIELD_BLOCK_HEIGHT &&
                yield_in_cone(origin, p.position, (*heading)[0], (*heading)[1], d)) {
                blockers.push_back(p.position);
                running = running || yield_speed(p.velocity) >= YIELD_RUNNING;
            }
        }
    }
    if (blockers.empty()) {
        s.blocked_ticks = 0;
        return false;
    }
    // The blockage must last four calls in a row: the first three return false and the fourth
    // replans. Any call without a blocker sets the count back to 0.
    s.blocked_ticks += 1;
    if (s.blocked_ticks < YIELD_BLOCK_FRAMES) return false;
    s.blocked_ticks = 0;

    std::vector<std::uint32_t> nodes = nav::near_nodes_iter(graph, blockers);
    // A blocker may stand on the edge under way without being near a listed node. If it is within
    // 30 of that segment, the edge's end node is avoided too, so the new plan does not simply
    // repeat the edge.
    if (s.path_index >= 1) {
        const math::Vec3& prev = yield_pos(graph, s.path[s.path_index - 1]);
        const bool across = std::any_of(blockers.begin(), blockers.end(), [&](const math::Vec3& b) {
            return nav::horizontal_segment_distance(b, prev, cur) < YIELD_NEAR_POINT;
        });
        if (across) nodes.push_back(s.path[s.path_index]);
    }
    // std::unique drops only neighbouring duplicates, so the list has to be sorted first.
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    // The rest of the old route must be copied before yield_route_drop clears the path. The index
    // is known to be inside the path here, so the copy holds at least one node.
    s.detour_old_route = std::make_shared<const std::vector<std::uint32_t>>(
        s.path.begin() + static_cast<std::ptrdiff_t>(s.path_index), s.path.end());
    s.give_way_nodes = std::make_shared<const std::vector<std::uint32_t>>(std::move(nodes));
    // One running blocker is enough to make this false, and give_way_node_filter then accepts
    // every node.
    s.blockers_standing = !running;
    s.give_way_points = std::move(blockers);
    s.replan_origin = origin;
    s.give_way_until = s.tick + YIELD_DETOUR_FRAMES;
    yield_route_drop(s);
    return true;
}

// Returns a test that holds `state` and `graph` by reference and the origin by value. Both objects
// must outlive it, and it reads the give-way fields as they are at the time of each call.
nav::StartNodeTest give_way_node_filter(const nav::FollowerState& state, const nav::NavGraph& graph,
                                        const math::Vec3& origin) {
    return [&state, &graph, origin](std::uint32_t n) {
        if (yield_empty(state.give_way_nodes) || !state.blockers_standing) return true;
        // Near a ladder the strict tests are waived, whether it is the bot or one of the blockers
        // that is close to it. The same-level rule below would otherwise refuse the nodes at the
        // ladder's other end.
        if (yield_ladder_near(graph, origin)) return true;
        if (std::any_of(state.give_way_points.begin(), state.give_way_points.end(),
                        [&](const math::Vec3& p) { return yield_ladder_near(graph, p); }))
            return true;
        const math::Vec3& p = yield_pos(graph, n);
        if (std::fabs(p[2] - origin[2]) >= YIELD_LEVEL) return false;
        if (nav::node_in_list(state.give_way_nodes, n)) return false;
        return std::all_of(
            state.give_way_points.begin(), state.give_way_points.end(), [&](const math::Vec3& g) {
                // The straight line to the node must not pass closer to a blocker than 29, or than
                // 1 less than the bot's present distance if it is already inside 30. With a
                // blocker 40 away the line must keep 29; with one 20 away it must keep 19, so the
                // bot can still leave sideways or backwards.
                const float reach = std::min(nav::horizontal_distance(g, origin), YIELD_NEAR_POINT) - 1.0f;
                return nav::horizontal_segment_distance(g, origin, p) >= reach;
            });
    };
}

// Works in two phases: with `backoff` at 1 it keeps steering to the stored point, otherwise it
// looks for a bot coming head on. An empty result leaves the steering to later steps.
std::optional<math::Vec3> head_on_backoff(nav::FollowerState& s, const nav::NavGraph& graph,
                                          const math::Vec3& origin, const nav::BotMotion& motion,
                                          const PeerIntents& intents) {
    // The tests below use the value from before the countdown. A cooldown of 60 is seen as 60 on
    // the next call and as 1 on the 60th, which is the first that may start again.
    const std::uint32_t c = s.backoff_cooldown;
    s.backoff_cooldown = c > 0 ? c - 1 : 0;
    if (s.backoff == 1) {
        // `intents` may be an empty function, which counts as no peers. In front means on the side
        // of the stored direction, the one that pointed at the oncoming bot at the start.
        const std::vector<PeerIntent> list = intents ? intents() : std::vector<PeerIntent>{};
        const bool blocked = std::any_of(list.begin(), list.end(), [&](const PeerIntent& p) {
            return nav::horizontal_distance(p.position, origin) < YIELD_BACKOFF_FRONT &&
                   (p.position[0] - origin[0]) * s.backoff_dir[0] +
                           (p.position[1] - origin[1]) * s.backoff_dir[1] >
                       0.0f;
        });
        if (s.backoff_ticks > 0 && blocked) {
            s.backoff_ticks -= 1;
            return s.backoff_point;
        }
        // The back-off ends when its calls are used up or nobody is left in front. The route and
        // the avoided nodes go too, so the core plans again from where the bot has retreated to.
        s.backoff = 0;
        s.backoff_cooldown = YIELD_BACKOFF_COOLDOWN;
        yield_clear_give_way(s);
        s.remembered_flag0_edge.reset();
        s.final_approach = false;
        yield_route_drop(s);
        return std::nullopt;
    }
    // Starts only for a slow bot on the ground whose route is marked as passing near the give-way
    // area, and only with a node left to walk to.
    if (!(c < 2) || motion.on_ladder || !motion.on_ground || !s.route_near_give_way ||
        !(yield_hspeed(motion.velocity) < YIELD_RUNNING) || s.path_index >= s.path.size())
        return std::nullopt;
    const math::Vec3& cur = yield_pos(graph, s.path[s.path_index]);
    const float ux = cur[0] - origin[0];
    const float uy = cur[1] - origin[1];
    const std::vector<PeerIntent> list = intents ? intents() : std::vector<PeerIntent>{};
    // Both cones must match: the peer lies within 60 degrees of this bot's way, and this bot lies
    // within 60 degrees of the peer's intent. A peer with zero intent fails the strict comparison
    // and is not oncoming.
    const auto oncoming = std::find_if(list.begin(), list.end(), [&](const PeerIntent& p) {
        const float d = nav::horizontal_distance(p.position, origin);
        const float ix = p.intent[0];
        const float iy = p.intent[1];
        return d < YIELD_BLOCK_REACH && std::fabs(p.position[2] - origin[2]) < YIELD_BLOCK_HEIGHT &&
               yield_in_cone(origin, p.position, ux, uy, d) &&
               (origin[0] - p.position[0]) * ix + (origin[1] - p.position[1]) * iy >
                   std::sqrt(ix * ix + iy * iy) * d * 0.5f;
    });
    if (oncoming == list.end()) return std::nullopt;
    const nav::Direction2 d =
        yield_unit(oncoming->position[0] - origin[0], oncoming->position[1] - origin[1]);
    // If the graph offers no spot, the bot retreats 64 straight away from the peer at its own
    // height. From (0, 0) with the peer at (40, 0), d is (1, 0) and the point is (-64, 0).
    const std::optional<math::Vec3> spot =
        nav::nearest_nodes_sorted(graph, origin, d, origin, d, oncoming->position);
    s.backoff = 1;
    s.backoff_point = spot.value_or(math::Vec3{origin[0] - YIELD_BACKOFF_RETREAT * d[0],
                                               origin[1] - YIELD_BACKOFF_RETREAT * d[1], origin[2]});
    s.backoff_dir = d;
    s.backoff_ticks = YIELD_BACKOFF_FRAMES;
    return s.backoff_point;
}

// Breaks a standstill between two slow bots near the steer point: the one farther from it moves
// aside, and the other keeps waiting.
std::optional<math::Vec3> deadlock_sidestep(nav::FollowerState& s, const math::Vec3& origin,
                                            const math::Vec3& steer, const nav::BotMotion& motion,
                                            std::span<const nav::PeerMotion> ground_peers) {
    // A sidestep under way runs to its end without further tests. The call that finds the count at
    // 1 still returns the point and clears the flag for the next one.
    if (s.sidestep == 1) {
        const std::uint32_t n = s.sidestep_ticks;
        s.sidestep_ticks = n > 0 ? n - 1 : 0;
        if (n <= 1) s.sidestep = 0;
        return s.sidestep_point;
    }
    // The standstill has to last without a break, so each failed condition restarts the count. A
    // steer point 48 or more away means the bot is not held up close to its target.
    const float g = nav::horizontal_distance(origin, steer);
    if (!motion.on_ground || motion.on_ladder || !(g < YIELD_BLOCK_REACH) ||
        !(yield_hspeed(motion.velocity) < YIELD_STALL_SPEED) || ground_peers.empty()) {
        s.deadlock_ticks = 0;
        return std::nullopt;
    }
    const auto peer = std::find_if(ground_peers.begin(), ground_peers.end(), [&](const nav::PeerMotion& p) {
        return yield_hspeed(p.velocity) < YIELD_STALL_SPEED &&
               nav::horizontal_distance(p.position, origin) < YIELD_DEADLOCK_REACH &&
               std::fabs(p.position[2] - origin[2]) < YIELD_LEVEL;
    });
    if (peer == ground_peers.end()) {
        s.deadlock_ticks = 0;
        return std::nullopt;
    }
    s.deadlock_ticks += 1;
    const std::uint32_t k = s.deadlock_ticks;
    const float f = nav::horizontal_distance(peer->position, steer);
    bool aside = false;
    // g is this bot's distance to the steer point and f the peer's. With g = 40 and f = 30 this
    // bot moves on the tenth call; with g = 30 and f = 40 it never does. Within 1 of each other,
    // the (y, x) order decides.
    if (g > f + 1.0f) {
        aside = k >= YIELD_DEADLOCK_FRAMES;
    } else if (std::fabs(g - f) <= 1.0f) {
        aside = k >= YIELD_DEADLOCK_FRAMES && yield_later(origin, peer->position);
    }
    if (!aside) return std::nullopt;
    // The sidestep leads directly away from the peer. If both stand on the same spot the unit
    // vector is zero and the point is the bot's own position.
    const std::array<float, 2> u = yield_unit(origin[0] - peer->position[0], origin[1] - peer->position[1]);
    s.deadlock_ticks = 0;
    s.sidestep = 1;
    s.sidestep_point = {origin[0] + YIELD_SIDESTEP_LENGTH * u[0], origin[1] + YIELD_SIDESTEP_LENGTH * u[1],
                        origin[2]};
    s.sidestep_ticks = YIELD_SIDESTEP_FRAMES;
    return s.sidestep_point;
}

// Keeps the bot off a ladder that others are using, by sending it to a node on its own level
// farther from the ladder. `ladder_wait_ticks` above 0 marks a wait in progress, and every exit
// through give_up ends it.
std::optional<math::Vec3> ladder_give_way(nav::FollowerState& s, const nav::NavGraph& graph,
                                          const math::Vec3& origin, const nav::BotMotion& motion,
                                          std::span<const nav::PeerMotion> ladder_peers,
                                          std::span<const nav::PeerMotion> ground_peers) {
    const std::uint32_t c = s.ladder_wait_cooldown;
    s.ladder_wait_cooldown = c > 0 ? c - 1 : 0;
    const bool waiting = s.ladder_wait_ticks > 0;
    const auto give_up = [&]() -> std::optional<math::Vec3> {
        yield_end_ladder_wait(s, waiting);
        return std::nullopt;
    };
    // A peer on a ladder is needed to start a wait but not to continue one. A bot already on a
    // ladder is handled by ladder_peer_above and climber_below.
    if (!((!ladder_peers.empty() || waiting) && c < 2 && !motion.on_ladder)) return give_up();
    const std::optional<LadderFrom> steep = yield_steep_edge(s, graph);
    if (!steep) return give_up();
    const math::Vec3& F = yield_pos(graph, steep->from);
    const math::Vec3& T = yield_pos(graph, steep->to);
    const float L = F[2];

    const nav::LadderBox* box = nullptr;
    float best_sum = 0.0f;
    // Both ends of the steep edge must be within 96 of the same ladder box. Of several, the one
    // with the smallest summed distance wins, the first on a tie.
    for (const nav::LadderBox& b : graph.ladder_boxes) {
        const float df = yield_box_distance(b, F);
        const float dt = yield_box_distance(b, T);
        if (!(df < YIELD_BOX_NEAR && dt < YIELD_BOX_NEAR)) continue;
        if (box == nullptr || df + dt < best_sum) {
            box = &b;
            best_sum = df + dt;
        }
    }
    if (box == nullptr) return give_up();
    const float origin_box = yield_box_distance(*box, origin);
    if (std::fabs(origin[2] - L) > YIELD_LEVEL) return give_up();
    // The limit of 64 applies only to starting, because the waiting spot may lie farther out than
    // that.
    if (!waiting && origin_box > YIELD_BOX_REACH) return give_up();

    // A drop no larger than the fall height does not count as descending. Descending looks at
    // peers up to 140 away in height instead of 64, since they may be climbing towards the bot.
    const bool descending = L - T[2] > yield_fall_height(s);
    const float reach = descending ? 140.0f : 64.0f;

    std::optional<std::uint32_t> spot;
    const std::uint32_t from_node[1] = {steep->from};
    const std::vector<std::uint32_t> ring1 = yield_ring(graph, from_node, L);
    // The search widens only as needed: a direct neighbour at least 32 from the ladder is taken at
    // once, otherwise the second ring is tried, and the third only when descending.
    if (const std::optional<std::uint32_t> s1 = yield_farthest(graph, ring1, *box)) {
        if (yield_box_distance(*box, yield_pos(graph, *s1)) >= YIELD_RING_OUT) spot = s1;
    }
    if (!spot) {
        const std::vector<std::uint32_t> ring2 = yield_ring(graph, ring1, L);
        spot = yield_farthest(graph, yield_candidates(graph, ring2, ring1, descending), *box);
        if (!spot && descending) {
            const std::vector<std::uint32_t> ring3 = yield_ring(graph, ring2, L);
            spot = yield_farthest(graph, yield_candidates(graph, ring3, ring1, descending), *box);
        }
    }
    if (!spot) return give_up();
    const math::Vec3& S = yield_pos(graph, *spot);
    const float spot_box = yield_box_distance(*box, S);
    const float from_box = yield_box_distance(*box, F);
    // The spot must be over 15 farther from the ladder than the edge's own node, or waiting there
    // would gain nothing. This also turns down the start node when a ring leads back to it.
    if (!(spot_box > from_box + YIELD_SPOT_GAIN)) return give_up();

    // A ladder peer counts when it is still or moving towards the bot's level. With L = 200 and a
    // peer at 120, an upward speed of 50 gives a positive product and counts, while a downward one
    // does not. When descending, a peer less than 39 below the top counts whichever way it moves.
    const auto ladder_counts = [&](const nav::PeerMotion& p) {
        const float z = p.position[2];
        return yield_box_distance(*box, p.position) < YIELD_PEER_ACROSS && z > box->mins[2] - YIELD_LEVEL &&
               z < box->maxs[2] + YIELD_LEVEL && std::fabs(L - z) < reach &&
               (p.velocity[2] * (L - z) >= 0.0f || (descending && L - z < YIELD_STEEP));
    };
    // Someone who has left the ladder but is still between it and the waiting spot. Unless
    // descending, peers within 32 of the bot are ignored.
    const auto ground_counts = [&](const nav::PeerMotion& p) {
        return std::fabs(p.position[2] - L) < YIELD_LEVEL &&
               yield_box_distance(*box, p.position) < spot_box &&
               (descending || nav::horizontal_distance(p.position, origin) > YIELD_PEER_ACROSS);
    };
    const auto ladder_moving = [](const nav::PeerMotion& p) { return std::fabs(p.velocity[2]) > 1.0f; };
    const auto ground_moving = [](const nav::PeerMotion& p) { return yield_hspeed(p.velocity) > 1.0f; };
    bool found = false;
    bool moving = false;
    const auto first_ladder = std::find_if(ladder_peers.begin(), ladder_peers.end(), ladder_counts);
    std::span<const nav::PeerMotion>::iterator ground_from = ground_peers.end();
    // Only a ladder peer can start a wait; once waiting, a ground peer near the ladder is enough
    // to prolong it. `moving` records whether any counted peer moves, and ground peers matter for
    // it only during a wait.
    if (first_ladder != ladder_peers.end()) {
        found = true;
        for (auto it = first_ladder; it != ladder_peers.end(); ++it)
            moving = moving || (ladder_counts(*it) && ladder_moving(*it));
        if (waiting) ground_from = ground_peers.begin();
    } else if (waiting) {
        const auto first_ground = std::find_if(ground_peers.begin(), ground_peers.end(), ground_counts);
        found = first_ground != ground_peers.end();
        ground_from = first_ground;
    }
    if (!found) return give_up();
    for (auto it = ground_from; it != ground_peers.end(); ++it)
        moving = moving || (ground_counts(*it) && ground_moving(*it));

    // Idle calls add up over the whole wait and are not reset when somebody moves again.
    if (s.ladder_wait_ticks < YIELD_WAIT_LIMIT && s.ladder_idle_ticks < YIELD_IDLE_LIMIT) {
        // Moves the route back so that it resumes at the near end of the ladder edge. The steep
        // edge is then the next one, so later calls do not step back again. It cannot underflow,
        // because a current edge requires an index of at least 1.
        if (steep->stepped) s.path_index -= 1;
        s.ladder_wait_ticks += 1;
        if (!moving) s.ladder_idle_ticks += 1;
        // A bot more than 15 closer to the ladder than the near node first returns to that node.
        // With from_box 40 and origin_box 20 it goes to F, and from there to S.
        if (from_box > origin_box + YIELD_SPOT_GAIN) return math::Vec3{F[0], F[1], L};
        return S;
    }
    // After a wait that reached its limit, the cooldown lets the bot use the ladder before it may
    // yield again.
    if (waiting) s.ladder_wait_cooldown = YIELD_WAIT_LIMIT;
    return give_up();
}

// True when a climbing bot should pause for another climber just above it. At nearly equal height,
// within 1, the (y, x) order picks which of the two waits.
bool ladder_peer_above(const nav::FollowerState& s, const nav::NavGraph& graph, const math::Vec3& origin,
                       const nav::BotMotion& motion, std::span<const nav::PeerMotion> ladder_peers) {
    if (!motion.on_ladder) return false;
    const std::optional<nav::EdgeNodes> cur = yield_current_edge(s);
    if (!cur || !(yield_pos(graph, cur->second)[2] > yield_pos(graph, cur->first)[2] + YIELD_STEEP))
        return false;
    return std::any_of(ladder_peers.begin(), ladder_peers.end(), [&](const nav::PeerMotion& p) {
        const float dz = p.position[2] - origin[2];
        return p.velocity[2] > 1.0f && std::fabs(dz) < YIELD_LADDER_HEIGHT &&
               nav::horizontal_distance(p.position, origin) < YIELD_PEER_ACROSS &&
               (dz > 1.0f || (std::fabs(dz) <= 1.0f && yield_later(origin, p.position)));
    });
}

// Sends a descending bot back to the node it came from when a peer below is climbing or standing
// still on the ladder.
std::optional<math::Vec3> climber_below(const nav::FollowerState& s, const nav::NavGraph& graph,
                                        const math::Vec3& origin, const nav::BotMotion& motion,
                                        std::span<const nav::PeerMotion> ladder_peers) {
    if (!motion.on_ladder) return std::nullopt;
    const std::optional<nav::EdgeNodes> cur = yield_current_edge(s);
    if (!cur) return std::nullopt;
    const math::Vec3& prev = yield_pos(graph, cur->first);
    // The drop must reach the larger of the fall height and 39, so a small fall height does not
    // turn an ordinary slope into a ladder descent.
    if (!(yield_pos(graph, cur->second)[2] <= prev[2] - std::max(yield_fall_height(s), YIELD_STEEP)))
        return std::nullopt;
    const bool found = std::any_of(ladder_peers.begin(), ladder_peers.end(), [&](const nav::PeerMotion& p) {
        return (p.velocity[2] > 1.0f || yield_speed(p.velocity) < 1.0f) && origin[2] > p.position[2] &&
               origin[2] - p.position[2] < 140.0f &&
               nav::horizontal_distance(p.position, origin) < YIELD_PEER_ACROSS;
    });
    if (!found) return std::nullopt;
    return prev;
}

// Holds a bot on the ground while a climber comes up just ahead of it. A steer point 39 or more
// below the bot is left out.
bool climber_wait(nav::FollowerState& s, const math::Vec3& origin, const nav::BotMotion& motion,
                  const math::Vec3& steer, std::span<const nav::PeerMotion> ladder_peers) {
    if (!motion.on_ground || motion.on_ladder || !(steer[2] > origin[2] - YIELD_STEEP) ||
        ladder_peers.empty()) {
        s.climber_wait_ticks = 0;
        return false;
    }
    const std::array<float, 2> d = yield_unit(steer[0] - origin[0], steer[1] - origin[1]);
    // The climber must be nearer to a point 8 ahead than to the bot itself, so one coming up
    // behind does not stop it. It must also be within 36 of that point and less than 118 below the
    // bot.
    const math::Vec3 ahead{origin[0] + 8.0f * d[0], origin[1] + 8.0f * d[1], origin[2]};
    const bool found = std::any_of(ladder_peers.begin(), ladder_peers.end(), [&](const nav::PeerMotion& p) {
        const float to_ahead = nav::horizontal_distance(p.position, ahead);
        return p.position[2] < origin[2] && p.velocity[2] > 1.0f &&
               to_ahead < nav::horizontal_distance(p.position, origin) &&
               p.position[2] + YIELD_LADDER_HEIGHT > origin[2] - 48.0f && to_ahead < 36.0f;
    });
    if (!found) {
        s.climber_wait_ticks = 0;
        return false;
    }
    // At the limit the count stays at 60, so the bot walks on and does not hold again until a call
    // finds no climber.
    if (s.climber_wait_ticks >= YIELD_HOLD_LIMIT) return false;
    s.climber_wait_ticks += 1;
    return true;
}

bool climb_hold(nav::FollowerState& s, const nav::NavGraph& graph, const math::Vec3& origin,
                const nav::BotMotion& motion, std::span<const nav::PeerMotion> all_peers) {
    (void)motion;
    const std::optional<nav::EdgeNodes> cur = yield_current_edge(s);
    const bool climbs =
        cur && yield_pos(graph, cur->second)[2] > yield_pos(graph, cur->first)[2] + YIELD_STEEP;
    // Looks for a peer up to 140 above that is not rising, which would block the climb. Ground
    // peers are passed in as well, since one may be standing at the top.
    const bool found =
        climbs && std::any_of(all_peers.begin(), all_peers.end(), [&](const nav::PeerMotion& p) {
            const float dz = p.position[2] - origin[2];
            return dz > 1.0f && dz < 140.0f && p.velocity[2] < 1.0f &&
                   nav::horizontal_distance(p.position, origin) < YIELD_PEER_ACROSS;
        });
    if (!found) {
        s.climb_hold_ticks = 0;
        return false;
    }
    // As in climber_wait, a used-up hold stays used up until the way is clear for one call.
    if (s.climb_hold_ticks >= YIELD_HOLD_LIMIT) return false;
    s.climb_hold_ticks += 1;
    return true;
}

// The order of the steps matters: back-off comes before the ladder steps, and all of them come
// before the core. A step that returns early leaves `budget` and `rng_state` unused by the core
// for this call.
DriverVerdict follow_path_with_yields_cod1(const FollowerTickInput& input, nav::FollowerState& s,
                                           std::uint32_t fail_count_before, std::uint64_t client,
                                           BotSelfView& view, const nav::FollowerGoal& goal,
                                           const nav::NavGraph& graph, const world::CollisionWorld* world,
                                           const BotRouteSurvey& survey, const YieldInputs& yields,
                                           std::uint32_t& budget, std::uint64_t& rng_state) {
    DriverFrame f =
        prepare_driver_frame(COD1_DRIVER_RULES, input, s, client, view, goal, graph, world, survey);
    const std::vector<nav::PeerMotion> ladder_peers = nav::other_bots_motion(survey.bots_on_ladders, client);
    const std::vector<nav::PeerMotion> ground_peers = nav::other_bots_motion(survey.bots_off_ladders, client);
    const math::Vec3 origin = f.origin;

    // The give-way steps before the core; each that steers skips it.
    const auto skip = [&]() { return finish_driver_verdict(f, fail_count_before); };
    if (view_no_bot_checks(view) == 0) {
        // The bot's own points are removed first; otherwise they could keep its own detour alive.
        const std::vector<math::Vec3> others = yield_other_points(yields.give_way_points, client);
        view.detour_made = replan_around_blockers(s, graph, origin, f.motion, ground_peers, others);
        if (const std::optional<math::Vec3> back =
                head_on_backoff(s, graph, origin, f.motion, yields.peer_intents)) {
            view.steer_point = back;
            view.careful_step = 1;
            return skip();
        }
    }
    if (const std::optional<math::Vec3> wait =
            ladder_give_way(s, graph, origin, f.motion, ladder_peers, ground_peers)) {
        view.steer_point = wait;
        view.careful_step = 1;
        return skip();
    }
    // Clearing the steer point makes the bot pause instead of steering it anywhere.
    if (ladder_peer_above(s, graph, origin, f.motion, ladder_peers)) {
        view.steer_point.reset();
        return skip();
    }
    if (const std::optional<math::Vec3> top = climber_below(s, graph, origin, f.motion, ladder_peers)) {
        view.steer_point = top;
        return skip();
    }

    // The filter refers to `s`, which the core may change while it runs, so its tests follow the
    // current give-way state.
    nav::FollowerMove move;
    nav::follow_path_core(move, s, graph, world, goal, origin, f.motion, budget, rng_state,
                          give_way_node_filter(s, graph, origin));
    finish_driver_steering(f, move);

    if (view.steer_point) {
        // Steering to the bot's own position makes it stand. This step needs a bot on the ground
        // and climb_hold one on a ladder, so at most one of them acts in a call.
        if (climber_wait(s, origin, f.motion, *view.steer_point, ladder_peers)) {
            view.steer_point = origin;
            view.careful_step = 1;
        }
        if (f.motion.on_ladder) {
            std::vector<nav::PeerMotion> all = ladder_peers;
            all.insert(all.end(), ground_peers.begin(), ground_peers.end());
            if (climb_hold(s, graph, origin, f.motion, all)) {
                view.climb_hold_flag = 1;
                view.careful_step = 1;
            }
        }
        // Runs last because it has to judge the final steer point, including a hold set just
        // above.
        if (const std::optional<math::Vec3> aside =
                deadlock_sidestep(s, origin, *view.steer_point, f.motion, ground_peers))
            view.steer_point = aside;
    }
    finish_driver_annotations(f);
    if (view.on_jump_edge == 0) view.step_airborne = 0;

    const nav::SimMoveWorld* sim = yields.sim_world;
    const nav::SimMoveState* state = yields.sim_state;
    // The movement tests need both a simulated world and a state, and they run on the steer point
    // after all changes to it.
    if (sim != nullptr && sim->world != nullptr && state != nullptr) {
        if (view.on_jump_edge != 0) {
            view.step_airborne =
                view.steer_point &&
                nav::step_leaves_ground(*sim, *state, (*view.steer_point)[0], (*view.steer_point)[1]);
        }
        view.ladder_jump.reset();
        if (view.steer_point && state->body.on_ladder != 0)
            view.ladder_jump = nav::ladder_jump_off_test(*sim, *state, *view.steer_point);
        view.unstick.reset();
        // A careful step may mean standing still on purpose, so such a bot is not tested for being
        // stuck.
        if (view.steer_point && view.careful_step == 0)
            view.unstick = nav::unstick_yaw(*sim, *state, *view.steer_point);
    } else {
        // Without a simulation these results are cleared, so that no earlier value remains in the
        // view.
        view.step_airborne = 0;
        view.ladder_jump.reset();
        view.unstick.reset();
    }
    return finish_driver_verdict(f, fail_count_before);
}

}  // namespace brov::bots
