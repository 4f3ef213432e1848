/*
 * Finds and follows node routes for bots that drive vehicles. bot_drive_goal decides whether a
 * slot's stored route still holds, has plan_drive_route search again if not, then moves the route
 * cursor and returns a steering point. The search, the wander draw and the per-frame fill share
 * one clearance memo in DrivePlanner, and refresh_drive_world has to run before that memo is read,
 * since it drops the answers entity changes made stale. It also raises the generation that route
 * keys carry, which is how a world change reaches stored routes.
 */
#include "bots/drive_planner.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

#include "base/error.h"
#include "base/hash.h"
#include "base/text.h"
#include "math/math.h"

namespace brov::bots {
namespace {

constexpr float DRIVE_INFINITY = std::numeric_limits<float>::infinity();
constexpr float DRIVE_DEG_TO_RAD = 0.017453292f;
// The test box stands 18 units up and reaches 48 units high.
constexpr float DRIVE_BOX_RAISE = 18.0f;
constexpr float DRIVE_BOX_HEIGHT = 48.0f;
// Used both to pass a route node in bot_drive_goal and to judge in route_misses_target whether a
// route ends close enough, so changing it moves both tests.
constexpr float DRIVE_NODE_REACHED = 110.0f;
constexpr float DRIVE_STEER_AHEAD = 220.0f;
constexpr float DRIVE_WANDER_MIN = 1200.0f;
constexpr std::uint64_t DRIVE_WANDER_MULTIPLIER = 2685821657736338717ULL;

// Serves as both edge cost and A* heuristic. Because the two use the same straight-line measure
// and penalties only add, the heuristic does not overestimate the remaining cost.
float drive_distance(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float drive_flat_distance(const math::Vec3& a, const math::Vec3& b) {
    return math::hypotf(a[0] - b[0], a[1] - b[1]);
}

// `width` is a half-width: 48 at a node with z 100 tests a box 96 wide, from z 118 to z 166.
// Nothing is memoised here; node_fits_vehicle does that.
bool drive_box_blocked(const DriveWorld& world, const math::Vec3& at, float width) {
    const math::Vec3 point{at[0], at[1], at[2] + DRIVE_BOX_RAISE};
    return world.box_blocked(point, {-width, -width, 0.0f}, {width, width, DRIVE_BOX_HEIGHT});
}

math::Vec3 node_position(const nav::NavGraph& graph, std::uint32_t node) { return brov::at(graph.positions, node); }

// Whether the offset from `origin` to `point` points along the yaw.
float forward_dot(const math::Vec3& origin, float yaw, const math::Vec3& point) {
    const float radians = yaw * DRIVE_DEG_TO_RAD;
    return (point[0] - origin[0]) * math::cosf(radians) + (point[1] - origin[1]) * math::sinf(radians);
}

// Zero maps to zero, so the caller's seed has to be non-zero for the draws to differ.
std::uint64_t xorshift_step(std::uint64_t x) {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    return x;
}

// Prefers a usable node and falls back to the plain nearest one. plan_drive_route and route_key
// both resolve the target here, so a stored key and the plan it describes agree on the goal.
std::optional<std::uint32_t> drive_goal_node(const nav::NavGraph& graph, const math::Vec3& target) {
    if (auto node = nav::nearest_usable_node(graph, target)) return node;
    return nav::nearest_node(graph, target);
}

// Makes up to 16 draws and returns the first node that passes the tests, cheapest test first so
// that the box test runs last. `seed` advances once per draw and is left changed for the caller,
// even when no draw succeeds.
std::optional<std::uint32_t> draw_wander_goal(const nav::NavGraph& graph, const DriveWorld& world,
                                              ClearanceMemo& memo, const VehicleMeasures& vehicle,
                                              const math::Vec3& origin, float yaw, std::uint64_t& seed) {
    const std::uint64_t count = graph.positions.size();
    for (std::uint32_t attempt = 0; attempt < 16; ++attempt) {
        seed = xorshift_step(seed);
        // Keeps the modulo below from dividing by zero, while the seed still advances as it would
        // for a filled graph.
        if (count == 0) continue;
        const std::uint64_t h = (seed * DRIVE_WANDER_MULTIPLIER) >> 33;
        const auto candidate = static_cast<std::uint32_t>(h % count);
        const math::Vec3 at = node_position(graph, candidate);
        // Draws 0 to 11 must lie ahead of the vehicle; the last four accept any direction, so a
        // vehicle facing a dead end can still get a goal.
        if (attempt <= 11 && !(forward_dot(origin, yaw, at) > 0.0f)) continue;
        if (!(drive_flat_distance(at, origin) > DRIVE_WANDER_MIN)) continue;
        if (!node_fits_vehicle(memo, world, at, vehicle.reach)) continue;
        return candidate;
    }
    return std::nullopt;
}

struct SearchEntry {
    float key = 0.0f;
    std::uint32_t node = 0;
};

// priority_queue puts its largest element on top, so the order is reversed to pop the smallest
// key. Equal keys pop the lower node index first, which makes the search order repeatable.
struct SearchEntryAfter {
    bool operator()(const SearchEntry& a, const SearchEntry& b) const {
        if (a.key != b.key) return a.key > b.key;
        return a.node > b.node;
    }
};

// The inputs of one plan, held mostly by reference, so it must not outlive the plan_drive_route
// call that builds it.
struct DriveSearch {
    const nav::NavGraph& graph;
    const DriveWorld& world;
    ClearanceMemo& memo;
    const VehicleMeasures& vehicle;
    const math::Vec3& origin;
    float yaw = 0.0f;
    std::span<const DriveObstacle> obstacles;
};

// Extra cost for nodes that can be driven but are tight or near another vehicle. With a spacing of
// 64, a node too narrow for half_length costs 128, one too narrow only for reach costs 64, and
// lying inside an obstacle circle adds 128 more.
float node_penalty(const DriveSearch& s, const math::Vec3& at) {
    float penalty = 0.0f;
    if (!node_fits_vehicle(s.memo, s.world, at, s.vehicle.half_length)) {
        penalty = 2.0f * s.graph.spacing;
    } else if (!node_fits_vehicle(s.memo, s.world, at, s.vehicle.reach)) {
        penalty = s.graph.spacing;
    }
    for (const DriveObstacle& obstacle : s.obstacles) {
        // The height limit keeps a vehicle on another level from penalising nodes above or below
        // it.
        if (drive_flat_distance(at, obstacle.centre) < obstacle.radius &&
            std::fabs(at[2] - obstacle.centre[2]) < 128.0f) {
            penalty += 2.0f * s.graph.spacing;
            // Overlapping circles count once, so the penalty stays at four spacings or less.
            break;
        }
    }
    return penalty;
}

// One A* pass; `keep_forward` bars the neighbours behind the vehicle near
// its origin. Returns the route to the goal, or with `accept_nearest` to the
// nearest expanded node when the goal is not reached.
std::optional<std::vector<std::uint32_t>> drive_search_pass(const DriveSearch& s, std::uint32_t start,
                                                            std::uint32_t goal, bool keep_forward,
                                                            bool accept_nearest) {
    const std::size_t count = s.graph.positions.size();
    const math::Vec3 goal_at = node_position(s.graph, goal);
    std::vector<float> g(count, DRIVE_INFINITY);
    std::vector<std::uint32_t> parent(count, 0);
    // Marks nodes whose penalty has been worked out. That happens when a node is first popped, not
    // when it is pushed, so the box tests are spent only on nodes the search really gets to.
    std::vector<bool> penalised(count, false);
    std::priority_queue<SearchEntry, std::vector<SearchEntry>, SearchEntryAfter> open;
    const auto heuristic = [&](std::uint32_t node) { return drive_distance(node_position(s.graph, node), goal_at); };

    brov::at(g, start) = 0.0f;
    // The start is its own parent, and the walk back through `parent` stops there.
    parent[start] = start;
    open.push({heuristic(start), start});
    std::uint32_t nearest = start;
    float nearest_distance = heuristic(start);
    std::uint32_t expansions = 0;
    bool reached = false;

    while (!open.empty()) {
        const SearchEntry entry = open.top();
        open.pop();
        const std::uint32_t node = entry.node;
        // Entries are not removed from the queue when a node's cost changes, so outdated ones are
        // recognised by their key and dropped. The exact comparison works because keys are pushed
        // from the same sum of cost and heuristic.
        if (entry.key != g[node] + heuristic(node)) continue;
        const math::Vec3 at = node_position(s.graph, node);
        // Three quarters of half_length is the hard limit; wider misfits only cost a penalty. The
        // start is exempt because the vehicle already stands there.
        if (node != start && !node_fits_vehicle(s.memo, s.world, at, 0.75f * s.vehicle.half_length)) continue;
        if (!penalised[node]) {
            penalised[node] = true;
            const float penalty = node_penalty(s, at);
            if (penalty > 0.0f) {
                // The node goes back into the queue at its true cost instead of being expanded
                // now. With cost 100, heuristic 50 and penalty 64, its key rises from 150 to 214,
                // and cheaper nodes go first.
                g[node] += penalty;
                open.push({g[node] + heuristic(node), node});
                continue;
            }
        }
        if (node == goal) {
            reached = true;
            break;
        }
        // Counted after the stale, blocked and penalty exits, so only nodes whose edges are about
        // to be followed use up the budget.
        if (++expansions > DRIVE_SEARCH_EXPANSIONS) break;
        const float distance = heuristic(node);
        if (distance < nearest_distance) {
            nearest = node;
            nearest_distance = distance;
        }
        const std::vector<nav::NavEdge>& edges = brov::at(s.graph.edges, node);
        for (const nav::NavEdge& edge : edges) {
            // Parallel edges to one target follow the flags of the first in the list, so a later
            // unflagged duplicate does not open a link whose first edge is flagged.
            const auto first = std::find_if(edges.begin(), edges.end(),
                                            [&](const nav::NavEdge& e) { return e.target == edge.target; });
            if (first->flag0 || first->flag1) continue;
            const std::uint32_t next = edge.target;
            const math::Vec3 next_at = node_position(s.graph, next);
            // Applies to drops as well as climbs.
            if (std::fabs(next_at[2] - at[2]) > 18.0f) continue;
            // Only neighbours within 220 units of the vehicle are barred, so the route may still
            // turn back once it is farther out.
            if (keep_forward && drive_flat_distance(next_at, s.origin) < DRIVE_STEER_AHEAD &&
                forward_dot(s.origin, s.yaw, next_at) < 0.0f) {
                continue;
            }
            const float cost = g[node] + drive_distance(at, next_at);
            if (cost < g[next]) {
                g[next] = cost;
                parent[next] = node;
                open.push({cost + heuristic(next), next});
            }
        }
    }
    if (!reached && !accept_nearest) return std::nullopt;
    std::vector<std::uint32_t> route;
    // The size test bounds the walk, since a route without repeats cannot hold more nodes than the
    // graph.
    for (std::uint32_t node = reached ? goal : nearest;; node = parent[node]) {
        route.push_back(node);
        if (node == start || route.size() > count) break;
    }
    std::reverse(route.begin(), route.end());
    // A single node would be the start itself, which gives nothing to drive towards.
    if (route.size() < 2) return std::nullopt;
    return route;
}

// Boxes that merely touch count as meeting, so an answer on the border is forgotten rather than
// kept.
bool boxes_meet(const math::Vec3& a_min, const math::Vec3& a_max, const math::Vec3& b_min, const math::Vec3& b_max) {
    for (int axis = 0; axis < 3; ++axis) {
        if (a_max[axis] < b_min[axis] || b_max[axis] < a_min[axis]) return false;
    }
    return true;
}

}  // namespace

std::uint32_t drive_width_key(float width) {
    if (!(width > 0.0f)) return 0;
    // Has to come before the cast, because converting a float outside the integer's range is
    // undefined.
    if (width >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(width);
}

// Each 64-bit pair hash is folded by xoring its upper and lower halves, so all of its bits still
// influence the final 32-bit inputs.
std::size_t ClearanceKeyHash::operator()(const ClearanceKey& key) const {
    const std::uint64_t xy = word_hash_pair(key.position_bits[0], key.position_bits[1]);
    const std::uint64_t zw = word_hash_pair(key.position_bits[2], key.width);
    return static_cast<std::size_t>(word_hash_pair(static_cast<std::uint32_t>(xy ^ (xy >> 32)),
                                                   static_cast<std::uint32_t>(zw ^ (zw >> 32))));
}

// Keeps the exact float bits, so nodes match only when bitwise equal, and refresh_drive_world can
// turn the key back into the position.
ClearanceKey clearance_key(const math::Vec3& node, std::uint32_t width_key) {
    return ClearanceKey{{std::bit_cast<std::uint32_t>(node[0]), std::bit_cast<std::uint32_t>(node[1]),
                         std::bit_cast<std::uint32_t>(node[2])},
                        width_key};
}

// A box 128 by 64 with collision distances 60 and 50 gives half_length 32 and reach 84. The final
// raise guarantees reach is at least half_length, which node_penalty relies on when it tests the
// narrower width first.
VehicleMeasures vehicle_measures(const math::Vec3& mins, const math::Vec3& maxs, float collision_front_dist,
                                 float collision_back_dist) {
    VehicleMeasures m;
    m.half_length = std::min(maxs[0] - mins[0], maxs[1] - mins[1]) / 2.0f;
    m.reach = std::max(collision_front_dist, collision_back_dist) + 24.0f;
    if (m.reach < m.half_length) m.reach = m.half_length;
    return m;
}

std::vector<DriveObstacle> other_vehicle_obstacles(std::span<const DriveVehicle> vehicles,
                                                   std::optional<std::uint32_t> own_vehicle, float half_length) {
    std::vector<DriveObstacle> obstacles;
    for (const DriveVehicle& v : vehicles) {
        if (own_vehicle && v.entity == *own_vehicle) continue;
        // The distance to the farthest corner of the box, so the circle covers the vehicle at any
        // yaw. Extents of 70 and 30 give about 76.
        const float reach = math::hypotf(std::max(std::fabs(v.mins[0]), v.maxs[0]),
                                         std::max(std::fabs(v.mins[1]), v.maxs[1]));
        obstacles.push_back({v.origin, reach + half_length});
    }
    return obstacles;
}

// Answers are shared by truncated width: 48.2 and 48.9 both use key 48, and whichever is asked
// first is probed and decides for both. A stored answer stays until refresh_drive_world drops it.
bool node_fits_vehicle(ClearanceMemo& memo, const DriveWorld& world, const math::Vec3& node, float width,
                       ClearanceCounts* counts) {
    const ClearanceKey key = clearance_key(node, drive_width_key(width));
    if (counts) ++counts->lookups;
    if (const auto found = memo.find(key); found != memo.end()) return found->second;
    if (counts) ++counts->probes;
    const bool fits = !drive_box_blocked(world, node, width);
    memo.emplace(key, fits);
    return fits;
}

void refresh_drive_world(DrivePlanner& planner, const DriveWorld& world,
                         std::optional<std::span<const EntityBox>> entity_boxes) {
    std::vector<std::uint8_t> bytes = world.entity_state_bytes();
    if (bytes.size() != planner.world_snapshot.size()) {
        planner.clearance.clear();
        planner.fill_cursor = 0;
        // Route keys hold this number, so raising it makes every stored route with a key compare
        // unequal and be planned again.
        ++planner.generation;
    } else if (bytes != planner.world_snapshot) {
        // The fill starts over to replace the dropped answers; those that survive cost it only a
        // look-up.
        planner.fill_cursor = 0;
        ++planner.generation;
        std::vector<EntityBox> changed;
        bool everything = false;
        for (std::size_t e = 0; e < bytes.size(); ++e) {
            if (bytes[e] == planner.world_snapshot[e]) continue;
            if (!entity_boxes || e >= entity_boxes->size()) {
                everything = true;
                break;
            }
            const EntityBox& box = (*entity_boxes)[e];
            // The margin of 2 also covers the fraction of a unit, less than 1, that the width lost
            // when it became a key.
            changed.push_back({{box.mins[0] - 2, box.mins[1] - 2, box.mins[2] - 2},
                               {box.maxs[0] + 2, box.maxs[1] + 2, box.maxs[2] + 2}});
        }
        if (everything) {
            planner.clearance.clear();
        } else {
            // Rebuilds each stored answer's test box from its key, with the same raise and height
            // as drive_box_blocked. The two must stay in step, or stale answers would survive.
            std::erase_if(planner.clearance, [&](const auto& answer) {
                const ClearanceKey& key = answer.first;
                const math::Vec3 node{std::bit_cast<float>(key.position_bits[0]),
                                      std::bit_cast<float>(key.position_bits[1]),
                                      std::bit_cast<float>(key.position_bits[2])};
                const auto w = static_cast<float>(key.width);
                const math::Vec3 lo{node[0] - w, node[1] - w, node[2] + DRIVE_BOX_RAISE};
                const math::Vec3 hi{node[0] + w, node[1] + w, node[2] + DRIVE_BOX_RAISE + DRIVE_BOX_HEIGHT};
                return std::any_of(changed.begin(), changed.end(),
                                   [&](const EntityBox& box) { return boxes_meet(lo, hi, box.mins, box.maxs); });
            });
        }
    }
    // Stored last, because the comparison above still needs the old bytes.
    planner.world_snapshot = std::move(bytes);
}

std::optional<std::vector<std::uint32_t>> plan_drive_route(const nav::NavGraph& graph, const DriveWorld& world,
                                                           ClearanceMemo& memo, const VehicleMeasures& vehicle,
                                                           const math::Vec3& origin, float yaw,
                                                           const std::optional<math::Vec3>& target,
                                                           std::span<const DriveObstacle> obstacles,
                                                           std::uint64_t& seed) {
    const std::optional<std::uint32_t> start = nav::nearest_node(graph, origin);
    if (!start) return std::nullopt;
    const std::optional<std::uint32_t> goal =
        target ? drive_goal_node(graph, *target) : draw_wander_goal(graph, world, memo, vehicle, origin, yaw, seed);
    if (!goal) return std::nullopt;
    const DriveSearch search{graph, world, memo, vehicle, origin, yaw, obstacles};
    // In a cramped start the first pass must reach the goal without turning back. If it fails, or
    // the start is roomy, the second pass lifts that bar and settles for the nearest node it
    // expanded.
    if (drive_box_blocked(world, origin, vehicle.reach)) {
        if (auto route = drive_search_pass(search, *start, *goal, true, false)) return route;
    }
    return drive_search_pass(search, *start, *goal, false, true);
}

std::optional<RouteKey> route_key(const nav::NavGraph& graph, float half_length, const math::Vec3& origin,
                                  const math::Vec3& target, std::uint64_t generation) {
    const std::optional<std::uint32_t> start = nav::nearest_node(graph, origin);
    const std::optional<std::uint32_t> goal = drive_goal_node(graph, target);
    if (!start || !goal) return std::nullopt;
    // The width is the search's hard limit, so the key changes when a vehicle's truncated limit
    // does.
    return RouteKey{generation, *start, *goal, drive_width_key(0.75f * half_length)};
}

bool route_misses_target(const nav::NavGraph& graph, const std::vector<std::uint32_t>* route,
                         const math::Vec3& origin, const math::Vec3& target) {
    std::optional<std::uint32_t> end;
    if (route && !route->empty()) {
        end = route->back();
    } else {
        end = nav::nearest_node(graph, origin);
    }
    if (!end) return false;
    return drive_distance(node_position(graph, *end), target) > DRIVE_NODE_REACHED;
}

// The cursor can jump forward over nodes the vehicle cut past but does not move back. With nodes
// 100 apart, the two after the cursor are considered and the third, at 300 walked, ends the loop.
std::uint64_t advance_route_cursor(const std::vector<std::uint32_t>& route, std::uint64_t cursor,
                                   const nav::NavGraph& graph, const math::Vec3& origin) {
    if (cursor + 1 >= route.size()) return cursor;
    std::uint64_t best = cursor;
    float best_distance = drive_flat_distance(node_position(graph, route[cursor]), origin);
    float walked = 0.0f;
    for (std::uint64_t i = cursor + 1; i < route.size(); ++i) {
        walked += drive_flat_distance(node_position(graph, route[i - 1]), node_position(graph, route[i]));
        if (walked > DRIVE_STEER_AHEAD) break;
        const float distance = drive_flat_distance(node_position(graph, route[i]), origin);
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

std::optional<math::Vec3> bot_drive_goal(DrivePlanner& planner, DriveStates& states, const DriveCall& call,
                                         std::uint64_t& rng, bool& route_short) {
    if (call.graph == nullptr) return std::nullopt;
    const nav::NavGraph& graph = *call.graph;
    if (call.nav_generation != planner.nav_generation_seen) {
        planner.nav_generation_seen = call.nav_generation;
        // Stored routes are indices into the previous graph, so the states of all slots go, not
        // just this one's.
        states.clear();
    }
    if (!call.vehicle) return std::nullopt;
    const VehicleMeasures& vehicle = *call.vehicle;
    if (call.goal.kind == DriveGoalKind::None) {
        states.erase(call.slot);
        return std::nullopt;
    }
    std::optional<math::Vec3> target;
    if (call.goal.kind == DriveGoalKind::Point) target = call.goal.point;
    const math::Vec3& origin = call.vehicle_origin;

    bool replan = true;
    if (const auto found = states.find(call.slot); found != states.end()) {
        const DriveState& state = found->second;
        replan = false;
        if (state.target.has_value() != target.has_value()) {
            // The test above has settled that both targets are present or both absent, so reading
            // state.target here is valid.
            replan = true;
        } else if (target && drive_distance(*state.target, *target) > 300.0f) {
            replan = true;
        } else if (!target && state.cursor >= state.route.size()) {
            replan = true;
        } else if (call.now - state.progress_time > 5000 || call.now - state.plan_time > 15000) {
            replan = true;
        } else if (state.key) {
            // Must precede route_key, since it may raise the generation the new key is compared
            // by.
            if (call.world) refresh_drive_world(planner, *call.world, call.entity_boxes);
            if (!target) {
                replan = true;
            } else {
                const std::optional<RouteKey> now_key =
                    route_key(graph, vehicle.half_length, origin, *target, planner.generation);
                replan = !now_key || now_key->start != state.key->start || now_key->goal != state.key->goal ||
                         now_key->width != state.key->width || now_key->generation != state.key->generation;
            }
        }
    }

    if (replan) {
        // Dropped before planning, so a plan that fails outright leaves no old route behind.
        states.erase(call.slot);
        std::uint64_t seed = rng;
        std::optional<std::vector<std::uint32_t>> route;
        if (call.world) {
            refresh_drive_world(planner, *call.world, call.entity_boxes);
            const std::vector<DriveObstacle> obstacles =
                other_vehicle_obstacles(call.vehicles, call.own_vehicle, vehicle.half_length);
            route = plan_drive_route(graph, *call.world, planner.clearance, vehicle, origin, call.vehicle_yaw, target,
                                     obstacles, seed);
        }
        rng = seed;
        DriveState state;
        if (target) {
            state.route_short = route_misses_target(graph, route ? &*route : nullptr, origin, *target);
            // Taken after the refresh above, so the key carries the generation the route was
            // planned under.
            state.key = route_key(graph, vehicle.half_length, origin, *target, planner.generation);
        }
        // A targeted plan that found no route is still stored with its key. This keeps the search
        // from running again on every call: it waits for the key to change, the target to move or
        // the progress time to run out.
        if (!route && !state.key) return std::nullopt;
        if (route) state.route = std::move(*route);
        state.target = target;
        state.plan_time = call.now;
        state.best = DRIVE_INFINITY;
        state.progress_time = call.now;
        states[call.slot] = std::move(state);
    }

    DriveState& state = states.at(call.slot);
    const std::uint64_t advanced = advance_route_cursor(state.route, state.cursor, graph, origin);
    if (advanced != state.cursor) {
        state.cursor = advanced;
        state.best = DRIVE_INFINITY;
        state.progress_time = call.now;
    }
    while (state.cursor < state.route.size()) {
        const float d = drive_flat_distance(node_position(graph, state.route[state.cursor]), origin);
        if (d < DRIVE_NODE_REACHED) {
            ++state.cursor;
            state.best = DRIVE_INFINITY;
            state.progress_time = call.now;
            continue;
        }
        // Progress counts only in steps of more than 8 units: from a best of 200 the distance must
        // fall below 192. Slow creeping still adds up, because `best` stays put until then.
        if (d < state.best - 8.0f) {
            state.best = d;
            state.progress_time = call.now;
        }
        // Steers for the first node at least 220 units away, which smooths the path. With nodes at
        // 150, 190 and 260 it returns the third; when all are closer, the last node is used.
        for (std::uint64_t i = state.cursor; i < state.route.size(); ++i) {
            const math::Vec3 at = node_position(graph, state.route[i]);
            if (drive_flat_distance(at, origin) >= DRIVE_STEER_AHEAD) return at;
        }
        return node_position(graph, state.route.back());
    }
    // Written only once the route is used up, so the caller's flag is left alone while the bot is
    // still driving.
    route_short = state.route_short;
    return std::nullopt;
}

// These are the widths drive_search_pass and node_penalty ask for, so a filled memo answers them
// without a box test.
std::vector<ProbeSize> vehicle_probe_sizes(std::span<const VehicleMeasures> vehicles) {
    std::vector<ProbeSize> sizes;
    for (const VehicleMeasures& v : vehicles) {
        for (const float width : {0.75f * v.half_length, v.half_length, v.reach}) {
            sizes.push_back({drive_width_key(width), width});
        }
    }
    return sizes;
}

ClearanceCounts fill_vehicle_fit_cache(DrivePlanner& planner, const nav::NavGraph& graph,
                                       std::uint64_t nav_generation, const DriveWorld& world,
                                       std::optional<std::span<const EntityBox>> entity_boxes,
                                       std::span<const ProbeSize> sizes,
                                       std::optional<std::string_view> vehicles_cvar) {
    ClearanceCounts counts;
    if (parse_int_lenient(vehicles_cvar.value_or("1")) == 0 || sizes.empty()) return counts;
    refresh_drive_world(planner, world, entity_boxes);
    if (nav_generation != planner.fill_generation) {
        planner.fill_generation = nav_generation;
        planner.fill_cursor = 0;
    }
    const std::uint64_t count = graph.positions.size();
    // Reached after the refresh, so entity changes are still noticed on frames when the fill has
    // nothing left to do.
    if (planner.fill_cursor >= count) return counts;
    std::vector<ProbeSize> sorted(sizes.begin(), sizes.end());
    // Sizes with equal keys share one memo entry, so repeats would only use up look-ups. The
    // stable sort makes the first listed half-width of each key the one that is probed.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ProbeSize& a, const ProbeSize& b) { return a.key < b.key; });
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [](const ProbeSize& a, const ProbeSize& b) { return a.key == b.key; }),
                 sorted.end());
    // A node is always finished once begun, so the limits can be overrun slightly: with 6 sizes
    // and 599 probes made, the count can reach 605. If everything is already stored, 6 sizes pass
    // 1334 nodes per call.
    while (planner.fill_cursor < count && counts.probes < FIT_CACHE_PROBES && counts.lookups < FIT_CACHE_LOOKUPS) {
        const math::Vec3 at = graph.positions[planner.fill_cursor];
        for (const ProbeSize& size : sorted) node_fits_vehicle(planner.clearance, world, at, size.half_width, &counts);
        ++planner.fill_cursor;
    }
    return counts;
}

}  // namespace brov::bots
